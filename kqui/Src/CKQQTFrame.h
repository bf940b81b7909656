// Frame and child windows: a title, a geometry and a parent, shown and hidden; docking,
// child-window creation and skinning of the frame do nothing. Neither calls its sink.
#pragma once

#include <QFrame>
#include <QWidget>

#include "KQInterfaces.h"

class CKQQTFrame : public QFrame, public CKQFrameWnd {
public:
    CKQQTFrame();
    explicit CKQQTFrame(IKQFrameEvent* pEvent);
    ~CKQQTFrame() override;

    int Create(const wchar_t* pClassName, const wchar_t* pWindowName, DWORD dwStyle, const tagRECT& rc, void* pParent,
               const wchar_t* pMenuName, DWORD dwExStyle, void* pContext) override;
    CKQChildWnd* CreateChildWnd() override { return nullptr; }
    void ShowWindow(int bShow) override;
    void DockControlBar(void*, unsigned, const tagRECT*) override {}
    void UIEnableDocking(DWORD) override {}
    void SetSkin(DialogStyle*) override {}
};

class CKQQTChildWnd : public QWidget, public CKQChildWnd {
    Q_OBJECT
public:
    CKQQTChildWnd();
    explicit CKQQTChildWnd(IKQChildWndEvent* pEvent);
    ~CKQQTChildWnd() override;

    int Create(unsigned, const char* pUtf8Title, int bVisible) override;
    void ShowWindow(int bShow) override;
};
