// Opening documents and folders with the desktop's handlers: never through a shell
// command line, so that no path can change what runs.
#pragma once

#include <string>

namespace Remuxel {

// Opens a file or folder with its default application (QDesktopServices); false when
// nothing could be started for it (no desktop opener is installed).
bool OpenWithDesktop(const std::string& path);

// Shows the file or folder selected in the file manager (the FreeDesktop FileManager1
// ShowItems call on the session bus); where no file manager answers, opens the folder
// that holds it (a folder itself when the target is one). False when neither could be done.
bool RevealInFolder(const std::string& path);

// The target of the Directory command: the file when it exists, else the folder part of
// the path (before its last '/'); multiple separators collapse to one.
std::string RevealTarget(const std::string& dstPath);

}  // namespace Remuxel
