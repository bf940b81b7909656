// Codec configuration tools: NAL conversions, parameter-set parsers and audio
// frame splitting, judged against ffprobe on ffmpeg-made streams.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "SorvaneTestSupport.h"
#include "TestSupport.h"
#include "packaging/AudioTool.h"
#include "packaging/AvcConvert.h"
#include "packaging/BitReader.h"
#include "packaging/H265ESParser.h"
#include "packaging/HvcConvert.h"
#include "packaging/MPEG4ESParser.h"
#include "codec/NalScan.h"
#include "packaging/VideoCodecInfo.h"
#include "Utils/StartCode.h"
#include "codec/AudioFrames.h"
#include "codec/Mpeg4Vol.h"

using namespace Tavemo::Sorvane;
using remuxel_test::hex;
using remuxel_test::unhex;
using sorvane_test::CutFrames;
using sorvane_test::EsFrame;
using Tavemo::Codec::CountMpegAudioFrames;

namespace {

// ------------------------------------------------------------ bit reader

TEST(SVBitReader, ExpGolombAndPastEnd)
{
    // 1 | 010 | 011 | 00100 | 00101 | 0001000 -> ue 0, 1, 2, 3, 4, 7
    const std::vector<uint8_t> data = unhex("a6428800");
    // The 24 bits hold the six codes back to back, 1 + 3 + 3 + 5 + 5 + 7 bits, so after the last
    // ReadUE the position must be exactly 24. A reader that takes one bit too many or too few in
    // any code shows up there.
    BitReader br;
    br.Attach(data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(br.ReadUE(), 0u);
    EXPECT_EQ(br.ReadUE(), 1u);
    EXPECT_EQ(br.ReadUE(), 2u);
    EXPECT_EQ(br.ReadUE(), 3u);
    EXPECT_EQ(br.ReadUE(), 4u);
    EXPECT_EQ(br.ReadUE(), 7u);
    EXPECT_EQ(br.BitPosition(), 24u);
    // Attach also puts the position back to the start. Skipping the one-bit code leaves 010, 011
    // and 00100, whose unsigned values 1, 2 and 3 map to signed 1, -1 and 2: odd values are
    // positive, even ones negative.
    br.Attach(data.data(), static_cast<uint32_t>(data.size()));
    br.Skip(1);
    EXPECT_EQ(br.ReadSE(), 1);
    EXPECT_EQ(br.ReadSE(), -1);
    EXPECT_EQ(br.ReadSE(), 2);
    // Bits beyond the data read as 1: a truncated code ends.
    br.Attach(data.data(), 1);
    // The position now stands at the end of a one-byte buffer. Read gives 32 one bits, and ReadUE
    // meets a one at once, which is the code for 0, so a parser running over the end still
    // finishes.
    br.Skip(8);
    EXPECT_EQ(br.Read(32), 0xFFFFFFFFu);
    EXPECT_EQ(br.ReadUE(), 0u);
    // 512 zero bits never give the terminating one within a 32-bit value, so ReadUE answers all
    // ones as its out-of-range mark.
    const std::vector<uint8_t> zeros(64, 0);
    br.Attach(zeros.data(), 64);
    EXPECT_EQ(br.ReadUE(), 0xFFFFFFFFu) << "a code longer than 32 bits";
    br.Attach(data.data(), 4);
    // From bit 3 AlignByte moves forward to bit 8. Peek then reads 12 bits from byte 1 on, 0x42
    // and the upper half of 0x88, giving 0x428.
    br.Skip(3);
    br.AlignByte();
    EXPECT_EQ(br.BitPosition(), 8u);
    EXPECT_EQ(br.Peek(12), 0x428u);
}

// ------------------------------------------------------------ NAL units

TEST(SVNal, AnnexBToLengthPrefixed)
{
    // One four-byte start code and two three-byte ones. Each becomes a four-byte length, so only
    // the short codes grow the data: 17 bytes in, 19 out.
    const std::vector<uint8_t> src = unhex("00000001" "6742" "000001" "68ce" "000001" "658888");
    std::vector<uint8_t> dst(64);
    uint32_t n = AvcAnnexBToMp4(src.data(), static_cast<uint32_t>(src.size()), dst.data(), 64);
    ASSERT_EQ(n, src.size() + 2);
    EXPECT_EQ(hex(dst.data(), n), "000000026742" "0000000268ce" "00000003658888");
    EXPECT_EQ(AnnexBToMp4Size(src.data(), static_cast<uint32_t>(src.size())), n);
    EXPECT_EQ(HevcAnnexBToMp4(src.data(), static_cast<uint32_t>(src.size()), dst.data(), 64), n);
    // One byte short for the last unit: the earlier ones come back.
    EXPECT_EQ(AvcAnnexBToMp4(src.data(), static_cast<uint32_t>(src.size()), dst.data(), n - 1), 12u);
    // A null or zero-sized destination is reported as kToolError, which callers must tell apart
    // from 0, the answer for input that holds no NAL unit.
    EXPECT_EQ(AvcAnnexBToMp4(src.data(), static_cast<uint32_t>(src.size()), nullptr, 64), kToolError);
    EXPECT_EQ(AvcAnnexBToMp4(src.data(), static_cast<uint32_t>(src.size()), dst.data(), 0), kToolError);
    EXPECT_EQ(AvcAnnexBToMp4(src.data(), 3, dst.data(), 64), 0u);
    const std::vector<uint8_t> none = unhex("0102030405060708");
    EXPECT_EQ(AvcAnnexBToMp4(none.data(), 8, dst.data(), 64), 0u);
    // Leading garbage is not copied; a trailing zero byte belongs to the next start code.
    const std::vector<uint8_t> junk = unhex("aabb000001" "6501" "00000001" "4102");
    // The first unit must come out with length 2: the zero that opens 00000001 is left out of it,
    // or the unit would read 650100 with length 3.
    EXPECT_EQ(hex(AnnexBToMp4(junk.data(), static_cast<uint32_t>(junk.size()))), "000000026501" "000000024102");
}

// The one-pass conversion gives what sizing then converting gives, for every
// short string of the bytes that make and break start codes; with too little
// room it still answers the whole size and writes nothing past the room.
TEST(SVNal, OnePassConversionEqualsSizeThenConvert)
{
    // 00 and 01 build start codes, 02 breaks one at its last byte, and 65 stands for ordinary
    // payload. Four values keep the full search small: lengths 0 to 8 give 87381 strings.
    const uint8_t alphabet[] = {0x00, 0x01, 0x02, 0x65};
    std::vector<uint8_t> src;
    for (size_t len = 0; len <= 8; ++len) {
        size_t combos = 1;
        for (size_t i = 0; i < len; ++i)
            combos *= 4;
        src.resize(len);
        for (size_t code = 0; code < combos; ++code) {
            // The code is read as a base-4 number, lowest digit first, and each digit picks a
            // byte. With length 3, code 16 has digits 0, 0, 1 and gives 00 00 01.
            size_t c = code;
            for (size_t i = 0; i < len; ++i, c /= 4)
                src[i] = alphabet[c % 4];
            const uint32_t n = static_cast<uint32_t>(len);
            const std::vector<uint8_t> want = AnnexBToMp4(src.data(), n);
            ASSERT_EQ(AnnexBToMp4Size(src.data(), n), want.size()) << hex(src.data(), len);
            // Four guard bytes follow the exact room. 0xEE is not in the alphabet and is far above
            // any length possible here, so a changed guard byte can only come from a write past
            // the end.
            std::vector<uint8_t> dst(want.size() + 4, 0xEE);
            ASSERT_EQ(AnnexBToMp4Into(src.data(), n, dst.data(), static_cast<uint32_t>(want.size())), want.size())
                << hex(src.data(), len);
            ASSERT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + want.size()), want) << hex(src.data(), len);
            for (size_t i = want.size(); i < dst.size(); ++i)
                ASSERT_EQ(dst[i], 0xEE) << "written past the output";
            // With one byte too little the call still returns the full size, so a caller can grow
            // the buffer and retry. A return value larger than the room therefore means the output
            // is not complete.
            if (!want.empty()) {
                std::vector<uint8_t> small(want.size(), 0xEE);
                const uint32_t room = static_cast<uint32_t>(want.size() - 1);
                ASSERT_EQ(AnnexBToMp4Into(src.data(), n, small.data(), room), want.size());
                ASSERT_EQ(small.back(), 0xEE) << "written past the room given";
            }
        }
    }
    // Empty input needs no output, so a null destination with no room is accepted here, unlike in
    // AvcAnnexBToMp4, where it is an error.
    EXPECT_EQ(AnnexBToMp4Into(src.data(), 0, nullptr, 0), 0u);
}

