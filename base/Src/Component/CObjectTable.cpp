/*
 * Keeps object pointers in the order of insertion behind one lock. Objects pass through
 * makeInstanceForTable both when they are inserted and when find hands them out, while get returns
 * the bare pointer.
 */
#include "Component/CObjectTable.h"

#include "Baskel3/Assertion.h"
#include "Baskel3/CSectionMutex.h"
#include "Component/IUnknown.h"

#include <algorithm>
#include <vector>

namespace Tavemo {
namespace Component {
namespace Detail {

struct CObjectTable::Internal {
    Baskel::CSectionMutex lock;
    std::vector<IUnknown*> objects;
};

CObjectTable::CObjectTable() : m_internal(new Internal) {}

CObjectTable::~CObjectTable() {}

// The lock is left on return, so the number may be out of date by the time it is used as a bound
// for get.
std::size_t CObjectTable::count() const
{
    Baskel::CSectionGuard guard(m_internal->lock);
    return m_internal->objects.size();
}

IUnknown* CObjectTable::get(std::size_t index) const
{
    Baskel::CSectionGuard guard(m_internal->lock);
    BASKEL_ASSERT(index < m_internal->objects.size());
    return m_internal->objects[index];
}

IUnknown* CObjectTable::find(Matcher& matcher)
{
    Baskel::CSectionGuard guard(m_internal->lock);
    for (IUnknown* object : m_internal->objects) {
        // The matcher runs with the table locked, and the object is prepared before another thread
        // can erase it.
        if (matcher.match(object)) {
            makeInstanceForTable(object);
            return object;
        }
    }
    return nullptr;
}

void CObjectTable::insert(IUnknown* object)
{
    Baskel::CSectionGuard guard(m_internal->lock);
    setObjectTable(object, this);
    makeInstanceForTable(object);
    m_internal->objects.push_back(object);
}

void CObjectTable::erase(IUnknown* object)
{
    Baskel::CSectionGuard guard(m_internal->lock);
    std::vector<IUnknown*>& objects = m_internal->objects;
    // Removes every copy of the pointer, does nothing when there is none, and leaves the object
    // itself untouched.
    objects.erase(std::remove(objects.begin(), objects.end(), object), objects.end());
}

void CObjectTable::lock() { m_internal->lock.enter(); }

void CObjectTable::unlock() { m_internal->lock.leave(); }

}  // namespace Detail
}  // namespace Component
}  // namespace Tavemo
