// Code tables shared by the parsers of the maker's frame family (MVQ and
// RWVK frames): their headers and extension records name codecs, sample
// rates and scan modes with the same small codes.
#pragma once

#include <cstdint>

#include "FrameRecord.h"

namespace Tavemo {
namespace Lindqual {

// Validity codes of the family's frames (both parsers name frames alike).
enum QXAVValidity : int32_t {
    QXAV_VALID = 0,
    QXAV_BAD_HEADER = 2,
    QXAV_BAD_HEADER_CHECK = 3,
    QXAV_BAD_BODY_CHECK = 4,
    QXAV_STRAY_TRAILER = 5,
    QXAV_SEQUENCE_GAP = 7,
    QXAV_BAD_DATA_PREFIX = 8,
    QXAV_TRAILER_LENGTH = 11,
    QXAV_DECRYPT_FAILED = 13,
};

// Video codec byte of the extension records -> encode type (0 unknown).
// `withSvac` also maps code 15, which only MVQ frames use.
int MvqVideoEncodeType(uint8_t codecByte, bool withSvac);
// Audio codec byte -> encode type: the byte itself, 10 (mu-law) becomes 22.
int MvqAudioEncodeType(uint8_t code);
// 8 bits for the 8-bit codecs 7 and 48, else 16.
int MvqAudioBitsPerSample(uint8_t code);
// Sample-rate index -> samples per second. The table has 14 entries; an
// index beyond it gives 8000, the family's default rate.
int MvqSampleRate(uint8_t index);
// Scan-mode byte -> deinterlace: 1 gives 1, 2 gives 0, anything else 2.
int MvqDeinterlace(uint8_t scanMode);
// Header frame-kind and sub-kind bytes -> frame type and sub type. Data
// kinds map through a table of `dataKinds` entries (MVQ frames know more of
// them than RWVK frames).
void MvqMapFrameKind(uint8_t kind, uint8_t subKind, int dataKinds, FrameRecord* fr);
// Content tag of a data frame's header ("BMP ", "JPEG", "TEXT", 4 bytes) ->
// sub type 6, 5 or 4; `current` for any other tag.
int MvqDataTagSubType(const uint8_t* tag, int current);
// The packed local date and time of the headers into the record
// (millisecond untouched).
void MvqSetDate(uint32_t packed, FrameRecord* fr);

// The headers' time counts milliseconds modulo 65536: it wraps every 65.5 s.
// Where a frame and the one placed before it both carry a date (the packed
// local date and time of the headers, in whole seconds), the date says how
// many turns lie between them: the time is counted on to the value whose
// distance from the time before agrees with their dates within a second and
// a half, so that a pause of the recorder longer than half a turn keeps its
// length. Where either has no date, or the dates do not agree with the
// counter (a clock set, a date taken from another clock), each time is
// counted on to the value nearest the one placed before it (the same turn of
// the counter, the next or the one before), so that times keep going forward
// across the wraps, and a picture decoded after a later one (a B picture
// whose time lies just before a wrap, decoded after a picture past it) stays
// a small step back instead of a whole turn ahead. The first time stays as it
// is; a time that would come before 0, or beyond what the record holds, is
// handed on as it stands and the line does not move.
class MvqTimeLine {
public:
    int32_t Place(uint16_t ms, uint32_t packedDate);

private:
    bool m_started = false;
    int64_t m_last = 0;
    int64_t m_lastDate = -1;  // seconds, -1: the frame placed last had no date
};

}  // namespace Lindqual
}  // namespace Tavemo
