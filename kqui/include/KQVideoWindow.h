// The split-screen video window: control interface, event sink, skin record and the
// enumerations that travel with them. Panes are addressed by index (place in the window,
// pane i shows window i of the layout) or by ID (attached to the pane object; panes start
// with ID = index and carry their ID along when exchanged).
#pragma once

#include <cstdint>

#include "KQInterfaces.h"
#include "KQSkinStyles.h"
#include "KQWinTypes.h"

typedef void* HWND;

enum VIDEOWINDOWMODE {
    VIDEOWINDOW_MODE_NORMAL = 0,       // panes
    VIDEOWINDOW_MODE_LAYOUT_EDIT = 1,  // no panes; splitter segments are picked and toggled
};

// The built-in layouts with 1, 4, 6, 8, 9, 13, 16, 20, 25 and 36 windows.
enum DEFAULT_LAYOUT {
    DEFAULT_LAYOUT_1 = 0,
    DEFAULT_LAYOUT_4,
    DEFAULT_LAYOUT_6,
    DEFAULT_LAYOUT_8,
    DEFAULT_LAYOUT_9,
    DEFAULT_LAYOUT_13,
    DEFAULT_LAYOUT_16,
    DEFAULT_LAYOUT_20,
    DEFAULT_LAYOUT_25,
    DEFAULT_LAYOUT_36,
};

enum RENDER_DATA_TYPE {
    RENDER_DATA_SHOW = 1,   // shown, the pane repaints
    RENDER_DATA_STORE = 2,  // stored without a repaint
};

// Fields 0..20 are wide strings (background, close/snapshot/property button images, record
// toggle images, button size "w,h", six colours "RRGGBB", two thicknesses); then the largest
// width and height of a zoomed play area.
struct ImageVideoWindowStyle : KQSkinRecord<21> {
    int m_nZoomMaxWidth = 0;
    int m_nZoomMaxHeight = 0;
};

class IKQVideoWindowEvent {
public:
    IKQVideoWindowEvent() = default;
    IKQVideoWindowEvent(const IKQVideoWindowEvent&) = default;
    IKQVideoWindowEvent& operator=(const IKQVideoWindowEvent&) = default;
    virtual ~IKQVideoWindowEvent() {}
    virtual void OnLayoutChanged() {}
    virtual void OnBnClickedVideoClose(int, int) {}
    virtual void OnBnClickedVideoSnap(int, int) {}
    virtual void OnBnClickedVideoRecord(int, int, int) {}
    virtual void OnBnClickedVideoProperty(int, int) {}
    virtual void OnFocusWndChanged(int, int) {}
    virtual void OnSubWndExchanged(int, int) {}
    virtual void OnSubWinZoom(int, int, int) {}
    virtual void OnSubWinOccupyRoom(int, int, int) {}
    virtual void OnSubWinBoundChanged(int) {}
    virtual void VideoWidow_OnLButtonDown(int, int, POINT&) {}
    virtual void VideoWidow_OnLButtonUp(int, int, POINT&) {}
};

class CKQVideoWindow : public CKQControlBase<IKQVideoWindowEvent> {
public:
    explicit CKQVideoWindow(IKQVideoWindowEvent* pEvent = nullptr) : CKQControlBase(pEvent) {}
    virtual ~CKQVideoWindow() {}
    virtual int Create(const wchar_t*, const tagRECT&, void*, unsigned) { return 0; }
    virtual int SetSkin(ImageVideoWindowStyle*) { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual void* GetLayoutOverView(int, int, DWORD, DWORD) { return nullptr; }
    virtual int GetLayoutOverView(void*, int, int, DWORD, DWORD) { return 0; }
    virtual VIDEOWINDOWMODE GetVideoWindowMode() { return VIDEOWINDOW_MODE_NORMAL; }
    virtual int SetRows(int) { return 0; }
    virtual int SetColumns(int) { return 0; }
    virtual void SetSubWinProportion(int, int) {}
    virtual int SetLayout(const char*) { return 0; }
    // Needs room for the text and its terminator; 0 (buffer untouched) otherwise.
    virtual int GetLayout(char*, int) { return 0; }
    virtual int SetDefaultLayout(DEFAULT_LAYOUT) { return 0; }
    virtual HWND GetSubWinHandle(int) { return nullptr; }
    virtual int GetCurrentSubWinIndex() { return -1; }
    virtual int GetSubWinID(int) { return -1; }
    virtual int GetSubWinIndexFromID(int) { return -1; }
    virtual int GetCurrentSubWinCount() { return 0; }
    virtual void SetSubWinVideo(int, int) {}
    virtual void SetSubWinVideoByID(int, int) {}
    virtual void SetDragMode(int) {}
    virtual void SetFrameZoomMode(int) {}
    virtual int IsEnableFrameZoom() { return 0; }
    virtual void SetDrawOSDHandle(int, void*) {}
    virtual void GetFrameOSDRect(tagRECT&) {}
    virtual void SetDragSubWinCursor(unsigned, unsigned) {}
    virtual void SetSubWinCtrlsVisible(int) {}
    virtual void SetSubWinRecordState(int, int) {}
    virtual void EableSubWinExchange(int) {}
    virtual void ResetSubWinSizeToMin(int) {}
    virtual void ResetSubWinSizeToMinByID(int) {}
    virtual int SetFocusSubWin(int) { return 0; }
    virtual void SetActiveCheckMode(int) {}
    virtual void SetParent(void*) {}
    virtual void SetUpdatesEnabled(int, bool) {}
    virtual void SetFocus(int) {}
    virtual int RenderSubWin(int, unsigned char*, RENDER_DATA_TYPE, int, int) { return 0; }

    // The built-in layout text for 0 .. 9; null for any other value.
    static const char* GetDefaultLayout(DEFAULT_LAYOUT n);
};
