#include "Component/ComponentError.h"

#include "Baskel3/Error.h"

namespace Tavemo {
namespace Component {

bool notImplemented()
{
    Baskel::setThreadError(componentNotSupported);
    return false;
}

}  // namespace Component
}  // namespace Tavemo
