/*
 * Translates the parser's numeric codes into those of the component interface and copies frame,
 * index and file figures into property maps or a fixed record. Small codes go through the pair
 * tables or short rules here, while codec and stream type codes come from shared tables elsewhere.
 * The fill functions call these translators, so the map and the record agree on frame type,
 * subtype, encoding and validity. The answer functions also set the calling thread's last error.
 * Nothing here keeps state between calls apart from that error.
 */
#include "LQFrameProperties.h"

#include <cstring>
#include <string>

#include "Baskel3/Error.h"

#include "CodecTable.h"
#include "LQErrorCode.h"
#include "SourceFormatTable.h"
#include "StreamTypeCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// One translation, from the parser's code to the component's.
struct CodePair {
    int32_t from;
    int32_t to;
};

// Scans in order and takes the first match, so a second row with the same source code would have
// no effect. The array size is deduced, so rows can be added without changing a count.
template <size_t N>
int32_t Lookup(const CodePair (&table)[N], int32_t code, int32_t fallback)
{
    for (const CodePair& p : table) {
        if (p.from == code) {
            return p.to;
        }
    }
    return fallback;
}

// Mostly the code plus one, but not by rule: 5 and 6 both become 6, 16 becomes 24 and 17 becomes
// 23. No row yields 0, so a result of 0 means the code is not listed, as with 12. As two codes
// share a target, the table cannot be read backwards.
const CodePair kSubTypes[] = {{0, 1},    {1, 2},    {2, 3},    {3, 4},    {4, 5},    {5, 6},    {6, 6},
                              {7, 8},    {8, 9},    {9, 10},   {10, 11},  {11, 12},  {13, 14},  {14, 15},
                              {15, 16},  {16, 24},  {17, 23},  {18, 25},  {19, 26},  {20, 27},  {21, 28},
                              {22, 29},  {128, 17}, {129, 18}, {130, 19}, {131, 20}, {132, 21}, {255, 22}};
// Several engine errors share one component error: 2, 3 and 15 all become 2. The rows are grouped
// by target and cover each source code from 0 to 15.
const CodePair kErrors[] = {{0, 0},  {1, 1}, {2, 2},  {3, 2},  {15, 2}, {4, 3},  {5, 3},  {6, 4},
                            {7, 4},  {11, 5}, {8, 6}, {10, 6}, {9, 7},  {12, 8}, {13, 9}, {14, 10}};

// Built byte by byte, so neither the alignment of p nor the byte order of the machine matters. The
// bytes 80 02 (hex) give 0x0280, which is 640.
uint16_t LE16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened to unsigned before the shift, since a top byte of 0x80 or more would not
// fit a signed int after shifting by 24.
int32_t LE32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

}  // namespace

// The result is a letter's character code held in an integer; a type outside the three cases gives
// 'U'.
int32_t ComponentFrameType(int32_t frameType)
{
    switch (frameType) {
    case FRAME_TYPE_VIDEO:
        return 'V';
    case FRAME_TYPE_AUDIO:
        return 'A';
    case FRAME_TYPE_DATA:
        return 'X';
    default:
        return 'U';
    }
}

int32_t ComponentSubType(int32_t subType)
{
    return Lookup(kSubTypes, subType, 0);
}

int32_t ComponentEncodeType(int32_t frameType, int32_t encodeType)
{
    // Only picture and sound have an encoding to look up; other frames report 0 whatever their
    // encodeType holds.
    if (frameType != FRAME_TYPE_VIDEO && frameType != FRAME_TYPE_AUDIO) {
        return 0;
    }
    return Media::ComponentCodeOf(frameType, encodeType);
}

// The way back from ComponentEncodeType, used for options that arrive in component codes. A letter
// other than 'V' or 'A' gives 0.
int32_t EncodeTypeFromComponent(int32_t letter, int32_t code)
{
    if (letter == 'V') {
        return Media::CodeOfComponent(Media::kFrameVideo, code);
    }
    if (letter == 'A') {
        return Media::CodeOfComponent(Media::kFrameAudio, code);
    }
    return 0;
}

int32_t ComponentStreamType(int32_t streamType)
{
    const SourceFormatRow* row = FindSourceFormat(streamType);
    return row != nullptr ? row->componentCode : 0;
}

// The values 0 to 5 and 7 to 9 pass unchanged, 11 becomes 6 and 13 becomes 11. The rest, such as
// 6, 12 or a negative value, end as 10.
int32_t ComponentValidity(int32_t validity)
{
    if ((validity >= 0 && validity <= 5) || (validity >= 7 && validity <= 9)) {
        return validity;
    }
    if (validity == 11) {
        return 6;
    }
    if (validity == 13) {
        return 11;
    }
    return 10;
}

int32_t ComponentDeinterlace(int32_t deinterlace)
{
    return deinterlace == 0 || deinterlace == 1 ? deinterlace : 2;
}

int32_t ComponentError(int32_t code)
{
    return Lookup(kErrors, code, 0);
}

