#include "Baskel3/TFunction.h"

#include "Baskel3/Assertion.h"
#include "Baskel3/CThreadLocalSlot.h"

#include <cstdint>

namespace Tavemo {
namespace Baskel {

namespace {
CThreadLocalSlot& callbackTagSlot()
{
    static CThreadLocalSlot slot;
    return slot;
}
}  // namespace

void publishCallbackTag(int tag)
{
    callbackTagSlot().store(reinterpret_cast<void*>(static_cast<intptr_t>(tag)));
}

int callbackTag()
{
    void* value = nullptr;
    if (!callbackTagSlot().fetch(value))
        return 0;
    return static_cast<int>(reinterpret_cast<intptr_t>(value));
}

namespace Detail {
void emptyCallbackCalled(const char* function)
{
    assertionFailed("!empty()", function, __FILE__, __LINE__);
}
}  // namespace Detail

}  // namespace Baskel
}  // namespace Tavemo
