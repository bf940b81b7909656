// Qt's debug and info messages (qDebug lines of the UI framework and the program) sent
// through the base runtime's log at its debug and info levels, so that the terminal of
// a program started from a desktop shows them only where the log level asks for them.
#pragma once

#include <QtGlobal>

namespace Remuxel {

// Installs the handler; warnings and worse keep the handling they had. Answers the
// handler it replaced.
QtMessageHandler RouteQtMessagesToLog();

}  // namespace Remuxel
