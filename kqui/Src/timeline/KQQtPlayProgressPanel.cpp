#include "timeline/KQQtPlayProgressPanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "KQSkinValues.h"
#include "KQText.h"
#include "timeline/CKQQTPlayProgressPanel.h"
#include "timeline/CPlayProgressModel.h"

namespace {

QString Hms(int seconds)
{
    if (seconds < 0) seconds = 0;
    return QString("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QChar('0'))
        .arg((seconds % 3600) / 60, 2, 10, QChar('0'))
        .arg(seconds % 60, 2, 10, QChar('0'));
}

// A label box as wide as the text, left-aligned from x when it fits, else ending at x.
void DrawPosLabel(QPainter& p, int x, int top, int height, const QString& text, int left)
{
    const int tw = p.fontMetrics().horizontalAdvance(text);
    QRect box = x < tw ? QRect(left + x, top, tw, height) : QRect(left + x - tw, top, tw, height);
    p.fillRect(box, QColor(255, 165, 59, 76));
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, text);
}

}  // namespace

KQQtPlayProgressPanel::KQQtPlayProgressPanel(CPlayProgressModel* pModel, CKQQTPlayProgressPanel* pOuter)
    : QWidget(pOuter), m_pModel(pModel), m_pOuter(pOuter)
{
    setMouseTracking(true);
}

KQQtPlayProgressPanel::~KQQtPlayProgressPanel() {}

void KQQtPlayProgressPanel::SetPrevDayImage(const wchar_t* pName) { m_pixPrev = KQ_LoadSkinPixmap(pName); }
void KQQtPlayProgressPanel::SetPrevDayImageLive(const wchar_t* pName) { m_pixPrevLive = KQ_LoadSkinPixmap(pName); }
void KQQtPlayProgressPanel::SetNextDayImage(const wchar_t* pName) { m_pixNext = KQ_LoadSkinPixmap(pName); }
void KQQtPlayProgressPanel::SetNextDayImageLive(const wchar_t* pName) { m_pixNextLive = KQ_LoadSkinPixmap(pName); }

QRect KQQtPlayProgressPanel::RowRect(int row) const
{
    const QRect& name = m_pModel->m_rcName;
    const QRect& tl = m_pModel->m_rcTimeLine;
    const int h = name.height() / 4;
    return QRect(tl.left(), name.top() + row * h, tl.width(), h);
}

int KQQtPlayProgressPanel::RowAt(const QPoint& pt) const
{
    const QRect& name = m_pModel->m_rcName;
    const int h = (m_pModel->m_rcTimeLine.bottom() - name.top() + 1) / 4;
    for (int i = 0; i < 4; ++i) {
        const int top = name.top() + i * h;
        if (top < pt.y() && pt.y() < top + h) return i;
    }
    return -1;
}

int KQQtPlayProgressPanel::ClampX(int x, int lo) const
{
    const int w = m_pModel->m_rcTimeLine.width();
    if (x < 0) return lo;
    if (x >= w) return w - 1;
    return x;
}

void KQQtPlayProgressPanel::DragCutMark(const QPoint& pt, bool bMove)
{
    CPlayProgressModel& m = *m_pModel;
    const int x = pt.x() - m.m_rcTimeLine.left();
    int t = m.XToTime(x);
    if (!m.m_bRecordMode) t += CPlayProgressModel::Midnight(m.CurrentDay(m.m_nVisible[0]));
    const long long d0 = std::llabs((long long)m.m_nCut[0] - t);
    const long long d1 = std::llabs((long long)m.m_nCut[1] - t);
    const bool cutLeft = d0 < d1;
    m.m_nCut[cutLeft ? 0 : 1] = t;
    int channel = -1;
    if (m.m_bRecordMode)
        channel = m.m_nRecordChannel;
    else if (m.m_nVisible[0] >= 0 && m.FindChannel(m.m_nVisible[0]))
        channel = m.FindChannel(m.m_nVisible[0])->nChannelID;
    if (channel < 0) return;
    const int recordId = m.Locate(channel, m.XToPercent(x));
    emit PositionChanged(channel, recordId, t, cutLeft, bMove);
}

