// The program stream parser and its vendor variants: streams made by ffmpeg
// (which writes no stream map) and hand-made packs around ffmpeg-made
// elementary streams, with the maker's QXES and the HIK descriptors.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MPEG2TestSupport.h"
#include "Baskel3/Log.h"
#include "FileAnalzyer/IIndexCallBack.h"
#include "StreamAnalzyer/MPEG-2/CHikPsStream.h"
#include "StreamAnalzyer/MPEG-2/CPSStream.h"
#include "StreamAnalzyer/MPEG-2/CQXPSStream.h"
#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"
#include "StreamAnalzyer/MPEG-2/PocPictureTimer.h"
#include "TestSupport.h"

using namespace Tavemo::Lindqual;
using namespace mpeg2test;
namespace rt = remuxel_test;

namespace {

std::vector<Frame> ParsePs(const Bytes& ps, size_t block = 102400)
{
    CPSStream parser;
    return Feed(parser, ps, FixedCuts(ps.size(), block));
}

uint32_t PackQxTime(int year, int month, int day, int hour, int minute, int second)
{
    return static_cast<uint32_t>(second) | static_cast<uint32_t>(minute) << 6 | static_cast<uint32_t>(hour) << 12 |
           static_cast<uint32_t>(day) << 17 | static_cast<uint32_t>(month) << 22 |
           static_cast<uint32_t>(year - 2000) << 26;
}

void PutBE16(Bytes* b, uint32_t v)
{
    b->push_back(static_cast<uint8_t>(v >> 8));
    b->push_back(static_cast<uint8_t>(v));
}

void PutBE32(Bytes* b, uint32_t v)
{
    PutBE16(b, v >> 16);
    PutBE16(b, v & 0xFFFF);
}

void PutLE32(Bytes* b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b->push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// The maker's descriptors, laid out as its program stream writer lays them.
Bytes QxesVideo(uint16_t codec, int width, int height, int fpsTimesTen, int divisor, uint32_t date)
{
    Bytes d = {'Q', 'X', 'E', 'S'};
    PutBE16(&d, 1);
    PutBE16(&d, codec);
    PutBE16(&d, static_cast<uint32_t>(width + 0x100));
    PutBE16(&d, static_cast<uint32_t>(height + 0x100));
    PutBE16(&d, static_cast<uint32_t>(fpsTimesTen));
    PutBE16(&d, static_cast<uint32_t>(divisor));
    PutLE32(&d, date);
    return d;
}

Bytes QxesAudio(uint16_t encodeType, uint32_t rate, int bits, int channels, uint32_t date)
{
    Bytes d = {'Q', 'X', 'E', 'S'};
    PutBE16(&d, 1);
    PutBE16(&d, encodeType);
    PutBE32(&d, rate + 0x100);
    PutBE16(&d, static_cast<uint32_t>(bits + 0x100));
    PutBE16(&d, static_cast<uint32_t>(channels + 0x100));
    PutLE32(&d, date);
    return d;
}

// The HIK descriptors, laid out as the parser reads them.
Bytes HikStream(int year, int month, int day, int hour, int minute, int second, int ms)
{
    return Bytes{0x40,
                 10,
                 'H',
                 'K',
                 0,
                 0,
                 static_cast<uint8_t>(year - 2000),
                 static_cast<uint8_t>(month << 4 | day >> 1),
                 static_cast<uint8_t>((day & 1) << 7 | hour << 2 | minute >> 4),
                 static_cast<uint8_t>((minute & 0x0F) << 4 | second >> 2),
                 static_cast<uint8_t>((second & 3) << 6 | ms >> 5),
                 static_cast<uint8_t>((ms & 0x1F) << 3)};
}

Bytes HikVideo(int width, int height, bool interlaced, uint32_t interval)
{
    Bytes d = {0x42, 14, 0, 0, 0, 0};
    PutBE16(&d, static_cast<uint32_t>(width));
    PutBE16(&d, static_cast<uint32_t>(height));
    d.push_back(interlaced ? 0x80 : 0x00);
    d.push_back(0);
    d.push_back(0);
    d.push_back(static_cast<uint8_t>(interval >> 15));
    d.push_back(static_cast<uint8_t>(interval >> 7));
    d.push_back(static_cast<uint8_t>((interval & 0x7F) << 1));
    return d;
}

Bytes HikAudio(uint32_t rate, uint32_t bitRate)
{
    return Bytes{0x43,
                 9,
                 0,
                 0,
                 0,
                 static_cast<uint8_t>(rate >> 14),
                 static_cast<uint8_t>(rate >> 6),
                 static_cast<uint8_t>((rate & 0x3F) << 2),
                 static_cast<uint8_t>(bitRate >> 14),
                 static_cast<uint8_t>(bitRate >> 6),
                 static_cast<uint8_t>((bitRate & 0x3F) << 2)};
}

// The 40-byte file header of the HIK format.
Bytes HikFileHeader(int channels, int bits, uint32_t rate, uint32_t bitRate)
{
    Bytes h = {'I', 'M', 'K', 'H', 1, 0, 0, 0, 2, 0, 0, 0, 0, 0};
    h.push_back(static_cast<uint8_t>(channels));
    h.push_back(static_cast<uint8_t>(bits));
    for (uint32_t v : {rate, bitRate}) {
        for (int i = 0; i < 4; ++i) {
            h.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    h.resize(40, 0);
    return h;
}

Bytes BuildPs(const PsLayout& layout)
{
    return mpeg2test::BuildPs(layout, SmallH264(), SmallMp2());
}

std::vector<int> DateOf(const Frame& f)
{
    return std::vector<int>(f.date, f.date + 7);
}

// ---- ffmpeg's program streams --------------------------------------------------

// ffmpeg writes no stream map and cuts its PES packets by size: the codecs
// are judged by the payloads (start codes, the MPEG audio header), and the
// pictures are cut where they start inside the payloads. The audio frames,
// which run on from one PES into the next, come out whole, each the packet
// ffprobe finds in the audio ffmpeg put in, timed from the PES time stamps
// one frame apart: MPEG audio (24 ms) in its own stream, AC-3 (32 ms) in
// sub-stream 0x80 of private stream 1 behind its 4-byte sub-stream header.
TEST(PsFromFfmpeg, WithoutStreamMapCodecsAreJudgedByPayload)
{
    rt::TempDir dir("lqps");
    struct Case {
        const char* video;
        int encodeType;
        const char* audio;      // ffmpeg's encoder, also the raw format it is copied out to
        int audioEncodeType;
        long audioStep;         // 90 kHz ticks per frame
    };
    for (const Case& c : {Case{"mpeg2video", 9, "mp2", 31, 2160}, Case{"libx264", 4, "mp2", 31, 2160},
                          Case{"libx264", 4, "ac3", 49, 2880}}) {
        SCOPED_TRACE(std::string(c.video) + " " + c.audio);
        const std::string vob = dir.file(std::string(c.video) + "_" + c.audio + ".vob");
        ASSERT_TRUE(rt::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=48000", "-t", "3", "-c:v", c.video, "-bf", "0", "-pix_fmt",
                                "yuv420p", "-c:a", c.audio, "-f", "vob", vob}));
        const std::string elementary = dir.file(std::string("a.") + c.audio);
        ASSERT_TRUE(rt::ffmpeg({"-i", vob, "-map", "0:a", "-c", "copy", "-f", c.audio, elementary}));
        const Bytes ps = rt::readFile(vob);
        const nlohmann::json packets = rt::ffprobeJson({"-show_packets", "-select_streams", "a", vob});
        ASSERT_FALSE(packets["packets"].empty());
        const long firstPts = packets["packets"][0]["pts"].get<long>();
        const nlohmann::json audioFrames = rt::ffprobeJson({"-show_packets", elementary})["packets"];
        ASSERT_GT(audioFrames.size(), 90u);
        const nlohmann::json video = rt::ffprobeJson({"-show_packets", "-select_streams", "v", vob});
        const size_t pictures = video["packets"].size();
        ASSERT_EQ(pictures, 75u);

        for (size_t block : {size_t(2048), size_t(4096), size_t(102400)}) {
            SCOPED_TRACE(block);
            const std::vector<Frame> frames = ParsePs(ps, block);
            const auto audio = OfType(frames, FRAME_TYPE_AUDIO);
            const auto pics = OfType(frames, FRAME_TYPE_VIDEO);
            ASSERT_EQ(audio.size(), audioFrames.size());
            EXPECT_EQ(pics.size(), pictures);
            Bytes joined;
            for (size_t k = 0; k < audio.size(); ++k) {
                const Frame& f = audio[k];
                EXPECT_EQ(f.encodeType, c.audioEncodeType);
                EXPECT_EQ(f.streamType, STREAM_TYPE_PS);
                EXPECT_EQ(f.samplespersec, 48000);
                EXPECT_EQ(static_cast<long>(f.body.size()), std::stol(audioFrames[k]["size"].get<std::string>())) << k;
                EXPECT_EQ(f.timestamp, (firstPts + static_cast<long>(k) * c.audioStep) / 90) << k;
                EXPECT_EQ(f.markFlag, 0) << k;
                joined.insert(joined.end(), f.body.begin(), f.body.end());
            }
            EXPECT_EQ(rt::md5sumOf(joined), rt::md5sumOf(elementary));
            // Each picture's bytes are the packet ffprobe finds, in order, and
            // the times never go back.
            int lastVideo = -1;
            for (size_t i = 0; i < pics.size() && i < pictures; ++i) {
                EXPECT_EQ(pics[i].encodeType, c.encodeType);
                EXPECT_EQ(static_cast<long>(pics[i].body.size()), std::stol(video["packets"][i]["size"].get<std::string>()))
                    << i;
                EXPECT_GT(pics[i].timestamp, lastVideo) << i;
                lastVideo = pics[i].timestamp;
            }
        }
    }
}

// With B pictures, a small picture may begin second in a PES and so have no
// time of its own: it is shown at its temporal_reference place, decoded one
// frame after the picture before. Every picture is shown once, 40 ms after
// the one before, and the decoding times rise.
TEST(PsFromFfmpeg, PicturesWithoutTheirOwnTimeArePlacedByTemporalReference)
{
    rt::TempDir dir("lqps");
    const std::string vob = dir.file("b.vob");
    ASSERT_TRUE(rt::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-c:v", "mpeg2video",
                            "-bf", "2", "-g", "12", "-q:v", "4", "-f", "vob", vob}));
    const nlohmann::json video = rt::ffprobeJson({"-show_packets", "-select_streams", "v", vob});
    size_t timeless = 0;
    for (const auto& p : video["packets"]) {
        timeless += p.contains("pts") ? 0 : 1;
    }
    ASSERT_GT(timeless, 0u);
    const std::vector<Frame> pics = OfType(ParsePs(rt::readFile(vob)), FRAME_TYPE_VIDEO);
    ASSERT_EQ(pics.size(), 50u);
    std::vector<int> shown;
    int lastDecoded = -1;
    for (size_t i = 0; i < pics.size(); ++i) {
        shown.push_back(pics[i].timestamp);
        const int decoded = pics[i].timestamp - pics[i].compositionOffset;
        EXPECT_GT(decoded, lastDecoded) << i;
        lastDecoded = decoded;
    }
    std::sort(shown.begin(), shown.end());
    for (size_t i = 1; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i] - shown[i - 1], 40) << i;
    }
}

