#include "CKQQTDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QUrl>

#include "KQCustomEvent.h"
#include "KQFrameEvents.h"
#include "KQFrameMouse.h"
#include "KQSkinValues.h"
#include "KQText.h"

CKQQTDialog::CKQQTDialog(IKQDialogEvent* pEvent, QWidget* pParent, int nFlags)
    : QDialog(pParent, Qt::WindowFlags(nFlags)),
      CKQDialog(pEvent),
      m_frame(false),
      m_pTitleLabel(nullptr),
      m_bNcLBtnDown(true)
{
    if (m_pEvent) m_pEvent->SetUIWnd(static_cast<QWidget*>(this));
    setAcceptDrops(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    // The title-bar actions run from the event loop, after the mouse handler returned.
    connect(this, &CKQQTDialog::sgnClose, this, &QWidget::close, Qt::QueuedConnection);
    connect(this, &CKQQTDialog::sgnMaximized, this, &QWidget::showMaximized, Qt::QueuedConnection);
    connect(this, &CKQQTDialog::sgnMinimized, this, &QWidget::showMinimized, Qt::QueuedConnection);
    connect(this, &CKQQTDialog::sgnNormal, this, &QWidget::showNormal, Qt::QueuedConnection);
}

CKQQTDialog::~CKQQTDialog()
{
    for (auto& t : m_frame.m_mapTimers)
        if (t.second != 0) killTimer(t.second);
    m_frame.m_mapTimers.clear();
    delete m_pTitleLabel;
    m_pTitleLabel = nullptr;
    if (m_pEvent) {
        m_pEvent->SetUIWnd(nullptr);
        m_pEvent->Dlg_Destroy();
    }
}

void CKQQTDialog::OnSwitchSize() {}

int CKQQTDialog::CreateDlg(void*) { return 1; }

int CKQQTDialog::DoModalDlg()
{
    setWindowModality(Qt::ApplicationModal);
    setModal(true);
    if (m_pEvent) m_pEvent->Dlg_OnInitDialog(false);
    QWidget::setFocus();
    int result = exec();
    return result == 0 ? 2 : result;
}

int CKQQTDialog::Create(const wchar_t* pTitle, void* pParent)
{
    if (pParent) setParent(static_cast<QWidget*>(pParent));
    UpdateTitleLabel(WideToQString(pTitle));
    if (m_pEvent) m_pEvent->Dlg_OnInitDialog(true);
    return 1;
}

void CKQQTDialog::ShowWindow(int bShow)
{
    setWindowModality(Qt::NonModal);
    if (bShow) show();
    else hide();
}

void CKQQTDialog::MoveWindow(tagRECT* pRect)
{
    if (!pRect) return;
    const int w = pRect->right - pRect->left + 1;
    const int h = pRect->bottom - pRect->top + 1;
    setGeometry(pRect->left, pRect->top, w, h);
    m_frame.m_szWindow = QSize(w, h);
}

void CKQQTDialog::MoveWindow(int x, int y, int cx, int cy)
{
    setGeometry(x, y, cx, cy);
    m_frame.m_szWindow = QSize(cx, cy);
}

void CKQQTDialog::MFCOK() { accept(); }
void CKQQTDialog::MFCCancel() { reject(); }

void CKQQTDialog::CenterWindow(void**)
{
    m_ptCenter = CalcCenterPos();
    move(m_ptCenter);
}

QPoint CKQQTDialog::CalcCenterPos() const
{
    QScreen* s = screen();
    QRect avail = s ? s->availableGeometry() : KQFrameMouse::PrimaryAvailable();
    return m_frame.CenterIn(avail, avail);
}

void CKQQTDialog::SetSkin(DialogStyle* pStyle)
{
    if (!pStyle) return;
    if (!(*pStyle)[DS_WINDOW_SIZE].empty()) {
        m_frame.m_szWindow = ParseSizeQ(WideToQString((*pStyle)[DS_WINDOW_SIZE].c_str()));
        SetDlgWindowPos(nullptr, 0, 0, m_frame.m_szWindow.width(), m_frame.m_szWindow.height(), 0x2);
        CenterWindow(nullptr);
    }
    m_frame.ApplySkin(*pStyle, true);
}

void CKQQTDialog::Screen2Client(tagPOINT* pPoint)
{
    if (!pPoint) return;
    QPoint p = mapFromGlobal(QPoint(pPoint->x, pPoint->y));
    pPoint->x = p.x();
    pPoint->y = p.y();
}

void CKQQTDialog::Screen2Client(tagRECT* pRect)
{
    if (!pRect) return;
    QPoint tl = mapFromGlobal(QPoint(pRect->left, pRect->top));
    QPoint br = mapFromGlobal(QPoint(pRect->right, pRect->bottom));
    *pRect = tagRECT{tl.x(), tl.y(), br.x(), br.y()};
}

void CKQQTDialog::GetDlgClientRect(tagRECT* pRect)
{
    if (pRect) *pRect = QRectToRect(rect());
}

void CKQQTDialog::GetDlgWindowRect(tagRECT* pRect)
{
    if (!pRect) return;
    QPoint tl = mapToGlobal(rect().topLeft());
    QPoint br = mapToGlobal(rect().bottomRight());
    *pRect = tagRECT{tl.x(), tl.y(), br.x(), br.y()};
}

void CKQQTDialog::SendDlgMessage(unsigned nMessage, unsigned, LONG)
{
    if (nMessage == KQ_WM_CLOSE) reject();
}

int CKQQTDialog::IsDlgZoomed() { return 1; }
void CKQQTDialog::SetDrawBackGround(int) {}
int CKQQTDialog::DlgIsWindow() { return isWindow() ? 1 : 0; }

int CKQQTDialog::SetDlgWindowPos(void*, int x, int y, int cx, int cy, unsigned nFlags)
{
    const QRect g = geometry();
    if (nFlags & 0x2) {   // keep the position
        x = g.x();
        y = g.y();
    }
    if (nFlags & 0x1) {   // keep the size
        cx = g.width();
        cy = g.height();
    }
    setGeometry(x, y, cx, cy);
    update();
    return 1;
}

int CKQQTDialog::ModifyDlgStyleEx(DWORD dwRemove, DWORD dwAdd, unsigned)
{
    const bool wasVisible = isVisible();
    Qt::WindowFlags flags = windowFlags();
    if (dwRemove) flags &= ~Qt::WindowFlags(int(dwRemove));
    if (dwAdd) flags |= Qt::WindowFlags(int(dwAdd));
    setWindowFlags(flags);
    if (wasVisible) show();
    return 1;
}

void CKQQTDialog::SetWindowTextW(const wchar_t* pText) { UpdateTitleLabel(WideToQString(pText)); }

void CKQQTDialog::SetDlgIcon(unsigned) {}

void CKQQTDialog::SetDlgIcon(const wchar_t* pPath)
{
    QIcon icon(WideToQString(pPath));
    setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
}

int CKQQTDialog::IsDlgVisible() { return isVisible() ? 1 : 0; }
void CKQQTDialog::EnableNcLBtnDown(int bEnable) { m_bNcLBtnDown = bEnable != 0; }

unsigned CKQQTDialog::SetDlgTimer(unsigned nID, unsigned nElapse)
{
    return KQFrameEvents::StartTimer(*this, m_frame, nID, nElapse);
}

int CKQQTDialog::KillDlgTimer(unsigned nID)
{
    auto it = m_frame.m_mapTimers.find(nID);
    if (it == m_frame.m_mapTimers.end()) return 0;
    if (it->second != 0) killTimer(it->second);
    m_frame.m_mapTimers.erase(it);
    return 1;
}

void CKQQTDialog::SetSizeRoundCorner(const wchar_t* pText) { m_frame.m_szCorner = ParseSizeQ(WideToQString(pText)); }

void CKQQTDialog::MacShowFullScreen(bool bFull) { bFull ? showFullScreen() : showNormal(); }
void CKQQTDialog::MacShowMinimize(bool bMin) { bMin ? showMinimized() : showNormal(); }
void CKQQTDialog::MacShowMaximize(bool bMax) { bMax ? showMaximized() : showNormal(); }
int CKQQTDialog::HasFocus() { return hasFocus() ? 1 : 0; }
void CKQQTDialog::SetFocus() { activateWindow(); }
int CKQQTDialog::IsActiveWindow() { return isActiveWindow() ? 1 : 0; }

void CKQQTDialog::ActiveWindow()
{
    raise();
    activateWindow();
}

void CKQQTDialog::accept()
{
    if (m_pEvent) m_pEvent->Dlg_OnOK();
    QDialog::accept();
}

void CKQQTDialog::reject()
{
    if (m_pEvent) m_pEvent->Dlg_OnCancel();
    QDialog::reject();
}

bool CKQQTDialog::eventFilter(QObject*, QEvent*) { return true; }

void CKQQTDialog::closeEvent(QCloseEvent* e)
{
    if (m_pEvent && m_pEvent->Dlg_Close() == 1) e->ignore();
    else e->accept();
}

void CKQQTDialog::customEvent(QEvent* e)
{
    // Only framework messages are dispatched; other custom events go to the base.
    const CKQCustomEvent* ev = KQ_AsCustomEvent(e);
    if (!ev) {
        QDialog::customEvent(e);
        return;
    }
    if (!m_pEvent) return;
    KQ_DispatchWindowMessage(m_pEvent, uint32_t(ev->nMessage), uint32_t(ev->nCode), ev->pData, uint32_t(ev->nID));
    if (ev->nMessage == int(KQ_MSG_COMMAND) && ev->nCode == 0) {
        if (ev->nID == 1) accept();
        else if (ev->nID == 2) reject();
    }
}

void CKQQTDialog::resizeEvent(QResizeEvent* e)
{
    if (!m_frame.Resize(e->size(), e->oldSize())) return;
    if (m_pTitleLabel) UpdateTitleLabel(m_pTitleLabel->text());
    setMask(CKQSkinFrame::RoundMask(size(), m_frame.m_szCorner));
    if (m_pEvent) {
        int w = e->size().width();
        int h = e->size().height();
        m_pEvent->OnDlgSize(0, w, h);
    }
}

void CKQQTDialog::paintEvent(QPaintEvent* e)
{
    if (m_frame.m_pixCache.isNull()) {
        QDialog::paintEvent(e);
        return;
    }
    m_frame.PaintButtons(true);
    QPainter p(this);
    p.drawPixmap(rect(), m_frame.m_pixCache);
}

void CKQQTDialog::RepaintButton(int nButton) { update(m_frame.ButtonPos(nButton)); }

void CKQQTDialog::mousePressEvent(QMouseEvent* e)
{
    KQFrameMouse::Press(*this, m_frame, e, IsMaximizedState());
    QDialog::mousePressEvent(e);
}

void CKQQTDialog::mouseMoveEvent(QMouseEvent* e)
{
    if (e->buttons() == Qt::LeftButton) {
        KQFrameMouse::DragMove(*this, m_frame, e, IsMaximizedState());
    } else if (e->buttons() == Qt::NoButton) {
        // Hovering: the button left behind is drawn normal again.
        const int old = m_frame.m_nHotBtn;
        if (!KQFrameMouse::SetHotButton(*this, m_frame, e->position().toPoint(), CKQSkinFrame::BTN_HOVER) && old)
            RepaintButton(old);
    }
    if (m_pEvent) m_pEvent->OnDlgMouseHover();
}

void CKQQTDialog::mouseReleaseEvent(QMouseEvent* e) { KQFrameMouse::Release(*this, m_frame, e); }

void CKQQTDialog::keyPressEvent(QKeyEvent* e)
{
    if (m_pEvent) m_pEvent->OnDlgKeyDown(CKQSkinFrame::KeyModifiers(e->modifiers()), CKQSkinFrame::DialogKey(e->key()));
}

void CKQQTDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (m_pEvent) m_pEvent->OnDlgShowWindow(1, 0);
}

