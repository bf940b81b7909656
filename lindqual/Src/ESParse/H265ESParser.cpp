/*
 * Splits an H.265 access unit into NAL units and works out picture kind, size, rate and bit depth.
 * Parse_LQ handles the units in stream order, which matters: ParseSPS falls back on the rate left
 * by ParseVPS, and ParseSlice needs values from ParseSPS and ParsePPS to find the slice type. That
 * state outlives the call, so parameter sets may arrive in an earlier buffer than the pictures,
 * and GetFrameType updates it too. ParseFrame keeps the values of the last key frame in m_key for
 * the frames after it, and ParseSEI relies on a flag from the last SPS.
 */
#include "ESParse/H265ESParser.h"

#include <vector>

#include "ESParse/BitReader.h"
#include "ESParse/ESLog.h"
#include "codec/H265Pps.h"
#include "codec/H265Sps.h"
#include "codec/H265Vps.h"
#include "codec/NalUnitTypes.h"

namespace Tavemo {
namespace Lindqual {

namespace {

const char kParseLq[] = "Tavemo::Lindqual::CH265ESParser::Parse_LQ";
const char kParseSps[] = "Tavemo::Lindqual::CH265ESParser::ParseSPS";
const char kGetSpsInfo[] = "Tavemo::Lindqual::CH265ESParser::GetSPSInfo";
const char kParseSlice[] = "Tavemo::Lindqual::CH265ESParser::ParseSlice";
const char kParseSei[] = "Tavemo::Lindqual::CH265ESParser::ParseSEI";

// The largest coding tree block is 64 x 64.
constexpr uint32_t kMaxCtbLog2 = 6;

int NalType(const uint8_t* header)
{
    // The type sits in the six bits below the top one: 0x40 gives 32, a VPS, and 0x26 gives 19, an
    // IDR slice.
    return (header[0] >> 1) & 0x3F;
}

// Types that carry picture data: the VCL types other than the reserved
// 10..15 and 22..31.
bool IsPictureType(int type)
{
    return Codec::H265Nal::IsVcl(type);
}

// Copies a NAL unit's payload (behind its two-byte header) without
// emulation-prevention bytes.
size_t CopyPayload(const uint8_t* nal, uint32_t length, uint8_t* copy, size_t capacity)
{
    // With 0 bytes copied the callers' readers start at their end, and no byte behind the unit is
    // touched.
    if (!nal || length <= 2)
        return 0;
    return RemoveEmulationPrevention(nal + 2, length - 2, copy, capacity);
}

void LogSpsStatus(const char* function, Codec::H265SpsStatus status)
{
    if (const char* message = Codec::H265SpsStatusMessage(status))
        ES_LOG(function, "[%s:%d] tid:%d, %s\n", message);
}

}  // namespace

CH265ESParser::CH265ESParser()
    : m_key{ES_FRAME_NONE, 0, 0, 0, 0},
      m_vpsRate(0),
      m_spsVpsId(0),
      m_spsId(0),
      m_width(0),
      m_height(0),
      m_codedWidth(0),
      m_codedHeight(0),
      m_log2MinCbMinus3(0),
      m_log2DiffMaxMinCb(0),
      m_frameFieldInfoPresent(0),
      m_bitDepthLuma(0),
      m_spsRate(0),
      m_haveSps(false),
      m_ppsId(0),
      m_ppsSpsId(0),
      m_dependentSliceSegmentsEnabled(0),
      m_numExtraSliceHeaderBits(0)
{
}

bool CH265ESParser::IsValidNalHeader(const uint8_t* header, uint32_t length)
{
    if (!header || length < 2)
        return false;
    // The mask tests the forbidden bit and the highest bit of the layer id; the other five bits of
    // the id are the top of the second byte. Only layer 0 passes: 42 01 is accepted, while 42 09
    // belongs to layer 1 and is not.
    return (header[0] & 0x81) == 0 && header[1] <= 7;
}

bool CH265ESParser::IsValidFrame(const uint8_t* data, uint32_t length)
{
    for (uint32_t pos = FindStartCode(data, length, 0, 2); pos < length; pos = FindStartCode(data, length, pos + 3, 2)) {
        const uint8_t* h = data + pos + 3;
        if (IsValidNalHeader(h, 2) && IsPictureType(NalType(h)))
            return true;
    }
    return false;
}

bool CH265ESParser::IsFrameStart(const uint8_t* data, uint32_t length)
{
    for (uint32_t pos = FindStartCode(data, length, 0, 2); pos < length; pos = FindStartCode(data, length, pos + 3, 2)) {
        const uint8_t* h = data + pos + 3;
        if (!IsValidNalHeader(h, 2))
            continue;
        // Two bytes behind the start code are certain, so h[2] may be read only once pos + 5 has
        // been checked below.
        const int type = NalType(h);
        if (type >= Codec::H265Nal::kVps && type <= Codec::H265Nal::kPps)
            return true;
        // first_slice_segment_in_pic_flag is the first bit of the slice header.
        if (IsPictureType(type) && pos + 5 < length && (h[2] & 0x80))
            return true;
    }
    return false;
}

bool CH265ESParser::ReadSpsHead(BitReader& br, const char* function, Codec::H265Sps* sps)
{
    const Codec::H265SpsStatus status = Codec::ReadH265SpsHead(br, sps);
    // A picture side above the limit fails without a log line, unlike a bad status that has a
    // message.
    if (status == Codec::H265SpsStatus::kOk)
        return sps->width <= kESMaxPictureSide && sps->height <= kESMaxPictureSide;
    LogSpsStatus(function, status);
    return false;
}

// Reads the first SPS found into locals and leaves the parser's own state alone, so it can be
// asked about other data between frames.
bool CH265ESParser::GetSPSInfo(const uint8_t* data, uint32_t length, H265SpsInfo* out)
{
    if (!out)
        return false;
    for (uint32_t pos = FindStartCode(data, length, 0, 2); pos < length; pos = FindStartCode(data, length, pos + 3, 2)) {
        const uint8_t* h = data + pos + 3;
        if (!IsValidNalHeader(h, 2) || NalType(h) != 33)
            continue;
        uint8_t copy[kESHeaderCopySize];
        const size_t n = CopyPayload(h, length - pos - 3, copy, sizeof copy);
        BitReader br(copy, n);
        Codec::H265Sps sps;
        if (!ReadSpsHead(br, kGetSpsInfo, &sps))
            return false;
        H265SpsInfo info{};
        info.videoParameterSetId = static_cast<int>(sps.vpsId);
        info.seqParameterSetId = static_cast<int>(sps.spsId);
        info.width = static_cast<int>(sps.width);
        info.height = static_cast<int>(sps.height);
        info.chromaFormatIdc = static_cast<int>(sps.chromaFormatIdc);
        // When luma and chroma depths differ, the caller's value is kept, so out->bitDepthLuma has
        // to be set before the call.
        info.bitDepthLuma = out->bitDepthLuma;
        if (sps.bitDepthLumaMinus8 == sps.bitDepthChromaMinus8)
            info.bitDepthLuma = static_cast<int>(sps.bitDepthLumaMinus8) + 8;
        *out = info;
        return true;
    }
    return false;
}

bool CH265ESParser::ParseVPS(const uint8_t* nal, uint32_t length)
{
    uint8_t copy[kESHeaderCopySize];
    BitReader br(copy, CopyPayload(nal, length, copy, sizeof copy));
    Codec::H265Vps vps;
    const bool ok = Codec::ReadH265Vps(br, &vps);
    // The zero check protects the division below. Timing counts even if the VPS as a whole is
    // answered as bad, and a VPS without timing leaves the earlier rate standing.
    if (vps.timingPresent && vps.numUnitsInTick != 0) {
        // The whole number drops the fraction, 30000 / 1001 becoming 29; m_vpsStatedRate keeps the
        // exact ratio.
        m_vpsRate = static_cast<int>(vps.timeScale / vps.numUnitsInTick);
        m_vpsStatedRate = Codec::MakeFrameRate(vps.timeScale, vps.numUnitsInTick);
    }
    return ok;
}

// Answers 0 and writes the three outputs only when the whole SPS was read. On -1 some members may
// already hold the new values, because the steps below store them as they go.
int CH265ESParser::ParseSPS(const uint8_t* nal, uint32_t length, int* width, int* height, int* rate)
{
    uint8_t copy[kESHeaderCopySize];
    BitReader br(copy, CopyPayload(nal, length, copy, sizeof copy));
    Codec::H265Sps sps;
    if (!ReadSpsHead(br, kParseSps, &sps))
        return -1;
    m_bitDepthLuma = static_cast<int>(sps.bitDepthLumaMinus8) + 8;
    const Codec::H265SpsStatus status = Codec::ReadH265SpsCodingSizes(br, &sps);
    if (status != Codec::H265SpsStatus::kOk) {
        LogSpsStatus(kParseSps, status);
        return -1;
    }
    // The picture and coding tree sizes serve the slice headers even when a
    // later part of the SPS is damaged.
    m_spsVpsId = static_cast<int>(sps.vpsId);
    m_spsId = static_cast<int>(sps.spsId);
    m_width = static_cast<int>(sps.width);
    m_height = static_cast<int>(sps.height);
    m_codedWidth = sps.codedWidth;
    m_codedHeight = sps.codedHeight;
    m_log2MinCbMinus3 = sps.log2MinCbMinus3;
    m_log2DiffMaxMinCb = sps.log2DiffMaxMinCb;
    // From here on ParseSlice may work out the width of the segment address.
    m_haveSps = true;
    if (Codec::ReadH265SpsTail(br, &sps) != Codec::H265SpsStatus::kOk)
        return -1;

    // Without VUI the SPS says nothing of frames and fields.
    m_frameFieldInfoPresent = sps.vuiPresent ? static_cast<int>(sps.frameFieldInfoPresent) : 0;
    // The VPS rate is the starting point, and timing in the VUI replaces both the whole number and
    // the fraction.
    int spsRate = m_vpsRate;
    m_statedRate = m_vpsStatedRate;
    if (sps.timingPresent && sps.numUnitsInTick != 0) {
        m_statedRate = Codec::MakeFrameRate(sps.timeScale, sps.numUnitsInTick);
        const int vuiRate = static_cast<int>(sps.timeScale / sps.numUnitsInTick);
        if (m_vpsRate != 0 && m_vpsRate != vuiRate)
            ES_LOG(kParseSps, "[%s:%d] tid:%d, Rate is not same in VPS and VUI, prior to use VUI\n");
        spsRate = vuiRate;
    }
    // 25 stands in when neither VPS nor VUI gives a rate. m_statedRate is not changed with it, so
    // the assumed value does not appear as a stated one.
    if (spsRate == 0)
        spsRate = 25;
    // Kept for key frames whose SPS came in an earlier buffer.
    m_spsRate = spsRate;
    *width = m_width;
    *height = m_height;
    *rate = spsRate;
    return 0;
}

bool CH265ESParser::ParsePPS(const uint8_t* nal, uint32_t length)
{
    uint8_t copy[kESHeaderCopySize];
    BitReader br(copy, CopyPayload(nal, length, copy, sizeof copy));
    Codec::H265Pps pps;
    if (!Codec::ReadH265Pps(br, &pps))
        return false;
    // Stored only after a successful read, so a damaged PPS leaves the earlier switches in force.
    m_ppsId = static_cast<int>(pps.ppsId);
    m_ppsSpsId = static_cast<int>(pps.spsId);
    m_dependentSliceSegmentsEnabled = static_cast<int>(pps.dependentSliceSegmentsEnabled);
    m_numExtraSliceHeaderBits = static_cast<int>(pps.numExtraSliceHeaderBits);
    return true;
}

// Moves through the slice header field by field up to the slice type, so a wrong width anywhere
// before it spoils the result. kind is both input and output: it carries what the earlier slices
// of the picture gave.
bool CH265ESParser::ParseSlice(const uint8_t* nal, uint32_t length, int nalType, int* kind)
{
    uint8_t copy[kESHeaderCopySize];
    BitReader br(copy, CopyPayload(nal, length, copy, sizeof copy));
    const bool firstSegment = br.ReadBit() != 0;
    // Only IRAP units carry this flag; skipping it for others would put every later field one bit
    // off.
    if (Codec::H265Nal::IsIrap(nalType))
        br.Skip(1);   // no_output_of_prior_pics_flag
    // Read only to move past it; the switches used below are those of the last PPS parsed.
    br.ReadUE();      // slice_pic_parameter_set_id
    if (!firstSegment) {
        bool dependent = false;
        // The flag is present in the stream only if the PPS enables dependent segments.
        if (m_dependentSliceSegmentsEnabled)
            dependent = br.ReadBit() != 0;
        // The address field is as wide as the picture's CTB count needs; it
        // cannot be read without a sane SPS.
        const uint32_t ctbLog2 = m_log2MinCbMinus3 + 3 + m_log2DiffMaxMinCb;
        if (!m_haveSps || ctbLog2 > kMaxCtbLog2)
            return false;
        const uint64_t ctb = 1ull << ctbLog2;
        // The coded picture, not the one inside the conformance window.
        const uint64_t ctbs = ((m_codedHeight + ctb - 1) / ctb) * ((m_codedWidth + ctb - 1) / ctb);
        unsigned bits = 0;
        // Finds the smallest width that can number all blocks: 510 needs 9 bits, as 512 is the
        // first power of two not below it. A single block needs 0 bits.
        while ((1ull << bits) < ctbs)
            ++bits;
        br.Skip(bits);
        // A dependent segment has no slice type of its own and takes it from the slice before, so
        // kind stays as it is.
        if (dependent)
            return true;
    }
    // The PPS says how many reserved bits stand between the address and the slice type.
    br.Skip(static_cast<uint64_t>(m_numExtraSliceHeaderBits));
    const uint32_t sliceType = br.ReadUE();
    // A code that is too long is answered as 0, which would otherwise pass for a bipredicted
    // slice.
    if (br.HasError())
        return false;
    switch (sliceType) {
    case 0:
        *kind = ES_FRAME_BIPREDICTED;
        break;
    case 1:
        if (*kind != ES_FRAME_BIPREDICTED)
            *kind = ES_FRAME_PREDICTED;
        break;
    case 2:
        if (*kind != ES_FRAME_PREDICTED && *kind != ES_FRAME_BIPREDICTED)
            *kind = ES_FRAME_INTRA;
        break;
    default:
        ES_LOG(kParseSlice, "[%s:%d] tid:%d, Unknown Slice Type %d\n", static_cast<int>(sliceType));
        break;
    }
    return true;
}

int CH265ESParser::Parse_LQ(const uint8_t* data, uint32_t length, int* spsWidth, int* spsHeight, int* spsRate)
{
    // The offsets are gathered first so that a unit runs to the next accepted header; start codes
    // with a rejected header stay inside the unit before them.
    std::vector<uint32_t> offsets;
    for (uint32_t pos = FindStartCode(data, length, 0, 2); pos < length; pos = FindStartCode(data, length, pos + 3, 2))
        if (IsValidNalHeader(data + pos + 3, 2))
            offsets.push_back(pos);
    // An offset of 1 is still normal: it is the four-byte start code 00 00 00 01. Anything else is
    // logged and parsed all the same.
    if (offsets.empty() || offsets[0] > 1)
        ES_LOG(kParseLq, "[%s:%d] tid:%d, MAYBE something wrong in H265 data.\n");
    int kind = ES_FRAME_NONE;
    for (size_t i = 0; i < offsets.size(); ++i) {
        const uint32_t start = offsets[i] + 3;
        const uint32_t end = i + 1 < offsets.size() ? offsets[i + 1] : length;
        const uint8_t* nal = data + start;
        const uint32_t len = end - start;
        if (nal[0] & 0x80)
            return -1;
        const int type = NalType(nal);
        if (type == Codec::H265Nal::kVps) {
            ParseVPS(nal, len);
        } else if (type == Codec::H265Nal::kSps) {
            int w = 0, h = 0, r = 0;
            // An SPS that was not read whole leaves the caller's values alone, which ParseFrame
            // recognises by its zeros.
            if (ParseSPS(nal, len, &w, &h, &r) == 0) {
                *spsWidth = w;
                *spsHeight = h;
                *spsRate = r;
            }
        } else if (type == Codec::H265Nal::kPps) {
            ParsePPS(nal, len);
        } else if (IsPictureType(type)) {
            // The answer is not needed: a slice that fails leaves kind unchanged.
            ParseSlice(nal, len, type, &kind);
        }
    }
    return kind;
}

int CH265ESParser::ParseFrame(const uint8_t* data, uint32_t length, FrameRecord* record)
{
    if (!data || !record)
        return -1;
    int spsWidth = 0, spsHeight = 0, spsRate = 0;
    const int kind = Parse_LQ(data, length, &spsWidth, &spsHeight, &spsRate);
    record->subType = kind;
    // Other kinds leave m_key alone and report the last key frame's values below, which are zeros
    // before the first one.
    if (kind == ES_FRAME_INTRA) {
        if (spsWidth && spsHeight)
            m_key = KeyFrame{ES_FRAME_INTRA, spsRate, spsWidth, spsHeight, 0};
        else if (m_haveSps)
            // The parameter sets came in an earlier buffer: the key frame
            // takes what the last SPS said.
            m_key = KeyFrame{ES_FRAME_INTRA, m_spsRate, m_width, m_height, 0};
    }
    record->rate = m_key.rate;
    record->width = m_key.width;
    record->height = m_key.height;
    record->sliceFlags = m_key.sliceFlags;
    // Taken from the last SPS whose head could be read, not from the key frame.
    record->bitDepth = m_bitDepthLuma;
    // Has to follow Parse_LQ, which may have read new timing.
    StampStatedRate(*this, record);
    return kind == ES_FRAME_NONE ? -1 : 0;
}

int CH265ESParser::GetFrameType(const uint8_t* data, uint32_t length)
{
    if (!data)
        return ES_FRAME_NONE;
    int w = 0, h = 0, r = 0;
    // Parameter sets in the data update the parser just as in ParseFrame; only m_key is left
    // untouched.
    return Parse_LQ(data, length, &w, &h, &r);
}

// Answers the field structure from the picture timing message: 3 frame, 1 top field, 2 bottom
// field, 0 when it is not told. The SPS has to be parsed first, as it decides whether the message
// holds this at all.
int CH265ESParser::ParseSEI(const uint8_t* nal, uint32_t length)
{
    if (!nal || length < 3 || !IsValidNalHeader(nal, 2) || NalType(nal) != Codec::H265Nal::kPrefixSei)
        return 0;
    // Sized for the whole unit, not kESHeaderCopySize, because long messages may stand before the
    // one wanted.
    std::vector<uint8_t> copy(length);
    copy.resize(CopyPayload(nal, length, copy.data(), copy.size()));
    size_t pos = 0;
    // Each message: type and size as runs of 255 plus a last byte.
    while (pos < copy.size() && copy[pos] != 0x80) {   // 0x80: rbsp trailing bits
        // The bytes FF 05 give 255 + 5 = 260.
        uint32_t type = 0;
        while (pos < copy.size() && copy[pos] == 0xFF)
            type += copy[pos++];
        if (pos >= copy.size())
            break;
        type += copy[pos++];
        uint32_t size = 0;
        while (pos < copy.size() && copy[pos] == 0xFF)
            size += copy[pos++];
        if (pos >= copy.size())
            break;
        size += copy[pos++];
        // Comparing with the bytes left keeps both the reader and the step to the next message
        // inside the copy.
        if (size > copy.size() - pos)
            break;
        if (type == 1) {
            // Without this flag the message does not begin with pic_struct, and its first bits
            // would mean something else.
            if (!m_frameFieldInfoPresent)
                return 0;
            BitReader br(copy.data() + pos, size);
            const int picStruct = static_cast<int>(br.Read(4));
            const int scanType = static_cast<int>(br.Read(2));
            br.Skip(1);   // duplicate_flag
            switch (picStruct) {
            case 0: case 3: case 4: case 5: case 6: case 7: case 8:
                // pic_struct decides; a source_scan_type that disagrees is only logged, here and
                // in the field cases.
                if (scanType != 1)
                    ES_LOG(kParseSei, "[%s:%d] tid:%d, pic_struct %d indicates it's coded as FRAME, but source_scan_type is %d\n",
                           picStruct, scanType);
                return 3;
            case 1: case 9: case 11:
                if (scanType != 0)
                    ES_LOG(kParseSei, "[%s:%d] tid:%d, pic_struct %d indicates it's coded INTERLACED(Top), but source_scan_type is %d\n",
                           picStruct, scanType);
                return 1;
            case 2: case 10: case 12:
                if (scanType != 0)
                    ES_LOG(kParseSei, "[%s:%d] tid:%d, pic_struct %d indicates it's coded INTERLACED(Bottom), but source_scan_type is %d\n",
                           picStruct, scanType);
                return 2;
            // An empty payload also ends here: reads past the end give ones, so picStruct is 15.
            default:
                return 0;
            }
        }
        // Steps over the payload of a message of another type to the next one.
        pos += size;
    }
    return 0;
}

}  // namespace Lindqual
}  // namespace Tavemo
