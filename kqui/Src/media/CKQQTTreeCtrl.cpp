#include "CKQQTTreeCtrl.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include "KQControlHelpers.h"
#include "KQSkinValues.h"
#include "KQText.h"

namespace {

constexpr int kCheckAreaWidth = 20;

// The handles that stand for the root and for "append" are no items.
QTreeWidgetItem* ItemOf(void* hItem)
{
    if (hItem == KQ_TVI_ROOT || hItem == KQ_TVI_LAST) return nullptr;
    return static_cast<QTreeWidgetItem*>(hItem);
}

bool FullyChecked(const QTreeWidgetItem* pItem) { return pItem->checkState(0) == Qt::Checked; }

}  // namespace

CKQQTTreeCtrl::CKQQTTreeCtrl(IKQTreeCtrlEvent* pEvent) : QTreeWidget(nullptr), CKQTreeCtrl(pEvent)
{
    setColumnCount(1);
    header()->hide();
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    setFocusPolicy(Qt::ClickFocus);
    setAnimated(true);
    setIconSize(QSize(50, 50));
    setMouseTracking(true);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    ConnectItemSignals();
}

CKQQTTreeCtrl::~CKQQTTreeCtrl() { DisconnectItemSignals(); }

void CKQQTTreeCtrl::ConnectItemSignals()
{
    m_connections[0] = connect(this, &QTreeWidget::itemChanged, this, &CKQQTTreeCtrl::OnItemChanged);
    m_connections[1] = connect(this, &QTreeWidget::itemClicked, this, &CKQQTTreeCtrl::OnItemClick);
    m_connections[2] = connect(this, &QTreeWidget::currentItemChanged, this, &CKQQTTreeCtrl::OnCurItemChanged);
}

void CKQQTTreeCtrl::DisconnectItemSignals()
{
    for (auto& connection : m_connections) disconnect(connection);
}

int CKQQTTreeCtrl::Create(DWORD dwStyle, const tagRECT& rect, void* pParent, unsigned nID, int bCheckable)
{
    if (pParent) setParent(static_cast<QWidget*>(pParent));
    setGeometry(KQ_CreateRect(rect));
    m_nControlID = int(nID);
    m_bCheckable = bCheckable != 0;
    setVisible(KQ_IsVisibleStyle(dwStyle));
    return 1;
}

int CKQQTTreeCtrl::SetSkin(UITreeCtrlStyle* pStyle)
{
    if (!pStyle) return 0;
    m_normalColor = ParseColorW(pStyle->m_strNormalColor.c_str());
    m_hilightColor = ParseColorW(pStyle->m_strHilightColor.c_str());
    m_firstIcon = KQ_LoadSkinPixmap(pStyle->m_strFirstIcon.c_str());
    m_secondIcon = KQ_LoadSkinPixmap(pStyle->m_strSecondIcon.c_str());
    m_nItemHeight = pStyle->m_nItemHeight;
    return 1;
}

void CKQQTTreeCtrl::ShowWindow(int nShow) { setVisible(nShow != 0); }

void CKQQTTreeCtrl::MoveWindow(tagRECT* pRect)
{
    if (pRect) setGeometry(KQ_MoveRect(*pRect));
}

void CKQQTTreeCtrl::MoveWindow(int x, int y, int w, int h) { setGeometry(x, y, w, h); }

void* CKQQTTreeCtrl::GetChildItem(void* hItem) const
{
    if (!hItem) return nullptr;
    if (hItem == KQ_TVI_ROOT) return topLevelItem(0);
    QTreeWidgetItem* pItem = ItemOf(hItem);
    return pItem ? pItem->child(0) : nullptr;
}

unsigned CKQQTTreeCtrl::GetCount() const
{
    unsigned n = 0;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* pTop = topLevelItem(i);
        ++n;
        for (int j = 0; j < pTop->childCount(); ++j) n += 1 + unsigned(pTop->child(j)->childCount());
    }
    return n;
}

