// The packaging library's version record, as its components report it and
// SV_InitModule prints it.
#pragma once

#include "Baskel3/CLibraryVersion.h"

namespace Tavemo {
namespace Sorvane {

Baskel::CLibraryVersion libraryVersion();
// "1.3.33.43796": SV_GetVersion answers it, the MKV writer names itself with it.
const char* versionText();

}  // namespace Sorvane
}  // namespace Tavemo
