// The decisions the frame assemblers of the program and transport stream
// parsers share: which elementary-stream parser serves a video encode type,
// and whether a payload begins a new picture.
#pragma once

#include <cstdint>
#include <memory>

#include "ESParse/ESParser.h"

namespace Tavemo {
namespace Lindqual {

// Video encode types with an elementary-stream parser: 1 MPEG-4, 4 H.264,
// 9 MPEG-2, 11 SVAC, 12 H.265. Null for any other type or when memory fails.
std::unique_ptr<CESParser> CreateESParserForType(int encodeType);

// Encode types above this one are codecs without an elementary-stream
// parser, whose frames the recorder marks in the PES header.
constexpr int kMaxParsedEncodeType = 36;

// What an access unit delimiter means to the frame-start test (H.264 unit 9,
// and H.265 unit 35 under every rule but Ignored).
enum class H264DelimiterRule {
    Ignored,          // an access unit delimiter starts nothing
    ParameterSet,     // it starts a frame, like SPS and PPS
    Starts,           // it starts a frame and carries no parameter set: a
                      // writer that gives each unit its own PES sends the
                      // delimiter of the next picture on its own
};

struct FrameStartResult {
    bool start;
    bool parameterSets;  // an SPS or PPS (or a delimiter, by the rule) was met
};

// The frame-start test of a payload by encode type: H.264 (4) by its own NAL
// scan, SVAC (11) from the first unit, MPEG-4, MPEG-2 and H.265 (1, 9, 12)
// by the parser; no other type ever starts a frame. `codes`, where it lists
// the payload's start codes, spares the search.
FrameStartResult TestFrameStart(CESParser* parser, int encodeType, const uint8_t* data, int length,
                                H264DelimiterRule delimiter, const StartCodeList* codes = nullptr);

// Reads the assembled picture of `size` bytes at `data` into *r (cleared
// first): its codec fields, a rate of 25 where the stream states none, and its
// sub type. Fields are paired through *fieldBits: true once both fields (or a
// frame) are in, and for a lone field when new parameter sets follow, which
// gets no partner (marked with kLoneFieldValidity); false while a field waits
// for its partner.
bool ReadAssembledPicture(CESParser* parser, int encodeType, const uint8_t* data, uint32_t size, bool parameterSets,
                          int* fieldBits, FrameRecord* r);

// The record of the last picture of a stream, reported whatever its fields:
// read as above where there is a parser (which then names the encode type).
FrameRecord LastPictureRecord(CESParser* parser, int encodeType, const uint8_t* data, uint32_t size);

// The encode types whose assembled frames carry their start codes on (H.264
// and H.265, which the packagers cut at them).
bool ListsStartCodes(int encodeType);

// Lists every start code in the `length` bytes at `data` (none past the
// list's capacity: then `out` describes nothing).
void ListStartCodes(const uint8_t* data, size_t length, StartCodeList* out);

// Mends the start code after each H.264 access unit delimiter that damage
// spoiled, in place. The delimiter's payload is a single byte: bytes after it
// that differ from a start code in one byte only, before a NAL header of a
// picture's unit, are that start code, and the picture's units would merge
// into the delimiter otherwise. True when a code was mended.
bool MendH264DelimiterEnd(uint8_t* data, size_t length);

}  // namespace Lindqual
}  // namespace Tavemo