void CKQQTDialog::enterEvent(QEnterEvent* e)
{
    if (m_pEvent) m_pEvent->OnDlgMouseHover();
    QDialog::enterEvent(e);
}

void CKQQTDialog::leaveEvent(QEvent* e)
{
    for (int n = 1; n <= 4; ++n) RepaintButton(n);
    m_frame.m_nHotBtn = 0;
    m_frame.m_nBtnState = CKQSkinFrame::BTN_NORMAL;
    if (m_pEvent) m_pEvent->OnDlgMouseLeave();
    QDialog::leaveEvent(e);
}

void CKQQTDialog::focusInEvent(QFocusEvent* e)
{
    if (m_pEvent) m_pEvent->OnDlgNcActivate(1);
    QDialog::focusInEvent(e);
}

void CKQQTDialog::focusOutEvent(QFocusEvent* e)
{
    if (m_pEvent) m_pEvent->OnDlgNcActivate(0);
    QDialog::focusOutEvent(e);
}

void CKQQTDialog::timerEvent(QTimerEvent* e)
{
    if (m_pEvent) m_pEvent->OnDlgTimer(KQFrameEvents::TimerId(m_frame, e->timerId()));
    QObject::timerEvent(e);
}

void CKQQTDialog::dragEnterEvent(QDragEnterEvent* e)
{
    KQFrameEvents::AcceptUrlDrag(e);
}

