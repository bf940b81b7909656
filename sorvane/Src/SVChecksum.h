// CRC-32 variants and the simple word and byte checks of the writers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Memory/CPacket.h"
#include "Utils/WordCheck.h"

namespace Tavemo {
namespace Sorvane {

// CRC-32 of IEEE 802.3 (reflected 0xEDB88320, initial all ones, final
// inversion); 0 for a null pointer.
uint32_t Crc32(const uint8_t* data, size_t length);

// CRC-32 of MPEG-2 systems sections (0x04C11DB7 most significant bit first,
// initial all ones, no final inversion); 0 for a null pointer.
uint32_t Mpeg2Crc32(const uint8_t* data, size_t length);

// Sum (or exclusive-or) modulo 2^32 of little-endian 32-bit words; 1 to 3
// trailing bytes form one more word with zero upper bytes. 0 for null.
uint32_t WordSum(const uint8_t* data, size_t length);
uint32_t WordXor(const uint8_t* data, size_t length);
// Sum of all bytes modulo 256; 0 for null.
uint8_t ByteSum(const uint8_t* data, size_t length);

// Running forms, so that one check spans a run of blocks taken as one string.
uint32_t Crc32Update(uint32_t state, const uint8_t* data, size_t length);  // state starts at ~0

class CWordCheck {
public:
    enum Mode { kSum, kXor };
    explicit CWordCheck(Mode mode)
        : m_check(mode == kSum ? Utils::WordCheckMode::kSum : Utils::WordCheckMode::kXor)
    {
    }
    void Add(const uint8_t* data, size_t length);
    // The check so far; a partial last word counts with zero upper bytes.
    uint32_t Result() const;

private:
    Utils::WordCheck m_check;
};

// The same checks over the data of a run of packets [first, last) taken as one
// contiguous byte string (a word may span two packets).
template <typename PacketIt>
uint32_t Crc32OfPackets(PacketIt first, PacketIt last)
{
    if (first == last)
        return 0;
    uint32_t state = 0xFFFFFFFFu;
    for (; first != last; ++first)
        if (first->getBuffer())
            state = Crc32Update(state, first->getBuffer(), first->size());
    return state ^ 0xFFFFFFFFu;
}

template <typename PacketIt>
uint32_t WordCheckOfPackets(PacketIt first, PacketIt last, CWordCheck::Mode mode)
{
    CWordCheck check(mode);
    for (; first != last; ++first)
        if (first->getBuffer())
            check.Add(first->getBuffer(), first->size());
    return check.Result();
}

template <typename PacketIt>
uint32_t WordSumOfPackets(PacketIt first, PacketIt last)
{
    return WordCheckOfPackets(first, last, CWordCheck::kSum);
}

template <typename PacketIt>
uint32_t WordXorOfPackets(PacketIt first, PacketIt last)
{
    return WordCheckOfPackets(first, last, CWordCheck::kXor);
}

}  // namespace Sorvane
}  // namespace Tavemo
