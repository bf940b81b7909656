// Byte-order writer that appends fields to a vector: the writers that build
// headers and indexes of a size known only once they are laid out use it
// instead of pointer arithmetic over a fixed array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tavemo {
namespace Sorvane {

class CSVByteSink {
public:
    explicit CSVByteSink(std::vector<uint8_t>& out) : m_out(out) {}

    void U8(uint32_t v) { m_out.push_back(static_cast<uint8_t>(v)); }
    void LE16(uint32_t v)
    {
        U8(v);
        U8(v >> 8);
    }
    void LE32(uint32_t v)
    {
        LE16(v & 0xFFFFu);
        LE16(v >> 16);
    }
    void LE64(uint64_t v)
    {
        LE32(static_cast<uint32_t>(v));
        LE32(static_cast<uint32_t>(v >> 32));
    }
    void BE16(uint32_t v)
    {
        U8(v >> 8);
        U8(v);
    }
    void BE24(uint32_t v)
    {
        U8(v >> 16);
        BE16(v & 0xFFFFu);
    }
    void BE32(uint32_t v)
    {
        BE16(v >> 16);
        BE16(v & 0xFFFFu);
    }
    void BE64(uint64_t v)
    {
        BE32(static_cast<uint32_t>(v >> 32));
        BE32(static_cast<uint32_t>(v));
    }
    // A four-character code as its four characters, in order.
    void FourCC(const char* code) { Bytes(reinterpret_cast<const uint8_t*>(code), 4); }
    void Bytes(const uint8_t* data, size_t length)
    {
        if (data && length)
            m_out.insert(m_out.end(), data, data + length);
    }
    void Zeros(size_t count) { m_out.insert(m_out.end(), count, 0); }

    size_t Size() const { return m_out.size(); }

private:
    std::vector<uint8_t>& m_out;
};

}  // namespace Sorvane
}  // namespace Tavemo