// An MPEG-2 picture whose start code damage spoiled (its code byte changed,
// or the code gone altogether) still begins a picture of its own: after
// slices, a code no picture or sequence unit has, or the picture coding
// extension, shows its header. The picture gets its start code (and coding
// type) back, keeps its time, and the one before it does not swallow it.
TEST(PsFromFfmpeg, PicturesWithADamagedStartCodeStandAlone)
{
    rt::TempDir dir("lqps");
    const std::string vob = dir.file("d.vob");
    ASSERT_TRUE(rt::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-c:v", "mpeg2video",
                            "-bf", "2", "-g", "12", "-q:v", "4", "-f", "vob", vob}));
    const Bytes clean = rt::readFile(vob);
    const std::vector<Frame> reference = OfType(ParsePs(clean), FRAME_TYPE_VIDEO);
    ASSERT_EQ(reference.size(), 50u);
    // Picture start codes that lie inside a PES payload (not cut by a pack):
    // the fifth, the tenth and the twentieth.
    const Bytes code = {0x00, 0x00, 0x01, 0x00};
    std::vector<size_t> starts;
    for (auto at = std::search(clean.begin(), clean.end(), code.begin(), code.end()); at != clean.end();
         at = std::search(at + 1, clean.end(), code.begin(), code.end())) {
        const size_t offset = static_cast<size_t>(at - clean.begin());
        if (offset % 2048 > 64 && offset % 2048 < 2000) {
            starts.push_back(offset);
        }
    }
    ASSERT_GT(starts.size(), 20u);
    const struct {
        const char* name;
        size_t byte;    // of the start code
        uint8_t value;
    } rows[] = {
        {"a code byte no unit has", 3, 0xC7},
        {"a code byte that passes for a slice", 3, 0x2A},
        {"the code gone", 2, 0x05},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes ps = clean;
        for (size_t k : {4, 9, 19}) {
            ps[starts[k] + row.byte] = row.value;
        }
        for (size_t block : {size_t(1000), size_t(102400)}) {
            const std::vector<Frame> pics = OfType(ParsePs(ps, block), FRAME_TYPE_VIDEO);
            ASSERT_EQ(pics.size(), reference.size());
            for (size_t i = 0; i < pics.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(pics[i].body, reference[i].body);
                EXPECT_EQ(pics[i].subType, reference[i].subType);
                EXPECT_EQ(pics[i].timestamp, reference[i].timestamp);
            }
        }
    }
}

// PES packets filled by size may cut a picture's start code: the end of one
// payload holds its first bytes (the zero of a four-byte code, 00 00, 00 00
// 00, the whole code, the NAL header), the next the rest. The picture still
// begins at its first byte: every frame is one access unit, whole, and the
// PES's time belongs to the first picture that begins in it, not to the one
// whose start code the PES completes. Where pictures run over two PES
// packets, the one whose PES the next picture's first bytes end keeps the
// time of the PES it began in.
TEST(PsFromFfmpeg, StartCodesCutByPesBoundariesBeginTheirPicture)
{
    ASSERT_EQ(SmallH264().size(), 50u);
    for (bool twoPesEach : {false, true}) {
        SCOPED_TRACE(twoPesEach ? "pictures over two PES packets" : "a PES a picture");
        // Pictures long enough for two PES packets of video each: filler
        // data after the slice.
        std::vector<Bytes> units;
        for (const AccessUnit& au : SmallH264()) {
            units.push_back(au.bytes);
            if (twoPesEach) {
                Append(&units.back(), Bytes{0, 0, 0, 1, 0x0C});
                units.back().insert(units.back().end(), 64, 0xFF);
                units.back().push_back(0x80);
            }
        }
        Bytes es;
        std::vector<size_t> begins;
        for (const Bytes& unit : units) {
            begins.push_back(es.size());
            Append(&es, unit);
        }
        // Picture k's start is cut k % 7 bytes after its first byte.
        std::vector<size_t> cuts = {0};
        for (size_t k = 1; k < begins.size(); ++k) {
            if (twoPesEach) {
                cuts.push_back(begins[k - 1] + (begins[k] - begins[k - 1]) / 2);
            }
            cuts.push_back(begins[k] + k % 7);
        }
        cuts.push_back(es.size());
        Bytes ps;
        for (size_t j = 0; j + 1 < cuts.size(); ++j) {
            int64_t pts = -1;
            for (size_t k = 0; k < begins.size() && pts < 0; ++k) {
                if (begins[k] >= cuts[j] && begins[k] < cuts[j + 1]) {
                    pts = kPsFirstPts + static_cast<int64_t>(k) * kPsVideoStep;
                }
            }
            Append(&ps, PackHeader(300 * j));
            Append(&ps, Pes(0xE0, Bytes(es.begin() + static_cast<std::ptrdiff_t>(cuts[j]),
                                        es.begin() + static_cast<std::ptrdiff_t>(cuts[j + 1])),
                            pts));
        }
        for (size_t block : {size_t(7), size_t(102400)}) {
            SCOPED_TRACE(block);
            const std::vector<Frame> pics = OfType(ParsePs(ps, block), FRAME_TYPE_VIDEO);
            ASSERT_EQ(pics.size(), units.size());
            for (size_t k = 0; k < pics.size(); ++k) {
                EXPECT_EQ(pics[k].body, units[k]) << k;
                EXPECT_EQ(pics[k].timestamp, (kPsFirstPts + static_cast<int64_t>(k) * kPsVideoStep) / 90) << k;
            }
        }
    }
}

// H.264 and H.265 pictures that begin inside a PES have no time of their own:
// each gets the presentation time its picture order count gives, counted from
// the last picture with a time, and a decoding time one frame after the
// picture before. The times are those of the TS that ffmpeg makes with the
// same arguments (each PES a picture with both times), picture by picture in
// decoding order, counted from the first: including the pictures after each
// IDR picture (the count starts again there) and B pictures used as
// references (pyramid). Program streams with and without B pictures, DVD and
// MPEG-1 system layouts, whole and in small pieces.
TEST(PsFromFfmpeg, PicturesWithoutTheirOwnTimeArePlacedByPictureOrderCount)
{
    rt::TempDir dir("lqpoc");
    struct Case {
        const char* name;
        std::vector<std::string> video;
        const char* format;
    };
    const std::vector<std::string> x264 = {"-c:v", "libx264", "-threads", "1", "-g", "25"};
    auto with = [](std::vector<std::string> a, std::vector<std::string> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"h264_bf2", with(x264, {"-bf", "2"}), "vob"},
        {"h264_bf3_pyramid", with(x264, {"-bf", "3", "-x264-params", "b-pyramid=normal"}), "vob"},
        {"h264_bf2_mpeg1_system", with(x264, {"-bf", "2"}), "mpeg"},
        {"h264_nob", with(x264, {"-bf", "0"}), "vob"},
        {"h265_b", {"-c:v", "libx265", "-g", "25", "-x265-params", "pools=1:frame-threads=1:log-level=error:bframes=3"},
         "vob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2"};
        args = with(with(args, c.video), {"-pix_fmt", "yuv420p"});
        const std::string ps = dir.file(std::string(c.name) + ".ps");
        const std::string ts = dir.file(std::string(c.name) + ".ts");
        ASSERT_TRUE(rt::ffmpeg(with(args, {"-f", c.format, ps})));
        ASSERT_TRUE(rt::ffmpeg(with(args, {"-f", "mpegts", ts})));
        const nlohmann::json packets = rt::ffprobeJson({"-show_entries", "packet=pts,dts", "-select_streams", "v", ts});
        ASSERT_EQ(packets["packets"].size(), 50u);
        const long pts0 = packets["packets"][0]["pts"].get<long>();
        const long dts0 = packets["packets"][0]["dts"].get<long>();
        for (size_t block : {size_t(2048), size_t(102400)}) {
            SCOPED_TRACE(block);
            const std::vector<Frame> pics = OfType(ParsePs(rt::readFile(ps), block), FRAME_TYPE_VIDEO);
            ASSERT_EQ(pics.size(), 50u);
            const int shown0 = pics[0].timestamp;
            const int decoded0 = pics[0].timestamp - pics[0].compositionOffset;
            for (size_t i = 0; i < pics.size(); ++i) {
                const long pts = packets["packets"][i]["pts"].get<long>();
                const long dts = packets["packets"][i]["dts"].get<long>();
                EXPECT_EQ(pics[i].timestamp - shown0, (pts - pts0) / 90) << i;
                EXPECT_EQ(pics[i].timestamp - pics[i].compositionOffset - decoded0, (dts - dts0) / 90) << i;
            }
        }
    }
}

