// Pieces the application's dialogs share: the standard dialog skin, the prompt (the
// application's one message box) and the About dialog.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QWidget;

#include "KQEntry.h"
#include "LangText.h"

// Marks an English key that is looked up later (tables of keys); the language-file check
// finds every key written with it or inside GetLangText(L"...").
#define LANG_KEY(key) key

namespace Remuxel {

class CMainFrameEventImp;

// The skin of the New Task, Setup and prompt dialogs; about = the About dialog's variant.
void FillStandardDialogSkin(DialogStyle& style, bool about = false);

// The frame of the New Task, Setup and About dialogs: a skinned dialog (the About variant
// of the skin when about) owned by the main window's window when there is one, made with
// the name, titled, sized, centred on the screen and drawing its background; hidden
// (ShowWindow 0) when asked. Null when the framework makes no dialog. Name and title are
// copies: making the dialog makes its controls, whose texts come through the language
// table's few rotating answers.
CKQDialog* CreateDialogFrame(IKQDialogEvent* sink, const std::weak_ptr<CMainFrameEventImp>& mainWindow,
                             const std::wstring& name, const std::wstring& title, int width, int height, bool hide,
                             bool about = false);

// An ImageButtonStyle of base_n, base_h, base_p and base_d.png (or the four names given).
ImageButtonStyle ButtonImages(const std::wstring& base);
ImageButtonStyle ButtonImages(const wchar_t* normal, const wchar_t* hover, const wchar_t* pressed,
                              const wchar_t* disabled);
// The combo-box skin of the New Task and Setup dialogs.
ImageComboBoxStyle SmallComboSkin();
// (left, top, right, bottom)
inline tagRECT Rect(int l, int t, int r, int b) { return tagRECT{l, t, r, b}; }

// A label of the dialogs: left-aligned text of the given size, bold unless plain.
CKQStatic* MakeLabel(void* parent, const wchar_t* text, const tagRECT& rect, int size, bool plain);

// Centres a window (a file chooser) over another window (a GetUIWnd), when it is given.
void CentreOver(QWidget* window, void* over);

// The folder chooser of the New Task and Setup dialogs, opened at start and centred over
// the dialog (a GetUIWnd); the folders picked, none when it was cancelled.
std::vector<std::wstring> ChooseFolders(QWidget* owner, void* over, const std::wstring& start);

// The message as the prompt shows it: a run that has no place to break a line (a file
// name or a path) and is wider than the prompt's text box gets a zero-width space wherever
// a line of the box is full, so that the box wraps it instead of cutting it off.
std::wstring WrappableMessage(const std::wstring& text);

// Shows a message modally over parent (a window's GetUIWnd). type 0: OK; 1: OK and Cancel;
// any other: no button. Answers 1 when accepted (OK, Enter), 2 otherwise.
int ShowPromptDlg(const wchar_t* text, const wchar_t* title, void* parent, int type, int extra);

// Saves the settings (UIConfigSettings::SaveAll); where they cannot be written, a prompt
// over parent names the file and the reason. Answers whether they were saved.
bool SaveSettingsTellingFailure(void* parent);
// The same where no one is left to answer a prompt (the desktop session ends): the file
// and the reason go to the log and to standard error as one line.
bool SaveSettingsLoggingFailure();

// The prompt's text when nothing on the system opened a document or folder (no desktop
// opener is installed): what could not be opened, and the path on a line of its own.
std::wstring NotOpenedText(const std::string& path);

class CMsgDlgEventImp : public IKQDialogEvent, public IKQButtonEvent {
    KQ_DECLARE_MESSAGE_MAP()
public:
    CMsgDlgEventImp(const wchar_t* text, const wchar_t* title, int type, int extra);
    ~CMsgDlgEventImp() override;

    int Dlg_OnInitDialog(bool first) override;
    void Dlg_OnOK() override {}
    void Dlg_OnCancel() override {}
    void OnDlgSize(unsigned, int&, int&) override {}
    void Dlg_Destroy() override;
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;
    virtual void Reserved(int) {}

    void BTN_OnLButtonDown(int id, unsigned flags, tagPOINT pt) override;
    void BTN_OnLButtonUp(int id, unsigned flags, tagPOINT pt) override;

    void SetDialog(CKQDialog* dialog) { m_dialog = dialog; }
    CKQDialog* GetDialog() const { return m_dialog; }
    CKQButton* GetOkButton() const { return m_ok; }
    CKQButton* GetCancelButton() const { return m_cancel; }

private:
    void OnCloseButton();

    CKQDialog* m_dialog = nullptr;
    CKQStatic* m_textBox = nullptr;
    CKQButton* m_ok = nullptr;
    CKQButton* m_cancel = nullptr;
    CKQButton* m_close = nullptr;
    std::wstring m_text;
    std::wstring m_title;
    int m_type;
    int m_extra;
};

class CAboutDlgEventImp : public IKQDialogEvent, public IKQButtonEvent {
    KQ_DECLARE_MESSAGE_MAP()
public:
    explicit CAboutDlgEventImp(const std::shared_ptr<CMainFrameEventImp>& mainWindow);
    ~CAboutDlgEventImp() override;
    static std::shared_ptr<CAboutDlgEventImp> CreateInstance(const std::shared_ptr<CMainFrameEventImp>& mainWindow);

    int Create();
    CKQDialog* GetDialog() const { return m_dialog; }

    int Dlg_OnInitDialog(bool first) override;
    void Dlg_OnOK() override {}
    void Dlg_OnCancel() override {}
    void Dlg_Destroy() override {}
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;
    virtual void Reserved(int) {}

private:
    CKQDialog* m_dialog = nullptr;
    std::weak_ptr<CMainFrameEventImp> m_mainWindow;
    CKQPictureCtrl* m_picture = nullptr;
    CKQStatic* m_version = nullptr;
    CKQStatic* m_copyright = nullptr;
    CKQButton* m_close = nullptr;
};

}  // namespace Remuxel
