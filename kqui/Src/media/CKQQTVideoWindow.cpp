#include "CKQQTVideoWindow.h"

#include <cmath>
#include <cstring>
#include <cwchar>

#include <QCursor>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <QPainter>

#include "CKQQTButton.h"
#include "CKQQTRadioBox.h"
#include "KQControlHelpers.h"
#include "KQSkinValues.h"
#include "KQText.h"

// ------------------------------------------------------------------ play area

CKQQTVideoWindowPlayWnd::CKQQTVideoWindowPlayWnd(int left, int top, int right, int bottom, int nPropW, int nPropH)
    : QWidget(nullptr), m_bound(QPoint(left, top), QPoint(right, bottom)), m_proportion(nPropW, nPropH)
{
    m_fitted = m_bound;
    m_nImageWidth = width();
    m_nImageHeight = height();
    m_source = rect();
    setMouseTracking(true);
}

QRect CKQQTVideoWindowPlayWnd::Fit(const QRect& bound, const QSize& proportion)
{
    const int W = proportion.width(), H = proportion.height();
    if (W <= 0 || H <= 0) return bound;
    int l = bound.left(), t = bound.top(), r = bound.right(), b = bound.bottom();
    const int bw = bound.width(), bh = bound.height();
    if (bh < (bw / W) * H) {
        const int fw = (bh / H) * W;
        l += (bw - fw) / 2;
        r = l + fw;
    } else {
        const int fh = (bw / W) * H;
        t += (bh - fh) / 2;
        b = t + fh;
    }
    return QRect(QPoint(l, t), QPoint(r, b));
}

QRect CKQQTVideoWindowPlayWnd::Cover(QRect rc, const QRect& fitted)
{
    if (rc.left() > fitted.left()) rc.moveLeft(fitted.left());
    if (rc.right() < fitted.right()) rc.moveRight(fitted.right());
    if (rc.top() > fitted.top()) rc.moveTop(fitted.top());
    if (rc.bottom() < fitted.bottom()) rc.moveBottom(fitted.bottom());
    // Left and top win when the area is smaller than the fitted rectangle.
    if (rc.left() > fitted.left()) rc.moveLeft(fitted.left());
    if (rc.top() > fitted.top()) rc.moveTop(fitted.top());
    return rc;
}

int CKQQTVideoWindowPlayWnd::Create(const QString& title, QWidget* pParent)
{
    m_fitted = Fit(m_bound, m_proportion);
    setWindowTitle(title);
    setParent(pParent);
    setGeometry(m_fitted);
    return 1;
}

void CKQQTVideoWindowPlayWnd::SetBound(int left, int top, int right, int bottom)
{
    const QRect bound(QPoint(left, top), QPoint(right, bottom));
    m_fitted = Fit(bound, m_proportion);
    QRect rc = geometry();
    if (!(m_nZoomed && m_fitted.width() < rc.width())) {
        m_nZoomed = 0;
        rc = m_fitted;
    }
    setGeometry(Cover(rc, m_fitted));
    m_bound = bound;
}

void CKQQTVideoWindowPlayWnd::SetProportion(int w, int h)
{
    m_proportion = QSize(w, h);
    m_fitted = Fit(m_bound, m_proportion);
    setGeometry(m_fitted);
}

void CKQQTVideoWindowPlayWnd::SetVideo(int bOn)
{
    m_nVideo = bOn;
    m_nRenderType = bOn ? 1 : 0;
    m_source = rect();
    m_nSourceValid = 0;
    update();
}

int CKQQTVideoWindowPlayWnd::Render(const unsigned char* pData, int nType, int nWidth, int nHeight)
{
    if (!pData || nWidth <= 0 || nHeight <= 0) return 0;
    if (!m_nSourceValid || nWidth != m_nImageWidth || nHeight != m_nImageHeight) {
        m_source = QRect(0, 0, nWidth, nHeight);
        m_nSourceValid = 1;
    }
    m_nRenderType = nType;
    m_nImageWidth = nWidth;
    m_nImageHeight = nHeight;
    // Copied before returning: the caller may reuse its buffer at once.
    const QImage image(pData, nWidth, nHeight, nWidth * 4, QImage::Format_RGB32);
    m_image = QPixmap::fromImage(image.copy());
    if (nType != 2) update();
    return 1;
}

void CKQQTVideoWindowPlayWnd::ResetZoom()
{
    m_nZoomed = 0;
    setGeometry(m_fitted);
}

void CKQQTVideoWindowPlayWnd::SetUpdates(int bOn)
{
    QWidget::setUpdatesEnabled(bOn != 0);
    m_nUpdates = bOn;
}

void CKQQTVideoWindowPlayWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_nVideo) {
        painter.fillRect(rect(), m_colour);
        QWidget* pPane = parentWidget();
        auto* pWindow = pPane ? qobject_cast<CKQQTVideoWindow*>(pPane->parentWidget()) : nullptr;
        if (pWindow && !pWindow->GetBackground().isNull()) {
            const QPixmap& bg = pWindow->GetBackground();
            painter.drawPixmap((width() - bg.width()) / 2, (height() - bg.height()) / 2, bg);
        }
    } else if (m_nRenderType == 1 && !m_image.isNull() && m_nImageWidth > 0 && m_nImageHeight > 0) {
        const int pw = m_image.width(), ph = m_image.height();
        const QRect src(QPoint(m_source.left() * pw / m_nImageWidth, m_source.top() * ph / m_nImageHeight),
                        QPoint((m_source.right() + 1) * pw / m_nImageWidth - 1,
                               (m_source.bottom() + 1) * ph / m_nImageHeight - 1));
        painter.drawPixmap(rect(), m_image, src);
    }
}

