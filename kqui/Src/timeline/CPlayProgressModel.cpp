#include "timeline/CPlayProgressModel.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {

int ClampInt(long long v, long long lo, long long hi)
{
    if (hi < lo) hi = lo;
    return int(std::min(std::max(v, lo), hi));
}

// Offset that keeps the time under the anchor in place when the virtual width changes
// from oldWidth to newWidth; 0 when there was no width to scale from.
long long AnchoredOffset(int anchor, int offset, long long newWidth, int oldWidth)
{
    if (oldWidth <= 0) return 0;
    return (long long)((double(anchor) + offset) * double(newWidth) / double(oldWidth) - anchor);
}

}  // namespace

CPlayProgressModel::CPlayProgressModel(std::map<int, PlayProgressChannelInfo>& channels) : m_mapChannels(channels) {}

void CPlayProgressModel::RecomputeVisible()
{
    for (int& v : m_nVisible) v = -1;
    if (m_mapChannels.empty()) {
        m_nFirstVisible = -1;
        return;
    }
    int last = int(m_mapChannels.size()) - 4;
    if (last < 0 || m_nFirstVisible < 0)
        m_nFirstVisible = 0;
    else if (m_nFirstVisible > last)
        m_nFirstVisible = last;
    auto it = m_mapChannels.begin();
    std::advance(it, m_nFirstVisible);
    for (int k = 0; k < 4 && it != m_mapChannels.end(); ++k, ++it) m_nVisible[k] = it->first;
}

int CPlayProgressModel::IndexOfChannel(int channel) const
{
    int i = 0;
    for (const auto& kv : m_mapChannels) {
        if (kv.first == channel) return i;
        ++i;
    }
    return int(m_mapChannels.size()) - 1;
}

bool CPlayProgressModel::IsVisible(int channel) const
{
    for (int v : m_nVisible)
        if (v == channel) return true;
    return false;
}

PlayProgressChannelInfo* CPlayProgressModel::FindChannel(int channel)
{
    auto it = m_mapChannels.find(channel);
    return it == m_mapChannels.end() ? nullptr : &it->second;
}

int* CPlayProgressModel::FindPlayPos(int channel)
{
    auto it = m_mapPlayPos.find(channel);
    return it == m_mapPlayPos.end() ? nullptr : &it->second;
}

int CPlayProgressModel::RecordExtent(const PlayProgressChannelInfo& info, int& start, int& end, int t)
{
    start = INT_MAX;
    end = 0;
    if (t == 0) {
        for (const auto& r : info.vecRecords) {
            start = std::min(start, r.nStartTime);
            end = std::max(end, r.nEndTime);
        }
    } else {
        for (const auto& r : info.vecRecords) {
            if (r.nStartTime < t && t < r.nEndTime) {
                start = r.nStartTime;
                end = r.nEndTime;
                break;
            }
        }
    }
    return int((long long)end - start);   // negative when nothing was found
}

int CPlayProgressModel::TotalDuration(const PlayProgressChannelInfo& info)
{
    long long sum = 0;
    for (const auto& r : info.vecRecords) sum += (long long)r.nEndTime - r.nStartTime;
    return ClampInt(sum, INT_MIN, INT_MAX);
}

int CPlayProgressModel::ElapsedInRecords(const PlayProgressChannelInfo& info, int t)
{
    long long sum = 0;
    for (const auto& r : info.vecRecords) {
        if (r.nStartTime <= t && t <= r.nEndTime) return ClampInt(sum + ((long long)t - r.nStartTime), INT_MIN, INT_MAX);
        sum += (long long)r.nEndTime - r.nStartTime;
    }
    return ClampInt(sum, INT_MIN, INT_MAX);
}

int CPlayProgressModel::SecondsOfDay(int t)
{
    time_t tt = time_t(t);
    struct tm tmv {};
    if (!localtime_r(&tt, &tmv)) return 0;
    return tmv.tm_hour * 3600 + tmv.tm_min * 60 + tmv.tm_sec;
}

KQDate CPlayProgressModel::DateOf(int t)
{
    time_t tt = time_t(t);
    struct tm tmv {};
    if (!localtime_r(&tt, &tmv)) return KQDate();
    return KQDate{tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday};
}

