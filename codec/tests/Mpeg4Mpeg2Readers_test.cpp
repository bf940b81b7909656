// The MPEG-4 VOL/VOP and MPEG-2 sequence header readers: the cases where the
// parsing and the packaging library's copies read the same header
// differently, and ffmpeg-made streams checked against ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "BitBuilder.h"
#include "TestSupport.h"
#include "codec/BitReader.h"
#include "codec/Mpeg2Sequence.h"
#include "codec/Mpeg4Vol.h"

using namespace Tavemo::Codec;
using lqbits::Bits;

namespace {

// A VOL behind its start code: object type 1, verid `verid` (sent when not
// 1), square pixels, the given shape and timing, a 13-bit size for a
// rectangular layer and the fields after it.
struct VolSpec {
    uint32_t verid = 1;
    uint32_t shape = kMpeg4ShapeRectangular;
    uint32_t shapeExtension = 0;
    uint32_t resolution = 25;
    bool fixed = true;
    uint32_t increment = 1;
    unsigned incrementBits = 5;
};

std::vector<uint8_t> Vol(const VolSpec& s)
{
    Bits b;
    b.u(1, 0).u(8, 1);
    b.u(1, s.verid != 1);
    if (s.verid != 1)
        b.u(4, s.verid).u(3, 1);
    b.u(4, 1).u(1, 0).u(2, s.shape);
    if (s.shape == kMpeg4ShapeGrayscale && s.verid != 1)
        b.u(4, s.shapeExtension);
    b.u(1, 1).u(16, s.resolution).u(1, 1).u(1, s.fixed);
    if (s.fixed)
        b.u(s.incrementBits, s.increment);
    if (s.shape == kMpeg4ShapeRectangular)
        b.u(1, 1).u(13, 704).u(1, 1).u(13, 576).u(1, 1);
    b.u(1, 0).u(1, 1);   // interlaced, obmc_disable
    return b.align().out();
}

TEST(CodecMpeg4Vol, ShapesZeroResolutionAndTruncation)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> vol;
        size_t keep;   // bytes of the layer given to the reader; 0 all
        Mpeg4VolStatus status;
        uint32_t resolution;
        uint32_t increment;
        uint32_t shapeExtension;
        uint32_t width;
    };
    VolSpec zero;
    zero.resolution = 0;
    zero.incrementBits = 1;   // the increment field keeps one bit
    VolSpec grayV2;
    grayV2.verid = 2;
    grayV2.shape = kMpeg4ShapeGrayscale;
    grayV2.shapeExtension = 0xA;
    grayV2.resolution = 30000;
    grayV2.increment = 1001;
    grayV2.incrementBits = 15;
    VolSpec grayV1 = grayV2;
    grayV1.verid = 1;
    VolSpec binaryV2 = grayV2;
    binaryV2.shape = kMpeg4ShapeBinary;   // only grayscale has the extension
    const std::vector<Case> cases = {
        {"rectangular", Vol(VolSpec()), 0, Mpeg4VolStatus::kOk, 25, 1, 0, 704},
        // Resolution 0 is invalid: it is kept as read, and the size after it
        // is still found.
        {"resolution 0", Vol(zero), 0, Mpeg4VolStatus::kOk, 0, 1, 0, 704},
        {"grayscale verid 2", Vol(grayV2), 0, Mpeg4VolStatus::kNotRectangular, 30000, 1001, 0xA, 0},
        {"grayscale verid 1", Vol(grayV1), 0, Mpeg4VolStatus::kNotRectangular, 30000, 1001, 0, 0},
        {"binary verid 2", Vol(binaryV2), 0, Mpeg4VolStatus::kNotRectangular, 30000, 1001, 0, 0},
        // Cut inside the height: no size from the bits past the end.
        {"cut", Vol(VolSpec()), 8, Mpeg4VolStatus::kDamaged, 25, 1, 0, 704},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitReader br(c.vol.data(), c.keep ? c.keep : c.vol.size());
        Mpeg4Vol vol;
        EXPECT_EQ(ReadMpeg4Vol(br, &vol), c.status);
        EXPECT_EQ(vol.timeIncrementResolution, c.resolution);
        EXPECT_TRUE(vol.fixedVopRate);
        EXPECT_EQ(vol.fixedVopTimeIncrement, c.increment);
        EXPECT_EQ(vol.shapeExtension, c.shapeExtension);
        EXPECT_EQ(vol.width, c.width);
        if (c.status == Mpeg4VolStatus::kOk) {
            EXPECT_EQ(vol.height, 576u);
            EXPECT_EQ(br.Read(3), 0b101u) << "marker, interlaced, obmc_disable";
        }
    }
}

