#include "CKQQTListCtrl.h"

#include <algorithm>
#include <cstring>

#include <QDebug>
#include <QHeaderView>
#include <QIcon>
#include <QMouseEvent>
#include <QScrollBar>

#include "CKQQTView.h"
#include "KQControlHelpers.h"
#include "KQListCells.h"
#include "KQSkinValues.h"
#include "KQText.h"

namespace {

constexpr int kOperateBtnIds[3] = {2137, 2134, 2135};
constexpr int kProgressCellId = 1222;
constexpr int kCellBoxSize = 16;
constexpr int kOperateBtnSize = 24;
constexpr int kProgressColumn = 2;
const QColor kMarkedRowColour(230, 110, 100);

}  // namespace

CKQQTListCtrl::CKQQTListCtrl(IKQListCtrlEvent* pEvent)
    : QTableWidget(nullptr),
      CKQListCtrl(pEvent),
      m_nCtrlID(-1),
      m_clrEvenRow(252, 252, 252),
      m_clrOddRow(246, 247, 250),
      m_nRowHeight(30),
      m_nHeaderHeight(40),
      m_nEditRow(-1),
      m_nEditCol(-1),
      m_bSortDescending(false),
      m_bForceAscending(false),
      m_bSortEnable(0),
      m_bSortConnected(0),
      m_nHScrollMax(0),
      m_bReportItemChanges(false),
      m_bWidgetDBClickLinked(false)
{
    auto* header = new QHeaderView(Qt::Horizontal, this);
    header->setDefaultAlignment(Qt::AlignLeft);
    setHorizontalHeader(header);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSectionsClickable(true);
    setFocusPolicy(Qt::NoFocus);

    connect(this, &QTableWidget::itemDoubleClicked, this, &CKQQTListCtrl::OnItemDBClicked);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &CKQQTListCtrl::OnHeaderPosChanged);
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, &CKQQTListCtrl::OnrangeChanged);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CKQQTListCtrl::OnVerPosBarChanged);
    connect(horizontalScrollBar(), &QScrollBar::sliderMoved, this, &CKQQTListCtrl::OnHeaderPosChanged1);
    // Item-change reporting is a switch on this one link (off until switched on).
    connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* pItem) {
        if (m_bReportItemChanges) OnWidgetItemChanged(pItem);
    });
}

CKQQTListCtrl::~CKQQTListCtrl()
{
    // Containers report their destruction to their sink, which is a part of this object:
    // they go while it is whole.
    for (auto& p : m_vecSinkContainers) delete p.data();
    m_vecSinkContainers.clear();
}

template <class W>
void CKQQTListCtrl::Purge(Registry<W>& reg)
{
    for (auto it = reg.begin(); it != reg.end();) {
        if (it->second.widget.isNull()) it = reg.erase(it);
        else ++it;
    }
}

// ------------------------------------------------------------------ window operations

int CKQQTListCtrl::Create(DWORD, const tagRECT& rect, void* pParent, unsigned nID, bool)
{
    setParent(static_cast<QWidget*>(pParent));
    setGeometry(KQ_CreateRect(rect));
    m_nCtrlID = int(nID);
    return 1;
}

int CKQQTListCtrl::SetSkin(ListCtrlStyle* pStyle)
{
    if (!pStyle) return 0;
    m_clrEvenRow = ParseColorW((*pStyle)[LC_EVEN_ROW_COLOR].c_str());
    m_clrOddRow = ParseColorW((*pStyle)[LC_ODD_ROW_COLOR].c_str());
    m_nHeaderHeight = pStyle->m_nHeaderHeight;
    m_nRowHeight = pStyle->m_nRowHeight;
    horizontalHeader()->setFixedHeight(m_nHeaderHeight);
    return 1;
}

void CKQQTListCtrl::ShowWindow(int bShow) { setVisible(bShow != 0); }

void CKQQTListCtrl::MoveWindow(tagRECT* pRect)
{
    if (pRect) setGeometry(KQ_MoveRect(*pRect));
}

