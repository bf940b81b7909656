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

#include "CKQQTListCtrl.h"
#include "KQEntry.h"

CKQButton* KQ_CreateButton(IKQButtonEvent*) { return nullptr; }
CKQFrameWnd* KQ_CreateFrameWnd(IKQFrameEvent*) { return nullptr; }
CKQChildWnd* KQ_CreateChildWnd(IKQChildWndEvent*) { return nullptr; }
CKQCheckBox* KQ_CreateCheckBox(IKQCheckBoxEvent*) { return nullptr; }
CKQRadioBox* KQ_CreateRadioBox(IKQRadioBoxEvent*) { return nullptr; }
CKQEditCtrl* KQ_CreateEditCtrl(IKQEditCtrlEvent*) { return nullptr; }
CKQComboBox* KQ_CreateComboBox(IKQComboBoxEvent*) { return nullptr; }
CKQListBox* KQ_CreateListBox(IKQListBoxEvent*) { return nullptr; }
CKQGroupBox* KQ_CreateGroupBox(IKQGroupBoxEvent*) { return nullptr; }
CKQStatic* KQ_CreateStatic(IKQStaticEvent*) { return nullptr; }
CKQPictureCtrl* KQ_CreatePictureCtrl(IKQPictureCtrlEvent*) { return nullptr; }
CKQProgressCtrl* KQ_CreateProgressCtrl(IKQProgressCtrlEvent*) { return nullptr; }
CKQListCtrl* KQ_CreateListCtrl(IKQListCtrlEvent* pEvent)
{
    return new (std::nothrow) CKQQTListCtrl(pEvent);
}
CKQDateTimeCtrl* KQ_CreateDateTimeCtrl(IKQDateTimeCtrlEvent*, int) { return nullptr; }

// Deleting through the interface runs the whole object's virtual destructor.
void KQ_DestroyButton(CKQButton* pButton) { delete pButton; }
void KQ_DestroyStatic(CKQStatic*) {}
