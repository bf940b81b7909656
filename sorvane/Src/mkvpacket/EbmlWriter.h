// EBML coding of the Matroska writer: element IDs big-endian with their
// length marker bits, sizes as variable-length integers, integers and floats
// big-endian. Sizes that are patched later are always written in 8 bytes
// (0x01 and the value in 7 bytes) so that the patch has a known length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "SVByteSink.h"

namespace Tavemo {
namespace Sorvane {
namespace Ebml {

// Length of an 8-byte size field, and the largest value it can carry
// (all ones is reserved for "unknown").
constexpr uint32_t kSize8Length = 8;
constexpr uint64_t kMaxSize8 = (uint64_t(1) << 56) - 2;

// Bytes of an element ID: the ID keeps its marker bit, so its magnitude tells.
inline int IdLength(uint32_t id) { return id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1; }

inline void Id(CSVByteSink& s, uint32_t id)
{
    for (int i = IdLength(id) - 1; i >= 0; --i)
        s.U8(id >> (8 * i));
}

// The shortest size field of 1 to 8 bytes: n bytes hold values up to 2^(7n) - 2.
inline int SizeLength(uint64_t v)
{
    int n = 1;
    while (n < 8 && v > (uint64_t(1) << (7 * n)) - 2)
        ++n;
    return n;
}

inline void SizeN(CSVByteSink& s, uint64_t v, int n)
{
    const uint64_t marked = v | (uint64_t(1) << (7 * n));
    for (int i = n - 1; i >= 0; --i)
        s.U8(static_cast<uint32_t>(marked >> (8 * i)));
}

inline void Size(CSVByteSink& s, uint64_t v) { SizeN(s, v, SizeLength(v)); }

inline void Size8(CSVByteSink& s, uint64_t v) { SizeN(s, v, 8); }

// Bytes an unsigned value needs, at least `minBytes`.
inline int UintLength(uint64_t v, int minBytes)
{
    int n = 1;
    while (n < 8 && (v >> (8 * n)) != 0)
        ++n;
    return n < minBytes ? minBytes : n;
}

inline void UintBody(CSVByteSink& s, uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        s.U8(static_cast<uint32_t>(v >> (8 * i)));
}

inline void Uint(CSVByteSink& s, uint32_t id, uint64_t v, int minBytes = 1)
{
    const int n = UintLength(v, minBytes);
    Id(s, id);
    Size(s, static_cast<uint64_t>(n));
    UintBody(s, v, n);
}

// An 8-byte unsigned value (positions that are rewritten in place).
inline void Uint64(CSVByteSink& s, uint32_t id, uint64_t v) { Uint(s, id, v, 8); }

inline void Int64(CSVByteSink& s, uint32_t id, int64_t v) { Uint(s, id, static_cast<uint64_t>(v), 8); }

inline void Float64(CSVByteSink& s, uint32_t id, double v)
{
    uint64_t bits = 0;
    static_assert(sizeof bits == sizeof v, "IEEE 754 double");
    std::memcpy(&bits, &v, sizeof bits);
    Id(s, id);
    Size(s, 8);
    s.BE64(bits);
}

inline void Binary(CSVByteSink& s, uint32_t id, const uint8_t* data, size_t length)
{
    Id(s, id);
    Size(s, length);
    s.Bytes(data, length);
}

// A text of `length` bytes: the characters, then zero bytes up to the length.
inline void String(CSVByteSink& s, uint32_t id, const char* text, size_t length)
{
    size_t n = 0;
    while (text[n] && n < length)
        ++n;
    Id(s, id);
    Size(s, length);
    s.Bytes(reinterpret_cast<const uint8_t*>(text), n);
    s.Zeros(length - n);
}

inline void String(CSVByteSink& s, uint32_t id, const char* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    String(s, id, text, n);
}

// Void element header: ID 0xEC and an 8-byte size.
constexpr uint32_t kVoidId = 0xEC;
constexpr uint32_t kVoidHeaderLength = 1 + kSize8Length;

// A Void element of `total` bytes in all (at least its header), data zero.
inline void Void(CSVByteSink& s, uint64_t total)
{
    Id(s, kVoidId);
    Size8(s, total - kVoidHeaderLength);
    s.Zeros(static_cast<size_t>(total - kVoidHeaderLength));
}

}  // namespace Ebml
}  // namespace Sorvane
}  // namespace Tavemo
