// Bytes held for a while, one block behind the other in one stretch of
// memory of their own: frames that wait (pictures of many megabytes while a
// stream's rate settles). Each fresh 4 kB page costs a fault when first
// written, 16,000 of them for 64 MiB, which on a virtual machine cost more
// than copying the bytes; the stretch asks for 2 MiB pages where the system
// gives them, grows in place (its pages are moved, not copied) and goes back
// to the system whole on Clear.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavemo {
namespace Memory {

class HeldBytes {
public:
    HeldBytes() = default;
    ~HeldBytes() { Clear(); }
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;

    // Copies `length` bytes behind those held and answers where they begin
    // (an offset into Data()). Throws std::bad_alloc when memory fails, the
    // bytes held left as they were.
    size_t Append(const uint8_t* data, size_t length);
    // The bytes held; valid until the next Append or Clear.
    const uint8_t* Data() const { return m_base; }
    size_t Size() const { return m_used; }
    // Gives the memory back.
    void Clear();

private:
    uint8_t* m_base = nullptr;
    size_t m_used = 0;
    size_t m_capacity = 0;
};

}  // namespace Memory
}  // namespace Tavemo
