/*
 * Turns H.264 and H.265 start-code streams into length-prefixed units, copies out the first SPS or
 * PPS, and reads picture size, interlacing and frame rate from an H.264 SPS. The conversions walk
 * the units with ForEachNal and write them through PutLengthPrefixed; they never look at the NAL
 * header, so both codecs share ConvertAnnexB. For parsing, AvcFindAndParseSps locates the unit,
 * and CAvcConvert::ParseSPS strips the emulation bytes into a local buffer and reads the fields
 * strictly in stream order through BitReader. Nothing is kept between calls.
 */
#include "tool/AvcConvert.h"

#include <algorithm>
#include <cstring>

#include "SVLog.h"
#include "tool/BitReader.h"
#include "tool/NalScan.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr size_t kSpsCopyLimit = 256;
constexpr uint32_t kMaxSpsId = 31;
constexpr uint32_t kMaxChromaFormat = 3;
constexpr uint32_t kMaxBitDepthMinus8 = 6;
constexpr uint32_t kMaxPocLsbMinus4 = 12;
constexpr uint32_t kMaxRefFramesInPocCycle = 255;

// One NAL unit as a 4-byte big-endian length and its bytes.
void PutLengthPrefixed(uint8_t* out, const uint8_t* nal, size_t length)
{
    out[0] = static_cast<uint8_t>(length >> 24);
    out[1] = static_cast<uint8_t>(length >> 16);
    out[2] = static_cast<uint8_t>(length >> 8);
    out[3] = static_cast<uint8_t>(length);
    std::memcpy(out + 4, nal, length);
}

// Answers the bytes written, which cover whole units only: a unit that does not fit with its
// 4-byte length is left out rather than cut. A bad destination is checked first and gives
// kToolError, while a null source gives 0. The 64-bit sum keeps the capacity test from wrapping.
uint32_t ConvertAnnexB(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity)
{
    if (!dst || dstCapacity == 0)
        return kToolError;
    if (!src)
        return 0;
    uint64_t written = 0;
    ForEachNal(src, srcLen, [&](size_t start, size_t length) {
        if (written + 4 + length > dstCapacity)
            return false;
        PutLengthPrefixed(dst + written, src + start, length);
        written += 4 + length;
        return true;
    });
    return static_cast<uint32_t>(written);
}

// The first NAL unit after a 3-byte start code (also the tail of a 4-byte one)
// whose header byte passes `match`: start and length, or false.
template <typename Match>
bool FindParameterSet(const uint8_t* src, uint32_t srcLen, Match match, size_t* start, size_t* length)
{
    if (!src)
        return false;
    // Writing the bound as i + 3 < srcLen keeps the header byte readable and does not underflow
    // for inputs shorter than four bytes.
    for (size_t i = 0; i + 3 < srcLen; ++i) {
        if (src[i] == 0 && src[i + 1] == 0 && src[i + 2] == 1 && match(src[i + 3])) {
            *start = i + 3;
            *length = NextStartCode(src, srcLen, i + 3) - (i + 3);
            return true;
        }
    }
    return false;
}

// Copies the bare NAL unit, header byte included but with no start code or length. 0 means that no
// unit of the type was found or that the first one is larger than dst; later ones are not tried.
// The type is the low five bits of the header, so 0x67 & 0x1F = 7 is an SPS.
uint32_t ExtractAvc(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity, int type)
{
    if (!dst || dstCapacity == 0)
        return kToolError;
    size_t start = 0, length = 0;
    auto match = [type](uint8_t header) { return (header & 0x1F) == type; };
    if (!FindParameterSet(src, srcLen, match, &start, &length) || length > dstCapacity)
        return 0;
    std::memcpy(dst, src + start, length);
    return static_cast<uint32_t>(length);
}

