/*
 * Spells the version separately as text and as a record; change both together.
 */
#include "SVLibraryVersion.h"

namespace Tavemo {
namespace Sorvane {

const char* versionText() { return "1.3.33.43796"; }

Baskel::CLibraryVersion libraryVersion() { return Baskel::CLibraryVersion("Sorvane", 1, 3, 33, "43796", "Mar 16 2020"); }

}  // namespace Sorvane
}  // namespace Tavemo
