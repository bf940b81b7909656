#include "CKQQTMainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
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
#include "KQEntry.h"
#include "KQSkinValues.h"
#include "KQText.h"

CKQQTMainWindow::CKQQTMainWindow(IKQDialogEvent* pEvent, QWidget* pParent)
    : QMainWindow(pParent),
      CKQDialog(pEvent),
      m_frame(true),
      m_pTitleLabel(nullptr),
      m_bNcLBtnDown(true),
      m_rcNormal(geometry()),
      m_bMaximized(0)
{
    if (m_pEvent) m_pEvent->SetUIWnd(static_cast<QWidget*>(this));
    setAcceptDrops(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    connect(this, &CKQQTMainWindow::sgnClose, this, &QWidget::close, Qt::QueuedConnection);
    connect(this, &CKQQTMainWindow::sgnMaximized, this, &QWidget::showMaximized, Qt::QueuedConnection);
    connect(this, &CKQQTMainWindow::sgnMinimized, this, &QWidget::showMinimized, Qt::QueuedConnection);
    connect(this, &CKQQTMainWindow::sgnNormal, this, &QWidget::showNormal, Qt::QueuedConnection);
}

CKQQTMainWindow::~CKQQTMainWindow()
{
    for (auto& t : m_frame.m_mapTimers)
        if (t.second != 0) killTimer(t.second);
    m_frame.m_mapTimers.clear();
    delete m_pTitleLabel;
    m_pTitleLabel = nullptr;
    if (m_pEvent) {
        // The sink outlives the window: it must not keep pointing at it.
        if (m_pEvent->GetUIWnd() == static_cast<QWidget*>(this)) m_pEvent->SetUIWnd(nullptr);
        m_pEvent->Dlg_Destroy();
    }
}

void CKQQTMainWindow::OnSwitchSize() {}
void CKQQTMainWindow::OnAniShowMaxFinished() { showMaximized(); }
void CKQQTMainWindow::OnAniShowNorFinished() { showNormal(); }

int CKQQTMainWindow::CreateDlg(void*) { return 1; }
int CKQQTMainWindow::DoModalDlg() { return -1; }

int CKQQTMainWindow::Create(const wchar_t* pTitle, void* pParent)
{
    if (pParent) setParent(static_cast<QWidget*>(pParent));
    UpdateTitleLabel(WideToQString(pTitle));
    if (m_pEvent) m_pEvent->Dlg_OnInitDialog(true);
    return 1;
}

void CKQQTMainWindow::ShowWindow(int bShow)
{
    setWindowModality(Qt::NonModal);
    if (bShow) show();
    else hide();
}

void CKQQTMainWindow::MoveWindow(tagRECT* pRect)
{
    if (!pRect) return;
    const int w = pRect->right - pRect->left + 1;
    const int h = pRect->bottom - pRect->top + 1;
    setGeometry(pRect->left, pRect->top, w, h);
    m_frame.m_szWindow = QSize(w, h);
}

void CKQQTMainWindow::MoveWindow(int x, int y, int cx, int cy)
{
    setGeometry(x, y, cx, cy);
    m_frame.m_szWindow = QSize(cx, cy);
}

void CKQQTMainWindow::MFCOK() { accept(); }
void CKQQTMainWindow::MFCCancel() { reject(); }

void CKQQTMainWindow::CenterWindow(void**)
{
    m_ptCenter = CalcCenterPos();
    move(m_ptCenter);
}

QPoint CKQQTMainWindow::CalcCenterPos() const
{
    QScreen* s = screen();
    const QRect avail = s ? s->availableGeometry() : KQFrameMouse::PrimaryAvailable();
    QRect area = avail;
    if (QWidget* parent = parentWidget()) {
        area = parent->rect();
        if (int(windowFlags()) & 3) area = QRect(parent->mapToGlobal(area.topLeft()), parent->mapToGlobal(area.bottomRight()));
    }
    return m_frame.CenterIn(area, avail);
}

void CKQQTMainWindow::SetSkin(DialogStyle* pStyle)
{
    if (!pStyle) return;
    if (!(*pStyle)[DS_WINDOW_SIZE].empty()) {
        m_frame.m_szWindow = ParseSizeQ(WideToQString((*pStyle)[DS_WINDOW_SIZE].c_str()));
        SetDlgWindowPos(nullptr, 0, 0, m_frame.m_szWindow.width(), m_frame.m_szWindow.height(), 0x2);
        CenterWindow(nullptr);
    }
    m_frame.ApplySkin(*pStyle, false);
}

void CKQQTMainWindow::Screen2Client(tagPOINT* pPoint)
{
    if (!pPoint) return;
    QPoint p = mapFromGlobal(QPoint(pPoint->x, pPoint->y));
    pPoint->x = p.x();
    pPoint->y = p.y();
}

void CKQQTMainWindow::Screen2Client(tagRECT* pRect)
{
    if (!pRect) return;
    QPoint tl = mapFromGlobal(QPoint(pRect->left, pRect->top));
    QPoint br = mapFromGlobal(QPoint(pRect->right, pRect->bottom));
    *pRect = tagRECT{tl.x(), tl.y(), br.x(), br.y()};
}

void CKQQTMainWindow::GetDlgClientRect(tagRECT* pRect)
{
    if (pRect) *pRect = QRectToRect(rect());
}

void CKQQTMainWindow::GetDlgWindowRect(tagRECT* pRect)
{
    if (!pRect) return;
    QPoint tl = mapToGlobal(rect().topLeft());
    QPoint br = mapToGlobal(rect().bottomRight());
    *pRect = tagRECT{tl.x(), tl.y(), br.x(), br.y()};
}

void CKQQTMainWindow::SendDlgMessage(unsigned nMessage, unsigned, LONG)
{
    if (nMessage == KQ_WM_CLOSE) reject();
}

int CKQQTMainWindow::IsDlgZoomed() { return m_bMaximized; }
void CKQQTMainWindow::SetDrawBackGround(int) {}
int CKQQTMainWindow::DlgIsWindow() { return isWindow() ? 1 : 0; }

int CKQQTMainWindow::SetDlgWindowPos(void*, int x, int y, int cx, int cy, unsigned nFlags)
{
    const QRect g = geometry();
    if (nFlags & 0x2) {
        x = g.x();
        y = g.y();
    }
    if (nFlags & 0x1) {
        cx = g.width();
        cy = g.height();
    }
    setGeometry(x, y, cx, cy);
    update();
    return 1;
}

int CKQQTMainWindow::ModifyDlgStyleEx(DWORD, DWORD, unsigned) { return 1; }

void CKQQTMainWindow::SetWindowTextW(const wchar_t* pText)
{
    UpdateTitleLabel(WideToQString(pText));
    update();
}

void CKQQTMainWindow::SetDlgIcon(unsigned) {}

void CKQQTMainWindow::SetDlgIcon(const wchar_t* pPath)
{
    QIcon icon(KQ_SkinImagePath(WideToQString(pPath)));
    setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
}

int CKQQTMainWindow::IsDlgVisible() { return isVisible() ? 1 : 0; }
void CKQQTMainWindow::EnableNcLBtnDown(int bEnable) { m_bNcLBtnDown = bEnable != 0; }

unsigned CKQQTMainWindow::SetDlgTimer(unsigned nID, unsigned nElapse)
{
    return KQFrameEvents::StartTimer(*this, m_frame, nID, nElapse);
}

// The entry stays with Qt id 0, so the same id cannot start a timer again.
int CKQQTMainWindow::KillDlgTimer(unsigned nID)
{
    auto it = m_frame.m_mapTimers.find(nID);
    if (it == m_frame.m_mapTimers.end()) return 0;
    if (it->second != 0) killTimer(it->second);
    it->second = 0;
    return 1;
}

void CKQQTMainWindow::SetSizeRoundCorner(const wchar_t* pText)
{
    m_frame.m_szCorner = ParseSizeQ(WideToQString(pText));
}

void CKQQTMainWindow::MacShowFullScreen(bool bFull) { bFull ? showFullScreen() : showNormal(); }
void CKQQTMainWindow::MacShowMinimize(bool bMin) { bMin ? showMinimized() : showNormal(); }

void CKQQTMainWindow::MacShowMaximize(bool bMax)
{
    if (bMax && !m_bMaximized) {
        m_rcNormal = geometry();
        tagRECT rc = QRectToRect(KQFrameMouse::PrimaryAvailable());
        MoveWindow(&rc);
        m_bMaximized = 1;
    } else {
        tagRECT rc = QRectToRect(m_rcNormal);
        MoveWindow(&rc);
        m_bMaximized = 0;
    }
}

void CKQQTMainWindow::accept()
{
    if (m_pEvent) m_pEvent->Dlg_OnOK();
}

void CKQQTMainWindow::reject()
{
    if (m_pEvent) {
        m_pEvent->SetUIWnd(nullptr);
        m_pEvent->Dlg_OnCancel();
    }
    emit sgnClose();
}

bool CKQQTMainWindow::SessionMessage(unsigned nMessage, uintptr_t wParam)
{
    if (nMessage != KQ_WM_WTSSESSION_CHANGE || !m_pEvent) return false;
    if (wParam == KQ_WTS_SESSION_LOCK) m_pEvent->OnMsgScreenLock(1);
    else if (wParam == KQ_WTS_SESSION_UNLOCK) m_pEvent->OnMsgScreenLock(0);
    qDebug() << "WM_WTSSESSION_CHANGE return ";
    return false;
}

void CKQQTMainWindow::closeEvent(QCloseEvent* e)
{
    qDebug() << "CKQQTMainWindow::closeEvent!";
    if (m_pEvent && m_pEvent->Dlg_Close() == 1) e->ignore();
    else e->accept();
}

void CKQQTMainWindow::customEvent(QEvent* e)
{
    const CKQCustomEvent* ev = KQ_AsCustomEvent(e);
    if (!ev) {
        QMainWindow::customEvent(e);
        return;
    }
    if (!m_pEvent) return;
    KQ_DispatchWindowMessage(m_pEvent, uint32_t(ev->nMessage), uint32_t(ev->nCode), ev->pData, uint32_t(ev->nID));
    if (ev->nMessage == int(KQ_MSG_COMMAND) && ev->nCode == 0) {
        if (ev->nID == 1) accept();
        else if (ev->nID == 2) reject();
    }
}

void CKQQTMainWindow::resizeEvent(QResizeEvent* e)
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

void CKQQTMainWindow::paintEvent(QPaintEvent* e)
{
    if (m_frame.m_pixCache.isNull()) {
        QMainWindow::paintEvent(e);
        return;
    }
    m_frame.PaintButtons(false);
    QPainter p(this);
    p.drawPixmap(rect(), m_frame.m_pixCache);
}

void CKQQTMainWindow::RepaintButton(int nButton) { update(m_frame.ButtonPos(nButton)); }

void CKQQTMainWindow::mousePressEvent(QMouseEvent* e)
{
    KQFrameMouse::Press(*this, m_frame, e, m_bMaximized);
    QMainWindow::mousePressEvent(e);
}

void CKQQTMainWindow::mouseMoveEvent(QMouseEvent* e)
{
    if (e->buttons() == Qt::LeftButton) KQFrameMouse::DragMove(*this, m_frame, e, m_bMaximized);
    if (m_pEvent) m_pEvent->OnDlgMouseHover();
}

void CKQQTMainWindow::mouseReleaseEvent(QMouseEvent* e) { KQFrameMouse::Release(*this, m_frame, e); }

void CKQQTMainWindow::keyPressEvent(QKeyEvent* e)
{
    if (m_pEvent)
        m_pEvent->OnDlgKeyDown(CKQSkinFrame::KeyModifiers(e->modifiers()), CKQSkinFrame::MainWindowKey(e->key()));
}

void CKQQTMainWindow::keyReleaseEvent(QKeyEvent* e)
{
    if (m_pEvent)
        m_pEvent->OnDlgKeyUp(CKQSkinFrame::KeyModifiers(e->modifiers()), CKQSkinFrame::MainWindowKey(e->key()));
}

void CKQQTMainWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (m_pEvent) m_pEvent->OnDlgShowWindow(1, 0);
}

