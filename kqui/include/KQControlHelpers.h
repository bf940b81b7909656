// Helpers shared by the control implementations (CKQQT<control>): sending framework
// messages to the parent window and the rectangle conventions of Create and MoveWindow.
#pragma once

#include <QRect>
#include <QString>

#include "KQWinTypes.h"

class QWidget;

// Sends the framework message (message, code, data, id) synchronously to the control's Qt
// parent as a CKQCustomEvent living on the stack; nothing without a parent. The parent
// window (dialog, main window or view) hands it to its sink's message map.
void KQ_SendToParent(QWidget* pControl, uint32_t nMessage, uint32_t nCode, void* pData, uint32_t nID);
// The command message of a control: (273, 0, null, id).
inline void KQ_SendCommandToParent(QWidget* pControl, uint32_t nID)
{
    KQ_SendToParent(pControl, KQ_MSG_COMMAND, 0, nullptr, nID);
}

// Geometry of Create: width = right - left, height = bottom - top.
inline QRect KQ_CreateRect(const tagRECT& rc)
{
    return QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}
// Geometry of MoveWindow(tagRECT*): right and bottom inclusive (width = right - left + 1).
inline QRect KQ_MoveRect(const tagRECT& rc)
{
    return QRect(rc.left, rc.top, rc.right - rc.left + 1, rc.bottom - rc.top + 1);
}
// Images of a skinned spin control, each a file path: the frame, then the up and the down
// button for normal (also shown on hover), pressed and disabled.
struct KQSpinImages {
    QString frame;
    QString up[3];
    QString down[3];
};
// Style sheet of a skinned spin control of the Qt class `widget` (QSpinBox, QDateTimeEdit):
// the frame image with 8-pixel side padding and 21-pixel wide buttons.
QString KQ_SpinStyleSheet(const QString& widget, const KQSpinImages& images);

// Create's style bits: KQ_WS_VISIBLE shows the control.
inline bool KQ_IsVisibleStyle(uint32_t dwStyle) { return (dwStyle & KQ_WS_VISIBLE) != 0; }
