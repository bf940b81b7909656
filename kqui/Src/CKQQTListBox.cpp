#include "CKQQTListBox.h"

#include "KQControlHelpers.h"
#include "KQText.h"

CKQQTListBox::CKQQTListBox(IKQListBoxEvent* pEvent) : QListWidget(nullptr), CKQListBox(pEvent) {}
CKQQTListBox::~CKQQTListBox() = default;

int CKQQTListBox::Create(DWORD dwStyle, const tagRECT& rc, void* pParent, unsigned)
{
    setParent(static_cast<QWidget*>(pParent));
    setGeometry(KQ_CreateRect(rc));
    setVisible(KQ_IsVisibleStyle(dwStyle));
    return 1;
}

void CKQQTListBox::ShowWindow(int bShow) { setVisible(bShow != 0); }
void CKQQTListBox::MoveWindow(tagRECT* pRect)
{
    if (pRect) MoveWindow(pRect->left, pRect->top, pRect->right - pRect->left + 1, pRect->bottom - pRect->top + 1);
}
void CKQQTListBox::MoveWindow(int x, int y, int w, int h) { setGeometry(x, y, w, h); }
int CKQQTListBox::GetCount() const { return count(); }

int CKQQTListBox::GetText(int nIndex, wchar_t* pBuffer, int size) const
{
    if (nIndex < 0 || nIndex >= count()) return -1;
    return KQ_CopyTextOut(item(nIndex)->text(), pBuffer, size);
}

int CKQQTListBox::GetCurSel() const { return currentRow(); }

int CKQQTListBox::SetCurSel(int nIndex)
{
    if (nIndex < 0 || nIndex >= count()) return -1;
    setCurrentRow(nIndex);
    return currentRow();
}

int CKQQTListBox::AddString(const wchar_t* pText)
{
    addItem(WideToQString(pText));
    return count() - 1;
}

// The item taken out of the list is released here: nothing refers to it afterwards.
int CKQQTListBox::DeleteString(unsigned nIndex)
{
    if (nIndex < unsigned(count())) delete takeItem(int(nIndex));
    return count();
}

// Only the sink hears the mouse: clicking does not change the current row.
void CKQQTListBox::mousePressEvent(QMouseEvent*)
{
    if (m_pEvent) m_pEvent->LISTBOX_OnLButtonDown();
}
void CKQQTListBox::mouseReleaseEvent(QMouseEvent*)
{
    if (m_pEvent) m_pEvent->LISTBOX_OnLButtonUp();
}
void CKQQTListBox::mouseMoveEvent(QMouseEvent*)
{
    if (m_pEvent) m_pEvent->LISTBOX_OnMouseMove();
}

CKQQTGroupBox::CKQQTGroupBox(IKQGroupBoxEvent* pEvent) : QGroupBox(nullptr), CKQGroupBox(pEvent) {}
CKQQTGroupBox::~CKQQTGroupBox() = default;

int CKQQTGroupBox::Create(const wchar_t* pTitle, DWORD dwStyle, const tagRECT& rc, void* pParent, unsigned)
{
    setParent(static_cast<QWidget*>(pParent));
    setGeometry(KQ_CreateRect(rc));
    setTitle(WideToQString(pTitle));
    setVisible(KQ_IsVisibleStyle(dwStyle));
    return 1;
}

void CKQQTGroupBox::MoveWindow(tagRECT* pRect)
{
    if (pRect) setGeometry(KQ_MoveRect(*pRect));
}
void CKQQTGroupBox::MoveWindow(int x, int y, int w, int h) { setGeometry(x, y, w, h); }