// ---- MPEG audio cut across PES packets ------------------------------------------

// An audio-only program stream without a map: the Layer II frames joined and
// cut into PES payloads of `payload` bytes, one pack each; a PES carries the
// time of the first frame that starts in it, or none. `lost` payloads are
// left out, as where a recording lost a pack. `moved` gives what is added
// to the stamp of the n-th payload (damage, a clock that moved).
Bytes SplitMp2Ps(size_t payload, const std::set<size_t>& lost = {},
                 const std::function<int64_t(size_t)>& moved = nullptr)
{
    Bytes es;
    std::vector<size_t> starts;
    for (const AccessUnit& unit : SmallMp2()) {
        starts.push_back(es.size());
        Append(&es, unit.bytes);
    }
    Bytes ps;
    size_t next = 0;
    for (size_t pos = 0, n = 0; pos < es.size(); pos += payload, ++n) {
        const size_t end = std::min(es.size(), pos + payload);
        int64_t pts = -1;
        while (next < starts.size() && starts[next] < pos) {
            ++next;
        }
        if (next < starts.size() && starts[next] < end) {
            pts = kPsFirstPts + static_cast<int64_t>(next) * kPsAudioStep + (moved ? moved(n) : 0);
        }
        if (lost.count(n) == 0) {
            Append(&ps, PackHeader(n * 300));
            Append(&ps, Pes(0xC0, Bytes(es.begin() + static_cast<std::ptrdiff_t>(pos),
                                        es.begin() + static_cast<std::ptrdiff_t>(end)),
                            pts));
        }
    }
    return ps;
}

// Frames that run on into the next PES come out whole, each timed by the PES
// time stamp or one frame after the one before, however the stream is fed.
TEST(PsMpegAudio, FramesAreJoinedAcrossPesPackets)
{
    const std::vector<AccessUnit>& mp2 = SmallMp2();
    ASSERT_GT(mp2.size(), 50u);
    for (size_t payload : {size_t(7), size_t(333), size_t(1000), mp2[0].bytes.size(), size_t(5000)}) {
        const Bytes ps = SplitMp2Ps(payload);
        for (bool packets : {false, true}) {
            for (size_t block : {size_t(100), size_t(4096), ps.size()}) {
                SCOPED_TRACE("payload " + std::to_string(payload) + (packets ? ", packets of " : ", blocks of ") +
                             std::to_string(block));
                CPSStream parser;
                const std::vector<Frame> audio =
                    OfType(Feed(parser, ps, FixedCuts(ps.size(), block), packets), FRAME_TYPE_AUDIO);
                ASSERT_EQ(audio.size(), mp2.size());
                for (size_t k = 0; k < audio.size(); ++k) {
                    ASSERT_EQ(audio[k].body, mp2[k].bytes) << k;
                    EXPECT_EQ(audio[k].timestamp, (kPsFirstPts + static_cast<int64_t>(k) * kPsAudioStep) / 90) << k;
                    EXPECT_EQ(audio[k].encodeType, 31);
                    EXPECT_EQ(audio[k].samplespersec, 48000);
                    EXPECT_EQ(audio[k].markFlag, 0) << k;
                    EXPECT_EQ(audio[k].sequence, static_cast<int>(k) + 1);
                }
            }
        }
    }
}

// A lost payload loses the frames it held part of, and nothing more: no
// frame takes in bytes from behind the gap, and the frames after it come out
// whole and on time. A stream cut inside its last frame ends with that frame
// marked cut.
TEST(PsMpegAudio, LostPayloadsLoseTheirFramesOnlyAndCutEndsAreMarked)
{
    const std::vector<AccessUnit>& mp2 = SmallMp2();
    // Each 333-byte payload holds part of at most three 192-byte frames.
    for (const std::set<size_t>& lost : {std::set<size_t>{3}, std::set<size_t>{4, 5, 9}, std::set<size_t>{20, 22}}) {
        SCOPED_TRACE("first lost " + std::to_string(*lost.begin()));
        const Bytes ps = SplitMp2Ps(333, lost);
        CPSStream parser;
        const std::vector<Frame> audio = OfType(Feed(parser, ps, FixedCuts(ps.size(), 4096)), FRAME_TYPE_AUDIO);
        EXPECT_GE(audio.size(), mp2.size() - 3 * lost.size());
        EXPECT_LT(audio.size(), mp2.size());
        int64_t last = -1;
        for (size_t i = 0; i < audio.size(); ++i) {
            const Frame& f = audio[i];
            EXPECT_EQ(f.markFlag, 0);
            // The time names the source frame, whose bytes these are.
            const int64_t ticks = static_cast<int64_t>(f.timestamp) * 90 - kPsFirstPts;
            ASSERT_EQ(ticks % kPsAudioStep, 0) << i;
            const int64_t k = ticks / kPsAudioStep;
            ASSERT_GT(k, last) << i;
            ASSERT_LT(k, static_cast<int64_t>(mp2.size())) << i;
            EXPECT_EQ(f.body, mp2[static_cast<size_t>(k)].bytes) << i;
            last = k;
        }
    }
    Bytes cut = SplitMp2Ps(1000);
    cut.resize(cut.size() - 100);
    CPSStream parser;
    const std::vector<Frame> audio = OfType(Feed(parser, cut, FixedCuts(cut.size(), 4096)), FRAME_TYPE_AUDIO);
    ASSERT_EQ(audio.size(), mp2.size());
    EXPECT_EQ(audio.back().validity, kTruncatedFrameValidity);
    EXPECT_EQ(Bytes(audio.back().body), Bytes(mp2.back().bytes.begin(), mp2.back().bytes.end() - 100));
}

