// Bookkeeping of one component object, shared by the object base, the helper
// functions and the named registry.
#pragma once

#include "Component/IUnknown.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Tavemo {
namespace Component {
namespace Detail {

struct UnknownState {
    std::atomic<int32_t> refCount{1};
    // 1 once the creation reference belongs to a holder.
    std::atomic<int32_t> instance{0};
    // Listed among the shared instances of the named registry.
    bool registered = false;
    // Set for objects made through the named registry; their last release goes
    // through destroyComponent.
    std::string componentName;
    CObjectTable* objectTable = nullptr;
};

struct UnknownAccess {
    static UnknownState* state(IUnknown* object) { return object->m_state; }
};

}  // namespace Detail
}  // namespace Component
}  // namespace Tavemo
