// Focus-value curve: plots integer values (focus values while a camera sweeps its focus).
// Mode 0 shows a text, 1 records values and draws the newest 100, 2 keeps the recorded
// curve around its highest value and moves a red reference line with each new value.
#pragma once

#include "KQSkinStyles.h"
#include "KQWinTypes.h"

class CKQVideoInFocus {
public:
    CKQVideoInFocus() = default;
    CKQVideoInFocus(const CKQVideoInFocus&) = default;
    CKQVideoInFocus& operator=(const CKQVideoInFocus&) = default;
    virtual ~CKQVideoInFocus() {}
    virtual int Create(const wchar_t*, unsigned long, const tagRECT&, void*, unsigned) { return 1; }
    virtual void SetCursor() {}
    virtual int SetSkin(ImageButtonStyle*) { return 1; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    // 1 when the value was taken (or repeats the last one), 0 when the record is full.
    virtual int AddPointY(int) { return 0; }
    virtual void SetMode(int) {}
    virtual void ClearPointY() {}
    // which non-zero: the text of mode 0; 0: the text of the review band.
    virtual void SetString(const wchar_t*, int) {}
};
