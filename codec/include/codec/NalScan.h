// The NAL units of an H.264 or H.265 byte stream (Annex B: each unit behind a
// 3- or 4-byte start code). Every scan stays inside [0, len): positions are
// compared as i + k < len, never len - k.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Utils/StartCode.h"
#include "codec/BitReader.h"

namespace Tavemo {
namespace Codec {

// Position of the next 3- or 4-byte start code at or after `from` that leaves
// at least one byte after it, or len when there is none. A 4-byte code is the
// 3-byte one behind one more zero: it starts a byte earlier and always leaves
// a byte after it. `codes`, where it lists the start codes of these very
// bytes, answers in place of the search.
inline size_t NextNalStart(const uint8_t* p, size_t len, size_t from, const StartCodeList* codes = nullptr)
{
    const size_t j = Utils::NextStartCode(codes, p, len, from);
    return j < len ? Utils::FourByteStartCodeBegin(p, j, from) : j;
}

// End of the NAL unit whose bytes go on at `from`: the first 00 00 00 or
// 00 00 01 at or after it (the next start code, or zeros that trail the unit;
// inside a unit emulation prevention allows neither), or len when none.
inline size_t NalUnitEnd(const uint8_t* p, size_t len, size_t from)
{
    for (size_t i = from; i + 2 < len; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] <= 1)
            return i;
    }
    return len;
}

// Reads the head of the NAL unit whose payload goes on at `from`: read(br)
// gets a BitReader over the payload without emulation prevention, cut after
// at most `capacity` bytes (buffer holds them), and answers as read answers.
// A slice header takes a few dozen bytes of a unit that may hold a whole
// picture, so a short head is unescaped first, and a longer one only while
// read ran past the end of a head the unit goes on after. read must answer
// from the bits it consumed alone (the reader is exhausted once it has
// consumed more than the head holds), as a header parser that checks
// Exhausted() only where it ends does; then the answer is the one the whole
// `capacity` bytes give.
template <typename Read>
bool ReadNalHead(const uint8_t* p, size_t len, size_t from, uint8_t* buffer, size_t capacity, Read read)
{
    constexpr size_t kFirstHead = 64;
    for (size_t head = kFirstHead < capacity ? kFirstHead : capacity;; head = head * 2 < capacity ? head * 2 : capacity) {
        const size_t n = UnescapeNalUnit(p + from, len - from, buffer, head);
        BitReader br(buffer, n);
        const bool answer = read(br);
        if (!br.Exhausted() || n < head || head == capacity)
            return answer;
    }
}

// Calls fn(nalStart, nalLength) for every non-empty NAL unit after a start
// code, in order; stops early when fn answers false. Bytes before the first
// start code belong to no NAL unit.
template <typename Fn>
void ForEachNal(const uint8_t* p, size_t len, Fn fn, const StartCodeList* codes = nullptr)
{
    size_t i = 0;
    while (i + 3 < len) {
        const int sc = Utils::StartCodeLengthAt(p, len, i);
        if (!sc) {
            i = NextNalStart(p, len, i + 1, codes);
            continue;
        }
        size_t start = i + sc;
        size_t end = NextNalStart(p, len, i + 3, codes);
        if (end < start)
            end = start;
        if (end > start && !fn(start, end - start))
            return;
        i = end;
    }
}

}  // namespace Codec
}  // namespace Tavemo
