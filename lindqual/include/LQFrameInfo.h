// The frame description that the flat interface hands out, one per frame, and
// how it is filled from a parser's FrameRecord and FrameExtRecord.
#pragma once

#include <cstdint>

#include "FrameRecord.h"

namespace Tavemo {
namespace Lindqual {

// Where a time line that starts at 0 is lifted to (milliseconds): one turn
// of the 90 kHz PES clock (2^33 ticks) and the least that makes it whole
// milliseconds. Times a little before such a start keep their place before it
// (a time of 0 would be taken for none), and the clock modulo 2^33 stays the
// source's own within a third of a millisecond.
constexpr int32_t kLiftedLineStartMs = 95443718;

// The caller clears the whole record before asking for a frame; the fill
// writes only the named fields and leaves the reserved ones untouched.
struct LQFrameInfo {
    int32_t frameType;
    int32_t subType;
    int32_t encodeType;
    int32_t streamType;
    uint8_t* body;
    int32_t bodyLength;
    uint8_t* frame;
    int32_t frameLength;
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t millisecond;
    int32_t timestamp;
    int32_t sequence;
    int32_t rate;
    int32_t width;
    int32_t height;
    int32_t deinterlace;
    uint8_t reserved22[4];
    int32_t samplespersec;
    int32_t bitspersample;
    int32_t channels;
    int32_t validity;
    int32_t fogPresent;
    int32_t fogthmode;
    int32_t fogthintension;
    int32_t fogairlightmode;
    int32_t fogairlightintension;
    uint8_t svcalllevels;
    uint8_t svclevelorder;
    uint16_t tpcompanytype;
    uint16_t tpstreamheaderlen;
    uint8_t matotalchannels;
    uint8_t macurchannel;
    int32_t encrypttype;
    int32_t encryptlen;
    uint8_t customchangetype;
    uint8_t custonchangelen;
    uint8_t custonchangevalue;
    uint8_t reserved43;
    uint16_t ratevalue;
    uint16_t ratedenominator;
    uint16_t n_slice;
    uint16_t m_slice;
    uint16_t sliceWidth;
    uint16_t sliceHeight;
    uint16_t blockTableOffset;
    uint16_t blockTableLength;
    uint8_t fisheyegain;
    uint8_t fisheyedenoiselevel;
    uint8_t fishinstallstyle;
    uint8_t fisheyecorrectmode;
    uint16_t fisheyecircle_x;
    uint16_t fisheyecircle_y;
    uint16_t fisheyeradius;
    uint16_t encryptoffset;
    int32_t sliceFlags;
    uint8_t ratiowidth;
    uint8_t ratioheigth;
    uint8_t ratioencodewidth;
    uint8_t ratioencodeheight;
    int32_t digtalsignaturesamplelen;
    uint16_t digtalsignatureencdeclen;
    uint8_t digestAlgorithm;
    uint8_t encryptAlgorithm;
    uint8_t* digtalsignatureencdecptr;
    uint8_t rotationangle;
    uint8_t customKind;
    uint16_t customLength;
    uint8_t* customData;
    int32_t bitspersec;
    int32_t fileTimeLow;
    int32_t fileTimeHigh;
    uint8_t vendorFormat;
    uint8_t userDataLength;
    uint8_t markFlag;
    uint8_t reserved80;
    uint8_t* userData;
    int32_t referenceDelta;
    int32_t extValue;
    uint8_t extByteA;
    uint8_t extByteB;
    uint16_t programcount;
    uint16_t programnumber;
    uint8_t gridCountA;
    uint8_t gridCountB;
    uint16_t gridOffset;
    uint16_t gridLength;
    uint8_t prefix21A;
    uint8_t prefix21B;
    uint8_t prefix21C;
    uint8_t reserved95;
    uint16_t prefix22A;
    uint16_t prefix22B;
    uint8_t prefix22D;
    uint8_t prefix22E;
    uint16_t keyInfo1;          // low 16 bits of the first encryption record's value
    uint8_t keyCheck1[16];
    uint8_t keyId1[16];
    int32_t prefix22C;
    uint8_t reserved104[20];
    uint8_t keyData2[20];       // written only on the file road
    uint8_t reserved106[16];
    int32_t bitDepth;
    uint8_t reserved108[160];
    // A mark of lost data (validity 7): the frames lost there; 0 for one. A
    // mark of a frame of a program left out (validity 8): its codec frames.
    int32_t lostFrames;
    // Presentation time (`timestamp`) minus decoding time, milliseconds; 0
    // when the frame has one time.
    int32_t compositionOffset;
    // Video: the start codes of `body` as the parser found them, or none.
    StartCodeList startCodes;
};

// Which road hands the frame out; they differ in which fields they write.
enum LQFrameInfoRoad {
    // Stream engine: every field; `ext` may be null (its fields then read 0).
    LQ_FILL_STREAM,
    // Frame index: the extension fields only for MVQ frames (stream type 8 or
    // 13); keyData2 is not written.
    LQ_FILL_INDEX,
    // File engine callback: every field including keyData2; the extension
    // fields only when `ext` is given.
    LQ_FILL_FILE,
};

// Writes the fields of `out` that come from `fr` and `ext` (may be null).
void FillLQFrameInfo(LQFrameInfo& out, const FrameRecord& fr, const FrameExtRecord* ext,
                     LQFrameInfoRoad road);

}  // namespace Lindqual
}  // namespace Tavemo