// A stamp more than a frame from where the frames before put it is judged
// with the next one: moved by damage (less than a second, either way; the
// last one with no stamp after it), it is not followed and every frame keeps
// its time; where the clock moved (every stamp after it with it, or frames
// lost before it), the frames go on from it.
TEST(PsMpegAudio, AStampIsFollowedOnlyWhenTheNextOneAgrees)
{
    const std::vector<AccessUnit>& mp2 = SmallMp2();
    // 1000-byte payloads of 192-byte frames: five or six frames each.
    const size_t payloads = (mp2.size() * 192 + 999) / 1000;
    const struct {
        const char* name;
        std::set<size_t> lost;
        std::function<int64_t(size_t)> moved;
        // What the clock added to the frames from that payload on.
        size_t movedFrom;
        int64_t clockMoved;
    } rows[] = {
        {"stamp_150ms_ahead", {}, [](size_t n) { return n == 4 ? 13500 : 0; }, 0, 0},
        {"stamp_150ms_behind", {}, [](size_t n) { return n == 4 ? -13500 : 0; }, 0, 0},
        {"stamp_40ms_ahead", {}, [](size_t n) { return n == 6 ? 3600 : 0; }, 0, 0},
        {"last_stamp_ahead", {}, [=](size_t n) { return n + 1 == payloads ? 13500 : 0; }, 0, 0},
        {"clock_2s_ahead", {}, [](size_t n) { return n >= 4 ? 180000 : 0; }, 4, 180000},
        {"clock_300ms_behind", {}, [](size_t n) { return n >= 4 ? -27000 : 0; }, 4, -27000},
        {"payloads_lost", {4, 5, 6}, nullptr, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes ps = SplitMp2Ps(1000, row.lost, row.moved);
        CPSStream parser;
        const std::vector<Frame> audio = OfType(Feed(parser, ps, FixedCuts(ps.size(), 4096)), FRAME_TYPE_AUDIO);
        ASSERT_GE(audio.size(), mp2.size() - 6 * row.lost.size());
        size_t k = 0;
        for (size_t i = 0; i < audio.size(); ++i, ++k) {
            // The source frame whose bytes these are.
            while (k < mp2.size() && audio[i].body != mp2[k].bytes)
                ++k;
            ASSERT_LT(k, mp2.size()) << i;
            const bool moved = row.clockMoved != 0 && k * 192 >= row.movedFrom * 1000;
            const int64_t want = kPsFirstPts + static_cast<int64_t>(k) * kPsAudioStep + (moved ? row.clockMoved : 0);
            EXPECT_EQ(audio[i].timestamp, want / 90) << i;
        }
    }
}

// ---- Pictures placed by their picture order count --------------------------------

namespace {

// The display index of each of `pictures` pictures in decoding order, two B
// pictures between P pictures: I0 P3 B1 B2 P6 B4 B5 ...
std::vector<int> ShownOfTwoBPictures(int pictures)
{
    std::vector<int> shown{0};
    for (int p = 3; p < pictures + 3; p += 3) {
        for (int d : {p, p - 2, p - 1})
            if (d < pictures)
                shown.push_back(d);
    }
    return shown;
}

}  // namespace

// Two seconds of H.264 at 30 per second with two B pictures between P
// pictures (decoding order I0 P3 B1 B2 P6 B4 B5 ...), every other picture
// holding its PES's times: the pictures keep their times when damage moved
// one stamp by less than the guard's second (either way), or took one
// picture's count far ahead; no picture is shown past the last one.
TEST(PocPictureTimes, DamageToOneStampOrCountMovesNoPicture)
{
    constexpr int64_t kFrame = 3000;
    constexpr int64_t kBase = 900000;
    constexpr int kPictures = 60;
    const std::vector<int> shown = ShownOfTwoBPictures(kPictures);
    ASSERT_EQ(shown.size(), size_t(kPictures));
    const struct {
        const char* name;
        size_t picture;   // in decoding order
        int64_t stampMoved;
        int32_t countMoved;
    } rows[] = {
        {"clean", 0, 0, 0},
        {"stamp_320ms_ahead", 30, 28800, 0},
        {"stamp_320ms_behind", 30, -28800, 0},
        {"count_far_ahead", 31, 0, 40},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PocPictureTimer timer(2);
        timer.SetStatedFrame(kFrame, 1);
        for (size_t i = 0; i < shown.size(); ++i) {
            PocPictureTimer::Picture picture;
            picture.poc = 2 * shown[i] + (i == row.picture ? row.countMoved : 0);
            picture.restart = i == 0;
            picture.timed = i % 2 == 0;
            picture.pts = static_cast<uint64_t>(kBase + shown[i] * kFrame + (i == row.picture ? row.stampMoved : 0));
            picture.dts = static_cast<uint64_t>(kBase + (static_cast<int64_t>(i) - 1) * kFrame);
            uint64_t pts = 0;
            uint64_t dts = 0;
            ASSERT_TRUE(timer.Place(picture, &pts, &dts)) << i;
            EXPECT_LE(dts, pts) << i;
            EXPECT_LE(static_cast<int64_t>(pts), kBase + (kPictures - 1) * kFrame) << i;
            if (row.countMoved == 0 || i != row.picture) {
                EXPECT_EQ(static_cast<int64_t>(pts), kBase + shown[i] * kFrame) << i;
            }
        }
    }
}

// The same stream with a DTS stated by some of the PES only (the others a PTS
// alone, an editor took their DTS): every picture is shown by its count as
// before; a presentation time is never taken for a decoding time. A picture
// is decoded at its own decoding time where one is counted on from a PES that
// stated one, else it keeps its presentation time alone, for the
// conversion's decoding time line to derive its decoding time.
TEST(PocPictureTimes, PresentationTimeAloneIsNoDecodingTime)
{
    constexpr int64_t kFrame = 3000;
    constexpr int64_t kBase = 900000;
    constexpr int kPictures = 60;
    const std::vector<int> shown = ShownOfTwoBPictures(kPictures);
    ASSERT_EQ(shown.size(), size_t(kPictures));
    const struct {
        const char* name;
        size_t firstStating;  // in decoding order; kPictures: none states its DTS
        bool onlyOne;
    } rows[] = {
        {"dts_on_the_first_pes_only", 0, true},
        {"dts_on_none", kPictures, true},
        {"dts_from_the_middle_on", 30, false},
        {"dts_on_one_in_the_middle", 30, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PocPictureTimer timer(2);
        timer.SetStatedFrame(kFrame, 1);
        for (size_t i = 0; i < shown.size(); ++i) {
            PocPictureTimer::Picture picture;
            picture.poc = 2 * shown[i];
            picture.restart = i == 0;
            picture.timed = i % 2 == 0;
            picture.pts = static_cast<uint64_t>(kBase + shown[i] * kFrame);
            picture.dtsStated = i == row.firstStating || (!row.onlyOne && i > row.firstStating);
            const uint64_t dtsOfStream = static_cast<uint64_t>(kBase + (static_cast<int64_t>(i) - 1) * kFrame);
            picture.dts = picture.dtsStated ? dtsOfStream : picture.pts;
            uint64_t pts = 0;
            uint64_t dts = 0;
            ASSERT_TRUE(timer.Place(picture, &pts, &dts)) << i;
            EXPECT_EQ(pts, picture.pts) << i;
            const bool known = i >= row.firstStating && (picture.dtsStated || !picture.timed);
            EXPECT_EQ(timer.DecodingKnown(), known) << i;
            EXPECT_EQ(dts, known ? dtsOfStream : pts) << i;
        }
    }
}

// ---- Hand-made packs -----------------------------------------------------------

TEST(PsHandMade, EveryAccessUnitComesOutWhole)
{
    const std::vector<Frame> frames = ParsePs(BuildPs(PsLayout{}));
    const auto video = OfType(frames, FRAME_TYPE_VIDEO);
    const auto audio = OfType(frames, FRAME_TYPE_AUDIO);
    ASSERT_NO_FATAL_FAILURE(ExpectSmallFixtureFrames(video, audio, kPsFirstPts, kPsVideoStep, kPsAudioStep));
    for (size_t i = 0; i < video.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(video[i].encodeType, 4);
        EXPECT_EQ(video[i].streamType, STREAM_TYPE_PS);
        EXPECT_EQ(video[i].markFlag, 0);
    }
}

// Sound whose times lie just below the clock's wrap while the first picture's
// is 0, its packs after that picture's: every frame keeps its place before
// the picture, none is lost or sent hours on.
TEST(PsHandMade, SoundJustBelowTheWrapBeforeTheFirstPicture)
{
    PsLayout layout;
    layout.firstPts = 0;
    layout.audioLead = 2 * kPsAudioStep + 1;
    const std::vector<Frame> frames = ParsePs(BuildPs(layout));
    ExpectSoundAheadOfPictures(frames, layout.audioLead, kPsAudioStep);
}

// The first sound's PES without a time stamp, as GStreamer's program stream
// muxer writes its first frame: the frame takes its time from the next one,
// one frame before it, and nothing is named lost; below the wrap too.
TEST(PsHandMade, AnUnstampedFirstSoundTakesItsTimeFromTheNext)
{
    for (const int64_t firstPts : {int64_t(0), kPsFirstPts}) {
        SCOPED_TRACE(firstPts);
        PsLayout layout;
        layout.firstPts = firstPts;
        layout.audioLead = 2 * kPsAudioStep + 1;
        Bytes ps = BuildPs(layout);
        bool unstamped = false;
        for (size_t at = 0; at + 14 <= ps.size() && !unstamped; ++at) {
            uint8_t* p = ps.data() + at;
            if (p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xC0 && (p[7] & 0x80) != 0) {
                p[7] &= 0x3F;
                std::fill(p + 9, p + 9 + p[8], uint8_t(0xFF));
                unstamped = true;
            }
        }
        ASSERT_TRUE(unstamped);
        ExpectSoundAheadOfPictures(ParsePs(ps), layout.audioLead, kPsAudioStep);
    }
}

struct PsCase {
    const char* name;
    PsLayout layout;
    std::vector<std::pair<const char*, int64_t>> options;
    std::function<void(const std::vector<Frame>&)> check;
};

class PsLayouts : public ::testing::TestWithParam<PsCase> {};

TEST_P(PsLayouts, Frames)
{
    CPSStream parser;
    for (const auto& [name, value] : GetParam().options) {
        EXPECT_TRUE(parser.SetParam(name, value));
    }
    const Bytes ps = BuildPs(GetParam().layout);
    GetParam().check(Feed(parser, ps, FixedCuts(ps.size(), 4096)));
}

PsLayout WithQxes()
{
    PsLayout l;
    l.videoDescriptors = QxesVideo(8, 96, 64, 250, 10, PackQxTime(2024, 2, 29, 8, 30, 15));
    l.audioDescriptors = QxesAudio(31, 48000, 16, 2, PackQxTime(2024, 2, 29, 8, 30, 15));
    return l;
}

PsLayout WithHik()
{
    PsLayout l;
    // 640 ms: bit 8 clear, which the recorder's mask drops.
    l.programDescriptors = HikStream(2023, 12, 31, 23, 59, 59, 640);
    l.videoDescriptors = HikVideo(96, 64, false, 3600);
    l.audioStreamType = 0x96;
    l.audioDescriptors = HikAudio(8000, 24000);
    return l;
}

PsLayout Layout(std::function<void(PsLayout*)> change)
{
    PsLayout l;
    change(&l);
    return l;
}

INSTANTIATE_TEST_SUITE_P(
    Maps, PsLayouts,
    ::testing::Values(
        PsCase{"qxes_descriptors",
               WithQxes(),
               {},
               [](const std::vector<Frame>& frames) {
                   ASSERT_EQ(OfType(frames, FRAME_TYPE_VIDEO).size(), SmallH264().size());
                   for (const Frame& f : frames) {
                       EXPECT_EQ(f.streamType, STREAM_TYPE_QXPS);
                       EXPECT_EQ(DateOf(f), (std::vector<int>{2024, 2, 29, 8, 30, 15, 0}));
                   }
                   for (const Frame& f : OfType(frames, FRAME_TYPE_AUDIO)) {
                       EXPECT_EQ(f.samplespersec, 48000);
                       EXPECT_EQ(f.bitspersample, 16);
                       EXPECT_EQ(f.channels, 2);
                       EXPECT_EQ(f.encodeType, 31);
                   }
               }},
        PsCase{"hik_descriptors_date_runs_with_pts",
               WithHik(),
               {},
               [](const std::vector<Frame>& frames) {
                   const auto video = OfType(frames, FRAME_TYPE_VIDEO);
                   ASSERT_EQ(video.size(), SmallH264().size());
                   for (const Frame& f : frames) {
                       EXPECT_EQ(f.streamType, STREAM_TYPE_HIKPS);
                   }
                   EXPECT_EQ(DateOf(video[0]), (std::vector<int>{2023, 12, 31, 23, 59, 59, 640}));
                   EXPECT_EQ(video[0].rate, 25);
                   // 40 ms a picture: the ninth one is 320 ms on and the
                   // ms field carries into a new year.
                   EXPECT_EQ(DateOf(video[8]), (std::vector<int>{2023, 12, 31, 23, 59, 59, 960}));
                   EXPECT_EQ(DateOf(video[9]), (std::vector<int>{2024, 1, 1, 0, 0, 0, 0}));
                   const auto audio = OfType(frames, FRAME_TYPE_AUDIO);
                   ASSERT_FALSE(audio.empty());
                   for (const Frame& f : audio) {
                       EXPECT_EQ(f.encodeType, 29);  // G.726 at 24 kbit/s
                       EXPECT_EQ(f.samplespersec, 8000);
                   }
               }},
        PsCase{"hik_millisecond_keeps_bit_8_cleared",
               Layout([](PsLayout* l) {
                   *l = WithHik();
                   l->programDescriptors = HikStream(2022, 7, 8, 9, 10, 11, 900);
               }),
               {},
               [](const std::vector<Frame>& frames) {
                   const auto video = OfType(frames, FRAME_TYPE_VIDEO);
                   ASSERT_FALSE(video.empty());
                   EXPECT_EQ(DateOf(video[0]), (std::vector<int>{2022, 7, 8, 9, 10, 11, 900 & 0x2FF}));
               }},
        PsCase{"qxes_audio_type_wins_over_the_map",
               Layout([](PsLayout* l) {
                   *l = WithQxes();
                   l->audioDescriptors = QxesAudio(26, 44100, 16, 1, 0);
               }),
               {},
               [](const std::vector<Frame>& frames) {
                   const auto audio = OfType(frames, FRAME_TYPE_AUDIO);
                   ASSERT_FALSE(audio.empty());
                   for (const Frame& f : audio) {
                       EXPECT_EQ(f.encodeType, 26);
                       EXPECT_EQ(f.samplespersec, 44100);
                       EXPECT_EQ(f.channels, 1);
                   }
               }},
        PsCase{"auto_detect_leaves_video_without_codec",
               PsLayout{},
               {{"auto_detect_video_encode_type", 1}},
               [](const std::vector<Frame>& frames) {
                   EXPECT_TRUE(OfType(frames, FRAME_TYPE_VIDEO).empty());
                   EXPECT_GT(OfType(frames, FRAME_TYPE_AUDIO).size(), 60u);
               }},
        PsCase{"drop_before_i_drops_audio_too",
               Layout([](PsLayout* l) { l->firstVideo = 3; }),
               {{"drop_frames_before_i", 1}},
               [](const std::vector<Frame>& frames) {
                   ASSERT_FALSE(frames.empty());
                   // Nothing before the first key picture, which is picture 10.
                   EXPECT_EQ(frames.front().frameType, FRAME_TYPE_VIDEO);
                   EXPECT_EQ(frames.front().body, SmallH264()[10].bytes);
                   for (const Frame& f : frames) {
                       EXPECT_GE(f.timestamp, (kPsFirstPts + 10 * kPsVideoStep) / 90 - 40);
                   }
               }},
        PsCase{"pictures_in_several_pes_only_the_first_with_pts",
               Layout([](PsLayout* l) { l->videoPesLargest = 100; }),
               {},
               [](const std::vector<Frame>& frames) {
                   const auto video = OfType(frames, FRAME_TYPE_VIDEO);
                   ASSERT_EQ(video.size(), SmallH264().size());
                   for (size_t i = 0; i < video.size(); ++i) {
                       EXPECT_EQ(video[i].body, SmallH264()[i].bytes);
                       EXPECT_EQ(video[i].timestamp, (kPsFirstPts + static_cast<int64_t>(i) * kPsVideoStep) / 90);
                   }
               }},
        // Without a map the payloads tell the codecs: H.264 start codes, the
        // MPEG audio header.
        PsCase{"no_map_codecs_from_payload", Layout([](PsLayout* l) { l->videoStreamType = 0; }), {},
               [](const std::vector<Frame>& frames) {
                   const auto video = OfType(frames, FRAME_TYPE_VIDEO);
                   ASSERT_EQ(video.size(), SmallH264().size());
                   for (size_t i = 0; i < video.size(); ++i) {
                       EXPECT_EQ(video[i].encodeType, 4);
                       EXPECT_EQ(video[i].body, SmallH264()[i].bytes) << i;
                   }
                   const auto audio = OfType(frames, FRAME_TYPE_AUDIO);
                   ASSERT_FALSE(audio.empty());
                   for (const Frame& f : audio) {
                       EXPECT_EQ(f.encodeType, 31);
                   }
               }}),
    [](const ::testing::TestParamInfo<PsCase>& info) { return std::string(info.param.name); });

// With HIK descriptors a picture's date is the key picture's date moved on
// by the PTS since: a PTS that steps back moves it by nothing, where adding
// the step as an unsigned 32-bit value would throw it 49 days ahead.
TEST(PsHandMade, HikDateIgnoresPtsSteppingBack)
{
    const auto& video = SmallH264();
    const Bytes map = StreamMap({{0x1B, 0xE0, HikVideo(96, 64, false, 3600)}}, HikStream(2021, 1, 2, 3, 4, 5, 0));
    const int64_t pts[] = {900000, 903600, 907200, 450000, 453600, 457200};
    Bytes ps;
    for (size_t i = 0; i < 6; ++i) {
        Append(&ps, PackHeader(i * 300));
        if (i == 0) {
            Append(&ps, map);
        }
        Append(&ps, Pes(0xE0, video[i].bytes, pts[i]));
    }
    const auto frames = OfType(ParsePs(ps), FRAME_TYPE_VIDEO);
    ASSERT_EQ(frames.size(), 6u);
    const std::vector<int> ms = {0, 40, 80, 80, 120, 160};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(DateOf(frames[i]), (std::vector<int>{2021, 1, 2, 3, 4, 5, ms[i]})) << i;
    }
}

TEST(PsHandMade, OnlyTheThreeOptionsAreKnown)
{
    CPSStream parser;
    EXPECT_TRUE(parser.SetParam("drop_frames_before_ps_map", 1));
    EXPECT_FALSE(parser.SetParam("drop_frames_before_map", 1));
    EXPECT_FALSE(parser.SetParam(nullptr, 1));
}

// The last picture is complete only when the stream ends.
TEST(PsHandMade, LastPictureComesAtFlush)
{
    const Bytes ps = BuildPs(PsLayout{});
    CPSStream parser;
    const auto open = Feed(parser, ps, {ps.size()}, false, false);
    EXPECT_EQ(OfType(open, FRAME_TYPE_VIDEO).size(), SmallH264().size() - 1);
    CPSStream again;
    EXPECT_EQ(OfType(Feed(again, ps, {ps.size()}), FRAME_TYPE_VIDEO).size(), SmallH264().size());
}

TEST(PsHandMade, MapChangingAStreamTypeTakesTheNewOne)
{
    // An MPEG-2 video map entry first, then H.264 for the same id.
    PsLayout l;
    Bytes ps;
    Append(&ps, PackHeader(0));
    Append(&ps, StreamMap({{0x02, 0xE0, {}}}));
    Append(&ps, BuildPs(l));
    const auto video = OfType(ParsePs(ps), FRAME_TYPE_VIDEO);
    ASSERT_EQ(video.size(), SmallH264().size());
    EXPECT_EQ(video.front().encodeType, 4);
}

// A PES whose length runs past its pack ends at the next stream id, and
// the picture it belongs to says it was damaged.
TEST(PsHandMade, PesLongerThanItsPackIsMarked)
{
    const auto& video = SmallH264();
    Bytes ps;
    for (size_t i = 0; i < 4; ++i) {
        Append(&ps, PackHeader(i * 300));
        if (i == 0) {
            Append(&ps, StreamMap({{0x1B, 0xE0, {}}}));
        }
        Bytes pes = Pes(0xE0, video[i].bytes, kPsFirstPts + static_cast<int64_t>(i) * kPsVideoStep);
        if (i == 1) {
            pes[4] = 0xFF;  // PES_packet_length far beyond the data
            pes[5] = 0xF0;
        }
        Append(&ps, pes);
    }
    const auto frames = OfType(ParsePs(ps), FRAME_TYPE_VIDEO);
    ASSERT_EQ(frames.size(), 4u);
    // The mark goes with the picture that holds the damaged PES.
    EXPECT_EQ(frames[0].markFlag, 0);
    EXPECT_EQ(frames[1].markFlag, 1);
    EXPECT_EQ(frames[2].markFlag, 0);
    EXPECT_EQ(frames[1].body, video[1].bytes);
}

// Damage that leaves bytes of a pack outside any packet lost a packet with
// them: the parser marks a lost frame (validity 7), of the stream whose
// clock shows the gap; a damaged pack header alone loses nothing.
TEST(PsHandMade, DamagedStartCodesAreMarkedLost)
{
    const Bytes clean = BuildPs(PsLayout{});
    // Offset of the n-th occurrence of a start code.
    auto nth = [&](uint8_t id, size_t n) {
        const Bytes code = {0x00, 0x00, 0x01, id};
        auto at = clean.begin();
        for (size_t k = 0;; ++k) {
            at = std::search(at, clean.end(), code.begin(), code.end());
            if (at == clean.end() || k == n) {
                return static_cast<size_t>(at - clean.begin());
            }
            ++at;
        }
    };
    const size_t pictures = SmallH264().size();
    const struct {
        const char* name;
        size_t at;  // a start code whose third byte is damaged
        size_t wantPictures;
        size_t wantMarks;
    } rows[] = {
        {"clean", clean.size(), pictures, 0},
        {"a video PES start code", nth(0xE0, 5), pictures - 1, 1},
        {"a pack start code", nth(0xBA, 9), pictures, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes ps = clean;
        if (row.at < ps.size()) {
            ps[row.at + 2] = 0x02;
        }
        for (size_t block : {size_t(1000), size_t(102400)}) {
            const std::vector<Frame> frames = ParsePs(ps, block);
            EXPECT_EQ(OfType(frames, FRAME_TYPE_VIDEO).size(), row.wantPictures);
            EXPECT_EQ(LostMarks(frames, FRAME_TYPE_VIDEO), row.wantMarks);
            EXPECT_EQ(LostMarks(frames, FRAME_TYPE_UNKNOWN), 0u);
        }
    }
}

// A PES time stamp that damage changed is not believed: the frames keep
// their times (the damaged one one step after the last), for a stamp thrown
// hours or seconds away, and a real jump of the clock is still followed. A
// stamp thrown half the clock away just before the 33-bit clock wraps leaves
// the program's clock line on its turn of the clock: the video and audio
// after the wrap still count on past it.
TEST(PsHandMade, DamagedTimeStampsAreNotFollowed)
{
    // The PTS of the fifth video PES: nine bytes after its start code.
    const Bytes code = {0x00, 0x00, 0x01, 0xE0};
    // The fifth picture's PTS half a step before the wrap.
    constexpr int64_t kWrapAfterFifth = (int64_t(1) << 33) - 4 * kPsVideoStep - kPsVideoStep / 2;
    const struct {
        const char* name;
        int64_t firstPts;
        size_t byte;    // of the five PTS bytes
        uint8_t flip;
    } rows[] = {
        {"hours away", kPsFirstPts, 1, 0x40},
        {"seconds away", kPsFirstPts, 2, 0x20},
        {"half the clock away just before the wrap", kWrapAfterFifth, 0, 0x08},
        {"hours away just before the wrap", kWrapAfterFifth, 1, 0x40},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PsLayout layout;
        layout.firstPts = row.firstPts;
        const Bytes clean = BuildPs(layout);
        const std::vector<Frame> reference = ParsePs(clean, 102400);
        const std::vector<Frame> referenceVideo = OfType(reference, FRAME_TYPE_VIDEO);
        ASSERT_GT(referenceVideo.size(), 6u);
        for (size_t i = 1; i < referenceVideo.size(); ++i) {
            ASSERT_GT(referenceVideo[i].timestamp, referenceVideo[i - 1].timestamp) << i;
        }
        auto pes = clean.begin();
        for (int k = 0; k < 5; ++k) {
            pes = std::search(pes + (k ? 1 : 0), clean.end(), code.begin(), code.end());
            ASSERT_NE(pes, clean.end());
        }
        const size_t pts = static_cast<size_t>(pes - clean.begin()) + 9;
        Bytes ps = clean;
        ps[pts + row.byte] ^= row.flip;
        for (size_t block : {size_t(1000), size_t(102400)}) {
            const std::vector<Frame> frames = ParsePs(ps, block);
            for (const int32_t type : {FRAME_TYPE_VIDEO, FRAME_TYPE_AUDIO}) {
                const std::vector<Frame> got = OfType(frames, type);
                const std::vector<Frame> want = OfType(reference, type);
                ASSERT_EQ(got.size(), want.size()) << type;
                for (size_t i = 0; i < got.size(); ++i) {
                    EXPECT_NEAR(got[i].timestamp, want[i].timestamp, 100) << type << " " << i;
                }
            }
        }
    }
    // The clock really jumps (a recorder restarted): later frames follow it.
    PsLayout twice;
    twice.repeat = 2;
    Bytes jumped = BuildPs(twice);
    const std::vector<Frame> before = OfType(ParsePs(jumped, 102400), FRAME_TYPE_VIDEO);
    const size_t half = before.size() / 2;
    auto second = jumped.begin();
    for (size_t k = 0; k <= half; ++k) {
        second = std::search(second + (k ? 1 : 0), jumped.end(), code.begin(), code.end());
        ASSERT_NE(second, jumped.end());
    }
    // Every later video stamp 2^25 ticks (six minutes) on: bits 29..22 of
    // the PTS stand in its second byte.
    for (auto at = second; at != jumped.end(); at = std::search(at + 1, jumped.end(), code.begin(), code.end())) {
        at[9 + 1] = static_cast<uint8_t>(at[9 + 1] + 8);
    }
    const std::vector<Frame> after = OfType(ParsePs(jumped, 102400), FRAME_TYPE_VIDEO);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_GT(after.back().timestamp - before.back().timestamp, 360 * 1000);
}

// ---- Holding input back ----------------------------------------------------------

// A stream whose video reaches no assembler (its map names a stream type
// that is no video codec) and that carries no audio yields nothing: the
// input held stays bounded all the same.
TEST(PsHolding, NoFramesNoPileUp)
{
    PsLayout l;
    l.videoStreamType = 0x06;
    size_t perPass = 0;
    for (const AccessUnit& au : SmallH264()) {
        perPass += au.bytes.size();
    }
    l.repeat = static_cast<size_t>(2 * kMpeg2MaxHeldBytes / perPass) + 1;
    const Bytes ps = mpeg2test::BuildPs(l, SmallH264(), {});
    ASSERT_GT(ps.size(), 2u * kMpeg2MaxHeldBytes);
    CPSStream parser;
    CollectingSink sink;
    CLogicData input;
    int largest = 0;
    for (size_t pos = 0; pos < ps.size(); pos += 4096) {
        input.InputData(ps.data() + pos, static_cast<int>(std::min<size_t>(4096, ps.size() - pos)));
        parser.ParseData(&input, &sink);
        uint8_t* kept = nullptr;
        int length = 0;
        input.GetRemainData(&kept, &length);
        largest = std::max(largest, length);
    }
    EXPECT_TRUE(sink.frames.empty());
    // The packs since the last frame are held for its container span, up to
    // the limit.
    EXPECT_LE(largest, kMpeg2MaxHeldBytes + 2 * 4096);
}

// One pack header for a whole long stream: the pack is cut at a PES
// boundary once it passes the limit, and every picture still comes out.
TEST(PsHolding, EndlessPackIsCut)
{
    PsLayout l;
    l.packPerUnit = false;
    // Big enough to pass the limit several times.
    size_t perPass = 0;
    for (const AccessUnit& au : SmallH264()) {
        perPass += au.bytes.size();
    }
    l.repeat = static_cast<size_t>(3 * kMpeg2MaxHeldBytes / perPass) + 1;
    const Bytes ps = BuildPs(l);
    ASSERT_GT(ps.size(), 3u * kMpeg2MaxHeldBytes);
    CPSStream parser;
    const auto frames = Feed(parser, ps, FixedCuts(ps.size(), 102400));
    const auto video = OfType(frames, FRAME_TYPE_VIDEO);
    ASSERT_EQ(video.size(), SmallH264().size() * l.repeat);
    for (size_t i = 0; i < video.size(); ++i) {
        ASSERT_EQ(video[i].body, SmallH264()[i % SmallH264().size()].bytes) << i;
    }
}

// ---- Cutting the input --------------------------------------------------------

struct PsChunkCase {
    const char* name;
    std::function<Bytes()> make;
    std::function<IStreamAnalzyer*()> parser;
    bool packets;  // also fed as packets
};

class PsChunking : public ::testing::TestWithParam<PsChunkCase> {};

// The same stream fed in blocks of any size, cut at random, or as packets,
// gives the same frames.
TEST_P(PsChunking, SameFramesHoweverCut)
{
    const PsChunkCase& c = GetParam();
    const Bytes ps = c.make();
    ASSERT_FALSE(ps.empty());
    std::unique_ptr<IStreamAnalzyer> first(c.parser());
    const std::vector<Frame> reference = Feed(*first, ps, {ps.size()});
    ASSERT_GT(reference.size(), 20u);
    std::vector<std::vector<size_t>> cuts;
    for (size_t block : {1, 7, 188, 189, 4096, 102400}) {
        cuts.push_back(FixedCuts(ps.size(), block));
    }
    for (uint64_t seed : {1, 2, 3}) {
        cuts.push_back(RandomCuts(ps.size(), seed));
    }
    for (bool packets : {false, true}) {
        if (packets && !c.packets) {
            continue;
        }
        for (const auto& sizes : cuts) {
            SCOPED_TRACE(std::string(packets ? "packets" : "bytes") + ", first block " +
                         std::to_string(sizes.front()) + ", blocks " + std::to_string(sizes.size()));
            std::unique_ptr<IStreamAnalzyer> parser(c.parser());
            const std::vector<Frame> frames = Feed(*parser, ps, sizes, packets);
            ASSERT_EQ(Keys(frames), Keys(reference));
            if (!packets) {
                for (size_t i = 0; i < frames.size(); ++i) {
                    ASSERT_EQ(frames[i].frameLength, reference[i].frameLength) << i;
                }
            }
        }
    }
}

Bytes HikFileStream()
{
    Bytes s = HikFileHeader(2, 16, 8000, 64000);
    PsLayout l = WithHik();
    l.audioDescriptors.clear();
    l.audioStreamType = 0x90;
    Append(&s, BuildPs(l));
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, PsChunking,
    ::testing::Values(
        PsChunkCase{"plain", [] { return BuildPs(PsLayout{}); }, [] { return new CPSStream(); }, true},
        PsChunkCase{"qxes", [] { return BuildPs(WithQxes()); }, [] { return new CPSStream(); }, true},
        PsChunkCase{"hik", [] { return BuildPs(WithHik()); }, [] { return new CPSStream(); }, true},
        PsChunkCase{"small_pes", [] { return BuildPs(Layout([](PsLayout* l) { l->videoPesLargest = 150; })); },
                    [] { return new CPSStream(); }, true},
        PsChunkCase{"hik_file_with_header", HikFileStream, [] { return new CHikPsStream(); }, false},
        PsChunkCase{"maker_qxps", [] { return BuildPs(WithQxes()); }, [] { return new CQXPSStream(); }, false},
        PsChunkCase{"ffmpeg_vob",
                    [] {
                        rt::TempDir dir("lqpsc");
                        const std::string vob = dir.file("c.vob");
                        rt::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-f", "lavfi", "-i",
                                    "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "mpeg2video", "-c:a",
                                    "mp2", "-f", "vob", vob});
                        return rt::readFile(vob);
                    },
                    // Without a stream map only byte input judges the codecs
                    // by the payloads and cuts pictures inside them.
                    [] { return new CPSStream(); }, false}),
    [](const ::testing::TestParamInfo<PsChunkCase>& info) { return std::string(info.param.name); });