int CPlayProgressModel::Midnight(const KQDate& date)
{
    struct tm tmv {};
    tmv.tm_year = date.nYear - 1900;
    tmv.tm_mon = date.nMonth - 1;
    tmv.tm_mday = date.nDay;
    // Let the C library decide whether daylight saving is in force at that midnight:
    // forcing standard time would put summer midnights an hour late.
    tmv.tm_isdst = -1;
    time_t tt = mktime(&tmv);
    if (tt == time_t(-1)) return 0;
    return ClampInt((long long)tt, INT_MIN, INT_MAX);
}

void CPlayProgressModel::BuildDayPage(int channel)
{
    PlayProgressChannelInfo* info = FindChannel(channel);
    if (!info) return;
    PlayProgressDayInfo page;
    int earliest = INT_MAX;
    for (const auto& r : info->vecRecords) {
        page.mapDays[DateOf(r.nStartTime)].push_back(&r);
        page.mapDays[DateOf(r.nEndTime)].push_back(&r);
        earliest = std::min(earliest, r.nStartTime);
    }
    if (!info->vecRecords.empty()) page.current = DateOf(earliest);
    m_mapDayInfo[channel] = page;
}

KQDate CPlayProgressModel::CurrentDay(int channel) const
{
    auto it = m_mapDayInfo.find(channel);
    return it == m_mapDayInfo.end() ? KQDate() : it->second.current;
}

KQDate CPlayProgressModel::PlayPosDay(int channel) const
{
    auto it = m_mapPlayPos.find(channel);
    return it == m_mapPlayPos.end() ? KQDate() : DateOf(it->second);
}

KQDate CPlayProgressModel::DayAtIndex(int channel, int index) const
{
    auto it = m_mapDayInfo.find(channel);
    if (it == m_mapDayInfo.end() || it->second.mapDays.empty()) return KQDate();
    const auto& days = it->second.mapDays;
    if (index < 0) index = 0;
    if (size_t(index) >= days.size()) return days.rbegin()->first;
    auto d = days.begin();
    std::advance(d, index);
    return d->first;
}

std::vector<PlayProgressRecordInfo> CPlayProgressModel::DaySegments(int channel) const
{
    std::vector<PlayProgressRecordInfo> out;
    auto it = m_mapDayInfo.find(channel);
    if (it == m_mapDayInfo.end()) return out;
    auto d = it->second.mapDays.find(it->second.current);
    if (d == it->second.mapDays.end()) return out;
    for (const PlayProgressRecordInfo* r : d->second) out.push_back(*r);
    return out;
}

bool CPlayProgressModel::HasLaterDay(int channel) const
{
    auto it = m_mapDayInfo.find(channel);
    if (it == m_mapDayInfo.end() || it->second.mapDays.size() < 2) return false;
    return it->second.current < it->second.mapDays.rbegin()->first;
}

bool CPlayProgressModel::HasEarlierDay(int channel) const
{
    auto it = m_mapDayInfo.find(channel);
    if (it == m_mapDayInfo.end() || it->second.mapDays.size() < 2) return false;
    return it->second.mapDays.begin()->first < it->second.current;
}

bool CPlayProgressModel::GoNextDay(int channel)
{
    auto it = m_mapDayInfo.find(channel);
    if (it == m_mapDayInfo.end() || it->second.mapDays.size() < 2) return false;
    auto d = it->second.mapDays.upper_bound(it->second.current);
    if (d == it->second.mapDays.end()) return false;
    it->second.current = d->first;
    return true;
}

bool CPlayProgressModel::GoPrevDay(int channel)
{
    auto it = m_mapDayInfo.find(channel);
    if (it == m_mapDayInfo.end() || it->second.mapDays.size() < 2) return false;
    auto d = it->second.mapDays.lower_bound(it->second.current);
    if (d == it->second.mapDays.begin()) return false;
    --d;
    it->second.current = d->first;
    return true;
}

