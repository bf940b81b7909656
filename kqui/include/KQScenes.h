// Camera scene widgets: a top view of the horizontal field of view, two side views of the
// vertical field of view and a preview of a figure at a share of the picture height.
// Lengths are metres and angles degrees. The side views report what the user drags to
// their sinks; the other two report nothing.
#pragma once

#include "KQInterfaces.h"
#include "KQSkinStyles.h"
#include "KQWinTypes.h"

// [0] camera icon, [1] distance marker, [2] distance marker while dragged.
struct ImageHorizontalStyle : KQSkinRecord<8> {};
// [0..2] vertical handles normal, focused, pressed; [3..5] horizontal handles normal,
// focused, pressed; [6] figure at the near ground point, [7] figure at the target, [8]
// camera icon; texts: [9] label of the upper spin box, [10] of the lower one, [11] top right.
struct ImageVericalStyle : KQSkinRecord<12> {};
// [0] kept, never drawn; [1] figure.
struct ImageSimulationlStyle : KQSkinRecord<8> {};

// Sink of the draggable handles: handle id moved to scene coordinate pos (y of a vertical
// handle, x of a horizontal one).
class IKQSliderEvent {
public:
    virtual void OnSliderMoved(int nID, double dPos) { (void)nID; (void)dPos; }
};

// The four reports of a side view; each side view has its own sink type below.
class IKQVerticalSceneSink {
public:
    // which 1: pole to the near ground point; 0: pole to the target (vertical scene) or to
    // the far ground point (vertical scene C).
    virtual void OnDistanceChanged(int nWhich, double dMetres) { (void)nWhich; (void)dMetres; }
    virtual void OnRatioChanged(double dAbove, double dNear, double dFar, double dAboveAgain)
    {
        (void)dAbove; (void)dNear; (void)dFar; (void)dAboveAgain;
    }
    // Tilt of the optical axis in degrees, negative below the horizontal (vertical scene C
    // passes -1.0).
    virtual void OnTiltChanged(double dTilt, double dHeight) { (void)dTilt; (void)dHeight; }
    virtual void OnViewAngleChanged(double dDegrees) { (void)dDegrees; }
};

class IKQVerticalSceneEvent : public IKQVerticalSceneSink {};
class IKQVerticalSceneCEvent : public IKQVerticalSceneSink {};

class CKQHorizontalScene {
public:
    CKQHorizontalScene() = default;
    CKQHorizontalScene(const CKQHorizontalScene&) = default;
    CKQHorizontalScene& operator=(const CKQHorizontalScene&) = default;
    virtual ~CKQHorizontalScene() {}
    virtual int Create(const wchar_t*, unsigned long, const tagRECT&, void*, unsigned) { return 1; }
    virtual void SetCursor() {}
    virtual int SetSkin(ImageHorizontalStyle*) { return 1; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    // Horizontal view angle.
    virtual void ChangeAngle(double) {}
    // (angle, near ground distance, far ground distance, mounting height, redraw); -1.0
    // keeps a value.
    virtual void ChangeDis(double, double, double, double, int) {}
};

// The side views' interface; Sink is the view's event sink, which must not be null.
template <class Sink>
class CKQVerticalSceneT {
public:
    explicit CKQVerticalSceneT(Sink* pEvent) : m_pEvent(pEvent) {}
    CKQVerticalSceneT(const CKQVerticalSceneT&) = default;
    CKQVerticalSceneT& operator=(const CKQVerticalSceneT&) = default;
    virtual ~CKQVerticalSceneT() {}
    virtual int Create(const wchar_t*, unsigned long, const tagRECT&, void*, unsigned) { return 1; }
    virtual void SetCursor() {}
    virtual int SetSkin(ImageVericalStyle*) { return 1; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    // (near ground distance, width covered there)
    virtual void SetObjectDW(int, int) {}
    virtual void SetRealXY(int, int) {}
    virtual void SetVirtualHeight(double) {}
    // (picture height, picture width)
    virtual void SetRes(int, int) {}

protected:
    Sink* m_pEvent;
};

class CKQVerticalScene : public CKQVerticalSceneT<IKQVerticalSceneEvent> {
public:
    explicit CKQVerticalScene(IKQVerticalSceneEvent* pEvent) : CKQVerticalSceneT(pEvent) {}
};

class CKQVerticalSceneC : public CKQVerticalSceneT<IKQVerticalSceneCEvent> {
public:
    explicit CKQVerticalSceneC(IKQVerticalSceneCEvent* pEvent) : CKQVerticalSceneT(pEvent) {}
    // (vertical view angle, reference ground distance, camera height)
    virtual void SetParam(double, double, double) {}
};

class CKQSimulationScene {
public:
    CKQSimulationScene() = default;
    CKQSimulationScene(const CKQSimulationScene&) = default;
    CKQSimulationScene& operator=(const CKQSimulationScene&) = default;
    virtual ~CKQSimulationScene() {}
    virtual int Create(const wchar_t*, unsigned long, const tagRECT&, void*, unsigned) { return 1; }
    virtual void SetCursor() {}
    virtual int SetSkin(ImageSimulationlStyle*) { return 1; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    // The third value is the figure's share of the widget height; the others are kept.
    virtual void ChangeScale(double, double, double, double) {}
};