// ---- The maker's program stream ---------------------------------------------------

std::vector<Frame> ParseQxps(const Bytes& ps, size_t block = 4096)
{
    CQXPSStream parser;
    return Feed(parser, ps, FixedCuts(ps.size(), block));
}

// One pack per frame: the pack with the map gives a key picture with the
// descriptor's size and rate; dates run from the descriptor's date with the
// PTS, video and audio apart.
TEST(QxpsStream, PacksAreFrames)
{
    const std::vector<Frame> frames = ParseQxps(BuildPs(WithQxes()));
    const auto video = OfType(frames, FRAME_TYPE_VIDEO);
    const auto audio = OfType(frames, FRAME_TYPE_AUDIO);
    ASSERT_EQ(video.size(), SmallH264().size());
    for (size_t i = 0; i < video.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(video[i].body, SmallH264()[i].bytes);
        EXPECT_EQ(video[i].subType == 0, SmallH264()[i].key);
        EXPECT_EQ(video[i].encodeType, 4);
        EXPECT_EQ(video[i].width, 96);
        EXPECT_EQ(video[i].height, 64);
        EXPECT_EQ(video[i].rate, 25);
        EXPECT_EQ(video[i].streamType, STREAM_TYPE_QXPS);
        EXPECT_EQ(video[i].timestamp, (kPsFirstPts + static_cast<int64_t>(i) * kPsVideoStep) / 90);
        EXPECT_EQ(video[i].sequence, static_cast<int>(i) + 1);
        // Key pictures every ten: 40 ms a picture after each.
        EXPECT_EQ(DateOf(video[i]), (std::vector<int>{2024, 2, 29, 8, 30, 15, static_cast<int>(i % 10) * 40}));
    }
    ASSERT_EQ(audio.size(), SmallMp2().size());
    for (size_t k = 0; k < audio.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(audio[k].body, SmallMp2()[k].bytes);
        EXPECT_EQ(audio[k].samplespersec, 48000);
        EXPECT_EQ(audio[k].channels, 2);
        EXPECT_EQ(audio[k].encodeType, 31);
    }
    // The first audio frame starts the audio clock instead of moving the
    // date by its whole PTS.
    EXPECT_EQ(DateOf(audio[0]), (std::vector<int>{2024, 2, 29, 8, 30, 15, 0}));
    EXPECT_EQ(DateOf(audio[1]), (std::vector<int>{2024, 2, 29, 8, 30, 15, 24}));
}

