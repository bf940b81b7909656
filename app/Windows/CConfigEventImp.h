// The Setup dialog: the general output folder with its free space, and the number of
// conversions that may run at once. OK stores both in memory and hands the limit to the
// scheduler; config.xml is written at exit.
#pragma once

#include <memory>
#include <string>

#include <QWidget>

#include "KQEntry.h"

namespace Remuxel {

class CMainFrameEventImp;

class CConfigEventImp : public IKQDialogEvent,
                        public IKQButtonEvent,
                        public IKQEditCtrlEvent,
                        public IKQCheckBoxEvent,
                        public IKQListCtrlEvent,
                        public IKQComboBoxEvent,
                        public QWidget {
    KQ_DECLARE_MESSAGE_MAP()
public:
    explicit CConfigEventImp(const std::shared_ptr<CMainFrameEventImp>& mainWindow);
    ~CConfigEventImp() override;
    static std::shared_ptr<CConfigEventImp> CreateInstance(const std::shared_ptr<CMainFrameEventImp>& mainWindow);

    int Create();
    int Dlg_OnInitDialog(bool first) override;
    void Dlg_OnOK() override {}
    void Dlg_OnCancel() override {}
    void Dlg_Destroy() override {}
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;
    virtual void Reserved1(int) {}
    virtual void Reserved2(int) {}

    CKQDialog* GetDialog() const { return m_dialog; }
    void ResetDialog();
    void UpdateFreeSpace();
    // The directory box refreshes the space figure as its text changes.
    void EDIT_OnTextChange(unsigned id, wchar_t* text) override;

    void OnOK();
    void OnChangeDirectory();
    void OnCancel();
    void OnNothing() {}

    CKQComboBox* GetLimitBox() const { return m_limitBox; }
    CKQEditCtrl* GetDirectoryBox() const { return m_directoryBox; }
    CKQStatic* GetFreeSpaceLabel() const { return m_freeSpace; }

private:
    std::wstring DirectoryText() const;
    // Selects the row of the limit, or none when the box does not offer it.
    void ShowLimit(int limit);

    CKQDialog* m_dialog = nullptr;
    std::weak_ptr<CMainFrameEventImp> m_mainWindow;
    CKQStatic* m_labels[4] = {};
    CKQStatic* m_freeSpace = nullptr;
    CKQButton* m_buttons[4] = {};
    CKQComboBox* m_limitBox = nullptr;
    CKQEditCtrl* m_directoryBox = nullptr;
};

}  // namespace Remuxel
