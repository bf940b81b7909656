// Program stream writer and its variants, byte for byte: pack headers with
// 33-bit SCR, the system header a demuxer can skip by its length, maps with
// their CRC (with and without the maker's QXES descriptors), PES splitting,
// time lines and the variants' own rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "PsTestSupport.h"
#include "QXESLayout.h"
#include "SVTime.h"
#include "SorvaneAPI.h"
#include "SorvaneTestSupport.h"
#include "TestSupport.h"
#include "pspacket/CStdsPsPacket.h"

using namespace ps_test;
using remuxel_test::hex;
using remuxel_test::unhex;

namespace {

// 00 00 00 01 + NAL header + body bytes that hold no start code.
std::vector<uint8_t> Nal(uint8_t header, size_t bodyLength, bool fourByteCode = true)
{
    std::vector<uint8_t> n = fourByteCode ? std::vector<uint8_t>{0, 0, 0, 1} : std::vector<uint8_t>{0, 0, 1};
    n.push_back(header);
    for (size_t i = 0; i < bodyLength; ++i)
        n.push_back(static_cast<uint8_t>(0x10 + i % 0xE0));
    return n;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An H.264 key frame: SPS, PPS and an IDR slice.
std::vector<uint8_t> H264Key(size_t sliceBody = 200) { return Cat({Nal(0x67, 12), Nal(0x68, 4), Nal(0x65, sliceBody)}); }
std::vector<uint8_t> H264P(size_t sliceBody = 100) { return Nal(0x41, sliceBody); }

// A one-frame ADTS AAC payload (LC, 16 kHz, mono) of the given length.
std::vector<uint8_t> Adts(size_t length = 64)
{
    std::vector<uint8_t> a(length, 0x21);
    a[0] = 0xFF;
    a[1] = 0xF1;
    a[2] = static_cast<uint8_t>((1 << 6) | (8 << 2));  // LC, sampling index 8 (16000)
    a[3] = static_cast<uint8_t>((1 << 6) | ((length >> 11) & 3));
    a[4] = static_cast<uint8_t>(length >> 3);
    a[5] = static_cast<uint8_t>(((length & 7) << 5) | 0x1F);
    a[6] = 0xFC;
    return a;
}

// The local time zone of the packed date-times, fixed for the test.
struct UtcZone {
    std::string old;
    bool had = false;
    UtcZone()
    {
        if (const char* tz = getenv("TZ")) {
            old = tz;
            had = true;
        }
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    ~UtcZone()
    {
        if (had)
            setenv("TZ", old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
};

// 2020-03-16 12:34:56 UTC.
constexpr uint32_t kWallClock = 1584362096;

}  // namespace

// --------------------------------------------------------------- pack header

// Reaches the pack header of the standard package with a chosen SCR.
class PackHeaderProbe : public Tavemo::Sorvane::CStdsPsPacket {
public:
    std::vector<uint8_t> Header(int64_t scr, bool stuffing)
    {
        m_scr = scr;
        Tavemo::Sorvane::CSVBuffer out;
        EXPECT_GT(WritePackHeader(out, stuffing), 0);
        return std::vector<uint8_t>(out.Data(), out.Data() + out.Length());
    }
};

TEST(PsPackHeader, ScrBitsTable)
{
    struct Case {
        const char* name;
        int64_t scr;
        bool stuffing;
        const char* bytes;
    };
    const Case cases[] = {
        {"zero: only marker bits", 0, false, "000001ba44000400040100601bf8"},
        {"one tick", 1, false, "000001ba440004000c0100601bf8"},
        {"one second", 90000, false, "000001ba440016fc840100601bf8"},
        {"all of the low 32 bits", 0xFFFFFFFFll, false, "000001ba5ffffffffc0100601bf8"},
        {"bit 32 alone", 1ll << 32, false, "000001ba64000400040100601bf8"},
        {"all 33 bits", (1ll << 33) - 1, false, "000001ba7ffffffffc0100601bf8"},
        {"wraps modulo 2^33", (1ll << 33) + 5, false, "000001ba440004002c0100601bf8"},
        {"with two stuffing bytes", 0, true, "000001ba44000400040100601bfaffff"},
    };
    PackHeaderProbe probe;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> h = probe.Header(c.scr, c.stuffing);
        EXPECT_EQ(hex(h), c.bytes);
        EXPECT_EQ(PackScr(h), static_cast<uint64_t>(c.scr) & ((1ull << 33) - 1));
    }
}

// ----------------------------------------------------------------- time line

TEST(PsTimeLine, FirstFrameStartsOneSecondAfterItsStamp)
{
    PsWriter w(SV_PACKAGE_PS);
    std::vector<uint8_t> key = H264Key(30000);
    std::vector<PsUnit> units;
    ASSERT_EQ(w.Put(VideoFrame(4, 0, key, 40), &units), SV_OK);
    ASSERT_EQ(Codes(units), "BA BB BC E0 E0 E0");
    PesFields first = ReadPesUnit(units[3]);
    EXPECT_TRUE(first.hasPts && first.hasDts);
    EXPECT_EQ(first.pts, 93600u);
    EXPECT_EQ(first.dts, 93600u - 90000 / 25);
    // The pack's clock runs half a second ahead of the decoding time.
    EXPECT_EQ(PackScr(units[0].bytes), 93600u - 90000 / 25 - 45000);
    for (size_t i = 4; i < units.size(); ++i)
        EXPECT_FALSE(ReadPesUnit(units[i]).hasPts) << "only the first PES of a frame is stamped";

    // Frames step by their stamps; the info record carries the PTS in ms.
    ASSERT_EQ(w.Put(VideoFrame(4, 1, H264P(), 80), &units), SV_OK);
    EXPECT_EQ(Codes(units), "BA E0");
    EXPECT_EQ(ReadPesUnit(units[1]).pts, 97200u);
    EXPECT_TRUE(w.rx.blocks.back().viaEx);
    EXPECT_EQ(w.rx.blocks.back().info.pts, 1080);
    EXPECT_EQ(w.rx.blocks.back().info.dts, -1);
}

TEST(PsTimeLine, RecordingsPastTwoToThe32TicksKeepBit32)
{
    // 50 000 s of stamps: the PTS (4 500 090 000 ticks) needs 33 bits.
    PsWriter w(SV_PACKAGE_PS);
    std::vector<uint8_t> aac = Adts(3075);
    std::vector<PsUnit> units;
    ASSERT_EQ(w.Put(AudioFrame(26, aac, 50000000u), &units), SV_OK);
    ASSERT_EQ(Codes(units), "BA BB BC C0");
    const uint64_t pts = 4500090000ull;
    EXPECT_EQ(ReadPesUnit(units[3]).pts, pts);
    EXPECT_EQ(PackScr(units[0].bytes), pts - 45000);

    // And the line goes on counting upwards across 2^33 (26.5 hours), in
    // steps a recording's clock may take across a gap.
    const uint32_t laterMs = 100000000u;  // 9 000 090 000 ticks
    for (uint32_t ms = 50500000u; ms <= laterMs; ms += 500000u)
        ASSERT_EQ(w.Put(AudioFrame(26, aac, ms), &units), SV_OK);
    EXPECT_EQ(ReadPesUnit(units.back()).pts, (uint64_t(laterMs + 1000) * 90) & ((1ull << 33) - 1));
    EXPECT_EQ(w.rx.blocks.back().info.pts, int64_t(laterMs) + 1000);
}

// After lost audio frames (the sequence jumped) the first audio frame past
// the next key picture starts anew from that picture: at its own distance
// from it on one clock, at the picture's time when its clock jumped.
TEST(PsTimeLine, AudioAfterAGapStartsAnewFromTheKeyPicture)
{
    const struct {
        const char* name;
        uint32_t afterMs;
        bool closedUp;          // at the key picture's time in whole milliseconds
        int64_t ticksAfterKey;  // else
    } cases[] = {
        {"30 ms after the key picture", 7030, false, 2700},
        {"3 s after the key picture", 9999, false, 2999 * 90},
        {"10 ms before the key picture", 6990, false, -900},
        {"a clock jump of 23 s", 30000, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PsWriter w(SV_PACKAGE_PS);
        std::vector<uint8_t> aac = Adts();
        std::vector<PsUnit> units;
        ASSERT_EQ(w.Put(VideoFrame(4, 0, H264Key(), 0)), SV_OK);
        ASSERT_EQ(w.Put(AudioFrame(26, aac, 10)), SV_OK);
        SVFrameInfo gap = AudioFrame(26, aac, 5000);
        gap.status = 1;  // the sequence jumped before this frame
        ASSERT_EQ(w.Put(gap), SV_OK);
        ASSERT_EQ(w.Put(VideoFrame(4, 0, H264Key(), 7000), &units), SV_OK);
        const uint64_t keyPts = ReadPesUnit(units[3]).pts;
        ASSERT_EQ(w.Put(AudioFrame(26, aac, c.afterMs), &units), SV_OK);
        const uint64_t pts = ReadPesUnit(units.back()).pts;
        EXPECT_EQ(pts, c.closedUp ? keyPts / 90 * 90 : uint64_t(int64_t(keyPts) + c.ticksAfterKey));
        // The frames after it step on from there.
        ASSERT_EQ(w.Put(AudioFrame(26, aac, c.afterMs + 64), &units), SV_OK);
        EXPECT_EQ(ReadPesUnit(units.back()).pts, pts + 64 * 90);
    }
}

// The second stream's first frame keeps its distance from the first stream
// when both run on one clock; a stamp far away or none starts at the time
// line's place.
TEST(PsTimeLine, SecondStreamKeepsItsDistanceOnOneClock)
{
    struct Case {
        const char* name;
        bool videoFirst;
        uint32_t firstMs, secondMs;
        uint64_t secondPts;
    };
    const Case cases[] = {
        {"audio a second after the pictures", true, 1000, 2000, 270000},
        {"audio 20 ms before the pictures", true, 1020, 1000, 180000},
        {"pictures a second after the audio", false, 1000, 2000, 270000},
        {"audio ten seconds away: a clock of its own", true, 1000, 11000, 180000},
        {"audio without a stamp", true, 1000, 0, 180000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PsWriter w(SV_PACKAGE_PS);
        std::vector<uint8_t> aac = Adts();
        std::vector<PsUnit> units;
        auto video = [&](uint32_t ms) { return w.Put(VideoFrame(4, 0, H264Key(), ms), &units); };
        auto audio = [&](uint32_t ms) { return w.Put(AudioFrame(26, aac, ms), &units); };
        ASSERT_EQ(c.videoFirst ? video(c.firstMs) : audio(c.firstMs), SV_OK);
        ASSERT_EQ(c.videoFirst ? audio(c.secondMs) : video(c.secondMs), SV_OK);
        const uint8_t code = c.videoFirst ? 0xC0 : 0xE0;
        bool found = false;
        for (const PsUnit& u : units) {
            if (u.code == code && ReadPesUnit(u).hasPts) {
                EXPECT_EQ(ReadPesUnit(u).pts, c.secondPts);
                found = true;
                break;
            }
        }
        EXPECT_TRUE(found);
    }
}

// The pack clock of streams whose frames the old clock (each frame's SCR its
// decoding time less its size at 307500 bytes/s) moved back: pictures of a
// megabyte after audio, audio frames packed up to 300 ms ahead of their time
// beside the pictures, and a pause of both streams. The SCR never goes back,
// no pack's bytes at its declared rate run past the next pack's SCR, and
// every pack comes before the frame in it is decoded.
TEST(PsClock, RunsForwardWithinTheDeclaredRate)
{
    struct Frame {
        char kind;  // 'K' key picture, 'P' picture, 'A' audio
        uint32_t ms;
        size_t size;
    };
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        uint32_t leastRate;  // bytes/s some pack must declare
    };
    auto pictures = [](uint32_t count, size_t size, int audioLeadMs) {
        std::vector<Frame> f;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t ms = 1000 + i * 40;
            f.push_back({'A', static_cast<uint32_t>(int(ms) + audioLeadMs), 371});
            f.push_back({i % 12 == 0 ? 'K' : 'P', ms, i % 12 == 0 ? size : size / 4});
            f.push_back({'A', static_cast<uint32_t>(int(ms) + audioLeadMs + 21), 371});
        }
        return f;
    };
    std::vector<Frame> paused = pictures(12, 20000, 0);
    for (Frame f : pictures(12, 20000, 0)) {
        f.ms += 5000;
        paused.push_back(f);
    }
    const Case cases[] = {
        // A key picture of a megabyte, then a quarter of one every 40 ms.
        {"megabyte pictures after audio", pictures(6, 1000000, 0), 6000000},
        {"small pictures", pictures(30, 20000, 0), 0},
        {"audio packed 300 ms ahead", pictures(30, 60000, 300), 0},
        {"audio packed 300 ms behind", pictures(30, 60000, -300), 0},
        {"a pause of five seconds", paused, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PsWriter w(SV_PACKAGE_PS);
        uint32_t sequence = 0;
        for (const Frame& f : c.frames) {
            if (f.kind == 'A') {
                ASSERT_EQ(w.Put(AudioFrame(26, Adts(f.size), f.ms)), SV_OK);
                continue;
            }
            const std::vector<uint8_t> payload = f.kind == 'K' ? H264Key(f.size) : H264P(f.size);
            SVFrameInfo v = VideoFrame(4, f.kind == 'K' ? 0 : 1, payload, f.ms);
            v.sequence = ++sequence;
            ASSERT_EQ(w.Put(v), SV_OK);
        }
        const std::vector<uint8_t> file = w.rx.File();
        size_t packs = 0;
        EXPECT_EQ(remuxel_test::psClockFaults(file, &packs), "");
        EXPECT_EQ(packs, c.frames.size());
        uint32_t highest = 0;
        for (const PsUnit& u : OfCode(WalkPs(file), kPackCode))
            highest = std::max<uint32_t>(highest, ((u.bytes[10] << 14) | (u.bytes[11] << 6) | (u.bytes[12] >> 2)) * 50);
        EXPECT_GE(highest, c.leastRate);
        EXPECT_LE(highest, 0x10CD64u * 50) << "within the system header's rate bound";
    }
}

// --------------------------------------------------- system header and maps

TEST(PsLayout, KeyFrameHeadersCanBeSkippedByTheirLengths)
{
    PsWriter w(SV_PACKAGE_PS);
    std::vector<PsUnit> units;
    ASSERT_EQ(w.Put(VideoFrame(4, 0, H264Key(), 0), &units), SV_OK);
    // WalkPs moves by declared lengths: the map is found right after the
    // system header, whose length counts exactly the bytes that follow it.
    ASSERT_EQ(Codes(units), "BA BB BC E0 E0 E0");
    EXPECT_EQ(hex(units[1].bytes), "000001bb0009a19ac90421ffe0e0e6");
    EXPECT_EQ(units[2].at, units[1].at + 15);
}

TEST(PsLayout, MapCrcIsTheSectionCrc)
{
    // The test's own CRC against the published check value first.
    const std::string digits = "123456789";
    EXPECT_EQ(MpegCrc(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0x0376E6E7u);
    PsWriter w(SV_PACKAGE_PS);
    std::vector<PsUnit> units;
    ASSERT_EQ(w.Put(VideoFrame(4, 0, H264Key(), 0), &units), SV_OK);
    const std::vector<uint8_t>& map = units[2].bytes;
    EXPECT_EQ(Be32(&map[map.size() - 4]), MpegCrc(map.data(), map.size() - 4));
    EXPECT_EQ(MpegCrc(map.data(), map.size()), 0u) << "CRC over the map with its CRC leaves no remainder";
}

struct MapCase {
    const char* name;
    SVPackageType kind;
    std::vector<SVFrameInfo> (*frames)(std::vector<std::vector<uint8_t>>& keep);
    const char* map;  // the last map of the last frame
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

std::vector<SVFrameInfo> KeyH264(std::vector<std::vector<uint8_t>>& keep)
{
    keep.push_back(H264Key());
    return {VideoFrame(4, 0, keep.back(), 0)};
}

std::vector<SVFrameInfo> KeyH264ThenAac(std::vector<std::vector<uint8_t>>& keep)
{
    keep.push_back(H264Key());
    keep.push_back(Adts());
    SVFrameInfo v = VideoFrame(4, 0, keep[0], 0);
    SVFrameInfo a = AudioFrame(26, keep[1], 0);
    v.time = a.time = kWallClock;
    return {v, a};
}

std::vector<SVFrameInfo> MuLaw(std::vector<std::vector<uint8_t>>& keep)
{
    keep.push_back(std::vector<uint8_t>(320, 0xFF));
    return {AudioFrame(22, keep.back(), 0, 8000)};
}

std::vector<SVFrameInfo> ALaw8k(std::vector<std::vector<uint8_t>>& keep)
{
    keep.push_back(std::vector<uint8_t>(320, 0xD5));
    return {AudioFrame(14, keep.back(), 0, 8000)};
}

std::vector<SVFrameInfo> Mpeg4Key(std::vector<std::vector<uint8_t>>& keep)
{
    keep.push_back({0, 0, 1, 0xB0, 1, 0, 0, 1, 0xB6, 0x10, 0x20});
    return {VideoFrame(1, 0, keep.back(), 0)};
}

std::vector<SVFrameInfo> QxKeyH264(std::vector<std::vector<uint8_t>>& keep)
{
    std::vector<SVFrameInfo> f = KeyH264ThenAac(keep);
    f.pop_back();
    return f;
}

class PsMaps : public ::testing::TestWithParam<MapCase> {};

TEST_P(PsMaps, GoldenBytes)
{
    UtcZone utc;
    const MapCase& c = GetParam();
    PsWriter w(c.kind);
    std::vector<std::vector<uint8_t>> keep;
    std::vector<PsUnit> units;
    for (const SVFrameInfo& f : c.frames(keep))
        ASSERT_EQ(w.Put(f, &units), SV_OK);
    std::vector<PsUnit> maps = OfCode(units, kMapCode);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(hex(maps[0].bytes), c.map);
    const std::vector<uint8_t>& m = maps[0].bytes;
    EXPECT_EQ(MpegCrc(m.data(), m.size()), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PsMaps,
    ::testing::Values(
        MapCase{"StdVideoOnly", SV_PACKAGE_PS, KeyH264, "000001bc000ee0ff000000041be00000f4dcbd45"},
        // The pair of stream types changed from (H.264, none): version 1.
        MapCase{"StdVideoAndAac", SV_PACKAGE_PS, KeyH264ThenAac,
                "000001bc0012e8ff000000081be000000fc000007c798a6e"},
        MapCase{"CdjfMuLaw", SV_PACKAGE_CDJFPS, MuLaw, "000001bc000ee0ff0000000491c000002cdfa06b"},
        MapCase{"GaysALaw", SV_PACKAGE_GAYSPS, ALaw8k, "000001bc000ee0ff0000000490c00000f0b23adc"},
        // 1920x1080 at 25 fps: 90000 / 50 = 1800, 240 and 135 units of 8 pixels.
        MapCase{"GdH264", SV_PACKAGE_GDPS, KeyH264,
                "000001bc001ee1ff000000141be0000c2a0a7fff000007081ffef08790c000002df0760b"},
        MapCase{"GdMpeg4", SV_PACKAGE_GDPS, Mpeg4Key,
                "000001bc001ee1ff0000001410e0000c2a0a7fff000007081ffef08790c00000d5228576"},
        // QXES video descriptor: codec id 8, 1920 + 256, 1080 + 256, 25 fps x 10, 10, date LE.
        MapCase{"QxVideo", SV_PACKAGE_QXPS, QxKeyH264,
                "000001bc0022e0ff000000181be0001451584553000100080880053800fa000ab8c8e050236a7816"},
        // Audio descriptor: AAC (26), 16000 + 256, 16 + 256 bits, 1 + 256 channels.
        MapCase{"QxVideoAndAac", SV_PACKAGE_QXPS, KeyH264ThenAac,
                "000001bc003ae8ff000000301be0001451584553000100080880053800fa000ab8c8e050"
                "0fc00014515845530001001a00003f8001100101b8c8e05074716f18"}),
    [](const ::testing::TestParamInfo<MapCase>& i) { return std::string(i.param.name); });

// A header record declares the streams the map lists before their first
// frames: the first key picture's map names the AAC announced for later,
// version 0, and the first audio frame's map is the same. A codec the kind
// does not carry is left out of the map, and a header without records keeps
// the map to what was packed.
TEST(PsMaps, HeaderDeclaresStreamsAheadOfTheirFrames)
{
    struct Case {
        const char* name;
        int32_t audioCode;  // declared; 0 none
        const char* firstMap;
    };
    const Case cases[] = {
        {"aac_ahead", 26, "000001bc0012e0ff000000081be000000fc00000"},
        {"g711_not_carried", 14, "000001bc000ee0ff000000041be00000"},
        {"nothing_declared", 0, "000001bc000ee0ff000000041be00000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PsWriter w(SV_PACKAGE_PS);
        SVHeaderInfo header{};
        header.size = sizeof header;
        header.ts_timestamp_base = -1;
        header.video_present = 1;
        header.video_encodetype = 4;
        header.audio_present = c.audioCode != 0;
        header.audio_encodetype = c.audioCode;
        ASSERT_EQ(SV_CreateHeader(w.h, &header), SV_OK);
        std::vector<std::vector<uint8_t>> keep;
        std::vector<SVFrameInfo> frames = KeyH264ThenAac(keep);
        std::vector<PsUnit> units;
        ASSERT_EQ(w.Put(frames[0], &units), SV_OK);
        const std::vector<uint8_t> first = OfCode(units, kMapCode).at(0).bytes;
        EXPECT_EQ(hex(first).substr(0, std::string(c.firstMap).size()), c.firstMap);
        EXPECT_EQ(MpegCrc(first.data(), first.size()), 0u);
        if (c.audioCode == 26) {
            ASSERT_EQ(w.Put(frames[1], &units), SV_OK);
            EXPECT_EQ(hex(OfCode(units, kMapCode).at(0).bytes), hex(first));
        }
    }
}

TEST(PsQxes, DescriptorFieldsFollowTheSharedLayout)
{
    // What a reader of QXESLayout.h takes back out of the writer's map.
    using namespace Tavemo::QXES;
    UtcZone utc;
    PsWriter w(SV_PACKAGE_QXPS);
    std::vector<uint8_t> key = H264Key();
    SVFrameInfo v = VideoFrame(2, 0, key, 0, 30);
    v.width = 704;
    v.height = 576;
    v.time = kWallClock;
    std::vector<PsUnit> units;
    ASSERT_EQ(w.Put(v, &units), SV_OK);
    const std::vector<uint8_t> map = OfCode(units, kMapCode).at(0).bytes;
    const uint8_t* entry = &map[12];
    ASSERT_EQ(Be16(entry + 2), kQxesDescriptorLength);
    const uint8_t* d = entry + 4;
    EXPECT_EQ(Be32(d + kQxesTagAt), kQxesTag);
    EXPECT_EQ(Be16(d + kQxesCodecAt), 2);
    EXPECT_EQ(uint16_t(Be16(d + kQxesVideoWidthAt) - kQxesValueOffset), 704);
    EXPECT_EQ(uint16_t(Be16(d + kQxesVideoHeightAt) - kQxesValueOffset), 576);
    EXPECT_EQ(Be16(d + kQxesVideoRateNumeratorAt) / Be16(d + kQxesVideoRateDivisorAt), 30);
    const uint8_t* dt = d + kQxesDateTimeAt;
    uint32_t packed = uint32_t(dt[0]) | uint32_t(dt[1]) << 8 | uint32_t(dt[2]) << 16 | uint32_t(dt[3]) << 24;
    EXPECT_EQ(packed & 0x3F, 56u);
    EXPECT_EQ((packed >> 6) & 0x3F, 34u);
    EXPECT_EQ((packed >> 12) & 0x1F, 12u);
    EXPECT_EQ((packed >> 26) & 0x3F, 20u);
}

TEST(PsQxes, DependentFramesRepeatTheMapWhenTheSecondChanges)
{
    UtcZone utc;
    struct Step {
        int32_t subType;
        uint32_t time;
        const char* codes;
    };
    const Step steps[] = {
        {0, kWallClock, "BA BB BC E0 E0 E0"},  // key frames always carry the map
        {1, kWallClock, "BA BB BC E0"},        // the first dependent frame: nothing sent yet
        {1, kWallClock, "BA E0"},              // same second: no map
        {1, kWallClock + 1, "BA BB BC E0"},    // a new second
        {1, kWallClock + 1, "BA E0"},
        {0, kWallClock + 2, "BA BB BC E0 E0 E0"},
        {1, kWallClock + 2, "BA BB BC E0"},    // key frames leave the last sent time alone
    };
    PsWriter w(SV_PACKAGE_QXPS);
    std::vector<uint8_t> key = H264Key(), p = H264P();
    uint32_t ts = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.codes);
        SVFrameInfo f = VideoFrame(4, s.subType, s.subType == 0 ? key : p, ts += 40);
        f.time = s.time;
        std::vector<PsUnit> units;
        ASSERT_EQ(w.Put(f, &units), SV_OK);
        EXPECT_EQ(Codes(units), s.codes);
    }
}

TEST(PsQxes, WithoutWallClockTheDateComesFromTheStartTimeAndStamps)
{
    UtcZone utc;
    Tavemo::Sorvane::SetClockForTest([]() -> int64_t { return kWallClock; });
    PsWriter w(SV_PACKAGE_QXPS);
    Tavemo::Sorvane::SetClockForTest(nullptr);
    std::vector<uint8_t> key = H264Key();
    std::vector<PsUnit> units;
    ASSERT_EQ(w.Put(VideoFrame(4, 0, key, 3500), &units), SV_OK);
    const std::vector<uint8_t> map = OfCode(units, kMapCode).at(0).bytes;
    const uint8_t* dt = &map[12 + 4 + Tavemo::QXES::kQxesDateTimeAt];
    EXPECT_EQ(dt[0] & 0x3F, 56 + 3) << "start time + 3 whole seconds of stamps";
}

// ------------------------------------------------------------ PES splitting

TEST(PsSplitting, UnitsLongerThan61440BytesGoIntoSeveralPes)
{
    struct Case {
        const char* name;
        int32_t encodetype;
        std::vector<uint8_t> payload;
        std::vector<size_t> pesPayloads;
    };
    const std::vector<uint8_t> sps = Nal(0x67, 12), pps = Nal(0x68, 4, false);
    const std::vector<Case> cases = {
        {"slice of exactly one chunk", 4, Cat({sps, Nal(0x65, 61440 - 5)}), {17, 61440}},
        {"slice one byte longer", 4, Cat({sps, Nal(0x65, 61440 - 4)}), {17, 61440, 1}},
        {"slice over two chunks", 4, Cat({sps, pps, Nal(0x65, 2 * 61440 + 100)}),
         {17, 8, 61440, 61440, 105}},
        {"bytes before the first start code are dropped", 2, Cat({{0xAA, 0xBB}, sps, Nal(0x65, 10)}), {17, 15}},
        {"H.265 cuts at start codes too", 12, Cat({Nal(0x40, 20), Nal(0x26, 70000)}), {25, 61440, 8565}},
        {"a start code with no byte after it starts no unit", 4, Cat({sps, Nal(0x65, 10), {0, 0, 1}}), {17, 18}},
        {"a 3-byte code right behind a 4-byte one", 4, Cat({{0, 0, 0, 1}, Nal(0x65, 10, false)}), {4, 14}},
        {"zeros before a code: the last one is the code's", 4, Cat({{0, 0, 0, 0}, Nal(0x65, 10)}), {15}},
        {"MPEG-4 Visual is one unit", 1, std::vector<uint8_t>(130000, 0x5A), {61440, 61440, 7120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PsWriter w(SV_PACKAGE_PS);
        std::vector<PsUnit> units;
        ASSERT_EQ(w.Put(VideoFrame(c.encodetype, 0, c.payload, 0), &units), SV_OK);
        std::vector<PsUnit> pes = OfCode(units, 0xE0);
        ASSERT_EQ(pes.size(), c.pesPayloads.size());
        std::vector<uint8_t> joined;
        for (size_t i = 0; i < pes.size(); ++i) {
            PesFields f = ReadPesUnit(pes[i]);
            EXPECT_EQ(f.payload.size(), c.pesPayloads[i]) << "PES " << i;
            EXPECT_EQ(f.hasPts, i == 0);
            EXPECT_EQ(f.hasDts, i == 0);
            joined.insert(joined.end(), f.payload.begin(), f.payload.end());
        }
        size_t skipped = c.payload.size() - joined.size();
        EXPECT_TRUE(std::equal(joined.begin(), joined.end(), c.payload.begin() + static_cast<long>(skipped)));
    }
}

TEST(PsSplitting, H26xPayloadWithoutStartCodeIsRefused)
{
    const std::vector<std::vector<uint8_t>> payloads = {
        {0x65, 0x88, 0x84, 0x00, 0x21},
        {0, 0, 1},
        {0, 0},
    };
    PsWriter w(SV_PACKAGE_PS);
    for (const auto& p : payloads) {
        SCOPED_TRACE(hex(p));
        EXPECT_EQ(w.Put(VideoFrame(4, 0, p, 0)), SV_ERR_UNSUPPORTED);
    }
}

TEST(PsSplitting, LongAudioFramesContinueInPesWithoutPts)
{
    PsWriter w(SV_PACKAGE_PS);
    std::vector<uint8_t> big(70000, 0x33);
    big[0] = 0xFF;
    big[1] = 0xFD;  // not a valid header: only the bytes matter here
    std::vector<PsUnit> units;
    ASSERT_EQ(w.Put(AudioFrame(31, big, 0, 48000), &units), SV_OK);
    std::vector<PsUnit> pes = OfCode(units, 0xC0);
    ASSERT_EQ(pes.size(), 2u);
    EXPECT_EQ(ReadPesUnit(pes[0]).payload.size(), 65527u);
    EXPECT_TRUE(ReadPesUnit(pes[0]).hasPts);
    EXPECT_EQ(ReadPesUnit(pes[1]).payload.size(), 70000u - 65527u);
    EXPECT_FALSE(ReadPesUnit(pes[1]).hasPts);
}

// -------------------------------------------------------- frames and codecs

TEST(PsFrames, AcceptanceTable)
{
    struct Case {
        const char* name;
        SVPackageType kind;
        int32_t type;
        int32_t subType;
        int32_t encodetype;
        int32_t rate;
        SVResult expected;
    };
    const Case cases[] = {
        {"P frame before any key frame", SV_PACKAGE_PS, 1, 1, 4, 0, SV_ERR_UNSUPPORTED},
        {"G.711 on the standard kind", SV_PACKAGE_PS, 2, 0, 14, 8000, SV_ERR_UNSUPPORTED},
        {"H.264 codec 8 is not listed", SV_PACKAGE_PS, 1, 0, 8, 0, SV_ERR_UNSUPPORTED},
        {"extension data", SV_PACKAGE_PS, 3, 0, 4, 0, SV_ERR_UNSUPPORTED},
        {"key sub type 8", SV_PACKAGE_PS, 1, 8, 4, 0, SV_OK},
        {"G.711 A-law at 16 kHz on GAYS", SV_PACKAGE_GAYSPS, 2, 0, 14, 16000, SV_ERR_UNSUPPORTED},
        {"G.711 A-law at 8 kHz on GAYS", SV_PACKAGE_GAYSPS, 2, 0, 14, 8000, SV_OK},
        {"G.711 mu-law on CDJF", SV_PACKAGE_CDJFPS, 2, 0, 22, 8000, SV_OK},
        {"AAC on GD", SV_PACKAGE_GDPS, 2, 0, 26, 16000, SV_ERR_UNSUPPORTED},
        {"Motion JPEG on QX", SV_PACKAGE_QXPS, 1, 0, 3, 0, SV_OK},
        {"G.711 on QX", SV_PACKAGE_QXPS, 2, 0, 14, 8000, SV_ERR_UNSUPPORTED},
    };
    std::vector<uint8_t> payload = H264Key();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PsWriter w(c.kind);
        SVFrameInfo f = c.type == SV_FRAME_AUDIO ? AudioFrame(c.encodetype, payload, 0, c.rate)
                                                 : VideoFrame(c.encodetype, c.subType, payload, 0);
        f.frame_type = c.type;
        EXPECT_EQ(w.Put(f), c.expected);
    }
}

TEST(PsFrames, BadArgumentsAnswer3)
{
    PsWriter w(SV_PACKAGE_PS);
    std::vector<uint8_t> payload = H264Key();
    SVFrameInfo f = VideoFrame(4, 0, payload, 0);
    f.frame_pointer = nullptr;
    EXPECT_EQ(w.Put(f), SV_ERR_PARAM);
    f = VideoFrame(4, 0, payload, 0);
    f.frame_size = 0;
    EXPECT_EQ(w.Put(f), SV_ERR_PARAM);
    f = VideoFrame(4, 0, payload, 0);
    f.size = 255;
    EXPECT_EQ(w.Put(f), SV_ERR_PARAM);
}

// Sound alone has no key picture to bring the system header, which the first
// pack of a program stream carries: it comes with each map, declaring the
// audio stream alone (no video, the audio stream's buffer), until a picture
// is packed. A reader that guesses the format takes a short stream without
// one (a pack or two) for the bare ADTS frames inside it.
TEST(PsFrames, AudioCarriesAMapEvery25Frames)
{
    PsWriter w(SV_PACKAGE_PS);
    std::vector<uint8_t> aac = Adts();
    for (uint32_t i = 0; i < 52; ++i) {
        std::vector<PsUnit> units;
        ASSERT_EQ(w.Put(AudioFrame(26, aac, i * 64), &units), SV_OK);
        EXPECT_EQ(Codes(units), i % 25 == 0 ? "BA BB BC C0" : "BA C0") << "audio frame " << i;
        if (i == 0) {
            EXPECT_EQ(hex(units[1].bytes), "000001bb0009a19ac90420ffc0c200");
        }
    }
    // Once a picture is packed, its key pictures bring the system header.
    std::vector<PsUnit> units;
    ASSERT_EQ(w.Put(VideoFrame(4, 0, H264Key(), 52 * 64), &units), SV_OK);
    for (uint32_t i = 52; i < 75; ++i)
        ASSERT_EQ(w.Put(AudioFrame(26, aac, i * 64), &units), SV_OK);
    units.clear();
    ASSERT_EQ(w.Put(AudioFrame(26, aac, 75 * 64), &units), SV_OK);
    EXPECT_EQ(Codes(units), "BA BC C0");
}

// Readers keep the codec a stream id began with, whatever a later map says
// of it: frames of a new codec, pictures or sound, go out under the next id
// of their kind, and the map of the next version that lists it in place of
// the old comes with the first of them. The next frame of sound carries no
// map (one every 25 frames).
TEST(PsFrames, ChangingACodecMovesTheStreamToTheNextStreamId)
{
    static const std::vector<uint8_t> kAac = Adts(), kMp2(96, 0x55), kKey = H264Key();
    struct Case {
        const char* name;
        std::vector<SVFrameInfo> frames;  // the first codec, then the new one twice
        // What the third frame puts out (a key picture: its parameter sets and picture apart).
        uint8_t type, oldId, newId;
        const char* nextCodes;
    };
    const Case cases[] = {
        {"h264_then_h265",
         {VideoFrame(4, 0, kKey, 0), VideoFrame(12, 0, kKey, 40), VideoFrame(12, 0, kKey, 80)}, 0x24, 0xE0, 0xE1,
         "BA BB BC E1 E1 E1"},
        {"aac_then_mp2",
         {AudioFrame(26, kAac, 0), AudioFrame(31, kMp2, 64, 48000), AudioFrame(31, kMp2, 88, 48000)}, 0x04, 0xC0,
         0xC1, "BA C1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PsWriter w(SV_PACKAGE_PS);
        std::vector<PsUnit> units;
        ASSERT_EQ(w.Put(c.frames[0], &units), SV_OK);
        EXPECT_EQ(OfCode(units, kMapCode).at(0).bytes[13], c.oldId);
        EXPECT_FALSE(OfCode(units, c.oldId).empty());
        ASSERT_EQ(w.Put(c.frames[1], &units), SV_OK);
        const std::vector<PsUnit> maps = OfCode(units, kMapCode);
        ASSERT_EQ(maps.size(), 1u);
        EXPECT_EQ(maps[0].bytes[6], 0xE0 | 1 << 3) << "version counter 1";
        EXPECT_EQ(maps[0].bytes[12], c.type);
        EXPECT_EQ(maps[0].bytes[13], c.newId);
        EXPECT_TRUE(OfCode(units, c.oldId).empty());
        EXPECT_FALSE(OfCode(units, c.newId).empty());
        ASSERT_EQ(w.Put(c.frames[2], &units), SV_OK);
        EXPECT_EQ(Codes(units), c.nextCodes);
    }
}

TEST(PsFrames, CapabilityListsPerKind)
{
    struct Case {
        SVPackageType kind;
        std::vector<uint32_t> video, audio;
    };
    const Case cases[] = {
        {SV_PACKAGE_PS, {4, 1, 12, 9}, {26, 31}},
        {SV_PACKAGE_QXPS, {4, 1, 12, 3, 9}, {26, 31}},
        {SV_PACKAGE_GAYSPS, {4, 1, 12, 11, 13}, {14, 25, 8}},
        {SV_PACKAGE_GDPS, {4, 1}, {14, 22}},
        {SV_PACKAGE_CDJFPS, {4, 1, 12}, {26, 31, 14, 22}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        PsWriter w(c.kind);
        for (int type = 0; type < 2; ++type) {
            const SVCapacityEntry* list = nullptr;
            int32_t count = 0;
            ASSERT_EQ(SV_GetPacketCapacity(w.h, type, &list, &count), SV_OK);
            std::vector<uint32_t> got;
            for (int32_t i = 0; i < count; ++i)
                got.push_back(list[i].encodetype);
            EXPECT_EQ(got, type == 0 ? c.video : c.audio);
        }
        const SVCapacityEntry* list = nullptr;
        int32_t count = 0;
        EXPECT_EQ(SV_GetPacketCapacity(w.h, 2, &list, &count), SV_ERR_PARAM);
    }
}

TEST(PsFrames, OffsetsRunWithoutGapsAndTailerEmitsNothing)
{
    PsWriter w(SV_PACKAGE_PS);
    std::vector<uint8_t> key = H264Key(), p = H264P(), aac = Adts();
    ASSERT_EQ(w.Put(VideoFrame(4, 0, key, 0)), SV_OK);
    ASSERT_EQ(w.Put(AudioFrame(26, aac, 0)), SV_OK);
    ASSERT_EQ(w.Put(VideoFrame(4, 1, p, 40)), SV_OK);
    EXPECT_EQ(SV_CreateTailer(w.h), SV_OK);
    EXPECT_EQ(w.rx.blocks.size(), 3u);
    std::vector<uint8_t> file = w.rx.File();  // checks offsets
    EXPECT_EQ(Codes(WalkPs(file)), "BA BB BC E0 E0 E0 BA BC C0 BA E0");
}

// ------------------------------------------------------------------- GD rules

TEST(PsGd, FixedStepsStuffedHeadersAndAlignedPes)
{
    PsWriter w(SV_PACKAGE_GDPS);
    std::vector<uint8_t> key = H264Key(101), p = H264P(57);
    std::vector<uint8_t> alaw(333, 0xD5);
    uint64_t expectedVideo = 0, expectedAudio = 0;
    for (int i = 0; i < 6; ++i) {
        std::vector<PsUnit> units;
        ASSERT_EQ(w.Put(VideoFrame(4, i == 0 ? 0 : 1, i == 0 ? key : p, 123456), &units), SV_OK);
        expectedVideo += 3600;
        ASSERT_EQ(w.Put(AudioFrame(14, alaw, 0, 8000)), SV_OK);
        expectedAudio += 3240;
        for (const PsUnit& u : units) {
            if (u.code == kPackCode) {
                EXPECT_EQ(u.bytes.size(), 16u);
            }
            if (u.code == 0xE0) {
                EXPECT_EQ(u.bytes.size() % 4, 0u);
                PesFields f = ReadPesUnit(u);
                if (f.hasPts) {
                    EXPECT_EQ(f.pts, expectedVideo);
                }
                EXPECT_FALSE(f.hasDts);
            }
            EXPECT_NE(u.code, kSystemCode);
        }
        // The pack header carries the previous PTS of the stream.
        EXPECT_EQ(PackScr(units[0].bytes), expectedVideo - 3600);
    }
    std::vector<PsUnit> audio = OfCode(WalkPs(w.rx.blocks.back().bytes), 0xC0);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].bytes.size() % 4, 0u);
    PesFields a = ReadPesUnit(audio[0]);
    EXPECT_EQ(a.pts, expectedAudio);
    EXPECT_EQ(a.payload, alaw) << "padding stands in the header, before the payload";
}

TEST(PsGd, OnlyFourByteStartCodesCount)
{
    PsWriter w(SV_PACKAGE_GDPS);
    std::vector<uint8_t> three = Cat({Nal(0x67, 12, false), Nal(0x65, 50, false)});
    EXPECT_EQ(w.Put(VideoFrame(4, 0, three, 0)), SV_ERR_UNSUPPORTED);
    // A 3-byte code after a 4-byte one stays inside the first unit.
    std::vector<uint8_t> mixed = Cat({Nal(0x67, 12), Nal(0x65, 50, false)});
    std::vector<PsUnit> units;
    ASSERT_EQ(w.Put(VideoFrame(4, 0, mixed, 0), &units), SV_OK);
    EXPECT_EQ(OfCode(units, 0xE0).size(), 1u);
}