void KQQtPlayProgressPanel::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    QRect area = m_pModel->m_rcTimeLine;
    area.setTop(m_pModel->m_rcName.top());
    p.fillRect(area, QColor(50, 50, 50));
    if (m_pModel->m_bRecordMode)
        PaintRecordMode(p);
    else
        PaintDayMode(p);
    p.end();
    QWidget::paintEvent(event);
}

void KQQtPlayProgressPanel::PaintRuler(QPainter& p)
{
    const CPlayProgressModel& m = *m_pModel;
    const QRect& tl = m.m_rcTimeLine;
    if (m.m_nVirtualWidth <= 0) return;
    const double pph = m.m_nVirtualWidth / 24.0;
    struct Row {
        double minPph;
        int unit, dot, label, last, fmt;   // fmt 0 h:m:s, 1 h:m:00, 2 hour
    };
    static const Row rows[] = {{3600, 1, 12, 60, 86399, 0}, {2400, 1, 60, 120, 86399, 1}, {800, 10, 6, 30, 8639, 1},
                               {400, 30, 6, 30, 2879, 1},   {160, 60, 5, 30, 1439, 1},   {60, 60, 10, 60, 1439, 2},
                               {-1, 900, 0, 4, 96, 2}};
    const Row* r = rows;
    while (!(pph > r->minPph)) ++r;
    const bool quarter = r->dot == 0;
    const double u = pph / (3600.0 / r->unit);
    if (u <= 0) return;
    long long n = (long long)(m.m_nOffset / u);
    double X = u * n - m.m_nOffset;
    const QRect& name = m.m_rcName;
    while (m.m_nViewWidth + u > X) {
        const int xi = tl.left() + int(X);
        if (n % r->label == 0) {
            p.fillRect(xi, tl.top() + 8, 1, name.height() + 2, Qt::darkGray);
            const long long secs = n * r->unit;
            const int h = int(secs / 3600), mi = int((secs % 3600) / 60), s = int(secs % 60);
            QString text;
            if (r->fmt == 0)
                text = QString("%1:%2:%3").arg(h, 2, 10, QChar('0')).arg(mi, 2, 10, QChar('0')).arg(s, 2, 10, QChar('0'));
            else if (r->fmt == 1)
                text = QString("%1:%2:00").arg(h, 2, 10, QChar('0')).arg(mi, 2, 10, QChar('0'));
            else
                text = QString("%1").arg(h, 2, 10, quarter ? QChar(' ') : QChar('0'));
            const int tw = p.fontMetrics().horizontalAdvance(text);
            QRect box(xi - tw / 2, tl.top() - 1, tw, 20);
            if (n < 1) box.translate(5, 0);
            if (quarter ? n == 96 : n > r->last) box.translate(-5, 0);
            p.setPen(Qt::white);
            p.drawText(box, Qt::AlignCenter, text);
        }
        if (quarter) {
            const int step = (n % r->label == 0) ? 4 : 1;
            n += step;
            X += u * step;
        } else if (n % r->dot == 0) {
            p.fillRect(xi, tl.top() + 9, 1, 1, Qt::black);
            n += r->dot;
            X += u * r->dot;
        } else {
            n += 1;
            X += u;
        }
    }
}