QPoint CKQQTVideoWindowPlayWnd::ImagePoint(const QPoint& pt) const
{
    const double pw = std::max(1, width()), ph = std::max(1, height());
    return QPoint(int(m_source.left() + m_source.width() * pt.x() / pw),
                  int(m_source.top() + m_source.height() * pt.y() / ph));
}

void CKQQTVideoWindowPlayWnd::mouseMoveEvent(QMouseEvent* pEvent)
{
    QWidget* pPane = parentWidget();
    auto* pWindow = pPane ? qobject_cast<CKQQTVideoWindow*>(pPane->parentWidget()) : nullptr;
    if ((pEvent->buttons() & Qt::LeftButton) && m_nPressed && pWindow && pWindow->IsEnableFrameZoom() != 1 &&
        pWindow->GetDragMode() == 1) {
        // The image point under the pointer at the press stays under it, inside the image.
        QRect src = m_source.translated(m_pressPoint - ImagePoint(pEvent->position().toPoint()));
        if (src.left() < 0) src.moveLeft(0);
        if (src.left() + src.width() > m_nImageWidth) src.moveLeft(std::max(0, m_nImageWidth - src.width()));
        if (src.top() < 0) src.moveTop(0);
        if (src.top() + src.height() > m_nImageHeight) src.moveTop(std::max(0, m_nImageHeight - src.height()));
        m_source = src;
        update();
    }
    QWidget::mouseMoveEvent(pEvent);
}

void CKQQTVideoWindowPlayWnd::mousePressEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() == Qt::LeftButton) {
        m_nPressed = 1;
        m_pressPoint = ImagePoint(pEvent->position().toPoint());
    }
    if (pEvent->button() == Qt::RightButton) {
        m_source = QRect(0, 0, m_nImageWidth, m_nImageHeight);
        m_nZoomed = 0;
        update();
    }
    QWidget::setUpdatesEnabled(false);
    m_nUpdates = 0;
    QWidget::mousePressEvent(pEvent);
}

void CKQQTVideoWindowPlayWnd::mouseReleaseEvent(QMouseEvent* pEvent)
{
    m_nPressed = 0;
    QWidget::setUpdatesEnabled(false);
    m_nUpdates = 0;
    QWidget::mouseReleaseEvent(pEvent);
}

void CKQQTVideoWindowPlayWnd::wheelEvent(QWheelEvent* pEvent)
{
    if (m_nVideo == 1) ZoomSource(pEvent->angleDelta().y() <= 0, pEvent->position().toPoint());
    QWidget::wheelEvent(pEvent);
}

void CKQQTVideoWindowPlayWnd::ZoomSource(bool bZoomOut, const QPoint& pt)
{
    if (m_source.width() < 10 || m_source.height() < 10 || !m_nVideo || width() <= 0 || height() <= 0) return;
    if (m_nImageWidth <= 0 || m_nImageHeight <= 0) return;
    const int sw = m_source.width(), sh = m_source.height();
    const int ox = sw * pt.x() / width(), oy = sh * pt.y() / height();
    const int W = m_proportion.width(), H = m_proportion.height();
    const int hstep = 20;
    const int vstep = (W > 0 && H > 0) ? 20 * H / W : 20 * m_nImageHeight / m_nImageWidth;
    const int ls = hstep * ox / sw, ts = vstep * oy / sh;
    const int sign = bZoomOut ? 1 : -1;
    int x = m_source.left() - sign * ls, y = m_source.top() - sign * ts;
    int w = sw + sign * hstep, h = sh + sign * vstep;
    if (w < 10 || h < 10) return;
    if (w > m_nImageWidth || h > m_nImageHeight) {
        m_nZoomed = 0;
        m_source = QRect(0, 0, m_nImageWidth, m_nImageHeight);
        update();
        return;
    }
    const int PW = (W > 0 && H > 0) ? W : sw, PH = (W > 0 && H > 0) ? H : sh;
    if (h < w * PH / PW) {
        const int d = (w - h * PW / PH) / 2;
        x += d;
        w -= 2 * d;
    } else {
        const int d = (h - w * PH / PW) / 2;
        y += d;
        h -= 2 * d;
    }
    x = std::max(0, std::min(x, m_nImageWidth - w));
    y = std::max(0, std::min(y, m_nImageHeight - h));
    m_source = QRect(x, y, w, h);
    m_nZoomed = 1;
    update();
}

void CKQQTVideoWindowPlayWnd::ZoomAt(bool bZoomIn, const QPoint& globalPt, int nStep)
{
    QWidget* pPane = parentWidget();
    auto* pWindow = pPane ? qobject_cast<CKQQTVideoWindow*>(pPane->parentWidget()) : nullptr;
    if (!pWindow) return;
    const QSize limits = pWindow->GetZoomLimits();
    const QPoint p = mapFromGlobal(globalPt);
    const QPoint q = mapToParent(p);
    QRect r = geometry();
    if (r.width() <= 0 || r.height() <= 0) return;
    const float fx = float(p.x()) / float(r.width()), fy = float(p.y()) / float(r.height());
    int W = m_proportion.width(), H = m_proportion.height();
    if (W <= 0 || H <= 0) {
        W = m_bound.width();
        H = m_bound.height();
    }
    if (W <= 0 || H <= 0) return;
    int sx = nStep, sy = H * nStep / W;
    if (sy < nStep) {
        sy = nStep;
        sx = W * nStep / H;
    }
    const int dl = int(float(sx) * fx), dr = int(float(sx) - float(sx) * fx);
    const int dt = int(float(sy) * fy), db = int(float(sy) - float(sy) * fy);
    if (bZoomIn) {
        r.adjust(-dl, -dt, dr, db);
        m_nZoomed = 1;
        if (r.width() > limits.width() || r.height() > limits.height()) return;
    } else {
        r.adjust(dl, dt, -dr, -db);
        if (m_fitted.width() >= r.width() || m_fitted.height() >= r.height()) {
            r = m_fitted;
            m_nZoomed = 0;
        }
    }
    r.moveTo(0, 0);
    const QPoint g(int(float(r.width()) * fx + 0.5f), int(float(r.height()) * fy + 0.5f));
    r.translate(q.x() - g.x() + 15, q.y() - g.y() + 20);
    r = Cover(r, m_fitted);
    QWidget::setUpdatesEnabled(m_nUpdates != 0);
    setGeometry(r);
}