unsigned CKQQTTreeCtrl::GetChildrenCount(void* hItem) const
{
    QTreeWidgetItem* pItem = ItemOf(hItem);
    return pItem ? unsigned(pItem->childCount()) : 0;
}

DWORD CKQQTTreeCtrl::GetItemData(void* hItem) const
{
    QTreeWidgetItem* pItem = ItemOf(hItem);
    return pItem ? pItem->data(0, Qt::UserRole).toUInt() : 0xFFFFFFFFu;
}

int CKQQTTreeCtrl::GetTreeItemText(void* hItem, wchar_t* pBuffer, int nLength)
{
    QTreeWidgetItem* pItem = hItem == KQ_TVI_ROOT ? topLevelItem(0) : ItemOf(hItem);
    if (!pItem) return -1;
    return KQ_CopyTextOut(pItem->text(0), pBuffer, nLength);
}

void* CKQQTTreeCtrl::GetNextSiblingItem(void* hItem) const
{
    QTreeWidgetItem* pItem = ItemOf(hItem);
    if (!pItem) return nullptr;
    if (QTreeWidgetItem* pParent = pItem->parent()) return pParent->child(pParent->indexOfChild(pItem) + 1);
    return topLevelItem(indexOfTopLevelItem(pItem) + 1);
}

void* CKQQTTreeCtrl::GetParentItem(void* hItem) const
{
    QTreeWidgetItem* pItem = ItemOf(hItem);
    return pItem ? pItem->parent() : nullptr;
}

void* CKQQTTreeCtrl::GetPrevSiblingItem(void* hItem) const
{
    QTreeWidgetItem* pItem = ItemOf(hItem);
    if (!pItem) return nullptr;
    QTreeWidgetItem* pParent = pItem->parent();
    const int nIndex = pParent ? pParent->indexOfChild(pItem) : indexOfTopLevelItem(pItem);
    if (nIndex <= 0) return nullptr;
    return pParent ? pParent->child(nIndex - 1) : topLevelItem(nIndex - 1);
}

void* CKQQTTreeCtrl::GetRootItem() const { return topLevelItem(0); }

void CKQQTTreeCtrl::ExpandTreeItem(void* hItem, unsigned nCode)
{
    if (QTreeWidgetItem* pItem = ItemOf(hItem)) pItem->setExpanded(nCode != 0);
}

void* CKQQTTreeCtrl::FindChildItem(const wchar_t* pText, void* hParent) const
{
    if (!hParent) return nullptr;
    const QString text = WideToQString(pText);
    if (hParent == KQ_TVI_ROOT) {
        for (int i = 0; i < topLevelItemCount(); ++i)
            if (topLevelItem(i)->text(0) == text) return topLevelItem(i);
        return nullptr;
    }
    QTreeWidgetItem* pParent = ItemOf(hParent);
    if (!pParent) return nullptr;
    for (int i = 0; i < pParent->childCount(); ++i) {
        QTreeWidgetItem* pChild = pParent->child(i);
        if (pChild->text(0) == text) return pChild;
        for (int j = 0; j < pChild->childCount(); ++j)
            if (pChild->child(j)->text(0) == text) return pChild->child(j);
    }
    return nullptr;
}

int CKQQTTreeCtrl::SetItemData(void* hItem, DWORD dwData)
{
    QTreeWidgetItem* pItem = ItemOf(hItem);
    if (!pItem) return 0;
    pItem->setData(0, Qt::UserRole, uint(dwData));
    return 1;
}

void CKQQTTreeCtrl::DeleteSubtree(QTreeWidgetItem* pItem)
{
    while (pItem->childCount() > 0) DeleteSubtree(pItem->child(0));
    if (m_pPressedCheckItem == pItem) m_pPressedCheckItem = nullptr;
    m_hilighted.remove(pItem);
    if (QTreeWidgetItem* pParent = pItem->parent())
        pParent->removeChild(pItem);
    else
        takeTopLevelItem(indexOfTopLevelItem(pItem));
    delete pItem;
}

