// Class id: names the kind of server that implements an interface. Every
// factory of an in-process library answers "Local".
#pragma once

namespace Tavemo {
namespace Component {

struct ClassID {
    const char* text;
};

inline constexpr ClassID localClassID{"Local"};

}  // namespace Component
}  // namespace Tavemo
