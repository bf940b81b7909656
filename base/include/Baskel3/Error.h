// Per-thread last error. (Provisional: error texts and library versions follow.)
#pragma once

namespace Tavemo {
namespace Baskel {

void setThreadError(int code);
int getThreadError();

}  // namespace Baskel
}  // namespace Tavemo