void CKQQTListCtrl::MoveWindow(int x, int y, int cx, int cy) { setGeometry(x, y, cx, cy); }

void CKQQTListCtrl::EnableWindow(int bEnable) { setEnabled(bEnable != 0); }

void CKQQTListCtrl::SetObjectName(const wchar_t* pName)
{
    const QString name = WideToQString(pName);
    horizontalHeader()->setObjectName(name);
    setObjectName(name);
}

void CKQQTListCtrl::SetHorizontalHeaderVisible(int bShow) { horizontalHeader()->setVisible(bShow != 0); }
void CKQQTListCtrl::ScrollToBottom() { scrollToBottom(); }
void CKQQTListCtrl::SetShowGrid(int bShow) { setShowGrid(bShow != 0); }
void CKQQTListCtrl::SetColumnHidden(int nCol, bool bHide) { setColumnHidden(nCol, bHide); }
void CKQQTListCtrl::SetVerticalHeaderHide() { horizontalHeader()->hide(); }
void CKQQTListCtrl::SetSortIndicatorShown(int bShow) { horizontalHeader()->setSortIndicatorShown(bShow != 0); }

void CKQQTListCtrl::SetSelectionStyle(unsigned nMode)
{
    static const QAbstractItemView::SelectionMode modes[] = {
        QAbstractItemView::NoSelection, QAbstractItemView::SingleSelection, QAbstractItemView::MultiSelection,
        QAbstractItemView::ExtendedSelection, QAbstractItemView::ContiguousSelection};
    if (nMode < 5) setSelectionMode(modes[nMode]);
}

// ------------------------------------------------------------------ columns and items

int CKQQTListCtrl::InsertColumn(int nCol, const wchar_t* pHeading, int nFormat, int, int)
{
    if (nCol < 0 || nCol > m_lstHeaderLabels.size()) return -1;
    m_lstHeaderLabels.insert(nCol, WideToQString(pHeading));
    setColumnCount(int(m_lstHeaderLabels.size()));
    const int w = width() / columnCount();
    for (int c = 0; c < columnCount(); ++c) setColumnWidth(c, w);
    if (nFormat == 1) setColumnHidden(nCol, true);
    setHorizontalHeaderLabels(m_lstHeaderLabels);
    return nCol;
}

int CKQQTListCtrl::SetColumnWidth(int nCol, int nWidth)
{
    setColumnWidth(nCol, nWidth);
    return 1;
}

void CKQQTListCtrl::SetColumnHeaderText(int nCol, const wchar_t* pText)
{
    if (nCol < 0 || nCol >= m_lstHeaderLabels.size()) return;
    m_lstHeaderLabels[nCol] = WideToQString(pText);
    setHorizontalHeaderLabels(m_lstHeaderLabels);
}

void CKQQTListCtrl::SetColumnTextAlign(int nCol, unsigned nFlags)
{
    int v = 0;
    if (nFlags & 0x2) v |= Qt::AlignRight;
    else if (nFlags & 0x1) v |= Qt::AlignHCenter;
    else v |= Qt::AlignLeft;
    if (nFlags & 0x4) v |= Qt::AlignVCenter;
    if (nFlags & 0x10) {
        v |= Qt::TextWrapAnywhere | Qt::TextDontClip;
        v &= ~int(Qt::TextSingleLine);
    }
    if (nFlags & 0x20) {
        v |= Qt::TextSingleLine;
        v &= ~int(Qt::TextWordWrap);
    }
    m_mapColumnAlign[nCol] = v;
}

int CKQQTListCtrl::ColumnAlign(int nCol) const
{
    auto it = m_mapColumnAlign.find(nCol);
    return it == m_mapColumnAlign.end() ? -1 : it->second;
}

QTableWidgetItem* CKQQTListCtrl::NewItem(int nCol, const wchar_t* pText) const
{
    auto* item = new QTableWidgetItem(WideToQString(pText));
    auto it = m_mapColumnAlign.find(nCol);
    if (it != m_mapColumnAlign.end()) item->setData(Qt::TextAlignmentRole, it->second);
    return item;
}

