// LQFrameInfo filled from a parser's FrameRecord and FrameExtRecord on the
// stream, index and file roads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FrameRecord.h"
#include "LQFrameInfo.h"

using namespace Tavemo::Lindqual;

namespace {

// The tests use these buffers for their addresses and never look at their bytes. MakeFrame and
// MakeExt store pointers to them, and the field lists later compare the pointers for identity.
// Static storage keeps those pointers valid after the builders return and after a record has gone
// out of scope.
uint8_t g_body[64];
uint8_t g_signature[8];
uint8_t g_custom[8];
uint8_t g_user[8];

// Every field a distinct value, so that a field copied from the wrong source
// shows.
FrameRecord MakeFrame(int32_t frameType, int32_t subType, int32_t streamType)
{
    // Empty braces give the fields not set below, such as decrypted, a defined value.
    FrameRecord fr{};
    fr.frameType = frameType;
    fr.subType = subType;
    fr.encodeType = 4;
    fr.streamType = streamType;
    fr.frame = g_body;
    fr.frameLength = 64;
    // The body lies inside the frame: it starts 40 bytes in and is 24 long, so it ends exactly at
    // byte 64, the frame's end. The two pointers differ, so taking one for the other shows in the
    // comparison.
    fr.body = g_body + 40;
    fr.bodyLength = 24;
    fr.year = 2023;
    fr.month = 11;
    fr.day = 30;
    fr.hour = 23;
    fr.minute = 59;
    fr.second = 58;
    fr.millisecond = 999;
    fr.timestamp = 123456;
    fr.sequence = 77;
    fr.validity = 2;
    fr.matotalchannels = 4;
    fr.macurchannel = 3;
    fr.fileTimeLow = 1001;
    fr.fileTimeHigh = 1002;
    fr.encrypttype = 8;
    fr.encryptlen = 16;
    fr.encryptoffset = 12;
    fr.markFlag = 0x80;
    fr.programcount = 2;
    fr.programnumber = 1;
    fr.rate = 30;
    fr.width = 1920;
    fr.height = 1080;
    fr.deinterlace = 1;
    fr.sliceFlags = 3;
    fr.rotationangle = 90;
    fr.vendorFormat = 2;
    // This fraction is about 29.97, while rate above is 30. The two ways of stating a frame rate
    // can therefore be told apart after the copy.
    fr.ratevalue = 30000;
    fr.ratedenominator = 1001;
    fr.samplespersec = 8000;
    fr.bitspersample = 16;
    fr.channels = 1;
    fr.bitspersec = 64000;
    fr.prefix21A = 21;
    fr.prefix21B = 22;
    fr.prefix21C = 23;
    fr.prefix22A = 2201;
    fr.prefix22B = 2202;
    fr.prefix22C = 2203;
    fr.prefix22D = 224;
    fr.prefix22E = 225;
    fr.tpcompanytype = 5;
    fr.tpstreamheaderlen = 40;
    // The two key arrays cover separate ranges, 0x10 to 0x1F and 0x30 to 0x3F, so a swap between
    // them shows. The expected table samples one end of each: keyId1[0] is 0x10 and keyCheck1[15]
    // is 0x3F.
    for (int i = 0; i < 16; ++i) {
        fr.keyId1[i] = static_cast<uint8_t>(0x10 + i);
        fr.keyCheck1[i] = static_cast<uint8_t>(0x30 + i);
    }
    // The value needs more than 16 bits, so that the expected 0x5678 proves the upper half,
    // 0x1234, was dropped on the way.
    fr.keyInfo1 = 0x12345678;
    // These bytes run from 0x50 to 0x50 + 19 = 0x63. FramesOnEachRoad checks both ends, which
    // shows that a copy reached the full 20 bytes.
    for (int i = 0; i < 20; ++i) {
        fr.keyData2[i] = static_cast<uint8_t>(0x50 + i);
    }
    fr.svcalllevels = 3;
    fr.svclevelorder = 2;
    fr.bitDepth = 10;
    return fr;
}

FrameExtRecord MakeExt()
{
    FrameExtRecord ext{};
    // Equal to the sequence that MakeFrame sets, so that the record and its frame carry the same
    // number. Change both together.
    ext.ownerSequence = 77;
    ext.fogPresent = 1;
    ext.fogthmode = 2;
    ext.fogthintension = 3;
    ext.fogairlightmode = 4;
    ext.fogairlightintension = 5;
    ext.customchangetype = 1;
    ext.custonchangelen = 6;
    ext.custonchangevalue = 7;
    ext.n_slice = 4;
    ext.m_slice = 2;
    ext.sliceWidth = 320;
    ext.sliceHeight = 180;
    ext.blockTableOffset = 60;
    // The product is n_slice * m_slice * 16 = 128, the literal that kExpectedExtFields holds.
    // Changing either slice count means changing this line and the table.
    ext.blockTableLength = 4 * 2 * 16;
    ext.fisheyegain = 8;
    ext.fisheyedenoiselevel = 9;
    ext.fishinstallstyle = 10;
    ext.fisheyecorrectmode = 11;
    ext.fisheyecircle_x = 1200;
    ext.fisheyecircle_y = 1300;
    ext.fisheyeradius = 1400;
    ext.ratiowidth = 16;
    ext.ratioheigth = 9;
    ext.ratioencodewidth = 4;
    ext.ratioencodeheight = 3;
    ext.digtalsignaturesamplelen = 4096;
    ext.digtalsignatureencdeclen = 8;
    ext.digestAlgorithm = 1;
    ext.encryptAlgorithm = 1;
    ext.digtalsignatureencdecptr = g_signature;
    ext.customKind = 12;
    ext.customLength = 8;
    ext.customData = g_custom;
    ext.userDataLength = 8;
    ext.userData = g_user;
    // A negative value, so that a copy through an unsigned type would widen to a large positive
    // number and fail the comparison.
    ext.referenceDelta = -3;
    ext.extValue = 0x7777;
    ext.extByteA = 13;
    ext.extByteB = 14;
    ext.gridCountA = 15;
    ext.gridCountB = 16;
    ext.gridOffset = 1700;
    // This follows gridCountA * gridCountB * 8 = 1920, which the expected table states as a plain
    // number.
    ext.gridLength = 15 * 16 * 8;
    ext.ownerSubType = 0;
    return ext;
}

// One field of an LQFrameInfo, widened so that fields of different integer types can be compared
// in a single loop. The wide type also holds the full range of unsigned 32-bit fields without
// turning them negative. The name points to a string literal and owns nothing.
struct Field {
    const char* name;
    int64_t value;
};

// Flattens the part of the result that comes from the FrameRecord. The order must match
// kExpectedFrameFields entry for entry, because ExpectFields pairs the lists by index. Pointers
// are entered as the result of a comparison, so 1 means the pointer leads to the right place. A
// new field needs a value in MakeFrame and an entry in both lists.
std::vector<Field> FrameFields(const LQFrameInfo& f)
{
    return {
        {"frameType", f.frameType},
        {"subType", f.subType},
        {"encodeType", f.encodeType},
        {"streamType", f.streamType},
        {"body", f.body == g_body + 40},
        {"bodyLength", f.bodyLength},
        {"frame", f.frame == g_body},
        {"frameLength", f.frameLength},
        {"year", f.year},
        {"month", f.month},
        {"day", f.day},
        {"hour", f.hour},
        {"minute", f.minute},
        {"second", f.second},
        {"millisecond", f.millisecond},
        {"timestamp", f.timestamp},
        {"sequence", f.sequence},
        {"rate", f.rate},
        {"width", f.width},
        {"height", f.height},
        {"deinterlace", f.deinterlace},
        {"samplespersec", f.samplespersec},
        {"bitspersample", f.bitspersample},
        {"channels", f.channels},
        {"validity", f.validity},
        {"svcalllevels", f.svcalllevels},
        {"svclevelorder", f.svclevelorder},
        {"tpcompanytype", f.tpcompanytype},
        {"tpstreamheaderlen", f.tpstreamheaderlen},
        {"matotalchannels", f.matotalchannels},
        {"macurchannel", f.macurchannel},
        {"encrypttype", f.encrypttype},
        {"encryptlen", f.encryptlen},
        {"ratevalue", f.ratevalue},
        {"ratedenominator", f.ratedenominator},
        {"encryptoffset", f.encryptoffset},
        {"sliceFlags", f.sliceFlags},
        {"rotationangle", f.rotationangle},
        {"bitspersec", f.bitspersec},
        {"fileTimeLow", f.fileTimeLow},
        {"fileTimeHigh", f.fileTimeHigh},
        {"vendorFormat", f.vendorFormat},
        {"markFlag", f.markFlag},
        {"programcount", f.programcount},
        {"programnumber", f.programnumber},
        {"prefix21A", f.prefix21A},
        {"prefix21B", f.prefix21B},
        {"prefix21C", f.prefix21C},
        {"prefix22A", f.prefix22A},
        {"prefix22B", f.prefix22B},
        {"prefix22D", f.prefix22D},
        {"prefix22E", f.prefix22E},
        {"keyInfo1", f.keyInfo1},
        {"keyCheck1[15]", f.keyCheck1[15]},
        {"keyId1[0]", f.keyId1[0]},
        {"prefix22C", f.prefix22C},
        {"bitDepth", f.bitDepth},
    };
}

// The expected values are written out as literals, so a change in MakeFrame must be repeated here.
// FramesOnEachRoad overwrites entries 0, 1 and 3 in a copy of this table, by index. Moving the
// entries marked "per case" means changing those indices too.
const std::vector<Field> kExpectedFrameFields = {
    {"frameType", 0},  // per case
    {"subType", 0},    // per case
    {"encodeType", 4},
    {"streamType", 0},  // per case
    {"body", 1},
    {"bodyLength", 24},
    {"frame", 1},
    {"frameLength", 64},
    {"year", 2023},
    {"month", 11},
    {"day", 30},
    {"hour", 23},
    {"minute", 59},
    {"second", 58},
    {"millisecond", 999},
    {"timestamp", 123456},
    {"sequence", 77},
    {"rate", 30},
    {"width", 1920},
    {"height", 1080},
    {"deinterlace", 1},
    {"samplespersec", 8000},
    {"bitspersample", 16},
    {"channels", 1},
    {"validity", 2},
    {"svcalllevels", 3},
    {"svclevelorder", 2},
    {"tpcompanytype", 5},
    {"tpstreamheaderlen", 40},
    {"matotalchannels", 4},
    {"macurchannel", 3},
    {"encrypttype", 8},
    {"encryptlen", 16},
    {"ratevalue", 30000},
    {"ratedenominator", 1001},
    {"encryptoffset", 12},
    {"sliceFlags", 3},
    {"rotationangle", 90},
    {"bitspersec", 64000},
    {"fileTimeLow", 1001},
    {"fileTimeHigh", 1002},
    {"vendorFormat", 2},
    {"markFlag", 0x80},
    {"programcount", 2},
    {"programnumber", 1},
    {"prefix21A", 21},
    {"prefix21B", 22},
    {"prefix21C", 23},
    {"prefix22A", 2201},
    {"prefix22B", 2202},
    {"prefix22D", 224},
    {"prefix22E", 225},
    {"keyInfo1", 0x5678},  // only the low 16 bits travel on
    {"keyCheck1[15]", 0x3F},
    {"keyId1[0]", 0x10},
    {"prefix22C", 2203},
    {"bitDepth", 10},
};

// Kept apart from FrameFields because this part of the result depends on the road and on whether a
// record was given: it either matches kExpectedExtFields or is zero throughout. For the pointer
// entries, 0 means only that the pointer does not lead to the test's buffer.
std::vector<Field> ExtFields(const LQFrameInfo& f)
{
    return {
        {"fogPresent", f.fogPresent},
        {"fogthmode", f.fogthmode},
        {"fogthintension", f.fogthintension},
        {"fogairlightmode", f.fogairlightmode},
        {"fogairlightintension", f.fogairlightintension},
        {"customchangetype", f.customchangetype},
        {"custonchangelen", f.custonchangelen},
        {"custonchangevalue", f.custonchangevalue},
        {"n_slice", f.n_slice},
        {"m_slice", f.m_slice},
        {"sliceWidth", f.sliceWidth},
        {"sliceHeight", f.sliceHeight},
        {"blockTableOffset", f.blockTableOffset},
        {"blockTableLength", f.blockTableLength},
        {"fisheyegain", f.fisheyegain},
        {"fisheyedenoiselevel", f.fisheyedenoiselevel},
        {"fishinstallstyle", f.fishinstallstyle},
        {"fisheyecorrectmode", f.fisheyecorrectmode},
        {"fisheyecircle_x", f.fisheyecircle_x},
        {"fisheyecircle_y", f.fisheyecircle_y},
        {"fisheyeradius", f.fisheyeradius},
        {"ratiowidth", f.ratiowidth},
        {"ratioheigth", f.ratioheigth},
        {"ratioencodewidth", f.ratioencodewidth},
        {"ratioencodeheight", f.ratioencodeheight},
        {"digtalsignaturesamplelen", f.digtalsignaturesamplelen},
        {"digtalsignatureencdeclen", f.digtalsignatureencdeclen},
        {"digestAlgorithm", f.digestAlgorithm},
        {"encryptAlgorithm", f.encryptAlgorithm},
        {"digtalsignatureencdecptr", f.digtalsignatureencdecptr == g_signature},
        {"customKind", f.customKind},
        {"customLength", f.customLength},
        {"customData", f.customData == g_custom},
        {"userDataLength", f.userDataLength},
        {"userData", f.userData == g_user},
        {"referenceDelta", f.referenceDelta},
        {"extValue", f.extValue},
        {"extByteA", f.extByteA},
        {"extByteB", f.extByteB},
        {"gridCountA", f.gridCountA},
        {"gridCountB", f.gridCountB},
        {"gridOffset", f.gridOffset},
        {"gridLength", f.gridLength},
    };
}

// Same order as ExtFields. The ownerSequence and ownerSubType set in MakeExt have no entry, so
// these tests say nothing about where they go.
const std::vector<Field> kExpectedExtFields = {
    {"fogPresent", 1},
    {"fogthmode", 2},
    {"fogthintension", 3},
    {"fogairlightmode", 4},
    {"fogairlightintension", 5},
    {"customchangetype", 1},
    {"custonchangelen", 6},
    {"custonchangevalue", 7},
    {"n_slice", 4},
    {"m_slice", 2},
    {"sliceWidth", 320},
    {"sliceHeight", 180},
    {"blockTableOffset", 60},
    {"blockTableLength", 128},
    {"fisheyegain", 8},
    {"fisheyedenoiselevel", 9},
    {"fishinstallstyle", 10},
    {"fisheyecorrectmode", 11},
    {"fisheyecircle_x", 1200},
    {"fisheyecircle_y", 1300},
    {"fisheyeradius", 1400},
    {"ratiowidth", 16},
    {"ratioheigth", 9},
    {"ratioencodewidth", 4},
    {"ratioencodeheight", 3},
    {"digtalsignaturesamplelen", 4096},
    {"digtalsignatureencdeclen", 8},
    {"digestAlgorithm", 1},
    {"encryptAlgorithm", 1},
    {"digtalsignatureencdecptr", 1},
    {"customKind", 12},
    {"customLength", 8},
    {"customData", 1},
    {"userDataLength", 8},
    {"userData", 1},
    {"referenceDelta", -3},
    {"extValue", 0x7777},
    {"extByteA", 13},
    {"extByteB", 14},
    {"gridCountA", 15},
    {"gridCountB", 16},
    {"gridOffset", 1700},
    {"gridLength", 1920},
};

// Compares two lists position by position. The length check comes first and is fatal because the
// loop indexes got by the length of expected. A fatal failure leaves only this helper, and the
// calling test carries on.
void ExpectFields(const std::vector<Field>& expected, const std::vector<Field>& got)
{
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Equal names prove that the two lists are still in step. Without this check, one entry
        // inserted in a single list would make the later values fail for no visible reason. The
        // value check below is not fatal, so one run reports each wrong field.
        ASSERT_STREQ(expected[i].name, got[i].name);
        EXPECT_EQ(expected[i].value, got[i].value) << got[i].name;
    }
}