void CKQQTVideoWindowPlayWnd::ZoomToRect(QRect a)
{
    if (a.width() < 10 || a.height() < 10) return;
    QWidget* pPane = parentWidget();
    auto* pWindow = pPane ? qobject_cast<CKQQTVideoWindow*>(pPane->parentWidget()) : nullptr;
    if (!pWindow) return;
    const QSize limits = pWindow->GetZoomLimits();
    const QSize R = size();
    if (R.width() <= 0 || R.height() <= 0) return;
    a.moveTopLeft(mapFromParent(a.topLeft()));
    const QPoint c = a.center();
    const float fx = float(c.x()) / float(R.width()), fy = float(c.y()) / float(R.height());
    int W = m_proportion.width(), H = m_proportion.height();
    if (W <= 0 || H <= 0) {
        W = m_bound.width();
        H = m_bound.height();
    }
    if (W <= 0 || H <= 0) return;
    // The picked area takes the picture's proportion about its centre.
    if (a.height() < a.width() * H / W) {
        const int h = a.width() * H / W;
        a.setTop(c.y() - h / 2);
        a.setBottom(a.top() + h);
    } else {
        const int w = a.height() * W / H;
        a.setLeft(c.x() - w / 2);
        a.setRight(a.left() + w);
    }
    int nw = int(double(m_fitted.width()) * R.width() / a.width() + 0.5);
    int nh = int(double(m_fitted.height()) * R.height() / a.height() + 0.5);
    QRect r(0, 0, nw, nh);
    if (nw > limits.width() || nh > limits.height()) {
        int dx, dy;
        if (limits.width() < limits.height() * W / H) {
            dx = (nw - limits.width()) / 2;
            dy = int(std::lround((nh - double(limits.width()) * H / W) / 2));
        } else {
            dy = (nh - limits.height()) / 2;
            dx = int(std::lround((nw - double(limits.height()) * W / H) / 2));
        }
        r.adjust(dx, dy, -dx, -dy);
    }
    r.moveTo(0, 0);
    const QPoint g(int(float(r.width()) * fx), int(float(r.height()) * fy));
    r.translate(m_bound.center() - g);
    m_nZoomed = 1;
    setGeometry(Cover(r, m_fitted));
}

// ------------------------------------------------------------------ pane

CKQQTVideoWindowSubWnd::CKQQTVideoWindowSubWnd() : QWidget(nullptr) { setMouseTracking(true); }

CKQQTVideoWindowSubWnd::~CKQQTVideoWindowSubWnd() { delete m_pPlayWnd; }

int CKQQTVideoWindowSubWnd::Create(const QString& title, const QRect& cell, QWidget* pParent, int nID, int nPropW,
                                   int nPropH)
{
    m_cell = cell;
    setParent(pParent);
    setWindowTitle(title);
    setGeometry(cell.adjusted(2, 2, -2, -2));
    m_nID = nID;
    const QRect own = rect();
    m_pPlayWnd = new CKQQTVideoWindowPlayWnd(own.left(), own.top(), own.right(), own.bottom(), nPropW, nPropH);
    m_pPlayWnd->Create(QStringLiteral("VideoWindow_PlayWnd"), this);
    m_pPlayWnd->show();
    return 1;
}

void CKQQTVideoWindowSubWnd::SetCellRect(const QRect& cell)
{
    m_cell = cell;
    setGeometry(cell.adjusted(2, 2, -2, -2));
    const QRect own = rect();
    m_pPlayWnd->SetBound(own.left(), own.top(), own.right(), own.bottom());
}

void CKQQTVideoWindowSubWnd::SetColor(const QColor& colour)
{
    m_colour = colour;
    m_pPlayWnd->SetColor(colour);
}

void CKQQTVideoWindowSubWnd::SetVideo(int bOn)
{
    m_nVideo = bOn;
    m_pPlayWnd->SetVideo(bOn);
    update();
}

void CKQQTVideoWindowSubWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_nVideo ? QColor(Qt::black) : m_colour);
}

// ------------------------------------------------------------------ video window

namespace {

// The rectangle with corners a and b, whichever way the pointer was dragged.
QRect Span(const QPoint& a, const QPoint& b)
{
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())), QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

}  // namespace

CKQQTVideoWindow::CKQQTVideoWindow(int nMode, IKQVideoWindowEvent* pEvent, int nGridLimit1, int nGridLimit2)
    : QWidget(nullptr), CKQVideoWindow(pEvent), m_nMode(nMode), m_layout(1, 1, QSize(400, 300)),
      m_nGridLimit1(nGridLimit1), m_nGridLimit2(nGridLimit2)
{
    connect(this, &CKQQTVideoWindow::LayoutChanged, this, &CKQQTVideoWindow::CastLayoutChangedEvent,
            Qt::QueuedConnection);
    setMouseTracking(true);
}

CKQQTVideoWindow::~CKQQTVideoWindow()
{
    delete m_pBtnClose;
    delete m_pBtnSnap;
    delete m_pRecord;
    delete m_pBtnProperty;
    for (CKQQTVideoWindowSubWnd* pPane : m_panes) delete pPane;
}

