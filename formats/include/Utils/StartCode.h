// The start-code search of the elementary-stream parsers, the packagers and
// the decode time line: the next 00 00 01 in a byte string. Header only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Tavemo {
namespace Utils {

// Offset of the first 00 00 01 at or after `from` that leaves at least `need`
// bytes after it, or `length` when there is none (or data is null).
//
// Every byte of a coded picture passes through here. Coded data rarely holds
// a 01 byte, so the search lets memchr (many bytes at a time) find the next
// 01 and looks back at the two bytes before it.
inline size_t FindStartCode(const uint8_t* data, size_t length, size_t from, size_t need = 1)
{
    if (!data || from > length || length - from < 3 + need)
        return length;
    // The last offset a start code may begin at.
    const size_t last = length - 3 - need;
    size_t i = from;
    while (i <= last) {
        const void* found = std::memchr(data + i + 2, 1, last - i + 1);
        if (!found)
            return length;
        const size_t one = static_cast<size_t>(static_cast<const uint8_t*>(found) - data);
        if (data[one - 1] == 0 && data[one - 2] == 0)
            return one - 2;
        // No start code begins at one - 2, nor at one - 1 (its third byte
        // would be this 01 read as a zero).
        i = one - 1;
    }
    return length;
}

// Offset of the first start code 00 00 01 `code` at or after `from`, or
// `length` when there is none.
inline size_t FindStartCodeOf(const uint8_t* data, size_t length, uint8_t code, size_t from = 0)
{
    for (size_t at = FindStartCode(data, length, from); at < length; at = FindStartCode(data, length, at + 3)) {
        if (data[at + 3] == code)
            return at;
    }
    return length;
}

}  // namespace Utils
}  // namespace Tavemo
