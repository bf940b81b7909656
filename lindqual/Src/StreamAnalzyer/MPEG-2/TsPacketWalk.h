// How the packets of a transport stream are found in a run of bytes. The
// stream parser takes them by it, and the file front end that indexes a file
// walks it the same way, so that the bytes it places are those the parser's
// frames are made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Tavemo {
namespace Lindqual {

constexpr size_t kTsPacketSize = 188;
constexpr uint8_t kTsSyncByte = 0x47;
// Or'ed into a PID's last continuity counter once the PID has been seen.
constexpr uint8_t kTsCounterKnown = 0x10;

// Why bytes were passed over.
enum class TsPassOver {
    kNoSync,        // a byte that is no sync byte
    kNotFull,       // a sync byte whose packet is cut short by the next one
    kUnknownPid,    // out of step, of a PID not seen yet
    kNotContinued,  // out of step, its counter not the next one of its PID
};

// Walks the packets of bytes [from, size). A packet is taken when the byte
// after it is a sync byte too, so the last packet waits for more bytes; once
// `final`, the end itself confirms a packet that reaches it. A packet out of
// step gives way to a sync byte within it that is followed by another one a
// packet further on; without one it stands by its continuity counter (the
// next one of a PID seen before). Every candidate must be readable before it
// is judged, else the answer would depend on where the input was cut.
//
// `lastCounter(pid)`: the PID's last counter or'ed with kTsCounterKnown, 0
// for a PID not seen yet (the caller keeps them up to date in `take`).
// `take(pos)`: the packet at pos. `passOver(what, pos, bytes)`: `bytes` from
// pos on are passed over. Answers where the walk stopped: the bytes from
// there on are still to be decided on.
template <class LastCounter, class Take, class PassOver>
size_t WalkTsPackets(const uint8_t* bytes, size_t size, size_t from, bool final, LastCounter lastCounter, Take take,
                     PassOver passOver)
{
    const size_t P = kTsPacketSize;
    auto syncAt = [&](size_t pos) { return (final && pos == size) || (pos < size && bytes[pos] == kTsSyncByte); };
    // One past the last place a packet may be judged at.
    const size_t limit = size < P + (final ? 0 : 1) ? 0 : size - P - (final ? 0 : 1) + 1;
    size_t i = from;
    while (i < limit) {
        if (bytes[i] != kTsSyncByte) {
            const void* next = std::memchr(bytes + i + 1, kTsSyncByte, limit - 1 - i);
            const size_t to = next != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(next) - bytes) : limit;
            passOver(TsPassOver::kNoSync, i, to - i);
            i = to;
            continue;
        }
        const uint8_t* packet = bytes + i;
        if (syncAt(i + P)) {
            take(i);
            i += P;
            continue;
        }
        if (!final && i + 2 * P - 1 >= size) {
            break;
        }
        size_t resync = 0;
        for (size_t j = 1; j < P; ++j) {
            if (packet[j] == kTsSyncByte && syncAt(i + j + P)) {
                resync = j;
                break;
            }
        }
        if (resync != 0) {
            passOver(TsPassOver::kNotFull, i, resync);
            i += resync;
            continue;
        }
        const uint8_t last = lastCounter(static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]));
        if ((last & kTsCounterKnown) == 0) {
            passOver(TsPassOver::kUnknownPid, i, 1);
            ++i;
            continue;
        }
        if ((packet[3] & 0x0F) != ((last + 1) & 0x0F)) {
            passOver(TsPassOver::kNotContinued, i, 1);
            ++i;
            continue;
        }
        take(i);
        i += P;
    }
    return i;
}

}  // namespace Lindqual
}  // namespace Tavemo
