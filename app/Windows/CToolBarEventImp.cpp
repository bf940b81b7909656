#include "Windows/CToolBarEventImp.h"

#include "LangText.h"
#include "TextUtil.h"
#include "Windows/CConfigEventImp.h"
#include "Windows/DialogCommon.h"
#include "Windows/CMainFrameEventImp.h"
#include "Windows/ShellOpen.h"

namespace Remuxel {

namespace {

constexpr int kAboutId = 139;
constexpr int kCloseId = 140;
constexpr int kMinId = 141;
constexpr int kMaxId = 142;
constexpr int kHelpId = 143;
constexpr int kBarId = 144;
constexpr int kConfigId = 1211;
constexpr int kRadioIds[3] = {145, 146, 147};
constexpr unsigned kBlockColour = 0xE19350;

ImageRadioBox RadioImages(const std::wstring& base)
{
    ImageRadioBox images;
    images[SI_CHECKED_NORMAL] = base + L"down.png";
    images[SI_CHECKED_HOVER] = base + L"over.png";
    images[SI_CHECKED_PRESSED] = base + L"over.png";
    images[SI_UNCHECKED_NORMAL] = base + L"nor.png";
    images[SI_UNCHECKED_HOVER] = base + L"over.png";
    images[SI_UNCHECKED_PRESSED] = base + L"over.png";
    images[SI_CHECKED_DISABLED] = base + L"dis.png";
    images[SI_UNCHECKED_DISABLED] = base + L"dis.png";
    return images;
}

}  // namespace

KQ_BEGIN_MESSAGE_MAP(CToolBarEventImp)
    KQ_ON_COMMAND(kMaxId, OnMaximize)
    KQ_ON_COMMAND(kMinId, OnMinimize)
    KQ_ON_COMMAND(kCloseId, OnClose)
    KQ_ON_COMMAND(kAboutId, OnAbout)
    KQ_ON_COMMAND(kHelpId, OnHelp)
    KQ_ON_COMMAND(kConfigId, OnConfig)
KQ_END_MESSAGE_MAP()

CToolBarEventImp::CToolBarEventImp(const std::shared_ptr<CMainFrameEventImp>& mainWindow) : m_mainWindow(mainWindow)
{
}

CToolBarEventImp::~CToolBarEventImp()
{
    KQ_DestroyView(m_bar);
}

std::shared_ptr<CToolBarEventImp> CToolBarEventImp::CreateInstance(
    const std::shared_ptr<CMainFrameEventImp>& mainWindow)
{
    auto bar = std::make_shared<CToolBarEventImp>(mainWindow);
    bar->Create();
    return bar;
}

int CToolBarEventImp::Create()
{
    m_bar = KQ_CreateView(this);
    if (!m_bar)
        return 0;
    m_bar->SetBackground(L"bgColorWhite.png");
    const std::shared_ptr<CMainFrameEventImp> main = m_mainWindow.lock();
    void* parent = (main && main->GetMainWindow()) ? main->GetMainWindow()->GetUIWnd() : nullptr;
    m_bar->Create(nullptr, L"ToolBar", 0x50000000, Rect(0, 0, 1000, 41), parent, kBarId);
    return 0;
}

int CToolBarEventImp::OnCreate()
{
    void* ui = GetUIWnd();
    m_block = KQ_CreateView(nullptr);
    m_block->SetBGClr(kBlockColour);
    m_block->Create(nullptr, L"", 0x10000000, Rect(835, 0, 1000, 80), ui, 0);
    m_block->ShowWindow(1);

    m_logo = KQ_CreatePictureCtrl(nullptr);
    m_logo->SetImage(L"ip2.png");
    m_logo->Create(L"", 0x50000000, Rect(28, 20, 76, 68), ui, static_cast<unsigned>(-1));
    m_title = KQ_CreatePictureCtrl(nullptr);
    m_title->SetImage(kLanguageNumber == 1 ? L"TitleChn.png" : L"TitleEng.png");
    m_title->Create(L"", 0x50000000, Rect(81, 20, 273, 69), ui, static_cast<unsigned>(-1));

    const wchar_t* radioBases[3] = {L"btn_config_", L"btn_log_", L"btn_model_"};
    const wchar_t* radioTips[3] = {LANG_KEY(L"Device Config"), LANG_KEY(L"Log"), LANG_KEY(L"Select camera model")};
    const int radioLefts[3] = {116, 185, 254};
    const ImageButtonStyle aboutImages =
        ButtonImages(L"about-normal.png", L"about-hover.png", L"about-pressed.png", L"about-disabled.png");
    for (int i = 0; i < 3; ++i) {
        m_radios[i] = KQ_CreateRadioBox(this);
        ImageRadioBox images = RadioImages(radioBases[i]);
        m_radios[i]->SetSkin(&images);
        m_radios[i]->Create(i == 0 ? GetLangText(L"") : L"", 0x10010000,
                            Rect(radioLefts[i], 0, radioLefts[i] + 49, 41), ui, static_cast<unsigned>(kRadioIds[i]));
        m_radios[i]->SetToolTipText(GetLangText(radioTips[i]));
        if (i == 0)
            m_radios[i]->SetCheck(1);
        m_radios[i]->ShowWindow(0);
        if (i == 0) {
            // The visible About button comes between the first and second radio box.
            CKQButton* about = KQ_CreateButton(nullptr);
            about->Create(L"", 0x10010000, Rect(872, 4, 902, 34), ui, kAboutId);
            ImageButtonStyle copy = aboutImages;
            about->SetSkin(&copy);
            about->SetToolTipText(GetLangText(L"About"));
        }
    }

    auto makeButton = [&](int id, const tagRECT& rect, const ImageButtonStyle& images, const wchar_t* tip) {
        CKQButton* button = KQ_CreateButton(nullptr);
        button->Create(L"", 0x10000000, rect, ui, static_cast<unsigned>(id));
        ImageButtonStyle copy = images;
        button->SetSkin(&copy);
        button->SetToolTipText(GetLangText(tip));
        return button;
    };
    m_help = makeButton(kHelpId, Rect(924, 6, 941, 22),
                        ButtonImages(L"help-normal.png", L"help-hover.png", L"help-pressed.png", L"help-disabled.png"),
                        LANG_KEY(L"Help"));
    m_help->ShowWindow(0);
    m_about = makeButton(kAboutId, Rect(924, 6, 941, 22), aboutImages, LANG_KEY(L"About"));
    m_about->ShowWindow(0);
    m_config = makeButton(kConfigId, Rect(924, 6, 942, 24), ButtonImages(L"fit"), LANG_KEY(L"Config"));
    m_config->ShowWindow(1);
    m_min = makeButton(kMinId, Rect(944, 6, 961, 22),
                       ButtonImages(L"min-normal.png", L"min-hover.png", L"min-pressed.png", L"min-disabled.png"),
                       LANG_KEY(L"Min"));
    m_min->SetTooltipEnable(1);
    m_close = makeButton(kCloseId, Rect(964, 6, 981, 22),
                         ButtonImages(L"close-normal.png", L"close-hover.png", L"close-pressed.png",
                                      L"close-disabled.png"),
                         LANG_KEY(L"Close"));
    return 0;
}

void CToolBarEventImp::OnSize(unsigned, int cx, int)
{
    if (!m_logo)
        return;
    tagRECT close = Rect(cx - 34, 6, cx - 10, 30);
    m_close->MoveWindow(&close);
    tagRECT min = Rect(cx - 63, 6, cx - 39, 30);
    m_min->MoveWindow(&min);
    tagRECT config = Rect(cx - 92, 9, cx - 74, 27);
    m_config->MoveWindow(&config);
    tagRECT block = Rect(cx - 127, 0, cx, 80);
    m_block->MoveWindow(&block);
}

void CToolBarEventImp::RADIO_OnClicked(int, int id, tagPOINT)
{
    if (m_mainWindow.expired())
        return;
    for (int i = 0; i < 3; ++i)
        if (id == kRadioIds[0] || id == kRadioIds[1] || id == kRadioIds[2])
            m_radios[i]->SetCheck(kRadioIds[i] == id ? 1 : 0);
}

void CToolBarEventImp::OnMinimize()
{
    if (const std::shared_ptr<CMainFrameEventImp> main = m_mainWindow.lock())
        if (CKQDialog* window = main->GetMainWindow())
            window->MacShowMinimize(true);
}

void CToolBarEventImp::OnClose()
{
    std::shared_ptr<CMainFrameEventImp> main = m_mainWindow.lock();
    void* parent = (main && main->GetMainWindow()) ? main->GetMainWindow()->GetUIWnd() : nullptr;
    main.reset();
    const int answer =
        ShowPromptDlg(GetLangText(L"Are you sure to close software?"), GetLangText(L"Prompt"), parent, 1, 0);
    main = m_mainWindow.lock();
    if (answer != 1 || !main)
        return;
    main->CloseProgram();
}

void CToolBarEventImp::OnAbout()
{
    const std::shared_ptr<CMainFrameEventImp> main = m_mainWindow.lock();
    if (!main || !m_about)
        return;
    tagRECT rect{};
    m_about->GetBTNWindowRect(&rect);
    main->PopupHelpMenu(rect.left - 42, rect.bottom + 5);
}

void CToolBarEventImp::OnHelp()
{
    if (const std::shared_ptr<CMainFrameEventImp> main = m_mainWindow.lock())
        main->ShowHelp();
}

void CToolBarEventImp::OnConfig()
{
    const std::shared_ptr<CMainFrameEventImp> main = m_mainWindow.lock();
    if (!main)
        return;
    const std::shared_ptr<CConfigEventImp> setup = main->GetConfigDlg();
    if (!setup || !setup->GetDialog())
        return;
    setup->ResetDialog();
    setup->GetDialog()->CenterWindow(nullptr);
    setup->GetDialog()->DoModalDlg();
}

}  // namespace Remuxel
