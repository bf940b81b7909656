#include "KQFileAssociation.h"

#include <atomic>
#include <mutex>

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>

#include "KQText.h"

namespace {

struct Store {
    std::mutex mutex;
    QString iniPath;
    QString applicationPath;
};

Store& TheStore()
{
    static Store store;
    return store;
}

std::atomic<int>& NotifyCount()
{
    static std::atomic<int> count{0};
    return count;
}

const char kClassesRoot[] = "HKEY_CLASSES_ROOT/";
const char kFileExts[] = "HKEY_CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/Explorer/FileExts/";

struct Names {
    QString iniPath;
    QString progId;
    QString openCommand;
};

Names CurrentNames()
{
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    Names names;
    names.iniPath = store.iniPath;
    if (names.iniPath.isEmpty())
        names.iniPath = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                        QStringLiteral("/remuxel/file-associations.ini");
    QString app = store.applicationPath.isEmpty() ? QCoreApplication::applicationFilePath() : store.applicationPath;
    names.progId = KQ_FileAssociationProgId(app);
    names.openCommand = QStringLiteral("\"%1\" \"%2\"").arg(app, QStringLiteral("%1"));
    return names;
}

// An extension names one key: empty text or a separator would address another one.
bool UsableExtension(const QString& ext)
{
    return !ext.isEmpty() && !ext.contains(QLatin1Char('/')) && !ext.contains(QLatin1Char('\\'));
}

bool SameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

void KQ_SetFileAssociationStore(const QString& iniPath, const QString& applicationPath)
{
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.iniPath = iniPath;
    store.applicationPath = applicationPath;
}

QString KQ_FileAssociationProgId(const QString& applicationPath)
{
    QString name = applicationPath.mid(applicationPath.lastIndexOf(QLatin1Char('/')) + 1);
    const int nDot = name.lastIndexOf(QLatin1Char('.'));
    if (nDot > 0) name.truncate(nDot);
    name.remove(QLatin1Char(' '));
    return name + QStringLiteral(".Files");
}

int KQ_FileAssociationNotifyCount() { return NotifyCount().load(); }

int KQ_SetFileAssociation(const wchar_t* pExtension, const wchar_t* pIconPath, int nNotify)
{
    const QString ext = WideToQString(pExtension);
    if (!UsableExtension(ext)) return 0;
    const Names names = CurrentNames();
    QSettings settings(names.iniPath, QSettings::IniFormat);
    bool bChanged = false;

    const QString extKey = kClassesRoot + ext + QStringLiteral("/Default");
    if (!SameText(settings.value(extKey).toString(), names.progId)) {
        settings.setValue(extKey, names.progId);
        bChanged = true;
    }
    const QString progKey = kClassesRoot + names.progId;
    const QString commandKey = progKey + QStringLiteral("/shell/open/command/Default");
    if (!SameText(settings.value(commandKey).toString(), names.openCommand)) {
        settings.setValue(commandKey, names.openCommand);
        settings.setValue(progKey + QStringLiteral("/DefaultIcon/Default"), WideToQString(pIconPath));
        bChanged = true;
    }
    const QString userKey = kFileExts + ext + QStringLiteral("/Progid");
    if (!SameText(settings.value(userKey).toString(), names.progId)) {
        settings.setValue(userKey, names.progId);
        bChanged = true;
    }
    settings.sync();
    if (nNotify && bChanged) ++NotifyCount();
    return bChanged ? 1 : 0;
}

int KQ_IsFileAssociated(const wchar_t* pExtension)
{
    const QString ext = WideToQString(pExtension);
    if (!UsableExtension(ext)) return 0;
    const Names names = CurrentNames();
    QSettings settings(names.iniPath, QSettings::IniFormat);
    auto holds = [&](const QString& key, const QString& want) {
        return settings.contains(key) && SameText(settings.value(key).toString(), want);
    };
    if (!holds(kClassesRoot + ext + QStringLiteral("/Default"), names.progId)) return 0;
    if (!holds(kClassesRoot + names.progId + QStringLiteral("/shell/open/command/Default"), names.openCommand)) return 0;
    if (!holds(kFileExts + ext + QStringLiteral("/Progid"), names.progId)) return 0;
    return 1;
}