void KQQtPlayProgressPanel::PaintDayMode(QPainter& p)
{
    CPlayProgressModel& m = *m_pModel;
    const QRect& tl = m.m_rcTimeLine;
    const QRect& name = m.m_rcName;
    const int nameLeft = m_pOuter ? m_pOuter->NameImageRect().left() : name.left();
    for (int k = 0; k < 4; ++k) p.fillRect(tl.left(), RowRect(k).top(), tl.width(), 1, Qt::darkGray);
    for (int k = 0; k < 4; ++k) {
        const int c = m.m_nVisible[k];
        const PlayProgressChannelInfo* info = m.FindChannel(c);
        if (c < 0 || !info) continue;
        const QRect row = RowRect(k);
        if (c == m.m_nCurrentChannel) {
            p.setPen(QColor(56, 182, 255));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(QPoint(tl.left() + 1, row.top()), QPoint(tl.right() - 1, row.bottom())));
        }
        p.setPen(Qt::white);
        p.drawText(QRect(nameLeft, row.top(), tl.left() - nameLeft, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   WideToQString(info->strName.c_str()));
    }
    if (m.m_bHasEarlierDay || m.m_bHasLaterDay) {
        const QPixmap& prev = m.m_bHasEarlierDay ? m_pixPrevLive : m_pixPrev;
        const QPixmap& next = m.m_bHasLaterDay ? m_pixNextLive : m_pixNext;
        if (!prev.isNull()) p.drawPixmap(m.m_rcPrevDay, prev);
        if (!next.isNull()) p.drawPixmap(m.m_rcNextDay, next);
    }
    p.save();
    p.setClipRect(tl);
    QFont font = p.font();
    font.setPointSize(9);
    font.setPixelSize(9);
    p.setFont(font);
    PaintRuler(p);
    const double vw = m.m_nVirtualWidth;
    for (int k = 0; k < 4; ++k) {
        const int c = m.m_nVisible[k];
        if (c < 0 || !m.FindChannel(c)) continue;
        auto cnt = m.m_mapDayCount.find(c);
        if ((cnt == m.m_mapDayCount.end() ? 0 : cnt->second) < m.m_nDayIndex) continue;
        const QRect row = RowRect(k);
        const KQDate day = m.CurrentDay(c);
        for (const PlayProgressRecordInfo& r : m.DaySegments(c)) {
            if (!(m.m_nRecordTypeMask & 1) && (m.m_nRecordTypeMask & unsigned(r.nRecordType)) != unsigned(r.nRecordType))
                continue;
            const int a = CPlayProgressModel::DateOf(r.nStartTime) == day ? CPlayProgressModel::SecondsOfDay(r.nStartTime) : 0;
            const int b = CPlayProgressModel::DateOf(r.nEndTime) == day ? CPlayProgressModel::SecondsOfDay(r.nEndTime) : 86400;
            const int x1 = int(vw * a / 86400.0 - m.m_nOffset);
            const int x2 = int(vw * b / 86400.0 - m.m_nOffset);
            const QRect bar(QPoint(tl.left() + x1, row.top() + 1), QPoint(tl.left() + x2, row.bottom()));
            if (!bar.intersects(tl)) continue;
            QColor colour(66, 208, 23, 176);
            if (r.nRecordType == 4) colour = QColor(213, 17, 17, 176);
            if (r.nRecordType == 8) colour = QColor(196, 175, 0, 176);
            p.fillRect(bar, colour);
        }
        const int* pos = m.FindPlayPos(c);
        const int mid = CPlayProgressModel::Midnight(day);
        if (!m.m_bShowGlobalPos && pos && mid <= *pos && (long long)*pos <= (long long)mid + 86400) {
            const int x = int((double(*pos) - mid) * (vw / 24.0) / 3600.0 - m.m_nOffset);
            p.fillRect(tl.left() + x, row.top(), 1, row.height(), Qt::white);
            DrawPosLabel(p, x, row.top(), row.height(), Hms(*pos - mid), tl.left());
        }
    }
    const int firstMid = CPlayProgressModel::Midnight(m.CurrentDay(m.m_nVisible[0]));
    if (m.m_bShowGlobalPos && m.m_nGlobalPlayPos > 0) {
        const int g = m.m_nGlobalPlayPos;
        const int x = int((double(g) - firstMid) * (vw / 24.0) / 3600.0 - m.m_nOffset);
        p.fillRect(tl.left() + x, name.top(), 1, name.height(), Qt::white);
        const int fh = p.fontMetrics().height();
        DrawPosLabel(p, x, name.top() + (name.height() - fh) / 2, fh, Hms(g - firstMid), tl.left());
    }
    if (m.m_bCutMode) {
        int x0 = int(vw * (double(m.m_nCut[0]) - firstMid) / 86400.0 - m.m_nOffset);
        int x1 = int(vw * (double(m.m_nCut[1]) - firstMid) / 86400.0 - m.m_nOffset);
        if (x0 > x1) std::swap(x0, x1);
        const QRect cut(tl.left() + x0, name.top(), x1 - x0, name.height());
        if (cut.intersects(tl)) {
            p.fillRect(cut, QColor(255, 165, 59, 76));
            p.fillRect(cut.left(), cut.top(), 2, cut.height(), Qt::white);
            p.fillRect(cut.right() - 1, cut.top(), 2, cut.height(), Qt::white);
        }
    }
    p.restore();
}

