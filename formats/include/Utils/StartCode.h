// The start-code search of the elementary-stream parsers, the packagers and
// the decode time line: the next 00 00 01 in a byte string, and what stands
// at one offset (a start code, its length, its code). Header only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Utils/StartCodeList.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Tavemo {
namespace Utils {

// Offset of the first 00 00 01 at or after `from` that leaves at least `need`
// bytes after it, or `length` when there is none (or data is null).
//
// Every byte of a coded picture passes through here, several times on some
// roads. The scan looks at 64 bytes at a time (SSE2, which every x86-64 has):
// a start code begins with a zero byte, and coded data holds few of them
// (00 00 pairs only at start codes and emulation prevention), so most blocks
// are passed over with one test for any zero byte; a block with zeros is
// searched for 00 00 pairs, and each pair tested for the 01 behind it.
inline size_t FindStartCode(const uint8_t* data, size_t length, size_t from, size_t need = 1)
{
    if (!data || from > length || length - from < 3 + need)
        return length;
    // The last offset a start code may begin at.
    const size_t last = length - 3 - need;
    size_t i = from;
#if defined(__SSE2__)
    // A block tests the offsets i .. i + 63 and reads up to byte i + 65.
    const __m128i zero = _mm_setzero_si128();
    while (i + 63 <= last) {
        const __m128i z0 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), zero);
        const __m128i z1 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16)), zero);
        const __m128i z2 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 32)), zero);
        const __m128i z3 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 48)), zero);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(z0, z1), _mm_or_si128(z2, z3))) == 0) {
            i += 64;
            continue;
        }
        const uint64_t zeros = static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(z0))) |
                               static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(z1))) << 16 |
                               static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(z2))) << 32 |
                               static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(z3))) << 48;
        // Bit k: bytes i + k and i + k + 1 are both zero.
        uint64_t pairs = zeros & ((zeros >> 1) | (static_cast<uint64_t>(data[i + 64] == 0) << 63));
        while (pairs != 0) {
            const size_t at = i + static_cast<size_t>(__builtin_ctzll(pairs));
            if (data[at + 2] == 1)
                return at;
            pairs &= pairs - 1;
        }
        i += 64;
    }
#endif
    for (; i <= last; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            return i;
    }
    return length;
}

// Whether a start code 00 00 01 begins at `at`, all three bytes inside
// [0, length).
inline bool IsStartCodeAt(const uint8_t* data, size_t length, size_t at)
{
    return data && at < length && length - at >= 3 && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1;
}

// The byte after the start code at `at` (the code: 0xBA for a pack, a NAL
// header...), or -1 when no start code begins there or the byte is not
// inside [0, length).
inline int StartCodeIdAt(const uint8_t* data, size_t length, size_t at)
{
    return IsStartCodeAt(data, length, at) && length - at >= 4 ? data[at + 3] : -1;
}

// Length of the start code at `at`: 4 for 00 00 00 01, 3 for 00 00 01, 0 when
// none begins there.
inline int StartCodeLengthAt(const uint8_t* data, size_t length, size_t at)
{
    if (at < length && data && data[at] == 0 && IsStartCodeAt(data, length, at + 1))
        return 4;
    return IsStartCodeAt(data, length, at) ? 3 : 0;
}

// Where the start code found at `at` begins once a zero byte in front of it
// (at or after `from`) is taken in: 00 00 00 01 is one code, four bytes long,
// in H.264 and H.265; MPEG video takes such a zero for stuffing.
inline size_t FourByteStartCodeBegin(const uint8_t* data, size_t at, size_t from = 0)
{
    return at > from && data[at - 1] == 0 ? at - 1 : at;
}

// Offset of the first start code at or after `from` whose code (the byte
// after it) `matches` and that leaves at least `need` bytes after it, or
// `length` when there is none. A start code cannot begin inside the one
// before it, so the walk goes on three bytes after each.
template <typename Matches>
inline size_t FindStartCodeWhere(const uint8_t* data, size_t length, size_t from, Matches matches, size_t need = 1)
{
    for (size_t at = FindStartCode(data, length, from, need); at < length;
         at = FindStartCode(data, length, at + 3, need)) {
        if (matches(data[at + 3]))
            return at;
    }
    return length;
}

// Offset of the first start code 00 00 01 `code` at or after `from`, or
// `length` when there is none.
inline size_t FindStartCodeOf(const uint8_t* data, size_t length, uint8_t code, size_t from = 0)
{
    return FindStartCodeWhere(data, length, from, [code](uint8_t c) { return c == code; });
}

using ::StartCodeList;
constexpr uint32_t kStartCodeListCapacity = START_CODE_LIST_CAPACITY;

// Whether `list` describes the `length` bytes at `data` (the same bytes,
// not a copy elsewhere, which might differ).
inline bool DescribesBytes(const StartCodeList* list, const uint8_t* data, size_t length)
{
    return list && data && list->data == data && list->length == length && list->count <= kStartCodeListCapacity;
}

// Appends the start code at `offset`; past the capacity the list is given up.
inline void AddStartCode(StartCodeList& list, size_t offset)
{
    if (!list.data)
        return;
    if (list.count >= kStartCodeListCapacity) {
        list.data = nullptr;
        list.count = 0;
        return;
    }
    list.at[list.count++] = static_cast<uint32_t>(offset);
}

// FindStartCode that takes the answer from `list` where it describes the
// bytes. A listed offset that holds no start code (the bytes were changed
// after they were listed) sends the rest of the walk back to the search.
inline size_t NextStartCode(const StartCodeList* list, const uint8_t* data, size_t length, size_t from, size_t need = 1)
{
    if (!DescribesBytes(list, data, length))
        return FindStartCode(data, length, from, need);
    if (from > length || length - from < 3 + need)
        return length;
    const size_t last = length - 3 - need;
    for (uint32_t k = 0; k < list->count; ++k) {
        const size_t at = list->at[k];
        if (at < from)
            continue;
        if (at > last)
            return length;
        if (data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 1)
            return FindStartCode(data, length, from, need);
        return at;
    }
    return length;
}

}  // namespace Utils
}  // namespace Tavemo