int CKQQTListCtrl::InsertItem(int nRow, const wchar_t* pText)
{
    m_bReportItemChanges = false;
    if (nRow < 0 || nRow > rowCount()) return -1;
    setRowCount(rowCount() + 1);
    setItem(nRow, 0, NewItem(0, pText));
    setRowHeight(nRow, m_nRowHeight);
    UpdateRowBackground(nRow);
    return nRow;
}

int CKQQTListCtrl::SetItemText(int nRow, int nCol, const wchar_t* pText)
{
    if (nRow < 0 || nRow >= rowCount() || nCol < 0 || nCol >= columnCount()) return 0;
    setItem(nRow, nCol, NewItem(nCol, pText));
    UpdateRowBackground(nRow);
    return 1;
}

int CKQQTListCtrl::GetItemText(int nRow, int nCol, wchar_t* pBuffer, int size) const
{
    if (nRow < 0 || nRow >= rowCount() || nCol < 0 || nCol >= columnCount()) return -1;
    const QTableWidgetItem* it = item(nRow, nCol);
    // At most size - 1 characters and a terminator; size <= 0 copies nothing.
    return KQ_CopyTextOut(it ? it->text() : QString(), pBuffer, size);
}

int CKQQTListCtrl::GetItemCount() const { return rowCount(); }

DWORD CKQQTListCtrl::GetItemData(int nRow) const
{
    if (nRow < 0 || nRow >= rowCount()) return 0xFFFFFFFFu;
    const QTableWidgetItem* it = item(nRow, 0);
    if (!it) return 0;
    return DWORD(it->data(Qt::UserRole).toUInt());
}

int CKQQTListCtrl::SetItemData(int nRow, DWORD dwData)
{
    if (nRow < 0 || nRow >= rowCount()) return 0;
    QTableWidgetItem* it = item(nRow, 0);
    if (!it) return 0;
    it->setData(Qt::UserRole, QVariant(uint(dwData)));
    return 1;
}

void CKQQTListCtrl::SetItemIcon(int nRow, int nCol, const wchar_t* pPath)
{
    QTableWidgetItem* it = item(nRow, nCol);
    if (it) it->setIcon(QIcon(WideToQString(pPath)));
}

void CKQQTListCtrl::SetToolTipText(int nRow, int nCol, const wchar_t* pText)
{
    QTableWidgetItem* it = item(nRow, nCol);
    if (it) it->setToolTip(WideToQString(pText));
}

void CKQQTListCtrl::PaintRow(int nRow, const QColor& colour)
{
    if (rowCount() == 0 || nRow < 0 || nRow >= rowCount()) return;
    for (int c = 0; c < columnCount(); ++c) {
        QTableWidgetItem* it = item(nRow, c);
        if (!it) {
            it = new QTableWidgetItem();
            setItem(nRow, c, it);
        }
        it->setBackground(colour);
    }
}

void CKQQTListCtrl::UpdateRowBackground(int nRow) { PaintRow(nRow, (nRow % 2 == 0) ? m_clrEvenRow : m_clrOddRow); }
void CKQQTListCtrl::SetRowColor(int nRow) { PaintRow(nRow, kMarkedRowColour); }

int CKQQTListCtrl::DeleteAllItems()
{
    for (int r = 0; r < rowCount(); ++r) {
        if (cellWidget(r, 7)) removeCellWidget(r, 7);
        if (cellWidget(r, 0)) removeCellWidget(r, 0);
    }
    m_mapBtnRow.clear();
    m_mapCheckRow.clear();
    m_mapProgressRow.clear();
    setRowCount(0);
    return 1;
}

void CKQQTListCtrl::DeleteSelectedItems(std::set<int>& rows)
{
    GetSelectRow(rows);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const int r = *it;
        if (r < 0 || r >= rowCount()) continue;
        if (cellWidget(r, 7)) removeCellWidget(r, 7);
        removeRow(r);
    }
}