void KQQtPlayProgressPanel::PaintRecordMode(QPainter& p)
{
    CPlayProgressModel& m = *m_pModel;
    const QRect& tl = m.m_rcTimeLine;
    const QRect& name = m.m_rcName;
    PlayProgressChannelInfo* rec = m.FindChannel(m.m_nRecordChannel);
    const int* q = m.FindPlayPos(m.m_nRecordChannel);
    int s = 0, e = 0, total = 0;
    bool inSegment = false;
    if (rec) {
        const int nameLeft = m_pOuter ? m_pOuter->NameImageRect().left() : name.left();
        p.setPen(Qt::white);
        p.drawText(QRect(nameLeft, name.top(), tl.left() - nameLeft, name.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   WideToQString(rec->strName.c_str()));
        total = CPlayProgressModel::TotalDuration(*rec);
        // Without a play position the channel lies in no segment: no position line.
        inSegment = q && CPlayProgressModel::RecordExtent(*rec, s, e, *q) > 0;
    }
    p.save();
    p.setClipRect(tl);
    p.fillRect(tl, QColor(171, 173, 178, 1));
    QFont saved = p.font();
    QFont font = saved;
    font.setPointSize(12);
    font.setPixelSize(12);
    p.setFont(font);
    const double step = m.m_nViewWidth / 100.0;
    for (int i = 0; i < 100; ++i) {
        const int x = int(tl.left() + i * step);
        p.fillRect(x, name.top(), 1, i % 10 == 0 ? 14 : 6, Qt::darkGray);
        if (i % 10 == 0 || i == 99) {
            const QString text = QString("%1%").arg(i == 99 ? 100 : i);
            const int tw = p.fontMetrics().horizontalAdvance(text);
            QRect box(x - tw / 2, name.top() + 14, tw, 15);
            if (i == 0) box.moveLeft(tl.left() + 2);
            if (i == 99) box.moveLeft(x - 8 - tw / 2);
            p.setPen(Qt::darkGray);
            p.drawText(box, Qt::AlignCenter, text);
        }
    }
    p.setFont(saved);
    if (inSegment) {
        const int pp = std::max(*q, s);
        const int x = int((double(pp) - s) / (double(e) - s) * tl.width());
        p.fillRect(tl.left() + x, name.top(), 2, tl.height(), Qt::darkGray);
        const int fh = p.fontMetrics().height();
        const QString text = Hms(pp - s);
        const int tw = p.fontMetrics().horizontalAdvance(text);
        QRect box = x < tw ? QRect(tl.left() + x, name.top() + (name.height() - fh) / 2, tw, fh)
                           : QRect(tl.left() + x - tw, name.top() + (name.height() - fh) / 2, tw, fh);
        p.fillRect(box, QColor(171, 173, 178, 50));
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, text);
        if (m.m_bCutMode && total > 0) {
            int x0 = int(double(m.m_nRecordVirtualWidth) * (double(m.m_nCut[0]) - s) / total - m.m_nRecordOffset);
            int x1 = int(double(m.m_nRecordVirtualWidth) * (double(m.m_nCut[1]) - s) / total - m.m_nRecordOffset);
            if (x0 > x1) std::swap(x0, x1);
            const QRect cut(tl.left() + x0, name.top(), x1 - x0, name.height());
            if (cut.intersects(tl)) {
                p.fillRect(cut, QColor(255, 165, 59, 76));
                p.fillRect(cut.left(), cut.top(), 2, cut.height(), Qt::darkGray);
                p.fillRect(cut.right() - 1, cut.top(), 2, cut.height(), Qt::darkGray);
            }
        }
    }
    p.restore();
}

