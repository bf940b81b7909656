/*
 * Reads MPEG-2 headers in stream order and fills a frame record until the first slice. A sequence
 * header and its extension set the size and rate the parser remembers; a picture or user data
 * header copies them into the record, so a frame without a sequence header takes the values of an
 * earlier one. One parser must therefore be given a stream's frames in order. GetFrameType and the
 * two validity checks scan the bytes directly and use no remembered state.
 */
#include "ESParse/MPEG2ESParser.h"

#include "ESParse/ESScan.h"
#include "codec/Mpeg2Sequence.h"
#include "codec/MpegVideoStartCodes.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr uint32_t kPictureCode = 0x100;
constexpr uint32_t kUserDataCode = 0x1B2;
constexpr uint32_t kSequenceCode = 0x1B3;
constexpr uint32_t kExtensionCode = 0x1B5;

// Values other than 1 to 3 become ES_FRAME_NONE, which makes ParseFrame derive the kind from the
// picture coding extension instead.
int KindFromCodingType(uint32_t type)
{
    switch (type) {
    case 1: return ES_FRAME_INTRA;
    case 2: return ES_FRAME_PREDICTED;
    case 3: return ES_FRAME_BIPREDICTED;
    default: return ES_FRAME_NONE;
    }
}

bool IsSliceCode(uint32_t code)
{
    return code >= 0x101 && code <= 0x1AF;
}

// The sequence extension holds bits 12 and 13 of a side.
int WithSizeExtension(int side, uint32_t extension)
{
    // Masking to 12 bits drops an extension applied earlier, so the upper bits are replaced and
    // not merged: 0xF00 (3840) with extension 1 gives 0x1F00 (7936).
    return static_cast<int>((static_cast<uint32_t>(side) & 0xFFF) | (extension << 12));
}

}  // namespace

int CMPEG2ESParser::FrameRateFromCode(uint32_t code)
{
    return static_cast<int>(Codec::Mpeg2FrameRateFromCode(code).num);
}