void CKQQTListCtrl::SetItemSelected(int* pRows, int nCount, bool bSelect)
{
    if (!pRows || nCount <= 0 || columnCount() == 0) return;
    setRangeSelected(QTableWidgetSelectionRange(0, 0, nCount - 1, columnCount() - 1), bSelect);
}

int CKQQTListCtrl::IsSelected(int nRow)
{
    const QTableWidgetItem* it = item(nRow, 0);
    return (it && it->isSelected()) ? 1 : 0;
}

void CKQQTListCtrl::GetSelectRow(std::set<int>& rows)
{
    for (QTableWidgetItem* it : selectedItems()) rows.insert(it->row());
}

// ------------------------------------------------------------------ editors

void CKQQTListCtrl::EditorMode(int nCol) { m_vecEditColumns.push_back(nCol); }

void CKQQTListCtrl::SetItemEditable(int nRow, int nCol)
{
    QTableWidgetItem* it = item(nRow, nCol);
    if (!it) return;
    it->setFlags(it->flags() | Qt::ItemIsEditable);
    if (!m_bWidgetDBClickLinked) {
        // Made after the table's own link, so it runs after OnItemDBClicked.
        connect(this, &QAbstractItemView::doubleClicked, this, &CKQQTListCtrl::OnWidgetItemDBClicked);
        m_bWidgetDBClickLinked = true;
    }
}

void CKQQTListCtrl::SetItemEdit(int nRow, int nCol)
{
    QTableWidgetItem* it = item(nRow, nCol);
    if (!it) return;
    m_bReportItemChanges = false;
    it->setText(m_strEditOldText);
    m_bReportItemChanges = true;
}

void CKQQTListCtrl::CloseOpenEditor()
{
    if (m_nEditRow == -1) return;
    QTableWidgetItem* it = item(m_nEditRow, m_nEditCol);
    if (it) closePersistentEditor(it);
}

void CKQQTListCtrl::OnWidgetItemDBClicked(QModelIndex index)
{
    QTableWidgetItem* it = item(index.row(), index.column());
    if (!it) return;
    if (index.column() == 5) {
        m_strEditOldText = it->text();
        editItem(it);
        m_bReportItemChanges = true;
    } else {
        m_bReportItemChanges = false;
    }
}

void CKQQTListCtrl::OnWidgetItemChanged(QTableWidgetItem* pItem)
{
    if (!pItem || !parentWidget()) return;
    SendItemNotify(KQ_NM_ITEMCHANGED, pItem);
}

// ------------------------------------------------------------------ clicks and notifications

void CKQQTListCtrl::SendItemNotify(uint32_t nCode, QTableWidgetItem* pItem)
{
    KQ_NMITEMACTIVATE nm;
    std::memset(&nm, 0, sizeof nm);
    nm.iItem = pItem->row();
    nm.iSubItem = pItem->column();
    nm.lParam = int32_t(pItem->data(Qt::UserRole).toUInt());
    KQ_SendToParent(this, KQ_MSG_NOTIFY, nCode, &nm, uint32_t(m_nCtrlID));
}

void CKQQTListCtrl::mouseReleaseEvent(QMouseEvent* e)
{
    QTableWidget::mouseReleaseEvent(e);
    const bool bEndsDoubleClick = m_bReleaseEndsDoubleClick;
    m_bReleaseEndsDoubleClick = false;
    const QList<QTableWidgetItem*> sel = selectedItems();
    if (m_pEvent) m_pEvent->Selection_OnMouseRelease(sel.isEmpty() ? 0 : 1);
    if (!bEndsDoubleClick && !sel.isEmpty() && sel.size() == columnCount()) {
        QTableWidgetItem* first = item(sel.first()->row(), 0);
        OnItemClicked(first ? first : sel.first());
    }
}

void CKQQTListCtrl::mouseDoubleClickEvent(QMouseEvent* e)
{
    m_bReleaseEndsDoubleClick = true;
    QTableWidget::mouseDoubleClickEvent(e);
}

