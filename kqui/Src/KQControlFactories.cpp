// Factories and destroy entries of the controls. Each control's factory allocates its
// CKQQT implementation and answers the interface part; until a control is built here its
// factory answers null.
#include <new>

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
CKQListCtrl* KQ_CreateListCtrl(IKQListCtrlEvent*) { return nullptr; }
CKQDateTimeCtrl* KQ_CreateDateTimeCtrl(IKQDateTimeCtrlEvent*, int) { return nullptr; }

// Deleting through the interface runs the whole object's virtual destructor.
void KQ_DestroyButton(CKQButton* pButton) { delete pButton; }
void KQ_DestroyStatic(CKQStatic*) {}