// The next 3- or 4-byte start code, as the byte-by-byte definition gives it:
// the first 00 00 01 at or after `from` with a byte after it, a byte earlier
// when a zero at or after `from` stands before it. Data dense with zeros and
// ones, every start position.
TEST(SVNal, NextStartCodeSameAsAPlainScan)
{
    remuxel_test::Rng rng(53);
    for (int round = 0; round < 300; ++round) {
        const size_t len = static_cast<size_t>(rng.below(64));
        std::vector<uint8_t> p(len);
        for (uint8_t& b : p) {
            const uint64_t r = rng.below(8);
            // Half of the bytes are zero, a quarter are one and the rest are drawn from the whole
            // byte range, which makes start codes and runs of zeros frequent in strings shorter
            // than 64 bytes.
            b = r < 4 ? 0 : (r < 6 ? 1 : static_cast<uint8_t>(rng.below(256)));
        }
        // Starting at len and at len + 1 is included on purpose: a search from the end or beyond
        // it must answer len, without reading the data.
        for (size_t from = 0; from <= len + 1; ++from) {
            size_t plain = len;
            // The strict comparison demands a byte after the code, so a start code that ends the
            // data does not count.
            for (size_t j = from; j + 3 < len; ++j) {
                if (p[j] == 0 && p[j + 1] == 0 && p[j + 2] == 1) {
                    // The j > from test keeps the answer from falling before the start position.
                    // For 00 00 00 01 65 the code sits at 1: a search from 0 answers 0, because
                    // the zero before it belongs to the code, while a search from 1 answers 1.
                    plain = j > from && p[j - 1] == 0 ? j - 1 : j;
                    break;
                }
            }
            ASSERT_EQ(Tavemo::Codec::NextNalStart(p.data(), len, from), plain) << "round " << round << " from " << from;
        }
    }
}

// The start-code search goes 64 bytes at a time: on strings long enough for
// several of its blocks it answers what a byte-by-byte scan answers, whether
// zeros are dense (pairs in nearly every block, codes across block edges) or
// rare (most blocks passed over whole), for every start and tail reserve.
TEST(SVNal, FindStartCodeOverLongStringsSameAsAPlainScan)
{
    struct Case {
        const char* name;
        int zeroInEight;  // chance of a zero byte, and again of a one, in eighths
    };
    // With 4, half of the bytes are zero. With 0, the draw gives no zeros at all and three
    // quarters ones, so the only zeros are those planted below.
    const Case cases[] = {{"dense", 4}, {"sparse", 0}};
    remuxel_test::Rng rng(5364);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 60; ++round) {
            // Lengths run from 64 to 263 bytes, so there is at least one whole 64-byte block and
            // often several with a tail that does not fill one.
            const size_t len = 64 + static_cast<size_t>(rng.below(200));
            std::vector<uint8_t> data(len);
            for (uint8_t& b : data) {
                const uint64_t r = rng.below(8);
                b = static_cast<int>(r) < c.zeroInEight ? 0 : (r < 6 ? 1 : static_cast<uint8_t>(2 + rng.below(254)));
            }
            // Only the sparse case gets planted codes, up to three. Drawing the place below len -
            // 2 keeps all three bytes inside the string. Two may overlap and spoil each other,
            // which does no harm because the plain scan judges the final bytes.
            for (uint64_t codes = rng.below(4); c.zeroInEight == 0 && codes > 0; --codes) {
                const size_t at = static_cast<size_t>(rng.below(len - 2));
                data[at] = 0;
                data[at + 1] = 0;
                data[at + 2] = rng.below(4) == 0 ? 3 : 1;  // now and then a near miss
            }
            for (size_t from = 0; from <= len + 1; ++from) {
                // need is the number of bytes that must follow the code. In 64 bytes, a code at 61
                // is found with need 0, since 61 + 3 is 64, but with need 1 the answer is the
                // length, as for no match.
                for (size_t need = 0; need <= 2; ++need) {
                    size_t plain = len;
                    for (size_t j = from; j + 3 + need <= len; ++j) {
                        if (data[j] == 0 && data[j + 1] == 0 && data[j + 2] == 1) {
                            plain = j;
                            break;
                        }
                    }
                    // Unlike NextNalStart, this search answers the position of 00 00 01 itself and
                    // does not step back over a zero in front of it.
                    ASSERT_EQ(Tavemo::Utils::FindStartCode(data.data(), len, from, need), plain)
                        << "round " << round << " from " << from << " need " << need;
                }
            }
        }
    }
}

