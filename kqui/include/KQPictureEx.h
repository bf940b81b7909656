// Extended picture: an animated image from the skin folder played centred in a label.
#pragma once

#include "KQWinTypes.h"

// Kept by the picture, never called.
class IKQPictureExEvent {
public:
    IKQPictureExEvent& operator=(const IKQPictureExEvent&) = default;
};

class CKQPictureEx {
public:
    explicit CKQPictureEx(IKQPictureExEvent* pEvent) : m_pEvent(pEvent) {}
    CKQPictureEx(const CKQPictureEx&) = default;
    CKQPictureEx& operator=(const CKQPictureEx&) = default;
    virtual ~CKQPictureEx() {}
    virtual int Create(const wchar_t*, unsigned long, const tagRECT&, void*, unsigned) { return 0; }
    virtual void SetCursor() {}
    virtual int SetSkin() { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual int Draw() { return 0; }
    // Image name relative to the skin folder; the integer is not used.
    virtual int Load(const wchar_t*, int) { return 0; }

protected:
    IKQPictureExEvent* m_pEvent;
};
