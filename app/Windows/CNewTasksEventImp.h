// The New Task dialog: the list of chosen recordings, the output format and folder, the
// space the outputs need against the folder's free space, and Start Conversion, which
// hands every listed file to the main window as a queued task.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "KQEntry.h"

namespace Remuxel {

class CMainFrameEventImp;

// One row of the file list.
struct SourceFileEntry {
    char fileName[501];   // without its folder
    char fullPath[1001];  // as the file dialog answered it
};

// "0.00MB" below one GiB, else "0.00GB" (single-precision quotients).
std::string SpaceText(int64_t bytes);

class CNewTasksEventImp : public IKQDialogEvent,
                          public IKQButtonEvent,
                          public IKQEditCtrlEvent,
                          public IKQCheckBoxEvent,
                          public IKQListCtrlEvent,
                          public IKQStaticEvent,
                          public IKQComboBoxEvent,
                          public QWidget {
    KQ_DECLARE_MESSAGE_MAP()
public:
    explicit CNewTasksEventImp(const std::shared_ptr<CMainFrameEventImp>& mainWindow);
    ~CNewTasksEventImp() override;
    static std::shared_ptr<CNewTasksEventImp> CreateInstance(const std::shared_ptr<CMainFrameEventImp>& mainWindow);

    int Create();
    int Dlg_OnInitDialog(bool first) override;
    void Dlg_OnOK() override {}
    void Dlg_OnCancel() override {}
    void Dlg_Destroy() override { ResetDialog(); }
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;
    virtual void Reserved1(int) {}
    virtual void Reserved2(int) {}

    CKQDialog* GetDialog() const { return m_dialog; }
    void ResetDialog();

    // Commands.
    void OnAddFiles();
    void OnDeleteFile();
    void OnClearFiles();
    void OnChangeDirectory();
    void OnStartConversion();
    void OnCancel();
    void OnNothing() {}

    void UpdateSpaceInfo();
    // The directory box refreshes the space figure as its text changes.
    void EDIT_OnTextChange(unsigned id, wchar_t* text) override;
    // The format, the folder's text, every destination name's length, then the folder
    // (made here): a start refused for any of them leaves nothing behind.
    bool ValidateOutput();
    // False, after the prompt naming the file, when a destination name has 256 bytes or more.
    bool DestinationsFit();
    std::string GetOutputFormat() const;
    std::string GetOutputDirA() const;
    static std::string BuildDestinationName(const SourceFileEntry& entry, const std::string& directory,
                                            const std::string& format);
    static std::string GetFileNamePart(const std::string& path);
    // Whether a row holds exactly this path.
    bool IsFileListed(const std::string& path) const;
    // Appends a row for each path not listed yet (the file dialog's answer).
    void AddFiles(const std::vector<std::string>& paths);
    void RenumberRows();

    // The controls, for the windows' tests.
    CKQListCtrl* GetFileList() const { return m_fileList; }
    CKQComboBox* GetFormatBox() const { return m_formatBox; }
    CKQEditCtrl* GetDirectoryBox() const { return m_directoryBox; }
    CKQCheckBox* GetGeneralBox() const { return m_generalBox; }
    CKQStatic* GetSpaceLabel() const { return m_spaceValue; }
    bool NoSpace() const { return m_bNoSpace; }
    size_t EntryCount() const { return m_entries.size(); }

private:
    std::wstring DirectoryText() const;
    void FreeEntries();

    CKQDialog* m_dialog = nullptr;
    std::weak_ptr<CMainFrameEventImp> m_mainWindow;
    bool m_bNoSpace = false;
    CKQStatic* m_labels[6] = {};
    CKQStatic* m_spaceValue = nullptr;
    CKQButton* m_buttons[7] = {};
    CKQListCtrl* m_fileList = nullptr;
    CKQComboBox* m_formatBox = nullptr;
    CKQEditCtrl* m_directoryBox = nullptr;
    CKQCheckBox* m_generalBox = nullptr;
    // The rows' entries in row order (the list's item data holds 32 bits only).
    std::vector<std::unique_ptr<SourceFileEntry>> m_entries;
};

}  // namespace Remuxel
