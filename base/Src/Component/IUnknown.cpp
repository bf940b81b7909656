#include "Component/IUnknown.h"

#include "Baskel3/Assertion.h"
#include "Component/CObjectTable.h"
#include "Component/ComponentMap.h"
#include "UnknownState.h"

#include <new>

namespace Tavemo {
namespace Component {

using Detail::UnknownAccess;
using Detail::UnknownState;

IUnknown::IUnknown() : m_state(new (std::nothrow) UnknownState) {}

IUnknown::~IUnknown()
{
    delete m_state;
    m_state = nullptr;
}

int IUnknown::addReference()
{
    if (m_state == nullptr)
        return 0;
    m_state->instance.exchange(1);
    return m_state->refCount.fetch_add(1) + 1;
}

int IUnknown::releaseReference()
{
    if (m_state == nullptr)
        return 0;
    // The table's lock keeps a lookup from handing this object out while its
    // last reference goes.
    Detail::CObjectTable* table = m_state->objectTable;
    if (table)
        table->lock();
    int count = m_state->refCount.fetch_sub(1) - 1;
    if (count != 0) {
        if (table)
            table->unlock();
        return count;
    }
    // Nothing may list the object once it is gone, whichever way it goes.
    if (table) {
        table->erase(this);
        table->unlock();
    }
    if (m_state->componentName.empty()) {
        dispose();
    } else {
        // Copied first: destroyComponent disposes of the object and its state.
        std::string name = m_state->componentName;
        bool registered = m_state->registered;
        destroyComponent(this, name.c_str(), registered);
    }
    return 0;
}

int decreaseRefCount(IUnknown* object)
{
    BASKEL_ASSERT(object);
    UnknownState* state = UnknownAccess::state(object);
    if (state == nullptr)
        return 0;
    return state->refCount.fetch_sub(1) - 1;
}

void setObjectTable(IUnknown* object, Detail::CObjectTable* table)
{
    BASKEL_ASSERT(object);
    UnknownState* state = UnknownAccess::state(object);
    if (state)
        state->objectTable = table;
}

void makeInstanceForTable(IUnknown* object)
{
    BASKEL_ASSERT(object);
    UnknownState* state = UnknownAccess::state(object);
    if (state && state->instance.exchange(1) == 1)
        state->refCount.fetch_add(1);
}

}  // namespace Component
}  // namespace Tavemo
