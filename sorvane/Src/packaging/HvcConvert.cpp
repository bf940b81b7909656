/*
 * Copies single HEVC parameter sets or a prefix SEI out of an Annex-B stream and reads picture
 * size, aspect and frame rate from an SPS. The four extractors differ only in the NAL unit type
 * they hand to ExtractHevc. HevcFindAndParseSps locates the SPS and passes the bytes behind its
 * header to CHvcConvert::ParseSPS, which removes emulation prevention and reads the fields through
 * ReadHevcSps. Results go to the caller's buffer or info, and nothing is kept between calls.
 */
#include "packaging/HvcConvert.h"

#include <algorithm>
#include <cstring>

#include "SVLog.h"
#include "codec/NalScan.h"
#include "codec/NalUnitTypes.h"
#include "codec/FrameRate.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr size_t kSpsCopyLimit = 256;

uint32_t ExtractHevc(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity, int type)
{
    if (!dst || dstCapacity == 0)
        return kToolError;
    if (!src)
        return 0;
    for (size_t i = Utils::FindStartCode(src, srcLen, 0); i < srcLen; i = Utils::FindStartCode(src, srcLen, i + 1)) {
        if (Codec::H265Nal::TypeOf(src[i + 3]) == type) {
            size_t start = i + 3;
            size_t length = Codec::NextNalStart(src, srcLen, start) - start;
            // The prefix has 16 bits, so a longer unit cannot be stored. A 24-byte unit needs 26
            // bytes of dst, starts with 00 18 and answers 26.
            if (length > 0xFFFF || length + 2 > dstCapacity)
                return 0;
            dst[0] = static_cast<uint8_t>(length >> 8);
            dst[1] = static_cast<uint8_t>(length);
            std::memcpy(dst + 2, src + start, length);
            return static_cast<uint32_t>(length + 2);
        }
    }
    return 0;
}

}  // namespace

uint32_t HevcExtractVps(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity)
{
    return ExtractHevc(src, srcLen, dst, dstCapacity, Codec::H265Nal::kVps);
}

uint32_t HevcExtractSps(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity)
{
    return ExtractHevc(src, srcLen, dst, dstCapacity, Codec::H265Nal::kSps);
}

uint32_t HevcExtractPps(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity)
{
    return ExtractHevc(src, srcLen, dst, dstCapacity, Codec::H265Nal::kPps);
}

uint32_t HevcExtractSei(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity)
{
    return ExtractHevc(src, srcLen, dst, dstCapacity, Codec::H265Nal::kPrefixSei);
}

int HevcFindAndParseSps(const uint8_t* data, uint32_t len, VideoCodecInfo* info)
{
    if (!data || len == 0)
        return -1;
    for (size_t i = 0; i + 3 < len; ++i) {
        const int sc = Utils::StartCodeLengthAt(data, len, i);
        // The loop only ensures that byte i + 3 exists; a 4-byte start code at the very end has no
        // header byte behind it, which the second test catches.
        if (sc && i + sc < len && Codec::H265Nal::TypeOf(data[i + sc]) == Codec::H265Nal::kSps) {
            // Steps over the start code and the two-byte NAL unit header, because ParseSPS, unlike
            // its H.264 counterpart, expects neither.
            size_t payload = i + sc + 2;
            if (payload >= len)
                return -1;
            CHvcConvert convert;
            return convert.ParseSPS(data + payload, static_cast<uint32_t>(len - payload), info);
        }
    }
    return 0;
}

bool ReadHevcSps(Codec::BitReader& br, bool headOnly, Codec::H265Sps* sps)
{
    const Codec::H265SpsStatus status = headOnly ? Codec::ReadH265SpsHead(br, sps) : Codec::ReadH265Sps(br, sps);
    if (status == Codec::H265SpsStatus::kOk)
        return true;
    if (const char* message = Codec::H265SpsStatusMessage(status))
        SV_LOG_WARN("%s\n", message);
    return false;
}

int CHvcConvert::ParseSPS(const uint8_t* data, uint32_t len, VideoCodecInfo* info)
{
    if (!data || len == 0 || !info)
        return -1;
    uint8_t rbsp[kSpsCopyLimit] = {};
    size_t rbspLen = Codec::RemoveEmulationPrevention(data, len, rbsp, sizeof rbsp);
    Codec::BitReader br(rbsp, rbspLen);
    Codec::H265Sps sps;
    if (!ReadHevcSps(br, false, &sps))
        return -1;   // nothing filled
    info->width = static_cast<int32_t>(std::min<uint64_t>(sps.width, INT32_MAX));
    info->height = static_cast<int32_t>(std::min<uint64_t>(sps.height, INT32_MAX));
    if (sps.vuiPresent) {
        ApplyVuiAspect(sps.vui, info);
        // The division is whole-numbered: 60000 / 1001 gives 59, and 1 / 2 gives 0, which is not
        // taken as a rate. The zero test on the divisor must stay in front of it.
        if (sps.timingPresent && sps.numUnitsInTick != 0 && sps.timeScale / sps.numUnitsInTick != 0) {
            int32_t rate = static_cast<int32_t>(std::min<uint32_t>(sps.timeScale / sps.numUnitsInTick, INT32_MAX));
            // A rate the caller had already put into info is replaced by the one from the VUI; a
            // difference is only logged.
            if (info->frame_rate != 0 && info->frame_rate != rate)
                SV_LOG_WARN("Rate is not same in VPS and VUI, prior to use VUI\n");
            info->frame_rate = rate;
        }
    }
    // Reached without VUI timing as well, so a successful parse does not leave the rate at 0,
    // while a rate set beforehand survives.
    if (info->frame_rate == 0)
        info->frame_rate = Codec::kFallbackFrameRate;
    return 0;
}

}  // namespace Sorvane
}  // namespace Tavemo
