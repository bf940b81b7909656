// Factories and destroy entries of the controls. Each control's factory allocates its
// CKQQT implementation and answers the interface part; until a control is built here its
// factory answers null.
//
// A control is written as CKQQT<X> : public Q<Widget>, public CKQ<X> (Qt widget first),
// one class per file pair in Src/, constructed with its sink and no parent:
//   - Create(..., style, rect, parent, id): setParent, KQ_CreateRect(rect),
//     KQ_IsVisibleStyle(style); keep the id for the framework messages;
//   - MoveWindow(tagRECT*): KQ_MoveRect; rectangles handed back from QRectToRect;
//   - texts in: WideToQString; texts out: KQ_CopyTextOut (size - 1 characters, terminated);
//   - skin images: KQ_LoadSkinPixmap; values: the parsers of KQSkinValues.h;
//   - after the sink call, KQ_SendCommandToParent / KQ_SendToParent for the window's map;
//   - the hover dip of "picTransparence": CKQOpacityAnimation.
// Its factory here answers new (std::nothrow) CKQQT<X>(pEvent).
#include <new>

#include "CKQQTButton.h"
#include "CKQQTCheckBox.h"
#include "CKQQTComboBox.h"
#include "CKQQTDateTimeCtrl.h"
#include "CKQQTEditCtrl.h"
#include "CKQQTFrame.h"
#include "CKQQTListBox.h"
#include "CKQQTListCtrl.h"
#include "CKQQTProgressCtrl.h"
#include "CKQQTRadioBox.h"
#include "CKQQTStatic.h"
#include "KQEntry.h"

CKQButton* KQ_CreateButton(IKQButtonEvent* pEvent) { return new (std::nothrow) CKQQTButton(pEvent); }
CKQFrameWnd* KQ_CreateFrameWnd(IKQFrameEvent* pEvent) { return new (std::nothrow) CKQQTFrame(pEvent); }
CKQChildWnd* KQ_CreateChildWnd(IKQChildWndEvent* pEvent) { return new (std::nothrow) CKQQTChildWnd(pEvent); }
CKQCheckBox* KQ_CreateCheckBox(IKQCheckBoxEvent* pEvent) { return new (std::nothrow) CKQQTCheckBox(pEvent); }
CKQRadioBox* KQ_CreateRadioBox(IKQRadioBoxEvent* pEvent) { return new (std::nothrow) CKQQTRadioBox(pEvent); }
CKQEditCtrl* KQ_CreateEditCtrl(IKQEditCtrlEvent* pEvent) { return new (std::nothrow) CKQQTEditCtrl(pEvent); }
CKQComboBox* KQ_CreateComboBox(IKQComboBoxEvent* pEvent) { return new (std::nothrow) CKQQTComboBox(pEvent); }
CKQListBox* KQ_CreateListBox(IKQListBoxEvent* pEvent) { return new (std::nothrow) CKQQTListBox(pEvent); }
CKQGroupBox* KQ_CreateGroupBox(IKQGroupBoxEvent* pEvent) { return new (std::nothrow) CKQQTGroupBox(pEvent); }
CKQStatic* KQ_CreateStatic(IKQStaticEvent* pEvent) { return new (std::nothrow) CKQQTStatic(pEvent); }
CKQPictureCtrl* KQ_CreatePictureCtrl(IKQPictureCtrlEvent* pEvent) { return new (std::nothrow) CKQQTPictureCtrl(pEvent); }
CKQProgressCtrl* KQ_CreateProgressCtrl(IKQProgressCtrlEvent* pEvent) { return new (std::nothrow) CKQQTProgressCtrl(pEvent); }
CKQListCtrl* KQ_CreateListCtrl(IKQListCtrlEvent* pEvent) { return new (std::nothrow) CKQQTListCtrl(pEvent); }
CKQDateTimeCtrl* KQ_CreateDateTimeCtrl(IKQDateTimeCtrlEvent* pEvent, int nDateMode)
{
    return new (std::nothrow) CKQQTDateTimeCtrl(pEvent, nDateMode);
}

// Controls without an implementation in the framework.
CKQTabCtrl* KQ_CreateTabCtrl() { return nullptr; }
CKQMonthCalCtrl* KQ_CreateMonthCalCtrl() { return nullptr; }
CKQIPAddressCtrl* KQ_CreateIPAddressCtrl() { return nullptr; }

// Deleting through the interface runs the whole object's virtual destructor.
void KQ_DestroyButton(CKQButton* pButton) { delete pButton; }
void KQ_DestroyStatic(CKQStatic*) {}
