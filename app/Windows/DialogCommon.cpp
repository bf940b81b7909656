#include "Windows/DialogCommon.h"

#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QFileDialog>
#include <QFont>
#include <QFontMetrics>
#include <QTextBoundaryFinder>
#include <QWidget>

#include "Baskel3/Log.h"
#include "Config/UIConfigSettings.h"
#include "LangText.h"
#include "TextUtil.h"
#include "Windows/CMainFrameEventImp.h"

namespace Remuxel {

namespace {

constexpr int kPromptWidth = 300;
constexpr int kPromptButtonWidth = 72;
constexpr int kPromptCloseId = 140;
// The text box spans 20 to 280.
constexpr int kPromptTextWidth = 260;
constexpr char16_t kZeroWidthSpace = 0x200B;

// The width of a text as the prompt's text box measures it (the application's font) and
// as it paints it (that font at its pixel size); the wider of the two.
int PromptTextAdvance(const QString& text)
{
    QFont painted = QApplication::font();
    painted.setPixelSize(12);
    return std::max(QFontMetrics(QApplication::font()).horizontalAdvance(text),
                    QFontMetrics(painted).horizontalAdvance(text));
}

}  // namespace

void FillStandardDialogSkin(DialogStyle& style, bool about)
{
    style[DS_FRAME_IMAGE] = L"Frame.png";
    style[DS_BG_IMAGE] = L"bgColorWhite.png";
    style[DS_BG_MODE] = L"tile";
    style[DS_BG_COLOR] = about ? L"000000" : L"";
    style[DS_TOPLEFT] = about ? L"0,0,10,27" : L"0,0,10,30";
    style[DS_TOPLEFT_MODE] = L"tile";
    style[DS_TOP] = about ? L"30,0,1,27" : L"30,0,1,30";
    style[DS_TOP_MODE] = L"stretch";
    style[DS_TOPRIGHT] = about ? L"138,0,10,27" : L"138,0,10,30";
    style[DS_LEFT_TOP] = L"0,27,1,80";
    style[DS_LEFT] = L"0,110,1,20";
    style[DS_LEFT_BOTTOM] = L"0,110,1,20";
    style[DS_BOTTOMLEFT] = L"0,139,10,1";
    style[DS_BOTTOM] = L"10,139,1,1";
    style[DS_BOTTOMRIGHT] = L"138,139,10,1";
    style[DS_RIGHT_BOTTOM] = L"147,110,1,20";
    style[DS_RIGHT] = L"147,110,1,20";
    style[DS_RIGHT_TOP] = L"147,27,1,80";
    style[DS_BTN1_PIECES + IB_NORMAL] = L"11,41,23,14";
    style[DS_BTN1_PIECES + IB_HOVER] = L"41,41,23,14";
    style[DS_BTN1_PIECES + IB_PRESSED] = L"71,41,23,14";
    style[DS_TITLE_FONT_FAMILY] = about ? L"Tahoma" : L"Microsoft YaHei UI";
    style[DS_TITLE_FONT_SIZE] = about ? L"11" : L"18";
    style[DS_TITLE_FONT_WEIGHT] = about ? L"normal" : L"Bold";
    style[DS_TITLE_COLOR] = L"FFFFFF";
    style[DS_SPARE_COLOR] = L"999999";
    style[DS_TITLE_ALIGN] = L"left";
    style[DS_CAPTION] = L"10,0,1000,27";
    style.m_bDialogFlag = 1;
    style[DS_SPARE_RECT] = L"0,0,-1,-1";
}

CKQDialog* CreateDialogFrame(IKQDialogEvent* sink, const std::weak_ptr<CMainFrameEventImp>& mainWindow,
                             const std::wstring& name, const std::wstring& title, int width, int height, bool hide,
                             bool about)
{
    DialogStyle style;
    FillStandardDialogSkin(style, about);
    const std::shared_ptr<CMainFrameEventImp> main = mainWindow.lock();
    CKQDialog* mainDialog = main ? main->GetMainWindow() : nullptr;
    CKQDialog* dialog =
        KQ_CreateDialog(sink, mainDialog ? static_cast<QWidget*>(mainDialog->GetUIWnd()) : nullptr, 0);
    if (!dialog)
        return nullptr;
    dialog->SetSkin(&style);
    dialog->Create(name.c_str(), nullptr);
    dialog->SetWindowTextW(title.c_str());
    dialog->MoveWindow(0, 0, width, height);
    dialog->CenterWindow(nullptr);
    dialog->SetDrawBackGround(1);
    if (hide)
        dialog->ShowWindow(0);
    return dialog;
}

ImageButtonStyle ButtonImages(const std::wstring& base)
{
    return ButtonImages((base + L"_n.png").c_str(), (base + L"_h.png").c_str(), (base + L"_p.png").c_str(),
                        (base + L"_d.png").c_str());
}

ImageButtonStyle ButtonImages(const wchar_t* normal, const wchar_t* hover, const wchar_t* pressed,
                              const wchar_t* disabled)
{
    ImageButtonStyle style;
    style[IB_NORMAL] = normal;
    style[IB_HOVER] = hover;
    style[IB_PRESSED] = pressed;
    style[IB_DISABLED] = disabled;
    return style;
}

ImageComboBoxStyle SmallComboSkin()
{
    ImageComboBoxStyle style;
    style[CB_IMAGE] = L"ComboBox_small.png";
    style[CB_LIST_HIDDEN] = L"0,0,88,21";
    style[CB_SPARE_RECT_2] = L"0,0,88,21";
    style[CB_LIST_BELOW] = L"0,66,88,22";
    style[CB_LIST_ABOVE] = L"0,44,88,22";
    style[CB_SPARE_RECT_5] = L"0,22,88,22";
    return style;
}

CKQStatic* MakeLabel(void* parent, const wchar_t* text, const tagRECT& rect, int size, bool plain)
{
    CKQStatic* label = KQ_CreateStatic(nullptr);
    label->Create(text, 0x10000000, rect, parent, 0);
    label->SetTextAlignFlag(0);
    label->SetTextSize(size);
    if (plain)
        label->SetTextBold(0);
    return label;
}

void CentreOver(QWidget* window, void* over)
{
    auto* target = static_cast<QWidget*>(over);
    if (!window || !target)
        return;
    const QRect area = target->frameGeometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

// ------------------------------------------------------------------ prompt

std::wstring WrappableMessage(const std::wstring& text)
{
    const QString message = QString::fromStdWString(text);
    QString out;
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, message);
    int start = 0;
    while (start < message.size()) {
        int end = lines.toNextBoundary();
        if (end <= start)
            end = message.size();
        const QString run = message.mid(start, end - start);
        if (PromptTextAdvance(run.trimmed()) <= kPromptTextWidth) {
            out += run;
        } else {
            // Pieces as wide as a line fits, a break allowed between them.
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, run);
            QString piece;
            int from = 0;
            for (int to = characters.toNextBoundary(); to > from; to = characters.toNextBoundary()) {
                const QString character = run.mid(from, to - from);
                if (!piece.isEmpty() && PromptTextAdvance(piece + character) > kPromptTextWidth) {
                    out += piece;
                    out += QChar(kZeroWidthSpace);
                    piece.clear();
                }
                piece += character;
                from = to;
            }
            out += piece;
        }
        start = end;
    }
    return out.toStdWString();
}