bool ComponentAnswer(int result)
{
    Baskel::setThreadError(ComponentError(result));
    // Compares the raw result, not the translated one, because a code missing from the table also
    // translates to 0.
    return result == LQ_SUCCESS;
}

// A null pointer gives false without setting an error. Success leaves the thread error as it was.
bool ComponentStreamTypeAnswer(int32_t judgedType, int32_t* value)
{
    if (value == nullptr) {
        return false;
    }
    if (judgedType == 0) {
        *value = 0;
        // Nothing judged yet: the component code 11, as it stands.
        Baskel::setThreadError(11);
        return false;
    }
    *value = LookupComponentStreamType(judgedType);
    return true;
}

int32_t ComponentKeyOption(const char* name)
{
    if (std::strcmp(name, "encryptkey_aes") == 0) {
        return KEY_TYPE_LQ_AES;
    }
    if (std::strcmp(name, "encryptkey_aes256") == 0) {
        return KEY_TYPE_AES256_KEYID;
    }
    return KEY_TYPE_NONE;
}

// The map is not emptied first, so a key this frame does not write keeps the value it came with.
// The leading properties and the timestamp are written for each frame; the other groups appear
// only when a marker field is set, so a reader must allow for missing keys.
void FillFrameProperties(Component::PropertyMap& m, const LQFrameInfo& f)
{
    m["frametype"] = ComponentFrameType(f.frameType);
    m["framesubtype"] = ComponentSubType(f.subType);
    m["encodetype"] = ComponentEncodeType(f.frameType, f.encodeType);
    m["streamtype"] = ComponentStreamType(f.streamType);
    m["frameseq"] = f.sequence;
    m["valid"] = ComponentValidity(f.validity);
    m["framedatalen"] = f.frameLength;
    m["framebodylen"] = f.bodyLength;
    // For these four stream types the header length is reported as 0. Otherwise it is the distance
    // from frame to body, so both pointers must lie in one buffer: a body 40 bytes after the frame
    // start gives 40.
    const bool noHeader = f.streamType == STREAM_TYPE_PS || f.streamType == STREAM_TYPE_TS ||
                          f.streamType == STREAM_TYPE_QXPS || f.streamType == STREAM_TYPE_HIKPS;
    m["headerlen"] = (noHeader || f.body == nullptr || f.frame == nullptr) ? 0 : static_cast<int64_t>(f.body - f.frame);

    if (f.frameType == FRAME_TYPE_VIDEO) {
        m["rate"] = f.rate;
        m["width"] = f.width;
        m["height"] = f.height;
        m["deinterlace"] = ComponentDeinterlace(f.deinterlace);
    } else if (f.frameType == FRAME_TYPE_AUDIO) {
        m["samplespersec"] = f.samplespersec;
        m["bitspersample"] = f.bitspersample;
        m["channels"] = f.channels;
        m["bitspersec"] = f.bitspersec;
    }

    // One non-zero part is enough to write all seven, so midnight on a real date is still
    // complete; an all-zero date is left out.
    if (f.year || f.month || f.day || f.hour || f.minute || f.second || f.millisecond) {
        m["year"] = f.year;
        m["month"] = f.month;
        m["day"] = f.day;
        m["hour"] = f.hour;
        m["minute"] = f.minute;
        m["second"] = f.second;
        m["millisecond"] = f.millisecond;
    }
    m["timestamp"] = f.timestamp;

    // Fog has a flag of its own, so settings that are all zero are still reported.
    if (f.fogPresent) {
        m["fogthmode"] = f.fogthmode;
        m["fogthintension"] = f.fogthintension;
        m["fogairlightmode"] = f.fogairlightmode;
        m["fogairlightintension"] = f.fogairlightintension;
    }
    if (f.svcalllevels) {
        m["svcalllevels"] = f.svcalllevels;
        m["svclevelorder"] = f.svclevelorder;
    }
    if (f.tpcompanytype) {
        m["tpcompanytype"] = f.tpcompanytype;
        m["tpstreamheaderlen"] = f.tpstreamheaderlen;
    }
    if (f.matotalchannels) {
        m["matotalchannels"] = f.matotalchannels;
        m["macurchannel"] = f.macurchannel;
    }
    if (f.encrypttype) {
        m["encrypttype"] = f.encrypttype;
        m["encryptlen"] = f.encryptlen;
        m["encryptoffset"] = f.encryptoffset;
    }
    if (f.customchangetype) {
        m["customchangetype"] = f.customchangetype;
        m["custonchangelen"] = f.custonchangelen;
        m["custonchangevalue"] = f.custonchangevalue;
    }
    // The pair is given only with a non-zero denominator, so a reader that finds it can divide.
    if (f.ratedenominator) {
        m["ratevalue"] = f.ratevalue;
        m["ratedenominator"] = f.ratedenominator;
    }
    // Must come after the picture section, because the width and height written there are replaced
    // by the slice values.
    if (f.n_slice && f.m_slice) {
        m["n_slice"] = f.n_slice;
        m["m_slice"] = f.m_slice;
        m["width"] = f.sliceWidth;
        m["height"] = f.sliceHeight;
        const int blocks = f.n_slice * f.m_slice;
        // The block table lies inside the frame, 16 bytes a block.
        const bool inFrame = f.frame != nullptr &&
                             static_cast<int64_t>(f.blockTableOffset) + f.blockTableLength <= f.frameLength;
        // A 2 by 2 layout has 4 blocks and needs a table of 64 bytes; the division would also
        // accept 65 to 79. If the count does not match or the table ends beyond the frame, the
        // positions are left out but the slice keys above stay.
        if (blocks == f.blockTableLength / 16 && inFrame) {
            const uint8_t* table = f.frame + f.blockTableOffset;
            for (int i = 1; i <= blocks; ++i) {
                // Keys count from 1 and rows from 0: block 3 starts at byte 32, with its four
                // edges at 32 to 39 and its data offset at 40. The last four bytes of a row are
                // not used.
                const uint8_t* b = table + (i - 1) * 16;
                const std::string n = std::to_string(i);
                m[("blockpos_left_" + n).c_str()] = LE16(b);
                m[("blockpos_top_" + n).c_str()] = LE16(b + 2);
                m[("blockpos_right_" + n).c_str()] = LE16(b + 4);
                m[("blockpos_bottom_" + n).c_str()] = LE16(b + 6);
                m[("blockdata_offset_" + n).c_str()] = LE32(b + 8);
            }
        }
    }
    // The install style marks the whole group, so with style 0 the gain, circle and other values
    // are not reported either.
    if (f.fishinstallstyle) {
        m["fisheyegain"] = f.fisheyegain;
        m["fisheyedenoiselevel"] = f.fisheyedenoiselevel;
        m["fishinstallstyle"] = f.fishinstallstyle;
        m["fisheyecircle_x"] = f.fisheyecircle_x;
        m["fisheyecircle_y"] = f.fisheyecircle_y;
        m["fisheyeradius"] = f.fisheyeradius;
        m["fisheyecorrectmode"] = f.fisheyecorrectmode;
    }
    if (f.digtalsignaturesamplelen) {
        m["digtalsignaturesamplelen"] = f.digtalsignaturesamplelen;
        m["digtalsignatureencdeclen"] = f.digtalsignatureencdeclen;
        m["digtalsignaturedigestalgorithm"] = f.digestAlgorithm == 1 ? 1 : 0;
        m["digtalsignatureencryptalogrithm"] = f.encryptAlgorithm == 1 ? 1 : 0;
        // The map carries the address as a number, not the bytes, so it is of use only while that
        // memory lives.
        m["digtalsignatureencdecptr"] = static_cast<int64_t>(reinterpret_cast<intptr_t>(f.digtalsignatureencdecptr));
    }
    if (f.ratiowidth && f.ratioheigth) {
        m["ratiowidth"] = f.ratiowidth;
        m["ratioheigth"] = f.ratioheigth;
        m["ratioencodewidth"] = f.ratioencodewidth;
        m["ratioencodeheight"] = f.ratioencodeheight;
    }
    // An angle of 0 writes no key.
    if (f.rotationangle) {
        m["rotationangle"] = f.rotationangle;
    }
    if (f.programcount) {
        m["programcount"] = f.programcount;
        m["programnumber"] = f.programnumber;
    }
}

