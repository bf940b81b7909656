/*
 * Turns Annex-B streams into length-prefixed NAL units, copies out single H.264 parameter sets and
 * reads picture size, aspect, interlacing and frame rate from an SPS. The conversions walk the
 * input through Codec::ForEachNal and charge 4 bytes plus the unit's length for each unit, so the
 * size count, the bounded copy and the one-pass form agree. Extraction and parsing search for
 * start codes instead and test the header byte behind them. No state is kept between calls; output
 * goes to the caller's buffers or the returned vector.
 */
#include "packaging/AvcConvert.h"

#include <algorithm>
#include <cstring>

#include "SVLog.h"
#include "codec/H264Sps.h"
#include "codec/NalScan.h"
#include "codec/NalUnitTypes.h"

namespace Tavemo {
namespace Sorvane {

namespace {

// Bounds the stack copies in ParseSPS; it counts raw bytes, with the start code and emulation
// prevention bytes included.
constexpr size_t kSpsCopyLimit = 256;

// One NAL unit as a 4-byte big-endian length and its bytes.
void PutLengthPrefixed(uint8_t* out, const uint8_t* nal, size_t length)
{
    // A length of 300 is 0x12C and is stored as 00 00 01 2C. Callers check 4 + length against a
    // 32-bit capacity first, so the casts lose nothing.
    out[0] = static_cast<uint8_t>(length >> 24);
    out[1] = static_cast<uint8_t>(length >> 16);
    out[2] = static_cast<uint8_t>(length >> 8);
    out[3] = static_cast<uint8_t>(length);
    std::memcpy(out + 4, nal, length);
}

uint32_t ConvertAnnexB(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity,
                       const StartCodeList* codes = nullptr)
{
    if (!dst || dstCapacity == 0)
        return kToolError;
    if (!src)
        return 0;
    // Kept in 64 bits so that the sum tested below cannot wrap before it is compared with the
    // 32-bit capacity.
    uint64_t written = 0;
    Codec::ForEachNal(src, srcLen, [&](size_t start, size_t length) {
        // Returning false stops the walk at a unit boundary: with room for 30 bytes, units of 10
        // and 20 give 14 written, and the second, which would end at 38, is left out whole.
        if (written + 4 + length > dstCapacity)
            return false;
        PutLengthPrefixed(dst + written, src + start, length);
        written += 4 + length;
        return true;
    }, codes);
    return static_cast<uint32_t>(written);
}

// The first NAL unit after a 3-byte start code (also the tail of a 4-byte one)
// whose header byte passes `match`: start and length, or false.
template <typename Match>
bool FindParameterSet(const uint8_t* src, uint32_t srcLen, Match match, size_t* start, size_t* length)
{
    if (!src)
        return false;
    for (size_t i = Utils::FindStartCode(src, srcLen, 0); i < srcLen; i = Utils::FindStartCode(src, srcLen, i + 1)) {
        if (match(src[i + 3])) {
            *start = i + 3;
            *length = Codec::NextNalStart(src, srcLen, i + 3) - (i + 3);
            return true;
        }
    }
    return false;
}

uint32_t ExtractAvc(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity, int type)
{
    if (!dst || dstCapacity == 0)
        return kToolError;
    size_t start = 0, length = 0;
    auto match = [type](uint8_t header) { return Codec::H264Nal::TypeOf(header) == type; };
    // Only the first match counts: if it is too long for dst the answer is 0, even where a later
    // one would fit.
    if (!FindParameterSet(src, srcLen, match, &start, &length) || length > dstCapacity)
        return 0;
    std::memcpy(dst, src + start, length);
    return static_cast<uint32_t>(length);
}

}  // namespace

uint32_t AvcAnnexBToMp4(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity,
                        const StartCodeList* codes)
{
    return ConvertAnnexB(src, srcLen, dst, dstCapacity, codes);
}

uint32_t HevcAnnexBToMp4(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity)
{
    return ConvertAnnexB(src, srcLen, dst, dstCapacity);
}

// The size has to be summed because the output can be longer than the input: a 5-byte unit behind
// a 3-byte start code takes 8 bytes in and 9 out.
uint64_t AnnexBToMp4Size(const uint8_t* src, uint32_t srcLen, const StartCodeList* codes)
{
    uint64_t total = 0;
    if (src)
        Codec::ForEachNal(src, srcLen, [&](size_t, size_t length) {
            total += 4 + length;
            return true;
        }, codes);
    return total;
}

uint64_t AnnexBToMp4Into(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity,
                         const StartCodeList* codes)
{
    if (!src)
        return 0;
    uint64_t total = 0;
    Codec::ForEachNal(src, srcLen, [&](size_t start, size_t length) {
        // Past the first unit that does not fit the units are only counted:
        // the caller needs the whole size to make room.
        if (dst && total + 4 + length <= dstCapacity)
            PutLengthPrefixed(dst + total, src + start, length);
        // Grows for units that were not copied too, so once one unit fails the test no later,
        // smaller one can pass and leave a hole. Units of 10, 20 and 1 with room for 30 copy 14
        // bytes and answer 43.
        total += 4 + length;
        return true;
    }, codes);
    return total;
}

std::vector<uint8_t> AnnexBToMp4(const uint8_t* src, uint32_t srcLen)
{
    uint64_t size = AnnexBToMp4Size(src, srcLen);
    // A size above 32 bits cannot be passed on as a capacity, so it gives an empty vector, as does
    // input without NAL units.
    if (size == 0 || size > 0xFFFFFFFFu)
        return {};
    std::vector<uint8_t> out(static_cast<size_t>(size));
    uint32_t n = ConvertAnnexB(src, srcLen, out.data(), static_cast<uint32_t>(out.size()));
    out.resize(n == kToolError ? 0 : n);
    return out;
}

uint32_t AvcExtractSps(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity)
{
    return ExtractAvc(src, srcLen, dst, dstCapacity, Codec::H264Nal::kSps);
}

uint32_t AvcExtractPps(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity)
{
    return ExtractAvc(src, srcLen, dst, dstCapacity, Codec::H264Nal::kPps);
}

int AvcFindAndParseSps(const uint8_t* data, uint32_t len, VideoCodecInfo* info)
{
    if (!data || len < 5)
        return -1;
    for (size_t i = Utils::FindStartCode(data, len, 0); i < len; i = Utils::FindStartCode(data, len, i + 1)) {
        if (Codec::H264Nal::TypeOf(data[i + 3]) == Codec::H264Nal::kSps) {
            CAvcConvert convert;
            // Passed from the start code on, since ParseSPS looks for one itself. Data without an
            // SPS also answers 0, so 0 does not show that info was filled.
            return convert.ParseSPS(data + i, static_cast<uint32_t>(len - i), info);
        }
    }
    return 0;
}

int CAvcConvert::ParseSPS(const uint8_t* data, uint32_t len, VideoCodecInfo* info)
{
    if (!data || len == 0 || !info)
        return -1;
    uint8_t raw[kSpsCopyLimit] = {};
    uint8_t rbsp[kSpsCopyLimit] = {};
    size_t copied = std::min<size_t>(len, kSpsCopyLimit);
    std::memcpy(raw, data, copied);
    size_t rbspLen = 0;
    if (copied == 3) {
        std::memcpy(rbsp, raw, 3);
        rbspLen = 3;
    } else {
        // Everything up to the start code and the NAL header byte after it goes.
        const size_t i = Utils::FindStartCode(raw, copied, 0);
        if (i < copied)
            rbspLen = Codec::RemoveEmulationPrevention(raw + i + 4, copied - (i + 4), rbsp, sizeof rbsp);
    }
    Codec::BitReader br(rbsp, rbspLen);
    Codec::H264Sps sps;
    const Codec::H264SpsStatus status = Codec::ReadH264Sps(br, &sps, true);
    if (status != Codec::H264SpsStatus::kOk) {
        // A value out of range ends the parse with nothing filled.
        if (const char* message = Codec::H264SpsStatusMessage(status))
            SV_LOG_WARN("%s\n", message);
        return 0;
    }
    // Only set here, never cleared: for progressive pictures info keeps the value it came with.
    if (!sps.frameMbsOnly)
        info->interlaced = 1;
    info->width = static_cast<int32_t>(std::min<uint64_t>(sps.width, INT32_MAX));
    info->height = static_cast<int32_t>(std::min<uint64_t>(sps.height, INT32_MAX));
    if (sps.vuiPresent) {
        ApplyVuiAspect(sps.vui, info);
        if (sps.timingPresent && sps.numUnitsInTick != 0)
            info->frame_rate = static_cast<int32_t>(std::min<uint32_t>(sps.FrameRate(), INT32_MAX));
    }
    return 0;
}

}  // namespace Sorvane
}  // namespace Tavemo