// Many small NAL units (each start code adds a byte) no longer overflow a
// work area sized from the input: the exact size is known beforehand.
TEST(SVNal, ManyUnitsAreNotDropped)
{
    // Each unit is 6 bytes with a three-byte start code, so it turns into 7: 1800 bytes in, 2100
    // out. The second payload byte carries the unit's number, to show later that none is lost or
    // out of order.
    std::vector<uint8_t> src;
    for (int i = 0; i < 300; ++i) {
        const uint8_t unit[] = {0x00, 0x00, 0x01, 0x06, static_cast<uint8_t>(i), 0x80};
        src.insert(src.end(), unit, unit + sizeof unit);
    }
    std::vector<uint8_t> out = AnnexBToMp4(src.data(), static_cast<uint32_t>(src.size()));
    EXPECT_EQ(out.size(), src.size() + 300);
    size_t units = 0;
    // The walk trusts only the length fields: each step reads a length and jumps over it and its
    // unit. One wrong length would throw off all later reads, so it is asserted, not just
    // expected.
    for (size_t at = 0; at + 4 <= out.size(); ++units) {
        // The first byte is cast before the shift because a promoted int would overflow for values
        // of 0x80 and above.
        uint32_t len = (uint32_t(out[at]) << 24) | (out[at + 1] << 16) | (out[at + 2] << 8) | out[at + 3];
        ASSERT_EQ(len, 3u);
        // at + 5 is the second payload byte, after the four-byte length and the NAL header. The
        // cast wraps the counter at 256, just as it did when the units were built.
        EXPECT_EQ(out[at + 5], static_cast<uint8_t>(units));
        at += 4 + len;
    }
    EXPECT_EQ(units, 300u);
}

TEST(SVNal, ParameterSetExtraction)
{
    // The access unit delimiter comes first, so the extractors have to search by NAL type and
    // cannot take the first unit. The result is the bare unit, with neither start code nor length.
    const std::vector<uint8_t> src = unhex("00000001" "09f0" "00000001" "674d401f" "00000001" "68ee3c80" "000001" "6588");
    uint8_t out[16] = {};
    EXPECT_EQ(AvcExtractSps(src.data(), static_cast<uint32_t>(src.size()), out, 16), 4u);
    EXPECT_EQ(hex(out, 4), "674d401f");
    EXPECT_EQ(AvcExtractPps(src.data(), static_cast<uint32_t>(src.size()), out, 16), 4u);
    EXPECT_EQ(hex(out, 4), "68ee3c80");
    // An output that is too small gives 0, the same answer as for a set that is not found, and no
    // shortened unit. Only the null destination is kToolError.
    EXPECT_EQ(AvcExtractSps(src.data(), static_cast<uint32_t>(src.size()), out, 3), 0u) << "does not fit";
    EXPECT_EQ(AvcExtractSps(src.data(), static_cast<uint32_t>(src.size()), nullptr, 3), kToolError);
    EXPECT_EQ(AvcExtractSps(src.data(), 2, out, 16), 0u);

    // The HEVC type sits in bits 1 to 6 of the first byte: 0x40 is 32 (VPS), 0x42 is 33 (SPS),
    // 0x44 is 34 (PPS) and 0x4e is 39 (SEI). Unlike the AVC extractors, these put a two-byte
    // big-endian length before the unit, so four payload bytes return 6.
    const std::vector<uint8_t> hevc = unhex("00000001" "40010c01" "00000001" "42010101" "000001" "4401c1" "000001" "4e0105" "00000126" "01af");
    EXPECT_EQ(HevcExtractVps(hevc.data(), static_cast<uint32_t>(hevc.size()), out, 16), 6u);
    EXPECT_EQ(hex(out, 6), "000440010c01");
    EXPECT_EQ(HevcExtractSps(hevc.data(), static_cast<uint32_t>(hevc.size()), out, 16), 6u);
    EXPECT_EQ(hex(out, 6), "000442010101");
    EXPECT_EQ(HevcExtractPps(hevc.data(), static_cast<uint32_t>(hevc.size()), out, 16), 5u);
    EXPECT_EQ(hex(out, 5), "00034401c1");
    EXPECT_EQ(HevcExtractSei(hevc.data(), static_cast<uint32_t>(hevc.size()), out, 16), 5u);
    // The room must hold the length field as well: the PPS is 3 bytes but needs 5, so 4 is too
    // little.
    EXPECT_EQ(HevcExtractPps(hevc.data(), static_cast<uint32_t>(hevc.size()), out, 4), 0u);
}

// ------------------------------------------------------ parameter sets

struct VideoCase {
    const char* name;
    const char* codec;   // ffmpeg encoder
    const char* ext;
    // Chooses the parser under test: 1 is MPEG-4 Part 2 and 12 is HEVC, while any other value,
    // here 2, goes to the AVC parser.
    int32_t encodetype;
    const char* size;
    const char* sar;     // setsar argument, "" for none
    const char* pixfmt;
    // Added after the codec and before the output path, since ffmpeg applies output options to the
    // file named after them.
    std::vector<std::string> extra;
};

