// The codec layer's readers where the parsing and the packaging library used
// to read the same syntax differently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "BitBuilder.h"
#include "TestSupport.h"
#include "codec/BitReader.h"
#include "codec/H264Sps.h"
#include "codec/H265Syntax.h"
#include "codec/NalSample.h"
#include "codec/NalScan.h"
#include "codec/ParameterSets.h"

using namespace Tavemo::Codec;
using lqbits::Bits;

namespace {

TEST(CodecBitReader, OverlongExpGolombSetsTheErrorAndAnswersTheCallersValue)
{
    struct Case {
        int zeros;
        uint32_t overlong;
        uint32_t expected;
        bool error;
    };
    // 31 zeros and 31 one bits is the largest code that fits: 2^32 - 2.
    const std::vector<Case> cases = {
        {31, 0, 0xFFFFFFFEu, false},
        {32, 0, 0, true},
        {32, 0xFFFFFFFFu, 0xFFFFFFFFu, true},
        {40, 0xFFFFFFFFu, 0xFFFFFFFFu, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zeros);
        const std::vector<uint8_t> d = Bits().u(c.zeros, 0).u(1, 1).u(31, 0x7FFFFFFF).u(8, 0).out();
        BitReader br(d.data(), d.size());
        EXPECT_EQ(br.ReadUE(c.overlong), c.expected);
        EXPECT_EQ(br.HasError(), c.error);
        // The error stays: later valid codes do not clear it.
        br.Attach(d.data(), d.size());
        br.ReadUE();
        br.ReadBit();
        EXPECT_EQ(br.HasError(), c.error);
    }
}

// A baseline SPS of 20 x 18 macroblocks with the given frame_num size and
// cropping, optionally with VUI timing cut off after num_units_in_tick.
std::vector<uint8_t> BaselineSps(uint32_t log2MaxFrameNumMinus4, uint32_t cropRight, uint32_t cropBottom,
                                 bool cutTiming)
{
    Bits b;
    b.u(8, 66).u(8, 0).u(8, 30).ue(0);   // profile, constraint flags, level, sps id
    b.ue(log2MaxFrameNumMinus4).ue(0).ue(2);   // pic_order_cnt_type 0, lsb minus 4
    b.ue(1).u(1, 0).ue(19).ue(17).u(1, 1).u(1, 1);   // 320 x 288, frame_mbs_only
    const bool crop = cropRight || cropBottom;
    b.u(1, crop);
    if (crop)
        b.ue(0).ue(cropRight).ue(0).ue(cropBottom);
    if (cutTiming) {
        // vui: no aspect, overscan, signal or chroma location; timing cut short.
        b.u(1, 1).u(4, 0).u(1, 1).u(32, 1);
        return b.out();
    }
    b.u(1, 0);
    return b.stop().out();
}

std::vector<uint8_t> Cut(std::vector<uint8_t> d, size_t n)
{
    d.resize(n);
    return d;
}

TEST(CodecH264Sps, RangesCroppingAndTruncation)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> sps;
        H264SpsStatus status;
        uint64_t width;
        uint64_t height;
    };
    const std::vector<Case> cases = {
        {"plain", BaselineSps(0, 0, 0, false), H264SpsStatus::kOk, 320, 288},
        {"crop 4:2:0 units of 2", BaselineSps(12, 4, 4, false), H264SpsStatus::kOk, 312, 280},
        // log2_max_frame_num_minus4 is 0..12.
        {"frame_num too long", BaselineSps(13, 0, 0, false), H264SpsStatus::kFrameNumRange, 0, 0},
        // A crop window that leaves nothing is no picture size.
        {"crop everything", BaselineSps(0, 160, 0, false), H264SpsStatus::kCropRange, 0, 0},
        {"cut before the size", Cut(BaselineSps(0, 0, 0, false), 5), H264SpsStatus::kDamaged, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitReader br(c.sps.data(), c.sps.size());
        H264Sps sps;
        EXPECT_EQ(ReadH264Sps(br, &sps, true), c.status);
        if (c.status == H264SpsStatus::kOk) {
            EXPECT_EQ(sps.width, c.width);
            EXPECT_EQ(sps.height, c.height);
        }
    }
    // Timing values that run past the data are no frame rate.
    const std::vector<uint8_t> cut = BaselineSps(0, 0, 0, true);
    BitReader br(cut.data(), cut.size());
    H264Sps sps;
    ASSERT_EQ(ReadH264Sps(br, &sps, true), H264SpsStatus::kOk);
    EXPECT_TRUE(sps.vuiPresent);
    EXPECT_FALSE(sps.timingPresent);
    EXPECT_EQ(sps.FrameRate(), 0u);
}

