// The objects of a component that hands out shared instances. An object in a
// table is released under the table's lock, so that a lookup never hands out
// an object whose last reference is going.
#pragma once

#include <cstddef>
#include <memory>

namespace Tavemo {
namespace Component {

class IUnknown;

namespace Detail {

class CObjectTable {
public:
    class Matcher {
    public:
        virtual ~Matcher() {}
        virtual bool match(IUnknown* object) = 0;
    };

    CObjectTable();
    ~CObjectTable();
    CObjectTable(const CObjectTable&) = delete;
    CObjectTable& operator=(const CObjectTable&) = delete;

    std::size_t count() const;
    // An index outside the table ends the process.
    IUnknown* get(std::size_t index) const;
    // The first matching object, with a reference for the caller; null when none matches.
    IUnknown* find(Matcher& matcher);
    // Lists the object and gives the table a reference to it.
    void insert(IUnknown* object);
    void erase(IUnknown* object);
    void lock();
    void unlock();

private:
    struct Internal;
    std::unique_ptr<Internal> m_internal;
};

}  // namespace Detail
}  // namespace Component
}  // namespace Tavemo
