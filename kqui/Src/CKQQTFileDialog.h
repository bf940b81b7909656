// The file and folder chooser behind KQ_ShowFileDialog. It remembers the last accepted
// path for the whole run (first the application folder) and opens there next time.
#pragma once

class CKQQTFileDialog {
public:
    CKQQTFileDialog();
    virtual ~CKQQTFileDialog();
};