void KQQtPlayProgressPanel::mousePressEvent(QMouseEvent* event)
{
    CPlayProgressModel& m = *m_pModel;
    m_bMouseDown = true;
    const QPoint pt = event->position().toPoint();
    if (m.m_rcTimeLine.contains(pt)) {
        const int x = pt.x() - m.m_rcTimeLine.left();
        if (m.m_bRecordMode && m.m_bCutMode) {
            DragCutMark(pt, false);
            update();
            emit MousePress(-1);
        } else if (m.m_bRecordMode) {
            const int t = m.XToTime(x);
            if (t >= 0 && m.FindChannel(m.m_nRecordChannel)) m.m_mapPlayPos[m.m_nRecordChannel] = t;
            update();
            emit MousePress(-1);
        } else if (m.m_bCutMode) {
            DragCutMark(pt, false);
            const int row = RowAt(pt);
            if (row >= 0 && m.m_nVisible[row] >= 0) emit MousePress(m.m_nVisible[row]);
            update();
        } else {
            m_nPressedRow = RowAt(pt);
            const int c = m_nPressedRow >= 0 ? m.m_nVisible[m_nPressedRow] : -1;
            const int t = m.XToTime(x);
            if (c >= 0 && m.FindChannel(c) && t >= 0) {
                const int mid = CPlayProgressModel::Midnight(m.DayAtIndex(c, m.m_nDayIndex));
                m.m_mapPlayPos[c] = t + mid;
                m.m_nCurrentChannel = c;
                if (m_pOuter) m_pOuter->ApplyPlayPos(-1, t + mid);
                emit PropertyChanged();
                emit HighlightChannelChanged(c);
                emit MousePress(c);
                update();
            }
        }
    }
    QWidget::mousePressEvent(event);
}

void KQQtPlayProgressPanel::mouseMoveEvent(QMouseEvent* event)
{
    CPlayProgressModel& m = *m_pModel;
    const QPoint pt = event->position().toPoint();
    if (m_bMouseDown) {
        const int x = ClampX(pt.x() - m.m_rcTimeLine.left(), 0);
        if (m.m_bCutMode) {
            DragCutMark(pt, true);
            update();
        } else if (m.m_bRecordMode) {
            if (m.FindChannel(m.m_nRecordChannel)) m.m_mapPlayPos[m.m_nRecordChannel] = m.XToTime(x);
            emit PropertyChanged();
            update();
        } else {
            const int c = m_nPressedRow >= 0 ? m.m_nVisible[m_nPressedRow] : -1;
            const int t = m.XToTime(x);
            if (c >= 0 && m.FindChannel(c) && t > 0) {
                const int mid = CPlayProgressModel::Midnight(m.DayAtIndex(c, m.m_nDayIndex));
                m.m_mapPlayPos[c] = t + mid;
                if (m_pOuter) m_pOuter->ApplyPlayPos(-1, t + mid);
                emit PropertyChanged();
                update();
            }
        }
    } else {
        const int row = RowAt(pt);
        const int c = row >= 0 ? m.m_nVisible[row] : -1;
        if (c >= 0 && m.FindChannel(c))
            emit MouseOver(c, event->globalPosition().toPoint(), m.XToTime(pt.x() - m.m_rcTimeLine.left()));
    }
    event->accept();
}

