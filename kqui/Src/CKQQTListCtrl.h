// CKQQTListCtrl: the report-style list of the framework over QTableWidget. Rows of text
// cells, one 32-bit user value per row (in the first cell), striped row backgrounds,
// header sorting, in-place editors, and widgets in cells (operate buttons, check boxes,
// progress bars, pictures) found again through registries keyed by widget.
// Mouse releases and operate-button clicks go to the IKQListCtrlEvent sink; clicks, double
// clicks, header clicks and edits go to the Qt parent as notifications (78, code, block, id).
#pragma once

#include <map>
#include <vector>

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QTableWidget>

#include "KQInterfaces.h"

class CKQQTView;
class CKQListCellButton;
class CKQListCellCheck;
class CKQListCellProgress;

class CKQQTListCtrl : public QTableWidget,
                      public CKQListCtrl,
                      public IKQRadioBoxEvent,
                      public IKQProgressCtrlEvent,
                      public IKQViewEvent {
    Q_OBJECT
public:
    explicit CKQQTListCtrl(IKQListCtrlEvent* pEvent);
    ~CKQQTListCtrl() override;

    // CKQListCtrl
    int Create(DWORD dwStyle, const tagRECT& rect, void* pParent, unsigned nID, bool bFlag) override;
    int SetSkin(ListCtrlStyle* pStyle) override;
    void ShowWindow(int bShow) override;
    void MoveWindow(tagRECT* pRect) override;
    void MoveWindow(int x, int y, int cx, int cy) override;
    int GetItemCount() const override;
    DWORD GetItemData(int nRow) const override;
    int GetItemText(int nRow, int nCol, wchar_t* pBuffer, int size) const override;
    int GetNextSelectedItem(void*&) const override { return -1; }
    int SetCheck(int nRow, int bCheck) override;
    int SetItemData(int nRow, DWORD dwData) override;
    int SetItemText(int nRow, int nCol, const wchar_t* pText) override;
    int SubItemHitTest(void*) override { return -1; }
    int InsertColumn(int nCol, const wchar_t* pHeading, int nFormat, int nWidth, int nSubItem) override;
    int InsertColumnCheck(int nCol, ImageRadioBox style) override;
    int InsertItem(int nRow, const wchar_t* pText) override;
    int DeleteAllItems() override;
    void DeleteSelectedItems(std::set<int>& rows) override;
    void SetItemSelected(int* pRows, int nCount, bool bSelect) override;
    int SetColumnWidth(int nCol, int nWidth) override;
    void SetColumnTextAlign(int nCol, unsigned nFlags) override;
    void SetItemWidget(int nRow, int nCol, const wchar_t* pText1, const wchar_t* pText2, const wchar_t* pText3,
                       ImageButtonStyle style1, ImageButtonStyle style2, ImageButtonStyle style3) override;
    void SetItemProgress(int nRow, int nCol, unsigned nID, ImageProgressCtrlStyle style) override;
    void SetItemCheckWidget(int nRow, int nCol, ImageRadioBox style) override;
    void SetItemIcon(int nRow, int nCol, const wchar_t* pPath) override;
    void SetObjectName(const wchar_t* pName) override;
    void SetHorizontalHeaderVisible(int bShow) override;
    void ScrollToBottom() override;
    void SetToolTipText(int nRow, int nCol, const wchar_t* pText) override;
    void SetShowGrid(int bShow) override;
    void SetColumnHeaderText(int nCol, const wchar_t* pText) override;
    void EnableWindow(int bEnable) override;
    void SetSelectionStyle(unsigned nMode) override;
    void EditorMode(int nCol) override;
    int IsSelected(int nRow) override;
    int IsCheck(int nRow) override;
    void GetSelectRow(std::set<int>& rows) override;
    void SetHeaderSortEnable(int bEnable) override;
    void SetColumnHidden(int nCol, bool bHide) override;
    void SetVerticalHeaderHide() override;
    void SetSortIndicatorShown(int bShow) override;
    void SetItemEditable(int nRow, int nCol) override;
    void SetItemEdit(int nRow, int nCol) override;
    void SetRowColor(int nRow) override;
    void EmitHeadClickFun(int nCol) override;
    void AddOperateBtn(int nRow, int nCol, const wchar_t* pText, int nID, ImageButtonStyle style, int nWidth,
                       int nHeight) override;
    void SetBtnEnable(int nRow, bool bEnable) override;
    void SetAllCheck(int bCheck) override;
    void SetItemShow(int nRow, int nCol, unsigned nID, bool bShow) override;
    void SetProgress(int nRow, int nPos) override;
    void DeleteOperateBtn(int nRow, int nCol, unsigned nID) override;
    void SetItemPicture(int nRow, int nCol, const wchar_t* pName) override;
    void DeleteCheckedRows(std::set<int>&) override {}

    // IKQRadioBoxEvent: the header box (2132) or a row box toggled.
    void RADIO_OnClicked(int bChecked, int nID, tagPOINT pt) override;
    // IKQProgressCtrlEvent: the bars never call these.
    void PROGRESS_OnLButtonDown() override {}
    void PROGRESS_OnLButtonUp() override {}
    void PROGRESS_OnMouseMove() override {}
    // IKQViewEvent: a click on a picture cell's container makes that item current.
    void OnLButtonDown(unsigned nFlags, tagPOINT pt) override;

    virtual void Reserved() {}

    // Read-only views for inspection.
    const QColor& EvenRowColor() const { return m_clrEvenRow; }
    const QColor& OddRowColor() const { return m_clrOddRow; }
    int RowHeight() const { return m_nRowHeight; }
    int HeaderHeight() const { return m_nHeaderHeight; }
    int ColumnAlign(int nCol) const;
    bool SortDescending() const { return m_bSortDescending; }
    // Rows registered for the live progress bars, in registry order.
    std::vector<std::pair<CKQListCellProgress*, int>> ProgressRegistry() const;
    QWidget* HeaderCheckCell() const;

public slots:
    void OnAllCheckClicked();
    void OnItemDBClicked(QTableWidgetItem* pItem);
    void OnClicked();
    void OnCheckClicked(BOOL bCheck);
    void OnCellChanged(int, int, int);
    void OnHeaderClicked(int nCol);
    void OnWidgetItemDBClicked(QModelIndex index);
    void OnWidgetItemChanged(QTableWidgetItem* pItem);
    void OnrangeChanged(int min, int max);
    void OnHeaderPosChanged(int nPos);
    void OnVerPosBarChanged(int nPos);
    void OnHeaderPosChanged1(int nPos);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    // A registry entry: the widget (null once Qt deleted it) and its row.
    template <class W>
    struct Entry {
        QPointer<W> widget;
        int row;
    };
    template <class W>
    using Registry = std::map<W*, Entry<W>>;
    template <class W>
    static void Purge(Registry<W>& reg);

    void UpdateRowBackground(int nRow);
    void PaintRow(int nRow, const QColor& colour);
    void OnItemClicked(QTableWidgetItem* pItem);
    void SendItemNotify(uint32_t nCode, QTableWidgetItem* pItem);
    void CloseOpenEditor();
    CKQQTView* NewCellContainer(int nRow, int nCol, IKQViewEvent* pSink);
    QTableWidgetItem* NewItem(int nCol, const wchar_t* pText) const;
    CKQListCellCheck* FirstRowCheck(int nRow);

    QStringList m_lstHeaderLabels;
    int m_nCtrlID;
    QColor m_clrEvenRow;
    QColor m_clrOddRow;
    int m_nRowHeight;
    int m_nHeaderHeight;
    int m_nEditRow;
    int m_nEditCol;
    bool m_bSortDescending;
    bool m_bForceAscending;
    std::vector<int> m_vecEditColumns;
    Registry<CKQListCellButton> m_mapBtnRow;
    Registry<CKQListCellCheck> m_mapCheckRow;
    std::map<int, QPointer<CKQQTView>> m_mapRowCheckCell;
    Registry<CKQListCellProgress> m_mapProgressRow;
    std::map<int, int> m_mapColumnAlign;
    QString m_strEditOldText;
    QPointer<CKQQTView> m_pHeaderCheckCell;
    QPointer<CKQListCellCheck> m_pHeaderCheck;
    int m_bSortEnable;
    int m_bSortConnected;
    int m_nHScrollMax;
    bool m_bReportItemChanges;
    bool m_bWidgetDBClickLinked;
    // The next release ends a double click: the double click was the click, and its
    // release must not close the editor the double click opened.
    bool m_bReleaseEndsDoubleClick = false;
    // Containers whose sink is this object: destroyed before this object is.
    std::vector<QPointer<CKQQTView>> m_vecSinkContainers;
};