void CKQQTListCtrl::OnItemClicked(QTableWidgetItem* pItem)
{
    if (!pItem || !parentWidget()) return;
    CloseOpenEditor();
    clearSelection();
    const int row = pItem->row();
    for (int c = 0; c < columnCount(); ++c)
        if (QTableWidgetItem* it = item(row, c)) it->setSelected(true);
    SendItemNotify(KQ_NM_CLICK, pItem);
}

void CKQQTListCtrl::OnItemDBClicked(QTableWidgetItem* pItem)
{
    if (!pItem || !parentWidget()) return;
    CloseOpenEditor();
    if (std::find(m_vecEditColumns.begin(), m_vecEditColumns.end(), pItem->column()) != m_vecEditColumns.end()) {
        setCurrentItem(pItem);
        openPersistentEditor(pItem);
        editItem(pItem);
        m_nEditRow = pItem->row();
        m_nEditCol = pItem->column();
    }
    SendItemNotify(KQ_NM_DBLCLK, pItem);
}

// ------------------------------------------------------------------ sorting

void CKQQTListCtrl::SetHeaderSortEnable(int bEnable)
{
    if (bEnable && !m_bSortConnected) {
        connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CKQQTListCtrl::OnHeaderClicked);
        m_bSortConnected = 1;
    }
    if (!bEnable) horizontalHeader()->setSortIndicatorShown(false);
    m_bSortEnable = bEnable;
}

void CKQQTListCtrl::EmitHeadClickFun(int nCol)
{
    m_bForceAscending = true;
    OnHeaderClicked(nCol);
}

void CKQQTListCtrl::OnHeaderClicked(int nCol)
{
    if (!m_bSortEnable) return;
    QHeaderView* header = horizontalHeader();
    if (nCol <= 0 || cellWidget(0, nCol)) {
        header->setSortIndicatorShown(false);
        return;
    }
    header->setSortIndicatorShown(true);
    if (m_bForceAscending) {
        sortItems(nCol, Qt::AscendingOrder);
        m_bForceAscending = false;
    } else if (m_bSortDescending) {
        sortItems(nCol, Qt::AscendingOrder);
        m_bSortDescending = false;
    } else {
        sortItems(nCol, Qt::DescendingOrder);
        m_bSortDescending = true;
    }
    int col = nCol;
    KQ_SendToParent(this, KQ_MSG_NOTIFY, KQ_NM_HEADERCLICK, &col, uint32_t(m_nCtrlID));
}

// ------------------------------------------------------------------ other slots

void CKQQTListCtrl::OnCellChanged(int, int, int) { viewport()->update(); }
void CKQQTListCtrl::OnVerPosBarChanged(int) {}
void CKQQTListCtrl::OnHeaderPosChanged1(int nPos) { qDebug("h1 pos change %d", nPos); }
void CKQQTListCtrl::OnrangeChanged(int, int max) { m_nHScrollMax = max; }

void CKQQTListCtrl::OnHeaderPosChanged(int nPos)
{
    if (!m_pHeaderCheckCell) return;
    const int probeRow = nPos != 0 ? 1 : 0;
    if (rowCount() > 0) {
        if (QWidget* w = cellWidget(probeRow, 0)) m_pHeaderCheckCell->move(w->x(), m_pHeaderCheckCell->y());
    } else {
        m_pHeaderCheckCell->setVisible(nPos == 0);
    }
    Purge(m_mapProgressRow);
    if (m_mapProgressRow.empty()) return;
    auto sumWidths = [this](int from, int to) {
        int s = 0;
        for (int c = std::max(from, 0); c <= to && c < columnCount(); ++c) s += columnWidth(c);
        return s;
    };
    int x6, x7;
    if (nPos < m_nHScrollMax) {
        x6 = sumWidths(nPos, 5);
        x7 = sumWidths(nPos, 6);
    } else {
        x6 = width() - sumWidths(6, columnCount() - 1);
        x7 = width() - sumWidths(7, columnCount() - 1);
    }
    for (int r = 0; r < rowCount(); ++r) {
        QWidget* w6 = cellWidget(r, 6);
        if (!w6) continue;
        w6->move(x6, w6->y());
        if (QWidget* w7 = cellWidget(r, 7)) w7->move(x7, w7->y());
    }
}

