#include "CKQQTComboBox.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPainter>
#include <QScreen>

#include "KQControlHelpers.h"
#include "KQEntry.h"
#include "KQSkinStyles.h"
#include "KQSkinValues.h"
#include "KQText.h"

Q_LOGGING_CATEGORY(lcKQCombo, "kqui.combobox", QtWarningMsg)

const char* const CKQQTComboBox::kPopupStyleSheet =
    "QComboBox {subcontrol-position: bottom;}QComboBox QAbstractItemView {border: 1px solid darkgray;"
    "border-top-width: 0px;background-color: rgb(237,239,245);selection-background-color: rgb(112,178,255);"
    "subcontrol-origin: content;background-clip:content;position: absolute;}"
    "QComboBox QAbstractItemView::item:selected {Background: rgba(255,0,0,50%);}";

CKQQTComboBox::CKQQTComboBox(IKQComboBoxEvent* pEvent) : QComboBox(nullptr), CKQComboBox(pEvent)
{
    setFrame(false);
    setMouseTracking(true);
    view()->viewport()->setFocusPolicy(Qt::NoFocus);
    connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, &CKQQTComboBox::OnSelectChanged);
}

CKQQTComboBox::~CKQQTComboBox() = default;

int CKQQTComboBox::Create(DWORD dwStyle, const tagRECT& rc, void* pParent, unsigned nID)
{
    setParent(static_cast<QWidget*>(pParent));
    setGeometry(KQ_CreateRect(rc));
    m_nCtrlID = int(nID);
    setVisible(KQ_IsVisibleStyle(dwStyle));
    return 1;
}

int CKQQTComboBox::SetSkin(ImageComboBoxStyle* pStyle)
{
    if (!pStyle) return 0;
    m_pixSkin = KQ_LoadSkinPixmap((*pStyle)[0].c_str());
    for (int k = 1; k <= 7; ++k)
        if (!(*pStyle)[k].empty()) m_rcSource[k - 1] = ParseQRectW((*pStyle)[k].c_str());
    setStyleSheet(QString::fromLatin1(kPopupStyleSheet));
    return 1;
}

void CKQQTComboBox::ShowWindow(int bShow) { setVisible(bShow != 0); }
void CKQQTComboBox::MoveWindow(tagRECT* pRect)
{
    if (pRect) MoveWindow(pRect->left, pRect->top, pRect->right - pRect->left + 1, pRect->bottom - pRect->top + 1);
}
void CKQQTComboBox::MoveWindow(int x, int y, int w, int h) { setGeometry(x, y, w, h); }

int CKQQTComboBox::AddString(const wchar_t* pText)
{
    // A transparent 1 x 25 icon keeps every row of the list at least 25 pixels high.
    QPixmap pix(1, 25);
    pix.fill(Qt::transparent);
    QIcon icon(pix);
    setIconSize(QSize(1, 25));
    disconnect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, &CKQQTComboBox::OnSelectChanged);
    addItem(icon, WideToQString(pText));
    connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, &CKQQTComboBox::OnSelectChanged);
    return count() - 1;
}

int CKQQTComboBox::DeleteString(unsigned nIndex)
{
    if (nIndex >= unsigned(count())) return -1;
    disconnect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, &CKQQTComboBox::OnSelectChanged);
    removeItem(int(nIndex));
    connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, &CKQQTComboBox::OnSelectChanged);
    return count();
}

int CKQQTComboBox::GetLBText(int nIndex, wchar_t* pBuffer, int size) const
{
    if (nIndex < 0 || nIndex >= count()) return -1;
    return KQ_CopyTextOut(itemText(nIndex), pBuffer, size);
}

int CKQQTComboBox::GetCurSel() const { return currentIndex(); }

int CKQQTComboBox::SetCurSel(int nIndex)
{
    if (nIndex < 0 || nIndex >= count()) return -1;
    setCurrentIndex(nIndex);
    return currentIndex();
}

int CKQQTComboBox::GetCount() const { return count(); }
void CKQQTComboBox::EnableWindow(int bEnable) { setEnabled(bEnable != 0); }

void CKQQTComboBox::OnSelectChanged(int nIndex)
{
    if (m_pEvent) m_pEvent->SelectChanged(m_nCtrlID, nIndex);
    RepaintParent();
}

void CKQQTComboBox::RepaintParent()
{
    if (QWidget* parent = parentWidget()) parent->update();
}

bool CKQQTComboBox::PopupActive() const
{
    QWidget* popup = view() ? view()->window() : nullptr;
    return popup && popup->isActiveWindow();
}

void CKQQTComboBox::mousePressEvent(QMouseEvent* e)
{
    m_nState = STATE_PRESSED;
    RepaintParent();
    QComboBox::mousePressEvent(e);
}

void CKQQTComboBox::mouseReleaseEvent(QMouseEvent* e)
{
    m_nState = STATE_NORMAL;
    RepaintParent();
    QComboBox::mouseReleaseEvent(e);
}

void CKQQTComboBox::mouseMoveEvent(QMouseEvent* e)
{
    RepaintParent();
    QComboBox::mouseMoveEvent(e);
}

void CKQQTComboBox::enterEvent(QEnterEvent* e)
{
    if (!PopupActive() && m_nState != STATE_HOVER) {
        m_nState = STATE_HOVER;
        update();
    }
    RepaintParent();
    QComboBox::enterEvent(e);
}

void CKQQTComboBox::leaveEvent(QEvent* e)
{
    if (!PopupActive() && m_nState != STATE_NORMAL) {
        m_nState = STATE_NORMAL;
        qCDebug(lcKQCombo) << "leave";
        update();
    }
    RepaintParent();
    QComboBox::leaveEvent(e);
}

void CKQQTComboBox::showPopup()
{
    if (m_nState != STATE_PRESSED) {
        m_nState = STATE_PRESSED;
        update();
    }
    m_bPopupShown = 1;
    RepaintParent();
    QComboBox::showPopup();
}

void CKQQTComboBox::hidePopup()
{
    m_nState = STATE_NORMAL;
    m_bPopupShown = 0;
    RepaintParent();
    QComboBox::hidePopup();
}

void CKQQTComboBox::focusInEvent(QFocusEvent* e)
{
    m_nState = STATE_NORMAL;
    m_bPopupShown = 0;
    RepaintParent();
    QComboBox::focusInEvent(e);
}

void CKQQTComboBox::focusOutEvent(QFocusEvent* e)
{
    RepaintParent();
    QComboBox::focusOutEvent(e);
}

QRect CKQQTComboBox::PaintSourceRect()
{
    m_nState = m_bPopupShown == 1 ? STATE_PRESSED : STATE_NORMAL;
    if (m_nState == STATE_NORMAL) return m_rcSource[0];
    const int n = std::min(count(), maxVisibleItems());
    QScreen* screen = QGuiApplication::primaryScreen();
    const int screenBottom = screen ? screen->geometry().y() + screen->geometry().height() - 1 : 0;
    const int listBottom = mapToGlobal(QPoint(0, 0)).y() + height() + n * 25;
    // The list opens above the box when it would reach below the screen.
    return listBottom > screenBottom ? m_rcSource[3] : m_rcSource[2];
}

void CKQQTComboBox::paintEvent(QPaintEvent*)
{
    QRect src = PaintSourceRect();
    QPainter p(this);
    if (!m_pixSkin.isNull()) p.drawPixmap(rect(), m_pixSkin, src);
    QRect rcText = rect();
    rcText.setRight(rcText.right() - height());
    p.drawText(rcText, Qt::AlignHCenter | Qt::AlignVCenter, currentText());
}