// The first SPS of an Annex B stream, emulation prevention removed, behind
// its NAL header; empty without one.
std::vector<uint8_t> FirstSps(const std::vector<uint8_t>& data)
{
    for (size_t i = 0; i + 4 < data.size(); ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || (data[i + 3] & 0x1F) != 7)
            continue;
        size_t end = i + 4;
        while (end + 2 < data.size() && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] <= 1))
            ++end;
        std::vector<uint8_t> out(end - i - 4);
        out.resize(RemoveEmulationPrevention(data.data() + i + 4, end - i - 4, out.data(), out.size()));
        return out;
    }
    return {};
}

// The reorder depth the VUI's bitstream restriction states is the one ffmpeg
// takes as the stream's delay, behind HRD parameters too.
TEST(CodecH264Sps, ReorderDepthOfTheBitstreamRestrictionMatchesFfprobe)
{
    struct Case {
        const char* name;
        std::vector<std::string> x264;
    };
    const std::vector<Case> cases = {
        {"nob", {"-bf", "0"}},
        {"bf2", {"-bf", "2"}},
        {"bf3-pyramid", {"-bf", "3", "-x264-params", "b-pyramid=normal"}},
        {"bf2-hrd", {"-bf", "2", "-b:v", "300k", "-maxrate", "300k", "-bufsize", "600k", "-x264-params", "nal-hrd=vbr"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-frames:v", "8",
                                         "-pix_fmt", "yuv420p", "-c:v", "libx264", "-threads", "1"};
        args.insert(args.end(), c.x264.begin(), c.x264.end());
        args.insert(args.end(), {"-f", "h264"});
        const std::string path = remuxel_test::cachedFixture(std::string("sps-reorder-") + c.name + ".h264", args);
        ASSERT_FALSE(path.empty());
        const auto probe = remuxel_test::ffprobeJson({"-show_streams", path});
        ASSERT_EQ(probe["streams"].size(), 1u);
        const std::vector<uint8_t> unit = FirstSps(remuxel_test::readFile(path));
        ASSERT_FALSE(unit.empty());
        BitReader br(unit.data(), unit.size());
        H264Sps sps;
        ASSERT_EQ(ReadH264Sps(br, &sps, true), H264SpsStatus::kOk);
        EXPECT_TRUE(sps.reorderStated);
        EXPECT_EQ(sps.maxNumReorderFrames, probe["streams"][0]["has_b_frames"].get<uint32_t>());
        EXPECT_EQ(sps.width, 176u);
    }
}

TEST(CodecH265RefPicSet, PredictedSetLeavesOutTheCurrentPicture)
{
    // Set 0: delta POCs -1 and -2. Set 1 predicted from it with deltaRps +1:
    // -1 + 1 = 0 is the current picture and no entry; -2 + 1 = -1 and the
    // reference picture itself (+1) remain, so set 2, predicted from set 1,
    // reads three flag groups, not four.
    Bits b;
    b.ue(2).ue(0);                        // set 0: two negative, no positive
    b.ue(0).u(1, 1).ue(0).u(1, 1);        // delta -1 used, delta -2 used
    b.u(1, 1).u(1, 0).ue(0);              // set 1: predicted, sign +, abs_delta_rps_minus1 0
    b.u(1, 1).u(1, 1).u(1, 1);            // used flags for j = 0, 1 and the reference picture
    b.u(1, 1).u(1, 1).ue(1);              // set 2: predicted, sign -, abs_delta_rps_minus1 1
    b.u(1, 1).u(1, 1).u(1, 1);            // used flags for set 1's two entries and its reference
    b.u(8, 0xA5);                         // what follows the sets
    const std::vector<uint8_t> d = b.out();
    BitReader br(d.data(), d.size());
    std::vector<H265RefPicSet> sets;
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(ReadShortTermRefPicSet(br, i, 3, sets)) << i;
    EXPECT_EQ(sets[1].s0, std::vector<int32_t>({-1}));
    EXPECT_EQ(sets[1].s1, std::vector<int32_t>({1}));
    EXPECT_EQ(sets[2].s0, std::vector<int32_t>({-1, -2, -3}));
    EXPECT_TRUE(sets[2].s1.empty());
    EXPECT_EQ(br.Read(8), 0xA5u);
    EXPECT_FALSE(br.HasError());
}

// Length-prefixed samples: the lengths must tile the sample and every unit
// must be one of the codec, escaped as NAL units are.
TEST(CodecNalSample, LengthsMustTileEscapedUnitsOfTheCodec)
{
    using Bytes = std::vector<uint8_t>;
    const auto unit = [](const Bytes& body) {
        Bytes out = {0, 0, 0, static_cast<uint8_t>(body.size())};
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Bytes sps264 = unit({0x67, 0x42, 0x00, 0x1E, 0x95, 0xA0});
    const Bytes idr264 = unit({0x65, 0x88, 0x84, 0x00, 0x00, 0x03, 0x00, 0x21});
    const Bytes idr265 = unit({0x26, 0x01, 0xAF, 0x00, 0x00, 0x03, 0x01, 0x70});
    struct Case {
        const char* name;
        Bytes sample;
        bool h265;
        bool holds;
    };
    const std::vector<Case> cases = {
        {"two_units", join({sps264, idr264}), false, true},
        {"h265_unit", idr265, true, true},
        {"zero_padding_after_the_units", join({idr264, Bytes(5, 0)}), false, true},
        {"zeros", Bytes(64, 0), false, false},
        {"length_beyond_the_sample", join({sps264, Bytes{0, 0, 1, 0, 0x65, 0x88}}), false, false},
        {"bytes_left_after_the_units", join({idr264, Bytes{0x12, 0x34}}), false, false},
        {"start_code_inside", unit({0x65, 0x88, 0x00, 0x00, 0x01, 0x21}), false, false},
        {"zeros_inside", unit({0x65, 0x88, 0x00, 0x00, 0x00, 0x21}), false, false},
        {"unit_padded_with_zeros", unit({0x65, 0x88, 0x84, 0x21, 0x00, 0x00, 0x00}), false, true},
        {"forbidden_bit", unit({0xE5, 0x88, 0x84, 0x21}), false, false},
        {"h264_type_0", unit({0x00, 0x88, 0x84, 0x21}), false, false},
        {"h265_temporal_id_0", unit({0x26, 0x00, 0xAF, 0x21}), true, false},
        {"empty", Bytes(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LengthPrefixedNalsHold(c.sample.data(), c.sample.size(), c.h265), c.holds);
        // Where the lengths hold, each becomes a start code; a sample that
        // fails is left as it is.
        Bytes turned = c.sample;
        EXPECT_EQ(LengthPrefixedSampleToStartCodes(&turned, c.h265, 4), c.holds);
        if (!c.holds) {
            EXPECT_EQ(turned, c.sample);
        }
    }
    Bytes two = join({sps264, idr264, Bytes(3, 0)});
    ASSERT_TRUE(LengthPrefixedSampleToStartCodes(&two, false, 4));
    EXPECT_EQ(two, join({Bytes{0, 0, 0, 1}, Bytes(sps264.begin() + 4, sps264.end()), Bytes{0, 0, 0, 1},
                         Bytes(idr264.begin() + 4, idr264.end()), Bytes(3, 0)}));
    // Start codes, though the stream's record says lengths: not touched.
    Bytes annexB = two;
    EXPECT_FALSE(LengthPrefixedSampleToStartCodes(&annexB, false, 4));
    EXPECT_EQ(annexB, two);
    // A first unit of 256 to 511 bytes: its length begins 00 00 01, as a
    // start code does.
    Bytes long264 = {0, 0, 1, 0x10, 0x41, 0x9A};
    long264.resize(4 + 0x110, 0x5A);
    const Bytes longStream = join({Bytes{0, 0, 0, 1}, Bytes(long264.begin() + 4, long264.end())});
    ASSERT_TRUE(LengthPrefixedSampleToStartCodes(&long264, false, 4));
    EXPECT_EQ(long264, longStream);
    Bytes threeByteCodes = join({Bytes{0, 0, 1, 0x67, 0x42, 0x00, 0x1E}, Bytes{0, 0, 1, 0x65, 0x88, 0x84, 0x21}});
    const Bytes kept = threeByteCodes;
    EXPECT_FALSE(LengthPrefixedSampleToStartCodes(&threeByteCodes, false, 4));
    EXPECT_EQ(threeByteCodes, kept);
    // Lengths of 1 and 2 bytes: the sample grows by what each start code adds.
    for (int size : {1, 2}) {
        SCOPED_TRACE(size);
        Bytes shorter;
        for (const Bytes* u : {&sps264, &idr264}) {
            shorter.insert(shorter.end(), u->begin() + 4 - size, u->end());
        }
        ASSERT_TRUE(LengthPrefixedSampleToStartCodes(&shorter, false, size));
        EXPECT_EQ(shorter, join({Bytes{0, 0, 0, 1}, Bytes(sps264.begin() + 4, sps264.end()), Bytes{0, 0, 0, 1},
                                 Bytes(idr264.begin() + 4, idr264.end())}));
        // Read with 4-byte lengths, the same bytes do not tile.
        Bytes asFour = join({sps264, idr264});
        asFour.erase(asFour.begin(), asFour.begin() + 4 - size);
        const Bytes before = asFour;
        EXPECT_FALSE(LengthPrefixedSampleToStartCodes(&asFour, false, 4));
        EXPECT_EQ(asFour, before);
    }
}

// The start of a stream of length-prefixed units whose pieces need not end
// where a unit does: whole units must hold, the last may run on.
TEST(CodecNalSample, LengthPrefixedStreamBeginsWithWholeUnits)
{
    using Bytes = std::vector<uint8_t>;
    const Bytes sps = {0, 0, 0, 4, 0x67, 0x42, 0x00, 0x1E};
    const Bytes pps = {0, 0, 0, 3, 0x68, 0xCE, 0x38};
    const Bytes idrStart = {0, 0, 1, 0, 0x65, 0x88, 0x84};  // 256 bytes, 3 of them here
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const struct {
        const char* name;
        Bytes data;
        bool begins;
        uint64_t types;
    } cases[] = {
        {"sets, then a picture that runs on", join({sps, pps, idrStart}), true, (1u << 7) | (1u << 8)},
        {"a unit that runs on alone", idrStart, false, 0},
        {"3-byte start codes", Bytes{0, 0, 1, 0x67, 0x42, 0x00, 0x1E, 0, 0, 1, 0x68, 0xCE}, false, 0},
        {"a zero length", join({sps, Bytes{0, 0, 0, 0}}), false, 0},
        {"forbidden bit", join({Bytes{0, 0, 0, 2, 0xE7, 0x42}, pps}), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t types = 0;
        EXPECT_EQ(LengthPrefixedUnitsBegin(c.data.data(), c.data.size(), false, 4, &types), c.begins);
        if (c.begins) {
            EXPECT_EQ(types, c.types);
        }
    }
}

// The walk turns lengths of the configured size into start codes behind a
// prefix it leaves alone (shorter lengths make the sample grow) and stops at
// anything it cannot trust, leaving the bytes from there as they are.
TEST(CodecNalSample, LengthWalkBehindAPrefix)
{
    using Bytes = std::vector<uint8_t>;
    const struct {
        const char* name;
        int lengthSize;
        Bytes in;
        Bytes out;
    } cases[] = {
        {"two units", 4, {0, 0, 0, 2, 9, 9, 0, 0, 0, 1, 7}, {0, 0, 0, 1, 9, 9, 0, 0, 0, 1, 7}},
        {"length past the end", 4, {0, 0, 0, 9, 9, 9}, {0, 0, 0, 9, 9, 9}},
        {"zero length", 4, {0, 0, 0, 0, 1, 2}, {0, 0, 0, 0, 1, 2}},
        {"top bit set", 4, {0x80, 0, 0, 1, 1}, {0x80, 0, 0, 1, 1}},
        {"short tail", 4, {0, 0, 0, 1, 5, 0, 0}, {0, 0, 0, 1, 5, 0, 0}},
        {"2-byte lengths", 2, {0, 2, 9, 9, 0, 1, 7}, {0, 0, 0, 1, 9, 9, 0, 0, 0, 1, 7}},
        {"2-byte length of 256", 2, [] { Bytes b = {1, 0}; b.resize(258, 5); return b; }(),
         [] { Bytes b = {0, 0, 0, 1}; b.resize(260, 5); return b; }()},
        {"1-byte lengths, the last past the end", 1, {2, 9, 9, 1, 7, 9, 7}, {0, 0, 0, 1, 9, 9, 0, 0, 0, 1, 7, 9, 7}},
        {"2-byte zero length", 2, {0, 1, 7, 0, 0, 5}, {0, 0, 0, 1, 7, 0, 0, 5}},
    };
    const Bytes prefix = {0, 0, 0, 1, 0x67, 0x42};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = prefix;
        b.insert(b.end(), c.in.begin(), c.in.end());
        LengthPrefixedToStartCodes(&b, prefix.size(), c.lengthSize);
        Bytes expect = prefix;
        expect.insert(expect.end(), c.out.begin(), c.out.end());
        EXPECT_EQ(expect, b);
    }
}

// The units of a decoder configuration record come out behind start codes,
// in its order; a record cut short gives the units before the cut, and bytes
// that are no record give none.
TEST(CodecNalSample, DecoderConfigRecordUnitsBehindStartCodes)
{
    using Bytes = std::vector<uint8_t>;
    const Bytes sps = {0x67, 0x42, 0x00, 0x1E, 0x95, 0xA0};
    const Bytes pps = {0x68, 0xCE, 0x38, 0x80};
    const Bytes vps = {0x40, 0x01, 0x0C, 0x01};
    const Bytes sps265 = {0x42, 0x01, 0x01, 0x01, 0x60};
    const Bytes pps265 = {0x44, 0x01, 0xC1, 0x72};
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const auto sized = [](const Bytes& unit) {
        Bytes out = {0, static_cast<uint8_t>(unit.size())};
        out.insert(out.end(), unit.begin(), unit.end());
        return out;
    };
    const auto coded = [](const Bytes& unit) {
        Bytes out = {0, 0, 0, 1};
        out.insert(out.end(), unit.begin(), unit.end());
        return out;
    };
    // avcC: 4-byte lengths (0xFF), one SPS (0xE1), one PPS.
    const Bytes avcc = join({{1, 0x42, 0x00, 0x1E, 0xFF, 0xE1}, sized(sps), {1}, sized(pps)});
    // hvcC: 2-byte lengths (0x01 in byte 21), three arrays of one unit each.
    Bytes hvccHead(23, 0);
    hvccHead[0] = 1;
    hvccHead[1] = 0x01;  // general_profile_idc: Main
    hvccHead[21] = 0xF1;
    hvccHead[22] = 3;
    const Bytes hvcc = join({hvccHead, {0xA0, 0, 1}, sized(vps), {0xA1, 0, 1}, sized(sps265), {0xA2, 0, 1},
                             sized(pps265)});
    struct Case {
        const char* name;
        Bytes record;
        bool h265;
        bool found;
        Bytes units;
        int lengthSize;
    };
    const std::vector<Case> cases = {
        {"avcC", avcc, false, true, join({coded(sps), coded(pps)}), 4},
        {"hvcC", hvcc, true, true, join({coded(vps), coded(sps265), coded(pps265)}), 2},
        {"avcC cut inside its PPS", Bytes(avcc.begin(), avcc.end() - 1), false, true, coded(sps), 4},
        {"avcC cut inside its SPS", Bytes(avcc.begin(), avcc.begin() + 10), false, false, {}, 4},
        {"version 0", join({{0}, Bytes(avcc.begin() + 1, avcc.end())}), false, false, {}, 4},
        {"hvcC of version 0, as early writers left it",
         join({{0}, Bytes(hvcc.begin() + 1, hvcc.end())}), true, true, join({coded(vps), coded(sps265), coded(pps265)}),
         2},
        {"empty unit passed over", join({{1, 0x42, 0x00, 0x1E, 0xFD, 0xE2}, sized(sps), {0, 0}, {1}, sized(pps)}),
         false, true, join({coded(sps), coded(pps)}), 2},
        {"start codes, not a record", join({coded(sps), coded(pps)}), false, false, {}, 0},
        {"H.265 start codes, not a record", join({coded(vps), coded(sps265), coded(pps265)}), true, false, {}, 0},
        {"three-byte start codes, not a record", Bytes{0, 0, 1, 0x40, 0x01, 0x0C, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                         0, 0, 0, 0, 0, 0, 0, 0},
         true, false, {}, 0},
        {"shorter than the fixed part", Bytes(hvcc.begin(), hvcc.begin() + 20), true, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes units = {9, 9};
        int lengthSize = 0;
        EXPECT_EQ(DecoderConfigUnits(c.record.data(), c.record.size(), c.h265, &units, &lengthSize), c.found);
        EXPECT_EQ(units, c.units);
        if (c.found) {
            EXPECT_EQ(lengthSize, c.lengthSize);
        }
    }
}

// A unit ends where the next start code or the zeros that trail it begin;
// a search that finds neither runs to the end of the data.
TEST(CodecNalScan, UnitEndsAtTheNextStartCodeOrItsTrailingZeros)
{
    struct Case {
        const char* name;
        std::string bytes;
        size_t from;
        size_t end;
    };
    const std::vector<Case> cases = {
        {"next three-byte code", "000001 67 42001e 000001 68", 4, 7},
        {"next four-byte code ends at its first zero", "000001 67 42 00000001 68", 4, 5},
        {"trailing zeros", "000001 67 42 000000", 4, 5},
        {"escaped zeros stay inside", "000001 67 0000 03 01 aa 000001 68", 4, 9},
        {"no end runs to the data's end", "000001 67 420011", 4, 7},
        {"two zeros at the end are no end", "000001 67 42 0000", 4, 7},
        {"the search starts at from", "000001 000001 65", 3, 3},
        {"from past the end", "000001 67", 9, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> data = remuxel_test::unhex(c.bytes);
        EXPECT_EQ(NalUnitEnd(data.data(), data.size(), c.from), c.end);
    }
}

// A key picture starts a stream only with whole parameter sets ahead of its
// slices; the slices are not judged.
TEST(CodecKeyParameterSets, EachSetMustBeThereAndRead)
{
    using Bytes = std::vector<uint8_t>;
    struct Codec {
        const char* name;
        const char* encoder;
        const char* format;
        bool h265;
        std::vector<uint8_t> sets;  // the first header byte of each parameter set
    };
    const Codec codecs[] = {{"h264", "libx264", "h264", false, {0x67, 0x68}},
                            {"h265", "libx265", "hevc", true, {0x40, 0x42, 0x44}}};
    for (const Codec& codec : codecs) {
        SCOPED_TRACE(codec.name);
        const std::string path = remuxel_test::cachedFixture(
            std::string("key-sets.") + codec.format,
            {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-frames:v", "2", "-pix_fmt", "yuv420p", "-c:v",
             codec.encoder, "-f", codec.format});
        ASSERT_FALSE(path.empty());
        const Bytes stream = remuxel_test::readFile(path);
        EXPECT_TRUE(KeyParameterSetsHold(stream.data(), stream.size(), codec.h265));
        EXPECT_FALSE(KeyParameterSetsHold(stream.data(), stream.size(), !codec.h265)) << "read as the other codec";
        EXPECT_FALSE(KeyParameterSetsHold(nullptr, 0, codec.h265));
        for (uint8_t set : codec.sets) {
            SCOPED_TRACE(int(set));
            const uint8_t head[] = {0, 0, 1, set};
            auto at = std::search(stream.begin(), stream.end(), std::begin(head), std::end(head));
            ASSERT_NE(at, stream.end());
            const size_t header = size_t(at - stream.begin()) + 3;
            Bytes missing = stream;
            missing[header] = codec.h265 ? 0x4E : 0x06;  // a prefix SEI in its place
            EXPECT_FALSE(KeyParameterSetsHold(missing.data(), missing.size(), codec.h265));
            // Past its end: the set breaks off where the slices begin.
            Bytes cut(stream.begin(), stream.begin() + long(header) + 2);
            const Bytes slice = codec.h265 ? Bytes{0, 0, 1, 0x26, 0x01, 0xAF} : Bytes{0, 0, 1, 0x65, 0x88};
            cut.insert(cut.end(), slice.begin(), slice.end());
            EXPECT_FALSE(KeyParameterSetsHold(cut.data(), cut.size(), codec.h265));
        }
    }
}

}  // namespace
