// Named 64-bit values passed between the component interfaces of the parsing,
// packaging and conversion libraries ("fileoffset", "timestamp", "width", ...).
// Keys are ordered as byte strings. Passed by reference; a callee never keeps it.
#pragma once

#include "Baskel3/flex_string.h"

#include <cstdint>
#include <map>

namespace Tavemo {
namespace Component {

class PropertyMap {
public:
    PropertyMap() {}

    // Whether key is present; adds nothing.
    bool find(const Baskel::flex_string& key) const { return m_values.find(key) != m_values.end(); }
    // The value under key; a missing key is inserted with 0 first, so reading
    // it gives 0 and leaves it present.
    int64_t& operator[](const Baskel::flex_string& key) { return m_values[key]; }

private:
    std::map<Baskel::flex_string, int64_t> m_values;
};

}  // namespace Component
}  // namespace Tavemo
