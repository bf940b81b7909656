// Base of every component object: reference counted, destroyed through
// dispose() when the last reference goes. A factory's create() answers an
// object holding one reference (the creation reference), which
// CComponentHelper::completeObject hands to the first holder.
#pragma once

#include "Baskel3/CLibraryVersion.h"

#include <cstdint>

namespace Tavemo {
namespace Component {

namespace Detail {
class CObjectTable;
struct UnknownState;
struct UnknownAccess;
}  // namespace Detail

class IUnknown {
public:
    // One reference, not yet handed to a holder.
    IUnknown();
    virtual ~IUnknown();
    IUnknown(const IUnknown&) = delete;
    IUnknown& operator=(const IUnknown&) = delete;

    // Deletes the object; each component class knows how it was allocated.
    virtual void dispose() = 0;
    virtual Baskel::CLibraryVersion getVersion() = 0;
    // Both answer the new count (0 for an object whose state could not be allocated).
    virtual int addReference();
    virtual int releaseReference();

private:
    friend struct Detail::UnknownAccess;
    Detail::UnknownState* m_state;
};

// Lowers the count without ever destroying the object (the client list keeps
// its own reference). A null object ends the process.
int decreaseRefCount(IUnknown* object);
// Used by Detail::CObjectTable; a null object ends the process.
void setObjectTable(IUnknown* object, Detail::CObjectTable* table);
// The first holder takes over the creation reference; every later one adds one.
void makeInstanceForTable(IUnknown* object);

}  // namespace Component
}  // namespace Tavemo
