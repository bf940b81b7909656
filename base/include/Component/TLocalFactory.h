// The factory a library keeps for one of its components in this process.
// While it lives it is listed under the interface's name with the class id
// "Local"; its create() builds an Impl from the type names the interface's
// IFactory::create takes (TypeNames, in order). Construction that throws
// answers null, so that no exception leaves the library.
//
//   using CFactory = Component::TLocalFactory<IStreamToFile, CStreamToFile, &streamToFileInterfaceName,
//                                             Baskel::flex_string, Baskel::flex_string>;
//   static CFactory factory;   // in the library's start-up
#pragma once

namespace Tavemo {
namespace Component {

template <class Interface, class Impl, const char* (*interfaceName)(), class... TypeNames>
class TLocalFactory : public Interface::IFactory {
public:
    TLocalFactory() { this->publishFactory(interfaceName()); }
    ~TLocalFactory() override { this->withdrawFactory(interfaceName()); }
    TLocalFactory(const TLocalFactory&) = delete;
    TLocalFactory& operator=(const TLocalFactory&) = delete;

    const char* getClassID() const override { return "Local"; }

    Interface* create(const TypeNames&... names) override
    {
        try {
            return new Impl(names...);
        } catch (...) {
            return nullptr;
        }
    }
};

}  // namespace Component
}  // namespace Tavemo