// Expected SAR in our terms from ffprobe's: square and unknown are both 0/0
// or 1/1 (the display width then equals the coded width).
bool SameAspect(const std::string& ffprobeSar, int32_t w, int32_t h)
{
    // A parser may report 0/0, 1/1 or 0/1 for square pixels. Any other ratio is compared as text,
    // so it must already be in lowest terms: 7/5 matches "7:5", but 14/10 would not.
    if (ffprobeSar.empty() || ffprobeSar == "0:1" || ffprobeSar == "1:1")
        return (w == 0 && h == 0) || (w == 1 && h == 1) || (w == 0 && h == 1);
    return ffprobeSar == std::to_string(w) + ":" + std::to_string(h);
}

class SVVideoInfo : public ::testing::TestWithParam<VideoCase> {};

TEST_P(SVVideoInfo, MatchesFfprobe)
{
    const VideoCase& c = GetParam();
    remuxel_test::TempDir dir("vinfo");
    std::string path = dir.file(std::string("v.") + c.ext);
    // The setsar filter is added only when the case names a ratio; with an empty string the
    // encoder keeps the square pixels of the test source.
    std::string filter = std::string("format=") + c.pixfmt + (c.sar[0] ? std::string(",setsar=") + c.sar : "");
    std::vector<std::string> args = {"-f", "lavfi", "-i", std::string("testsrc=size=") + c.size + ":rate=25",
                                     "-frames:v", "3", "-vf", filter, "-c:v", c.codec};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back(path);
    ASSERT_TRUE(remuxel_test::ffmpeg(args));
    nlohmann::json probe = remuxel_test::ffprobeJson({"-show_streams", path});
    ASSERT_EQ(probe["streams"].size(), 1u);
    const auto& st = probe["streams"][0];
    // ffprobe can leave this field out. The empty string then counts as square in SameAspect.
    std::string sar = st.contains("sample_aspect_ratio") ? st["sample_aspect_ratio"].get<std::string>() : "";
    std::vector<EsFrame> frames = CutFrames(path);
    ASSERT_FALSE(frames.empty());
    // The first frame of these raw streams carries the parameter sets ahead of the picture, which
    // is what the parsers below search for. A later frame may hold none.
    const std::vector<uint8_t>& key = frames[0].bytes;

    VideoCodecInfo info;
    // The MPEG-4 parser answers with a bool, the other two with 0 for success, so the checks
    // differ. The frame rate is compared only for HEVC and AVC.
    if (c.encodetype == 1) {
        CMPEG4ESParser parser;
        ASSERT_TRUE(parser.Mpeg4ESParser(key.data(), static_cast<uint32_t>(key.size()), &info));
    } else if (c.encodetype == 12) {
        ASSERT_EQ(HevcFindAndParseSps(key.data(), static_cast<uint32_t>(key.size()), &info), 0);
        EXPECT_EQ(info.frame_rate, 25);
    } else {
        ASSERT_EQ(AvcFindAndParseSps(key.data(), static_cast<uint32_t>(key.size()), &info), 0);
        EXPECT_EQ(info.frame_rate, 25);
    }
    EXPECT_EQ(info.width, st["width"].get<int>());
    EXPECT_EQ(info.height, st["height"].get<int>());
    EXPECT_TRUE(SameAspect(sar, info.aspect_width, info.aspect_height))
        << "ffprobe " << sar << " ours " << info.aspect_width << "/" << info.aspect_height;
    // The same frame goes through the entry point that picks the parser from the codec number. It
    // fills width first, then height, and must agree with ffprobe just as the direct parser call
    // does.
    uint32_t aspect[2] = {};
    EXPECT_EQ(GetVideoCodecInfo(c.encodetype, key.data(), static_cast<uint32_t>(key.size()), aspect), 0);
    EXPECT_TRUE(SameAspect(sar, static_cast<int32_t>(aspect[0]), static_cast<int32_t>(aspect[1])));
    if (c.encodetype == 12) {
        uint8_t sps[256];
        // The result starts with the two-byte length, so n must exceed 2 before sps + 2 and n - 2
        // are used; otherwise the subtraction would wrap or leave an empty unit.
        uint32_t n = HevcExtractSps(key.data(), static_cast<uint32_t>(key.size()), sps, sizeof sps);
        ASSERT_GT(n, 2u);
        HvcCHeader hvcc;
        CH265ESParser parser;
        ASSERT_EQ(parser.parseSPSForHvcC(sps + 2, static_cast<int>(n - 2), &hvcc), 0);
        EXPECT_EQ(hvcc.levelIdc, st["level"].get<int>());
        // The low five bits hold the profile number: 1 is Main, for 4:2:0 video, and 4 is the
        // range extensions profile, which 4:4:4 needs.
        EXPECT_EQ(hvcc.profile & 0x1F, std::string(c.pixfmt) == "yuv420p" ? 1 : 4);
        // The hvcC layout sets the unused high bits to one. Chroma format 1 (4:2:0) becomes 0xFC |
        // 1 = 0xFD, and 3 (4:4:4) becomes 0xFF. Likewise, a bit depth of 8 is stored as 0 with
        // five ones above it, 0xF8.
        EXPECT_EQ(hvcc.chromaFormat, std::string(c.pixfmt) == "yuv420p" ? 0xFD : 0xFF);
        EXPECT_EQ(hvcc.bitDepthLumaMinus8, 0xF8);
    }
}

const std::vector<std::string> kX265Quiet = {"-x265-params", "log-level=error"};
const std::vector<std::string> kRawMpeg4 = {"-f", "m4v"};  // a raw elementary stream, not the M4V container