int CMPEG2ESParser::ParseFrame(const uint8_t* data, uint32_t length, FrameRecord* record)
{
    if (!data || !record)
        return -1;
    BitReader br(data, length);
    // Only reaching a slice turns this into 0. Data that ends earlier keeps -1, though the record
    // may already be partly filled.
    int result = -1;
    uint32_t previous = 0;   // the start code before the current one
    ScanStartCodes(br, [&](uint32_t code) {
        br.Skip(32);
        if (code == kPictureCode) {
            br.Skip(10);   // temporal_reference
            record->subType = KindFromCodingType(br.Read(3));
            record->width = m_width;
            record->height = m_height;
            record->rate = m_rate;
            StampStatedRate(*this, record);
        } else if (code == kUserDataCode) {
            record->width = m_width;
            record->height = m_height;
            record->rate = m_rate;
            StampStatedRate(*this, record);
        } else if (IsSliceCode(code)) {
            result = 0;
            return false;
        } else if (code == kSequenceCode) {
            Codec::Mpeg2SequenceHeader seq;
            switch (Codec::ReadMpeg2SequenceHeader(br, &seq)) {
            case Codec::Mpeg2SequenceStatus::kOk:
                break;
            case Codec::Mpeg2SequenceStatus::kBadSize:
                result = MPEG2_BAD_SIZE;
                return false;
            case Codec::Mpeg2SequenceStatus::kBadAspect:
                result = MPEG2_BAD_ASPECT;
                return false;
            case Codec::Mpeg2SequenceStatus::kBadRate:
                result = MPEG2_BAD_RATE;
                return false;
            case Codec::Mpeg2SequenceStatus::kDamaged:
                // Cut inside the header: no picture follows it in the data.
                return false;
            }
            m_width = static_cast<int>(seq.width);
            m_height = static_cast<int>(seq.height);
            m_rate = FrameRateFromCode(seq.frameRateCode);
            // This local hides the start code only inside the branch; previous, set at the end of
            // the callback, still receives the start code.
            const Codec::Mpeg2FrameRate code = Codec::Mpeg2FrameRateFromCode(seq.frameRateCode);
            m_statedRate = Codec::MakeFrameRate(code.num, code.den);
        } else if (code == kExtensionCode) {
            const uint32_t id = br.Read(4);
            if (id == Codec::kMpeg2SequenceExtensionId) {
                if (previous != kSequenceCode) {
                    result = MPEG2_MISPLACED_EXTENSION;
                    return false;
                }
                Codec::Mpeg2SequenceExtension ext;
                if (Codec::ReadMpeg2SequenceExtension(br, &ext)) {
                    m_width = WithSizeExtension(m_width, ext.horizontalSizeExtension);
                    m_height = WithSizeExtension(m_height, ext.verticalSizeExtension);
                    // The order check above means that the sequence header has just reset
                    // m_statedRate, so the factor cannot be applied twice. A rate of 25/1 with n =
                    // 1 and d = 0 becomes 50/1, while m_rate keeps the value from the rate code
                    // alone.
                    m_statedRate = Codec::MakeFrameRate(uint64_t(m_statedRate.num) * (ext.frameRateExtensionN + 1),
                                                        uint64_t(m_statedRate.den) * (ext.frameRateExtensionD + 1));
                }
            } else if (id == 2) {   // sequence display extension
                br.Skip(3);
                if (br.ReadBit())
                    br.Skip(24);
                br.Skip(14 + 1 + 14 + 3);
            } else if (id == 3 || id == 7) {
                br.Skip(4);
            } else if (id == 8) {   // picture coding extension
                if (previous != kPictureCode) {
                    result = MPEG2_MISPLACED_EXTENSION;
                    return false;
                }
                // a and b are the forward ranges, c and d the backward ones. For a picture without
                // a usable coding type, 15 in all four gives intra, 3, 3, 15, 15 gives predicted,
                // and a used backward range gives bipredicted.
                const uint32_t a = br.Read(4), b = br.Read(4), c = br.Read(4), d = br.Read(4);
                if (record->subType == ES_FRAME_NONE) {
                    // No usable coding type: judge by the motion vector ranges
                    // (15 means "not used").
                    if (c == 15 && d == 15)
                        record->subType = (a == 15 && b == 15) ? ES_FRAME_INTRA : ES_FRAME_PREDICTED;
                    else
                        record->subType = ES_FRAME_BIPREDICTED;
                }
                br.Skip(2);   // intra_dc_precision
                record->sliceFlags = static_cast<int>(br.Read(2));   // picture_structure
            }
        }
        previous = code;
        return true;
    });
    return result;
}

int CMPEG2ESParser::GetFrameType(const uint8_t* data, uint32_t length)
{
    for (uint32_t pos = FindStartCode(data, length, 0); pos < length; pos = FindStartCode(data, length, pos + 3)) {
        const uint32_t code = 0x100 | data[pos + 3];
        // A slice met first means that its picture header is not in the data, so a later picture
        // header must not supply the kind.
        if (IsSliceCode(code))
            return ES_FRAME_NONE;
        if (code == kPictureCode) {
            if (pos + 6 > length)
                return ES_FRAME_NONE;
            // temporal_reference fills byte pos + 4 and the top two bits of pos + 5, so the coding
            // type lies in bits 5 to 3: 0x10 gives 2, a predicted picture.
            return KindFromCodingType((data[pos + 5] >> 3) & 7);
        }
    }
    return ES_FRAME_NONE;
}

bool CMPEG2ESParser::IsValidFrame(const uint8_t* data, uint32_t length)
{
    for (uint32_t pos = FindStartCode(data, length, 0); pos < length; pos = FindStartCode(data, length, pos + 3)) {
        // Of the slice codes only the first one counts, so data holding nothing but later slices
        // of a picture is refused.
        const uint8_t c = data[pos + 3];
        using namespace Codec::Mpeg2Start;
        if (c == kPicture || c == kFirstSlice || c == kSequenceHeader || c == kSequenceEnd || c == kGroup)
            return true;
    }
    return false;
}

bool CMPEG2ESParser::IsFrameStart(const uint8_t* data, uint32_t length)
{
    return IsValidFrame(data, length);
}

}  // namespace Lindqual
}  // namespace Tavemo
