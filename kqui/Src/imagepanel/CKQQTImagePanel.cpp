#include "imagepanel/CKQQTImagePanel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "KQControlHelpers.h"
#include "KQSkinValues.h"
#include "KQText.h"

CKQQTImagePanel::CKQQTImagePanel(IKQImagePanelEvent* pEvent) : QWidget(nullptr), CKQImagePanel(pEvent)
{
    m_pScroll = new QScrollBar(Qt::Horizontal, this);
    m_pScroll->hide();
    setMouseTracking(true);
}

CKQQTImagePanel::~CKQQTImagePanel() {}

int CKQQTImagePanel::Create(const wchar_t*, const tagRECT& rect, void* pParent, unsigned int)
{
    setParent(static_cast<QWidget*>(pParent));
    setGeometry(KQ_CreateRect(rect));
    Layout();
    m_pScroll->show();
    connect(m_pScroll, &QScrollBar::valueChanged, this, &CKQQTImagePanel::OnScrollBarChanged, Qt::UniqueConnection);
    return 1;
}

int CKQQTImagePanel::SetSkin(UIImagePanelStyle* pStyle)
{
    if (!pStyle) return 0;
    m_background = ParseColorW((*pStyle)[12].c_str());
    m_rcThumb = QRect(0, 0, pStyle->nThumbWidth, pStyle->nThumbHeight);
    m_margin = QSize(pStyle->nMarginWidth, pStyle->nMarginHeight);
    m_nSpacing = pStyle->nSpacing;
    UpdateScrollRange();
    update();
    return 1;
}

void CKQQTImagePanel::ShowWindow(int bShow) { setVisible(bShow != 0); }
void CKQQTImagePanel::MoveWindow(tagRECT* pRect)
{
    if (pRect) setGeometry(KQ_MoveRect(*pRect));
}
void CKQQTImagePanel::MoveWindow(int x, int y, int w, int h) { setGeometry(x, y, w, h); }
int CKQQTImagePanel::GetCount() const { return int(m_items.size()); }

int CKQQTImagePanel::AddItem(const wchar_t* pPath, const wchar_t* pFileName, const wchar_t* pType,
                             const wchar_t* pStart, const wchar_t* pEnd)
{
    Item item;
    item.path = WideToQString(pPath);
    item.fileName = WideToQString(pFileName);
    for (const Item& it : m_items)
        if (it.path == item.path && it.fileName == item.fileName) return 0;
    item.type = WideToQString(pType);
    item.start = WideToQString(pStart);
    item.end = WideToQString(pEnd);
    if (!item.path.isEmpty()) item.image.load(item.path);
    m_items.push_back(item);
    UpdateScrollRange();
    update();
    return 1;
}

void CKQQTImagePanel::ClearItems()
{
    m_items.clear();
    ResetIndexes();
    UpdateScrollRange();
    update();
}

void CKQQTImagePanel::DelByItemName(const wchar_t* pFileName)
{
    const QString name = WideToQString(pFileName);
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (it->fileName == name) {
            m_items.erase(it);
            ResetIndexes();
            break;
        }
    }
    UpdateScrollRange();
}

void CKQQTImagePanel::ResetIndexes()
{
    m_nHover = -1;
    m_nSelected = -1;
}

const wchar_t* CKQQTImagePanel::GetHotImagePath()
{
    // One buffer for every panel, valid until the next call; paths are cut to its size.
    static wchar_t s_buffer[4096];
    if (m_nSelected < 0 || m_nSelected >= int(m_items.size())) return nullptr;
    KQ_CopyTextOut(m_items[size_t(m_nSelected)].path, s_buffer, int(sizeof(s_buffer) / sizeof(s_buffer[0])));
    return s_buffer;
}

void CKQQTImagePanel::Layout()
{
    const QRect r = rect();
    const int W = width();
    const int I = m_nInfoWidth;
    QRect bar = r;
    bar.setRight(r.right() - I);
    bar.setTop(r.bottom() - 14);
    m_pScroll->setGeometry(bar);
    m_pScroll->setRange(0, 0);
    m_pScroll->setPageStep(W);
    m_pScroll->setSingleStep(W / 10);
    m_rcArea = r;
    m_rcArea.setRight(r.right() - I);
    m_rcArea.setBottom(r.bottom() - 14);
    m_rcInfo = r;
    m_rcInfo.setLeft(r.right() - I);
    for (int i = 0; i < 4; ++i) {
        m_rows[i].caption = QRect(W - I, 5 + 20 * i, 70, 20);
        m_rows[i].value = QRect(m_rows[i].caption.right() + 5, 5 + 20 * i, 120, 20);
    }
    UpdateScrollRange();
}

