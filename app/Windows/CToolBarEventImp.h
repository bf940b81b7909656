// The title bar across the top of the main window: logo and title picture, a coloured
// block at the right end, and the Setup, Help/About menu, minimise and close buttons.
#pragma once

#include <memory>

#include "KQEntry.h"

namespace Remuxel {

class CMainFrameEventImp;

class CToolBarEventImp : public IKQViewEvent, public IKQButtonEvent, public IKQRadioBoxEvent {
    KQ_DECLARE_MESSAGE_MAP()
public:
    explicit CToolBarEventImp(const std::shared_ptr<CMainFrameEventImp>& mainWindow);
    ~CToolBarEventImp() override;
    static std::shared_ptr<CToolBarEventImp> CreateInstance(const std::shared_ptr<CMainFrameEventImp>& mainWindow);

    int Create();
    CKQView* GetView() const { return m_bar; }

    int OnCreate() override;
    void OnDestroy() override {}
    void OnSize(unsigned type, int cx, int cy) override;
    void OnLButtonDblClk(unsigned, tagPOINT) override {}
    void RADIO_OnClicked(int checked, int id, tagPOINT pt) override;

    void OnMaximize() {}
    void OnMinimize();
    void OnClose();
    void OnAbout();
    void OnHelp();
    void OnConfig();

    CKQButton* GetCloseButton() const { return m_close; }
    CKQButton* GetMinButton() const { return m_min; }
    CKQButton* GetConfigButton() const { return m_config; }
    CKQButton* GetAboutButton() const { return m_about; }
    CKQView* GetBlock() const { return m_block; }

private:
    CKQView* m_bar = nullptr;
    std::weak_ptr<CMainFrameEventImp> m_mainWindow;
    CKQPictureCtrl* m_logo = nullptr;
    CKQPictureCtrl* m_title = nullptr;
    CKQRadioBox* m_radios[3] = {};
    CKQButton* m_close = nullptr;
    CKQButton* m_min = nullptr;
    CKQButton* m_about = nullptr;
    CKQButton* m_config = nullptr;
    CKQButton* m_help = nullptr;
    CKQView* m_block = nullptr;
};

}  // namespace Remuxel
