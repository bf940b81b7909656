// The skinned tree control: interface, event sink and skin record. Items are opaque
// handles; KQ_TVI_ROOT stands for the invisible root and KQ_TVI_LAST for "append".
#pragma once

#include <cstdint>
#include <string>

#include "KQInterfaces.h"
#include "KQWinTypes.h"

#define KQ_TVI_ROOT (reinterpret_cast<void*>(uintptr_t(0xFFFF0000u)))
#define KQ_TVI_LAST (reinterpret_cast<void*>(uintptr_t(0xFFFF0002u)))

// Virtual-key codes and modifier bits that OnDlgKeyDown reports.
enum : unsigned {
    KQ_TREE_MOD_SHIFT = 0x10,
    KQ_TREE_MOD_CONTROL = 0x11,
    KQ_TREE_MOD_ALT = 0x12,
    KQ_TREE_KEY_ESCAPE = 27,
    KQ_TREE_KEY_SPACE = 32,
    KQ_TREE_KEY_LEFT = 37,
    KQ_TREE_KEY_RIGHT = 39,
    KQ_TREE_KEY_F1 = 112,
};

class IKQTreeCtrlEvent {
public:
    virtual void OnItemDbClick(void*, POINT&) {}
    virtual int OnItemClick(void*, unsigned int) { return 1; }
    virtual void OnItemCheckStateChanged(void*, int) {}
    virtual void OnItemCheckBoxClick(void*, unsigned int) {}
    virtual void OnDlgKeyDown(unsigned int, unsigned int) {}
};

// Read by SetSkin: the item height, the normal and highlight text colours ("RRGGBB") and the
// two icons (image names in the skin folder).
struct UITreeCtrlStyle {
    int m_nItemHeight = 16;
    std::wstring m_strNormalColor;
    std::wstring m_strHilightColor;
    std::wstring m_strFirstIcon;
    std::wstring m_strSecondIcon;
};

class CKQTreeCtrl : public CKQControlBase<IKQTreeCtrlEvent> {
public:
    explicit CKQTreeCtrl(IKQTreeCtrlEvent* pEvent = nullptr) : CKQControlBase(pEvent) {}
    virtual ~CKQTreeCtrl() {}
    virtual int Create(DWORD, const tagRECT&, void*, unsigned, int) { return 0; }
    virtual void SetCursor() {}
    virtual int SetSkin(UITreeCtrlStyle*) { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual void* GetChildItem(void*) const { return nullptr; }
    virtual unsigned GetCount() const { return 0; }
    virtual unsigned GetChildrenCount(void*) const { return 0; }
    virtual void* GetImageList(unsigned) const { return nullptr; }
    virtual DWORD GetItemData(void*) const { return 0; }
    // Copies at most length - 1 characters and a terminator; answers the characters copied,
    // -1 for no item.
    virtual int GetTreeItemText(void*, wchar_t*, int) { return 0; }
    virtual void* GetNextItem(void*, unsigned) const { return nullptr; }
    virtual void* GetNextSiblingItem(void*) const { return nullptr; }
    virtual void* GetParentItem(void*) const { return nullptr; }
    virtual void* GetPrevSiblingItem(void*) const { return nullptr; }
    virtual void* GetRootItem() const { return nullptr; }
    virtual void ExpandTreeItem(void*, unsigned) {}
    virtual void* FindChildItem(const wchar_t*, void*) const { return nullptr; }
    virtual void* SetImageList(void*, int) { return nullptr; }
    virtual int SetItemData(void*, DWORD) { return 0; }
    virtual int DeleteAllItems() { return 0; }
    virtual void SetItemImage(void*, int, int) {}
    virtual int GetItemImage(void*, int&, int&) const { return 0; }
    virtual int DeleteItem(void*) { return 0; }
    virtual void* InsertItem(const wchar_t*, void*, void*) { return nullptr; }
    virtual unsigned GetItemState(void*, unsigned) const { return 0; }
    virtual int SetCheck(void*, int) { return 0; }
    virtual int GetCheck(void*) const { return 0; }
    virtual void SetItemHilight(void*, int) {}
    virtual int IsItemHilight(void*) { return 0; }
    virtual int IsAnyChildItemHilight(void*) { return 0; }
    virtual void SetAllItemCheck(int) {}
    virtual int IsAllItemCheck() { return 0; }
    virtual int ItemHasChildren(void*) const { return 0; }
    virtual int SetItemIcon(DWORD, int) { return 0; }
    virtual void GetClientRect(tagRECT*) {}
    virtual void SetEnable(int) {}
    virtual void SetUserCheckable(int) {}
    virtual void SetItemUserCheckable(void*, int) {}
};
