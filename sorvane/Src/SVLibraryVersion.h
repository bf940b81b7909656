// The packaging library's version record, as its components report it and
// SV_InitModule prints it.
#pragma once

#include "Baskel3/CLibraryVersion.h"

namespace Tavemo {
namespace Sorvane {

Baskel::CLibraryVersion libraryVersion();

}  // namespace Sorvane
}  // namespace Tavemo
