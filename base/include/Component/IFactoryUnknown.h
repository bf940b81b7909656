// Base of every factory. A library publishes one factory per interface name
// and class id; users look it up with CComponentHelper::getComponentFactory
// and create objects through the create() that each interface's nested
// IFactory declares with that interface's arguments, for example
//
//   class IStreamToStream : public IUnknown {
//   public:
//       class IFactory : public IFactoryUnknown {
//       public:
//           virtual IStreamToStream* create(const Baskel::flex_string& sourceType,
//                                           const Baskel::flex_string& targetType) = 0;
//       };
//       ...
//   };
#pragma once

namespace Tavemo {
namespace Component {

class IFactoryUnknown {
public:
    virtual ~IFactoryUnknown() {}
    // The class id text; "Local" for factories of this process.
    virtual const char* getClassID() const = 0;

    // Lists this factory under iid and getClassID(), replacing the factory
    // listed there before. True. The first publication in the process
    // registers the framework's error texts.
    bool publishFactory(const char* iid);
    // Clears this factory's listing under iid; the names stay known, so a
    // later lookup answers "class not found". A factory that was replaced by
    // a later publication leaves that one listed. True.
    bool withdrawFactory(const char* iid);
};

}  // namespace Component
}  // namespace Tavemo