void CKQQTMainWindow::enterEvent(QEnterEvent* e)
{
    if (m_pEvent) m_pEvent->OnDlgMouseHover();
    QMainWindow::enterEvent(e);
}

void CKQQTMainWindow::leaveEvent(QEvent* e)
{
    if (m_pEvent) m_pEvent->OnDlgMouseLeave();
    QMainWindow::leaveEvent(e);
}

void CKQQTMainWindow::focusInEvent(QFocusEvent* e)
{
    if (m_pEvent) m_pEvent->OnDlgNcActivate(1);
    QMainWindow::focusInEvent(e);
}

void CKQQTMainWindow::focusOutEvent(QFocusEvent* e)
{
    if (m_pEvent) m_pEvent->OnDlgNcActivate(0);
    QMainWindow::focusOutEvent(e);
}

void CKQQTMainWindow::timerEvent(QTimerEvent* e)
{
    if (m_pEvent) m_pEvent->OnDlgTimer(KQFrameEvents::TimerId(m_frame, e->timerId()));
    QObject::timerEvent(e);
}

void CKQQTMainWindow::dragEnterEvent(QDragEnterEvent* e)
{
    KQFrameEvents::AcceptUrlDrag(e);
}

void CKQQTMainWindow::dropEvent(QDropEvent* e)
{
    const QString path = KQFrameEvents::DroppedFile(e);
    if (path.isEmpty()) return;
    if (m_pEvent) m_pEvent->OnDlgFileDrop(QStringToWide(path).c_str());
    QMainWindow::dropEvent(e);
}

void CKQQTMainWindow::UpdateTitleLabel(const QString& text)
{
    const QFontMetrics fm = fontMetrics();
    const int tw = fm.horizontalAdvance(text) + 1;
    const int th = fm.height() + 1;
    const QRect r(15, 8, tw + 1, th + 1);
    if (m_pTitleLabel) {
        m_pTitleLabel->setText(text);
        m_pTitleLabel->setGeometry(r);
    } else {
        m_pTitleLabel = new QLabel(this);
        m_pTitleLabel->setGeometry(r);
        m_pTitleLabel->setText(text);
        QPalette pal;
        pal.setColor(QPalette::WindowText, Qt::black);
        m_pTitleLabel->setPalette(pal);
        m_pTitleLabel->setAutoFillBackground(false);
        m_pTitleLabel->show();
    }
    setWindowTitle(text);
}