TEST(QxpsStream, RateDivisorZeroMeans25)
{
    PsLayout l = WithQxes();
    l.videoDescriptors = QxesVideo(8, 96, 64, 300, 0, PackQxTime(2024, 1, 1, 0, 0, 0));
    const auto video = OfType(ParseQxps(BuildPs(l)), FRAME_TYPE_VIDEO);
    ASSERT_FALSE(video.empty());
    for (const Frame& f : video) {
        EXPECT_EQ(f.rate, 25);
    }
}

// A PTS that steps back leaves the date where it was rather than adding
// 2^32 ticks.
TEST(QxpsStream, PtsSteppingBackKeepsTheDate)
{
    const auto& video = SmallH264();
    const Bytes map = StreamMap({{0x1B, 0xE0, QxesVideo(8, 96, 64, 250, 10, PackQxTime(2024, 6, 1, 12, 0, 0))}});
    const int64_t pts[] = {900000, 903600, 907200, 450000, 453600};
    Bytes ps;
    for (int i = 0; i < 5; ++i) {
        Append(&ps, PackHeader(static_cast<uint64_t>(i) * 300));
        if (i == 0) {
            Append(&ps, map);
        }
        Append(&ps, Pes(0xE0, video[static_cast<size_t>(i)].bytes, pts[i]));
    }
    const auto frames = ParseQxps(ps, ps.size());
    ASSERT_EQ(frames.size(), 5u);
    const std::vector<int> ms = {0, 40, 80, 80, 120};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(DateOf(frames[i]), (std::vector<int>{2024, 6, 1, 12, 0, 0, ms[i]})) << i;
    }
}

