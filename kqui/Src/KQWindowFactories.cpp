// Factories and destroy entries of the windows: dialog, main window, view and menu.
#include <new>

#include "CKQQTDialog.h"
#include "CKQQTMainWindow.h"
#include "CKQQTMenu.h"
#include "CKQQTView.h"
#include "KQEntry.h"

CKQDialog* KQ_CreateDialog(IKQDialogEvent* pEvent, QWidget* pParent, int nFlags)
{
    return new (std::nothrow) CKQQTDialog(pEvent, pParent, nFlags);
}
CKQDialog* KQ_CreateMainWindow(IKQDialogEvent* pEvent, QWidget* pParent)
{
    return new (std::nothrow) CKQQTMainWindow(pEvent, pParent);
}
CKQView* KQ_CreateView(IKQViewEvent* pEvent) { return new (std::nothrow) CKQQTView(pEvent); }
CKQMenu* KQ_CreateMenu(IKQMenuEvent* pEvent) { return new (std::nothrow) CKQQTMenu(pEvent); }

void KQ_DestroyDialog(CKQDialog* pDialog) { delete pDialog; }
void KQ_DestroyMainWindow(CKQDialog* pMainWindow) { delete pMainWindow; }
void KQ_DestroyView(CKQView*) {}
void KQ_DestroyMenu(CKQMenu* pMenu) { delete pMenu; }
