// Loading shared modules at run time: only from the running program's own
// folder, only by a plain file name (no folder parts), and only files named
// as modules (".so").
#pragma once

#include <string>

namespace Tavemo {
namespace Baskel {

// The folder of the running program (no trailing "/"); empty when unknown.
std::string programFolder();

// Loads <program folder>/<fileName>. Null when the name is empty, holds a
// "/", does not end in ".so", the path is 1024 characters or longer, or the
// module cannot be loaded.
void* loadProgramModule(const char* fileName);
// The address of a symbol of a loaded module; null when it has none.
void* moduleSymbol(void* module, const char* name);
// Releases a module loaded by loadProgramModule; true when it was released.
bool freeModule(void* module);

}  // namespace Baskel
}  // namespace Tavemo
