// The class ids published under one interface name, in byte order.
#pragma once

#include "Baskel3/flex_string.h"

#include <cstddef>
#include <memory>

namespace Tavemo {
namespace Component {

class ClassIDList {
public:
    explicit ClassIDList(const char* iid);
    ~ClassIDList();
    ClassIDList(const ClassIDList&) = delete;
    ClassIDList& operator=(const ClassIDList&) = delete;

    std::size_t size() const;
    // A copy of one id; an index outside the list ends the process.
    Baskel::flex_string operator[](int index) const;

private:
    struct Internal;
    std::unique_ptr<Internal> m_internal;
};

}  // namespace Component
}  // namespace Tavemo
