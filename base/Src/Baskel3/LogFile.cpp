// The log file and the module statistics exist only once a log path or the
// statistics switch has been set; nothing sets them yet, so every line is
// dropped here.
#include "LogFile.h"

namespace Tavemo {
namespace Baskel {

int writeLogFile(const SystemTime&, const char*, int)
{
    return -1;
}

void closeLogFile() {}

bool moduleStatisticsEnabled()
{
    return false;
}

void updateModuleStatistics(const char*, int) {}

}  // namespace Baskel
}  // namespace Tavemo
