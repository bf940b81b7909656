// State and arithmetic of the play-progress time line: visible channels, day paging, play
// positions, zoom and scroll, cut marks and the mapping between times and pixels.
//
// Day mode: one local calendar day (86400 seconds) spans the virtual width (zoom x view
// width); the view shows the window starting at offset. Record mode: the record channel is
// shown alone and its segments span the record virtual width.
#pragma once

#include <map>
#include <vector>

#include <QRect>

#include "KQPlayProgressTypes.h"

class CPlayProgressModel {
public:
    explicit CPlayProgressModel(std::map<int, PlayProgressChannelInfo>& channels);

    void RecomputeVisible();
    int IndexOfChannel(int channel) const;
    bool IsVisible(int channel) const;
    PlayProgressChannelInfo* FindChannel(int channel);
    int* FindPlayPos(int channel);

    static int RecordExtent(const PlayProgressChannelInfo& info, int& start, int& end, int t);
    static int TotalDuration(const PlayProgressChannelInfo& info);
    static int ElapsedInRecords(const PlayProgressChannelInfo& info, int t);

    static int SecondsOfDay(int t);
    static KQDate DateOf(int t);
    static int Midnight(const KQDate& date);

    // Enters every segment of the stored channel under the date of its start and of its
    // end; the current date becomes the date of the earliest start.
    void BuildDayPage(int channel);
    KQDate CurrentDay(int channel) const;
    KQDate PlayPosDay(int channel) const;
    KQDate DayAtIndex(int channel, int index) const;
    std::vector<PlayProgressRecordInfo> DaySegments(int channel) const;
    bool HasEarlierDay(int channel) const;
    bool HasLaterDay(int channel) const;
    bool GoNextDay(int channel);
    bool GoPrevDay(int channel);
    void SyncDay(int channel);
    void RecomputeDayIndex();

    void Resize(int dx, int dy);
    void SetZoom(int factor, int anchor);
    void ZoomIn(int anchor);
    void ZoomOut(int anchor);
    void RecordZoomIn(int anchor);
    void RecordZoomOut(int anchor);
    void RecomputeWidths();
    void ScrollToTime(int t);
    int TimeToX(int t) const;
    void SetRecordMode(int channel, bool on);

    // View x (relative to the time-line area) to a time: day mode a second of the day,
    // record mode a time within the segment holding the record channel's play position
    // (0 when none holds it, -1 without the record channel).
    int XToTime(int x) const;
    float XToPercent(int x) const;
    int Locate(int channel, float percent) const;

    std::map<int, PlayProgressChannelInfo>& m_mapChannels;
    int m_nFirstVisible = -1;
    std::map<int, int> m_mapPlayPos;
    std::map<int, PlayProgressDayInfo> m_mapDayInfo;
    std::map<int, int> m_mapDayCount;
    int m_nDayIndex = 0;
    int m_nVisible[4] = {0, 0, 0, 0};
    int m_nCurrentChannel = -1;
    bool m_bShowGlobalPos = false;
    unsigned int m_nRecordTypeMask = 1;   // every type until the owner sets a mask
    bool m_bCutMode = false;
    int m_nCut[2] = {0, 0};
    int m_nGlobalPlayPos = 0;
    bool m_bRecordMode = false;
    int m_nRecordChannel = -1;
    int m_nRecordZoom = 1;
    int m_nRecordZoomLimit = 1;
    int m_nRecordOffset = 0;
    int m_nRecordVirtualWidth = 0;
    int m_nZoom = 1;
    int m_nOffset = 0;
    int m_nVirtualWidth = 0;
    int m_nViewWidth = 0;
    bool m_bHasEarlierDay = false;
    bool m_bHasLaterDay = false;
    QRect m_rcName;
    QRect m_rcTimeLine;
    QRect m_rcPrevDay;
    QRect m_rcNextDay;
};
