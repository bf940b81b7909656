// The caption drag and the title-bar buttons of a skinned frameless window, shared
// by the dialog and the main window: both forward their left-button events here with
// their CKQSkinFrame. `Window` is a QWidget with the signals sgnClose, sgnMaximized,
// sgnMinimized and sgnNormal.
#pragma once

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include "KQSkinFrame.h"

namespace KQFrameMouse {

inline QRect PrimaryAvailable()
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect();
}

// The button under pos becomes the hot one in `state` and is repainted; none: no
// button is hot. Answers the button, 0 for none.
template <class Window>
int SetHotButton(Window& w, CKQSkinFrame& frame, const QPoint& pos, int state)
{
    const int hit = frame.HitTest(pos);
    if (hit) {
        frame.m_nHotBtn = hit;
        frame.m_nBtnState = state;
        w.update(frame.ButtonPos(hit));
    } else {
        frame.m_nHotBtn = 0;
        frame.m_nBtnState = CKQSkinFrame::BTN_NORMAL;
    }
    return hit;
}

// Left button down: a drag starts on the caption unless the window is maximized; a
// title-bar button under the cursor is pressed instead.
template <class Window>
void Press(Window& w, CKQSkinFrame& frame, const QMouseEvent* e, bool maximized)
{
    if (e->button() != Qt::LeftButton) return;
    const QPoint pos = e->position().toPoint();
    if (frame.m_rcSkin[CKQSkinFrame::RC_CAPTION].contains(pos) && !maximized) {
        frame.m_bDragging = true;
        frame.m_ptDragOffset = e->globalPosition().toPoint() - w.pos();
    }
    if (SetHotButton(w, frame, pos, CKQSkinFrame::BTN_PRESSED)) frame.m_bDragging = false;
}

// Moves with the left button held: the window follows a caption drag (never above the
// available area's top) and the button under the cursor is hovered.
template <class Window>
void DragMove(Window& w, CKQSkinFrame& frame, const QMouseEvent* e, bool maximized)
{
    if (frame.m_bDragging && !maximized) {
        QPoint p = e->globalPosition().toPoint() - frame.m_ptDragOffset;
        const QRect avail = PrimaryAvailable();
        if (p.y() < avail.top()) p.setY(avail.top());
        w.move(p);
    }
    SetHotButton(w, frame, e->position().toPoint(), CKQSkinFrame::BTN_HOVER);
}

// Left button up: a drag ends with the window kept reachable; on a title-bar button the
// button's action runs (1 close, 2 maximize or restore, 3 minimize or restore).
template <class Window>
void Release(Window& w, CKQSkinFrame& frame, const QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    if (frame.m_bDragging) {
        QPoint p = e->globalPosition().toPoint() - frame.m_ptDragOffset;
        if (CKQSkinFrame::ClampDrop(&p, w.width())) w.move(p);
        frame.m_bDragging = false;
    }
    const int hit = SetHotButton(w, frame, e->position().toPoint(), CKQSkinFrame::BTN_HOVER);
    const Qt::WindowStates st = w.windowState();
    switch (hit) {
    case 1:
        emit w.sgnClose();
        break;
    case 2:
        if (st == Qt::WindowNoState) emit w.sgnMaximized();
        else if (st == Qt::WindowMaximized) emit w.sgnNormal();
        break;
    case 3:
        if (st == Qt::WindowNoState) {
            emit w.sgnMinimized();
            w.setWindowState(Qt::WindowMinimized);
        } else if (st == Qt::WindowMaximized) {
            emit w.sgnNormal();
        }
        break;
    default:
        break;
    }
}

}  // namespace KQFrameMouse