QWidget* CKQQTVideoWindow::GetPaneControl(int nID) const
{
    switch (nID) {
    case 1000: return m_pBtnClose;
    case 1001: return m_pBtnSnap;
    case 1002: return m_pRecord;
    case 1003: return m_pBtnProperty;
    default: return nullptr;
    }
}

// The close, snapshot, record and property controls, hidden at the top-left corner until
// the pointer hovers a pane.
void CKQQTVideoWindow::MakePaneControls()
{
    const tagRECT rc{0, 0, m_buttonSize.width(), m_buttonSize.height()};
    auto button = [&](int nID, ImageButtonStyle& skin, void (CKQQTVideoWindow::*slot)()) {
        auto* b = new CKQQTButton(nullptr);
        b->Create(L"", 0, rc, this, unsigned(nID));
        b->SetSkin(&skin);
        b->hide();
        b->installEventFilter(this);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    m_pBtnClose = button(1000, m_skinClose, &CKQQTVideoWindow::OnBnClickedVideoClose);
    m_pBtnSnap = button(1001, m_skinSnap, &CKQQTVideoWindow::OnBnClickedVideoSnap);
    m_pRecord = new CKQQTRadioBox(this);
    m_pRecord->Create(L"", 0, rc, this, 1002);
    m_pRecord->SetSkin(&m_skinRecord);
    m_pRecord->hide();
    m_pRecord->installEventFilter(this);
    m_pBtnProperty = button(1003, m_skinProperty, &CKQQTVideoWindow::OnBnClickedVideoProperty);
}

int CKQQTVideoWindow::Create(const wchar_t* pText, const tagRECT& rect, void* pParent, unsigned nID)
{
    if (pParent) setParent(static_cast<QWidget*>(pParent));
    const QRect rc = KQ_CreateRect(rect);
    if (m_layout.GetSize() != rc.size()) m_layout.Resize(rc.width(), rc.height());
    setWindowTitle(WideToQString(pText));
    setGeometry(rc);
    m_nControlID = int(nID);
    m_recordStates.clear();
    if (m_nMode == VIDEOWINDOW_MODE_NORMAL) {
        if (!m_pBtnClose) MakePaneControls();
        // The pane capacity; each factor is a grid size of at most 256 cells.
        const long long nCapacity = (long long)m_nGridLimit1 * m_nGridLimit2;
        const int nPanes = nCapacity > 0 ? int(std::min<long long>(nCapacity, CQTVideoWindowLayout::kMaxPanes)) : 0;
        for (int i = 0; i < nPanes; ++i) {
            auto* pPane = new CKQQTVideoWindowSubWnd();
            pPane->Create(QString(), QRect(0, 0, rc.width(), rc.height()), this, i, 4, 3);
            pPane->SetColor(m_colours[0]);
            if (m_layout.GetWindows().contains(i)) {
                pPane->SetCellRect(m_layout.GetWindows()[i]);
                pPane->show();
            } else {
                pPane->hide();
            }
            m_panes.insert(i, pPane);
        }
    }
    return 1;
}

int CKQQTVideoWindow::SetSkin(ImageVideoWindowStyle* pStyle)
{
    if (!pStyle) return 0;
    const ImageVideoWindowStyle& style = *pStyle;
    m_background = KQ_LoadSkinPixmap(style[0].c_str());
    for (int i = 0; i < 6; ++i) m_colours[i] = ParseColorW(style[13 + i].c_str());
    m_nSplitterThickness = int(std::wcstol(style[19].c_str(), nullptr, 10));
    m_nDashThickness = int(std::wcstol(style[20].c_str(), nullptr, 10));
    m_nZoomWidthLimit = style.m_nZoomMaxWidth;
    m_nZoomHeightLimit = style.m_nZoomMaxHeight;
    if (m_nMode == VIDEOWINDOW_MODE_NORMAL) {
        for (int i = 0; i < 3; ++i) {
            m_skinClose[i] = style[1 + i];
            m_skinSnap[i] = style[4 + i];
        }
        m_skinProperty[0] = style[7];
        m_skinProperty[2] = style[8];
        m_skinProperty[1] = style[9];
        for (int i : {0, 1, 2, 6}) m_skinRecord[i] = style[10];
        for (int i : {3, 4, 5, 7}) m_skinRecord[i] = style[11];
        m_buttonSize = ParseSizeW(style[12].c_str());
    }
    return 0;
}

void CKQQTVideoWindow::MoveWindow(tagRECT* pRect)
{
    if (pRect) setGeometry(KQ_CreateRect(*pRect));
}

int CKQQTVideoWindow::SetRows(int n)
{
    const int nResult = m_layout.SetRowCount(n);
    if (nResult) {
        if (m_pEvent) m_pEvent->OnLayoutChanged();
        update();
    }
    return nResult;
}

int CKQQTVideoWindow::SetColumns(int n)
{
    const int nResult = m_layout.SetColumnCount(n);
    if (nResult) {
        if (m_pEvent) m_pEvent->OnLayoutChanged();
        update();
    }
    return nResult;
}

void CKQQTVideoWindow::SetSubWinProportion(int w, int h)
{
    for (CKQQTVideoWindowSubWnd* pPane : m_panes) pPane->SetProportion(w, h);
}

void CKQQTVideoWindow::PlacePanes(int nOldCount)
{
    const int nNewCount = m_layout.GetWindowCount();
    for (int i = 0; i < m_panes.size(); ++i) {
        if (!m_layout.GetWindows().contains(i)) {
            m_panes[i]->hide();
            break;
        }
        m_panes[i]->SetCellRect(m_layout.GetWindows()[i]);
        m_panes[i]->show();
    }
    for (int i = nOldCount - 1; i >= nNewCount; --i)
        if (CKQQTVideoWindowSubWnd* pPane = m_panes.value(i, nullptr)) pPane->hide();
}

int CKQQTVideoWindow::SetLayout(const char* pText)
{
    const int nOldCount = m_layout.GetWindowCount();
    const QSize size = m_layout.GetSize();
    // A text the model refuses leaves the current layout in place; it is still rebuilt
    // and reported as before.
    if (pText) m_layout.FromString(QString::fromUtf8(pText));
    if (!m_layout.Resize(size.width(), size.height())) m_layout.RebuildWindows();
    if (m_nMode == VIDEOWINDOW_MODE_NORMAL) {
        PlacePanes(nOldCount);
        if (m_nFocusIndex >= m_layout.GetWindowCount()) SetFocusSubWin(GetSubWinID(0));
    }
    if (m_pEvent) m_pEvent->OnLayoutChanged();
    update();
    return 1;
}

int CKQQTVideoWindow::GetLayout(char* pBuffer, int nLength)
{
    QString text;
    m_layout.ToString(text);
    const QByteArray bytes = text.toUtf8();
    // Room for the text and its terminator.
    if (!pBuffer || nLength <= 0 || bytes.size() >= nLength) return 0;
    std::memcpy(pBuffer, bytes.constData(), size_t(bytes.size()));
    pBuffer[bytes.size()] = '\0';
    return 1;
}

int CKQQTVideoWindow::SetDefaultLayout(DEFAULT_LAYOUT n)
{
    const char* pText = KQ_GetDefaultLayoutText(int(n));
    return pText ? SetLayout(pText) : 0;
}

HWND CKQQTVideoWindow::GetSubWinHandle(int nIndex)
{
    if (nIndex < 0 || nIndex >= GetCurrentSubWinCount()) return nullptr;
    CKQQTVideoWindowSubWnd* pPane = m_panes.value(nIndex, nullptr);
    return pPane ? reinterpret_cast<HWND>(pPane->GetPlayWnd()->winId()) : nullptr;
}

int CKQQTVideoWindow::GetCurrentSubWinIndex() { return m_nFocusIndex < GetCurrentSubWinCount() ? m_nFocusIndex : -1; }

int CKQQTVideoWindow::GetSubWinID(int nIndex)
{
    if (m_nMode != VIDEOWINDOW_MODE_NORMAL) return -1;
    CKQQTVideoWindowSubWnd* pPane = m_panes.value(nIndex, nullptr);
    return pPane ? pPane->GetID() : -1;
}

int CKQQTVideoWindow::GetSubWinIndexFromID(int nID)
{
    if (m_nMode != VIDEOWINDOW_MODE_NORMAL) return -1;
    for (auto it = m_panes.constBegin(); it != m_panes.constEnd() && it.key() < GetCurrentSubWinCount(); ++it)
        if ((*it)->GetID() == nID) return it.key();
    return -1;
}

void CKQQTVideoWindow::SetSubWinVideo(int nIndex, int bOn)
{
    if (m_nMode != VIDEOWINDOW_MODE_NORMAL) return;
    if (CKQQTVideoWindowSubWnd* pPane = m_panes.value(nIndex, nullptr)) pPane->SetVideo(bOn);
}

void CKQQTVideoWindow::SetSubWinVideoByID(int nID, int bOn)
{
    if (m_nMode != VIDEOWINDOW_MODE_NORMAL) return;
    for (CKQQTVideoWindowSubWnd* pPane : m_panes)
        if (pPane->GetID() == nID) {
            pPane->SetVideo(bOn);
            return;
        }
}

void CKQQTVideoWindow::SetSubWinRecordState(int nID, int nState)
{
    if (nState)
        m_recordStates.insert(nID, nState);
    else
        m_recordStates.remove(nID);
    if (m_pRecord) m_pRecord->SetCheck(nState);
}

void CKQQTVideoWindow::ResetSubWinSizeToMin(int nIndex)
{
    if (CKQQTVideoWindowSubWnd* pPane = m_panes.value(nIndex, nullptr)) pPane->GetPlayWnd()->ResetZoom();
}

void CKQQTVideoWindow::ResetSubWinSizeToMinByID(int nID)
{
    if (m_nMode != VIDEOWINDOW_MODE_NORMAL) return;
    for (CKQQTVideoWindowSubWnd* pPane : m_panes)
        if (pPane->GetID() == nID) {
            pPane->GetPlayWnd()->ResetZoom();
            return;
        }
}

int CKQQTVideoWindow::SetFocusSubWin(int nID)
{
    const int nCount = GetCurrentSubWinCount();
    for (auto it = m_panes.constBegin(); it != m_panes.constEnd(); ++it) {
        if ((*it)->GetID() != nID || it.key() >= nCount || it.key() == m_nFocusIndex) continue;
        const int nOldID = GetSubWinID(m_nFocusIndex);
        const QRegion oldRegion(m_layout.GetWindows().value(m_nFocusIndex));
        const QRegion newRegion(m_layout.GetWindows().value(it.key()));
        m_nFocusIndex = it.key();
        if (!oldRegion.isEmpty())
            update(oldRegion.united(newRegion));
        else if (!newRegion.isEmpty())
            update(newRegion);
        if (m_pEvent) m_pEvent->OnFocusWndChanged(nID, nOldID);
        return 1;
    }
    return 0;
}

void CKQQTVideoWindow::SetUpdatesEnabled(int nIndex, bool bOn)
{
    if (m_nMode != VIDEOWINDOW_MODE_NORMAL) return;
    if (CKQQTVideoWindowSubWnd* pPane = m_panes.value(nIndex, nullptr)) pPane->GetPlayWnd()->SetUpdates(bOn ? 1 : 0);
}

int CKQQTVideoWindow::RenderSubWin(int nID, unsigned char* pData, RENDER_DATA_TYPE type, int nWidth, int nHeight)
{
    for (CKQQTVideoWindowSubWnd* pPane : m_panes)
        if (pPane->GetID() == nID) {
            pPane->GetPlayWnd()->Render(pData, int(type), nWidth, nHeight);
            return 1;
        }
    return 0;
}

void CKQQTVideoWindow::SetFocus(int nIndex)
{
    QWidget::setFocus();
    if (m_nMode != VIDEOWINDOW_MODE_NORMAL) return;
    if (CKQQTVideoWindowSubWnd* pPane = m_panes.value(nIndex, nullptr)) {
        pPane->setFocus();
        pPane->GetPlayWnd()->setFocus();
        pPane->GetPlayWnd()->SetUpdates(0);
    }
}

int CKQQTVideoWindow::ApplyLayout(const CQTVideoWindowLayout& other)
{
    if ((long long)other.GetRowCount() * other.GetColumnCount() > (long long)m_panes.size()) return 0;
    const int nOldCount = m_layout.GetWindowCount();
    m_layout.Assign(other);
    PlacePanes(nOldCount);
    if (m_pEvent) m_pEvent->OnLayoutChanged();
    update();
    return 1;
}

void CKQQTVideoWindow::CastLayoutChangedEvent()
{
    if (m_pEvent) m_pEvent->OnLayoutChanged();
}

int CKQQTVideoWindow::PaneIndexAt(const QPoint& pt) const
{
    for (auto it = m_panes.constBegin(); it != m_panes.constEnd(); ++it)
        if ((*it)->isVisible() && (*it)->GetCellRect().contains(pt)) return it.key();
    return -1;
}

void CKQQTVideoWindow::mousePressEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() == Qt::LeftButton) {
        const QPoint pos = pEvent->position().toPoint();
        if (m_nDragMode) setCursor(Qt::ClosedHandCursor);
        if (m_nMode == VIDEOWINDOW_MODE_NORMAL) {
            m_nPressedIndex = PaneIndexAt(pos);
            m_nPressing = 1;
            CKQQTVideoWindowSubWnd* pPane = m_panes.value(m_nPressedIndex, nullptr);
            if (pPane && pPane->HasVideo()) {
                if (m_nDragMode) m_dragAnchor = pPane->GetPlayWnd()->mapFrom(this, pos);
                if (m_nFrameZoom || m_nActiveCheck) m_zoomAnchor = pPane->mapFrom(this, pos);
            }
            if (m_pEvent) {
                POINT pt{m_dragAnchor.x(), m_dragAnchor.y()};
                m_pEvent->VideoWidow_OnLButtonDown(m_nPressedIndex, GetSubWinID(m_nPressedIndex), pt);
            }
        }
    }
    QWidget::mousePressEvent(pEvent);
}