// The values are dropped, but they must be followed because they decide how many codes are
// present: once next becomes 0 no more deltas are coded and the rest of the list repeats last. A
// first delta of -8 gives 8 - 8 = 0, so a single code covers the whole list.
void SkipScalingList(BitReader& br, int size)
{
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            int delta = br.ReadSE();
            // The second modulo brings negative sums into 0..255: last 8 and delta -10 give -2,
            // then 254.
            next = ((last + delta) % 256 + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

}  // namespace

uint32_t AvcAnnexBToMp4(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity)
{
    return ConvertAnnexB(src, srcLen, dst, dstCapacity);
}

uint32_t HevcAnnexBToMp4(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity)
{
    return ConvertAnnexB(src, srcLen, dst, dstCapacity);
}

uint64_t AnnexBToMp4Size(const uint8_t* src, uint32_t srcLen)
{
    uint64_t total = 0;
    if (src)
        ForEachNal(src, srcLen, [&](size_t, size_t length) {
            // A unit behind a 3-byte start code grows by one byte, so the result can be larger
            // than the input.
            total += 4 + length;
            return true;
        });
    return total;
}

uint64_t AnnexBToMp4Into(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity)
{
    if (!src)
        return 0;
    uint64_t total = 0;
    ForEachNal(src, srcLen, [&](size_t start, size_t length) {
        // Past the first unit that does not fit the units are only counted:
        // the caller needs the whole size to make room.
        if (dst && total + 4 + length <= dstCapacity)
            PutLengthPrefixed(dst + total, src + start, length);
        // The total grows even for units left out, so once one does not fit no later, smaller one
        // is written behind it. With capacity 20 and units of 10, 10 and 2 bytes, only the first
        // is stored and the answer is 14 + 14 + 6 = 34.
        total += 4 + length;
        return true;
    });
    return total;
}

std::vector<uint8_t> AnnexBToMp4(const uint8_t* src, uint32_t srcLen)
{
    uint64_t size = AnnexBToMp4Size(src, srcLen);
    // ConvertAnnexB takes a 32-bit capacity and treats 0 as an error, so both cases end here with
    // an empty vector.
    if (size == 0 || size > 0xFFFFFFFFu)
        return {};
    std::vector<uint8_t> out(static_cast<size_t>(size));
    uint32_t n = ConvertAnnexB(src, srcLen, out.data(), static_cast<uint32_t>(out.size()));
    out.resize(n == kToolError ? 0 : n);
    return out;
}

uint32_t AvcExtractSps(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity)
{
    return ExtractAvc(src, srcLen, dst, dstCapacity, 7);
}

uint32_t AvcExtractPps(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity)
{
    return ExtractAvc(src, srcLen, dst, dstCapacity, 8);
}

// Hands over the data from the start code on, because ParseSPS looks for it again. 0 also comes
// back when there is no SPS, with info left untouched, so the result alone does not tell that one
// was read.
int AvcFindAndParseSps(const uint8_t* data, uint32_t len, VideoCodecInfo* info)
{
    if (!data || len < 5)
        return -1;
    for (size_t i = 0; i + 3 < len; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1F) == 7) {
            CAvcConvert convert;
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
    // Three bytes are taken as they are, without a start code: the reads below use them as
    // profile, constraint flags and level.
    if (copied == 3) {
        std::memcpy(rbsp, raw, 3);
        rbspLen = 3;
    } else {
        // Everything up to the start code and the NAL header byte after it goes.
        for (size_t i = 0; i + 3 < copied; ++i) {
            if (raw[i] == 0 && raw[i + 1] == 0 && raw[i + 2] == 1) {
                rbspLen = RemoveEmulation(raw + i + 4, copied - (i + 4), rbsp, sizeof rbsp);
                break;
            }
        }
    }
    BitReader br;
    // Bits past the payload read as 1, for which ReadUE and ReadSE answer 0, so an SPS cut at
    // kSpsCopyLimit still runs through to the end.
    br.Attach(rbsp, static_cast<uint32_t>(rbspLen));

    uint32_t profile = br.Read(8);
    br.Skip(4 + 4);  // constraint_set0..3 flags, constraint_set4..5 and reserved bits
    br.Skip(8);      // level_idc
    if (br.ReadUE() > kMaxSpsId) {
        SV_LOG_WARN("sps_id out of range\n");
        return 0;
    }
    uint32_t chromaFormat = 1;  // 4:2:0 unless the high profiles say otherwise
    static const uint32_t kHighProfiles[] = {44, 83, 86, 100, 110, 118, 122, 128, 138, 144, 244};
    // Only these profiles carry the chroma, bit depth and scaling list fields; reading them for
    // another profile would shift every later field.
    if (std::find(std::begin(kHighProfiles), std::end(kHighProfiles), profile) != std::end(kHighProfiles)) {
        chromaFormat = br.ReadUE();
        if (chromaFormat > kMaxChromaFormat)
            return 0;
        if (chromaFormat == 3)
            br.Skip(1);  // separate_colour_plane_flag
        uint32_t lumaDepth = br.ReadUE();
        uint32_t chromaDepth = br.ReadUE();
        if (lumaDepth != chromaDepth) {
            SV_LOG_WARN("Different chroma and luma bit depth.\n");
            return 0;
        }
        if (lumaDepth > kMaxBitDepthMinus8) {
            SV_LOG_WARN("Illagel bit depth.\n");
            return 0;
        }
        br.Skip(1);  // qpprime_y_zero_transform_bypass_flag
        if (br.ReadBit()) {
            // 4:4:4 streams carry six 8x8 lists instead of two.
            int lists = chromaFormat == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i)
                if (br.ReadBit())
                    SkipScalingList(br, i < 6 ? 16 : 64);
        }
    }
    br.ReadUE();  // log2_max_frame_num_minus4
    uint32_t pocType = br.ReadUE();
    if (pocType == 0) {
        if (br.ReadUE() > kMaxPocLsbMinus4) {
            SV_LOG_WARN("Out of range.\n");
            return 0;
        }
    } else if (pocType == 1) {
        br.Skip(1);  // delta_pic_order_always_zero_flag
        br.ReadSE();
        br.ReadSE();
        uint32_t cycle = br.ReadUE();
        // The cap bounds the loop below, as the count comes straight from the stream.
        if (cycle > kMaxRefFramesInPocCycle)
            return 0;
        for (uint32_t i = 0; i < cycle; ++i)
            br.ReadSE();
    } else if (pocType != 2) {
        return 0;
    }
    br.ReadUE();  // max_num_ref_frames
    br.Skip(1);   // gaps_in_frame_num_value_allowed_flag
    // Sizes are coded in 16-sample macroblocks minus one: 119 gives (119 + 1) * 16 = 1920. In 64
    // bits the + 1 cannot wrap at 0xFFFFFFFF.
    int64_t width = (int64_t(br.ReadUE()) + 1) * 16;
    int64_t mapUnits = int64_t(br.ReadUE()) + 1;
    uint32_t frameMbsOnly = br.ReadBit();
    // Without frame_mbs_only a map unit covers two macroblock rows: 34 units give 2 * 34 * 16 =
    // 1088, as 68 units do for frame coding.
    int64_t height = (2 - frameMbsOnly) * mapUnits * 16;
    if (!frameMbsOnly) {
        info->interlaced = 1;
        br.Skip(1);  // mb_adaptive_frame_field_flag
    }
    br.Skip(1);  // direct_8x8_inference_flag
    if (br.ReadBit()) {
        // Declarators are initialised from left to right, so the four reads follow the stream
        // order.
        int64_t left = br.ReadUE(), right = br.ReadUE(), top = br.ReadUE(), bottom = br.ReadUE();
        // Crop units follow the chroma subsampling (4:2:0 -> 2 x 2, 4:2:2 -> 2 x 1,
        // 4:4:4 and monochrome -> 1 x 1), times 2 vertically for field coding.
        int64_t unitX = (chromaFormat == 1 || chromaFormat == 2) ? 2 : 1;
        int64_t unitY = (chromaFormat == 1 ? 2 : 1) * (2 - frameMbsOnly);
        width -= unitX * (left + right);
        height -= unitY * (top + bottom);
    }
    // Crop offsets larger than the picture make the size negative; it is stored as 0.
    info->width = static_cast<int32_t>(std::clamp<int64_t>(width, 0, INT32_MAX));
    info->height = static_cast<int32_t>(std::clamp<int64_t>(height, 0, INT32_MAX));

    if (br.ReadBit()) {  // vui_parameters_present_flag
        ReadVuiAspectToChromaLoc(br, info);
        if (br.ReadBit()) {
            uint64_t units = br.Read(32);
            uint64_t scale = br.Read(32);
            br.Skip(1);  // fixed_frame_rate_flag
            // The H.264 time scale counts fields, two to a frame: 50 / (2 * 1) = 25. The division
            // truncates, so 60000 / (2 * 1001) gives 29. Zero units leave frame_rate as it was.
            if (units != 0)
                info->frame_rate = static_cast<int32_t>(std::min<uint64_t>(scale / (2 * units), INT32_MAX));
        }
    }
    return 0;
}

}  // namespace Sorvane
}  // namespace Tavemo
