/*
 * Copies the class ids registered for one interface name while holding the registry lock, so the
 * list can be read later without that lock and does not follow later changes.
 */
#include "Component/ClassIDList.h"

#include "Baskel3/Assertion.h"
#include "FactoryRegistry.h"

#include <vector>

namespace Tavemo {
namespace Component {

struct ClassIDList::Internal {
    std::vector<Baskel::flex_string> ids;
};

ClassIDList::ClassIDList(const char* iid) : m_internal(new Internal)
{
    m_internal->ids.reserve(8);
    // A null or unknown interface name gives an empty list, not an error.
    if (iid == nullptr)
        return;
    Detail::FactoryRegistry& registry = Detail::FactoryRegistry::instance();
    Baskel::CReentrantGuard guard(registry.lock);
    auto byName = registry.factories.find(iid);
    if (byName == registry.factories.end())
        return;
    m_internal->ids.reserve(byName->second.size());
    // Only the names are read, so a class whose factory entry is null is listed too.
    for (const auto& entry : byName->second)
        m_internal->ids.push_back(Baskel::flex_string(entry.first.data(), entry.first.size()));
}

ClassIDList::~ClassIDList() {}

std::size_t ClassIDList::size() const { return m_internal->ids.size(); }

Baskel::flex_string ClassIDList::operator[](int index) const
{
    BASKEL_ASSERT(index >= 0 && (size_t)index < m_internal->ids.size());
    return m_internal->ids[static_cast<size_t>(index)];
}

}  // namespace Component
}  // namespace Tavemo
