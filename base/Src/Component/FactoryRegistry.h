// Published factories: interface name -> class id -> factory. A withdrawn
// factory leaves its entry with a null factory.
#pragma once

#include "Baskel3/CReentrantMutex.h"

#include <map>
#include <string>

namespace Tavemo {
namespace Component {

class IFactoryUnknown;

namespace Detail {

struct FactoryRegistry {
    // Never destroyed: factories are static objects of their libraries that
    // withdraw in their destructors at exit, in whatever order those run.
    static FactoryRegistry& instance();

    Baskel::CReentrantMutex lock;
    // std::string orders its keys byte by byte, as unsigned characters.
    std::map<std::string, std::map<std::string, IFactoryUnknown*>> factories;
};

}  // namespace Detail
}  // namespace Component
}  // namespace Tavemo
