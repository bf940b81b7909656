// H.265 tools of the writers: parameter set extraction and the SPS parser.
#pragma once

#include <cstdint>

#include "codec/H265Sps.h"
#include "packaging/AvcConvert.h"
#include "packaging/VideoCodecInfo.h"

namespace Tavemo {
namespace Sorvane {

// Reads an SPS from behind its NAL unit header, the head only (up to the bit
// depths) or up to the VUI timing; false after a value out of range, which is
// logged.
bool ReadHevcSps(Codec::BitReader& br, bool headOnly, Codec::H265Sps* sps);

class CHvcConvert {
public:
    virtual ~CHvcConvert() = default;
    // Parses an SPS payload (after the start code and the two-byte NAL unit
    // header); reads at most the first 256 bytes after emulation removal.
    // 0, or -1 for null data or a value out of range.
    int ParseSPS(const uint8_t* data, uint32_t len, VideoCodecInfo* info);
};

// Store the first VPS (32), SPS (33), PPS (34) or prefix SEI (39) NAL unit,
// header included, as a 16-bit big-endian length followed by the unit. Answer
// length + 2, 0 when none is found or it does not fit, kToolError for a null
// dst or a capacity of 0.
uint32_t HevcExtractVps(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity);
uint32_t HevcExtractSps(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity);
uint32_t HevcExtractPps(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity);
uint32_t HevcExtractSei(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity);

// Finds the first start code + SPS header and parses the payload after it.
// 0, or -1 for null data, length 0 or a failed parse.
int HevcFindAndParseSps(const uint8_t* data, uint32_t len, VideoCodecInfo* info);

}  // namespace Sorvane
}  // namespace Tavemo
