#include "StreamAnalzyer/MPEG-2/ESFrameStart.h"

#include <algorithm>
#include <new>

#include "ESParse/H264ESParser.h"
#include "ESParse/H265ESParser.h"
#include "ESParse/MPEG2ESParser.h"
#include "ESParse/MPEG4ESParser.h"
#include "ESParse/SvacESParser.h"
#include "StreamAnalzyer/MPEG-2/CESFrameAssembler.h"
#include "Utils/StartCode.h"
#include "codec/NalUnitTypes.h"

namespace Tavemo {
namespace Lindqual {

namespace {

template <class T>
std::unique_ptr<CESParser> Make()
{
    return std::unique_ptr<CESParser>(new (std::nothrow) T());
}

struct ESParserRow {
    int encodeType;
    std::unique_ptr<CESParser> (*create)();
};

const ESParserRow kESParsers[] = {
    {ES_ENCODE_MPEG4, &Make<CMPEG4ESParser>}, {ES_ENCODE_H264, &Make<CH264ESParser>},
    {ES_ENCODE_MPEG2, &Make<CMPEG2ESParser>}, {ES_ENCODE_SVAC, &Make<CSvacESParser>},
    {ES_ENCODE_H265, &Make<CH265ESParser>},
};

// A start code 00 00 01 followed by a slice with first_mb_in_slice 0 (its
// first bit is the one-bit code "1") or by a parameter set.
FrameStartResult H264FrameStart(const uint8_t* data, int length, H264DelimiterRule delimiter,
                                const StartCodeList* codes)
{
    FrameStartResult r{false, false};
    // Every payload is scanned through, each code with a byte after it.
    const size_t n = static_cast<size_t>(length);
    for (size_t at = Utils::NextStartCode(codes, data, n, 0); at < n; at = Utils::NextStartCode(codes, data, n, at + 3)) {
        const size_t i = at + 2;  // the 01 byte
        const int type = Codec::H264Nal::TypeOf(data[i + 1]);
        const bool delimiterUnit = type == Codec::H264Nal::kAccessUnitDelimiter;
        if (Codec::H264Nal::IsParameterSet(type) || (delimiterUnit && delimiter == H264DelimiterRule::ParameterSet)) {
            r.start = true;
            r.parameterSets = true;
        } else if (delimiterUnit && delimiter == H264DelimiterRule::Starts) {
            r.start = true;
        } else if (Codec::H264Nal::IsPictureSlice(type) && i + 2 < n && (data[i + 2] & 0x80)) {
            r.start = true;
        }
    }
    return r;
}

// An H.265 access unit delimiter (unit type 35) anywhere in the payload.
bool H265Delimiter(const uint8_t* data, int length, const StartCodeList* codes)
{
    const size_t n = static_cast<size_t>(length);
    for (size_t at = Utils::NextStartCode(codes, data, n, 0, 2); at < n;
         at = Utils::NextStartCode(codes, data, n, at + 3, 2)) {
        const uint8_t header = data[at + 3];
        if (Codec::H265Nal::TypeOf(header) == Codec::H265Nal::kAccessUnitDelimiter && (header & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

// SVAC: the payload opens with a start code and a slice or parameter-set unit.
bool SvacFrameStart(const uint8_t* data, int length)
{
    if (length < 5 || data[0] != 0 || data[1] != 0) {
        return false;
    }
    int header = 0;
    if (data[2] == 1) {
        header = 3;
    } else if (data[2] == 0 && data[3] == 1) {
        header = 4;
    } else {
        return false;
    }
    if (header >= length) {
        return false;
    }
    const uint8_t h = data[header];
    const int type = (h >> 2) & 0x0F;
    return (h & 0x80) == 0 && ((type >= 1 && type <= 5) || type == 7 || type == 8);
}

}  // namespace

namespace {

// A picture's codec fields, a rate of 25 where the stream states none, and
// its sub type.
void ReadPictureFields(CESParser* parser, const uint8_t* data, uint32_t size, FrameRecord* r)
{
    parser->ParseFrame(data, size, r);
    if (r->rate == 0) {
        r->rate = 25;
    }
    r->subType = parser->GetFrameType(data, size);
}

}  // namespace

FrameRecord LastPictureRecord(CESParser* parser, int encodeType, const uint8_t* data, uint32_t size)
{
    FrameRecord r{};
    r.deinterlace = 2;
    r.encodeType = encodeType;
    if (parser) {
        r.encodeType = parser->GetEncodeType();
        ReadPictureFields(parser, data, size, &r);
    }
    return r;
}

bool ReadAssembledPicture(CESParser* parser, int encodeType, const uint8_t* data, uint32_t size, bool parameterSets,
                          int* fieldBits, FrameRecord* r)
{
    *r = FrameRecord{};
    r->encodeType = encodeType;
    ReadPictureFields(parser, data, size, r);
    *fieldBits |= r->sliceFlags;
    if (*fieldBits == 3 || *fieldBits == 0) {
        r->deinterlace = 2;
        return true;
    }
    if (parameterSets) {
        r->deinterlace = 2;
        r->validity = kLoneFieldValidity;
        r->markFlag = 1;
        return true;
    }
    return false;
}

bool ListsStartCodes(int encodeType)
{
    return encodeType == ES_ENCODE_H264 || encodeType == ES_ENCODE_H265;
}

void ListStartCodes(const uint8_t* data, size_t length, StartCodeList* out)
{
    *out = StartCodeList{};
    out->data = data;
    out->length = static_cast<uint32_t>(length);
    for (size_t at = Utils::FindStartCode(data, length, 0, 0); at < length && out->data != nullptr;
         at = Utils::FindStartCode(data, length, at + 3, 0)) {
        Utils::AddStartCode(*out, at);
    }
}

namespace {

// A NAL header that may follow a delimiter: SEI, parameter sets or a slice.
bool FollowsDelimiter(uint8_t header)
{
    const int type = Codec::H264Nal::TypeOf(header);
    return (header & 0x80) == 0 && (Codec::H264Nal::IsPictureSlice(type) ||
                                    (type >= Codec::H264Nal::kSei && type < Codec::H264Nal::kAccessUnitDelimiter));
}

// The bytes at `d` differ from `code` in exactly one byte.
bool OneByteOff(const uint8_t* d, const uint8_t* code, size_t n)
{
    size_t off = 0;
    for (size_t k = 0; k < n; ++k) {
        off += d[k] != code[k] ? 1 : 0;
    }
    return off == 1;
}

}  // namespace

bool MendH264DelimiterEnd(uint8_t* data, size_t length)
{
    static const uint8_t kFour[] = {0, 0, 0, 1};
    bool mended = false;
    for (size_t at = Utils::FindStartCode(data, length, 0, 1); at < length;
         at = Utils::FindStartCode(data, length, at + 3, 1)) {
        if (Codec::H264Nal::TypeOf(data[at + 3]) != Codec::H264Nal::kAccessUnitDelimiter || (data[at + 3] & 0x80)) {
            continue;
        }
        const size_t end = at + 5;  // after the header and its one byte
        // A code that begins within the next four bytes (after zeros that
        // trail the delimiter, or a stray byte) still ends the delimiter.
        if (end + 3 > length || Utils::FindStartCode(data, length, end, 1) <= end + 3) {
            continue;
        }
        // A four-byte code first: its three-byte tail with the flip in the
        // zero before it passes for a three-byte one.
        for (const size_t size : {size_t(4), size_t(3)}) {
            if (end + size < length && OneByteOff(data + end, kFour + 4 - size, size) &&
                FollowsDelimiter(data[end + size])) {
                std::copy(kFour + 4 - size, kFour + 4, data + end);
                mended = true;
                break;
            }
        }
    }
    return mended;
}

std::unique_ptr<CESParser> CreateESParserForType(int encodeType)
{
    for (const ESParserRow& row : kESParsers) {
        if (row.encodeType == encodeType) {
            return row.create();
        }
    }
    return nullptr;
}

FrameStartResult TestFrameStart(CESParser* parser, int encodeType, const uint8_t* data, int length,
                                H264DelimiterRule delimiter, const StartCodeList* codes)
{
    if (data == nullptr || length <= 0) {
        return FrameStartResult{false, false};
    }
    switch (encodeType) {
    case ES_ENCODE_H264:
        return H264FrameStart(data, length, delimiter, codes);
    case ES_ENCODE_SVAC:
        return FrameStartResult{SvacFrameStart(data, length), false};
    case ES_ENCODE_H265:
        if (delimiter != H264DelimiterRule::Ignored && H265Delimiter(data, length, codes)) {
            return FrameStartResult{true, false};
        }
        [[fallthrough]];
    case ES_ENCODE_MPEG4:
    case ES_ENCODE_MPEG2:
        if (parser != nullptr) {
            const ScopedStartCodes lent(parser, codes);
            return FrameStartResult{parser->IsFrameStart(data, static_cast<uint32_t>(length)), false};
        }
        return FrameStartResult{false, false};
    default:
        return FrameStartResult{false, false};
    }
}

}  // namespace Lindqual
}  // namespace Tavemo