int CKQQTImagePanel::TotalWidth() const
{
    const int n = int(m_items.size());
    return n * m_rcThumb.width() + (n - 1) * m_nSpacing + 2 * m_margin.width();
}

void CKQQTImagePanel::UpdateScrollRange()
{
    const int aw = m_rcArea.width();
    m_pScroll->setRange(0, std::max(TotalWidth(), aw) - aw);
}

QRect CKQQTImagePanel::FirstRect() const
{
    const int extra = m_rcArea.width() - TotalWidth();
    return m_rcThumb.translated(std::max(extra / 2, 0), 0)
        .translated(m_margin.width() - m_pScroll->value(), m_margin.height());
}

QRect CKQQTImagePanel::ItemRect(int index) const
{
    QRect rc = FirstRect();
    for (int i = 0; i < int(m_items.size()); ++i) {
        if (rc.left() >= m_rcArea.right()) break;
        if (i == index) return rc;
        rc.translate(m_rcThumb.width() + m_nSpacing, 0);
    }
    return QRect();
}

int CKQQTImagePanel::HitTest(const QPoint& pt)
{
    m_nHover = -1;
    QRect rc = FirstRect();
    for (int i = 0; i < int(m_items.size()); ++i) {
        if (rc.left() >= m_rcArea.right()) break;
        if (rc.contains(pt)) return i;
        rc.translate(m_rcThumb.width() + m_nSpacing, 0);
    }
    return -1;
}

void CKQQTImagePanel::OnScrollBarChanged(int) { update(); }

void CKQQTImagePanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(m_rcArea, m_background);
    for (Row& row : m_rows) row.text.clear();
    QRect rc = FirstRect();
    const int s = m_nSpacing;
    for (int i = 0; i < int(m_items.size()); ++i) {
        if (rc.left() >= m_rcArea.right()) break;
        const Item& item = m_items[size_t(i)];
        if (i == m_nHover) {
            p.drawPixmap(rc.adjusted(-s, -s, s, s), item.image);
            m_rows[0].text = item.type;
            m_rows[1].text = item.fileName;
            m_rows[2].text = item.start;
            m_rows[3].text = item.end;
        } else {
            p.drawPixmap(rc, item.image);
        }
        if (i == m_nSelected) {
            p.fillRect(rc, QColor(69, 136, 255));
            p.drawPixmap(rc.adjusted(1, 1, -1, -1), item.image);
        }
        rc.translate(m_rcThumb.width() + s, 0);
    }
    p.fillRect(m_rcInfo, QColor(92, 101, 118));
    static const char* const kCaptions[4] = {"Type", "Name", "Start Time", "End Time"};
    for (int i = 0; i < 4; ++i) {
        p.drawText(m_rows[i].caption, Qt::AlignRight | Qt::AlignVCenter, QString::fromLatin1(kCaptions[i]));
        p.drawText(m_rows[i].value, Qt::AlignCenter, m_rows[i].text);
    }
}

void CKQQTImagePanel::resizeEvent(QResizeEvent* event)
{
    Layout();
    QWidget::resizeEvent(event);
}

void CKQQTImagePanel::mouseMoveEvent(QMouseEvent* event)
{
    m_nHover = HitTest(event->position().toPoint());
    update();
}

void CKQQTImagePanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_nSelected = HitTest(event->position().toPoint());
    if (m_pEvent && m_nSelected >= 0) {
        const std::wstring path = QStringToWide(m_items[size_t(m_nSelected)].path);
        m_pEvent->IMGPNL_OnPlayImage(path.c_str());
    }
    update();
}

void CKQQTImagePanel::wheelEvent(QWheelEvent* event)
{
    QApplication::postEvent(m_pScroll, event->clone());
    event->accept();
}
