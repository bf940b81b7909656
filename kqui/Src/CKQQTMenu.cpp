#include "CKQQTMenu.h"

#include <QAction>
#include <QMouseEvent>

#include "KQText.h"

CKQQTMenu::CKQQTMenu(IKQMenuEvent* pEvent) : QMenu(nullptr), CKQMenu(pEvent) {}
CKQQTMenu::~CKQQTMenu() = default;

int CKQQTMenu::Create(DWORD, const tagRECT&, void* pParent, unsigned)
{
    setParent(static_cast<QWidget*>(pParent));
    return 1;
}

int CKQQTMenu::SetSkin() { return 0; }

void* CKQQTMenu::AddMenu(const wchar_t* pText) { return addMenu(WideToQString(pText)); }

void CKQQTMenu::Popup(int x, int y) { popup(QPoint(x, y)); }

void* CKQQTMenu::AddAction(const wchar_t* pText, int nID)
{
    QAction* action = addAction(WideToQString(pText));
    action->setData(QVariant(nID));
    return action;
}

void CKQQTMenu::AddSeparator() { addSeparator(); }

void CKQQTMenu::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        QAction* action = actionAt(e->position().toPoint());
        // Separators and sub-menu titles carry no id and report nothing.
        if (action && m_pEvent && !action->isSeparator() && action->data().isValid())
            m_pEvent->Menu_OnAction(action->data().toInt());
    }
    QMenu::mouseReleaseEvent(e);
}
