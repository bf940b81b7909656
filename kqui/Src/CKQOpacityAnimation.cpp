#include "CKQOpacityAnimation.h"

#include <QEasingCurve>

CKQOpacityAnimation::CKQOpacityAnimation(QObject* pTarget) : m_pTarget(pTarget) {}

// Animations are children of the target and go with it.
CKQOpacityAnimation::~CKQOpacityAnimation() = default;

bool CKQOpacityAnimation::Start(bool bTargetEnabled)
{
    if (!m_pTarget) return false;
    if (m_pCurrent && m_pCurrent->state() == QAbstractAnimation::Running && !bTargetEnabled) return false;
    if (m_pCurrent) {
        // stop() emits no finished(): the replaced animation is deleted here, once.
        m_pCurrent->stop();
        delete m_pCurrent.data();
    }
    auto* anim = new QPropertyAnimation(m_pTarget, "picTransparence", m_pTarget);
    anim->setDuration(300);
    anim->setKeyValueAt(0.0, 1.0);
    anim->setKeyValueAt(0.5, 0.5);
    anim->setKeyValueAt(1.0, 1.0);
    anim->setEasingCurve(QEasingCurve::OutInBack);
    // A finished animation removes only itself.
    QObject::connect(anim, &QAbstractAnimation::finished, anim, &QObject::deleteLater);
    m_pCurrent = anim;
    anim->start();
    return true;
}
