// CKQQTMainWindow: the framework's top-level window, a frameless QMainWindow driven
// through the same CKQDialog interface and IKQDialogEvent sink as the frameless dialog,
// whose border, caption drag and title buttons it repeats. It is never modal, translates
// key releases too, maximises itself over the available screen area through
// MacShowMaximize, and its reject tells the sink and closes the window.
#pragma once

#include <QLabel>
#include <QMainWindow>

#include "KQInterfaces.h"
#include "KQSkinFrame.h"

class CKQQTMainWindow : public QMainWindow, public CKQDialog {
    Q_OBJECT
public:
    CKQQTMainWindow(IKQDialogEvent* pEvent, QWidget* pParent);
    ~CKQQTMainWindow() override;

    // CKQDialog
    int CreateDlg(void*) override;
    int DoModalDlg() override;
    int Create(const wchar_t* pTitle, void* pParent) override;
    void ShowWindow(int bShow) override;
    void MoveWindow(tagRECT* pRect) override;
    void MoveWindow(int x, int y, int cx, int cy) override;
    void MFCOK() override;
    void MFCCancel() override;
    void CenterWindow(void**) override;
    void SetSkin(DialogStyle* pStyle) override;
    void Screen2Client(tagPOINT* pPoint) override;
    void Screen2Client(tagRECT* pRect) override;
    void GetDlgClientRect(tagRECT* pRect) override;
    void GetDlgWindowRect(tagRECT* pRect) override;
    void SendDlgMessage(unsigned nMessage, unsigned wParam, LONG lParam) override;
    int IsDlgZoomed() override;
    void SetDrawBackGround(int) override;
    int DlgIsWindow() override;
    int SetDlgWindowPos(void* pInsertAfter, int x, int y, int cx, int cy, unsigned nFlags) override;
    int ModifyDlgStyleEx(DWORD dwRemove, DWORD dwAdd, unsigned nFlags) override;
    void SetWindowTextW(const wchar_t* pText) override;
    void SetDlgIcon(unsigned) override;
    void SetDlgIcon(const wchar_t* pPath) override;
    int IsDlgVisible() override;
    void EnableNcLBtnDown(int bEnable) override;
    unsigned SetDlgTimer(unsigned nID, unsigned nElapse) override;
    int KillDlgTimer(unsigned nID) override;
    void SetSizeRoundCorner(const wchar_t* pText) override;
    void MacShowFullScreen(bool bFull) override;
    void MacShowMinimize(bool bMin) override;
    void MacShowMaximize(bool bMax) override;

    // New operations of the main window.
    virtual void accept();
    virtual void reject();

    // A Windows session-change message (689; wParam 7 locked, 8 unlocked) reaching the
    // window. X11 delivers no such message and nothing registers for it; the rule is kept
    // for a platform layer that does. Always answers false.
    bool SessionMessage(unsigned nMessage, uintptr_t wParam);

    const CKQSkinFrame& SkinFrame() const { return m_frame; }
    QLabel* TitleLabel() const { return m_pTitleLabel; }

signals:
    void sgnClose();
    void sgnMaximized();
    void sgnMinimized();
    void sgnNormal();

public slots:
    void OnSwitchSize();
    void OnAniShowMaxFinished();
    void OnAniShowNorFinished();

protected:
    void closeEvent(QCloseEvent* e) override;
    void customEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void UpdateTitleLabel(const QString& text);
    QPoint CalcCenterPos() const;
    void RepaintButton(int nButton);

    CKQSkinFrame m_frame;
    QLabel* m_pTitleLabel;
    bool m_bNcLBtnDown;
    QPoint m_ptCenter;
    QRect m_rcNormal;
    int m_bMaximized;
};