// ---- The HIK program stream ----------------------------------------------------------

// Audio takes its channels and sample size from the file header.
TEST(HikPsStream, FileHeaderGivesAudioParameters)
{
    CHikPsStream parser;
    const Bytes stream = HikFileStream();
    const auto frames = Feed(parser, stream, FixedCuts(stream.size(), 7));
    EXPECT_EQ(OfType(frames, FRAME_TYPE_VIDEO).size(), SmallH264().size());  // the last one at Flush
    const auto audio = OfType(frames, FRAME_TYPE_AUDIO);
    ASSERT_FALSE(audio.empty());
    for (const Frame& f : audio) {
        EXPECT_EQ(f.channels, 2);
        EXPECT_EQ(f.bitspersample, 16);
        EXPECT_EQ(f.samplespersec, 8000);
        EXPECT_EQ(f.encodeType, 14);
        EXPECT_EQ(f.streamType, STREAM_TYPE_HIKPS);
    }
}

TEST(HikPsStream, InputWithoutHeaderOrPackIsDropped)
{
    CHikPsStream parser;
    CollectingSink sink;
    CLogicData input;
    const Bytes junk(100000, 0x5A);
    for (size_t pos = 0; pos < junk.size(); pos += 1000) {
        input.InputData(junk.data() + pos, 1000);
        parser.ParseData(&input, &sink);
        uint8_t* kept = nullptr;
        int length = 0;
        input.GetRemainData(&kept, &length);
        EXPECT_LE(length, 3);
    }
    EXPECT_TRUE(sink.frames.empty());
}

// ---- Frame records holding a HIK program stream ------------------------------

class RecordFeeder {
public:
    std::vector<Frame> Input(const Bytes& unit)
    {
        CollectingSink sink;
        Bytes copy = unit;
        FrameRecord record{};
        record.frame = copy.data();
        record.frameLength = static_cast<int32_t>(copy.size());
        EXPECT_EQ(m_parser.InputFrameRecord(&record, &sink), 0);
        return sink.frames;
    }

private:
    CHikPsStream m_parser;
};

Bytes PriorityPes(uint8_t id, const Bytes& payload, int64_t pts)
{
    // The recorder sets the PES priority bit on whole pictures.
    return Pes(id, payload, pts, {}, 0x88);
}

TEST(HikDemux, EachRecordIsOneFrame)
{
    const auto& video = SmallH264();
    const Bytes map = StreamMap({{0x1B, 0xE0, HikVideo(96, 64, false, 3600)}, {0x90, 0xC0, {}}},
                                HikStream(2023, 3, 4, 5, 6, 7, 0));
    RecordFeeder feeder;
    for (size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        Bytes unit = PackHeader(i * 300);
        if (video[i].key) {
            Append(&unit, map);
        }
        Append(&unit, PriorityPes(0xE0, video[i].bytes, 90000 + static_cast<int64_t>(i) * 3600));
        const auto frames = feeder.Input(unit);
        ASSERT_EQ(frames.size(), 1u);
        const Frame& f = frames[0];
        EXPECT_EQ(f.frameType, FRAME_TYPE_VIDEO);
        EXPECT_EQ(f.body, video[i].bytes);
        EXPECT_EQ(f.subType, video[i].key ? FRAME_SUBTYPE_I : FRAME_SUBTYPE_P);
        EXPECT_EQ(f.encodeType, 4);
        EXPECT_EQ(f.rate, 25);
        EXPECT_EQ(f.width, 96);
        EXPECT_EQ(f.timestamp, (90000 + static_cast<int>(i) * 3600) / 90);
        EXPECT_EQ(f.streamType, STREAM_TYPE_HIKPS);
        EXPECT_EQ(f.sequence, static_cast<int>(i) + 1);
    }
    const auto audio = feeder.Input([] {
        Bytes unit = PackHeader(0);
        Append(&unit, Pes(0xC0, SmallMp2()[0].bytes, 90000));
        return unit;
    }());
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].frameType, FRAME_TYPE_AUDIO);
    EXPECT_EQ(audio[0].encodeType, 14);
    EXPECT_EQ(audio[0].body, SmallMp2()[0].bytes);
}