void CKQQTVideoWindow::mouseMoveEvent(QMouseEvent* pEvent)
{
    const QPoint pos = pEvent->position().toPoint();
    if (!m_nDragMode)
        setCursor(Qt::ArrowCursor);
    else
        setCursor(m_nPressing ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    if (m_nMode == VIDEOWINDOW_MODE_LAYOUT_EDIT) {
        QWidget::setUpdatesEnabled(true);
        m_layout.SelectSplitterAt(pEvent->position().toPoint());
    }
    QRegion region;
    for (const QRect& rc : m_layout.GetSelection()) region += rc;
    if (region != m_highlight) {
        update(region.united(m_highlight));
        m_highlight = region;
    }
    CKQQTVideoWindowSubWnd* pFocused = m_panes.value(m_nFocusIndex, nullptr);
    if (m_nPressing && pFocused && m_nFocusIndex == m_nPressedIndex) {
        CKQQTVideoWindowPlayWnd* pPlay = pFocused->GetPlayWnd();
        if (m_nDragMode) {
            // Pan: the picture follows the pointer but keeps covering the fitted rectangle.
            QRect g = pPlay->geometry().translated(pPlay->mapFrom(this, pos) - m_dragAnchor);
            const QRect fitted = pPlay->GetFittedRect();
            if (g.left() > fitted.left()) g.moveLeft(fitted.left());
            if (g.right() < fitted.right()) g.moveRight(fitted.right());
            if (g.top() > fitted.top()) g.moveTop(fitted.top());
            if (g.bottom() < fitted.bottom()) g.moveBottom(fitted.bottom());
            pPlay->move(g.topLeft());
        }
        if ((m_nFrameZoom || m_nActiveCheck) && pFocused->HasVideo()) {
            // Left and top in the play area's coordinates, right and bottom in the pane's.
            QRect r = Span(m_zoomAnchor, pFocused->mapFrom(this, pos)) &
                      pPlay->GetBound().adjusted(1, 1, -1, -1);
            const QPoint topLeft = pPlay->mapFromParent(r.topLeft());
            r.setLeft(topLeft.x());
            r.setTop(topLeft.y());
            m_dragged = r;
        }
    }
    if (m_nMode == VIDEOWINDOW_MODE_NORMAL) ShowPaneButtons(PaneIndexAt(pos));
    QWidget::mouseMoveEvent(pEvent);
}

void CKQQTVideoWindow::ShowPaneButtons(int nIndex)
{
    CKQQTVideoWindowSubWnd* pPane = m_panes.value(nIndex, nullptr);
    if (!pPane || !m_pBtnClose || m_nPressing) return;
    const QRect cell = pPane->GetCellRect();
    const QPoint at(cell.right() - m_buttonSize.width() - 5, cell.top() + 3);
    if (m_pBtnClose->isVisible() && m_pBtnClose->pos() == at) return;
    QWidget::setUpdatesEnabled(true);
    const int step = m_buttonSize.width() + 2;
    m_pBtnClose->move(at);
    m_pBtnSnap->move(at.x() - step, at.y());
    m_pBtnProperty->move(at.x() - 2 * step, at.y());
    if (!m_nCtrlsVisible) return;
    m_pRecord->SetCheck(m_recordStates.contains(pPane->GetID()) ? 1 : 0);
    m_pBtnSnap->show();
    m_pBtnClose->show();
    m_pBtnProperty->show();
    for (QWidget* w : {static_cast<QWidget*>(m_pRecord), static_cast<QWidget*>(m_pBtnSnap),
                       static_cast<QWidget*>(m_pBtnClose), static_cast<QWidget*>(m_pBtnProperty)})
        w->raise();
    // A playing pane's picture makes room for the buttons above it.
    if (pPane->HasVideo()) {
        QRect own = pPane->rect();
        own.setTop(24);
        pPane->GetPlayWnd()->SetBound(own.left(), own.top(), own.right(), own.bottom());
        if (m_pEvent) m_pEvent->OnSubWinBoundChanged(pPane->GetID());
    }
    if (m_pHovered && m_pHovered != pPane) {
        const QRect own = m_pHovered->rect();
        m_pHovered->GetPlayWnd()->SetBound(own.left(), own.top(), own.right(), own.bottom());
        if (m_pEvent) m_pEvent->OnSubWinBoundChanged(m_pHovered->GetID());
    }
    m_pHovered = pPane->HasVideo() ? pPane : nullptr;
}

void CKQQTVideoWindow::leaveEvent(QEvent* pEvent)
{
    // The leave event carries no position: the cursor's tells whether the pointer left the
    // window or only moved onto one of its children.
    if (m_nMode == VIDEOWINDOW_MODE_NORMAL && m_pBtnClose && !rect().contains(mapFromGlobal(QCursor::pos()))) {
        m_pRecord->hide();
        m_pBtnSnap->hide();
        m_pBtnClose->hide();
        m_pBtnProperty->hide();
        if (m_pHovered) {
            const QRect own = m_pHovered->rect();
            m_pHovered->GetPlayWnd()->SetBound(own.left(), own.top(), own.right(), own.bottom());
            if (m_pEvent) m_pEvent->OnSubWinBoundChanged(m_pHovered->GetID());
            m_pHovered = nullptr;
        }
    }
    QWidget::leaveEvent(pEvent);
}

bool CKQQTVideoWindow::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    const bool bControl = pWatched == m_pBtnClose || pWatched == m_pBtnSnap || pWatched == m_pRecord ||
                          pWatched == m_pBtnProperty;
    if (bControl && pEvent->type() == QEvent::MouseButtonDblClick) return true;
    return QWidget::eventFilter(pWatched, pEvent);
}