// GoogleTest finds this overload by argument type and prints the case name in failures in place of
// a dump of the struct's bytes.
void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SVVideoInfo,
    ::testing::Values(
        VideoCase{"x264_plain", "libx264", "h264", 2, "320x240", "", "yuv420p", {}},
        VideoCase{"x264_cropped", "libx264", "h264", 2, "318x238", "", "yuv420p", {}},
        VideoCase{"x264_table_sar", "libx264", "h264", 2, "320x240", "4/3", "yuv420p", {}},
        VideoCase{"x264_extended_sar", "libx264", "h264", 2, "352x288", "7/5", "yuv420p", {}},
        VideoCase{"x264_444_odd_crop", "libx264", "h264", 2, "321x241", "", "yuv444p", {}},
        VideoCase{"x264_422_crop", "libx264", "h264", 2, "318x238", "", "yuv422p", {}},
        VideoCase{"x264_interlaced", "libx264", "h264", 2, "320x240", "", "yuv420p",
                  {"-x264-params", "interlaced=1"}},
        VideoCase{"x265_plain", "libx265", "hevc", 12, "320x240", "", "yuv420p", kX265Quiet},
        VideoCase{"x265_cropped", "libx265", "hevc", 12, "318x238", "", "yuv420p", kX265Quiet},
        VideoCase{"x265_extended_sar", "libx265", "hevc", 12, "320x240", "7/5", "yuv420p", kX265Quiet},
        VideoCase{"x265_table_sar", "libx265", "hevc", 12, "320x240", "16/11", "yuv420p", kX265Quiet},
        VideoCase{"x265_444", "libx265", "hevc", 12, "320x240", "", "yuv444p", kX265Quiet},
        VideoCase{"mpeg4_square", "mpeg4", "m4v", 1, "320x240", "", "yuv420p", kRawMpeg4},
        VideoCase{"mpeg4_table_par", "mpeg4", "m4v", 1, "352x288", "12/11", "yuv420p", kRawMpeg4},
        VideoCase{"mpeg4_extended_par", "mpeg4", "m4v", 1, "320x240", "7/5", "yuv420p", kRawMpeg4}),
    [](const ::testing::TestParamInfo<VideoCase>& info) { return std::string(info.param.name); });

TEST(SVMpeg4, NoVolHeaderAndDecoderConfig)
{
    // A lone VOP start code with picture data and no VOL header: the parser must refuse it, and
    // the configuration search must answer -1.
    const std::vector<uint8_t> vop = unhex("000001b6" "1060a1b2c3d4e5f6");
    VideoCodecInfo info;
    CMPEG4ESParser parser;
    EXPECT_FALSE(parser.Mpeg4ESParser(vop.data(), static_cast<uint32_t>(vop.size()), &info));
    uint32_t start = 0, length = 0;
    EXPECT_EQ(Tavemo::Codec::FindMpeg4DecoderConfig(static_cast<uint32_t>(vop.size()), vop.data(), &start, &length), -1);
    EXPECT_EQ(Tavemo::Codec::FindMpeg4DecoderConfig(3, vop.data(), &start, &length), -1) << "short input";

    // One junk byte, then four headers of 5, 5, 4 and 6 bytes, then the VOP. The configuration
    // starts at 1 and is 20 bytes long; the return value 21 is the offset of the VOP start code,
    // where the configuration ends.
    const std::vector<uint8_t> config = unhex("aa" "000001b001" "000001b509" "00000100" "00000120aabb" "000001b6" "1122334455");
    EXPECT_EQ(Tavemo::Codec::FindMpeg4DecoderConfig(static_cast<uint32_t>(config.size()), config.data(), &start, &length), 21);
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(length, 20u);
}

// ------------------------------------------------------------ audio

// The concatenated payload of an ffmpeg-made audio file and its packet sizes.
struct AudioFixture {
    // The sizes add up to the length of bytes, in stream order. Both are empty when the fixture
    // could not be made, so each test asserts a minimum number of frames before it compares
    // anything.
    std::vector<uint8_t> bytes;
    std::vector<int> sizes;
};

AudioFixture MakeAudio(const remuxel_test::TempDir& dir, const std::string& name, const std::vector<std::string>& enc,
                       int seconds)
{
    std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" +
                                                              std::to_string(seconds)};
    args.insert(args.end(), enc.begin(), enc.end());
    AudioFixture f;
    const std::string made = remuxel_test::cachedFixture("tools-" + name, args);
    if (made.empty() || !remuxel_test::copyFixture(made, dir.file(name)))
        return f;
    // The frame borders come from CutFrames, not from the splitter under test, so the sizes are an
    // independent reference.
    for (const EsFrame& fr : CutFrames(made)) {
        f.sizes.push_back(static_cast<int>(fr.bytes.size()));
        f.bytes.insert(f.bytes.end(), fr.bytes.begin(), fr.bytes.end());
    }
    return f;
}

// Runs the splitter over the whole buffer and gathers the frame lengths. It moves on by the bytes
// used, not by the frame length, because used also covers any bytes passed over before the frame.
std::vector<int> SplitAll(const std::vector<uint8_t>& bytes, int32_t encodetype)
{
    std::vector<int> sizes;
    const uint8_t* p = bytes.data();
    int left = static_cast<int>(bytes.size());
    while (left > 0) {
        // Cleared on each round so that a null after the call means no further frame was found,
        // and the loop ends there.
        const uint8_t* frame = nullptr;
        int len = 0;
        int used = SplitAudioFrame(p, left, encodetype, &frame, &len);
        if (!frame)
            break;
        sizes.push_back(len);
        p += used;
        left -= used;
    }
    return sizes;
}

