#include "CKQQTView.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include "KQCustomEvent.h"
#include "KQSkinFrame.h"
#include "KQSkinValues.h"
#include "KQText.h"

CKQQTView::CKQQTView(IKQViewEvent* pEvent)
    : QWidget(nullptr),
      CKQView(pEvent),
      m_nRowTop(0),
      m_clrBg(92, 101, 118),
      m_bBorder(0),
      m_clrBorder(128, 128, 128),
      m_nCornerRadius(0),
      m_nCtrlID(0)
{
    if (m_pEvent) m_pEvent->SetUIWnd(static_cast<QWidget*>(this));
    setWindowFlags(Qt::FramelessWindowHint);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

CKQQTView::~CKQQTView()
{
    if (m_pEvent) {
        m_pEvent->OnDestroy();
        m_pEvent->SetUIWnd(nullptr);
    }
}

int CKQQTView::Create(const wchar_t*, const wchar_t* pWindowName, DWORD dwStyle, const tagRECT& rect, void* pParent,
                      unsigned nID)
{
    setParent(static_cast<QWidget*>(pParent));
    setWindowTitle(WideToQString(pWindowName));
    setGeometry(rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1);
    m_nCtrlID = nID;
    if (dwStyle & KQ_WS_VISIBLE) show();
    else hide();
    if (m_pEvent) m_pEvent->OnCreate();
    return 1;
}

void CKQQTView::ShowWindow(int bShow)
{
    if (bShow) show();
    else hide();
}

void CKQQTView::SetBackground(const wchar_t* pName)
{
    QPixmap pix;
    if (pix.load(KQ_SkinImagePath(WideToQString(pName)))) m_pixBg = pix;
}

void CKQQTView::MoveWindow(tagRECT* pRect)
{
    if (!pRect) return;
    MoveWindow(pRect->left, pRect->top, pRect->right - pRect->left + 1, pRect->bottom - pRect->top + 1);
}

void CKQQTView::MoveWindow(int x, int y, int cx, int cy)
{
    if (isVisible()) {
        hide();
        setGeometry(x, y, cx, cy);
        show();
    } else {
        setGeometry(x, y, cx, cy);
    }
}

void CKQQTView::GetViewClientRect(tagRECT* pRect)
{
    if (pRect) *pRect = QRectToRect(rect());
}

void CKQQTView::GetViewWindowRect(tagRECT* pRect)
{
    if (!pRect) return;
    QPoint tl = mapToGlobal(rect().topLeft());
    QPoint br = mapToGlobal(rect().bottomRight());
    *pRect = tagRECT{tl.x(), tl.y(), br.x(), br.y()};
}

void CKQQTView::Screen2Client(tagPOINT* pPoint)
{
    if (!pPoint) return;
    QPoint p = mapFromGlobal(QPoint(pPoint->x, pPoint->y));
    pPoint->x = p.x();
    pPoint->y = p.y();
}

void CKQQTView::Screen2Client(tagRECT* pRect)
{
    if (!pRect) return;
    QPoint tl = mapFromGlobal(QPoint(pRect->left, pRect->top));
    QPoint br = mapFromGlobal(QPoint(pRect->right, pRect->bottom));
    *pRect = tagRECT{tl.x(), tl.y(), br.x(), br.y()};
}

int CKQQTView::isShow() { return isVisible() ? 1 : 0; }
int CKQQTView::isWindow() { return QWidget::isWindow() ? 1 : 0; }
int CKQQTView::SubclassWindow() { return 1; }
void* CKQQTView::UnsubclassWindow() { return nullptr; }
void CKQQTView::SetRoundCornerRadius(unsigned nRadius) { m_nCornerRadius = nRadius; }

void CKQQTView::SetBGClr(unsigned clr)
{
    m_clrBg = QColor(int(clr & 0xFF), int((clr >> 8) & 0xFF), int((clr >> 16) & 0xFF), 255 - int((clr >> 24) & 0xFF));
    update();
}

void CKQQTView::SetBorder(unsigned clr, int bEnable)
{
    m_bBorder = bEnable;
    m_clrBorder = ColorFromRGB(clr);
    update();
}

void CKQQTView::AddButton(QWidget* pWidget) { AddToRow(m_vecButtons, pWidget); }
void CKQQTView::AddRadioBox(QWidget* pWidget) { AddToRow(m_vecRadioBoxes, pWidget); }
void CKQQTView::AddProgressCtrl(QWidget* pWidget) { AddToRow(m_vecProgressCtrls, pWidget); }

void CKQQTView::AddToRow(std::vector<QPointer<QWidget>>& row, QWidget* pWidget)
{
    if (!pWidget) return;
    // A widget of the row may have been deleted since (a list cell's bar is): the next
    // one follows the last that still exists.
    row.erase(std::remove_if(row.begin(), row.end(), [](const QPointer<QWidget>& w) { return w.isNull(); }),
              row.end());
    pWidget->setParent(this);
    // QRect::right() is the last pixel column, so neighbours stand 9 pixels apart.
    const int x = row.empty() ? 10 : row.back()->geometry().right() + 10;
    row.push_back(pWidget);
    pWidget->setGeometry(x, m_nRowTop, pWidget->width(), pWidget->height());
}

void CKQQTView::paintEvent(QPaintEvent* e)
{
    {
        QPainter p(this);
        if (m_pixBg.isNull()) p.fillRect(rect(), m_clrBg);
        else p.drawPixmap(rect(), m_pixBg);
        if (m_bBorder) {
            p.setPen(m_clrBorder);
            p.setBrush(Qt::NoBrush);
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }
    QWidget::paintEvent(e);
}

void CKQQTView::resizeEvent(QResizeEvent* e)
{
    if (m_pEvent) m_pEvent->OnSize(0, width(), height());
    if (m_nCornerRadius != 0) {
        const int r = int(m_nCornerRadius);
        setMask(CKQSkinFrame::RoundMask(e->size(), QSize(r, r)));
    }
}

void CKQQTView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && m_pEvent) {
        const QPoint p = mapToParent(e->position().toPoint());
        m_pEvent->OnLButtonDown(0, tagPOINT{p.x(), p.y()});
    }
    QWidget::mousePressEvent(e);
}

void CKQQTView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && m_pEvent) {
        const QPoint p = e->position().toPoint();
        m_pEvent->OnLButtonDblClk(0, tagPOINT{p.x(), p.y()});
    }
}

void CKQQTView::customEvent(QEvent* e)
{
    const CKQCustomEvent* ev = KQ_AsCustomEvent(e);
    if (!ev) {
        QWidget::customEvent(e);
        return;
    }
    KQ_DispatchWindowMessage(m_pEvent, uint32_t(ev->nMessage), uint32_t(ev->nCode), ev->pData, uint32_t(ev->nID));
}