// ------------------------------------------------------------------ cells

CKQQTView* CKQQTListCtrl::NewCellContainer(int nRow, int nCol, IKQViewEvent* pSink)
{
    // Qt leaves a widget for a cell outside the table where it was made, a stray child
    // drawn over the list; such a cell gets nothing and registers nothing.
    if (nRow < 0 || nRow >= rowCount() || nCol < 0 || nCol >= columnCount()) return nullptr;
    auto* view = new CKQQTView(pSink);
    view->setParent(this);
    view->SetBGClr(0xFFFFFFFFu);
    view->setFocusPolicy(Qt::NoFocus);
    if (pSink) {
        m_vecSinkContainers.erase(std::remove_if(m_vecSinkContainers.begin(), m_vecSinkContainers.end(),
                                                 [](const QPointer<CKQQTView>& p) { return p.isNull(); }),
                                  m_vecSinkContainers.end());
        m_vecSinkContainers.emplace_back(view);
    }
    setCellWidget(nRow, nCol, view);   // a widget already there is discarded
    return view;
}

void CKQQTListCtrl::SetItemWidget(int nRow, int nCol, const wchar_t* pText1, const wchar_t* pText2,
                                  const wchar_t* pText3, ImageButtonStyle style1, ImageButtonStyle style2,
                                  ImageButtonStyle style3)
{
    CKQQTView* view = NewCellContainer(nRow, nCol, nullptr);
    if (!view) return;
    view->m_nRowTop = (m_nRowHeight - kOperateBtnSize) / 2;
    const wchar_t* texts[3] = {pText1, pText2, pText3};
    const ImageButtonStyle* styles[3] = {&style1, &style2, &style3};
    Purge(m_mapBtnRow);
    for (int i = 0; i < 3; ++i) {
        if (!texts[i]) continue;
        auto* btn = new CKQListCellButton(kOperateBtnIds[i]);
        btn->setFixedSize(kOperateBtnSize, kOperateBtnSize);
        btn->SetSkin(*styles[i]);
        btn->setToolTip(WideToQString(texts[i]));
        m_mapBtnRow[btn] = Entry<CKQListCellButton>{btn, nRow};
        connect(btn, &QAbstractButton::clicked, this, &CKQQTListCtrl::OnClicked);
        view->AddButton(btn);
        btn->show();   // created visible
    }
}

void CKQQTListCtrl::AddOperateBtn(int nRow, int nCol, const wchar_t*, int, ImageButtonStyle, int nWidth, int nHeight)
{
    CKQQTView* view = NewCellContainer(nRow, nCol, nullptr);
    if (!view || nCol != kProgressColumn) return;
    auto* bar = new CKQListCellProgress(kProgressCellId);
    bar->resize(nWidth, nHeight);
    bar->SetPos(0);
    Purge(m_mapProgressRow);
    m_mapProgressRow[bar] = Entry<CKQListCellProgress>{bar, nRow};
    view->m_nRowTop = (m_nRowHeight - nHeight) / 2;
    view->AddProgressCtrl(bar);
    bar->show();   // created visible
}

void CKQQTListCtrl::SetItemProgress(int nRow, int nCol, unsigned nID, ImageProgressCtrlStyle style)
{
    CKQQTView* view = NewCellContainer(nRow, nCol, nullptr);
    if (!view) return;
    auto* bar = new CKQListCellProgress(int(nID));
    bar->resize(100, kCellBoxSize);
    bar->SetSkin(style);
    bar->SetPos(0);
    Purge(m_mapProgressRow);
    m_mapProgressRow[bar] = Entry<CKQListCellProgress>{bar, nRow};
    view->m_nRowTop = (m_nRowHeight - kCellBoxSize) / 2;
    view->AddProgressCtrl(bar);
    bar->show();   // created visible
}

