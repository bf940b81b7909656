#include "FactoryRegistry.h"

namespace Tavemo {
namespace Component {
namespace Detail {

FactoryRegistry& FactoryRegistry::instance()
{
    static FactoryRegistry* registry = new FactoryRegistry;
    return *registry;
}

// Built before main, so that the first lookup from any thread finds it made.
namespace {
const bool g_registryMade = (FactoryRegistry::instance(), true);
}

}  // namespace Detail
}  // namespace Component
}  // namespace Tavemo