int CKQQTTreeCtrl::DeleteAllItems()
{
    while (topLevelItemCount() > 0) DeleteSubtree(topLevelItem(0));
    m_hilighted.clear();
    return 1;
}

int CKQQTTreeCtrl::DeleteItem(void* hItem)
{
    QTreeWidgetItem* pItem = ItemOf(hItem);
    if (!pItem) return 0;
    SignalsOff off(this);
    DeleteSubtree(pItem);
    return 1;
}

void* CKQQTTreeCtrl::InsertItem(const wchar_t* pText, void* hParent, void* hAfter)
{
    if (!hParent) return nullptr;
    SignalsOff off(this);
    auto* pItem = new QTreeWidgetItem();
    if (m_bCheckable) pItem->setCheckState(0, Qt::Unchecked);
    pItem->setText(0, WideToQString(pText));
    if (hParent == KQ_TVI_ROOT) {
        const int nAfter = hAfter == KQ_TVI_LAST ? -1 : indexOfTopLevelItem(static_cast<QTreeWidgetItem*>(hAfter));
        if (nAfter < 0)
            addTopLevelItem(pItem);
        else
            insertTopLevelItem(nAfter + 1, pItem);
    } else {
        QTreeWidgetItem* pParent = ItemOf(hParent);
        if (!pParent) {
            delete pItem;
            return nullptr;
        }
        const int nAfter = hAfter == KQ_TVI_LAST ? -1 : pParent->indexOfChild(static_cast<QTreeWidgetItem*>(hAfter));
        if (nAfter < 0)
            pParent->addChild(pItem);
        else
            pParent->insertChild(nAfter + 1, pItem);
    }
    pItem->setForeground(0, m_normalColor);
    const int nTextWidth = QFontMetrics(pItem->font(0)).horizontalAdvance(pItem->text(0));
    pItem->setSizeHint(0, QSize(int(nTextWidth * 1.5 + 30), m_nItemHeight));
    return pItem;
}

unsigned CKQQTTreeCtrl::GetItemState(void* hItem, unsigned) const
{
    QTreeWidgetItem* pItem = ItemOf(hItem);
    if (!pItem) return 0xFFFFFFFFu;
    return pItem->isSelected() ? 1 : 0;
}

int CKQQTTreeCtrl::SetCheck(void* hItem, int bCheck)
{
    QTreeWidgetItem* pItem = ItemOf(hItem);
    if (!pItem) return 0;
    SignalsOff off(this);
    pItem->setCheckState(0, bCheck ? Qt::Checked : Qt::Unchecked);
    return 1;
}

int CKQQTTreeCtrl::GetCheck(void* hItem) const
{
    QTreeWidgetItem* pItem = ItemOf(hItem);
    if (!pItem) return 0;
    return pItem->checkState(0) != Qt::Unchecked ? 1 : 0;
}

void CKQQTTreeCtrl::SetItemHilight(void* hItem, int bOn)
{
    QTreeWidgetItem* pItem = ItemOf(hItem);
    if (!pItem) return;
    SignalsOff off(this);
    if (bOn) {
        pItem->setForeground(0, m_hilightColor);
        m_hilighted.insert(pItem, m_hilightColor);
        scrollToItem(pItem);
    } else {
        pItem->setForeground(0, m_normalColor);
        m_hilighted.remove(pItem);
    }
}

int CKQQTTreeCtrl::IsItemHilight(void* hItem)
{
    QTreeWidgetItem* pItem = ItemOf(hItem);
    return pItem && m_hilighted.contains(pItem) ? 1 : 0;
}

int CKQQTTreeCtrl::IsAnyChildItemHilight(void* hItem)
{
    if (hItem == KQ_TVI_ROOT) {
        for (int i = 0; i < topLevelItemCount(); ++i)
            if (m_hilighted.contains(topLevelItem(i))) return 1;
        return 0;
    }
    QTreeWidgetItem* pItem = ItemOf(hItem);
    if (!pItem) return 0;
    for (int i = 0; i < pItem->childCount(); ++i)
        if (m_hilighted.contains(pItem->child(i))) return 1;
    return 0;
}

