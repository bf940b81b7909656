// The hover animation of the button and the radio box: their float property
// "picTransparence" dips from 1.0 to 0.5 and back within 300 ms (easing OutInBack).
// One animation at a time: starting a new one stops and deletes the one it replaces, and
// every animation is a child of the widget, so none outlives it and a superseded one can
// never delete its successor.
#pragma once

#include <QPointer>
#include <QPropertyAnimation>

class CKQOpacityAnimation {
public:
    explicit CKQOpacityAnimation(QObject* pTarget);
    ~CKQOpacityAnimation();
    CKQOpacityAnimation(const CKQOpacityAnimation&) = delete;
    CKQOpacityAnimation& operator=(const CKQOpacityAnimation&) = delete;

    // Starts a new dip unless the current one is running on a disabled target. Answers
    // whether one was started.
    bool Start(bool bTargetEnabled);
    // The running or last started animation; null once it finished (it deletes itself).
    QPropertyAnimation* Current() const { return m_pCurrent.data(); }

private:
    QObject* m_pTarget;
    QPointer<QPropertyAnimation> m_pCurrent;
};
