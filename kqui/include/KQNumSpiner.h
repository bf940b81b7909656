// Number spinner: an integer spin box skinned through a style sheet built from image
// names; every change of its value is reported to the sink.
#pragma once

#include "KQInterfaces.h"

class IKQNumSpinerEvent {
public:
    virtual ~IKQNumSpinerEvent() {}
    virtual void OnCurrentNumChanged(unsigned int nID, int nValue) { (void)nID; (void)nValue; }
};

// [0] frame, [1] down normal, [3] down pressed, [4] down disabled, [8] up normal,
// [10] up pressed, [11] up disabled; image names relative to the skin directory.
struct ImageNumSpinerStyle : KQSkinRecord<16> {};

class CKQNumSpiner : public CKQControlBase<IKQNumSpinerEvent> {
public:
    explicit CKQNumSpiner(IKQNumSpinerEvent* pEvent) : CKQControlBase(pEvent) {}
    virtual ~CKQNumSpiner() {}
    virtual int Create(const wchar_t*, const tagRECT&, void*, unsigned int) { return 0; }
    virtual void SetRange(int, int) {}
    virtual void GetRange(int&, int&) {}
    virtual void SetStep(int) {}
    virtual int GetStep() { return 0; }
    virtual void SetCurrentNum(int) {}
    virtual int GetCurrentNum() { return 0; }
    virtual void StepUp() {}
    virtual void StepDown() {}
    virtual int SetSkin(ImageNumSpinerStyle*) { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual void EnableWindow(int) {}
    virtual void SetCircleStep(int) {}
    virtual void SetOriginStyle(int) {}
};
