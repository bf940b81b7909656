// The window timers and the drag and drop of the dialog and the main window: both
// start their timers here and call these from their event overrides before they pass
// an event on to their event sink.
#pragma once

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QString>
#include <QUrl>

#include "KQSkinFrame.h"

namespace KQFrameEvents {

// Starts a Qt timer for the caller's id unless the id has one already (a running one,
// or in the main window the 0 a killed one leaves); answers the Qt timer id.
template <class Window>
unsigned StartTimer(Window& w, CKQSkinFrame& frame, unsigned id, unsigned elapse)
{
    auto it = frame.m_mapTimers.find(id);
    if (it != frame.m_mapTimers.end()) return unsigned(it->second);
    const int qtId = w.startTimer(int(elapse));
    frame.m_mapTimers[id] = qtId;
    return unsigned(qtId);
}

// The caller's id of a Qt timer the window started; 0 for any other timer.
inline unsigned TimerId(const CKQSkinFrame& frame, int qtTimerId)
{
    for (const auto& t : frame.m_mapTimers)
        if (t.second == qtTimerId) return t.first;
    return 0;
}

// A drag that brings URLs is taken; any other is left to Qt.
inline void AcceptUrlDrag(QDragEnterEvent* e)
{
    if (e->mimeData() && e->mimeData()->hasUrls()) e->acceptProposedAction();
}

// The local file of the first URL dropped; empty where the drop brings none.
inline QString DroppedFile(const QDropEvent* e)
{
    if (!e->mimeData()) return QString();
    const QList<QUrl> urls = e->mimeData()->urls();
    if (urls.isEmpty()) return QString();
    return urls.first().toLocalFile();
}

}  // namespace KQFrameEvents