TEST(SVAudio, AdtsSplitMatchesFfprobe)
{
    remuxel_test::TempDir dir("adts");
    AudioFixture f = MakeAudio(dir, "a.aac", {"-c:a", "aac", "-b:a", "96k", "-f", "adts"}, 2);
    // Two seconds at 48000 Hz with 1024 samples a frame make about 94 frames, so 80 leaves room
    // while still catching a failed or cut-off encode.
    ASSERT_GT(f.sizes.size(), 80u);
    EXPECT_EQ(SplitAll(f.bytes, Tavemo::Media::Audio::kAac), f.sizes);
    EXPECT_EQ(Tavemo::Codec::CountAdtsFrames(f.bytes.data(), f.bytes.size(), Tavemo::Codec::CutFrame::kCounted), static_cast<int>(f.sizes.size()));

    // The same frames with a CRC after the header (protection_absent 0, 9-byte header).
    std::vector<uint8_t> crc;
    std::vector<int> crcSizes;
    size_t at = 0;
    for (int size : f.sizes) {
        // Each frame is copied and given a longer header, so the whole stream has to be rebuilt:
        // all the later frames move by two more bytes.
        std::vector<uint8_t> fr(f.bytes.begin() + static_cast<long>(at), f.bytes.begin() + static_cast<long>(at + size));
        at += static_cast<size_t>(size);
        int len = size + 2;
        fr[1] &= 0xFE;
        // The 13-bit frame length spans three bytes: two bits in byte 3, eight in byte 4 and three
        // at the top of byte 5, and the masks keep the neighbouring fields. For a length of 300
        // these parts are 0, 0x25 and 4, so byte 5 gets 0x80 in its top bits.
        fr[3] = static_cast<uint8_t>((fr[3] & 0xFC) | ((len >> 11) & 3));
        fr[4] = static_cast<uint8_t>(len >> 3);
        fr[5] = static_cast<uint8_t>(((len & 7) << 5) | (fr[5] & 0x1F));
        // The CRC goes right behind the seven fixed header bytes. It is a constant pattern, not
        // computed from the frame, so splitting must not depend on a matching checksum.
        fr.insert(fr.begin() + 7, {0x5A, 0xA5});
        crc.insert(crc.end(), fr.begin(), fr.end());
        crcSizes.push_back(len);
    }
    EXPECT_EQ(SplitAll(crc, Tavemo::Media::Audio::kAac), crcSizes);
    EXPECT_EQ(Tavemo::Codec::CountAdtsFrames(crc.data(), crc.size(), Tavemo::Codec::CutFrame::kCounted), static_cast<int>(crcSizes.size()));

    AdtsHeaderInfo header;
    EXPECT_EQ(ParseAdtsHeader(f.bytes.data(), static_cast<int>(f.bytes.size()), &header), f.sizes[0]);
    EXPECT_EQ(header.sample_rate, 48000);
    // The sine source is mono, hence channel configuration 1.
    EXPECT_EQ(header.channel_configuration, 1);
    EXPECT_EQ(header.length, f.sizes[0]);
}

TEST(SVAudio, AdtsEdgeCases)
{
    // A header whose length field is 5 is passed over; the real frame after it is found.
    std::vector<uint8_t> data = unhex("fff15080" "00bffc" "fff15080" "0c1ffc" "0000000000000000000000000000000000000000000000");
    // Leaves 103 bytes: a seven-byte false header and 96 bytes from the second one on. The length
    // bytes are then written out one by one. A length of 5 is shorter than the header itself and
    // so cannot be a frame.
    data.resize(7 + 0x60);
    const uint8_t* frame = nullptr;
    int len = 0;
    data[3] = 0x80;
    data[4] = 0x00;
    data[5] = 0xBF;  // length 5
    data[7 + 3] = 0x80;
    data[7 + 4] = 0x0B;
    data[7 + 5] = 0x1F;  // length 0x58 = 88
    int used = split_aac_frame(data.data(), static_cast<int>(data.size()), &frame, &len);
    EXPECT_EQ(frame, data.data() + 7);
    EXPECT_EQ(len, 88);
    // The 7 bytes passed over count as used along with the 88 of the frame, which leaves 8 bytes
    // for the next call.
    EXPECT_EQ(used, 95);
    // A frame that runs past the data: everything consumed, no frame.
    used = split_aac_frame(data.data() + 7, 50, &frame, &len);
    EXPECT_EQ(used, 50);
    EXPECT_EQ(frame, nullptr);
    // Null data is answered as if all of it had been consumed, so a loop like SplitAll's comes to
    // an end. G.711 has no frame headers, so the whole input is one frame.
    EXPECT_EQ(SplitAudioFrame(nullptr, 10, Tavemo::Media::Audio::kAac, &frame, &len), 10);
    EXPECT_EQ(SplitAudioFrame(data.data(), 9, Tavemo::Media::Audio::kG711A, &frame, &len), 9);
    EXPECT_EQ(len, 9);
}

struct Mp2Case {
    const char* name;
    int rate;
    // Written as ffmpeg takes it, such as "128k". The number in front, times 1000, is later
    // compared with the bit rate in the header.
    const char* bitrate;
};

class SVMp2 : public ::testing::TestWithParam<Mp2Case> {};

TEST_P(SVMp2, SplitAndCountMatchFfprobe)
{
    const Mp2Case& c = GetParam();
    remuxel_test::TempDir dir("mp2");
    AudioFixture f = MakeAudio(dir, "a.mp2", {"-ar", std::to_string(c.rate), "-c:a", "mp2", "-b:a", c.bitrate}, 2);
    ASSERT_GT(f.sizes.size(), 20u);
    EXPECT_EQ(SplitAll(f.bytes, Tavemo::Media::Audio::kMpegAudio), f.sizes);
    int version = 0, layer = 0;
    int n = CountMpegAudioFrames(f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), c.rate, &version, &layer);
    EXPECT_EQ(n, static_cast<int>(f.sizes.size()));
    // A record's rate that is wrong or unknown (half, double, none) counts
    // the same frames: each is as long as its own header says.
    for (int wrong : {c.rate / 2, c.rate * 2, 0})
        EXPECT_EQ(CountMpegAudioFrames(f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), wrong, nullptr, nullptr),
                  n)
            << wrong;
    EXPECT_EQ(layer, 2);
    // The version is the two-bit code from the frame header, not the MPEG number: 3 is MPEG-1 and
    // 2 is MPEG-2, whose sampling rates lie below 32000 Hz.
    EXPECT_EQ(version, c.rate >= 32000 ? 3 : 2);
    SVFrameInfo frame{};
    frame.encodetype = Tavemo::Media::Audio::kMpegAudio;
    frame.frame_pointer = f.bytes.data();
    frame.frame_size = static_cast<uint32_t>(f.bytes.size());
    frame.samplespersec = c.rate;
    // The duration is in milliseconds and covers all frames in the buffer. A Layer II frame holds
    // 1152 samples in both versions, so at 48000 Hz each one adds 24 ms.
    EXPECT_NEAR(GetAudioFrameDuration(&frame), n * 1152 * 1000.0 / c.rate, 1e-6);
    MpegAudioHeaderInfo header;
    ParseMpegAudioHeader(f.bytes.data(), static_cast<int>(f.bytes.size()), &header);
    EXPECT_EQ(header.sample_rate, c.rate);
    EXPECT_EQ(header.bit_rate, std::stoi(c.bitrate) * 1000);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SVMp2,
                         ::testing::Values(Mp2Case{"mpeg1_44100_128k", 44100, "128k"},
                                           Mp2Case{"mpeg1_48000_192k", 48000, "192k"},
                                           Mp2Case{"mpeg2_24000_64k", 24000, "64k"}),
                         [](const ::testing::TestParamInfo<Mp2Case>& info) { return std::string(info.param.name); });

