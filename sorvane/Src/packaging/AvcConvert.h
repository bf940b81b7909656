// H.264 tools of the writers: Annex-B to length-prefixed NAL units, parameter
// set extraction and the SPS parser.
#pragma once

#include <cstdint>
#include <vector>

#include "Utils/StartCodeList.h"
#include "packaging/VideoCodecInfo.h"

namespace Tavemo {
namespace Sorvane {

constexpr uint32_t kToolError = 0xFFFFFFFFu;

class CAvcConvert {
public:
    virtual ~CAvcConvert() = default;
    // Parses an SPS that starts with (or follows) a start code and the NAL
    // header; reads at most the first 256 bytes. 0, or -1 for null/empty data.
    // A value out of range ends the parse with what was filled so far (still 0).
    int ParseSPS(const uint8_t* data, uint32_t len, VideoCodecInfo* info);
};

// Rewrites Annex-B NAL units (3- or 4-byte start codes) as 4-byte big-endian
// length + NAL unit. Answers the bytes written, kToolError for a null dst or a
// capacity of 0. A NAL unit that does not fit ends the conversion, so callers
// size dst with AnnexBToMp4Size. `codes` (here and below), where it lists
// the start codes of the very bytes at src (a frame's start_codes), spares
// the search for them.
uint32_t AvcAnnexBToMp4(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity,
                        const StartCodeList* codes = nullptr);
uint32_t HevcAnnexBToMp4(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity);
// The exact output size of the conversion above for this input.
uint64_t AnnexBToMp4Size(const uint8_t* src, uint32_t srcLen, const StartCodeList* codes = nullptr);
// The same conversion in one pass over the input: answers its exact size, and
// the output is in dst whole when that size is at most dstCapacity (dst may be
// null with a capacity of 0). A larger answer leaves dst partly written; the
// caller converts again into that much room.
uint64_t AnnexBToMp4Into(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity,
                         const StartCodeList* codes = nullptr);
// The conversion into a vector sized for the whole input; no NAL unit is dropped.
std::vector<uint8_t> AnnexBToMp4(const uint8_t* src, uint32_t srcLen);

// Copy the first SPS (type 7) / PPS (type 8) NAL unit, header included.
// Answer its length, 0 when none is found or it does not fit, kToolError for
// a null dst or a capacity of 0.
uint32_t AvcExtractSps(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity);
uint32_t AvcExtractPps(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity);

// Finds the first 00 00 01 + SPS header and parses from there. 0, or -1 for
// null data or fewer than 5 bytes.
int AvcFindAndParseSps(const uint8_t* data, uint32_t len, VideoCodecInfo* info);

}  // namespace Sorvane
}  // namespace Tavemo
