// The elementary-stream parsers on hand-made units: the syntax the encoders
// at hand never produce (field pairs, studio VOLs, fixed VOP rates, SVAC) and
// damaged headers, which must end in a parse failure, never in a read
// outside the data or an endless loop.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ESParse/BitReader.h"
#include "ESParse/FLV1ESParser.h"
#include "ESParse/H264ESParser.h"
#include "ESParse/H265ESParser.h"
#include "ESParse/JPEGESParser.h"
#include "ESParse/MPEG2ESParser.h"
#include "ESParse/MPEG4ESParser.h"
#include "AudioFrameInfo.h"
#include "Baskel3/Log.h"
#include "ESParse/SvacESParser.h"
#include "BitBuilder.h"
#include "TestSupport.h"

using namespace Tavemo::Lindqual;
namespace rt = remuxel_test;

namespace {

using lqbits::Bits;
using lqbits::Bytes;
using lqbits::Cat;


// ---------------------------------------------------------------- BitReader

TEST(BitReader, ReadsFieldsAcrossBytesAndOnesPastTheEnd)
{
    const Bytes d = {0xA5, 0x0F, 0x80};
    BitReader br(d.data(), d.size());
    EXPECT_EQ(br.Peek(4), 0xAu);
    EXPECT_EQ(br.Read(3), 5u);
    EXPECT_EQ(br.Read(9), 0x050u);
    EXPECT_EQ(br.Read(4), 0xFu);
    EXPECT_EQ(br.BitsRead(), 16u);
    EXPECT_FALSE(br.Exhausted());
    // One real byte, then bytes past the end read as 0xFF.
    EXPECT_EQ(br.Read(32), 0x80FFFFFFu);
    EXPECT_TRUE(br.Exhausted());
    br.ByteAlign();
    EXPECT_EQ(br.BitsRead(), 48u);
}

TEST(BitReader, ExpGolombCodes)
{
    struct Case {
        const char* bits;
        uint32_t ue;
        int32_t se;
    };
    const std::vector<Case> cases = {
        {"1", 0, 0}, {"010", 1, 1}, {"011", 2, -1}, {"00100", 3, 2}, {"00111", 6, -3},
        {"000000000000000000000000000000010000000000000000000000000000000", 0x7FFFFFFFu, 0x40000000},
        {"000000000000000000000000000000011111111111111111111111111111111", 0xFFFFFFFEu, -0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        Bits b;
        for (const char* p = c.bits; *p; ++p)
            b.u(1, *p == '1');
        const Bytes d = b.align().out();
        BitReader r1(d.data(), d.size());
        EXPECT_EQ(r1.ReadUE(), c.ue);
        EXPECT_FALSE(r1.HasError());
        EXPECT_EQ(r1.BitsRead(), std::string(c.bits).size());
        BitReader r2(d.data(), d.size());
        EXPECT_EQ(r2.ReadSE(), c.se);
    }
}

TEST(BitReader, ExpGolombWithMoreThan31LeadingZerosIsAnError)
{
    for (int zeros : {32, 33, 40, 64}) {
        SCOPED_TRACE(zeros);
        const Bytes d = Bits().u(zeros, 0).u(1, 1).u(8, 0x55).align().out();
        BitReader br(d.data(), d.size());
        EXPECT_EQ(br.ReadUE(), 0u);
        EXPECT_TRUE(br.HasError());
    }
    // All zero data: the reader never looks outside the 5 bytes.
    const Bytes zeros(5, 0);
    BitReader br(zeros.data(), zeros.size());
    br.ReadUE();
    EXPECT_TRUE(br.HasError());
}

TEST(BitReader, BitFieldHelpers)
{
    EXPECT_EQ(GetBits8(0xB4, 0, 3), 5);
    EXPECT_EQ(GetBits8(0xB4, 3, 8), 0x14);
    // Little-endian loads of the big-endian bytes 12 34 and 12 34 56 78.
    EXPECT_EQ(GetBits16(0x3412, 0, 8), 0x12);
    EXPECT_EQ(GetBits16(0x3412, 4, 12), 0x23);
    EXPECT_EQ(GetBits32(0x78563412, 8, 24), 0x3456u);
    EXPECT_EQ(GetBits32(0x78563412, 0, 32), 0x12345678u);
    // Positions outside the width answer 0.
    EXPECT_EQ(GetBits8(0xFF, 4, 9), 0);
    EXPECT_EQ(GetBits16(0xFFFF, 10, 17), 0);
    EXPECT_EQ(GetBits32(0xFFFFFFFF, 5, 33), 0u);
    EXPECT_EQ(GetBits32(0xFFFFFFFF, 7, 7), 0u);
    EXPECT_EQ(BitLength(0), 1u);
    EXPECT_EQ(BitLength(1), 1u);
    EXPECT_EQ(BitLength(24), 5u);
    EXPECT_EQ(BitLength(0x80000000u), 32u);
}

TEST(ESParser, GuessVideoCodec)
{
    struct Case {
        const char* hex;
        int codec;
    };
    const std::vector<Case> cases = {
        {"00000167640028", 1},      {"000001400c01ff", 2},    {"000001b3", 3},          {"000001b0f5", 0},
        {"000001b6", 0},            {"000001b5", 3},          {"000001b8", 3},          {"00000165", -1},
        {"00000141", 1},            {"00000142010c", 2},      {"00000144", 2},          {"000001e0000001b3", 3},
        {"00000106", -1},           {"000001", -1},           {"", -1},                 {"11223344556677", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        const Bytes d = rt::unhex(c.hex);
        EXPECT_EQ(GuessVideoCodec(d.data(), static_cast<uint32_t>(d.size())), c.codec);
    }
    EXPECT_EQ(GuessVideoCodec(nullptr, 100), -1);
}

TEST(ESParser, EmulationPreventionRemoval)
{
    const Bytes in = rt::unhex("0000030100000300000003");
    Bytes out(16);
    const size_t n = RemoveEmulationPrevention(in.data(), in.size(), out.data(), out.size());
    out.resize(n);
    EXPECT_EQ(rt::hex(out), "0000010000000000");
    // Stops when the destination is full.
    Bytes small(4);
    EXPECT_EQ(RemoveEmulationPrevention(in.data(), in.size(), small.data(), small.size()), 4u);
}

// ---------------------------------------------------------------- H.264

// Baseline SPS; heightUnits in map units (field MB rows when not frame_mbs_only).
Bytes H264Sps(int widthMbs, int heightUnits, bool frameMbsOnly, int cropBottom, bool timing, uint32_t unitsInTick,
              uint32_t timeScale)
{
    Bits b;
    b.u(8, 0x67).u(8, 66).u(8, 0).u(8, 40).ue(0);
    b.ue(0);   // log2_max_frame_num_minus4
    b.ue(2);   // pic_order_cnt_type
    b.ue(1).u(1, 0);
    b.ue(widthMbs - 1).ue(heightUnits - 1).u(1, frameMbsOnly);
    if (!frameMbsOnly)
        b.u(1, 0);
    b.u(1, 1);
    if (cropBottom)
        b.u(1, 1).ue(0).ue(0).ue(0).ue(cropBottom);
    else
        b.u(1, 0);
    b.u(1, 1);                  // vui_parameters_present_flag
    b.u(1, 0).u(1, 0).u(1, 0).u(1, 0);
    if (timing)
        b.u(1, 1).u(32, unitsInTick).u(32, timeScale).u(1, 1);
    else
        b.u(1, 0);
    b.u(1, 0).u(1, 0).u(1, 0).u(1, 0);
    return b.stop().unit();
}

// A slice of nal type 5 or 1; field: 0 frame, 1 top, 2 bottom.
Bytes H264Slice(int nalType, int sliceType, int field)
{
    Bits b;
    b.u(8, nalType == 5 ? 0x65 : 0x41).ue(0).ue(sliceType).ue(0).u(4, 0);
    if (field)
        b.u(1, 1).u(1, field == 2);
    if (nalType == 5)
        b.ue(0);
    b.ue(0).u(8, 0xA5);
    return b.stop().unit();
}

TEST(H264ESParser, CroppedSpsAndVuiTiming)
{
    CH264ESParser parser;
    const Bytes frame = Cat({H264Sps(120, 68, true, 4, true, 1, 50), H264Slice(5, 7, 0)});
    FrameRecord rec{};
    EXPECT_EQ(parser.ParseFrame(frame.data(), static_cast<uint32_t>(frame.size()), &rec), 0);
    EXPECT_EQ(rec.subType, 0);
    EXPECT_EQ(rec.width, 1920);
    EXPECT_EQ(rec.height, 1080);
    EXPECT_EQ(rec.rate, 25);
    EXPECT_EQ(rec.sliceFlags, 3);

    H264PicSize size{};
    ASSERT_TRUE(parser.GetPicSize(frame.data(), static_cast<uint32_t>(frame.size()), &size));
    EXPECT_EQ(size.width, 1920);
    EXPECT_EQ(size.height, 1080);
    EXPECT_EQ(size.frameMbsOnly, 1);

    // A P frame takes what the key frame said.
    const Bytes p = H264Slice(1, 5, 0);
    FrameRecord prec{};
    parser.ParseFrame(p.data(), static_cast<uint32_t>(p.size()), &prec);
    EXPECT_EQ(prec.subType, 1);
    EXPECT_EQ(prec.width, 1920);
    EXPECT_EQ(prec.rate, 25);
}

TEST(H264ESParser, FieldPairs)
{
    CH264ESParser parser;
    // 1088 lines of two fields, cut to 1080: 2 crop units of 4 lines.
    const Bytes sps = H264Sps(120, 34, false, 2, true, 1001, 60000);
    struct Case {
        const char* name;
        Bytes frame;
        int kind;
        int fieldType;
    };
    const std::vector<Case> cases = {
        {"top intra, bottom predicted", Cat({sps, H264Slice(5, 7, 1), H264Slice(1, 5, 2)}), 0, 1},
        {"two predicted fields", Cat({H264Slice(1, 5, 1), H264Slice(1, 0, 2)}), 1, 1},
        {"bottom first, bipredicted", Cat({H264Slice(1, 6, 2), H264Slice(1, 1, 1)}), 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRecord rec{};
        const uint32_t n = static_cast<uint32_t>(c.frame.size());
        parser.ParseFrame(c.frame.data(), n, &rec);
        EXPECT_EQ(rec.subType, c.kind);
        // Non-key frames report the key frame's structure: both fields.
        EXPECT_EQ(rec.sliceFlags, 3);
        EXPECT_EQ(rec.width, 1920);
        EXPECT_EQ(rec.height, 1080);
        EXPECT_EQ(rec.rate, 29);
        EXPECT_EQ(parser.GetFieldType(c.frame.data(), n), c.fieldType);
    }
}

TEST(H264ESParser, DamagedSpsFailsWithoutHarm)
{
    struct Case {
        const char* name;
        Bytes sps;
    };
    const std::vector<Case> cases = {
        // seq_parameter_set_id with 40 leading zeros: no 32-bit value.
        {"ue overflow", Bits().u(8, 0x67).u(8, 66).u(8, 0).u(8, 40).u(40, 0).u(1, 1).u(40, 0x123456).stop().unit()},
        {"sps id 32", Bits().u(8, 0x67).u(8, 66).u(8, 0).u(8, 40).ue(32).stop().unit()},
        {"crop beyond picture", H264Sps(2, 2, true, 20, false, 0, 0)},
        {"huge width", Bits().u(8, 0x67).u(8, 66).u(8, 0).u(8, 40).ue(0).ue(0).ue(2).ue(1).u(1, 0)
                           .ue(0xFFFFFFF0u).ue(10).u(1, 1).u(1, 1).u(1, 0).u(1, 0).stop().unit()},
        {"log2_max_frame_num 40", Bits().u(8, 0x67).u(8, 66).u(8, 0).u(8, 40).ue(0).ue(36).ue(2).ue(1).u(1, 0)
                                      .ue(10).ue(10).u(1, 1).u(1, 1).u(1, 0).u(1, 0).stop().unit()},
        {"truncated", rt::unhex("00000167420028")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CH264ESParser parser;
        const Bytes frame = Cat({c.sps, H264Slice(5, 7, 0)});
        FrameRecord rec{};
        parser.ParseFrame(frame.data(), static_cast<uint32_t>(frame.size()), &rec);
        EXPECT_EQ(rec.subType, 0);
        EXPECT_EQ(rec.width, 0);
        EXPECT_EQ(rec.height, 0);
        H264PicSize size{};
        EXPECT_FALSE(parser.GetPicSize(c.sps.data(), static_cast<uint32_t>(c.sps.size()), &size));
    }
}

TEST(H264ESParser, NalHeaderRulesAndFrameTests)
{
    CH264ESParser p;
    struct Case {
        uint8_t header;
        bool valid;
    };
    for (const Case& c : std::vector<Case>{{0x67, true}, {0x07, false}, {0x65, true}, {0x05, false}, {0x06, true},
                                           {0x26, false}, {0x09, true}, {0x29, false}, {0x41, true}, {0x01, true},
                                           {0xE7, false}}) {
        SCOPED_TRACE(int(c.header));
        EXPECT_EQ(p.IsValidNalHeader(&c.header, 1), c.valid);
    }
    const Bytes aud = rt::unhex("0000000109f0");
    const Bytes secondSlice = rt::unhex("0000014120");   // first_mb_in_slice 3
    const Bytes firstSlice = rt::unhex("00000141c0");
    EXPECT_TRUE(p.IsFrameStart(aud.data(), 6));
    EXPECT_FALSE(p.IsValidFrame(aud.data(), 6));
    EXPECT_FALSE(p.IsFrameStart(secondSlice.data(), 5));
    EXPECT_TRUE(p.IsValidFrame(secondSlice.data(), 5));
    EXPECT_TRUE(p.IsFrameStart(firstSlice.data(), 5));
    EXPECT_EQ(p.GetFrameType(aud.data(), 6), -1);
}

// ---------------------------------------------------------------- H.265

// cropBottom: conformance window offset at the bottom, in chroma rows (two luma rows each).
Bytes H265Sps(uint32_t width, uint32_t height, uint32_t minCbMinus3, uint32_t diffCb, bool vuiTiming, uint32_t rate,
              uint32_t cropBottom = 0)
{
    Bits b;
    b.u(8, 0x42).u(8, 0x01).u(4, 0).u(3, 0).u(1, 1);
    b.u(2, 0).u(1, 0).u(5, 1).u(32, 0x60000000).u(4, 0x9).u(43, 0).u(1, 0).u(8, 93);   // profile_tier_level
    b.ue(0).ue(1).ue(width).ue(height).u(1, cropBottom != 0);
    if (cropBottom)
        b.ue(0).ue(0).ue(0).ue(cropBottom);
    b.ue(0).ue(0).ue(4);
    b.u(1, 1).ue(1).ue(0).ue(0);
    // 4x4 up to 16x16 transforms: no larger than the smallest coding tree block used here.
    b.ue(minCbMinus3).ue(diffCb).ue(0).ue(2).ue(0).ue(0);
    b.u(1, 0).u(1, 0).u(1, 0).u(1, 0).ue(0).u(1, 0).u(1, 0).u(1, 0);
    if (vuiTiming) {
        b.u(1, 1).u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0);
        b.u(1, 1).u(32, 1).u(32, rate).u(1, 0).u(1, 0);
        b.u(1, 0);
    } else {
        b.u(1, 0);
    }
    b.u(1, 0);
    return b.stop().unit();
}

Bytes H265Pps()
{
    return Bits().u(8, 0x44).u(8, 0x01).ue(0).ue(0).u(1, 0).u(1, 0).u(3, 0).u(1, 0).u(1, 0).ue(0).ue(0).se(0)
        .stop().unit();
}

// An IDR (type 19) first segment, or a trailing (type 1) segment at address.
Bytes H265Slice(bool idr, int sliceType, int addressBits = 0, uint32_t address = 0)
{
    Bits b;
    if (idr) {
        b.u(8, 19 << 1).u(8, 1).u(1, 1).u(1, 0).ue(0);
    } else if (addressBits == 0) {
        b.u(8, 1 << 1).u(8, 1).u(1, 1).ue(0);
    } else {
        b.u(8, 1 << 1).u(8, 1).u(1, 0).ue(0).u(addressBits, address);
    }
    b.ue(sliceType).u(8, 0x5A);
    return b.stop().unit();
}

TEST(H265ESParser, SlicesSizesAndDefaultRate)
{
    CH265ESParser parser;
    // 16x16 coding tree blocks: 20 x 15 = 300 CTBs need 9 address bits.
    const Bytes key = Cat({H265Sps(320, 240, 0, 1, false, 0), H265Pps(), H265Slice(true, 2)});
    FrameRecord rec{};
    EXPECT_EQ(parser.ParseFrame(key.data(), static_cast<uint32_t>(key.size()), &rec), 0);
    EXPECT_EQ(rec.subType, 0);
    EXPECT_EQ(rec.width, 320);
    EXPECT_EQ(rec.height, 240);
    EXPECT_EQ(rec.rate, 25);   // neither VPS nor VUI timing
    EXPECT_EQ(rec.bitDepth, 8);

    struct Case {
        const char* name;
        Bytes frame;
        int kind;
    };
    const std::vector<Case> cases = {
        {"P then B segments", Cat({H265Slice(false, 1), H265Slice(false, 0, 9, 0x124)}), 2},
        {"B then P", Cat({H265Slice(false, 0), H265Slice(false, 1, 9, 150)}), 2},
        {"P then I", Cat({H265Slice(false, 1), H265Slice(false, 2, 9, 299)}), 1},
        {"second segment only", H265Slice(false, 1, 9, 0x124), 1},
        {"no slice", H265Pps(), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRecord r{};
        parser.ParseFrame(c.frame.data(), static_cast<uint32_t>(c.frame.size()), &r);
        EXPECT_EQ(r.subType, c.kind);
        EXPECT_EQ(parser.GetFrameType(c.frame.data(), static_cast<uint32_t>(c.frame.size())), c.kind);
        EXPECT_EQ(r.width, 320);
        EXPECT_EQ(r.height, 240);
    }

    H265SpsInfo info{};
    ASSERT_TRUE(parser.GetSPSInfo(key.data(), static_cast<uint32_t>(key.size()), &info));
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_EQ(info.bitDepthLuma, 8);
}

TEST(H265ESParser, VuiRate)
{
    CH265ESParser parser;
    const Bytes key = Cat({H265Sps(640, 360, 0, 2, true, 30), H265Pps(), H265Slice(true, 2)});
    FrameRecord rec{};
    parser.ParseFrame(key.data(), static_cast<uint32_t>(key.size()), &rec);
    EXPECT_EQ(rec.rate, 30);
    EXPECT_EQ(rec.width, 640);
}

TEST(H265ESParser, SliceAddressWithoutUsableSpsFails)
{
    struct Case {
        const char* name;
        Bytes frame;
    };
    const std::vector<Case> cases = {
        // A dependent-position segment before any SPS: the address width
        // would be log2 of zero coding tree blocks.
        {"no SPS", Cat({H265Pps(), H265Slice(false, 1, 9, 3)})},
        // 2^(3 + 3 + 24)-sample coding tree blocks pass the SPS checks but no
        // address can be read with them.
        {"giant CTB", Cat({H265Sps(320, 240, 3, 24, false, 0), H265Pps(), H265Slice(false, 1, 9, 3)})},
        {"CTB log2 above 6", Cat({H265Sps(320, 240, 1, 3, false, 0), H265Pps(), H265Slice(false, 1, 9, 3)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CH265ESParser parser;
        FrameRecord rec{};
        EXPECT_EQ(parser.ParseFrame(c.frame.data(), static_cast<uint32_t>(c.frame.size()), &rec), -1);
        EXPECT_EQ(rec.subType, -1);
    }
}

TEST(H265ESParser, SliceAddressCountsTheBlocksOfTheCodedPicture)
{
    // 320x208 coded in 16x16 blocks: 20 x 13 = 260 blocks need 9 address
    // bits; the 192 rows inside the window would make 240 blocks and 8 bits.
    CH265ESParser parser;
    const Bytes key = Cat({H265Sps(320, 208, 0, 1, false, 0, 8), H265Pps(), H265Slice(true, 2)});
    FrameRecord rec{};
    ASSERT_EQ(parser.ParseFrame(key.data(), static_cast<uint32_t>(key.size()), &rec), 0);
    EXPECT_EQ(rec.height, 192);
    // A P segment at block 259 (binary 100000011): read with 8 address bits
    // its last bit would start the slice type and make it B.
    const Bytes segment = H265Slice(false, 1, 9, 259);
    EXPECT_EQ(parser.GetFrameType(segment.data(), static_cast<uint32_t>(segment.size())), 1);
}

TEST(H265ESParser, DamagedSpsIsRefused)
{
    struct Case {
        const char* name;
        Bytes sps;
        bool headOk;   // the part GetSPSInfo reads is sound
    };
    const std::vector<Case> cases = {
        {"min CB above 27", H265Sps(320, 240, 28, 0, false, 0), true},
        {"diff CB above 30", H265Sps(320, 240, 0, 31, false, 0), true},
        {"zero width", H265Sps(0, 240, 0, 1, false, 0), false},
        {"width beyond 16 bits", H265Sps(0x7FFFFFFF, 240, 0, 1, false, 0), false},
        {"truncated", rt::unhex("000001420101"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CH265ESParser parser;
        const Bytes frame = Cat({c.sps, H265Pps(), H265Slice(true, 2)});
        FrameRecord rec{};
        parser.ParseFrame(frame.data(), static_cast<uint32_t>(frame.size()), &rec);
        EXPECT_EQ(rec.subType, 0);
        EXPECT_EQ(rec.width, 0);
        H265SpsInfo info{};
        EXPECT_EQ(parser.GetSPSInfo(c.sps.data(), static_cast<uint32_t>(c.sps.size()), &info), c.headOk);
    }
}

TEST(H265ESParser, NalHeaderRules)
{
    CH265ESParser p;
    const Bytes good = {0x40, 0x01}, forbidden = {0xC0, 0x01}, layer = {0x41, 0x01}, tid = {0x40, 0x08};
    EXPECT_TRUE(p.IsValidNalHeader(good.data(), 2));
    EXPECT_FALSE(p.IsValidNalHeader(forbidden.data(), 2));
    EXPECT_FALSE(p.IsValidNalHeader(layer.data(), 2));
    EXPECT_FALSE(p.IsValidNalHeader(tid.data(), 2));
    EXPECT_FALSE(p.IsValidNalHeader(good.data(), 1));
    const Bytes reserved = rt::unhex("0000011401ff");   // type 10
    EXPECT_FALSE(p.IsValidFrame(reserved.data(), 6));
    const Bytes vps = rt::unhex("0000014001ff");
    EXPECT_TRUE(p.IsFrameStart(vps.data(), 6));
}

TEST(H265ESParser, PictureTimingSei)
{
    // SPS with VUI whose frame_field_info_present_flag is set.
    Bits b;
    b.u(8, 0x42).u(8, 0x01).u(4, 0).u(3, 0).u(1, 1);
    b.u(2, 0).u(1, 0).u(5, 1).u(32, 0x60000000).u(4, 0x9).u(43, 0).u(1, 0).u(8, 93);
    b.ue(0).ue(1).ue(320).ue(240).u(1, 0).ue(0).ue(0).ue(4).u(1, 1).ue(1).ue(0).ue(0);
    b.ue(0).ue(1).ue(0).ue(2).ue(0).ue(0).u(1, 0).u(1, 0).u(1, 0).u(1, 0).ue(0).u(1, 0).u(1, 0).u(1, 0);
    b.u(1, 1).u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 1).u(1, 0).u(1, 0).u(1, 0).u(1, 0);
    const Bytes sps = b.stop().unit();
    CH265ESParser parser;
    const Bytes key = Cat({sps, H265Pps(), H265Slice(true, 2)});
    FrameRecord rec{};
    parser.ParseFrame(key.data(), static_cast<uint32_t>(key.size()), &rec);
    struct Case {
        int picStruct;
        int scanType;
        int field;
    };
    for (const Case& c : std::vector<Case>{{0, 1, 3}, {1, 0, 1}, {2, 0, 2}, {9, 0, 1}, {12, 0, 2}, {7, 1, 3}}) {
        SCOPED_TRACE(c.picStruct);
        // prefix SEI: a user-data message (type 5) first, then picture timing.
        Bytes sei = {0x4E, 0x01, 0x05, 0x02, 0xAA, 0xBB, 0x01, 0x01,
                     static_cast<uint8_t>((c.picStruct << 4) | (c.scanType << 2)), 0x80};
        EXPECT_EQ(parser.ParseSEI(sei.data(), static_cast<uint32_t>(sei.size())), c.field);
    }
    // A size beyond the unit ends the walk.
    const Bytes broken = {0x4E, 0x01, 0x01, 0x30, 0x10};
    EXPECT_EQ(parser.ParseSEI(broken.data(), static_cast<uint32_t>(broken.size())), 0);
    // A later SPS without VUI has no frame-field information: its pictures'
    // timing messages say nothing of fields.
    const Bytes plain = Cat({H265Sps(320, 240, 0, 1, false, 0), H265Pps(), H265Slice(true, 2)});
    parser.ParseFrame(plain.data(), static_cast<uint32_t>(plain.size()), &rec);
    const Bytes top = {0x4E, 0x01, 0x01, 0x01, 0x10, 0x80};
    EXPECT_EQ(parser.ParseSEI(top.data(), static_cast<uint32_t>(top.size())), 0);
}

// ---------------------------------------------------------------- MPEG-4 part 2

Bytes Mpeg4Vol(uint32_t resolution, bool fixed, uint32_t increment, int width, int height)
{
    Bits b;
    b.bytes({0, 0, 1, 0x20}).u(1, 0).u(8, 1).u(1, 0).u(4, 1).u(1, 0).u(2, 0).u(1, 1).u(16, resolution).u(1, 1);
    b.u(1, fixed);
    if (fixed)
        b.u(resolution ? BitLength(resolution - 1) : 1, increment);
    b.u(1, 1).u(13, width).u(1, 1).u(13, height).u(1, 1).u(1, 0).u(1, 1);
    b.align();
    return Cat({b.out(), rt::unhex("000001b600")});
}

TEST(MPEG4ESParser, VolRateAndSize)
{
    struct Case {
        uint32_t resolution;
        bool fixed;
        uint32_t increment;
        int rate;
    };
    for (const Case& c : std::vector<Case>{{25, true, 1, 25}, {30000, true, 1001, 29}, {30, false, 0, 25},
                                           {0, true, 1, 25}, {30, true, 0, 25}, {1, true, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.resolution) + "/" + std::to_string(c.increment));
        const Bytes vol = Mpeg4Vol(c.resolution, c.fixed, c.increment, 704, 576);
        CMPEG4ESParser parser;
        FrameRecord rec{};
        EXPECT_EQ(parser.ParseFrame(vol.data(), static_cast<uint32_t>(vol.size()), &rec), 0);
        EXPECT_EQ(rec.rate, c.rate);
        EXPECT_EQ(rec.width, 704);
        EXPECT_EQ(rec.height, 576);
        ESPicSize size{};
        EXPECT_EQ(parser.GetPicSize(vol.data(), static_cast<uint32_t>(vol.size()), &size), c.resolution != 0);
    }
}

TEST(MPEG4ESParser, StudioVol)
{
    const Bytes studio = Cat({rt::unhex("000001b0e1"),
                              Bits().bytes({0, 0, 1, 0x20}).u(1, 0).u(8, 14).u(4, 1).u(2, 0).u(4, 0).u(1, 1).u(1, 0)
                                  .u(2, 1).u(4, 10).u(1, 1).u(14, 1920).u(1, 1).u(14, 1080).u(1, 1).align().out()});
    ESPicSize size{};
    ASSERT_TRUE(CMPEG4ESParser().GetPicSize(studio.data(), static_cast<uint32_t>(studio.size()), &size));
    EXPECT_EQ(size.width, 1920);
    EXPECT_EQ(size.height, 1080);

    // A simple-profile VOS with a studio VOL type is refused.
    const Bytes mixed = Cat({rt::unhex("000001b001"), Bits().bytes({0, 0, 1, 0x20}).u(1, 0).u(8, 15).u(32, 0).out()});
    EXPECT_FALSE(CMPEG4ESParser().GetPicSize(mixed.data(), static_cast<uint32_t>(mixed.size()), &size));
}

TEST(MPEG4ESParser, FixedVolLayoutRates)
{
    struct Case {
        const char* name;
        const char* hex;
        int rate;
    };
    const std::vector<Case> cases = {
        {"resolution 25, increment 1", "00c888000c800040", 25},
        {"zero increment leaves the rate", "00c888000c800000", 7},
        {"0x86 layout", "0086000030000000", 12},
        {"0x86 layout above 30", "0086000164000000", 25},
        {"c8 08 80 layout", "00c8088019800000", 19},
        {"ca layout", "00ca000000c80000", 25},
        {"other", "01c8000000000000", 7},
        {"short", "00c888", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes b = rt::unhex(c.hex);
        FrameRecord rec{};
        rec.rate = 7;
        bool flag = false;
        CMPEG4ESParser::ParseVolFrameRate(b.data(), static_cast<uint32_t>(b.size()), &rec, &flag);
        EXPECT_EQ(rec.rate, c.rate);
        EXPECT_EQ(flag, std::string(c.name) == "ca layout");
    }
}

TEST(MPEG4ESParser, FrameKinds)
{
    CMPEG4ESParser p;
    struct Case {
        const char* hex;
        int kind;
        bool start;
    };
    for (const Case& c : std::vector<Case>{{"000001b600", 0, true}, {"000001b640", 1, true}, {"000001b680", 2, true},
                                           {"000001b6c0", 1, false}, {"000001b3000000", -1, false}}) {
        SCOPED_TRACE(c.hex);
        const Bytes d = rt::unhex(c.hex);
        EXPECT_EQ(p.GetFrameType(d.data(), static_cast<uint32_t>(d.size())), c.kind);
        EXPECT_EQ(p.IsFrameStart(d.data(), static_cast<uint32_t>(d.size())), c.start);
    }
}

// ---------------------------------------------------------------- MPEG-2

Bytes Mpeg2Sequence(int width, int height, int rateCode, bool extension, int horizontalExtension = 0)
{
    Bits b;
    b.bytes({0, 0, 1, 0xB3}).u(12, width).u(12, height).u(4, 2).u(4, rateCode).u(18, 5000).u(1, 1).u(10, 112)
        .u(1, 0).u(1, 0).u(1, 0);
    if (extension)
        b.bytes({0, 0, 1, 0xB5}).u(4, 1).u(8, 0x48).u(1, 1).u(2, 1).u(2, horizontalExtension).u(2, 0).u(12, 0)
            .u(1, 1).u(8, 0).u(1, 0).u(2, 0).u(5, 0).align();
    return b.align().out();
}

Bytes Mpeg2Picture(int codingType)
{
    return Bits().bytes({0, 0, 1, 0x00}).u(10, 0).u(3, codingType).u(16, 0xFFFF).u(3, 0).align().out();
}

TEST(MPEG2ESParser, SequenceRatesSizesAndErrors)
{
    const Bytes slice = rt::unhex("0000010112345678");
    struct Case {
        const char* name;
        Bytes data;
        int result;
        int rate;
        int width;
        int kind;
    };
    const std::vector<Case> cases = {
        {"code 1", Cat({Mpeg2Sequence(720, 480, 1, true), Mpeg2Picture(1), slice}), 0, 24000, 720, 0},
        {"code 3", Cat({Mpeg2Sequence(720, 576, 3, true), Mpeg2Picture(2), slice}), 0, 25, 720, 1},
        {"code 8", Cat({Mpeg2Sequence(352, 288, 8, false), Mpeg2Picture(3), slice}), 0, 60, 352, 2},
        {"size extension", Cat({Mpeg2Sequence(720, 576, 3, true, 1), Mpeg2Picture(1), slice}), 0, 25, 720 + 4096, 0},
        {"zero size", Cat({Mpeg2Sequence(0, 576, 3, false), slice}), -1, 0, 0, 0},
        {"rate code 13", Cat({Mpeg2Sequence(720, 576, 13, false), slice}), -3, 0, 0, 0},
        {"misplaced sequence extension", Cat({Mpeg2Picture(1), rt::unhex("000001b51448")}), -4, 0, 0, 0},
        {"no slice", Cat({Mpeg2Sequence(720, 576, 3, true), Mpeg2Picture(1)}), -1, 25, 720, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMPEG2ESParser parser;
        FrameRecord rec{};
        EXPECT_EQ(parser.ParseFrame(c.data.data(), static_cast<uint32_t>(c.data.size()), &rec), c.result);
        EXPECT_EQ(rec.rate, c.rate);
        EXPECT_EQ(rec.width, c.width);
        EXPECT_EQ(rec.subType, c.kind);
    }
    EXPECT_EQ(CMPEG2ESParser::FrameRateFromCode(4), 30000);
    EXPECT_EQ(CMPEG2ESParser::FrameRateFromCode(7), 60000);
    EXPECT_EQ(CMPEG2ESParser::FrameRateFromCode(0), 0);
}

TEST(MPEG2ESParser, PictureCodingExtensionGivesStructureAndFallbackKind)
{
    const Bytes slice = rt::unhex("0000010112345678");
    // coding type 0 (invalid), then f_codes F F F F: intra; structure 1 (top field).
    const Bytes ext = Bits().bytes({0, 0, 1, 0xB5}).u(4, 8).u(16, 0xFFFF).u(2, 0).u(2, 1).u(16, 0).align().out();
    const Bytes data = Cat({Mpeg2Sequence(720, 576, 3, true), Mpeg2Picture(0), ext, slice});
    CMPEG2ESParser parser;
    FrameRecord rec{};
    EXPECT_EQ(parser.ParseFrame(data.data(), static_cast<uint32_t>(data.size()), &rec), 0);
    EXPECT_EQ(rec.subType, 0);
    EXPECT_EQ(rec.sliceFlags, 1);
}

// ---------------------------------------------------------------- JPEG, FLV1

TEST(JPEGESParser, PictureSize)
{
    const std::string app0 = "ffe000104a46494600010100000100010000";
    struct Case {
        const char* name;
        std::string hex;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"SOI APP0 SOF0 640x480", "ffd8" + app0 + "ffc0001108" + "01e0" + "0280" + "03011100021101031101ffd9", true},
        {"SOF2 after a DQT", "ffd8" + app0 + "ffdb0004aaaa" + "ffc2001108" + "01e0" + "0280" + "030111000211010311ffd9",
         true},
        {"SOF cut short", "ffd8" + app0 + "ffc0001108" + "01", false},
        {"SOF longer than the data", "ffd8" + app0 + "ffc0ff1108" + "01e0" + "0280" + "03", false},
        {"precision 0", "ffd8" + app0 + "ffc0001100" + "01e0" + "0280" + "030111000211010311", false},
        {"no SOI", "ffc0001108" + std::string("01e0") + "0280" + "030111000211010311", false},
        {"SOI segment beyond the data", "ffd8ffe0ffff00", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes d = rt::unhex(c.hex);
        ESPicSize size{};
        EXPECT_EQ(CJPEGESParser::GetPicSize(d.data(), static_cast<uint32_t>(d.size()), &size), c.ok);
        if (c.ok) {
            EXPECT_EQ(size.width, 640);
            EXPECT_EQ(size.height, 480);
        }
    }
}

TEST(FLV1ESParser, PictureHeader)
{
    struct Case {
        const char* name;
        Bytes data;
        int width;
        int height;
        int type;
    };
    const std::vector<Case> cases = {
        {"size code 5", Bits().u(17, 1).u(5, 0).u(8, 3).u(3, 5).u(2, 0).u(1, 0).u(5, 4).u(1, 0).align().out(), 320,
         240, 0},
        {"8-bit size", Bits().u(17, 1).u(5, 0).u(8, 3).u(3, 0).u(8, 200).u(8, 100).u(2, 1).u(1, 0).u(5, 4).u(1, 1)
                           .u(8, 0x55).u(1, 0).align().out(), 200, 100, 1},
        {"16-bit size", Bits().u(17, 1).u(5, 0).u(8, 3).u(3, 1).u(16, 1000).u(16, 600).u(2, 2).u(1, 0).u(5, 4).u(1, 0)
                            .align().out(), 1000, 600, 2},
        // Extra-information bits up to the end of the data: the walk stops there.
        {"extra bits to the end", Cat({Bits().u(17, 1).u(5, 0).u(8, 3).u(3, 3).u(2, 1).u(1, 0).u(5, 4).align().out(),
                                       Bytes(64, 0xFF)}), 176, 144, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFLV1ESParser p;
        FrameRecord rec{};
        EXPECT_TRUE(p.IsValidFrame(c.data.data(), static_cast<uint32_t>(c.data.size())));
        EXPECT_EQ(p.ParseFrame(c.data.data(), static_cast<uint32_t>(c.data.size()), &rec), -1);
        EXPECT_EQ(rec.width, c.width);
        EXPECT_EQ(rec.height, c.height);
        EXPECT_EQ(rec.subType, c.type);
        EXPECT_EQ(rec.rate, 25);
        EXPECT_EQ(p.GetFrameType(nullptr, 0), c.type);
    }
    const Bytes notFlv = rt::unhex("000100");
    EXPECT_FALSE(CFLV1ESParser().IsValidFrame(notFlv.data(), 3));
}

// ---------------------------------------------------------------- SVAC

// Sequence header as the frame parse reads it.
Bytes SvacSequence(int widthMbs, int heightMbs, bool twoByteHeader, bool doubled, bool markers, uint32_t ticks,
                   uint32_t scale)
{
    Bits b;
    b.u(8, (7 << 2) | (twoByteHeader ? 1 : 0));
    if (twoByteHeader)
        b.u(8, 0);
    b.u(8, 0x10).u(8, 0x20).ue(0).u(2, 1).ue(0).ue(0).ue(widthMbs - 1).ue(heightMbs - 1).u(2, 0).u(1, doubled);
    b.u(2, markers ? 3 : 1).u(32, ticks).u(32, scale);
    return b.stop().unit();
}

Bytes SvacSlice(int type)
{
    return Bits().u(8, type << 2).ue(0).u(8, 0).ue(0).ue(0).ue(2).stop().unit();
}

TEST(SvacESParser, SequenceHeaderAndSlices)
{
    struct Case {
        const char* name;
        Bytes frame;
        int kind;
        int width;
        int height;
        int rate;
    };
    CSvacESParser parser;
    // One parser across the rows: frames without a sequence header keep the
    // last one's size and rate.
    const std::vector<Case> cases = {
        {"1080p key", Cat({SvacSequence(120, 68, false, false, true, 1, 25), SvacSlice(2)}), 0, 1920, 1080, 25},
        {"non-key", SvacSlice(1), 1, 1920, 1080, 25},
        {"720p, two-byte header", Cat({SvacSequence(80, 46, true, false, true, 2, 60), SvacSlice(4)}), 0, 1280, 720,
         30},
        {"doubled", Cat({SvacSequence(40, 23, false, true, true, 1, 50), SvacSlice(2)}), 0, 1280, 736, 50},
        {"markers missing: remembered rate", Cat({SvacSequence(22, 18, false, false, false, 1, 10), SvacSlice(3)}), 1,
         352, 288, 50},
        {"no slice", SvacSequence(22, 18, false, false, true, 0, 10), -1, 352, 288, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRecord rec{};
        const uint32_t n = static_cast<uint32_t>(c.frame.size());
        EXPECT_EQ(parser.ParseFrame(c.frame.data(), n, &rec), c.kind == -1 ? -1 : 0);
        EXPECT_EQ(rec.subType, c.kind);
        EXPECT_EQ(rec.width, c.width);
        EXPECT_EQ(rec.height, c.height);
        EXPECT_EQ(rec.rate, c.rate);
        EXPECT_EQ(parser.IsValidFrame(c.frame.data(), n), c.kind != -1);
        EXPECT_TRUE(parser.IsFrameStart(c.frame.data(), n));
        if (c.kind != -1) {
            EXPECT_EQ(parser.GetFrameType(c.frame.data(), n), c.kind);
        }
    }
    EXPECT_EQ(parser.GetEncodeType(), 11);
}

TEST(SvacESParser, DefaultRateAndDamagedHeader)
{
    CSvacESParser parser;
    FrameRecord rec{};
    const Bytes noRate = Cat({SvacSequence(22, 18, false, false, true, 0, 0), SvacSlice(2)});
    parser.ParseFrame(noRate.data(), static_cast<uint32_t>(noRate.size()), &rec);
    EXPECT_EQ(rec.rate, 25);
    EXPECT_EQ(rec.width, 352);
    // A header cut before its sizes gives nothing, and no read beyond it.
    const Bytes cut = Cat({rt::unhex("0000011c1020"), SvacSlice(2)});
    CSvacESParser fresh;
    FrameRecord r2{};
    fresh.ParseFrame(cut.data(), static_cast<uint32_t>(cut.size()), &r2);
    EXPECT_EQ(r2.width, 0);
    EXPECT_EQ(r2.rate, 25);
}

TEST(SvacESParser, SequenceAndSliceHeaderSlots)
{
    CSvacESParser parser;
    const Bytes seq = Bits().u(8, 7 << 2).u(8, 0x10).u(8, 0x20).ue(0).u(2, 1).ue(0).ue(0).ue(119).ue(67).u(1, 0)
                          .u(2, 0).u(1, 1).u(1, 1).u(32, 1001).u(32, 30000).u(1, 0).stop().out();
    SvacSequenceInfo info{};
    ASSERT_TRUE(parser.ParseSequenceHeader(seq.data(), static_cast<uint32_t>(seq.size()), &info));
    EXPECT_EQ(info.width, 1920);
    EXPECT_EQ(info.height, 1088);
    EXPECT_EQ(info.rate, 29);
    EXPECT_EQ(info.progressive, 0);
    // Not progressive: the slice header carries the field flags.
    struct Case {
        int sliceType;
        int field;   // 0 frame, 1 top, 2 bottom
        int kind;
        int fieldFlag;
    };
    for (const Case& c : std::vector<Case>{{2, 0, 0, 3}, {0, 1, 1, 1}, {4, 2, 2, 2}, {6, 0, -1, 3}}) {
        SCOPED_TRACE(c.sliceType);
        Bits b;
        b.u(8, 2 << 2).ue(0).u(8, 0).ue(0);
        b.u(1, c.field != 0);
        if (c.field)
            b.u(1, c.field == 2);
        const Bytes slice = b.ue(0).ue(c.sliceType).stop().out();
        SvacSliceInfo s{};
        ASSERT_TRUE(parser.ParseSliceHeader(slice.data(), static_cast<uint32_t>(slice.size()), &s));
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.fieldFlag, c.fieldFlag);
    }
}

// ---------------------------------------------------------------- robustness

// Random bytes and damaged copies of sound units through every parser. Each
// input lies in its own heap block of exactly its size, so the sanitizer
// build catches any read past it; nothing may hang either.
TEST(ESParsers, RandomAndDamagedInputStaysInBounds)
{
    // Damaged parameter sets are logged; thousands of lines say nothing here.
    const int level = Tavemo::Baskel::getPrintLevel();
    Tavemo::Baskel::setPrintLevel(Tavemo::Baskel::LOG_ERROR);
    rt::Rng rng(20261214);
    std::vector<Bytes> seeds = {
        Cat({H264Sps(120, 68, true, 4, true, 1, 50), H264Slice(5, 7, 0)}),
        Cat({H264Sps(120, 34, false, 2, true, 1001, 60000), H264Slice(5, 7, 1), H264Slice(1, 5, 2)}),
        Cat({H265Sps(320, 240, 0, 1, true, 25), H265Pps(), H265Slice(true, 2), H265Slice(false, 0, 9, 7)}),
        Mpeg4Vol(30000, true, 1001, 704, 576),
        Cat({Mpeg2Sequence(720, 576, 3, true), Mpeg2Picture(1), rt::unhex("0000010112345678")}),
        Cat({SvacSequence(120, 68, true, false, true, 1, 25), SvacSlice(2)}),
        rt::unhex("ffd8ffe000104a46494600010100000100010000ffc000110801e0028003011100021101031101ffd9"),
        Bits().u(17, 1).u(5, 0).u(8, 3).u(3, 1).u(16, 1000).u(16, 600).u(2, 2).u(1, 0).u(5, 4).u(1, 1).align().out(),
        rt::unhex("fff15080107ffc") ,
        rt::unhex("fffd800411223344"),
    };
    for (int round = 0; round < 3000; ++round) {
        Bytes input;
        if (round % 3 == 0) {
            input = rng.bytes(rng.below(300));
        } else {
            input = seeds[rng.below(seeds.size())];
            const size_t flips = 1 + rng.below(8);
            for (size_t i = 0; i < flips && !input.empty(); ++i)
                input[rng.below(input.size())] ^= static_cast<uint8_t>(1u << rng.below(8));
            input.resize(rng.below(input.size() + 1));
        }
        // A block of exactly this size.
        std::unique_ptr<uint8_t[]> block(new uint8_t[input.size() + (input.empty() ? 1 : 0)]);
        std::copy(input.begin(), input.end(), block.get());
        const uint8_t* d = block.get();
        const uint32_t n = static_cast<uint32_t>(input.size());

        CH264ESParser h264;
        CH265ESParser h265;
        CMPEG4ESParser mpeg4;
        CMPEG2ESParser mpeg2;
        CSvacESParser svac;
        CJPEGESParser jpeg;
        CFLV1ESParser flv1;
        for (CESParser* p : std::initializer_list<CESParser*>{&h264, &h265, &mpeg4, &mpeg2, &svac, &jpeg, &flv1}) {
            FrameRecord rec{};
            p->ParseFrame(d, n, &rec);
            p->GetFrameType(d, n);
            p->IsValidFrame(d, n);
            p->IsFrameStart(d, n);
        }
        H264PicSize h264Size{};
        h264.GetPicSize(d, n, &h264Size);
        h264.GetFieldType(d, n);
        H265SpsInfo h265Info{};
        h265.GetSPSInfo(d, n, &h265Info);
        h265.ParseSEI(d, n);
        ESPicSize size{};
        mpeg4.GetPicSize(d, n, &size);
        CJPEGESParser::GetPicSize(d, n, &size);
        FrameRecord rec{};
        bool flag = false;
        CMPEG4ESParser::ParseVolFrameRate(d, n, &rec, &flag);
        SvacSequenceInfo seq{};
        svac.ParseSequenceHeader(d, n, &seq);
        CSvacESParser::ReadSequenceHeader(d, n, &seq);
        SvacSliceInfo slice{};
        svac.ParseSliceHeader(d, n, &slice);
        GuessVideoCodec(d, n);

        for (int type : {AUDIO_HEADER_ADTS, AUDIO_HEADER_MPEG, AUDIO_HEADER_G723}) {
            AudioFrameInfo info{};
            uint32_t pos = 0;
            // Every call consumes something or reports the rest incomplete.
            for (int guard = 0; pos < n && guard < 1000; ++guard) {
                const uint32_t used = ParseAudioFrame(d + pos, n - pos, type, &info);
                if (used == 0)
                    break;
                pos += used;
            }
        }
        CountAdtsFrames(d, n, CutFrame::kCounted);
        CountAdtsFrames(d, n, CutFrame::kLeftOut);
        CountMpegAudioFrames(d, n, 44100);
    }
    Tavemo::Baskel::setPrintLevel(level);
}

}  // namespace