void CKQQTDialog::dropEvent(QDropEvent* e)
{
    const QString path = KQFrameEvents::DroppedFile(e);
    if (path.isEmpty()) return;
    if (m_pEvent) m_pEvent->OnDlgFileDrop(QStringToWide(path).c_str());
    QDialog::dropEvent(e);
}

void CKQQTDialog::UpdateTitleLabel(const QString& text)
{
    const QFontMetrics fm = fontMetrics();
    const int tw = fm.horizontalAdvance(text) + 1;
    const int th = fm.height() + 1;
    QRect r;
    switch (m_frame.m_nTitleAlign) {
    case 0: r = QRect(15, 8, tw + 1, th + 1); break;
    case 1: r = QRect((width() - tw) / 2, 8, tw + 1, th + 1); break;
    default: r = QRect(width() - tw, 8, tw + 1, th + 1); break;
    }
    if (m_pTitleLabel) {
        m_pTitleLabel->setText(text);
        m_pTitleLabel->setGeometry(r);
        return;
    }
    m_pTitleLabel = new QLabel(this);
    m_pTitleLabel->setGeometry(r);
    m_pTitleLabel->setText(text);
    QPalette pal;
    if (m_frame.m_clrTitle.isValid()) pal.setColor(QPalette::WindowText, m_frame.m_clrTitle);
    m_pTitleLabel->setPalette(pal);
    m_pTitleLabel->setAutoFillBackground(false);
    m_pTitleLabel->show();
}
