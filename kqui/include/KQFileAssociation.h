// Making this program the one that opens files of an extension. The association is kept
// in an INI file (QSettings) with the layout of the system registry it stands for:
// "HKEY_CLASSES_ROOT/<ext>/Default", "HKEY_CLASSES_ROOT/<progid>/shell/open/command/Default",
// "HKEY_CLASSES_ROOT/<progid>/DefaultIcon/Default" and
// "HKEY_CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/Explorer/FileExts/<ext>/Progid".
#pragma once

#include <QString>

// Writes the association; 1 if any value was written, 0 if all were in place already (or
// the extension is empty or holds a path separator).
int KQ_SetFileAssociation(const wchar_t* pExtension, const wchar_t* pIconPath, int nNotify);
// 1 if the extension, the open command and the user's choice all name this program.
int KQ_IsFileAssociated(const wchar_t* pExtension);

// Where the association file lives (default: <user configuration folder>/remuxel/
// file-associations.ini) and which executable it names (default: this one). Empty texts
// restore the defaults.
void KQ_SetFileAssociationStore(const QString& iniPath, const QString& applicationPath = QString());
// The program identifier for an executable path: file name without its extension, spaces
// removed, followed by ".Files".
QString KQ_FileAssociationProgId(const QString& applicationPath);
// How many times the shell was told that associations changed. There is no shell cache to
// refresh here, so telling it does nothing else.
int KQ_FileAssociationNotifyCount();
