#include "Baskel3/Error.h"

namespace Tavemo {
namespace Baskel {

namespace {
thread_local int t_error = 0;
}

void setThreadError(int code) { t_error = code; }
int getThreadError() { return t_error; }

}  // namespace Baskel
}  // namespace Tavemo