KQ_BEGIN_MESSAGE_MAP(CMsgDlgEventImp)
    KQ_ON_COMMAND(140, OnCloseButton)
KQ_END_MESSAGE_MAP()

CMsgDlgEventImp::CMsgDlgEventImp(const wchar_t* text, const wchar_t* title, int type, int extra)
    : m_text(text ? text : L""), m_title(title ? title : L""), m_type(type), m_extra(extra)
{
}

CMsgDlgEventImp::~CMsgDlgEventImp() = default;

void CMsgDlgEventImp::OnCloseButton()
{
    if (m_dialog)
        m_dialog->MFCCancel();
}

int CMsgDlgEventImp::Dlg_OnInitDialog(bool first)
{
    if (first)
        return 1;
    void* parent = GetUIWnd();
    m_textBox = KQ_CreateStatic(nullptr);
    m_textBox->SetTextAlignFlag(8213);
    const std::wstring shown = WrappableMessage(m_text);
    m_textBox->Create(shown.c_str(), 0x10010000, Rect(20, 37, 20 + kPromptTextWidth, 55), parent, 0);
    int w = 0, h = 0;
    m_textBox->GetTextSize(w, h);
    if (h < 50)
        h = 50;
    tagRECT textRect = Rect(20, 37, 20 + w, 37 + h);
    m_textBox->MoveWindow(&textRect);
    const int T = textRect.bottom;

    m_ok = KQ_CreateButton(this);
    m_ok->Create(GetLangText(L"OK"), 0x10000, Rect(0, 0, kPromptButtonWidth, 25), parent, 1);
    ImageButtonStyle okImages = ButtonImages(L"button_ok");
    m_ok->SetSkin(&okImages);
    m_cancel = KQ_CreateButton(this);
    m_cancel->Create(GetLangText(L"Cancel"), 0x10000, Rect(0, 0, kPromptButtonWidth, 25), parent, 2);
    ImageButtonStyle cancelImages = ButtonImages(L"button");
    m_cancel->SetSkin(&cancelImages);
    m_ok->ShowWindow(0);
    m_cancel->ShowWindow(0);

    tagRECT okRect = Rect(0, 0, kPromptButtonWidth, 25);
    if (m_type == 0) {
        const int left = (kPromptWidth - kPromptButtonWidth) / 2;
        okRect = Rect(left, T + 10, left + kPromptButtonWidth, T + 35);
        m_ok->MoveWindow(okRect.left, okRect.top, kPromptButtonWidth, 25);
        m_ok->ShowWindow(1);
    } else if (m_type == 1) {
        const int left = (kPromptWidth - 2 * kPromptButtonWidth - 20) / 2;
        okRect = Rect(left, T + 10, left + kPromptButtonWidth, T + 35);
        m_ok->MoveWindow(okRect.left, okRect.top, kPromptButtonWidth, 25);
        m_cancel->MoveWindow(left + kPromptButtonWidth + 20, T + 10, kPromptButtonWidth, 25);
        m_ok->ShowWindow(1);
        m_cancel->ShowWindow(1);
    }
    const int height = okRect.bottom + 10;

    m_close = KQ_CreateButton(nullptr);
    m_close->Create(L"", 0x10000000, Rect(275, 5, 299, 29), parent, kPromptCloseId);
    ImageButtonStyle closeImages =
        ButtonImages(L"close-normal.png", L"close-hover.png", L"close-pressed.png", L"close-disabled.png");
    m_close->SetSkin(&closeImages);
    m_close->SetToolTipText(GetLangText(L"Close"));

    if (m_dialog) {
        m_dialog->SetWindowTextW(m_title.c_str());
        m_dialog->MoveWindow(0, 0, kPromptWidth, height);
        m_dialog->CenterWindow(nullptr);
    }
    return 1;
}

