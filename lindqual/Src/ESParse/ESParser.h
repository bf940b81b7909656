// Base of the small elementary-stream parsers: from the bytes of one frame
// they tell the picture kind, size and rate and where a new picture starts,
// without decoding. They keep only what the last key frame said.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FrameRecord.h"
#include "codec/BitReader.h"
#include "codec/FrameRate.h"

namespace Tavemo {
namespace Lindqual {

// Picture kinds answered by GetFrameType and stored in FrameRecord::subType.
enum ESFrameKind : int {
    ES_FRAME_NONE = -1,
    ES_FRAME_INTRA = 0,
    ES_FRAME_PREDICTED = 1,
    ES_FRAME_BIPREDICTED = 2,
};

// Video codec codes of the MVQ numbering that the parsers answer.
enum ESEncodeType : int {
    ES_ENCODE_MPEG4 = Media::Video::kMpeg4,
    ES_ENCODE_JPEG = Media::Video::kMjpeg,
    ES_ENCODE_H264 = Media::Video::kH264,
    ES_ENCODE_MPEG2 = Media::Video::kMpeg2,
    ES_ENCODE_SVAC = Media::Video::kSvac,
    ES_ENCODE_H265 = Media::Video::kH265,
    ES_ENCODE_FLV1 = Media::Video::kFlv1,
};

class CESParser {
public:
    virtual ~CESParser() = default;

    // Fills subType, rate, width, height and sliceFlags (and bitDepth where
    // the codec has one) of the record from one frame.
    virtual int ParseFrame(const uint8_t* data, uint32_t length, FrameRecord* record) = 0;
    // ESFrameKind of the frame.
    virtual int GetFrameType(const uint8_t* data, uint32_t length) = 0;
    virtual int GetEncodeType() = 0;
    // The data holds a picture.
    virtual bool IsValidFrame(const uint8_t* data, uint32_t length) = 0;
    // The data begins a new picture.
    virtual bool IsFrameStart(const uint8_t* data, uint32_t length) = 0;
    virtual bool IsValidNalHeader(const uint8_t* header, uint32_t length);
    // The rate the last parameter set or sequence header read states, as a
    // fraction (30000/1001, not the whole number of `rate`); 0/0 when it
    // states none.
    virtual Codec::FrameRate StatedRate() const { return Codec::FrameRate(); }

    // The start codes of the frame the next calls look at, as the caller
    // found them (null: none); calls on other bytes search as before.
    void UseStartCodes(const StartCodeList* codes) { m_startCodes = codes; }
    // The free FindStartCode, answered from the list where it describes the
    // bytes: the parsers' own walks go through here.
    uint32_t FindStartCode(const uint8_t* data, uint32_t length, uint32_t from, uint32_t need = 1) const;

private:
    const StartCodeList* m_startCodes = nullptr;
};

// Lends a frame's start codes to a parser (which may be null) for a scope.
class ScopedStartCodes {
public:
    ScopedStartCodes(CESParser* parser, const StartCodeList* codes) : m_parser(parser)
    {
        if (m_parser)
            m_parser->UseStartCodes(codes);
    }
    ~ScopedStartCodes()
    {
        if (m_parser)
            m_parser->UseStartCodes(nullptr);
    }
    ScopedStartCodes(const ScopedStartCodes&) = delete;
    ScopedStartCodes& operator=(const ScopedStartCodes&) = delete;

private:
    CESParser* m_parser;
};

// The parser's stated rate into the record's fraction (ratevalue,
// ratedenominator), when it states one; a record keeps a fraction of its own
// otherwise.
void StampStatedRate(const CESParser& parser, FrameRecord* record);

// Codec guess from the first decisive start code: 0 MPEG-4 part 2, 1 H.264,
// 2 H.265, 3 MPEG-2 video, -1 unknown.
int GuessVideoCodec(const uint8_t* data, uint32_t length);

// Copies a NAL unit into dst, dropping the emulation-prevention byte of every
// 00 00 03, until the source ends or dst is full. Answers the bytes written.
using Codec::RemoveEmulationPrevention;

// Offset of the first 00 00 01 at or after `from` whose start code leaves at
// least `need` bytes after it, or `length` when there is none.
uint32_t FindStartCode(const uint8_t* data, uint32_t length, uint32_t from, uint32_t need = 1);

// Parameter sets and slice headers are read from copies of this size; a
// longer unit is cut there (only its first fields matter).
constexpr size_t kESHeaderCopySize = 256;

// Largest picture side the parsers accept from a parameter set; anything
// larger is taken for a damaged header.
constexpr uint32_t kESMaxPictureSide = 65535;

}  // namespace Lindqual
}  // namespace Tavemo
