#include "SVChecksum.h"

#include <array>

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr std::array<uint32_t, 256> MakeIeeeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kIeeeTable = MakeIeeeTable();


}  // namespace

uint32_t Crc32Update(uint32_t state, const uint8_t* data, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        state = kIeeeTable[(state ^ data[i]) & 0xFF] ^ (state >> 8);
    return state;
}

uint32_t Crc32(const uint8_t* data, size_t length)
{
    if (!data)
        return 0;
    return Crc32Update(0xFFFFFFFFu, data, length) ^ 0xFFFFFFFFu;
}

uint32_t Mpeg2Crc32(const uint8_t* data, size_t length)
{
    if (!data)
        return 0;
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= uint32_t(data[i]) << 24;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

void CWordCheck::Add(const uint8_t* data, size_t length)
{
    m_check.Add(data, length);
}

uint32_t CWordCheck::Result() const
{
    return m_check.Result();
}

uint32_t WordSum(const uint8_t* data, size_t length)
{
    return Utils::WordCheckOf(Utils::WordCheckMode::kSum, data, length);
}

uint32_t WordXor(const uint8_t* data, size_t length)
{
    return Utils::WordCheckOf(Utils::WordCheckMode::kXor, data, length);
}

uint8_t ByteSum(const uint8_t* data, size_t length)
{
    if (!data)
        return 0;
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    return sum;
}

}  // namespace Sorvane
}  // namespace Tavemo