void CKQQTTreeCtrl::SetCheckRecursive(QTreeWidgetItem* pItem, Qt::CheckState state)
{
    pItem->setCheckState(0, state);
    for (int i = 0; i < pItem->childCount(); ++i) SetCheckRecursive(pItem->child(i), state);
}

void CKQQTTreeCtrl::SetAllItemCheck(int bCheck)
{
    for (int i = 0; i < topLevelItemCount(); ++i) SetCheckRecursive(topLevelItem(i), bCheck ? Qt::Checked : Qt::Unchecked);
}

int CKQQTTreeCtrl::IsAllItemCheck()
{
    if (topLevelItemCount() == 0) return 0;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->checkState(0) == Qt::Unchecked) return 0;
    return 1;
}

int CKQQTTreeCtrl::ItemHasChildren(void* hItem) const
{
    if (hItem == KQ_TVI_ROOT) return topLevelItemCount();
    QTreeWidgetItem* pItem = ItemOf(hItem);
    return pItem ? pItem->childCount() : 0;
}

int CKQQTTreeCtrl::SetItemIcon(DWORD dwData, int bFirst)
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* pTop = topLevelItem(i);
        QTreeWidgetItem* pFound = nullptr;
        if (pTop->data(0, Qt::UserRole).toUInt() == dwData) pFound = pTop;
        for (int j = 0; !pFound && j < pTop->childCount(); ++j)
            if (pTop->child(j)->data(0, Qt::UserRole).toUInt() == dwData) pFound = pTop->child(j);
        if (pFound) {
            pFound->setIcon(0, QIcon(bFirst ? m_firstIcon : m_secondIcon));
            return 1;
        }
    }
    return 0;
}

void CKQQTTreeCtrl::GetClientRect(tagRECT* pRect)
{
    if (!pRect) return;
    const QRect rc = rect();
    pRect->left = rc.left();
    pRect->top = rc.top();
    pRect->right = rc.right();
    pRect->bottom = rc.bottom();
}

void CKQQTTreeCtrl::SetEnable(int nEnable)
{
    setEnabled(nEnable != 0);
    if (nEnable == 1) setFocus();
}

void CKQQTTreeCtrl::SetUserCheckableRecursive(QTreeWidgetItem* pItem, int bOn)
{
    for (int i = 0; i < pItem->childCount(); ++i) {
        SetItemUserCheckable(pItem->child(i), bOn);
        SetUserCheckableRecursive(pItem->child(i), bOn);
    }
}

void CKQQTTreeCtrl::SetUserCheckable(int bOn)
{
    m_bUserCheckable = bOn != 0;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        SetItemUserCheckable(topLevelItem(i), bOn);
        SetUserCheckableRecursive(topLevelItem(i), bOn);
    }
}

void CKQQTTreeCtrl::SetItemUserCheckable(void* hItem, int bOn)
{
    QTreeWidgetItem* pItem = ItemOf(hItem);
    if (!pItem) return;
    m_bSuppressNextChange = true;
    pItem->setFlags(bOn ? (pItem->flags() | Qt::ItemIsUserCheckable) : (pItem->flags() & ~Qt::ItemIsUserCheckable));
}

// ------------------------------------------------------------------ check propagation

void CKQQTTreeCtrl::SetChildrenCheck(QTreeWidgetItem* pItem, bool bChecked)
{
    for (int i = 0; i < pItem->childCount(); ++i) {
        QTreeWidgetItem* pChild = pItem->child(i);
        if (FullyChecked(pChild) != bChecked) pChild->setCheckState(0, bChecked ? Qt::Checked : Qt::Unchecked);
        SetChildrenCheck(pChild, bChecked);
    }
}

