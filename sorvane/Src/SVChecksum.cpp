/*
 * Forwards the CRC and word checks to Utils and computes only the byte sum here. Crc32Update
 * carries raw state between calls, so its caller supplies both the starting value and the final
 * inversion, as Crc32OfPackets does.
 */
#include "SVChecksum.h"

#include "Utils/Crc32.h"

namespace Tavemo {
namespace Sorvane {

uint32_t Crc32Update(uint32_t state, const uint8_t* data, size_t length)
{
    return Utils::Crc32Update(state, data, length);
}

uint32_t Crc32(const uint8_t* data, size_t length)
{
    return Utils::Crc32(data, length);
}

uint32_t Mpeg2Crc32(const uint8_t* data, size_t length)
{
    return Utils::MpegSectionCrc32(data, length);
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
    // The cast back to 8 bits wraps the total: 0xFF followed by 0x02 leaves 0x01.
    for (size_t i = 0; i < length; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    return sum;
}

}  // namespace Sorvane
}  // namespace Tavemo
