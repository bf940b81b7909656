// The static file operations under their older class name (the log file's
// rotation removes files through it). File objects are CLfsFile: positions and
// sizes there are 64-bit, so no file is cut at 2 or 4 GiB.
#pragma once

#include "Baskel3/FileOperations.h"

namespace Tavemo {
namespace Baskel {

class CFile : public FileOperations {
public:
    CFile() = delete;
};

}  // namespace Baskel
}  // namespace Tavemo