void CMsgDlgEventImp::Dlg_Destroy()
{
    KQ_DestroyButton(m_ok);
    KQ_DestroyButton(m_cancel);
    KQ_DestroyButton(m_close);
    KQ_DestroyStatic(m_textBox);
    m_ok = nullptr;
    m_cancel = nullptr;
    m_close = nullptr;
    m_textBox = nullptr;
}

void CMsgDlgEventImp::OnDlgKeyDown(unsigned, unsigned key)
{
    if (!m_dialog)
        return;
    if (key == 27)
        m_dialog->MFCCancel();
    else if (key == 13)
        m_dialog->MFCOK();
}

void CMsgDlgEventImp::BTN_OnLButtonDown(int id, unsigned, tagPOINT)
{
    if (id == 1 && m_ok)
        m_ok->SetTextColor(0xFFFFFF);
    else if (id == 2 && m_cancel)
        m_cancel->SetTextColor(0xFFFFFF);
}

void CMsgDlgEventImp::BTN_OnLButtonUp(int id, unsigned, tagPOINT)
{
    if (id == 1 && m_ok)
        m_ok->SetTextColor(0);
    else if (id == 2 && m_cancel)
        m_cancel->SetTextColor(0);
}

std::vector<std::wstring> ChooseFolders(QWidget* owner, void* over, const std::wstring& start)
{
    QFileDialog chooser(owner, QString(), QString(), QString());
    chooser.resize(650, 480);
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly, true);
    chooser.setDirectory(QString::fromStdWString(start));
    chooser.setViewMode(QFileDialog::List);
    CentreOver(&chooser, over);
    std::vector<std::wstring> folders;
    if (chooser.exec() == QDialog::Accepted)
        for (const QString& folder : chooser.selectedFiles())
            folders.push_back(folder.toStdWString());
    chooser.close();
    return folders;
}

