/*
 * Walks the NAL units of an H.264 access unit and fills a frame record from them. ParseFrame hands
 * each unit to ParseNal, which gathers slice kinds, field flags and SPS values in a FrameParams;
 * an intra result refreshes m_key, and the other frames take their size and rate from there.
 * ParseSPS leaves its result in m_sps, which the slice header reader depends on, so an SPS has to
 * be parsed before the slices that use it. GetFrameType, IsValidFrame and IsFrameStart look only
 * at the first bytes of units and leave this state alone.
 */
#include "ESParse/H264ESParser.h"

#include "ESParse/BitReader.h"
#include "ESParse/ESLog.h"
#include "codec/H264Sps.h"
#include "codec/H264Slice.h"
#include "codec/NalUnitTypes.h"

namespace Tavemo {
namespace Lindqual {

namespace {

const char kParseSps[] = "Tavemo::Lindqual::CH264ESParser::ParseSPS";
const char kGetPicSize[] = "Tavemo::Lindqual::CH264ESParser::GetPicSize";

// Reads an SPS up to the cropping, and the VUI timing when withVui, with the
// limits of this parser: the picture sides are at most kESMaxPictureSide.
// br must stand behind the NAL header byte.
bool ReadSps(BitReader& br, Codec::H264Sps* sps, const char* function, bool withVui)
{
    const Codec::H264SpsStatus status = Codec::ReadH264Sps(br, sps, withVui);
    // A picture that is too large fails here without a log line; only a bad status with a message
    // is logged.
    if (status == Codec::H264SpsStatus::kOk)
        return sps->width <= kESMaxPictureSide && sps->height <= kESMaxPictureSide;
    if (const char* message = Codec::H264SpsStatusMessage(status))
        ES_LOG(function, "[%s:%d] tid:%d, %s\n", message);
    return false;
}

int SliceKind(uint32_t sliceType)
{
    // Types 5 to 9 repeat 0 to 4 with the promise that the whole picture is of that type. SP and
    // SI slices (3, 4, 8, 9) fall to the default.
    switch (sliceType) {
    case 0: case 5: return ES_FRAME_PREDICTED;
    case 1: case 6: return ES_FRAME_BIPREDICTED;
    case 2: case 7: return ES_FRAME_INTRA;
    default: return ES_FRAME_NONE;
    }
}

// Calls f(offset of the NAL header, NAL length, NAL type) for every start
// code followed by a header the parser accepts. A NAL runs to the next such
// start code; the last one to the end less one byte.
template <typename F>
void ForEachNal(CH264ESParser& parser, const uint8_t* data, uint32_t length, F f)
{
    if (!data)
        return;
    uint32_t pos = parser.FindStartCode(data, length, 0);
    while (pos < length) {
        uint32_t next = parser.FindStartCode(data, length, pos + 3);
        // A start code with a rejected header does not end the unit: its bytes stay part of the
        // current one. For example 0x05, an IDR slice with nal_ref_idc 0, is passed over here.
        while (next < length && !parser.IsValidNalHeader(data + next + 3, 1))
            next = parser.FindStartCode(data, length, next + 3);
        if (parser.IsValidNalHeader(data + pos + 3, 1)) {
            const uint32_t start = pos + 3;
            // With a start code at 0 and a length of 4, start and end are both 3 and f gets length
            // 0, which ParseSliceHeader and ParseSPS refuse. Before a four-byte start code the
            // extra 00 counts as the last byte of the earlier unit.
            const uint32_t end = next < length ? next : length - 1;
            f(start, end > start ? end - start : 0, Codec::H264Nal::TypeOf(data[start]));
        }
        pos = next;
    }
}

}  // namespace

// Until a key frame has been parsed, m_key hands out size and rate 0.
CH264ESParser::CH264ESParser()
    : m_key{ES_FRAME_NONE, 0, 0, 0, 0},
      m_spsRate(0),
      m_spsWidth(0),
      m_spsHeight(0)
{
}

bool CH264ESParser::IsValidNalHeader(const uint8_t* header, uint32_t length)
{
    if (!header || length < 1)
        return false;
    const uint8_t b = header[0];
    // This is the forbidden_zero_bit, which has to be clear in a NAL header.
    if (b & 0x80)
        return false;
    const int refIdc = (b >> 5) & 3;
    // Units that no picture refers to carry nal_ref_idc 0; those of reference
    // pictures and parameter sets carry another.
    using namespace Codec::H264Nal;
    // 0x65 is type 5 with nal_ref_idc 3 and passes; 0x66 is an SEI unit with nal_ref_idc 3 and
    // fails.
    switch (TypeOf(b)) {
    case kSei: case kAccessUnitDelimiter: case kEndOfSequence: case kEndOfStream: case kFiller:
        return refIdc == 0;
    case kIdrSlice: case kSps: case kPps: case kSpsExtension:
        return refIdc != 0;
    default:
        return true;
    }
}

bool CH264ESParser::IsValidFrame(const uint8_t* data, uint32_t length)
{
    for (uint32_t pos = FindStartCode(data, length, 0); pos < length; pos = FindStartCode(data, length, pos + 3)) {
        const uint8_t* h = data + pos + 3;
        if (Codec::H264Nal::IsPictureSlice(Codec::H264Nal::TypeOf(h[0])) && IsValidNalHeader(h, 1))
            return true;
    }
    return false;
}

bool CH264ESParser::IsFrameStart(const uint8_t* data, uint32_t length)
{
    for (uint32_t pos = FindStartCode(data, length, 0); pos < length; pos = FindStartCode(data, length, pos + 3)) {
        const uint8_t* h = data + pos + 3;
        if (!IsValidNalHeader(h, 1))
            continue;
        // The search promises one byte behind the start code, the header, so h[1] may be read only
        // after the check of pos + 4 below.
        const int type = Codec::H264Nal::TypeOf(h[0]);
        // first_mb_in_slice 0 is the one-bit code "1".
        if (Codec::H264Nal::IsPictureSlice(type) && pos + 4 < length && (h[1] & 0x80))
            return true;
        // These units come ahead of the slices of a picture, so meeting one means that a new
        // picture begins.
        if (Codec::H264Nal::IsParameterSet(type) || type == Codec::H264Nal::kAccessUnitDelimiter)
            return true;
    }
    return false;
}

int CH264ESParser::GetFrameType(const uint8_t* data, uint32_t length)
{
    for (uint32_t pos = FindStartCode(data, length, 0); pos < length; pos = FindStartCode(data, length, pos + 3)) {
        if (!Codec::H264Nal::IsPictureSlice(Codec::H264Nal::TypeOf(data[pos + 3])))
            continue;
        // At least one byte follows the start code, so pos + 4 is at most length and the
        // subtraction cannot wrap.
        BitReader br(data + pos + 4, length - pos - 4);
        br.ReadUE();   // first_mb_in_slice
        // A first byte of 0x88 is the code "1" for macroblock 0 and then 0001000, which is 7: an
        // intra slice. The first picture slice alone decides the answer.
        const uint32_t sliceType = br.ReadUE();
        return br.HasError() ? ES_FRAME_NONE : SliceKind(sliceType);
    }
    return ES_FRAME_NONE;
}

// The slice header is read with m_sps as the last ParseSPS left it; an SPS inside this data is not
// parsed here.
int CH264ESParser::GetFieldType(const uint8_t* data, uint32_t length)
{
    for (uint32_t pos = FindStartCode(data, length, 0); pos < length; pos = FindStartCode(data, length, pos + 3)) {
        if (!Codec::H264Nal::IsPictureSlice(Codec::H264Nal::TypeOf(data[pos + 3])))
            continue;
        BitReader br(data + pos + 4, length - pos - 4);
        Codec::H264SliceHeader slice;
        Codec::ReadH264SliceHeader(br, data[pos + 3], m_sps, nullptr, &slice);
        if (!slice.fieldPic)
            return 3;
        return slice.bottomField ? 2 : 1;
    }
    return 0;
}

int CH264ESParser::SliceFields(const uint8_t* data, uint32_t length, uint32_t* frameNum)
{
    int fields = 0;
    ForEachNal(*this, data, length, [&](uint32_t start, uint32_t len, int type) {
        SliceInfo slice{};
        if (!Codec::H264Nal::IsPictureSlice(type) || !ParseSliceHeader(data + start, len, &slice))
            return;
        // A slice that was read has flag 1, 2 or 3, so fields is 0 only until the first such
        // slice.
        if (fields == 0 && frameNum)
            *frameNum = slice.frameNum;
        // A top and a bottom field slice give 1 | 2 = 3, the same answer as a frame.
        fields |= slice.fieldFlag;
    });
    return fields;
}

bool CH264ESParser::ParseSliceHeader(const uint8_t* nal, uint32_t length, SliceInfo* out)
{
    if (!nal || length < 2 || !out)
        return false;
    uint8_t copy[kESHeaderCopySize];
    // The reader needs the bytes without emulation prevention, or the fields behind a 00 00 03
    // would be read at the wrong bits.
    const size_t n = RemoveEmulationPrevention(nal + 1, length - 1, copy, sizeof copy);
    BitReader br(copy, n);
    Codec::H264SliceHeader slice;
    const bool read = Codec::ReadH264SliceHeader(br, nal[0], m_sps, nullptr, &slice);
    // These are stored even when the read failed, so callers have to check the answer before using
    // them.
    out->firstMb = slice.firstMb;
    out->sliceType = slice.sliceType;
    out->kind = SliceKind(out->sliceType);
    out->frameNum = slice.frameNum;
    out->fieldFlag = !slice.fieldPic ? 3 : (slice.bottomField ? 2 : 1);
    return read;
}

bool CH264ESParser::ParseSPS(const uint8_t* nal, uint32_t length, SpsInfo* out)
{
    if (!out)
        return false;
    *out = SpsInfo{0, 0, 0, 0};
    if (!nal || length < 2)
        return false;
    uint8_t copy[kESHeaderCopySize];
    const size_t n = RemoveEmulationPrevention(nal + 1, length - 1, copy, sizeof copy);
    BitReader br(copy, n);
    Codec::H264Sps sps;
    if (!ReadSps(br, &sps, kParseSps, true))
        return false;
    // Replaced only after a successful read: a damaged SPS leaves the last good one in force for
    // the slice headers.
    m_sps = sps;
    // The member copies serve ParseFrame when a later key frame comes without an SPS of its own.
    out->width = m_spsWidth = static_cast<int>(sps.width);
    out->height = m_spsHeight = static_cast<int>(sps.height);
    out->rate = m_spsRate = static_cast<int>(sps.FrameRate());
    // This says that field coding may occur in the stream, not that a given picture uses it.
    out->interlaced = sps.frameMbsOnly ? 0 : 1;
    return true;
}

Codec::FrameRate CH264ESParser::StatedRate() const
{
    // The VUI counts ticks of fields: two to a frame.
    if (!m_sps.timingPresent)
        return Codec::FrameRate();
    // A time scale of 50 with 1 unit per tick gives 50/2, or 25 frames per second. The widening
    // comes before the doubling because twice a 32-bit count can exceed 32 bits.
    return Codec::MakeFrameRate(m_sps.timeScale, 2 * uint64_t(m_sps.numUnitsInTick));
}

// Works on a local SPS, so m_sps and the key frame values stay as they are. The first accepted SPS
// decides: if it cannot be read the search ends with false. The reserved member of out is not
// written.
bool CH264ESParser::GetPicSize(const uint8_t* data, uint32_t length, H264PicSize* out)
{
    if (!out)
        return false;
    // Asking for two bytes makes sure that there is payload behind the header byte.
    for (uint32_t pos = FindStartCode(data, length, 0, 2); pos < length; pos = FindStartCode(data, length, pos + 3, 2)) {
        const uint8_t* h = data + pos + 3;
        if (Codec::H264Nal::TypeOf(h[0]) != Codec::H264Nal::kSps || !IsValidNalHeader(h, 1))
            continue;
        BitReader br(h + 1, length - pos - 4);
        Codec::H264Sps sps;
        if (!ReadSps(br, &sps, kGetPicSize, false))
            return false;
        out->width = static_cast<int>(sps.width);
        out->height = static_cast<int>(sps.height);
        out->frameMbsOnly = static_cast<int>(sps.frameMbsOnly);
        return true;
    }
    return false;
}

void CH264ESParser::ParseNal(const uint8_t* nal, uint32_t length, int nalType, FrameParams* params)
{
    if (Codec::H264Nal::IsPictureSlice(nalType)) {
        SliceInfo slice{};
        // A slice that cannot be read changes neither the kind nor the fields; ParseFrame still
        // counts it as seen.
        if (!ParseSliceHeader(nal, length, &slice))
            return;
        params->fieldFlags |= slice.fieldFlag;
        if (m_lastFrame.fields == 0)
            m_lastFrame.frameNum = slice.frameNum;
        m_lastFrame.fields |= slice.fieldFlag;
        // The first slice gives the kind. A field pair of an intra top field
        // and a predicted bottom field is still a key frame: a non-intra
        // field does not override it.
        if (params->kind == ES_FRAME_NONE || params->kind != ES_FRAME_INTRA || slice.kind == ES_FRAME_INTRA ||
            slice.fieldFlag == 3)
            params->kind = slice.kind;
    } else if (nalType == Codec::H264Nal::kSps) {
        SpsInfo sps{};
        // On failure width and height stay 0, which sends ParseFrame to the values of the last
        // good SPS.
        if (ParseSPS(nal, length, &sps)) {
            params->width = sps.width;
            params->height = sps.height;
            params->rate = sps.rate;
        }
    }
}

int CH264ESParser::ParseFrame(const uint8_t* data, uint32_t length, FrameRecord* record)
{
    if (!data || !record)
        return -1;
    // Kind -1 until the first slice: a frame without slices is no key frame.
    FrameParams params{ES_FRAME_NONE, 0, 0, 0, 0};
    // Has to be cleared before the walk, because ParseNal ors into it and LastFrameFields must
    // describe this frame alone.
    m_lastFrame = FrameSlices();
    bool sawSlice = false;
    ForEachNal(*this, data, length, [&](uint32_t start, uint32_t len, int type) {
        // Judged by type, not by whether the header could be read, so the answer can be 0 while
        // subType is ES_FRAME_NONE.
        if (Codec::H264Nal::IsPictureSlice(type))
            sawSlice = true;
        ParseNal(data + start, len, type, &params);
    });
    // This branch also takes frames whose kind stayed ES_FRAME_NONE. Size, rate and field flags
    // are those of the last key frame, even if this frame carried an SPS; its own fields are
    // available from LastFrameFields.
    if (params.kind != ES_FRAME_INTRA) {
        record->subType = params.kind;
        record->rate = m_key.rate;
        record->width = m_key.width;
        record->height = m_key.height;
        record->sliceFlags = m_key.fieldFlags;
    } else {
        record->subType = ES_FRAME_INTRA;
        if (params.width && params.height) {
            // Storing the new key frame here is what gives the following predicted frames their
            // values.
            m_key = FrameParams{ES_FRAME_INTRA, params.rate, params.width, params.height, params.fieldFlags};
        } else {
            // The key frame came without a usable SPS, so the last one parsed supplies size and
            // rate; they are 0 if there has been none.
            m_key = FrameParams{ES_FRAME_INTRA, m_spsRate, m_spsWidth, m_spsHeight, params.fieldFlags};
        }
        record->rate = m_key.rate;
        record->width = m_key.width;
        record->height = m_key.height;
        record->sliceFlags = params.fieldFlags;
    }
    // Comes after the walk, since an SPS in this frame may have changed the timing in m_sps.
    StampStatedRate(*this, record);
    return sawSlice ? 0 : -1;
}

}  // namespace Lindqual
}  // namespace Tavemo
