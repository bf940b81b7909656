// CKQQTDialog: the framework's frameless dialog. It paints its own border and background
// from a DialogStyle skin, shows its title in a label of its own, is dragged by the
// caption area, offers up to four title-bar buttons (1 close, 2 maximise/restore,
// 3 minimise/restore, 4 looks only) and reports to its IKQDialogEvent sink. Framework
// messages from its child controls reach the sink's message map through customEvent;
// commands 1 and 2 then accept and reject the dialog.
#pragma once

#include <QDialog>
#include <QLabel>

#include "KQInterfaces.h"
#include "KQSkinFrame.h"

class CKQQTDialog : public QDialog, public CKQDialog {
    Q_OBJECT
public:
    CKQQTDialog(IKQDialogEvent* pEvent, QWidget* pParent, int nFlags);
    ~CKQQTDialog() override;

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
    int HasFocus() override;
    void SetFocus() override;
    int IsActiveWindow() override;
    void ActiveWindow() override;

    // QDialog
    void accept() override;
    void reject() override;
    bool eventFilter(QObject*, QEvent*) override;

    // For the framework's own tests and controls.
    const CKQSkinFrame& SkinFrame() const { return m_frame; }
    QLabel* TitleLabel() const { return m_pTitleLabel; }

signals:
    void sgnClose();
    void sgnMaximized();
    void sgnMinimized();
    void sgnNormal();

public slots:
    void OnSwitchSize();

protected:
    void closeEvent(QCloseEvent* e) override;
    void customEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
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
    bool IsMaximizedState() const { return windowState() & Qt::WindowMaximized; }
    void RepaintButton(int nButton);

    CKQSkinFrame m_frame;
    QLabel* m_pTitleLabel;
    bool m_bNcLBtnDown;
    QPoint m_ptCenter;
};