void CKQQTListCtrl::SetProgress(int nRow, int nPos)
{
    Purge(m_mapProgressRow);
    for (auto& kv : m_mapProgressRow) {
        if (kv.second.row == nRow) {
            kv.second.widget->SetPos(nPos);
            return;
        }
    }
}

void CKQQTListCtrl::SetItemShow(int nRow, int, unsigned nID, bool bShow)
{
    Purge(m_mapBtnRow);
    Purge(m_mapProgressRow);
    for (auto& kv : m_mapBtnRow) {
        if (kv.second.row == nRow && kv.second.widget->GetDlgCtrlID() == int(nID)) {
            kv.second.widget->setVisible(bShow);
            return;
        }
    }
    for (auto& kv : m_mapProgressRow) {
        if (kv.second.row == nRow && kv.second.widget->GetDlgCtrlID() == int(nID)) {
            kv.second.widget->setVisible(bShow);
            return;
        }
    }
}

void CKQQTListCtrl::DeleteOperateBtn(int nRow, int nCol, unsigned nID)
{
    if (nCol != kProgressColumn) return;
    Purge(m_mapProgressRow);
    for (auto it = m_mapProgressRow.begin(); it != m_mapProgressRow.end();) {
        CKQListCellProgress* bar = it->second.widget;
        if (bar->GetDlgCtrlID() != int(nID)) {
            ++it;
        } else if (it->second.row == nRow) {
            it = m_mapProgressRow.erase(it);
            bar->hide();
            delete bar;
        } else {
            if (it->second.row > nRow) --it->second.row;
            ++it;
        }
    }
}

void CKQQTListCtrl::SetBtnEnable(int nRow, bool bEnable)
{
    Purge(m_mapBtnRow);
    for (auto& kv : m_mapBtnRow)
        if (kv.second.row == nRow) kv.second.widget->setEnabled(bEnable);
}

void CKQQTListCtrl::SetItemCheckWidget(int nRow, int nCol, ImageRadioBox style)
{
    CKQQTView* view = NewCellContainer(nRow, nCol, nullptr);
    if (!view) return;
    auto* box = new CKQListCellCheck(int(KQ_ID_LIST_ROW_CHECK), this);
    box->resize(kCellBoxSize, kCellBoxSize);
    box->SetSkin(style);
    Purge(m_mapCheckRow);
    m_mapCheckRow[box] = Entry<CKQListCellCheck>{box, nRow};
    m_mapRowCheckCell[nRow] = view;
    view->m_nRowTop = (m_nRowHeight - kCellBoxSize) / 2;
    view->AddRadioBox(box);
    box->show();   // created visible
}

int CKQQTListCtrl::InsertColumnCheck(int nCol, ImageRadioBox style)
{
    auto* view = new CKQQTView(nullptr);
    view->setParent(this);
    view->SetBGClr(0xFFFFFFFFu);
    view->setFocusPolicy(Qt::NoFocus);
    auto* box = new CKQListCellCheck(int(KQ_ID_LIST_HEADER_CHECK), this);
    box->resize(kCellBoxSize, kCellBoxSize);
    box->SetSkin(style);
    view->m_nRowTop = (m_nHeaderHeight - kCellBoxSize) / 2;
    view->AddRadioBox(box);
    box->show();   // created visible
    // Over the column's header section.
    QHeaderView* header = horizontalHeader();
    const int x = header->x() + std::max(0, header->sectionViewportPosition(std::max(nCol, 0)));
    const int w = nCol >= 0 && nCol < columnCount() ? columnWidth(nCol) : 10 + kCellBoxSize + 10;
    view->setGeometry(x, header->y(), std::max(w, 10 + kCellBoxSize + 10), m_nHeaderHeight);
    view->show();
    view->raise();
    m_pHeaderCheckCell = view;
    m_pHeaderCheck = box;
    return 0;
}