void CPlayProgressModel::SyncDay(int channel)
{
    if (m_bRecordMode) return;
    const int* pos = FindPlayPos(channel);
    if (!pos) return;
    const KQDate d = PlayPosDay(channel);
    auto page = m_mapDayInfo.find(channel);
    if (page != m_mapDayInfo.end()) {
        const auto& days = page->second.mapDays;
        int count = int(std::distance(days.begin(), days.lower_bound(d)));
        if (days.find(d) == days.end()) count = int(days.size());
        const int delta = m_nDayIndex - count;
        for (int i = 0; i < std::abs(delta); ++i) {
            bool any = false;
            for (auto& kv : m_mapChannels) {
                const int c = kv.first;
                if (delta <= 0) {
                    if (GoNextDay(c)) m_mapDayCount[c] += 1;
                    any = any || HasLaterDay(c);
                } else {
                    if (GoPrevDay(c)) m_mapDayCount[c] -= 1;
                    any = any || HasEarlierDay(c);
                }
            }
            if (delta <= 0) {
                m_bHasLaterDay = any;
                m_bHasEarlierDay = true;
            } else {
                m_bHasEarlierDay = any;
                m_bHasLaterDay = true;
            }
        }
        m_nDayIndex = count;
    }
    const int m = Midnight(CurrentDay(channel));
    const int h = m_nViewWidth / 2;
    long long off = (long long)((double(*pos) - m) * m_nVirtualWidth / 86400.0 - h);
    m_nOffset = ClampInt(off, 0, (long long)m_nVirtualWidth - m_nViewWidth);
}

void CPlayProgressModel::RecomputeDayIndex()
{
    int r = 0;
    for (const auto& kv : m_mapDayCount)
        if (r > kv.second && r < m_nDayIndex) r = kv.second;
    m_nDayIndex = r;
}

void CPlayProgressModel::Resize(int dx, int dy)
{
    (void)dy;
    m_rcTimeLine.setWidth(m_rcTimeLine.width() + dx);
    m_rcNextDay.translate(dx, 0);
    m_nViewWidth = m_rcTimeLine.width();
    const long long newWidth = (long long)m_nZoom * m_nViewWidth;
    if (m_nVirtualWidth > 0) m_nOffset = ClampInt(newWidth * m_nOffset / m_nVirtualWidth, INT_MIN, INT_MAX);
    m_nVirtualWidth = ClampInt(newWidth, INT_MIN, INT_MAX);
    m_nRecordVirtualWidth = ClampInt((long long)m_nRecordZoom * m_nViewWidth, INT_MIN, INT_MAX);
}

void CPlayProgressModel::SetZoom(int factor, int anchor)
{
    if (!m_bRecordMode) {
        m_nZoom = std::min(std::max(factor, 1), 100);
        const long long w = (long long)m_nZoom * m_nViewWidth;
        m_nOffset = ClampInt(AnchoredOffset(anchor, m_nOffset, w, m_nVirtualWidth), 0, w - m_nViewWidth);
    } else {
        m_nRecordZoom = std::min(std::max(1, 1), std::max(m_nRecordZoomLimit, 1));
        const long long w = (long long)m_nRecordZoom * m_nViewWidth;
        m_nRecordOffset = ClampInt(AnchoredOffset(anchor, m_nRecordOffset, w, m_nRecordVirtualWidth), 0, w - m_nViewWidth);
    }
    RecomputeWidths();
}

void CPlayProgressModel::ZoomIn(int anchor)
{
    int z = m_nZoom + 1;
    if (z > 50) ++z;
    m_nZoom = std::min(z, 100);
    const long long w = (long long)m_nZoom * m_nViewWidth;
    m_nOffset = ClampInt(AnchoredOffset(anchor, m_nOffset, w, m_nVirtualWidth), INT_MIN, INT_MAX);
    RecomputeWidths();
}

void CPlayProgressModel::ZoomOut(int anchor)
{
    int z = m_nZoom - 1;
    if (z > 50) --z;
    m_nZoom = std::max(z, 1);
    const long long w = (long long)m_nZoom * m_nViewWidth;
    m_nOffset = ClampInt(AnchoredOffset(anchor, m_nOffset, w, m_nVirtualWidth), 0, w - m_nViewWidth);
    RecomputeWidths();
}

void CPlayProgressModel::RecordZoomIn(int anchor)
{
    m_nRecordZoom = 1;
    m_nRecordOffset = ClampInt(AnchoredOffset(anchor, m_nRecordOffset, m_nViewWidth, m_nRecordVirtualWidth), INT_MIN, INT_MAX);
    RecomputeWidths();
}

void CPlayProgressModel::RecordZoomOut(int anchor)
{
    m_nRecordZoom = 1;
    m_nRecordOffset = ClampInt(AnchoredOffset(anchor, m_nRecordOffset, m_nViewWidth, m_nRecordVirtualWidth), 0,
                               (long long)(m_nRecordZoom - 1) * m_nViewWidth);
    RecomputeWidths();
}

void CPlayProgressModel::RecomputeWidths()
{
    if (m_bRecordMode)
        m_nRecordVirtualWidth = ClampInt((long long)m_nViewWidth * m_nRecordZoom, INT_MIN, INT_MAX);
    else
        m_nVirtualWidth = ClampInt((long long)m_nViewWidth * m_nZoom, INT_MIN, INT_MAX);
}