void FillIndexProperties(Component::PropertyMap& m, const LQIndexEntry& entry)
{
    m["fileoffset"] = entry.frameFilePos;
    m["fileindex"] = entry.indexNumber;
}

void FillStatisticsProperties(Component::PropertyMap& m, const LQFileStatistics& s)
{
    m["filelength"] = s.fileLength;
    m["fileduration"] = s.duration;
    m["createtime"] = s.createTime;
    m["framecount"] = s.frameCount;
    m["videocount"] = s.videoFrameCount;
    m["audiocount"] = s.audioFrameCount;
    m["keyframecount"] = s.keyFrameCount;
    m["maxframesize"] = s.maxFrameLength;
}

// A fixed record has no missing keys, so fields that do not apply are copied too, whatever the
// frame type. Width and height are the picture's own here, not the slice values that the map
// prefers.
void FillPacketFrameInfo(LQPacketFrameInfo& o, const LQFrameInfo& f)
{
    o.bodyLength = f.bodyLength;
    o.frameType = ComponentFrameType(f.frameType);
    o.subType = ComponentSubType(f.subType);
    o.encodeType = ComponentEncodeType(f.frameType, f.encodeType);
    o.timestamp = f.timestamp;
    o.year = f.year;
    o.month = f.month;
    o.day = f.day;
    o.hour = f.hour;
    o.minute = f.minute;
    o.second = f.second;
    o.millisecond = f.millisecond;
    o.width = f.width;
    o.height = f.height;
    o.rate = f.rate;
    o.deinterlace = f.deinterlace;
    o.samplespersec = f.samplespersec;
    o.bitspersample = f.bitspersample;
    o.channels = f.channels;
    o.bitspersec = f.bitspersec;
    o.sequence = f.sequence;
    o.valid = ComponentValidity(f.validity);
    o.one = 1;
}

}  // namespace Lindqual
}  // namespace Tavemo
