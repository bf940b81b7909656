#include "QtMessageLog.h"

#include <QByteArray>
#include <QString>

#include "Baskel3/Log.h"

namespace Remuxel {

namespace {

QtMessageHandler& EarlierHandler()
{
    static QtMessageHandler earlier = nullptr;
    return earlier;
}

void LogMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg) {
        if (QtMessageHandler earlier = EarlierHandler())
            earlier(type, context, message);
        return;
    }
    const QByteArray text = message.toUtf8();
    Tavemo::Baskel::printLog(type == QtDebugMsg ? Tavemo::Baskel::LOG_DEBUG : Tavemo::Baskel::LOG_INFO, "Remuxel",
                             context.file ? context.file : "", context.function ? context.function : "",
                             context.line, nullptr, "%s\n", text.constData());
}

}  // namespace

QtMessageHandler RouteQtMessagesToLog()
{
    // Qt answers its default handler when none was installed.
    const QtMessageHandler earlier = qInstallMessageHandler(&LogMessage);
    if (earlier != &LogMessage)
        EarlierHandler() = earlier;
    return earlier;
}

}  // namespace Remuxel