void CPlayProgressModel::ScrollToTime(int t)
{
    const int s = SecondsOfDay(t);
    if (!m_bRecordMode) {
        m_nOffset = ClampInt((long long)(double(m_nVirtualWidth) * s / 86400.0), 0, (long long)m_nVirtualWidth - m_nViewWidth);
        return;
    }
    PlayProgressChannelInfo* info = FindChannel(m_nRecordChannel);
    if (!info) return;
    int start = 0, end = 0;
    const int span = RecordExtent(*info, start, end, 0);
    if (span <= 0) return;
    const int h = m_nViewWidth / 2;
    m_nRecordOffset = ClampInt((long long)(double(m_nRecordVirtualWidth) * s / span - h), 0,
                               (long long)m_nRecordVirtualWidth - m_nViewWidth);
}

int CPlayProgressModel::TimeToX(int t) const
{
    if (!m_bRecordMode) return int(double(SecondsOfDay(t)) * m_nVirtualWidth / 86400.0);
    auto it = m_mapChannels.find(m_nRecordChannel);
    if (it == m_mapChannels.end()) return -1;
    int start = 0, end = 0;
    const int span = RecordExtent(it->second, start, end, 0);
    if (span <= 0) return -1;
    return int((double(t) - start) * m_nRecordVirtualWidth / span);
}

void CPlayProgressModel::SetRecordMode(int channel, bool on)
{
    PlayProgressChannelInfo* info = FindChannel(channel);
    m_bRecordMode = on;
    if (info) {
        m_nRecordChannel = info->nChannelID;
        m_nRecordZoom = 1;
        m_nRecordZoomLimit = 1;
        m_nRecordOffset = 0;
    } else {
        m_nRecordChannel = channel;
    }
    Resize(0, 0);
}

int CPlayProgressModel::XToTime(int x) const
{
    if (!m_bRecordMode) {
        if (m_nVirtualWidth <= 0) return 0;
        return int((double(x) + m_nOffset) * 86400.0 / m_nVirtualWidth);
    }
    auto it = m_mapChannels.find(m_nRecordChannel);
    if (it == m_mapChannels.end()) return -1;
    auto pos = m_mapPlayPos.find(m_nRecordChannel);
    if (pos == m_mapPlayPos.end()) return 0;   // no play position: it lies in no segment
    int s = 0, e = 0;
    if (RecordExtent(it->second, s, e, pos->second) <= 0) return 0;
    if (m_nRecordVirtualWidth <= 0) return s;
    return int((double(m_nRecordOffset) + x) / m_nRecordVirtualWidth * (double(e) - s) + s);
}

float CPlayProgressModel::XToPercent(int x) const
{
    if (!m_bRecordMode) {
        if (m_nVirtualWidth <= 0) return 0.0f;
        return float((double(x) + m_nOffset) / m_nVirtualWidth * 100.0);
    }
    auto it = m_mapChannels.find(m_nRecordChannel);
    if (it == m_mapChannels.end()) return -1.0f;
    int s = 0, e = 0;
    if (RecordExtent(it->second, s, e, 0) <= 0 || m_nRecordVirtualWidth <= 0) return 0.0f;
    return float((double(m_nRecordOffset) + x) / m_nRecordVirtualWidth * 100.0);
}

int CPlayProgressModel::Locate(int channel, float percent) const
{
    auto it = m_mapChannels.find(channel);
    if (it == m_mapChannels.end() || it->second.vecRecords.empty()) return -1;
    const PlayProgressChannelInfo& info = it->second;
    int s = 0, e = 0;
    if (RecordExtent(info, s, e, 0) <= 0) return -1;
    if (m_bRecordMode) {
        const long long target = (long long)(double(percent) * TotalDuration(info) / 100.0);
        long long sum = 0;
        for (const auto& r : info.vecRecords) {
            const long long dur = (long long)r.nEndTime - r.nStartTime;
            if (target < sum + dur) return r.nRecordID;
            sum += dur;
        }
        return -1;
    }
    const long long t = (long long)(double(percent) * 86400.0 / 100.0 + Midnight(DayAtIndex(channel, m_nDayIndex)));
    for (const auto& r : info.vecRecords)
        if (r.nStartTime <= t && t <= r.nEndTime) return r.nRecordID;
    return -1;
}