int ShowPromptDlg(const wchar_t* text, const wchar_t* title, void* parent, int type, int extra)
{
    DialogStyle style;
    FillStandardDialogSkin(style);
    CMsgDlgEventImp prompt(text, title, type, extra);
    CKQDialog* dialog = KQ_CreateDialog(&prompt, static_cast<QWidget*>(parent), 0);
    if (!dialog)
        return 2;
    prompt.SetDialog(dialog);
    dialog->SetSkin(&style);
    dialog->SetDrawBackGround(1);
    dialog->Create(L"", nullptr);
    dialog->CenterWindow(nullptr);
    const int answer = dialog->DoModalDlg();
    KQ_DestroyDialog(dialog);
    return answer == 1 ? 1 : 2;
}

bool SaveSettingsTellingFailure(void* parent)
{
    UIConfigSettings& settings = UIConfigSettings::Instance();
    std::string reason;
    if (settings.SaveAll(&reason))
        return true;
    ShowPromptDlg(SettingsNotSavedText(settings.File(), reason).c_str(), GetLangText(L"Prompt"), parent, 0, 0);
    return false;
}

bool SaveSettingsLoggingFailure()
{
    UIConfigSettings& settings = UIConfigSettings::Instance();
    std::string reason;
    if (settings.SaveAll(&reason))
        return true;
    // The log goes to standard output, which a session's start-up often sends nowhere.
    const std::string line = "The settings could not be saved: " + settings.File() + ": " + reason + "\n";
    Tavemo::Baskel::printLevelLog(Tavemo::Baskel::LOG_ERROR, "Remuxel", "%s", line.c_str());
    std::fputs(line.c_str(), stderr);
    return false;
}

std::wstring NotOpenedText(const std::string& path)
{
    return std::wstring(GetLangText(L"No program was found to open:")) + L"\n" + WideText(path);
}

// ------------------------------------------------------------------ About

KQ_BEGIN_MESSAGE_MAP(CAboutDlgEventImp)
KQ_END_MESSAGE_MAP()

CAboutDlgEventImp::CAboutDlgEventImp(const std::shared_ptr<CMainFrameEventImp>& mainWindow) : m_mainWindow(mainWindow)
{
}

CAboutDlgEventImp::~CAboutDlgEventImp() = default;

std::shared_ptr<CAboutDlgEventImp> CAboutDlgEventImp::CreateInstance(
    const std::shared_ptr<CMainFrameEventImp>& mainWindow)
{
    auto about = std::make_shared<CAboutDlgEventImp>(mainWindow);
    about->Create();
    return about;
}

int CAboutDlgEventImp::Create()
{
    m_dialog = CreateDialogFrame(this, m_mainWindow, L"AboutDlg", GetLangText(L"About"), 358, 250, true, true);
    return 0;
}

int CAboutDlgEventImp::Dlg_OnInitDialog(bool first)
{
    if (!first)
        return 1;
    void* parent = GetUIWnd();
    m_picture = KQ_CreatePictureCtrl(nullptr);
    m_picture->SetImage(L"AboutPic.png");
    m_picture->Create(L"", 0x50000000, Rect(1, 27, 357, 85), parent, 0);
    m_version = KQ_CreateStatic(nullptr);
    m_version->Create(GetLangText(L"ProductVer"), 0x10010000, Rect(20, 105, 350, 125), parent, 0);
    m_version->SetTextAlignFlag(0);
    m_copyright = KQ_CreateStatic(nullptr);
    m_copyright->Create(GetLangText(L"CopyrightString"), 0x10010000, Rect(20, 135, 350, 155), parent, 0);
    m_close = KQ_CreateButton(this);
    m_close->Create(L"", 0x10000000, Rect(336, 2, 360, 26), parent, 2);
    ImageButtonStyle closeImages =
        ButtonImages(L"close-normal.png", L"close-hover.png", L"close-pressed.png", L"close-disabled.png");
    m_close->SetSkin(&closeImages);
    m_close->SetToolTipText(GetLangText(L"Close"));
    return 1;
}

void CAboutDlgEventImp::OnDlgKeyDown(unsigned, unsigned key)
{
    if ((key == 27 || key == 13) && m_dialog)
        m_dialog->MFCCancel();
}

}  // namespace Remuxel