int CKQQTVideoWindow::PaneIndexOfControl(const QWidget* pControl) const
{
    if (!pControl) return -1;
    for (auto it = m_panes.constBegin(); it != m_panes.constEnd(); ++it)
        if ((*it)->isVisible() && (*it)->GetCellRect().contains(pControl->pos())) return it.key();
    return -1;
}

void CKQQTVideoWindow::OnBnClickedVideoClose()
{
    const int k = PaneIndexOfControl(m_pBtnClose);
    if (k != -1 && m_pEvent) m_pEvent->OnBnClickedVideoClose(k, GetSubWinID(k));
}

void CKQQTVideoWindow::OnBnClickedVideoSnap()
{
    const int k = PaneIndexOfControl(m_pBtnSnap);
    if (k != -1 && m_pEvent) m_pEvent->OnBnClickedVideoSnap(k, GetSubWinID(k));
}

void CKQQTVideoWindow::OnBnClickedVideoProperty()
{
    const int k = PaneIndexOfControl(m_pBtnProperty);
    if (k != -1 && m_pEvent) m_pEvent->OnBnClickedVideoProperty(k, GetSubWinID(k));
}

void CKQQTVideoWindow::RADIO_OnClicked(int bChecked, int, tagPOINT)
{
    const int k = PaneIndexOfControl(m_pRecord);
    if (k == -1 || !m_pEvent) return;
    const int nID = GetSubWinID(k);
    if (bChecked)
        m_recordStates.insert(nID, 1);
    else
        m_recordStates.remove(nID);
    m_pEvent->OnBnClickedVideoRecord(k, nID, bChecked);
}

