// Tree control over QTreeWidget: one column, check boxes that propagate between parents
// and children, highlighted items, two icons, keys reported as virtual-key codes.
#pragma once

#include <QColor>
#include <QMap>
#include <QMetaObject>
#include <QPixmap>
#include <QTreeWidget>

#include "KQTreeCtrl.h"

class CKQQTTreeCtrl : public QTreeWidget, public CKQTreeCtrl {
    Q_OBJECT
public:
    explicit CKQQTTreeCtrl(IKQTreeCtrlEvent* pEvent);
    ~CKQQTTreeCtrl() override;

    int Create(DWORD dwStyle, const tagRECT& rect, void* pParent, unsigned nID, int bCheckable) override;
    void SetCursor() override {}
    int SetSkin(UITreeCtrlStyle* pStyle) override;
    void ShowWindow(int nShow) override;
    void MoveWindow(tagRECT* pRect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void* GetChildItem(void* hItem) const override;
    unsigned GetCount() const override;
    unsigned GetChildrenCount(void* hItem) const override;
    void* GetImageList(unsigned) const override { return nullptr; }
    DWORD GetItemData(void* hItem) const override;
    int GetTreeItemText(void* hItem, wchar_t* pBuffer, int nLength) override;
    void* GetNextItem(void*, unsigned) const override { return nullptr; }
    void* GetNextSiblingItem(void* hItem) const override;
    void* GetParentItem(void* hItem) const override;
    void* GetPrevSiblingItem(void* hItem) const override;
    void* GetRootItem() const override;
    void ExpandTreeItem(void* hItem, unsigned nCode) override;
    void* FindChildItem(const wchar_t* pText, void* hParent) const override;
    void* SetImageList(void*, int) override { return nullptr; }
    int SetItemData(void* hItem, DWORD dwData) override;
    int DeleteAllItems() override;
    void SetItemImage(void*, int, int) override {}
    int GetItemImage(void*, int&, int&) const override { return 1; }
    int DeleteItem(void* hItem) override;
    void* InsertItem(const wchar_t* pText, void* hParent, void* hAfter) override;
    unsigned GetItemState(void* hItem, unsigned nMask) const override;
    int SetCheck(void* hItem, int bCheck) override;
    int GetCheck(void* hItem) const override;
    void SetItemHilight(void* hItem, int bOn) override;
    int IsItemHilight(void* hItem) override;
    int IsAnyChildItemHilight(void* hItem) override;
    void SetAllItemCheck(int bCheck) override;
    int IsAllItemCheck() override;
    int ItemHasChildren(void* hItem) const override;
    int SetItemIcon(DWORD dwData, int bFirst) override;
    void GetClientRect(tagRECT* pRect) override;
    void SetEnable(int nEnable) override;
    void SetUserCheckable(int bOn) override;
    void SetItemUserCheckable(void* hItem, int bOn) override;

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;

private slots:
    void OnItemChanged(QTreeWidgetItem* pItem, int nColumn);
    void OnItemClick(QTreeWidgetItem* pItem, int nColumn);
    void OnCurItemChanged(QTreeWidgetItem* pCurrent, QTreeWidgetItem* pPrevious);

private:
    // Operations that change items themselves run with the item signals disconnected.
    class SignalsOff {
    public:
        explicit SignalsOff(CKQQTTreeCtrl* pTree) : m_pTree(pTree) { m_pTree->DisconnectItemSignals(); }
        ~SignalsOff() { m_pTree->ConnectItemSignals(); }

    private:
        CKQQTTreeCtrl* m_pTree;
    };
    void ConnectItemSignals();
    void DisconnectItemSignals();
    void SetChildrenCheck(QTreeWidgetItem* pItem, bool bChecked);
    void UpdateParentCheck(QTreeWidgetItem* pItem, bool bChecked);
    void DeleteSubtree(QTreeWidgetItem* pItem);
    void SetCheckRecursive(QTreeWidgetItem* pItem, Qt::CheckState state);
    void SetUserCheckableRecursive(QTreeWidgetItem* pItem, int bOn);

    bool m_bCheckable = true;
    bool m_bUserCheckable = true;
    bool m_bSuppressNextChange = false;
    int m_nControlID = -1;
    int m_nItemHeight = 16;
    QTreeWidgetItem* m_pPressedCheckItem = nullptr;
    QColor m_normalColor = Qt::white;
    QColor m_hilightColor = QColor(0, 255, 0);
    QPixmap m_firstIcon, m_secondIcon;
    QMap<QTreeWidgetItem*, QColor> m_hilighted;
    QMetaObject::Connection m_connections[3];
};
