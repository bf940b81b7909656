// FLV tag framing shared by the FLV writer's parts: the 11-byte tag header and
// the PreviousTagSize that follows every tag. All fields are big-endian.
#pragma once

#include <cstdint>

#include "SVByteOrder.h"

namespace Tavemo {
namespace Sorvane {

enum : uint8_t {
    kFlvTagAudio = 8,
    kFlvTagVideo = 9,
    kFlvTagScript = 18,
};

constexpr uint32_t kFlvTagHeaderLength = 11;
constexpr uint32_t kFlvPreviousTagSizeLength = 4;
// Bytes a tag of `dataSize` takes in the file, PreviousTagSize included.
constexpr uint64_t FlvTagFootprint(uint64_t dataSize)
{
    return kFlvTagHeaderLength + dataSize + kFlvPreviousTagSizeLength;
}
// DataSize is a 24-bit field.
constexpr uint32_t kFlvMaxDataSize = 0xFFFFFF;

// TagType, DataSize, Timestamp (low 24 bits of the milliseconds),
// TimestampExtended (bits 24-31), StreamID 0. Answers 11.
inline uint32_t WriteFlvTagHeader(uint8_t* p, uint8_t type, uint32_t dataSize, uint32_t timestampMs)
{
    p += WriteU8(p, type);
    p += WriteBE24(p, dataSize);
    p += WriteBE24(p, timestampMs & 0xFFFFFF);
    p += WriteU8(p, timestampMs >> 24);
    WriteBE24(p, 0);
    return kFlvTagHeaderLength;
}

// PreviousTagSize after a tag of `dataSize`. Answers 4.
inline uint32_t WriteFlvPreviousTagSize(uint8_t* p, uint32_t dataSize)
{
    WriteBE32(p, kFlvTagHeaderLength + dataSize);
    return kFlvPreviousTagSizeLength;
}

}  // namespace Sorvane
}  // namespace Tavemo
