// Multi-channel play-progress time line: interface, event sink, layout and skin records.
#pragma once

#include <cstdint>
#include <map>

#include "KQInterfaces.h"
#include "KQPlayProgressTypes.h"

// Which cut mark moved: 0 the first (left), 1 the second.
enum VIDEOCUT_TYPE { KQ_VIDEOCUT_LEFT = 0, KQ_VIDEOCUT_RIGHT = 1 };

class IPlayProgressEvent {
public:
    IPlayProgressEvent() = default;
    IPlayProgressEvent(const IPlayProgressEvent&) = default;
    IPlayProgressEvent& operator=(const IPlayProgressEvent&) = default;
    virtual void OnPositionChanged(unsigned int nID, int nChannel, int nRecordID, int nPos, VIDEOCUT_TYPE cut, bool bMove)
    {
        (void)nID; (void)nChannel; (void)nRecordID; (void)nPos; (void)cut; (void)bMove;
    }
    virtual void OnSetHighlight(unsigned int nID, int nChannel) { (void)nID; (void)nChannel; }
    virtual void OnMouseOverChannel(unsigned int nID, int nChannel, tagPOINT ptGlobal, int nTime)
    {
        (void)nID; (void)nChannel; (void)ptGlobal; (void)nTime;
    }
    virtual void PPP_OnMouseLeave(unsigned int nID) { (void)nID; }
    virtual ~IPlayProgressEvent() {}
};

// Rectangles "x,y,w,h" by index: 0 time line, 1 channel names, 2 previous day, 3 next day,
// 4 drawing panel, 5 name-column image, 6..12 zoom-slider skin, 13 zoom slider,
// 26 scroll up, 27 scroll down, 28 zoom in, 29 zoom out.
struct PlayProgressLayout {
    int64_t nReserved = 0;   // not read
    KQSkinRecord<32> str;
};

// Image names by index: 24/25/26/28 scroll-up normal/hover/pressed/disabled, 29/30/31/33
// scroll-down, 35 zoom in, 37 zoom out, 45/46 previous day without/with an earlier day,
// 47/48 next day without/with a later day, 49 name column.
struct ImagePlayProgressStyle : KQSkinRecord<56> {};

class CKQPlayProgressPanel {
public:
    explicit CKQPlayProgressPanel(IPlayProgressEvent* pEvent) : m_pEvent(pEvent) {}
    virtual ~CKQPlayProgressPanel() {}
    virtual void AddChannel(PlayProgressChannelInfo*) {}
    virtual void ClearChannels() {}
    virtual void RemoveChannel(int) {}
    virtual PlayProgressChannelInfo* GetChannel(int) { return nullptr; }
    virtual void SetBackground(const wchar_t*) {}
    virtual void ReservedA(int, int, int, int, int) {}
    virtual void ReservedB(int, int, int, int, int) {}
    virtual void ReservedC() {}
    virtual void SetZoom(int) {}
    virtual void ReservedD(int, int) {}
    virtual void ReservedE(int) {}
    virtual void SetRecordTypeMask(unsigned int) {}
    virtual int Create(int, int, int, tagRECT*, void*, unsigned int) { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual void SetPlayPos(int, int) {}
    virtual int GetPlayPos(int) { return 0; }
    virtual void SetPlayOffset(int, int) {}
    virtual void SetCurrentChannel(int) {}
    virtual void SetRecordMode(int, int) {}
    virtual void ScrollDown() {}
    virtual void ScrollUp() {}
    virtual void SetLayout(PlayProgressLayout*, int) {}
    virtual void SetSkin(ImagePlayProgressStyle*) {}
    virtual void ShowGlobalPos(int) {}
    virtual void SetCutMode(int) {}
    virtual void ScrollToTime(int) {}
    virtual void SetCutPos(int, double) {}
    virtual void ReservedF(int) {}

protected:
    IPlayProgressEvent* m_pEvent;
    std::map<int, PlayProgressChannelInfo> m_mapChannels;
};
