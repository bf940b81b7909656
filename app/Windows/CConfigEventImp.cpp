#include "Windows/CConfigEventImp.h"

#include <QComboBox>
#include <QStringList>

#include "Config/UIConfigSettings.h"
#include "LangText.h"
#include "TextUtil.h"
#include "Windows/DialogCommon.h"
#include "Windows/CMainFrameEventImp.h"

namespace Remuxel {

namespace {

constexpr int kDirectoryBoxId = 1212;
constexpr int kChangeDirectoryId = 1213;
constexpr int kLimitBoxId = 1214;
constexpr int kOkId = 1223;
constexpr int kCancelId = 1225;

struct LanguageLayout {
    int Df, Wd;
};

LanguageLayout Layout()
{
    if (kLanguageNumber == 0)
        return {110, 120};
    if (kLanguageNumber == 1)
        return {90, 95};
    return {100, 105};
}

const wchar_t* const kLimitKeys[] = {LANG_KEY(L"1"), LANG_KEY(L"2"), LANG_KEY(L"3"), LANG_KEY(L"4"),
                                     LANG_KEY(L"5"), LANG_KEY(L"6"), LANG_KEY(L"7"), LANG_KEY(L"8"),
                                     LANG_KEY(L"9"), LANG_KEY(L"10")};

}  // namespace

KQ_BEGIN_MESSAGE_MAP(CConfigEventImp)
    KQ_ON_COMMAND(3017, OnNothing)
    KQ_ON_COMMAND(kOkId, OnOK)
    KQ_ON_COMMAND(kChangeDirectoryId, OnChangeDirectory)
    KQ_ON_COMMAND(kCancelId, OnCancel)
KQ_END_MESSAGE_MAP()

CConfigEventImp::CConfigEventImp(const std::shared_ptr<CMainFrameEventImp>& mainWindow)
    : QWidget(nullptr), m_mainWindow(mainWindow)
{
}

CConfigEventImp::~CConfigEventImp() = default;

std::shared_ptr<CConfigEventImp> CConfigEventImp::CreateInstance(const std::shared_ptr<CMainFrameEventImp>& mainWindow)
{
    auto dialog = std::make_shared<CConfigEventImp>(mainWindow);
    dialog->Create();
    return dialog;
}

int CConfigEventImp::Create()
{
    m_dialog = CreateDialogFrame(this, m_mainWindow, L"Setup", GetLangText(L"Setup"), 418, 300, true);
    return 0;
}

int CConfigEventImp::Dlg_OnInitDialog(bool first)
{
    if (!first)
        return 1;
    void* ui = GetUIWnd();
    const LanguageLayout L = Layout();
    UIConfigSettings& settings = UIConfigSettings::Instance();

    m_buttons[3] = KQ_CreateButton(this);
    m_buttons[3]->Create(L"", 0x10000000, Rect(393, 2, 417, 26), ui, 2);
    ImageButtonStyle closeImages =
        ButtonImages(L"close-normal.png", L"close-hover.png", L"close-pressed.png", L"close-disabled.png");
    m_buttons[3]->SetSkin(&closeImages);
    m_buttons[3]->SetToolTipText(GetLangText(L"Close"));

    m_labels[0] = MakeLabel(ui, GetLangText(L"General Directory"), Rect(10, 30, 150, 60), 14, false);

    m_directoryBox = KQ_CreateEditCtrl(this);
    m_directoryBox->SetSkin(L"bg_edit.png");
    m_directoryBox->Create(0x10810000, Rect(10, 70, 280, 94), ui, kDirectoryBoxId, false);
    m_directoryBox->SetWindowTextW(settings.General_Directory.c_str());
    m_directoryBox->EnableWindow(1);

    m_buttons[0] = KQ_CreateButton(nullptr);
    m_buttons[0]->Create(L"", 0x10010000, Rect(295, 70, 295 + L.Wd, 95), ui, kChangeDirectoryId);
    ImageButtonStyle plain = ButtonImages(L"button");
    m_buttons[0]->SetSkin(&plain);
    m_buttons[0]->SetWindowTextW(GetLangText(L"Change Directory"));

    m_labels[1] = MakeLabel(ui, GetLangText(L"Disk Free Space: "), Rect(10, 110, 110, 130), 12, true);
    m_labels[1]->SetTextColor(0xE19350);
    m_freeSpace = MakeLabel(ui, GetLangText(L"0.00GB"), Rect(10 + L.Df, 110, 110 + L.Df, 130), 12, true);
    m_freeSpace->SetTextColor(0xE19350);
    m_labels[2] = MakeLabel(ui, GetLangText(L"Other Setup"), Rect(15, 150, 100, 180), 14, false);
    m_labels[3] = MakeLabel(ui, GetLangText(L"Max Allowed Task: "), Rect(15, 185, 115, 205), 12, true);

    m_limitBox = KQ_CreateComboBox(this);
    m_limitBox->Create(0x50010000, Rect(135, 185, 225, 205), ui, kLimitBoxId);
    ImageComboBoxStyle combo = SmallComboSkin();
    m_limitBox->SetSkin(&combo);
    for (const wchar_t* key : kLimitKeys)
        m_limitBox->AddString(GetLangText(key));
    ShowLimit(settings.Max_Allowed_Task);

    m_buttons[1] = KQ_CreateButton(nullptr);
    m_buttons[1]->Create(L"Ok", 0x10010000, Rect(220, 260, 302, 284), ui, kOkId);
    ImageButtonStyle ok = ButtonImages(L"button_ok");
    m_buttons[1]->SetSkin(&ok);
    m_buttons[1]->SetWindowTextW(GetLangText(L"OK"));

    m_buttons[2] = KQ_CreateButton(nullptr);
    m_buttons[2]->Create(L"Cancel", 0x10010000, Rect(325, 260, 400, 285), ui, kCancelId);
    m_buttons[2]->SetSkin(&plain);
    m_buttons[2]->SetWindowTextW(GetLangText(L"Cancel"));

    UpdateFreeSpace();
    return 1;
}

void CConfigEventImp::OnDlgKeyDown(unsigned, unsigned key)
{
    if (key == 27)
        Dlg_OnCancel();
}

std::wstring CConfigEventImp::DirectoryText() const
{
    if (!m_directoryBox)
        return std::wstring();
    wchar_t text[1024] = {};
    m_directoryBox->GetWindowTextW(text, 1024);
    return text;
}

void CConfigEventImp::ResetDialog()
{
    UIConfigSettings& settings = UIConfigSettings::Instance();
    if (m_directoryBox)
        m_directoryBox->SetWindowTextW(settings.General_Directory.c_str());
    UpdateFreeSpace();
    ShowLimit(settings.Max_Allowed_Task);
}

void CConfigEventImp::ShowLimit(int limit)
{
    if (!m_limitBox)
        return;
    // config.xml may hold a limit the box does not offer: the box then shows none (the
    // framework's SetCurSel leaves an out-of-range index alone), and OK keeps that limit.
    if (m_limitBox->SetCurSel(limit - 1) < 0)
        if (auto* box = dynamic_cast<QComboBox*>(m_limitBox))
            box->setCurrentIndex(-1);
}

// The free space follows the folder as it is typed: a figure is never shown for a folder
// that the box no longer names.
void CConfigEventImp::EDIT_OnTextChange(unsigned id, wchar_t*)
{
    if (id == kDirectoryBoxId)
        UpdateFreeSpace();
}

void CConfigEventImp::UpdateFreeSpace()
{
    if (!m_freeSpace)
        return;
    uint64_t bytes = 0;
    if (FreeDiskSpace(DirectoryText(), bytes))
        m_freeSpace->SetStaticText(FreeSpaceText(bytes).c_str());
    else
        m_freeSpace->SetStaticText(GetLangText(L"Unknown size"));
}

void CConfigEventImp::OnChangeDirectory()
{
    for (const std::wstring& text : ChooseFolders(this, GetUIWnd(), DirectoryText()))
        m_directoryBox->SetWindowTextW(text.c_str());
    UpdateFreeSpace();
}

void CConfigEventImp::OnOK()
{
    std::wstring text = DirectoryText();
    if (!PrepareOutputFolder(text)) {
        ShowPromptDlg(GetLangText(L"Target folder path error!"), GetLangText(L"Prompt"), GetUIWnd(), 0, 0);
        return;
    }
    UIConfigSettings& settings = UIConfigSettings::Instance();
    const int selection = m_limitBox->GetCurSel();
    // The folder keeps its "/" separators: a backslash would be part of a name here.
    settings.General_Directory = text;
    settings.Max_Allowed_Task = MaxAllowedTaskFromSelection(selection, settings.Max_Allowed_Task);
    if (const std::shared_ptr<CMainFrameEventImp> main = m_mainWindow.lock())
        main->SetMaxRunning(settings.Max_Allowed_Task);
    // Kept at once: a session that ends (or a program that is killed) before the close
    // must not lose them. A failure is told here, and the close tries again.
    SaveSettingsTellingFailure(GetUIWnd());
    if (m_dialog)
        m_dialog->SendDlgMessage(KQ_WM_CLOSE, 0, 0);
}

void CConfigEventImp::OnCancel()
{
    if (m_dialog)
        m_dialog->SendDlgMessage(KQ_WM_CLOSE, 0, 0);
}

}  // namespace Remuxel