// Layer III frames have their own bit rates, and MPEG-2 Layer III frames hold
// 576 samples: each frame must be found whole, none merged or split.
TEST(SVAudio, Mp3SplitMatchesFfprobe)
{
    struct Case {
        const char* name;
        int rate;
        const char* bitrate;
    };
    for (const Case& c : {Case{"mpeg1_48000_96k", 48000, "96k"}, Case{"mpeg1_44100_128k_padded", 44100, "128k"},
                          Case{"mpeg2_24000_64k", 24000, "64k"}, Case{"mpeg2_16000_32k", 16000, "32k"},
                          Case{"mpeg25_11025_24k", 11025, "24k"}}) {
        SCOPED_TRACE(c.name);
        remuxel_test::TempDir dir("mp3");
        // The Xing header and the ID3 tag are switched off so that the stream starts with coded
        // audio and holds nothing else for the splitter to step over.
        AudioFixture f = MakeAudio(dir, "a.mp3",
                                   {"-ar", std::to_string(c.rate), "-c:a", "libmp3lame", "-b:a", c.bitrate,
                                    "-write_xing", "0", "-id3v2_version", "0", "-f", "mp3"},
                                   2);
        // The fewest frames come from 11025 Hz: two seconds at 576 samples a frame is about 38,
        // still above the limit.
        ASSERT_GT(f.sizes.size(), 30u);
        EXPECT_EQ(SplitAll(f.bytes, Tavemo::Media::Audio::kMpegAudio), f.sizes);
        // The writers' audio clocks step by these durations.
        SVFrameInfo frame{};
        frame.encodetype = Tavemo::Media::Audio::kMpegAudio;
        frame.frame_pointer = f.bytes.data();
        frame.frame_size = static_cast<uint32_t>(f.bytes.size());
        frame.samplespersec = c.rate;
        // MPEG-1 Layer III holds 1152 samples a frame; the lower rates use MPEG-2 or 2.5 with 576.
        // Taking 1152 there would double the duration.
        const int samples = c.rate >= 32000 ? 1152 : 576;
        EXPECT_NEAR(GetAudioFrameDuration(&frame), f.sizes.size() * samples * 1000.0 / c.rate, 1e-6);
    }
}

TEST(SVAudio, MpegFrameLengthAndScanSafety)
{
    // MPEG-1 Layer II, 128 kbit/s, 44100 Hz: 417 bytes, 418 with padding.
    std::vector<uint8_t> data(500, 0);
    data[0] = 0xFF;
    data[1] = 0xFD;
    // Bit-rate index 8 and sampling index 0, without padding: 144 * 128000 / 44100 is 417.9, cut
    // to 417. Setting bit 1 of this byte, as 0x82 does below, adds the padding byte.
    data[2] = 0x80;
    const uint8_t* frame = nullptr;
    int len = 0;
    EXPECT_EQ(FindMpegAudioFrame(data.data(), 500, &frame, &len), 417);
    EXPECT_EQ(len, 417);
    data[2] = 0x82;
    EXPECT_EQ(FindMpegAudioFrame(data.data(), 500, &frame, &len), 418);
    EXPECT_EQ(FindMpegAudioFrame(data.data(), 400, &frame, &len), 400) << "frame runs past the data";
    EXPECT_EQ(frame, nullptr);
    // A header takes four bytes, so three are consumed without a frame.
    EXPECT_EQ(FindMpegAudioFrame(data.data(), 3, &frame, &len), 3);

    // Short inputs and rates that make a zero frame length end the count.
    int v = 0, l = 0;
    // Three bytes are enough for the count to see one frame, though the 418 bytes it claims are
    // not there; the count does not demand a complete frame as FindMpegAudioFrame does.
    for (uint32_t n = 0; n <= 3; ++n)
        EXPECT_EQ(CountMpegAudioFrames(data.data(), n, 44100, &v, &l), n == 3 ? 1 : 0) << n;
    EXPECT_EQ(CountMpegAudioFrames(data.data(), 500, 0x7FFFFFFF, &v, &l), 1);
    // The frame's length is its header's, whatever rate the caller knows.
    EXPECT_EQ(CountMpegAudioFrames(data.data(), 500, 0, &v, &l), 1);
    EXPECT_EQ(Tavemo::Codec::CountAdtsFrames(data.data(), 0, Tavemo::Codec::CutFrame::kCounted), 0);
    EXPECT_EQ(Tavemo::Codec::CountAdtsFrames(nullptr, 100, Tavemo::Codec::CutFrame::kCounted), 0);

    // The last argument is the header's bit-rate index and the result is in kbit/s. Here 1 means
    // MPEG-1 and 2 MPEG-2. Combinations without an entry and the forbidden index 15 give 0.
    EXPECT_EQ(GetMpegAudioBitrate(1, 2, 8), 128);
    EXPECT_EQ(GetMpegAudioBitrate(2, 2, 8), 64);
    EXPECT_EQ(GetMpegAudioBitrate(1, 3, 8), 0);
    EXPECT_EQ(GetMpegAudioBitrate(1, 2, 15), 0);
    // These arguments are raw header codes, unlike those of GetMpegAudioBitrate: version 3 is
    // MPEG-1, 2 is MPEG-2 and 0 is MPEG-2.5, while layer 1 is Layer III, 2 is Layer II and 3 is
    // Layer I. The reserved codes, version 1 and layer 0, give 0 samples.
    EXPECT_EQ(GetMpegAudioSamplesPerFrame(3, 1), 1152);
    EXPECT_EQ(GetMpegAudioSamplesPerFrame(2, 1), 576);
    EXPECT_EQ(GetMpegAudioSamplesPerFrame(0, 1), 576);
    EXPECT_EQ(GetMpegAudioSamplesPerFrame(2, 2), 1152);
    EXPECT_EQ(GetMpegAudioSamplesPerFrame(3, 3), 384);
    EXPECT_EQ(GetMpegAudioSamplesPerFrame(1, 2), 0);
    EXPECT_EQ(GetMpegAudioSamplesPerFrame(3, 0), 0);
}

