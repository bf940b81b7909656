#include "Windows/AppMain.h"

#include <memory>
#include <thread>
#include <vector>

#include <QApplication>
#include <QIcon>
#include <QTranslator>

#include "Config/UIConfigSettings.h"
#include "KQEntry.h"
#include "LangText.h"
#include "OrvalenBase/CKQMessageLoop.h"
#include "OrvalenBase/CKQThreadEx_Qt.h"
#include "QtMessageLog.h"
#include "SessionEndSignals.h"
#include "Windows/CMainFrameEventImp.h"
#include "Windows/SingleInstance.h"

namespace Remuxel {

int RemuxelMain(int argc, char** argv)
{
    if (!AcquireSingleInstance("Remuxel"))
        return 0;

    // Debug lines of the framework and the windows reach the terminal only at the log's
    // debug level.
    RouteQtMessagesToLog();
    // Qt 6 decodes C strings as UTF-8 already.
    QApplication app(argc, argv);
    KQ_Initialize();
    KQ_SetApplication(&app);  // also makes the program folder the current directory
    const std::wstring appDir = KQ_GetAppPath();
    SetAppDirectory(appDir);
    KQ_SetSkinPath((appDir + L"/Skin/").c_str());
    KQ_LoadStyleSheet(appDir + L"/Style.css");
    QApplication::setWindowIcon(QIcon(QStringLiteral("./Skin/ip2.ico")));

    LoadQtTranslator();
    QTranslator qtTranslator;
    if (kLanguageNumber != 0 &&
        qtTranslator.load(QString::fromStdWString(appDir) + QStringLiteral("/qt_zh_CN.qm"), QString(), QString(),
                          QString()))
        QCoreApplication::installTranslator(&qtTranslator);

    UIConfigSettings& settings = UIConfigSettings::Instance();
    LoadSettings(settings, appDir);
    PrepareGeneralDirectory(settings, appDir);

    std::shared_ptr<CMainFrameEventImp> mainWindow = MakeMainWindowEvent();
    mainWindow->SetClosedHandler([] { QCoreApplication::quit(); });
    // The end of the desktop session closes the program as its close button does.
    const std::unique_ptr<SessionEndSignals> sessionEnd = CloseOnSessionEnd(mainWindow);

    auto loops = OrvalenBase::CKQMessageLoopManager::GetInstance();
    std::shared_ptr<OrvalenBase::CKQMessageLoop> loop1 = OrvalenBase::CreateMessageLoop(0);
    loop1->SetThreadId(std::this_thread::get_id());
    loops->RegisterLoop(loop1, OrvalenBase::ML_MAIN);

    std::vector<std::shared_ptr<OrvalenBase::CKQThreadEx_Qt>> helpers;
    for (int id : {2, 3, 5, 6, 7}) {
        OrvalenBase::CKQThreadEx_Qt::CreationRecord record;
        record.loopKind = 1;
        auto thread = OrvalenBase::CKQThreadEx_Qt::Create(record);
        if (!thread || thread->Start() != 0)
            continue;
        loops->RegisterLoop(thread->GetMessageLoop(), id);
        helpers.push_back(thread);
    }

    QApplication::exec();

    // The close sequence stopped the engine already, unless the event loop ended otherwise.
    mainWindow->StopEngine();
    loops->ClearAll();
    while (!helpers.empty()) {
        helpers.back()->Stop();
        helpers.pop_back();
    }
    loop1.reset();
    mainWindow.reset();
    return 0;
}

}  // namespace Remuxel