CKQListCellCheck* CKQQTListCtrl::FirstRowCheck(int nRow)
{
    Purge(m_mapCheckRow);
    for (auto& kv : m_mapCheckRow)
        if (kv.second.row == nRow) return kv.second.widget;
    return nullptr;
}

int CKQQTListCtrl::IsCheck(int nRow)
{
    CKQListCellCheck* box = FirstRowCheck(nRow);
    return box ? box->GetCheck() : 0;
}

int CKQQTListCtrl::SetCheck(int nRow, int bCheck)
{
    CKQListCellCheck* box = FirstRowCheck(nRow);
    if (!box) return 0;
    box->SetCheck(bCheck);
    return 1;
}

void CKQQTListCtrl::SetAllCheck(int bCheck)
{
    if (m_pHeaderCheck) m_pHeaderCheck->SetCheck(bCheck);
}

void CKQQTListCtrl::SetItemPicture(int nRow, int nCol, const wchar_t* pName)
{
    CKQQTView* view = NewCellContainer(nRow, nCol, static_cast<IKQViewEvent*>(this));
    if (!view) return;
    const int top = (m_nRowHeight - kCellBoxSize) / 2;
    view->m_nRowTop = top;
    if (!pName) return;
    auto* pic = new CKQListCellPicture();
    pic->setParent(view);
    pic->setGeometry(100, top, kCellBoxSize, kCellBoxSize);
    pic->SetImage(pName);
    pic->show();
}

// ------------------------------------------------------------------ cell events

void CKQQTListCtrl::OnClicked()
{
    auto* btn = qobject_cast<CKQListCellButton*>(sender());
    if (!btn) return;
    auto found = m_mapBtnRow.find(btn);
    if (found == m_mapBtnRow.end() || found->second.widget.isNull()) return;
    const int row = found->second.row;
    const int id = btn->GetDlgCtrlID();
    OnItemClicked(item(row, 0));
    if (m_pEvent) m_pEvent->OnButton(id, row);
    KQ_SendCommandToParent(this, uint32_t(id));
}

void CKQQTListCtrl::RADIO_OnClicked(int bChecked, int nID, tagPOINT)
{
    if (nID == int(KQ_ID_LIST_HEADER_CHECK)) OnAllCheckClicked();
    else OnCheckClicked(bChecked);
}

void CKQQTListCtrl::OnAllCheckClicked()
{
    const int state = m_pHeaderCheck ? m_pHeaderCheck->GetCheck() : 0;
    Purge(m_mapCheckRow);
    for (auto& kv : m_mapCheckRow) kv.second.widget->SetCheck(state);
    KQ_SendCommandToParent(this, KQ_ID_LIST_HEADER_CHECK);
}

void CKQQTListCtrl::OnCheckClicked(BOOL bCheck)
{
    qDebug("CKQQTListCtrl::OnCheckClicked");
    if (bCheck) {
        int all = 1;
        Purge(m_mapCheckRow);
        for (auto& kv : m_mapCheckRow) {
            if (kv.second.widget->GetCheck() == 0) {
                all = 0;
                break;
            }
        }
        if (m_pHeaderCheck) m_pHeaderCheck->SetCheck(all);
    } else if (m_pHeaderCheck) {
        m_pHeaderCheck->SetCheck(0);
    }
    KQ_SendCommandToParent(this, KQ_ID_LIST_ROW_CHECK);
}

void CKQQTListCtrl::OnLButtonDown(unsigned, tagPOINT pt)
{
    QTableWidgetItem* it = itemAt(QPoint(pt.x, pt.y));
    if (it) setCurrentItem(it);
}

std::vector<std::pair<CKQListCellProgress*, int>> CKQQTListCtrl::ProgressRegistry() const
{
    std::vector<std::pair<CKQListCellProgress*, int>> v;
    for (const auto& kv : m_mapProgressRow)
        if (!kv.second.widget.isNull()) v.emplace_back(kv.second.widget.data(), kv.second.row);
    return v;
}

QWidget* CKQQTListCtrl::HeaderCheckCell() const { return m_pHeaderCheckCell.data(); }
