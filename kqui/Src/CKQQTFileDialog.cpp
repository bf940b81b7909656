#include "CKQQTFileDialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileDialog>
#include <memory>

#include "KQEntry.h"
#include "KQText.h"

CKQQTFileDialog::CKQQTFileDialog() = default;
CKQQTFileDialog::~CKQQTFileDialog() = default;

namespace {

QString& lastPath()
{
    static QString s_last = QCoreApplication::applicationDirPath();
    return s_last;
}

// The whole path and its terminator must fit: a cut path would name another file.
int writePath(const QString& path, wchar_t* pBuffer, int size)
{
    const std::wstring wide = QStringToWide(path);
    if (!pBuffer || size <= 0 || wide.size() >= size_t(size)) return 0;
    KQ_CopyTextOut(wide, pBuffer, size);
    return 1;
}

}  // namespace

int KQ_ShowFileDialog(int, wchar_t* pPath, int nPathSize, int nMode, int, int, int, int, const wchar_t* pFilter,
                      QWidget* pParent)
{
    QString& last = lastPath();
    auto dlg = std::make_unique<QFileDialog>(pParent, QString(), QString(), QString());
    dlg->setDirectory(last);
    if (nMode != 0) {
        const QString filter = pFilter ? WideToQString(pFilter) : QString();
        qDebug() << last << filter;
        dlg->setAcceptMode(QFileDialog::AcceptOpen);
        dlg->setOptions(QFileDialog::ReadOnly | QFileDialog::DontUseNativeDialog);
        dlg->setNameFilter(filter);
        if (dlg->exec() != QDialog::Accepted) return 0;
        const QStringList files = dlg->selectedFiles();
        dlg.reset();
        const QString path = files.isEmpty() ? QString() : files.first();
        if (path.isEmpty()) return 0;
        last = path;
        return writePath(path, pPath, nPathSize);
    }
    dlg->setFileMode(QFileDialog::Directory);
    dlg->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks | QFileDialog::DontUseNativeDialog);
    if (dlg->exec() != QDialog::Accepted) return 0;
    const QStringList dirs = dlg->selectedFiles();
    dlg.reset();
    const QString path = dirs.isEmpty() ? QString() : dirs.first();
    last = path;
    if (path.isEmpty()) return 0;
    return writePath(path, pPath, nPathSize);
}