void CKQQTVideoWindow::mouseReleaseEvent(QMouseEvent* pEvent)
{
    const QPoint pos = pEvent->position().toPoint();
    if (m_nDragMode) setCursor(Qt::OpenHandCursor);
    if (pEvent->button() == Qt::LeftButton) {
        if (m_nMode == VIDEOWINDOW_MODE_LAYOUT_EDIT && m_layout.ToggleSplitters()) {
            if (m_pEvent) m_pEvent->OnLayoutChanged();
            QWidget::setUpdatesEnabled(true);
            update();
        }
        if ((m_nFrameZoom || m_nActiveCheck) && m_nFocusIndex == m_nPressedIndex) {
            QWidget::setUpdatesEnabled(true);
            CKQQTVideoWindowSubWnd* pPane = m_panes.value(m_nPressedIndex, nullptr);
            if (pPane && pPane->HasVideo()) {
                CKQQTVideoWindowPlayWnd* pPlay = pPane->GetPlayWnd();
                const QRect r = Span(m_zoomAnchor, pPane->mapFrom(this, pos)) & pPlay->GetBound();
                if (m_nFrameZoom) {
                    pPlay->ZoomToRect(r);
                    m_dragged = kNoDraggedRect;
                }
            }
        }
        if (m_nMode == VIDEOWINDOW_MODE_NORMAL) {
            const int k = PaneIndexAt(pos);
            const int p = m_nPressedIndex;
            if (m_pEvent) {
                CKQQTVideoWindowSubWnd* pPane = m_panes.value(k, nullptr);
                const QPoint local = pPane ? pPane->GetPlayWnd()->mapFrom(this, pos) : pos;
                POINT pt{local.x(), local.y()};
                m_pEvent->VideoWidow_OnLButtonUp(k, GetSubWinID(k), pt);
            }
            if (!m_nFrameZoom && m_nExchangeEnabled && !m_nDragMode && p != -1 && k != -1 && k != p) {
                CKQQTVideoWindowSubWnd* pFrom = m_panes[p];
                CKQQTVideoWindowSubWnd* pTo = m_panes[k];
                const QRect fromCell = pFrom->GetCellRect();
                pFrom->SetCellRect(pTo->GetCellRect());
                pTo->SetCellRect(fromCell);
                m_panes[p] = pTo;
                m_panes[k] = pFrom;
                pFrom->update();
                pTo->update();
                if (m_pEvent) {
                    m_pEvent->OnSubWndExchanged(pFrom->GetID(), pTo->GetID());
                    if (k == m_nFocusIndex) m_pEvent->OnFocusWndChanged(GetSubWinID(k), GetSubWinID(p));
                    if (p == m_nFocusIndex) m_pEvent->OnFocusWndChanged(GetSubWinID(p), GetSubWinID(k));
                }
            } else if (k != -1 && k == p && k != m_nFocusIndex) {
                const int nOld = m_nFocusIndex;
                auto frame = [](const QRect& rc) { return QRegion(rc).subtracted(QRegion(rc.adjusted(2, 2, -2, -2))); };
                QRegion region = frame(m_layout.GetWindows().value(k));
                if (m_layout.GetWindows().contains(nOld)) region += frame(m_layout.GetWindows().value(nOld));
                m_nFocusIndex = k;
                update(region);
                if (m_pEvent && m_panes.contains(nOld)) m_pEvent->OnFocusWndChanged(GetSubWinID(k), GetSubWinID(nOld));
            }
            m_nPressedIndex = -1;
        }
        m_dragAnchor = QPoint(0, 0);
        m_zoomAnchor = QPoint(0, 0);
        m_nPressing = 0;
    } else if (pEvent->button() == Qt::RightButton && m_nMode == VIDEOWINDOW_MODE_NORMAL) {
        const int k = PaneIndexAt(pos);
        if (k != -1) {
            m_panes[k]->GetPlayWnd()->SetUpdates(1);
            m_panes[k]->GetPlayWnd()->ResetZoom();
        }
    }
    QWidget::mouseReleaseEvent(pEvent);
}

void CKQQTVideoWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_colours[0]);
    const auto& selection = m_layout.GetSelection();
    const auto& segments = m_layout.GetSegments();
    for (auto it = segments.constBegin(); it != segments.constEnd(); ++it) {
        const QRect& rc = it->m_rect;
        const bool bVertical = (it.key() >> 16) != 0;
        const bool bPicked = selection.contains(it.key());
        if (it->m_nVisible) {
            const int t = m_nSplitterThickness;
            const QRect bar = bVertical ? QRect(rc.left() + (rc.width() - t) / 2, rc.top(), t, rc.height())
                                        : QRect(rc.left(), rc.top() + (rc.height() - t) / 2, rc.width(), t);
            painter.fillRect(bar, m_colours[bPicked ? 2 : 1]);
        } else if (m_nMode != VIDEOWINDOW_MODE_NORMAL) {
            const int t = m_nDashThickness;
            const QColor colour = m_colours[bPicked ? 4 : 3];
            if (bVertical) {
                for (int y = rc.top(); y <= rc.bottom(); y += 10)
                    painter.fillRect(QRect(rc.left() + (rc.width() - t) / 2, y, t, std::min(6, rc.bottom() - y + 1)), colour);
            } else {
                for (int x = rc.left(); x <= rc.right(); x += 10)
                    painter.fillRect(QRect(x, rc.top() + (rc.height() - t) / 2, std::min(6, rc.right() - x + 1), t), colour);
            }
        }
    }
    if (m_nMode == VIDEOWINDOW_MODE_NORMAL && m_layout.GetWindows().contains(m_nFocusIndex)) {
        const QRect cell = m_layout.GetWindows().value(m_nFocusIndex).adjusted(-1, -1, 0, 0);
        painter.setBrush(m_colours[5]);
        painter.drawRect(cell);
    }
}

void CKQQTVideoWindow::wheelEvent(QWheelEvent* pEvent)
{
    if (m_pEvent && m_nMode == VIDEOWINDOW_MODE_NORMAL) {
        const int k = PaneIndexAt(mapFromGlobal(pEvent->globalPosition().toPoint()));
        if (k != -1 && k == m_nFocusIndex && m_panes[k]->HasVideo()) {
            CKQQTVideoWindowPlayWnd* pPlay = m_panes[k]->GetPlayWnd();
            pPlay->SetUpdates(0);
            pPlay->ZoomAt(pEvent->angleDelta().y() > 0, pEvent->globalPosition().toPoint(), 20);
        }
    }
    QWidget::wheelEvent(pEvent);
}

void CKQQTVideoWindow::resizeEvent(QResizeEvent*)
{
    if (!m_layout.Resize(width(), height())) return;
    if (m_nMode == VIDEOWINDOW_MODE_NORMAL)
        for (int i = 0; i < m_panes.size() && m_layout.GetWindows().contains(i); ++i) {
            m_panes[i]->SetCellRect(m_layout.GetWindows()[i]);
            m_panes[i]->show();
        }
    update();
    emit LayoutChanged();
}