TEST(CodecMpeg4Vol, StudioLayer)
{
    // verid, shape, shape extension, progressive; rgb, chroma, bit depth.
    auto studio = [](uint32_t shape, uint32_t chroma) {
        Bits b;
        b.u(4, 1).u(2, shape).u(4, 0).u(1, 1).u(1, 0).u(2, chroma).u(4, 10);
        if (shape == kMpeg4ShapeRectangular)
            b.u(1, 1).u(14, 1920).u(1, 1).u(14, 1080).u(1, 1);
        b.u(4, kMpeg4ExtendedPar).u(8, 4).u(8, 3);
        return b.align().out();
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> vol;
        size_t keep;   // bytes after the object type; 0 all
        Mpeg4VolStatus status;
    };
    const std::vector<Case> cases = {
        {"rectangular", studio(kMpeg4ShapeRectangular, 1), 0, Mpeg4VolStatus::kOk},
        // A layer without a size field is no picture size.
        {"binary shape", studio(kMpeg4ShapeBinary, 1), 0, Mpeg4VolStatus::kNotRectangular},
        {"chroma format 0", studio(kMpeg4ShapeRectangular, 0), 0, Mpeg4VolStatus::kChromaFormat},
        {"cut", studio(kMpeg4ShapeRectangular, 1), 4, Mpeg4VolStatus::kDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // random_accessible_vol and the studio object type in front.
        Bits b;
        b.u(1, 0).u(8, 14);
        for (size_t i = 0; i < (c.keep ? c.keep : c.vol.size()); ++i)
            b.u(8, c.vol[i]);
        const std::vector<uint8_t> all = b.out();
        BitReader br(all.data(), all.size());
        Mpeg4Vol vol;
        ASSERT_EQ(ReadMpeg4Vol(br, &vol), Mpeg4VolStatus::kStudio);
        EXPECT_EQ(ReadMpeg4StudioVol(br, &vol), c.status);
        if (c.status == Mpeg4VolStatus::kOk) {
            EXPECT_EQ(vol.width, 1920u);
            EXPECT_EQ(vol.height, 1080u);
            uint32_t w = 0, h = 0;
            vol.PixelAspect(&w, &h);
            EXPECT_EQ(std::make_pair(w, h), std::make_pair(4u, 3u));
        }
    }
}

TEST(CodecMpeg4Vop, ZeroResolutionAndEndlessTimeBase)
{
    const std::vector<uint8_t> vop = Bits().u(2, kMpeg4VopB).u(3, 0b110).u(1, 1).u(5, 17).u(1, 1).u(1, 1).align().out();
    Mpeg4VopHeader h;
    BitReader br(vop.data(), vop.size());
    ASSERT_TRUE(ReadMpeg4VopHeader(br, 25, &h));
    EXPECT_EQ(h.codingType, kMpeg4VopB);
    EXPECT_EQ(h.moduloTimeBase, 2u);
    EXPECT_EQ(h.timeIncrement, 17u);
    EXPECT_TRUE(h.coded);
    br.Attach(vop.data(), vop.size());
    EXPECT_FALSE(ReadMpeg4VopHeader(br, 0, &h)) << "no bit count without a resolution";
    // modulo_time_base ones up to the end of the data.
    const std::vector<uint8_t> ones = {0x3F, 0xFF, 0xFF};
    br.Attach(ones.data(), ones.size());
    EXPECT_FALSE(ReadMpeg4VopHeader(br, 25, &h));
}

// A run of stream headers goes from the first opening start code to the first
// ending one behind it; a writer chooses the codes and how many bytes a code
// must leave after its 00 00 01.
TEST(CodecMpeg4Headers, RunFromTheFirstOpeningCodeToTheEndingOne)
{
    const auto opens = [](uint8_t code) { return code == 0xB0 || code == 0xB5 || code <= 0x2F; };
    const auto ends = [](uint8_t code) { return code == 0xB3 || code == 0xB6; };
    struct Case {
        const char* name;
        const char* bytes;
        size_t need;
        bool found;
        size_t start;
        size_t end;  // SIZE_MAX: the data's end
    };
    const std::vector<Case> cases = {
        {"headers up to the VOP", "aa 000001b001 000001b509 00000100 00000120aabb 000001b6 11", 1, true, 1, 21},
        {"a group of VOP ends the run", "000001b001 000001b3 aabbcc 000001b6 11", 1, true, 0, 5},
        {"no opening code", "000001b6 1060", 1, false, 0, 0},
        {"no ending code: the run goes to the end", "000001b001 00000120aa", 1, true, 0, SIZE_MAX},
        {"no code begins in the code byte of the opening one", "00000100 0001b6 11", 1, true, 0, SIZE_MAX},
        {"an ending code with only its code byte counts with need 1", "000001b001 000001b6", 1, true, 0, 5},
        {"and not with need 2", "000001b001 000001b6", 2, true, 0, SIZE_MAX},
        {"an opening code with only its code byte is none with need 2", "1234 000001b5", 2, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> data = remuxel_test::unhex(c.bytes);
        const Mpeg4HeaderCodes codes = {opens, ends, c.need};
        size_t start = 0, end = 0;
        ASSERT_EQ(FindMpeg4Headers(data.data(), data.size(), codes, &start, &end), c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end == SIZE_MAX ? data.size() : c.end);
    }
    // The decoder configuration of an esds box takes a group of VOP in; only a
    // VOP ends it, and without one its length is 0.
    uint32_t start = 0, length = 0;
    const std::vector<uint8_t> gov = remuxel_test::unhex("000001b3 aabbcc 000001b6 11");
    EXPECT_EQ(FindMpeg4DecoderConfig(static_cast<uint32_t>(gov.size()), gov.data(), &start, &length), 7);
    EXPECT_EQ(std::make_pair(start, length), std::make_pair(0u, 7u));
    const std::vector<uint8_t> cut = remuxel_test::unhex("ff 000001b001 000001b6");
    EXPECT_EQ(FindMpeg4DecoderConfig(static_cast<uint32_t>(cut.size()), cut.data(), &start, &length), 1);
    EXPECT_EQ(std::make_pair(start, length), std::make_pair(1u, 0u));
}

// The start codes 00 00 01 xx of a stream: the byte offsets behind them.
std::vector<std::pair<uint8_t, size_t>> StartCodes(const std::vector<uint8_t>& d)
{
    std::vector<std::pair<uint8_t, size_t>> codes;
    for (size_t i = 0; i + 3 < d.size(); ++i)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)
            codes.emplace_back(d[i + 3], i + 4);
    return codes;
}

TEST(CodecMpeg4Vop, FfmpegBVopTimesMatchFfprobe)
{
    // 1.5 s at 30000/1001 with two B-VOPs between references: the B-VOPs
    // around the first second count their seconds from the reference before
    // the last decoded one.
    const std::string path = remuxel_test::cachedFixture(
        "codec-mpeg4-b.m4v", {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=30000/1001:duration=1.5", "-c:v",
                              "mpeg4", "-threads", "1", "-bf", "2", "-g", "12", "-f", "m4v"});
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> data = remuxel_test::readFile(path);
    const nlohmann::json probe =
        remuxel_test::ffprobeJson({"-show_streams", "-show_frames", "-show_entries",
                                   "stream=width,height,time_base:frame=pts,pict_type", path});
    ASSERT_EQ(probe["streams"].size(), 1u);
    const auto& st = probe["streams"][0];

    Mpeg4Vol vol;
    bool haveVol = false;
    // (time in ticks, coding type) of each VOP in decoding order.
    std::vector<std::pair<uint64_t, char>> vops;
    uint64_t refSeconds = 0, prevRefSeconds = 0;
    for (const auto& [code, at] : StartCodes(data)) {
        BitReader br(data.data() + at, data.size() - at);
        if (code >= 0x20 && code <= 0x2F) {
            ASSERT_EQ(ReadMpeg4Vol(br, &vol), Mpeg4VolStatus::kOk);
            haveVol = true;
        } else if (code == 0xB6) {
            ASSERT_TRUE(haveVol);
            Mpeg4VopHeader vop;
            ASSERT_TRUE(ReadMpeg4VopHeader(br, vol.timeIncrementResolution, &vop));
            uint64_t seconds = 0;
            if (vop.codingType == kMpeg4VopB) {
                seconds = prevRefSeconds + vop.moduloTimeBase;
            } else {
                prevRefSeconds = refSeconds;
                refSeconds += vop.moduloTimeBase;
                seconds = refSeconds;
            }
            vops.emplace_back(seconds * vol.timeIncrementResolution + vop.timeIncrement, "IPBS"[vop.codingType]);
        }
    }
    EXPECT_EQ(vol.width, st["width"].get<uint32_t>());
    EXPECT_EQ(vol.height, st["height"].get<uint32_t>());
    EXPECT_EQ(vol.timeIncrementResolution, 30000u);

    // ffprobe lists the frames in display order, in its own time base.
    const std::string tb = st["time_base"].get<std::string>();
    const uint64_t tbDen = std::stoull(tb.substr(tb.find('/') + 1));
    std::vector<std::pair<uint64_t, char>> expected;
    for (const auto& f : probe["frames"])
        expected.emplace_back(f["pts"].get<uint64_t>() * vol.timeIncrementResolution / tbDen,
                              f["pict_type"].get<std::string>()[0]);
    std::sort(vops.begin(), vops.end());
    ASSERT_EQ(vops.size(), 45u);
    EXPECT_EQ(vops, expected);
}

TEST(CodecMpeg2Sequence, ChecksInOrderAndTheMatrices)
{
    struct Case {
        const char* name;
        uint32_t width;
        uint32_t aspect;
        uint32_t rateCode;
        Mpeg2SequenceStatus status;
    };
    const std::vector<Case> cases = {
        {"plain", 720, 2, 3, Mpeg2SequenceStatus::kOk},
        {"MPEG-1 rate code 12", 352, 1, 12, Mpeg2SequenceStatus::kOk},
        // A zero size is named before the aspect and rate after it.
        {"zero width", 0, 0, 0, Mpeg2SequenceStatus::kBadSize},
        {"aspect 0", 720, 0, 13, Mpeg2SequenceStatus::kBadAspect},
        {"rate code 13", 720, 2, 13, Mpeg2SequenceStatus::kBadRate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both matrices loaded; the byte after them is checked.
        Bits b;
        b.u(12, c.width).u(12, 576).u(4, c.aspect).u(4, c.rateCode).u(18, 5000).u(1, 1).u(10, 112).u(1, 0);
        b.u(1, 1);
        for (int i = 0; i < 64; ++i)
            b.u(8, 16);
        b.u(1, 1);
        for (int i = 0; i < 64; ++i)
            b.u(8, 16);
        b.u(8, 0xA5);
        const std::vector<uint8_t> d = b.out();
        BitReader br(d.data(), d.size());
        Mpeg2SequenceHeader seq;
        EXPECT_EQ(ReadMpeg2SequenceHeader(br, &seq), c.status);
        EXPECT_EQ(seq.frameRateCode, c.rateCode);
        if (c.status == Mpeg2SequenceStatus::kOk) {
            EXPECT_EQ(seq.bitRate, 5000u);
            EXPECT_EQ(br.Read(8), 0xA5u);
            // Cut inside the second matrix.
            BitReader cut(d.data(), d.size() - 40);
            EXPECT_EQ(ReadMpeg2SequenceHeader(cut, &seq), Mpeg2SequenceStatus::kDamaged);
        }
    }
}

TEST(CodecMpeg2Sequence, FfmpegHeaderAndExtensionMatchFfprobe)
{
    std::string matrix;
    for (int i = 0; i < 64; ++i)
        matrix += (i ? "," : "") + std::to_string(8 + i % 20);
    const std::string path = remuxel_test::cachedFixture(
        "codec-mpeg2-matrix.m2v", {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=30000/1001:duration=0.2", "-c:v",
                                   "mpeg2video", "-threads", "1", "-intra_matrix", matrix, "-f", "mpeg2video"});
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> data = remuxel_test::readFile(path);
    const nlohmann::json probe =
        remuxel_test::ffprobeJson({"-show_streams", "-show_entries", "stream=width,height,r_frame_rate", path});
    ASSERT_EQ(probe["streams"].size(), 1u);
    const auto& st = probe["streams"][0];
    const auto codes = StartCodes(data);
    ASSERT_GE(codes.size(), 2u);
    ASSERT_EQ(codes[0].first, 0xB3);
    BitReader br(data.data() + codes[0].second, data.size() - codes[0].second);
    Mpeg2SequenceHeader seq;
    ASSERT_EQ(ReadMpeg2SequenceHeader(br, &seq), Mpeg2SequenceStatus::kOk);
    // The loaded intra matrix is passed over: the extension follows at once.
    ASSERT_EQ(br.BitsRead() % 8, 0u);
    EXPECT_EQ(br.Read(32), 0x1B5u);
    EXPECT_EQ(br.Read(4), kMpeg2SequenceExtensionId);
    Mpeg2SequenceExtension ext;
    ASSERT_TRUE(ReadMpeg2SequenceExtension(br, &ext));
    EXPECT_EQ(seq.width | (ext.horizontalSizeExtension << 12), st["width"].get<uint32_t>());
    EXPECT_EQ(seq.height | (ext.verticalSizeExtension << 12), st["height"].get<uint32_t>());
    EXPECT_EQ(ext.chromaFormat, 1u);
    const Mpeg2FrameRate rate = Mpeg2FrameRateFromCode(seq.frameRateCode);
    EXPECT_EQ(std::to_string(rate.num) + "/" + std::to_string(rate.den), st["r_frame_rate"].get<std::string>());
}

}  // namespace