void KQQtPlayProgressPanel::mouseReleaseEvent(QMouseEvent* event)
{
    CPlayProgressModel& m = *m_pModel;
    const QPoint pt = event->position().toPoint();
    if (m.m_rcPrevDay.contains(pt)) {
        if (m.m_bHasEarlierDay) {
            bool any = false;
            for (auto& kv : m.m_mapChannels) {
                if (m.GoPrevDay(kv.first)) {
                    m.m_mapDayCount[kv.first] -= 1;
                    m.m_nOffset = std::max(0, m.m_nVirtualWidth - m.m_nViewWidth);
                }
                any = any || m.HasEarlierDay(kv.first);
            }
            m.m_nDayIndex -= 1;
            m.m_bHasEarlierDay = any;
            m.m_bHasLaterDay = true;
            emit PropertyChanged();
            update();
        }
    } else if (m.m_rcNextDay.contains(pt)) {
        if (m.m_bHasLaterDay) {
            bool any = false;
            for (auto& kv : m.m_mapChannels) {
                if (m.GoNextDay(kv.first)) {
                    m.m_mapDayCount[kv.first] += 1;
                    m.m_nOffset = 0;
                }
                any = any || m.HasLaterDay(kv.first);
            }
            m.m_nDayIndex += 1;
            m.m_bHasLaterDay = any;
            m.m_bHasEarlierDay = true;
            emit PropertyChanged();
            update();
        }
    } else if (m.m_rcName.contains(pt)) {
        if (!m.m_bRecordMode) {
            const int h = m.m_rcName.height() / 4;
            for (int i = 0; i < 4; ++i) {
                const QRect row(m.m_rcName.left(), m.m_rcName.top() + i * h, m.m_rcName.width(), h + 1);
                if (row.contains(pt) && m.m_nVisible[i] >= 0) {
                    m.m_nCurrentChannel = m.m_nVisible[i];
                    m.SyncDay(m.m_nCurrentChannel);
                    emit PropertyChanged();
                    emit HighlightChannelChanged(m.m_nCurrentChannel);
                    update();
                    break;
                }
            }
        }
    } else if (m_bMouseDown) {
        const int x = ClampX(pt.x() - m.m_rcTimeLine.left(), 1);
        if (m.m_bRecordMode && m.m_bCutMode) {
            DragCutMark(pt, false);
            update();
            emit MouseRelease(-1);
        } else if (m.m_bRecordMode) {
            const int c = m.m_nRecordChannel;
            if (m.FindChannel(c)) {
                m.m_mapPlayPos[c] = m.XToTime(x);
                const float pc = m.XToPercent(x);
                emit PositionChanged(c, m.Locate(c, pc), int(pc), false, false);
                emit PropertyChanged();
                update();
            }
            emit MouseRelease(-1);
        } else if (m.m_bCutMode) {
            DragCutMark(pt, false);
            const int row = RowAt(pt);
            emit MouseRelease(row >= 0 ? m.m_nVisible[row] : -1);
            update();
        } else {
            const int c = m_nPressedRow >= 0 ? m.m_nVisible[m_nPressedRow] : -1;
            const int t = m.XToTime(x);
            if (c >= 0 && m.FindChannel(c) && t > 0) {
                const int mid = CPlayProgressModel::Midnight(m.CurrentDay(c));
                m.m_mapPlayPos[c] = t + mid;
                emit PositionChanged(c, -1, t + mid, false, false);
                emit PropertyChanged();
                emit MouseRelease(c);
                update();
            }
        }
    }
    m_bMouseDown = false;
    QWidget::mouseReleaseEvent(event);
}

void KQQtPlayProgressPanel::wheelEvent(QWheelEvent* event)
{
    CPlayProgressModel& m = *m_pModel;
    const QPoint pt = event->position().toPoint();
    if (m.m_rcTimeLine.contains(pt)) {
        const int anchor = pt.x() - m.m_rcTimeLine.left();
        const bool in = event->angleDelta().y() > 0;
        if (m.m_bRecordMode)
            in ? m.RecordZoomIn(anchor) : m.RecordZoomOut(anchor);
        else
            in ? m.ZoomIn(anchor) : m.ZoomOut(anchor);
        update();
        emit PropertyChanged();
    }
    QWidget::wheelEvent(event);
}
