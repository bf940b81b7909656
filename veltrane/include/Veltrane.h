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

}  // namespace Veltrane
}  // namespace Tavemo