void CKQQTTreeCtrl::UpdateParentCheck(QTreeWidgetItem* pItem, bool bChecked)
{
    while (pItem && pItem != topLevelItem(0)) {
        QTreeWidgetItem* pParent = pItem->parent();
        if (!pParent || FullyChecked(pParent) == bChecked) return;
        if (bChecked)
            for (int i = 0; i < pParent->childCount(); ++i)
                if (pParent->child(i) != pItem && !FullyChecked(pParent->child(i))) return;
        pParent->setCheckState(0, bChecked ? Qt::Checked : Qt::Unchecked);
        pItem = pParent;
    }
}

// ------------------------------------------------------------------ slots and input

void CKQQTTreeCtrl::OnItemChanged(QTreeWidgetItem* pItem, int)
{
    if (m_pEvent && !m_bSuppressNextChange)
        m_pEvent->OnItemCheckStateChanged(pItem, FullyChecked(pItem) ? 1 : 0);
    else
        m_bSuppressNextChange = false;
}

void CKQQTTreeCtrl::OnItemClick(QTreeWidgetItem* pItem, int)
{
    if (pItem && pItem == m_pPressedCheckItem) {
        const bool bChecked = FullyChecked(pItem);
        SetChildrenCheck(pItem, bChecked);
        UpdateParentCheck(pItem, bChecked);
    } else if (m_pEvent) {
        m_pEvent->OnItemClick(pItem, 0);
    }
}

void CKQQTTreeCtrl::OnCurItemChanged(QTreeWidgetItem*, QTreeWidgetItem*) {}

void CKQQTTreeCtrl::mousePressEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() == Qt::LeftButton) {
        const QPoint pos = pEvent->position().toPoint();
        if (QTreeWidgetItem* pItem = itemAt(pos)) {
            QRect area = visualItemRect(pItem);
            area.setWidth(kCheckAreaWidth);
            if (area.contains(pos)) {
                const bool bCheckable = (pItem->flags() & Qt::ItemIsUserCheckable) != 0;
                if (bCheckable) m_pPressedCheckItem = pItem;
                if (m_pEvent) m_pEvent->OnItemCheckBoxClick(pItem, bCheckable ? 1 : 0);
            }
        }
    }
    if (parentWidget()) parentWidget()->update();
    QTreeWidget::mousePressEvent(pEvent);
}

void CKQQTTreeCtrl::mouseMoveEvent(QMouseEvent* pEvent)
{
    if (parentWidget()) parentWidget()->update();
    QTreeWidget::mouseMoveEvent(pEvent);
}

void CKQQTTreeCtrl::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::LeftButton) return;
    const QPoint pos = pEvent->position().toPoint();
    QTreeWidgetItem* pItem = itemAt(pos);
    if (!pItem || !m_pEvent) return;
    if (visualItemRect(pItem).adjusted(kCheckAreaWidth, 0, 0, 0).contains(pos)) {
        POINT pt{pos.x(), pos.y()};
        m_pEvent->OnItemDbClick(pItem, pt);
    }
}

void CKQQTTreeCtrl::keyPressEvent(QKeyEvent* pEvent)
{
    unsigned nModifiers = 0;
    if (pEvent->modifiers() & Qt::ShiftModifier) nModifiers |= KQ_TREE_MOD_SHIFT;
    if (pEvent->modifiers() & Qt::ControlModifier) nModifiers |= KQ_TREE_MOD_CONTROL;
    if (pEvent->modifiers() & Qt::AltModifier) nModifiers |= KQ_TREE_MOD_ALT;
    unsigned nKey = 0;
    switch (pEvent->key()) {
    case Qt::Key_Escape: nKey = KQ_TREE_KEY_ESCAPE; break;
    case Qt::Key_Space: nKey = KQ_TREE_KEY_SPACE; break;
    case Qt::Key_Left: nKey = KQ_TREE_KEY_LEFT; break;
    case Qt::Key_Right: nKey = KQ_TREE_KEY_RIGHT; break;
    case Qt::Key_F1: nKey = KQ_TREE_KEY_F1; break;
    default: break;
    }
    if (m_pEvent) m_pEvent->OnDlgKeyDown(nModifiers, nKey);
    pEvent->accept();
}