TEST(SVAudio, Durations)
{
    struct Case {
        const char* name;
        int32_t encodetype;
        uint32_t size;
        int32_t rate, channels, bits;
        double ms;
    };
    // Raw audio lasts size * 1000 / (rate * channels * bytes per sample) milliseconds: 3200 /
    // (8000 * 2 * 2) is 0.1 s, or 100 ms. A zero or negative factor must give 0, not a division by
    // zero or a negative time. In the big frame, size times 1000 is 8e9, too much for 32 bits.
    const Case cases[] = {
        {"pcm16_stereo_8k", Tavemo::Media::Audio::kPcm16, 3200, 8000, 2, 16, 100.0},
        {"pcm8_mono_8k", Tavemo::Media::Audio::kPcm8, 800, 8000, 1, 8, 100.0},
        {"pcm_no_channels", Tavemo::Media::Audio::kPcm16, 3200, 8000, 0, 16, 0.0},
        {"pcm_no_bits", Tavemo::Media::Audio::kPcm16, 3200, 8000, 2, 0, 0.0},
        {"pcm_negative_channels", Tavemo::Media::Audio::kPcm16, 3200, 8000, -2, 16, 0.0},
        {"g711a_mono_8k", Tavemo::Media::Audio::kG711A, 320, 8000, 1, 8, 40.0},
        {"g711u_stereo_8k", Tavemo::Media::Audio::kG711U, 320, 8000, 2, 8, 20.0},
        {"g711_no_channels", Tavemo::Media::Audio::kG711U, 320, 8000, 0, 8, 0.0},
        {"no_rate", Tavemo::Media::Audio::kG711U, 320, 0, 1, 8, 0.0},
        {"other_codec", 33, 320, 8000, 1, 8, 0.0},
        {"big_pcm_frame", Tavemo::Media::Audio::kPcm16, 8000000, 48000, 2, 16, 8000000 * 1000.0 / 192000},
    };
    // As large as the biggest case, so that each frame_size stays within real memory.
    std::vector<uint8_t> payload(8000000, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVFrameInfo f{};
        f.encodetype = c.encodetype;
        f.frame_pointer = payload.data();
        f.frame_size = c.size;
        f.samplespersec = c.rate;
        f.channels = c.channels;
        f.bitspersample = c.bits;
        EXPECT_NEAR(GetAudioFrameDuration(&f), c.ms, 1e-9);
    }
    // Two ADTS frames at 48000 Hz.
    std::vector<uint8_t> two = unhex("fff14c80" "011ffc" "00" "fff14c80" "011ffc" "00");
    // Each of the two frames declares 8 bytes, a seven-byte header and one of payload. Together
    // they hold 2 * 1024 samples, about 42.67 ms, so the duration follows from the frame count and
    // not from the byte size.
    SVFrameInfo f{};
    f.encodetype = Tavemo::Media::Audio::kAac;
    f.frame_pointer = two.data();
    f.frame_size = static_cast<uint32_t>(two.size());
    f.samplespersec = 48000;
    EXPECT_NEAR(GetAudioFrameDuration(&f), 2048000.0 / 48000, 1e-9);
    EXPECT_EQ(GetAudioFrameDuration(nullptr), 0.0);
}

TEST(SVAudio, AacDecoderConfig)
{
    // The two bytes pack five bits of object type (2, AAC LC), four of frequency index, four of
    // channels and three zeros. 44100 Hz has index 4, so with stereo the bits are 00010 0100 0010
    // 000, which is 1210. The return value is the number of bytes.
    uint8_t out[2] = {};
    EXPECT_EQ(MakeAacDecoderConfig(44100, out, 2), 2);
    EXPECT_EQ(hex(out, 2), "1210");
    EXPECT_EQ(MakeAacDecoderConfig(48000, out, 1), 2);
    EXPECT_EQ(hex(out, 2), "1188");
    EXPECT_EQ(MakeAacDecoderConfig(8000, out, 1), 2);
    EXPECT_EQ(hex(out, 2), "1588");
    EXPECT_EQ(MakeAacDecoderConfig(7350, out, 1), 2);
    EXPECT_EQ(hex(out, 2), "1608");
    // A rate outside the frequency table has no index to store, so nothing can be described and 0
    // comes back.
    EXPECT_EQ(MakeAacDecoderConfig(1234, out, 1), 0);
    EXPECT_EQ(MakeAacDecoderConfig(0, out, 1), 0) << "0 is no sampling frequency";
}

TEST(SVAudio, BitsetFields)
{
    // Bits are counted from the most significant one and the end is exclusive. 0xB4 is 10110100,
    // so bits 2 to 5 are 1101, or 0xD, and an empty range gives 0.
    EXPECT_EQ(BitsetField8(0xB4, 0, 4), 0xBu);
    EXPECT_EQ(BitsetField8(0xB4, 2, 6), 0xDu);
    EXPECT_EQ(BitsetField8(0xB4, 5, 5), 0u);
    const uint8_t be[] = {0x12, 0x34, 0x56, 0x78};
    // The bytes are taken in big-endian order, whatever the machine's own: bits 4 to 11 of 0x1234
    // are 0x23.
    EXPECT_EQ(BitsetField16(be, 4, 12), 0x23u);
    EXPECT_EQ(BitsetField32(be, 0, 32), 0x12345678u);
    // The end lies past the 32 bits and is cut to 32, which leaves the last four bits of 0x78.
    EXPECT_EQ(BitsetField32(be, 28, 40), 0x8u);
}

}  // namespace