// Serves the cases where the extension part must be empty. Whether a zero was written or was there
// before depends on how the caller prepared the struct.
void ExpectAllZero(const std::vector<Field>& got)
{
    for (const Field& f : got) {
        EXPECT_EQ(0, f.value) << f.name;
    }
}

// True when all n bytes equal v, and also when n is 0.
bool Filled(const uint8_t* p, size_t n, uint8_t v)
{
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != v) {
            return false;
        }
    }
    return true;
}

// The frame fields must come out the same on the stream, index and file roads. What varies is the
// extension part and keyData2, so each case states those two expectations by itself.
TEST(LQFrameInfoFill, FramesOnEachRoad)
{
    struct Case {
        const char* name;
        int32_t frameType;
        int32_t subType;
        int32_t streamType;
        // Says whether a record is passed in, while extExpected says whether it must show in the
        // result. They differ in the last case: the index road is given a record for a frame of
        // stream type 158 and must still leave the extension fields zero.
        bool withExt;
        LQFrameInfoRoad road;
        bool extExpected;
        bool keyData2Expected;
    };
    // On the index road the stream type decides about the record: 13 takes it over, 158 does not.
    // The data frame on the file road takes it over as well. keyData2 is expected in the two file
    // road cases alone, with or without a record.
    const Case cases[] = {
        {"MVQ video key frame, stream road", FRAME_TYPE_VIDEO, FRAME_SUBTYPE_I, 8, true, LQ_FILL_STREAM, true, false},
        {"audio frame without extension, stream road", FRAME_TYPE_AUDIO, 0, 12, false, LQ_FILL_STREAM, false, false},
        {"data frame, file road with extension", FRAME_TYPE_DATA, 5, 13, true, LQ_FILL_FILE, true, true},
        {"video frame, file road without extension", FRAME_TYPE_VIDEO, FRAME_SUBTYPE_P, 7, false, LQ_FILL_FILE, false, true},
        {"MVQ video, index road", FRAME_TYPE_VIDEO, FRAME_SUBTYPE_P, 13, true, LQ_FILL_INDEX, true, false},
        {"non-MVQ video with a record, index road", FRAME_TYPE_VIDEO, FRAME_SUBTYPE_I, 158, true, LQ_FILL_INDEX, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameRecord fr = MakeFrame(c.frameType, c.subType, c.streamType);
        const FrameExtRecord ext = MakeExt();
        LQFrameInfo out;
        // Starting from zero gives fields that the call does not write a known value, so "not
        // expected" can be checked as 0 below.
        std::memset(&out, 0, sizeof out);
        FillLQFrameInfo(out, fr, c.withExt ? &ext : nullptr, c.road);

        // A fresh copy for each case, as the shared table is constant. The indices are the
        // positions of frameType, subType and streamType in it.
        std::vector<Field> expected = kExpectedFrameFields;
        expected[0].value = c.frameType;
        expected[1].value = c.subType;
        expected[3].value = c.streamType;
        ExpectFields(expected, FrameFields(out));
        if (c.extExpected) {
            ExpectFields(kExpectedExtFields, ExtFields(out));
        } else {
            ExpectAllZero(ExtFields(out));
        }
        EXPECT_EQ(c.keyData2Expected ? 0x50 : 0, out.keyData2[0]);
        EXPECT_EQ(c.keyData2Expected ? 0x63 : 0, out.keyData2[19]);
    }
}

TEST(LQFrameInfoFill, StreamRoadWritesZeroExtensionFieldsWhenThereIsNoRecord)
{
    LQFrameInfo out;
    // A non-zero pattern in each byte makes an integer field that the call skips read as non-zero.
    // The zeros found afterwards were therefore written by the call, which a struct cleared
    // beforehand could not show.
    std::memset(&out, 0x5C, sizeof out);
    FillLQFrameInfo(out, MakeFrame(FRAME_TYPE_VIDEO, 1, 8), nullptr, LQ_FILL_STREAM);
    ExpectAllZero(ExtFields(out));
}

// The fill must write field by field: clearing or overwriting the whole struct would destroy the
// pattern in the reserved bytes. A caller that wants zeros there has to clear the struct before
// the call.
TEST(LQFrameInfoFill, ReservedBytesAreLeftAlone)
{
    const LQFrameInfoRoad roads[] = {LQ_FILL_STREAM, LQ_FILL_INDEX, LQ_FILL_FILE};
    for (LQFrameInfoRoad road : roads) {
        SCOPED_TRACE(road);
        LQFrameInfo out;
        std::memset(&out, 0xA5, sizeof out);
        const FrameExtRecord ext = MakeExt();
        FillLQFrameInfo(out, MakeFrame(FRAME_TYPE_VIDEO, 0, 8), &ext, road);
        EXPECT_TRUE(Filled(out.reserved22, sizeof out.reserved22, 0xA5));
        // The comparison with 0xA5 holds only for a single unsigned byte. A signed one would read
        // as -91 and a wider field would repeat the pattern.
        EXPECT_EQ(0xA5, out.reserved43);
        EXPECT_EQ(0xA5, out.reserved80);
        EXPECT_EQ(0xA5, out.reserved95);
        EXPECT_TRUE(Filled(out.reserved104, sizeof out.reserved104, 0xA5));
        EXPECT_TRUE(Filled(out.reserved106, sizeof out.reserved106, 0xA5));
        EXPECT_TRUE(Filled(out.reserved108, sizeof out.reserved108, 0xA5));
        // On the stream and index roads keyData2 is not even cleared, so it keeps whatever the
        // caller had there. The zeros that FramesOnEachRoad sees on those roads come from its
        // memset.
        if (road != LQ_FILL_FILE) {
            EXPECT_TRUE(Filled(out.keyData2, sizeof out.keyData2, 0xA5));
        }
    }
}

// The marks go only when three conditions hold together: a fitting stream type, the decrypted flag
// and a fitting encrypttype. Each case that keeps its marks breaks just one of them. For example,
// {8, 0, 8} lacks the flag, {8, 1, 10} has another encrypttype and {12, 1, 8} another stream type.
TEST(FrameRecordMarks, DecryptedFramesOfMvqStreamsAreHandedOutPlain)
{
    struct Case {
        int32_t streamType;
        uint8_t decrypted;
        int32_t encrypttype;
        bool cleared;
    };
    const Case cases[] = {
        {8, 1, 8, true},   {13, 1, 1, true},  {158, 1, 9, true}, {8, 0, 8, false},
        {8, 1, 10, false}, {12, 1, 8, false}, {7, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.streamType) + "/" + std::to_string(c.encrypttype));
        // A new record for each case, because the call changes it in place.
        FrameRecord fr{};
        fr.streamType = c.streamType;
        fr.decrypted = c.decrypted;
        fr.encrypttype = c.encrypttype;
        fr.encryptlen = 100;
        ClearDecryptedMarks(fr);
        // Type and length are cleared together or kept together, so a record never ends up with a
        // length of 100 and no type.
        EXPECT_EQ(c.cleared ? 0 : c.encrypttype, fr.encrypttype);
        EXPECT_EQ(c.cleared ? 0 : 100, fr.encryptlen);
    }
}

}  // namespace
