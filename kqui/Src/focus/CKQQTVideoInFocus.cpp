#include "focus/CKQQTVideoInFocus.h"

#include <cmath>

#include <QLabel>
#include <QPainter>

#include "KQText.h"
#include "scene/KQSceneCommon.h"

CKQQTVideoInFocus::CKQQTVideoInFocus() : QWidget(nullptr) {}
CKQQTVideoInFocus::~CKQQTVideoInFocus() {}

int CKQQTVideoInFocus::Create(const wchar_t* pText, unsigned long dwStyle, const tagRECT& rect, void* pParent, unsigned)
{
    return KQScene::CreateWidget(this, pText, dwStyle, rect, pParent);
}

int CKQQTVideoInFocus::AddPointY(int nValue)
{
    if (m_nMode == 1) {
        if (m_points.size() >= kMaxPoints) return 0;
        if (!m_points.isEmpty() && m_points.back() == nValue) return 1;
        if (nValue > m_nMaxValue) {
            m_nMaxValue = nValue;
            m_nMaxIndex = int(m_points.size());
        }
        m_points.append(nValue);
    } else {
        m_nReference = nValue;
    }
    update();
    return 1;
}

void CKQQTVideoInFocus::SetMode(int nMode)
{
    if (nMode == 0) m_nMaxValue = 0;
    m_nMode = nMode;
    update();
}

void CKQQTVideoInFocus::ClearPointY()
{
    m_nMaxValue = 0;
    m_points.clear();
}

void CKQQTVideoInFocus::SetString(const wchar_t* pText, int nWhich)
{
    (nWhich ? m_centreText : m_bandText) = WideToQString(pText);
    update();
}

void CKQQTVideoInFocus::paintEvent(QPaintEvent*)
{
    const int W = width();
    const int Hw = height();
    const QRect r = rect();
    QPainter p(this);
    p.fillRect(r, Qt::black);
    p.setPen(Qt::green);
    m_drawn = Drawn();

    const int n = int(m_points.size());
    const int step = W / 100;
    const int plotHeight = Hw - 50;
    // No recorded value above 0 leaves no vertical scale: the curve and the reference line
    // are not drawn.
    const bool bScale = m_nMaxValue > 0;
    const double scale = bScale ? double(plotHeight) / m_nMaxValue : 0.0;
    auto y = [&](int v) { return int(std::trunc(r.bottom() - v * scale)); };
    auto segment = [&](int x1, int k) {
        const QLineF line(r.left() + x1 * step, y(m_points[k]), r.left() + (x1 + 1) * step, y(m_points[k + 1]));
        p.drawLine(line);
        m_drawn.segments.append(line);
        m_drawn.firstIndex.append(k);
    };
    // The curve from points[start]: below 100 values from the left edge, else the window
    // of 100 starting one step right of it.
    auto curve = [&](int start) {
        if (!bScale) return;
        if (n < 100) {
            for (int i = 0; i < n - 1 && i < 100; ++i) segment(i, i);
            return;
        }
        int j = 0;
        for (int k = start; k < n - 1 && j < 100; ++k) {
            ++j;
            segment(j, k);
        }
    };

    if (m_nMode == 0) {
        QLabel measure(m_centreText);
        const QSize size = measure.fontMetrics().size(0, m_centreText);
        m_drawn.textOrigin = QPoint((W - size.width()) / 2, (Hw - size.height()) / 2);
        p.drawText(m_drawn.textOrigin, m_centreText);
    } else if (m_nMode == 1) {
        curve(n - 100);
    } else if (m_nMode == 2) {
        QRect band = r;
        band.setBottom(r.top() + 50);
        p.fillRect(band, Qt::darkGray);
        p.drawText(band.right() - 100, band.bottom() - 20, m_bandText);
        int start;
        if (m_nMaxIndex - 50 >= 0 && m_nMaxIndex + 50 <= n - 1)
            start = m_nMaxIndex - 50;
        else if (m_nMaxIndex - 50 < 0)
            start = 0;
        else
            start = n - 100;
        curve(start);
        if (bScale) {
            p.setPen(Qt::red);
            m_drawn.reference = QLineF(band.left(), y(m_nReference), band.right(), y(m_nReference));
            m_drawn.bReference = true;
            p.drawLine(m_drawn.reference);
        }
    }
}
