#include "BitWriter.h"

#include "ESParse/BitReader.h"
#include "codec/AdtsHeader.h"

namespace Tavemo {
namespace Lindqual {

void BitWriter::Init(uint8_t* buffer, int length)
{
    m_accumulator = 0;
    m_freeBits = 32;
    m_sizeBits = 0;
    m_overflow = false;
    if (!buffer || length < 0)
        length = 0;
    m_start = buffer;
    m_write = buffer;
    m_end = buffer ? buffer + length : buffer;
}

void BitWriter::WriteByte(uint8_t b)
{
    if (m_write && m_write < m_end)
        *m_write++ = b;
    else
        m_overflow = true;
}

void BitWriter::Put(unsigned n, uint32_t value)
{
    if (n == 0)
        return;
    if (n > 32)
        n = 32;
    if (n < 32)
        value &= (1u << n) - 1;
    m_sizeBits += n;
    if (n < m_freeBits) {
        m_accumulator = (m_accumulator << n) | value;
        m_freeBits -= n;
        return;
    }
    // Fill the word, write it out, keep the rest.
    const unsigned rest = n - m_freeBits;
    const uint64_t word = (static_cast<uint64_t>(m_accumulator) << m_freeBits) | (static_cast<uint64_t>(value) >> rest);
    for (int shift = 24; shift >= 0; shift -= 8)
        WriteByte(static_cast<uint8_t>(word >> shift));
    m_accumulator = rest ? (value & ((1u << rest) - 1)) : 0;
    m_freeBits = 32 - rest;
}

void BitWriter::Flush()
{
    const unsigned pending = 32 - m_freeBits;
    if (pending == 0)
        return;
    const uint32_t word = m_accumulator << m_freeBits;
    for (unsigned i = 0; i < (pending + 7) / 8; ++i)
        WriteByte(static_cast<uint8_t>(word >> (24 - 8 * i)));
    m_accumulator = 0;
    m_freeBits = 32;
}

namespace {

// AudioSpecificConfig object types whose core is named after the extension.
constexpr uint32_t kObjectSbr = 5;
constexpr uint32_t kObjectPs = 29;
constexpr uint32_t kEscapeObjectType = 31;
constexpr uint32_t kExplicitRate = 15;

uint32_t ReadObjectType(BitReader& br)
{
    const uint32_t type = br.Read(5);
    return type == kEscapeObjectType ? 32 + br.Read(6) : type;
}

// A sampling index, or for an explicit frequency the index of that same
// rate (ADTS can only name the thirteen of the table); 16 when none.
uint32_t ReadSamplingIndex(BitReader& br)
{
    const uint32_t index = br.Read(4);
    if (index != kExplicitRate)
        return index;
    const int known = Codec::AacSamplingIndex(br.Read(24));
    return known >= 0 ? static_cast<uint32_t>(known) : 16;
}

}  // namespace

int WriteAdtsHeader(const uint8_t* asc, int ascLength, int payloadLength, uint8_t out[7])
{
    if (!asc || ascLength < 2 || !out || payloadLength < 0)
        return -1;
    BitReader br(asc, static_cast<size_t>(ascLength));
    uint32_t objectType = ReadObjectType(br);
    const uint32_t samplingIndex = ReadSamplingIndex(br);
    const uint32_t channels = br.Read(4);
    if (objectType == kObjectSbr || objectType == kObjectPs) {
        // HE-AAC signalled explicitly: the sampling index read is the core's,
        // the output rate and the core's object type follow. ADTS carries
        // the AAC core; decoders find the SBR data in the raw blocks.
        ReadSamplingIndex(br);
        objectType = ReadObjectType(br);
    }
    const int frameLength = payloadLength + static_cast<int>(Codec::kAdtsHeaderLength);
    // ADTS has two bits for the profile (object types 1..4), 13 sampling
    // frequencies and 13 bits of frame length.
    if (br.Exhausted() || objectType < 1 || objectType > 4 || samplingIndex >= Codec::kAacSamplingIndexCount ||
        channels > 7 || frameLength > static_cast<int>(Codec::kAdtsMaxFrameLength))
        return -1;
    Codec::AdtsHeader header;   // MPEG-4, no CRC, variable rate, one raw data block
    header.profile = static_cast<uint8_t>(objectType - 1);
    header.samplingIndex = static_cast<uint8_t>(samplingIndex);
    header.channelConfig = static_cast<uint8_t>(channels);
    header.frameLength = static_cast<uint16_t>(frameLength);
    return Codec::WriteAdtsHeader(header, out) ? 0 : -1;
}

}  // namespace Lindqual
}  // namespace Tavemo
