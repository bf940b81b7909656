// Image panel: a horizontally scrolling strip of thumbnails with an information box; a
// double click selects a thumbnail and asks the owner to play the image behind it.
#pragma once

#include <cstdint>

#include "KQInterfaces.h"

class IKQImagePanelEvent {
public:
    virtual ~IKQImagePanelEvent() {}
    virtual void IMGPNL_OnPlayImage(const wchar_t* pPath) { (void)pPath; }
};

// [12] background colour "RRGGBB"; then thumbnail height and width, margin width and
// height, spacing between thumbnails.
struct UIImagePanelStyle : KQSkinRecord<16> {
    int32_t nThumbHeight = 0;
    int32_t nThumbWidth = 0;
    int32_t nMarginWidth = 0;
    int32_t nMarginHeight = 0;
    int32_t nSpacing = 0;
};

enum DISPLAY_TYPE { KQ_DISPLAY_HORIZONTAL = 0, KQ_DISPLAY_VERTICAL = 1 };

class CKQImagePanel : public CKQControlBase<IKQImagePanelEvent> {
public:
    explicit CKQImagePanel(IKQImagePanelEvent* pEvent) : CKQControlBase(pEvent) {}
    virtual ~CKQImagePanel() {}
    virtual int Create(const wchar_t*, const tagRECT&, void*, unsigned int) { return 0; }
    virtual void SetCursor() {}
    virtual int SetSkin(UIImagePanelStyle*) { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual int GetCount() const { return 0; }
    virtual int AddItem(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*) { return 0; }
    virtual void ClearItems() {}
    virtual void DelByItemName(const wchar_t*) {}
    virtual void SetScrollType(DISPLAY_TYPE) {}
    virtual const wchar_t* GetHotImagePath() { return nullptr; }
};