// Frames read back by their index entry: every elementary frame found goes
// to the index sink with the entry and with the record's own frame range,
// the body being the elementary frame; the record and frame entry points
// keep their sinks apart.
class IndexKeepingSink : public IIndexCallBack {
public:
    struct Seen {
        LQIndexEntry entry;
        const uint8_t* frame;
        int frameLength;
        Bytes body;
        int frameType;
        int sequence;
        bool hadExt;
    };
    int OnIndex(LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) override
    {
        seen.push_back({*entry, frame->frame, frame->frameLength, Bytes(frame->body, frame->body + frame->bodyLength),
                        frame->frameType, frame->sequence, ext != nullptr});
        return 0;
    }
    int OnParseEnd(LQFileStatistics*) override { return 0; }
    std::vector<Seen> seen;
};

TEST(HikDemux, FramesReadBackByIndexReachTheIndexSink)
{
    const auto& video = SmallH264();
    const Bytes map = StreamMap({{0x1B, 0xE0, HikVideo(96, 64, false, 3600)}, {0x90, 0xC0, {}}},
                                HikStream(2023, 3, 4, 5, 6, 7, 0));
    CHikPsStream parser;
    IndexKeepingSink index;
    CollectingSink records;
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        Bytes unit = PackHeader(i * 300);
        if (video[i].key) {
            Append(&unit, map);
        }
        Append(&unit, PriorityPes(0xE0, video[i].bytes, 90000 + static_cast<int64_t>(i) * 3600));
        FrameRecord record{};
        record.frame = unit.data();
        record.frameLength = static_cast<int32_t>(unit.size());
        LQIndexEntry entry{};
        entry.frameFilePos = 1000 * static_cast<int64_t>(i);
        entry.bodyFilePos = entry.frameFilePos + 20;
        entry.indexNumber = static_cast<int64_t>(i);
        if (i % 2 == 0) {
            ASSERT_EQ(0, parser.ParseFrame(&entry, &record, &index));
            ASSERT_EQ(i / 2 + 1, index.seen.size()) << "one frame per record, to the index sink only";
            ASSERT_EQ(i / 2, records.frames.size());
            const IndexKeepingSink::Seen& s = index.seen.back();
            EXPECT_EQ(static_cast<int64_t>(i), s.entry.indexNumber);
            EXPECT_EQ(entry.frameFilePos, s.entry.frameFilePos);
            EXPECT_EQ(unit.data(), s.frame);
            EXPECT_EQ(static_cast<int>(unit.size()), s.frameLength);
            EXPECT_EQ(video[i].bytes, s.body);
            EXPECT_EQ(FRAME_TYPE_VIDEO, s.frameType);
            EXPECT_EQ(static_cast<int>(i) + 1, s.sequence);
            EXPECT_FALSE(s.hadExt);
        } else {
            ASSERT_EQ(0, parser.ParseWholeFrame(&record, &records));
            ASSERT_EQ(i / 2 + 1, index.seen.size()) << "the earlier index sink hears nothing";
            ASSERT_EQ(i / 2 + 1, records.frames.size());
            EXPECT_EQ(video[i].bytes, records.frames.back().body);
            EXPECT_EQ(static_cast<int>(i) + 1, records.frames.back().sequence);
        }
    }
}

TEST(HikDemux, FrameEntryPointsRefuseMissingArguments)
{
    CHikPsStream parser;
    IndexKeepingSink index;
    CollectingSink records;
    Bytes unit = PackHeader(0);
    Append(&unit, StreamMap({{0x90, 0xC0, {}}}, HikStream(2023, 3, 4, 5, 6, 7, 0)));
    Append(&unit, Pes(0xC0, SmallMp2()[0].bytes, 90000));
    FrameRecord good{};
    good.frame = unit.data();
    good.frameLength = static_cast<int32_t>(unit.size());
    FrameRecord noBytes{};
    FrameRecord empty = good;
    empty.frameLength = 0;
    LQIndexEntry entry{};
    const struct {
        const char* name;
        std::function<int()> call;
        int answer;
    } rows[] = {
        {"ParseFrame without entry", [&] { return parser.ParseFrame(nullptr, &good, &index); }, 6},
        {"ParseFrame without record", [&] { return parser.ParseFrame(&entry, nullptr, &index); }, 6},
        {"ParseFrame without sink", [&] { return parser.ParseFrame(&entry, &good, nullptr); }, 6},
        {"ParseFrame without frame bytes", [&] { return parser.ParseFrame(&entry, &noBytes, &index); }, 6},
        {"ParseFrame with a length of 0", [&] { return parser.ParseFrame(&entry, &empty, &index); }, 6},
        {"InputIndexedFrame without entry", [&] { return parser.InputIndexedFrame(nullptr, &good, &index); }, 6},
        {"InputIndexedFrame without frame bytes", [&] { return parser.InputIndexedFrame(&entry, &noBytes, &index); }, 6},
        {"InputIndexedFrame without sink parses and tells no one", [&] { return parser.InputIndexedFrame(&entry, &good, nullptr); }, 0},
        {"ParseWholeFrame without record", [&] { return parser.ParseWholeFrame(nullptr, &records); }, 6},
        {"ParseWholeFrame without frame bytes", [&] { return parser.ParseWholeFrame(&noBytes, &records); }, 6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.answer, row.call());
    }
    EXPECT_TRUE(index.seen.empty());
    EXPECT_TRUE(records.frames.empty());
    ASSERT_EQ(0, parser.ParseFrame(&entry, &good, &index));
    ASSERT_EQ(1u, index.seen.size());
    EXPECT_EQ(FRAME_TYPE_AUDIO, index.seen[0].frameType);
    EXPECT_EQ(SmallMp2()[0].bytes, index.seen[0].body);
}

// A frame larger than the old 2 MB frame buffer comes out whole; one past
// the assembly limit comes out cut and marked as not valid.
TEST(HikDemux, LargeFrames)
{
    const Bytes map = StreamMap({{0x1B, 0xE0, HikVideo(96, 64, false, 3600)}});
    struct Case {
        size_t bytes;
        int validity;
        size_t bodyBytes;
    };
    for (const Case& c : {Case{3u << 20, 0, 3u << 20},
                          Case{static_cast<size_t>(kMpeg2MaxHeldBytes) + 100000, 12,
                               static_cast<size_t>(kMpeg2MaxHeldBytes)}}) {
        SCOPED_TRACE(c.bytes);
        RecordFeeder feeder;
        Bytes unit = PackHeader(0);
        Append(&unit, map);
        const Bytes payload = rt::Rng(c.bytes).bytes(c.bytes);
        for (size_t pos = 0; pos < payload.size(); pos += 60000) {
            const Bytes part(payload.begin() + static_cast<std::ptrdiff_t>(pos),
                             payload.begin() + static_cast<std::ptrdiff_t>(std::min(payload.size(), pos + 60000)));
            Append(&unit, PriorityPes(0xE0, part, pos == 0 ? 90000 : -1));
        }
        const auto frames = feeder.Input(unit);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].validity, c.validity);
        ASSERT_EQ(frames[0].body.size(), c.bodyBytes);
        EXPECT_TRUE(std::equal(frames[0].body.begin(), frames[0].body.end(), payload.begin()));
    }
}

}  // namespace

namespace {

struct SystemHeaderCase {
    const char* name;
    Bytes bytes;
    int answer;
    bool warns;
};

class SystemHeaderProbe : public CPSStream {
public:
    using CPSStream::TrySkipSystemHeader;
};

struct WarnCapture {
    std::string text;
    void take(const char* line) { text += line; }
};

Bytes SystemHeader(int streams, Bytes after)
{
    Bytes b = {0x00, 0x00, 0x01, 0xBB};
    PutBE16(&b, static_cast<uint32_t>(6 + 3 * streams));
    b.insert(b.end(), {0x80, 0x01, 0x01, 0x04, 0xE1, 0xFF});
    for (int i = 0; i < streams; ++i) {
        b.insert(b.end(), {static_cast<uint8_t>(i == 0 ? 0xE0 : 0xC0), 0xE0, 0x80});
    }
    b.insert(b.end(), after.begin(), after.end());
    return b;
}

}  // namespace

TEST(PsSystemHeader, SkipsItsStreamEntriesAndChecksTheNextId)
{
    const Bytes pes = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00};
    const Bytes junk = {0x12, 0x34, 0x56, 0x78};
    const std::vector<SystemHeaderCase> cases = {
        {"two streams then a PES", SystemHeader(2, pes), 18, false},
        {"no streams then a pack", SystemHeader(0, {0x00, 0x00, 0x01, 0xBA}), 12, false},
        {"one stream then junk", SystemHeader(1, junk), 15, true},
        {"entries run to the end", SystemHeader(2, {}), 0, false},
        {"one byte after the entries", SystemHeader(1, {0x00}), 15, false},
        {"fixed part cut", Bytes{0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80}, 0, false},
    };
    for (const SystemHeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        WarnCapture log;
        const Tavemo::Baskel::PrintProc proc(&WarnCapture::take, &log);
        ASSERT_TRUE(Tavemo::Baskel::attachPrintProc(proc));
        CLogicData input;
        input.InputData(c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(c.answer, SystemHeaderProbe::TrySkipSystemHeader(&input, 0));
        Tavemo::Baskel::detachPrintProc(proc);
        EXPECT_EQ(c.warns, log.text.find("After System Header is not a Valid ID") != std::string::npos) << log.text;
    }
}
