// Start-up of the conversion library: publishes its component factories,
// prints its version record and registers the texts of its error codes. The
// program calls initLibrary once, from the GUI thread, before it creates any
// conversion component.
#pragma once

#include "Baskel3/CLibraryVersion.h"

namespace Tavemo {
namespace Veltrane {

void initLibrary();
// "1.3.31.43924".
const char* getVersionText();
// The record every component object answers from getVersion.
Baskel::CLibraryVersion libraryVersion();

// Capability bits of a source file's stream type (bit 0 stream parser, bit 1
// file parser); a file that cannot be read answers those of type 0. A pipe,
// device or socket is not read and answers 1: it is parsed as a stream.
int probeSourceFile(const char* sourcePath);
// Whether both paths name one existing file (the same path spelt another way,
// a hard or a symbolic link): writing such a target destroys the source.
bool sameFile(const char* a, const char* b);

}  // namespace Veltrane
}  // namespace Tavemo
