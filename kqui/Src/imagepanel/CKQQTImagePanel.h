#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QScrollBar>
#include <QSize>
#include <QString>
#include <QWidget>
#include <vector>

#include "KQImagePanel.h"

class CKQQTImagePanel : public QWidget, public CKQImagePanel {
    Q_OBJECT
public:
    explicit CKQQTImagePanel(IKQImagePanelEvent* pEvent);
    ~CKQQTImagePanel() override;

    int Create(const wchar_t* pText, const tagRECT& rect, void* pParent, unsigned int nID) override;
    void SetCursor() override {}
    int SetSkin(UIImagePanelStyle* pStyle) override;
    void ShowWindow(int bShow) override;
    void MoveWindow(tagRECT* pRect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    int GetCount() const override;
    int AddItem(const wchar_t* pPath, const wchar_t* pFileName, const wchar_t* pType, const wchar_t* pStart,
                const wchar_t* pEnd) override;
    void ClearItems() override;
    void DelByItemName(const wchar_t* pFileName) override;
    void SetScrollType(DISPLAY_TYPE) override {}
    const wchar_t* GetHotImagePath() override;

    // For the owner's checks: the placed rectangle of an item (empty when not placed),
    // and the hovered and selected indexes.
    QRect ItemRect(int index) const;
    int HoverIndex() const { return m_nHover; }
    int SelectedIndex() const { return m_nSelected; }
    QString ValueText(int row) const { return (row >= 0 && row < 4) ? m_rows[row].text : QString(); }

public slots:
    void OnScrollBarChanged(int value);
    void OnDoubleClick() {}

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Item {
        QString path, fileName, type, start, end;
        QPixmap image;
    };
    struct Row {
        QRect caption, value;
        QString text;
    };
    void Layout();
    void UpdateScrollRange();
    int TotalWidth() const;
    QRect FirstRect() const;
    int HitTest(const QPoint& pt);
    // The list changed: indexes into it no longer name the same items.
    void ResetIndexes();

    std::vector<Item> m_items;
    int m_nHover = -1;
    int m_nSelected = -1;
    QColor m_background{255, 255, 255};
    int m_nSpacing = 3;
    QSize m_margin{3, 3};
    QRect m_rcThumb{0, 0, 0, 0};
    Row m_rows[4];   // type, name, start, end
    int m_nInfoWidth = 200;
    QScrollBar* m_pScroll = nullptr;
    QRect m_rcArea;
    QRect m_rcInfo;
};
