/*
 * Reads SVAC sequence and slice headers from copies with the emulation prevention bytes removed.
 * ParseFrame classifies a frame by its first slice, takes size and rate through
 * ReadSequenceHeader, and falls back to remembered values when a frame states none.
 * ParseSequenceHeader and ParseSliceHeader form a separate pair linked by m_progressive: the
 * sequence header must be parsed first, because that flag decides whether a slice header carries
 * field bits.
 */
#include "ESParse/SvacESParser.h"

#include "ESParse/BitReader.h"

namespace Tavemo {
namespace Lindqual {

namespace {

int SvacNalType(uint8_t header)
{
    // The type is bits 5 to 2 of the header byte: 0x04 gives 1, the first slice type.
    // ParseSliceHeader reads the same four bits with the bit reader.
    return (header >> 2) & 0x0F;
}

bool IsSlice(int type)
{
    return type >= 1 && type <= 4;
}

bool IsKeySlice(int type)
{
    return type == CSvacESParser::SVAC_NAL_IDR_SLICE || type == CSvacESParser::SVAC_NAL_EL_IDR_SLICE;
}

// Sizes are coded in macroblocks; the codec pads 1080 and 720 lines up to
// whole macroblocks.
int UnpadHeight(int height)
{
    if (height == 1088)
        return 1080;
    if (height == 736)
        return 720;
    return height;
}

bool ReadSize(BitReader& br, int* width, int* height)
{
    // Widened to 64 bits because the largest coded value, plus one and times 16, does not fit in
    // 32. A coded 119 gives 1920, a coded 67 gives 1088. The outputs are written only after the
    // checks pass.
    const uint64_t w = (static_cast<uint64_t>(br.ReadUE()) + 1) * 16;
    const uint64_t h = (static_cast<uint64_t>(br.ReadUE()) + 1) * 16;
    if (br.HasError() || br.Exhausted() || w > kESMaxPictureSide || h > kESMaxPictureSide)
        return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

}  // namespace

bool CSvacESParser::ReadSequenceHeader(const uint8_t* nal, uint32_t length, SvacSequenceInfo* out)
{
    if (!nal || length < 1 || !out)
        return false;
    *out = SvacSequenceInfo{0, 0, 0, 0};
    // The lowest bit of the first byte tells whether a second header byte follows; the fields
    // start behind it.
    const uint32_t headerBytes = (nal[0] & 1) ? 2 : 1;
    if (length <= headerBytes)
        return false;
    // The rate fields are mostly zero bytes: the encoder escapes them.
    uint8_t copy[kESHeaderCopySize];
    BitReader br(copy, RemoveEmulationPrevention(nal + headerBytes, length - headerBytes, copy, sizeof copy));
    br.Skip(8 + 8);   // profile, level
    br.ReadUE();
    br.Skip(2);
    br.ReadUE();
    br.ReadUE();
    int width = 0, height = 0;
    if (!ReadSize(br, &width, &height))
        return false;
    // Must come before the doubling: 1088 becomes 1080 and then 2160, whereas a doubled 2176 would
    // no longer match.
    height = UnpadHeight(height);
    br.Skip(2);
    if (br.ReadBit()) {
        width *= 2;
        height *= 2;
    }
    out->width = width;
    out->height = height;
    // The size stands without a rate. The rate then stays 0, which makes ParseFrame use its
    // remembered one or 25.
    if (br.Read(2) != 3)
        return true;
    const uint32_t ticks = br.Read(32);
    const uint32_t scale = br.Read(32);
    if (ticks != 0 && !br.Exhausted())
        out->rate = static_cast<int>(scale / ticks);
    return true;
}

// Differs from ReadSequenceHeader in that it assumes a one-byte header, keeps the padded height
// (1088 stays 1088), and replaces a missing rate with 25. On failure both the output and
// m_progressive keep their old values.
bool CSvacESParser::ParseSequenceHeader(const uint8_t* nal, uint32_t length, SvacSequenceInfo* out)
{
    if (!nal || length < 2 || !out)
        return false;
    uint8_t copy[kESHeaderCopySize];
    BitReader br(copy, RemoveEmulationPrevention(nal + 1, length - 1, copy, sizeof copy));
    br.Skip(8 + 8);
    br.ReadUE();
    br.Skip(2);
    br.ReadUE();
    br.ReadUE();
    SvacSequenceInfo info{0, 0, 0, 1};
    if (!ReadSize(br, &info.width, &info.height))
        return false;
    info.progressive = static_cast<int>(br.ReadBit());
    br.Skip(2);
    // The second flag is in the stream only when the first is set, so the short-circuit also keeps
    // the bit position right.
    if (br.ReadBit() && br.ReadBit()) {
        const uint32_t ticks = br.Read(32);
        const uint32_t scale = br.Read(32);
        br.Skip(1);
        if (ticks != 0 && !br.Exhausted())
            info.rate = static_cast<int>(scale / ticks);
    }
    if (info.rate == 0)
        info.rate = 25;
    m_progressive = info.progressive;
    *out = info;
    return true;
}

// The copy starts at the header byte itself, so the first eight bits read are that byte. On a read
// error the result is false, but frameNum, fieldFlag and firstMb may already have been written.
bool CSvacESParser::ParseSliceHeader(const uint8_t* nal, uint32_t length, SvacSliceInfo* out)
{
    if (!nal || length < 1 || !out)
        return false;
    uint8_t copy[kESHeaderCopySize];
    BitReader br(copy, RemoveEmulationPrevention(nal, length, copy, sizeof copy));
    br.Skip(2);
    const uint32_t type = br.Read(4);
    br.Skip(2);
    br.ReadUE();
    out->frameNum = br.Read(8);
    if (IsKeySlice(static_cast<int>(type)))
        br.ReadUE();
    // 3 stands for a whole frame. In a sequence that is not progressive, one bit marks a field and
    // the next selects 1 or 2.
    out->fieldFlag = 3;
    if (!m_progressive && br.ReadBit())
        out->fieldFlag = br.ReadBit() ? 2 : 1;
    out->firstMb = br.ReadUE();
    const uint32_t sliceType = br.ReadUE();
    if (br.HasError())
        return false;
    // Types 3 to 5 repeat the kinds of 0 to 2, so 2 and 5 are the ones left for intra.
    if (sliceType > 5)
        out->kind = ES_FRAME_NONE;
    else if (sliceType == 0 || sliceType == 3)
        out->kind = ES_FRAME_PREDICTED;
    else if (sliceType == 1 || sliceType == 4)
        out->kind = ES_FRAME_BIPREDICTED;
    else
        out->kind = ES_FRAME_INTRA;
    return true;
}

int CSvacESParser::ParseFrame(const uint8_t* data, uint32_t length, FrameRecord* record)
{
    if (!data || !record)
        return -1;
    int kind = ES_FRAME_NONE;
    const uint8_t* sequence = nullptr;
    uint32_t sequenceLength = 0;
    for (uint32_t pos = FindStartCode(data, length, 0); pos < length; pos = FindStartCode(data, length, pos + 3)) {
        const int type = SvacNalType(data[pos + 3]);
        if (IsSlice(type)) {
            // Only the NAL type is used, so a bipredicted slice is reported as predicted here;
            // ParseSliceHeader tells them apart. If several sequence headers precede the slice,
            // the last one counts.
            kind = IsKeySlice(type) ? ES_FRAME_INTRA : ES_FRAME_PREDICTED;
            break;
        }
        if (type == SVAC_NAL_SEQUENCE_HEADER) {
            sequence = data + pos + 3;
            const uint32_t next = FindStartCode(data, length, pos + 3);
            sequenceLength = next - (pos + 3);
        }
    }
    int width = 0, height = 0, rate = 0;
    SvacSequenceInfo info{};
    if (sequence && ReadSequenceHeader(sequence, sequenceLength, &info)) {
        width = info.width;
        height = info.height;
        rate = info.rate;
    }
    // Only a stated rate is remembered; the default of 25 is not stored, so it cannot pass for a
    // value from the stream.
    if (rate != 0)
        m_rate = rate;
    else
        rate = m_rate ? m_rate : 25;
    if (width && height) {
        m_width = width;
        m_height = height;
    } else if (m_width && m_height) {
        width = m_width;
        height = m_height;
    }
    record->subType = kind;
    record->width = width;
    record->height = height;
    record->rate = rate;
    // Without a slice the answer is -1, yet the record is filled and a sequence header found in
    // the data has updated the remembered values.
    return kind == ES_FRAME_NONE ? -1 : 0;
}

int CSvacESParser::GetFrameType(const uint8_t* data, uint32_t length)
{
    for (uint32_t pos = FindStartCode(data, length, 0); pos < length; pos = FindStartCode(data, length, pos + 3)) {
        const int type = SvacNalType(data[pos + 3]);
        if (IsSlice(type))
            return IsKeySlice(type) ? ES_FRAME_INTRA : ES_FRAME_PREDICTED;
    }
    // Data without a slice counts as predicted here, while ParseFrame records ES_FRAME_NONE for
    // it.
    return ES_FRAME_PREDICTED;
}

bool CSvacESParser::IsValidFrame(const uint8_t* data, uint32_t length)
{
    for (uint32_t pos = FindStartCode(data, length, 0); pos < length; pos = FindStartCode(data, length, pos + 3))
        if (IsSlice(SvacNalType(data[pos + 3])))
            return true;
    return false;
}

bool CSvacESParser::IsFrameStart(const uint8_t* data, uint32_t length)
{
    for (uint32_t pos = FindStartCode(data, length, 0); pos < length; pos = FindStartCode(data, length, pos + 3)) {
        const int type = SvacNalType(data[pos + 3]);
        // Wider than IsValidFrame, which takes only slice types 1 to 4: a unit of type 5 to 9 can
        // also start a frame.
        if (type >= 1 && type <= 9)
            return true;
    }
    return false;
}

}  // namespace Lindqual
}  // namespace Tavemo
