// The transport stream parser against streams ffmpeg makes: every frame
// ffprobe lists must come out with the same key flag and PTS, however the
// input is cut. Hand-made packets cover PSI the recorders write, damaged
// sections and lost sync.
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MPEG2TestSupport.h"
#include "StreamAnalzyer/MPEG-2/CTSStream.h"
#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2AudioFrames.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2LossClock.h"
#include "StreamAnalzyer/MPEG-2/TsPacketWalk.h"
#include "TestSupport.h"

using namespace Tavemo::Lindqual;
using namespace mpeg2test;
namespace rt = remuxel_test;

namespace {

struct ProbePacket {
    std::string codec;
    long pts;
    bool key;
    long size;
};

// ffprobe's packets of a file, each with its stream's codec name.
std::vector<ProbePacket> ProbePackets(const std::string& path)
{
    const nlohmann::json streams = rt::ffprobeJson({"-show_streams", "-show_packets", path});
    std::map<int, std::string> codecs;
    for (const auto& s : streams["streams"]) {
        codecs[s["index"].get<int>()] = s["codec_name"].get<std::string>();
    }
    const nlohmann::json& j = streams;
    std::vector<ProbePacket> out;
    for (const auto& p : j["packets"]) {
        ProbePacket pp;
        pp.codec = codecs[p["stream_index"].get<int>()];
        pp.pts = p.contains("pts") ? p["pts"].get<long>() : -1;
        pp.key = p["flags"].get<std::string>().find('K') != std::string::npos;
        pp.size = std::stol(p["size"].get<std::string>());
        out.push_back(pp);
    }
    return out;
}

// Encode type of our frames for an ffprobe codec name.
int EncodeTypeOf(const std::string& codec)
{
    static const std::map<std::string, int> kTypes = {
        {"h264", 4}, {"hevc", 12}, {"mpeg2video", 9}, {"aac", 26}, {"mp2", 31}, {"mp3", 31}};
    auto it = kTypes.find(codec);
    return it == kTypes.end() ? -1 : it->second;
}

Bytes MakeTs(const std::string& name, const std::vector<std::string>& args)
{
    static rt::TempDir dir("lqts");
    const std::string path = dir.file(name);
    std::vector<std::string> full = args;
    full.push_back(path);
    EXPECT_TRUE(rt::ffmpeg(full));
    return rt::readFile(path);
}

std::string SavedPath(const std::string& name, const Bytes& data)
{
    static rt::TempDir dir("lqtsfile");
    const std::string path = dir.file(name);
    rt::writeFile(path, data);
    return path;
}

std::vector<Frame> ParseTs(const Bytes& ts, size_t block = 102400)
{
    CTSStream parser;
    return Feed(parser, ts, FixedCuts(ts.size(), block));
}

const std::vector<std::string> kVideoSource = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25"};
const std::vector<std::string> kAudio48k = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

struct FfmpegCase {
    const char* name;
    std::vector<std::string> args;  // after the sources, before the output path
    int width;
    int height;
};

// Every packet ffprobe lists comes out as one frame of the same codec, in
// the same order, with the same key flag and PTS; video frames carry the
// picture size of the stream.
void ExpectMatchesProbe(const Bytes& ts, const std::string& name, size_t streamCount, int width, int height)
{
    const std::vector<ProbePacket> probe = ProbePackets(SavedPath(name + ".ts", ts));
    ASSERT_FALSE(probe.empty());
    const std::vector<Frame> frames = ParseTs(ts);
    std::map<int, std::vector<const ProbePacket*>> expected;
    for (const ProbePacket& p : probe) {
        expected[EncodeTypeOf(p.codec)].push_back(&p);
    }
    std::map<int, std::vector<const Frame*>> got;
    for (const Frame& f : frames) {
        got[f.encodeType].push_back(&f);
    }
    ASSERT_EQ(expected.size(), streamCount);
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [encodeType, packets] : expected) {
        SCOPED_TRACE("encode type " + std::to_string(encodeType));
        const std::vector<const Frame*>& ours = got[encodeType];
        ASSERT_EQ(ours.size(), packets.size());
        EXPECT_GE(ours.size(), 20u);
        for (size_t i = 0; i < ours.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const Frame& f = *ours[i];
            EXPECT_EQ(f.timestamp, packets[i]->pts / 90);
            EXPECT_EQ(f.streamType, STREAM_TYPE_TS);
            EXPECT_EQ(f.programcount, 1);
            EXPECT_EQ(f.programnumber, 1);
            if (f.frameType == FRAME_TYPE_VIDEO) {
                EXPECT_EQ(f.subType == FRAME_SUBTYPE_I, packets[i]->key);
                EXPECT_EQ(f.width, width);
                EXPECT_EQ(f.height, height);
                EXPECT_EQ(f.validity, 0);
            } else {
                EXPECT_EQ(f.frameType, FRAME_TYPE_AUDIO);
                EXPECT_EQ(f.samplespersec, 48000);
                EXPECT_EQ(static_cast<long>(f.body.size()), packets[i]->size);
            }
        }
    }
}

class TsAgainstFfprobe : public ::testing::TestWithParam<FfmpegCase> {};

TEST_P(TsAgainstFfprobe, FramesKeyFlagsAndPts)
{
    const FfmpegCase& c = GetParam();
    const Bytes ts = MakeTs(std::string(c.name) + ".ts", Join({kVideoSource, kAudio48k, {"-t", "2"}, c.args,
                                                               {"-pes_payload_size", "0", "-f", "mpegts"}}));
    ASSERT_FALSE(ts.empty());
    ExpectMatchesProbe(ts, c.name, 2, c.width, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, TsAgainstFfprobe,
    ::testing::Values(
        FfmpegCase{"h264_bframes_aac",
                   {"-c:v", "libx264", "-g", "12", "-bf", "2", "-x264-params", "scenecut=0", "-pix_fmt", "yuv420p",
                    "-c:a", "aac", "-b:a", "64k"},
                   176, 144},
        FfmpegCase{"hevc_mp2",
                   {"-c:v", "libx265", "-x265-params", "log-level=none:keyint=10:min-keyint=10:scenecut=0:open-gop=0",
                    "-pix_fmt", "yuv420p", "-c:a", "mp2"},
                   176, 144},
        FfmpegCase{"mpeg2_mp2", {"-c:v", "mpeg2video", "-g", "10", "-bf", "2", "-c:a", "mp2"}, 176, 144}),
    [](const ::testing::TestParamInfo<FfmpegCase>& info) { return std::string(info.param.name); });


// A second stream with another PMT (new PIDs and codecs) after the first:
// the new streams join, the old ones end with their last frame.
TEST(TsPmtChange, ConcatenatedStreamsMatchFfprobe)
{
    const Bytes first = MakeTs("pmt_a.ts", Join({kVideoSource, kAudio48k, {"-t", "1"},
                                                 {"-c:v", "libx264", "-g", "12", "-bf", "2", "-x264-params",
                                                  "scenecut=0", "-pix_fmt", "yuv420p", "-c:a", "aac"},
                                                 {"-pes_payload_size", "0", "-f", "mpegts"}}));
    const Bytes second = MakeTs(
        "pmt_b.ts",
        Join({kVideoSource, kAudio48k, {"-t", "1"},
              {"-c:v", "libx265", "-x265-params", "log-level=none:keyint=10:min-keyint=10:scenecut=0:open-gop=0",
               "-pix_fmt", "yuv420p", "-c:a", "mp2"},
              {"-pes_payload_size", "0", "-mpegts_start_pid", "0x200", "-output_ts_offset", "5", "-f", "mpegts"}}));
    Bytes both = first;
    Append(&both, second);
    ExpectMatchesProbe(both, "pmt_change", 4, 176, 144);
}

// ---- Hand-made streams ----------------------------------------------------

constexpr int64_t kFirstPts = 90000;
constexpr int64_t kVideoStep = 3600;  // 25 frames per second
constexpr int64_t kAudioStep = 2160;  // 1152 samples at 48 kHz
// A first PTS that puts the 33-bit clock's wrap half a step after the sixth
// picture.
constexpr int64_t kWrapAfterSixth = (int64_t(1) << 33) - 5 * kVideoStep - kVideoStep / 2;

struct TsLayout {
    int64_t firstPts = kFirstPts;  // written modulo 2^33
    std::vector<uint16_t> videoPids = {0x100};
    uint16_t audioPid = 0x101;
    uint8_t audioStreamType = 0x03;
    Bytes programDescriptors;
    size_t firstVideo = 0;  // access units before it are left out
    // Video PES laid as some head-ends do: the stuffing in the first packet
    // (which may then hold only a few bytes of the payload), the last packet
    // all payload; zero bytes after the picture make room for the header.
    bool stuffingFirst = false;
    // The first PMT comes after the first picture's packets.
    bool pmtLate = false;
    // Video PES of unstated length (PES_packet_length 0).
    bool unboundedVideo = false;
    // The third picture's PES fills its last packet (zero bytes after the
    // picture), as a muxer that stuffs the last packet meets by chance.
    bool thirdPesFillsItsLastPacket = false;
    // The sound starts this many ticks before the first picture, its PES
    // after the pictures they come before.
    int64_t audioLead = 0;
    // Every fifth picture's access unit opens with a PES of its own that
    // holds only a delimiter and an SEI (kOpener), as some muxers send them:
    // the picture's stamp on that PES (`openerStamped`) or on the picture's
    // own. `openedPictureLost`: the PES of picture 14, after such a PES, is
    // lost (the counter skips over it).
    bool openerPes = false;
    bool openerStamped = false;
    bool openedPictureLost = false;
};

// An H.264 access unit delimiter and an SEI of user data.
const Bytes kOpener = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x06, 0x05, 0x04, 'r', 'e', 'm', 'x', 0x80};
constexpr size_t kOpenedPictureLost = 14;

bool OpenedPicture(const TsLayout& layout, size_t i)
{
    return layout.openerPes && i % 5 == 4;
}

// A PES in packets whose first holds what is left over whole packets.
void AppendPesStuffingFirst(Bytes* ts, uint16_t pid, uint8_t* counter, Bytes pes, size_t headerLength)
{
    while (pes.size() % 184 != 0 && pes.size() % 184 <= headerLength) {
        pes.push_back(0x00);
    }
    size_t at = pes.size() % 184;
    if (at != 0) {
        Append(ts, TsPacket(pid, true, (*counter)++, Bytes(pes.begin(), pes.begin() + static_cast<std::ptrdiff_t>(at))));
    }
    for (; at < pes.size(); at += 184) {
        Append(ts, TsPacket(pid, at == 0, (*counter)++,
                            Bytes(pes.begin() + static_cast<std::ptrdiff_t>(at),
                                  pes.begin() + static_cast<std::ptrdiff_t>(at + 184))));
    }
}

// PAT and PMT every ten pictures, each picture one PES per video PID, the
// audio frames whose PTS comes before the next picture after it.
Bytes BuildTs(const TsLayout& layout)
{
    const auto& video = SmallH264();
    const auto& audio = SmallMp2();
    Bytes ts;
    uint8_t patCounter = 0;
    uint8_t pmtCounter = 0;
    std::map<uint16_t, uint8_t> counters;
    size_t a = 0;
    for (size_t i = layout.firstVideo; i < video.size(); ++i) {
        if ((i - layout.firstVideo) % 10 == 0) {
            std::vector<PmtStream> streams;
            for (uint16_t pid : layout.videoPids) {
                streams.push_back({0x1B, pid});
            }
            streams.push_back({layout.audioStreamType, layout.audioPid});
            Append(&ts, PatPacket(patCounter++, {{1, 0x1000}}));
            if (!layout.pmtLate || i != layout.firstVideo) {
                Append(&ts,
                       PmtPacket(0x1000, pmtCounter++, 1, layout.videoPids[0], streams, layout.programDescriptors));
            }
        }
        if (layout.pmtLate && i == layout.firstVideo + 1) {
            Append(&ts, PmtPacket(0x1000, pmtCounter++, 1, layout.videoPids[0], {{0x1B, layout.videoPids[0]},
                                  {layout.audioStreamType, layout.audioPid}}, layout.programDescriptors));
        }
        const int64_t pts = layout.firstPts + static_cast<int64_t>(i) * kVideoStep;
        for (uint16_t pid : layout.videoPids) {
            Bytes pes = Pes(0xE0, video[i].bytes, pts);
            if (layout.unboundedVideo || layout.stuffingFirst) {
                pes[4] = 0;
                pes[5] = 0;
            }
            if (layout.thirdPesFillsItsLastPacket && i == layout.firstVideo + 2) {
                pes.resize((pes.size() + 183) / 184 * 184, 0x00);
            }
            if (OpenedPicture(layout, i)) {
                AppendPesPackets(&ts, pid, &counters[pid], Pes(0xE0, kOpener, layout.openerStamped ? pts : -1));
                Bytes lost;
                AppendPesPackets(layout.openedPictureLost && i == kOpenedPictureLost ? &lost : &ts, pid,
                                 &counters[pid], Pes(0xE0, video[i].bytes, layout.openerStamped ? -1 : pts));
            } else if (layout.stuffingFirst) {
                AppendPesStuffingFirst(&ts, pid, &counters[pid], pes, pes.size() - video[i].bytes.size());
            } else {
                AppendPesPackets(&ts, pid, &counters[pid], pes);
            }
        }
        const int64_t audioFirst = layout.firstPts - layout.audioLead;
        for (; a < audio.size() && audioFirst + static_cast<int64_t>(a) * kAudioStep < pts + kVideoStep; ++a) {
            const int64_t clock = int64_t(1) << 33;
            AppendPesPackets(&ts, layout.audioPid, &counters[layout.audioPid],
                             Pes(0xC0, audio[a].bytes, (audioFirst + static_cast<int64_t>(a) * kAudioStep + clock) % clock));
        }
    }
    return ts;
}

TEST(TsHandMade, EveryAccessUnitComesOutWhole)
{
    ASSERT_GT(SmallH264().size(), 40u);
    const std::vector<Frame> frames = ParseTs(BuildTs(TsLayout{}));
    const std::vector<Frame> video = OfType(frames, FRAME_TYPE_VIDEO);
    const std::vector<Frame> audio = OfType(frames, FRAME_TYPE_AUDIO);
    ASSERT_NO_FATAL_FAILURE(ExpectSmallFixtureFrames(video, audio, kFirstPts, kVideoStep, kAudioStep));
}

// Program-level facts that recorders rely on, one row each.
struct LayoutCase {
    const char* name;
    TsLayout layout;
    std::function<void(const std::vector<Frame>&)> check;
};

class TsLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(TsLayouts, Frames)
{
    GetParam().check(ParseTs(BuildTs(GetParam().layout)));
}

TsLayout TwoVideoPids()
{
    TsLayout l;
    l.videoPids = {0x100, 0x102};
    return l;
}

TsLayout WithDateDescriptor()
{
    TsLayout l;
    l.programDescriptors = {0xFF, 6, 23, 5, 17, 13, 45, 30};
    return l;
}

TsLayout PrivateAudioType()
{
    TsLayout l;
    l.audioStreamType = 0x81;
    return l;
}

TsLayout StartsMidGop()
{
    TsLayout l;
    l.firstVideo = 3;
    return l;
}

TsLayout StuffingFirst()
{
    TsLayout l;
    l.stuffingFirst = true;
    return l;
}

TsLayout PmtLate()
{
    TsLayout l;
    l.pmtLate = true;
    return l;
}

// Every picture whole (zero bytes the muxer added after it aside) and valid,
// the last one too.
void ExpectEveryPicture(const std::vector<Frame>& frames)
{
    const auto video = OfType(frames, FRAME_TYPE_VIDEO);
    ASSERT_EQ(video.size(), SmallH264().size());
    for (size_t i = 0; i < video.size(); ++i) {
        SCOPED_TRACE(i);
        const Bytes& au = SmallH264()[i].bytes;
        ASSERT_GE(video[i].body.size(), au.size());
        EXPECT_TRUE(std::equal(au.begin(), au.end(), video[i].body.begin()));
        EXPECT_TRUE(std::all_of(video[i].body.begin() + static_cast<std::ptrdiff_t>(au.size()), video[i].body.end(),
                                [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(video[i].validity, 0);
        EXPECT_EQ(video[i].timestamp, (kFirstPts + static_cast<int64_t>(i) * kVideoStep) / 90);
    }
    EXPECT_EQ(OfType(frames, FRAME_TYPE_AUDIO).size(), OfType(ParseTs(BuildTs(TsLayout{})), FRAME_TYPE_AUDIO).size());
}

INSTANTIATE_TEST_SUITE_P(
    Programs, TsLayouts,
    ::testing::Values(
        LayoutCase{"two_video_pids", TwoVideoPids(),
                   [](const std::vector<Frame>& frames) {
                       const auto video = OfType(frames, FRAME_TYPE_VIDEO);
                       ASSERT_EQ(video.size(), 2 * SmallH264().size());
                       std::map<int, int> perChannel;
                       for (const Frame& f : video) {
                           EXPECT_EQ(f.matotalchannels, 2);
                           ++perChannel[f.macurchannel];
                       }
                       EXPECT_EQ(perChannel[0], static_cast<int>(SmallH264().size()));
                       EXPECT_EQ(perChannel[1], static_cast<int>(SmallH264().size()));
                   }},
        LayoutCase{"stuffing_in_the_first_packet_last_packet_full", StuffingFirst(), ExpectEveryPicture},
        LayoutCase{"pmt_after_the_first_picture", PmtLate(), ExpectEveryPicture},
        LayoutCase{"date_descriptor", WithDateDescriptor(),
                   [](const std::vector<Frame>& frames) {
                       ASSERT_FALSE(frames.empty());
                       for (const Frame& f : frames) {
                           EXPECT_EQ(std::vector<int>(f.date, f.date + 7),
                                     (std::vector<int>{2023, 5, 17, 13, 45, 30, 0}));
                       }
                   }},
        LayoutCase{"stream_type_0x81_is_audio_without_codec", PrivateAudioType(),
                   [](const std::vector<Frame>& frames) {
                       const auto audio = OfType(frames, FRAME_TYPE_AUDIO);
                       ASSERT_EQ(audio.size(), OfType(ParseTs(BuildTs(TsLayout{})), FRAME_TYPE_AUDIO).size());
                       for (const Frame& f : audio) {
                           EXPECT_EQ(f.encodeType, 0);
                           EXPECT_EQ(f.samplespersec, 16000);
                       }
                   }},
        LayoutCase{"video_waits_for_a_key_frame_audio_does_not", StartsMidGop(),
                   [](const std::vector<Frame>& frames) {
                       const auto video = OfType(frames, FRAME_TYPE_VIDEO);
                       // Pictures 3..9 precede the second key frame.
                       ASSERT_EQ(video.size(), SmallH264().size() - 10);
                       EXPECT_EQ(video.front().subType, FRAME_SUBTYPE_I);
                       EXPECT_EQ(video.front().body, SmallH264()[10].bytes);
                       EXPECT_EQ(OfType(frames, FRAME_TYPE_AUDIO).size(),
                                 OfType(ParseTs(BuildTs(TsLayout{})), FRAME_TYPE_AUDIO).size());
                   }}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });


// An access unit's delimiter and SEI in a PES of their own, with or without
// the picture's stamp: they open the picture of the PES after them, which
// keeps its time; they make no frame of their own and take no time. Where
// that picture's PES is lost, they go with it: the picture is counted lost
// once, and the next one comes whole at its own time.
TEST(TsHandMade, DelimiterInAPesOfItsOwnOpensThePictureAfterIt)
{
    struct Row {
        const char* name;
        bool stamped;
        bool lost;
    };
    for (const Row& row : {Row{"unstamped", false, false}, Row{"stamped", true, false},
                           Row{"unstamped_picture_lost", false, true}, Row{"stamped_picture_lost", true, true}}) {
        SCOPED_TRACE(row.name);
        TsLayout layout;
        layout.openerPes = true;
        layout.openerStamped = row.stamped;
        layout.openedPictureLost = row.lost;
        const std::vector<Frame> frames = ParseTs(BuildTs(layout));
        const std::vector<Frame> video = OfType(frames, FRAME_TYPE_VIDEO);
        EXPECT_EQ(LostFrames(frames, FRAME_TYPE_VIDEO), row.lost ? 1 : 0);
        ASSERT_EQ(video.size(), SmallH264().size() - (row.lost ? 1 : 0));
        size_t k = 0;
        for (size_t i = 0; i < SmallH264().size(); ++i) {
            if (row.lost && i == kOpenedPictureLost)
                continue;
            SCOPED_TRACE(i);
            Bytes body = OpenedPicture(layout, i) ? kOpener : Bytes();
            Append(&body, SmallH264()[i].bytes);
            EXPECT_EQ(video[k].body, body);
            EXPECT_EQ(video[k].validity, 0);
            EXPECT_EQ(video[k].timestamp, (kFirstPts + static_cast<int64_t>(i) * kVideoStep) / 90);
            ++k;
        }
    }
}

// MPEG-2 pictures cut into several PES packets that share one PTS: one
// frame per PTS.
// MPEG-2 pictures each cut into two PES packets, the second repeating the
// picture's PTS or carrying none, and pictures in PES packets of their own,
// every other one without a PTS (placed by its temporal_reference): one frame
// per picture, each at its own time.
TEST(TsHandMade, Mpeg2PicturesSharingAPts)
{
    const std::vector<AccessUnit> pictures =
        MakeAccessUnits("pictures.m2v", {"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25"},
                        {"-t", "1", "-c:v", "mpeg2video", "-g", "5", "-bf", "0", "-f", "mpeg2video"});
    ASSERT_GT(pictures.size(), 20u);
    const struct {
        const char* name;
        bool split;           // two PES packets a picture
        bool secondHasPts;    // the second one repeats the PTS
    } cases[] = {
        {"second_repeats_the_pts", true, true},
        {"second_without_pts", true, false},
        {"every_other_picture_without_pts", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes ts;
        Append(&ts, PatPacket(0, {{1, 0x1000}}));
        Append(&ts, PmtPacket(0x1000, 0, 1, 0x100, {{0x02, 0x100}}));
        uint8_t counter = 0;
        for (size_t i = 0; i < pictures.size(); ++i) {
            const Bytes& au = pictures[i].bytes;
            const int64_t pts = 90000 + static_cast<int64_t>(i) * 3600;
            if (c.split) {
                const size_t half = au.size() / 2;
                AppendPesPackets(&ts, 0x100, &counter, Pes(0xE0, Bytes(au.begin(), au.begin() + half), pts));
                AppendPesPackets(&ts, 0x100, &counter,
                                 Pes(0xE0, Bytes(au.begin() + half, au.end()), c.secondHasPts ? pts : -1));
            } else {
                AppendPesPackets(&ts, 0x100, &counter, Pes(0xE0, au, i % 2 == 0 ? pts : -1));
            }
        }
        const std::vector<Frame> frames = ParseTs(ts);
        ASSERT_EQ(frames.size(), pictures.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(frames[i].body, pictures[i].bytes);
            EXPECT_EQ(frames[i].encodeType, 9);
            EXPECT_EQ(frames[i].subType == 0, pictures[i].key);
            EXPECT_EQ(frames[i].timestamp, (90000 + static_cast<int>(i) * 3600) / 90);
            EXPECT_EQ(frames[i].width, 96);
        }
    }
}

// ---- Damage -----------------------------------------------------------------

// The clean hand-made stream with one of its packets changed.
Bytes PacketAt(const Bytes& ts, size_t index)
{
    return Bytes(ts.begin() + static_cast<std::ptrdiff_t>(index * 188),
                 ts.begin() + static_cast<std::ptrdiff_t>((index + 1) * 188));
}

uint16_t PidOfPacket(const Bytes& packet)
{
    return static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
}

// Index of the n-th packet of a PID that starts no PES.
size_t ContinuationPacket(const Bytes& ts, uint16_t pid, size_t n)
{
    for (size_t i = 0; i * 188 < ts.size(); ++i) {
        const Bytes p = PacketAt(ts, i);
        if (PidOfPacket(p) == pid && !(p[1] & 0x40) && n-- == 0) {
            return i;
        }
    }
    return 0;
}

// A PAT whose section claims more bytes than the packet has left. Read
// anyway, its entry would make the video PID a PMT PID.
Bytes OverlongPat()
{
    Bytes p = {0x47, 0x40, 0x00, 0x1F, 100};
    p.insert(p.end(), 100, 0xFF);
    const Bytes section = {0x00, 0xB0, 150, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE1, 0x00};
    p.insert(p.end(), section.begin(), section.end());
    p.resize(188, 0xFF);
    return p;
}

// Random bytes in which no two sync bytes lie a packet apart.
Bytes JunkWithoutPackets(size_t size, uint64_t seed)
{
    Bytes junk = rt::Rng(seed).bytes(size);
    for (size_t i = 188; i < junk.size(); ++i) {
        if (junk[i] == 0x47 && junk[i - 188] == 0x47) {
            junk[i] = 0x46;
        }
    }
    return junk;
}

TEST(TsDamage, SectionRunningPastThePacketIsSkipped)
{
    const Bytes clean = BuildTs(TsLayout{});
    Bytes damaged(clean.begin(), clean.begin() + 2 * 188);  // PAT, PMT
    Append(&damaged, OverlongPat());
    damaged.insert(damaged.end(), clean.begin() + 2 * 188, clean.end());
    const auto expected = Keys(OfType(ParseTs(clean), FRAME_TYPE_VIDEO));
    EXPECT_EQ(Keys(OfType(ParseTs(damaged), FRAME_TYPE_VIDEO)), expected);
}

// A video packet cut short, or one whose sync byte was damaged in the middle
// of a run of good ones, is lost whole however the blocks cut the input
// around it: the packets after it are taken, its frame misses exactly its
// payload and the continuity counter of its PID marks the loss once.
TEST(TsDamage, ADamagedPacketIsLostAlone)
{
    const Bytes clean = BuildTs(TsLayout{});
    const size_t hit = ContinuationPacket(clean, 0x100, 5);
    ASSERT_GT(hit, 0u);
    const auto at = [](size_t bytes) { return static_cast<std::ptrdiff_t>(bytes); };
    Bytes cutShort(clean.begin(), clean.begin() + at(hit * 188 + 100));
    cutShort.insert(cutShort.end(), clean.begin() + at((hit + 1) * 188), clean.end());
    Bytes syncLost = clean;
    syncLost[hit * 188] = 0x46;
    const struct {
        const char* name;
        const Bytes& damaged;
    } cases[] = {{"cut_short", cutShort}, {"sync_byte_lost", syncLost}};
    const std::vector<Frame> reference = ParseTs(clean);
    const auto before = OfType(reference, FRAME_TYPE_VIDEO);
    EXPECT_EQ(LostMarks(reference, FRAME_TYPE_VIDEO), 0u);
    for (const auto& c : cases) {
        // Every byte a block; blocks that start at the damaged packet and
        // one byte into it; one block for all.
        for (size_t block : {size_t{1}, size_t{187}, hit * 188, hit * 188 + 1, size_t{102400}}) {
            SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block));
            const std::vector<Frame> frames = ParseTs(c.damaged, block);
            const auto after = OfType(frames, FRAME_TYPE_VIDEO);
            ASSERT_EQ(after.size(), before.size());
            EXPECT_EQ(LostMarks(frames, FRAME_TYPE_VIDEO), 1u);
            int changed = 0;
            for (size_t i = 0; i < after.size(); ++i) {
                if (after[i].body != before[i].body) {
                    ++changed;
                    EXPECT_EQ(after[i].body.size() + 184, before[i].body.size());
                }
            }
            EXPECT_EQ(changed, 1);
            EXPECT_EQ(OfType(frames, FRAME_TYPE_AUDIO).size(), OfType(reference, FRAME_TYPE_AUDIO).size());
        }
    }
}

// A PES start whose start code lost one byte is mended; one damaged beyond
// that is passed over up to the next PES with a mark of its lost frame,
// and the picture before it keeps exactly its own bytes.
TEST(TsDamage, ADamagedPesStartLosesOnlyItsOwnPicture)
{
    const Bytes clean = BuildTs(TsLayout{});
    // The packet that starts the n-th PES of the video.
    size_t start = 0;
    for (size_t i = 0, n = 0; i * 188 < clean.size(); ++i) {
        const Bytes p = PacketAt(clean, i);
        if (PidOfPacket(p) == 0x100 && (p[1] & 0x40) && n++ == 5) {
            start = i;
            break;
        }
    }
    ASSERT_GT(start, 0u);
    const Bytes packet = PacketAt(clean, start);
    const size_t payload = start * 188 + 4 + (((packet[3] >> 4) & 3) == 3 ? 1 + packet[4] : 0);
    const std::vector<Frame> expected = OfType(ParseTs(clean), FRAME_TYPE_VIDEO);
    ASSERT_EQ(expected.size(), SmallH264().size());
    const struct {
        const char* name;
        Bytes startCode;
        bool pictureLost;
    } rows[] = {
        {"one byte of the start code", {0x00, 0x80, 0x01}, false},
        {"the whole start code", {0xFF, 0xFF, 0xFF}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes damaged = clean;
        std::copy(row.startCode.begin(), row.startCode.end(), damaged.begin() + static_cast<std::ptrdiff_t>(payload));
        const std::vector<Frame> frames = ParseTs(damaged);
        std::vector<Frame> want = expected;
        if (row.pictureLost) {
            want.erase(want.begin() + 5);
        }
        // (The rate estimated from the times may change where a picture is missing.)
        const auto video = OfType(frames, FRAME_TYPE_VIDEO);
        ASSERT_EQ(video.size(), want.size());
        for (size_t i = 0; i < video.size(); ++i) {
            EXPECT_EQ(video[i].timestamp, want[i].timestamp) << i;
            EXPECT_EQ(video[i].subType, want[i].subType) << i;
            EXPECT_EQ(video[i].body, want[i].body) << i;
        }
        EXPECT_EQ(LostMarks(frames, FRAME_TYPE_VIDEO), row.pictureLost ? 1u : 0u);
    }
}

// A PES time stamp that damage changed is not followed: the picture is
// placed one step after the one before, and the later ones keep their
// times, the audio too (the program's streams share one clock line); a real
// jump of the clock is still followed. A stamp thrown half the clock away
// just before the 33-bit clock wraps leaves the line on its turn of the
// clock, so that the times after the wrap still count on past it.
TEST(TsDamage, ADamagedTimeStampIsNotFollowed)
{
    // The PTS bytes of every video PES from the n-th on.
    auto stamps = [](const Bytes& ts, size_t from) {
        std::vector<size_t> at;
        for (size_t i = 0, n = 0; i * 188 < ts.size(); ++i) {
            const Bytes p = PacketAt(ts, i);
            if (PidOfPacket(p) == 0x100 && (p[1] & 0x40) && n++ >= from) {
                at.push_back(i * 188 + 4 + (((p[3] >> 4) & 3) == 3 ? 1 + p[4] : 0) + 9);
            }
        }
        return at;
    };
    const struct {
        const char* name;
        int64_t firstPts;
        size_t byte;  // of the five PTS bytes
        uint8_t flip;
    } rows[] = {
        {"hours away", kFirstPts, 1, 0x40},
        {"seconds away", kFirstPts, 2, 0x20},
        {"half the clock away", kFirstPts + (int64_t(1) << 32), 0, 0x08},
        {"half the clock away just before the wrap", kWrapAfterSixth, 0, 0x08},
        {"hours away just before the wrap", kWrapAfterSixth, 1, 0x40},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TsLayout layout;
        layout.firstPts = row.firstPts;
        const Bytes clean = BuildTs(layout);
        const std::vector<Frame> expected = ParseTs(clean);
        const auto expectedVideo = OfType(expected, FRAME_TYPE_VIDEO);
        ASSERT_EQ(expectedVideo.size(), SmallH264().size());
        for (size_t i = 1; i < expectedVideo.size(); ++i) {
            ASSERT_GT(expectedVideo[i].timestamp, expectedVideo[i - 1].timestamp) << i;
        }
        Bytes damaged = clean;
        damaged[stamps(clean, 5).front() + row.byte] ^= row.flip;
        const std::vector<Frame> frames = ParseTs(damaged);
        for (const int32_t type : {FRAME_TYPE_VIDEO, FRAME_TYPE_AUDIO}) {
            const auto got = OfType(frames, type);
            const auto want = OfType(expected, type);
            ASSERT_EQ(got.size(), want.size()) << type;
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_NEAR(got[i].timestamp, want[i].timestamp, 1) << type << " " << i;
            }
        }
    }
    // Every stamp from the tenth picture on six minutes later.
    const Bytes clean = BuildTs(TsLayout{});
    const std::vector<Frame> expected = OfType(ParseTs(clean), FRAME_TYPE_VIDEO);
    Bytes jumped = clean;
    for (size_t at : stamps(clean, 10)) {
        jumped[at + 1] = static_cast<uint8_t>(jumped[at + 1] + 8);
    }
    const auto video = OfType(ParseTs(jumped), FRAME_TYPE_VIDEO);
    ASSERT_EQ(video.size(), expected.size());
    EXPECT_EQ(video[9].timestamp, expected[9].timestamp);
    EXPECT_GT(video.back().timestamp - expected.back().timestamp, 360 * 1000);
}

// A PES whose time stamp damage took (its flags cleared) gives its frame
// no time 0: the frame is placed one step after the one before, so the
// stream's time line neither jumps back nor runs long, also where the lost
// stamp was the last before the 33-bit clock's wrap or the first after it.
TEST(TsDamage, AFrameWhosePesLostItsTimeStampFollowsTheFrameBefore)
{
    for (const int64_t firstPts : {kFirstPts, kWrapAfterSixth}) {
        TsLayout layout;
        layout.firstPts = firstPts;
        const Bytes clean = BuildTs(layout);
        const std::vector<Frame> expected = OfType(ParseTs(clean), FRAME_TYPE_VIDEO);
        ASSERT_EQ(expected.size(), SmallH264().size());
        for (const size_t n : {size_t{5}, size_t{6}, expected.size() - 1}) {
            SCOPED_TRACE(std::to_string(firstPts) + " " + std::to_string(n));
            Bytes damaged = clean;
            for (size_t i = 0, seen = 0; i * 188 < clean.size(); ++i) {
                const Bytes p = PacketAt(clean, i);
                if (PidOfPacket(p) == 0x100 && (p[1] & 0x40) && seen++ == n) {
                    damaged[i * 188 + 4 + (((p[3] >> 4) & 3) == 3 ? 1 + p[4] : 0) + 7] &= 0x3F;
                    break;
                }
            }
            ASSERT_NE(damaged, clean);
            const auto video = OfType(ParseTs(damaged), FRAME_TYPE_VIDEO);
            ASSERT_EQ(video.size(), expected.size());
            for (size_t i = 0; i < video.size(); ++i) {
                EXPECT_NEAR(video[i].timestamp, expected[i].timestamp, 1) << i;
            }
        }
    }
}

// A stretch lost after the first picture, and the picture after it without
// its stamp (so early that no step places it): the picture is dropped and
// counted once, and the stream's clock, which counts its PES among those
// handed on, counts only the pictures the stretch held; so too when the
// 33-bit clock wraps inside the stretch.
TEST(TsDamage, AFrameDroppedForWantOfATimeIsNotCountedTwice)
{
    ASSERT_GT(SmallH264().size(), 6u);
    for (const int64_t firstPts : {kFirstPts, (int64_t(1) << 33) - kVideoStep - kVideoStep / 2}) {
        SCOPED_TRACE(firstPts);
        TsLayout layout;
        layout.firstPts = firstPts;
        const Bytes clean = BuildTs(layout);
        // Video PES 1 and 2 cut out, PES 3 without its stamp.
        Bytes damaged;
        size_t pes = 0;
        for (size_t i = 0; i * 188 < clean.size(); ++i) {
            Bytes p = PacketAt(clean, i);
            const bool video = PidOfPacket(p) == 0x100;
            if (video && (p[1] & 0x40)) {
                ++pes;
                if (pes == 4) {
                    p[4 + (((p[3] >> 4) & 3) == 3 ? 1 + p[4] : 0) + 7] &= 0x3F;
                }
            }
            if (video && (pes == 2 || pes == 3)) {
                continue;
            }
            damaged.insert(damaged.end(), p.begin(), p.end());
        }
        const std::vector<Frame> frames = ParseTs(damaged);
        EXPECT_EQ(OfType(frames, FRAME_TYPE_VIDEO).size(), SmallH264().size() - 3);
        EXPECT_EQ(LostFrames(frames, FRAME_TYPE_VIDEO), 3);
    }
}

// The packets of the n-th PES of `pid` left out, or only its last one: a
// stretch really lost.
Bytes WithoutPes(const Bytes& ts, uint16_t pid, size_t n, bool lastPacketOnly)
{
    std::vector<size_t> ours;
    size_t seen = 0;
    for (size_t i = 0; i * 188 + 188 <= ts.size(); ++i) {
        const Bytes p = PacketAt(ts, i);
        if (PidOfPacket(p) == pid) {
            seen += (p[1] & 0x40) ? 1 : 0;
            if (seen == n + 1) {
                ours.push_back(i);
            }
        }
    }
    if (lastPacketOnly && !ours.empty()) {
        ours.erase(ours.begin(), ours.end() - 1);
    }
    Bytes out;
    for (size_t i = 0; i * 188 + 188 <= ts.size(); ++i) {
        if (std::find(ours.begin(), ours.end(), i) == ours.end()) {
            const Bytes p = PacketAt(ts, i);
            out.insert(out.end(), p.begin(), p.end());
        }
    }
    return out;
}

// A PES time stamp that damage moved by seconds, in the middle of an
// ffmpeg-made recording, is judged before the stream's loss clock reads it:
// no frame is counted lost, every frame keeps its source time, and the
// damaged one is placed one step after the frame before. Where data just
// before it was really lost (a picture's PES; the last packet of an audio
// PES, as ffmpeg's audio PES packets of 16 packets each leave the
// continuity counter blind to a whole one), only the frames lost there are
// counted, not the seconds the damaged stamp seems to leave out.
TEST(TsDamage, AStampMovedBySecondsCountsNoFramesLost)
{
    const std::string path = rt::cachedFixture(
        "lq-ts-stamp-h264-aac.ts", Join({kVideoSource, kAudio48k, {"-t", "4"},
                                         {"-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-c:a",
                                          "aac", "-b:a", "64k", "-f", "mpegts"}}));
    ASSERT_FALSE(path.empty());
    const Bytes clean = rt::readFile(path);
    const std::vector<Frame> expected = ParseTs(clean);
    ASSERT_EQ(LostMarks(expected, FRAME_TYPE_VIDEO) + LostMarks(expected, FRAME_TYPE_AUDIO), 0u);
    const struct {
        const char* name;
        int type;
        uint16_t pid;
        size_t pes;  // the PES whose stamp moves, and the frame it starts
        int64_t delta;
        bool lostBefore;  // data of the PES before it lost
    } rows[] = {
        {"picture +3 s", FRAME_TYPE_VIDEO, 0x100, 50, 270000, false},
        {"picture -3 s", FRAME_TYPE_VIDEO, 0x100, 50, -270000, false},
        {"picture +25 s", FRAME_TYPE_VIDEO, 0x100, 50, 25 * 90000, false},
        {"picture +3 s after a lost picture", FRAME_TYPE_VIDEO, 0x100, 50, 270000, true},
        {"picture -3 s after a lost picture", FRAME_TYPE_VIDEO, 0x100, 50, -270000, true},
        {"picture +25 s after a lost picture", FRAME_TYPE_VIDEO, 0x100, 50, 25 * 90000, true},
        {"audio +3 s", FRAME_TYPE_AUDIO, 0x101, 6, 270000, false},
        {"audio -3 s", FRAME_TYPE_AUDIO, 0x101, 6, -270000, false},
        {"audio +25 s", FRAME_TYPE_AUDIO, 0x101, 6, 25 * 90000, false},
        {"audio +3 s after a lost packet", FRAME_TYPE_AUDIO, 0x101, 6, 270000, true},
        {"audio -3 s after a lost packet", FRAME_TYPE_AUDIO, 0x101, 6, -270000, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes damaged = clean;
        ASSERT_TRUE(rt::moveTsPesStamp(&damaged, row.pid, row.pes, row.delta));
        const bool wholePes = row.type == FRAME_TYPE_VIDEO;
        if (row.lostBefore) {
            damaged = WithoutPes(damaged, row.pid, row.pes - 1, !wholePes);
        }
        const std::vector<Frame> frames = ParseTs(damaged);
        for (const int type : {FRAME_TYPE_VIDEO, FRAME_TYPE_AUDIO}) {
            SCOPED_TRACE(type);
            std::vector<Frame> want = OfType(expected, type);
            const std::vector<Frame> got = OfType(frames, type);
            size_t moved = row.pes;
            int64_t lost = 0;
            if (row.lostBefore && type == row.type && wholePes) {
                want.erase(want.begin() + static_cast<std::ptrdiff_t>(row.pes - 1));
                moved = row.pes - 1;
                lost = 1;
            } else if (row.lostBefore && type == row.type) {
                // The audio frames the lost packet held, whole or in part.
                const Frame& whole = want[row.pes - 1];
                const Frame& cut = got.at(row.pes - 1);
                lost = Mpeg2AudioFramesIn(whole.body.data(), static_cast<int64_t>(whole.body.size()),
                                          whole.encodeType) -
                       Mpeg2AudioFramesIn(cut.body.data(), static_cast<int64_t>(cut.body.size()), cut.encodeType);
                ASSERT_GT(lost, 0);
            }
            EXPECT_EQ(LostFrames(frames, type), lost);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i) {
                if (type == row.type && i == moved) {
                    // One usual step after the frame before: an audio PES
                    // may hold a codec frame more or less than the others.
                    EXPECT_NEAR(got[i].timestamp - got[i - 1].timestamp, want[i + 1].timestamp - want[i].timestamp,
                                type == FRAME_TYPE_AUDIO ? 22 : 1)
                        << i;
                    EXPECT_LT(got[i].timestamp, got[i + 1].timestamp) << i;
                } else {
                    EXPECT_NEAR(got[i].timestamp, want[i].timestamp, 1) << i;
                }
            }
        }
    }
}

// A muxer that stamps only the key pictures' PES (the others carry no PTS):
// every picture comes out and none is counted lost, each one frame after the
// one before (by the stream's clock between the stamps, else by the rate its
// parameter sets state), so where the stream with every stamp puts it, and
// with the stream's rate, also just before a stamp; where the recorder
// paused, the stamp after the pause moves the clock for the pictures after it.
// Where B pictures are decoded in another order than they are shown, each
// picture is shown where its picture order count (H.264, H.265),
// temporal_reference (MPEG-2) or VOP time (MPEG-4 part 2) puts it, and is
// decoded one frame after the picture before: both times as the stream with
// every stamp gives them, picture by picture in decoding order.
TEST(TsUntimedPictures, StampsOnlyOnKeyPicturesPlaceEveryPicture)
{
    const std::vector<std::string> x264 = {"-c:v", "libx264", "-bf", "0", "-g"};
    const struct {
        const char* name;
        const char* fixture;
        const char* rate;
        std::vector<std::string> video;
        const char* filter;
    } rows[] = {
        {"25 a second, stamped every second", "gop25", "25", Join({x264, {"25"}}), "null"},
        {"30000/1001 a second, stamped every two seconds", "gop60", "30000/1001", Join({x264, {"60"}}), "null"},
        {"a pause of a minute at a key picture", "gop25-pause", "25", Join({x264, {"25"}}),
         "setpts=PTS+gte(T\\,2)*60/TB"},
        {"H.264 with B pictures", "h264-b", "25", {"-c:v", "libx264", "-bf", "2", "-g", "25"}, "null"},
        {"H.265 with B pictures", "h265-b", "25",
         {"-c:v", "libx265", "-x265-params", "pools=1:frame-threads=1:log-level=error:bframes=3", "-g", "25"}, "null"},
        {"MPEG-2 with B pictures", "mpeg2-b", "25", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-q:v", "4"},
         "null"},
        {"MPEG-4 part 2 with B pictures", "mpeg4-b", "25", {"-c:v", "mpeg4", "-bf", "2", "-g", "12", "-q:v", "4"},
         "null"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = rt::cachedFixture(
            std::string("lq-ts-key-stamps-") + row.fixture + ".ts",
            Join({{"-f", "lavfi", "-i", std::string("testsrc=size=176x144:duration=4:rate=") + row.rate},
                  {"-vf", row.filter}, row.video, {"-pix_fmt", "yuv420p", "-f", "mpegts"}}));
        ASSERT_FALSE(path.empty());
        const Bytes clean = rt::readFile(path);
        const std::vector<Frame> expected = OfType(ParseTs(clean), FRAME_TYPE_VIDEO);
        ASSERT_GE(expected.size(), 100u);
        Bytes stripped = clean;
        const auto keys = std::count_if(expected.begin(), expected.end(), [](const Frame& f) { return f.subType == 0; });
        ASSERT_EQ(rt::stripTsPesStamps(&stripped, 0x100, true), expected.size() - static_cast<size_t>(keys));
        const std::vector<Frame> frames = ParseTs(stripped);
        EXPECT_EQ(LostMarks(frames, FRAME_TYPE_VIDEO), 0u);
        const std::vector<Frame> got = OfType(frames, FRAME_TYPE_VIDEO);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].timestamp, expected[i].timestamp, 1) << i;
            EXPECT_NEAR(got[i].timestamp - got[i].compositionOffset,
                        expected[i].timestamp - expected[i].compositionOffset, 1)
                << i;
            EXPECT_EQ(got[i].rate, expected[i].rate) << i;
        }
    }
}

// A new version of the program map moves the video to another PID (the
// audio stays on its own), the clock going on: the last picture on the old
// PID comes out where its time puts it, before the first on the new one,
// not at the end of the stream; nothing is counted lost.
// Sound whose times lie just below the clock's wrap while the first picture's
// is 0, its PES after that picture's: every frame keeps its place before the
// picture, none is lost or sent hours on.
TEST(TsHandMade, SoundJustBelowTheWrapBeforeTheFirstPicture)
{
    TsLayout layout;
    layout.firstPts = 0;
    layout.audioLead = 2 * kAudioStep + 1;
    const std::vector<Frame> frames = ParseTs(BuildTs(layout));
    ExpectSoundAheadOfPictures(frames, layout.audioLead, kAudioStep);
}

TEST(TsPmtChange, VideoMovedToAnotherPidKeepsItsOrder)
{
    auto part = [](const char* name, const std::vector<std::string>& muxer) {
        return rt::readFile(rt::cachedFixture(
            name, Join({kVideoSource, kAudio48k,
                        {"-t", "2", "-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac"},
                        muxer, {"-f", "mpegts"}})));
    };
    const Bytes first = part("lq-ts-pid-move-a.ts", {});
    const Bytes second = part("lq-ts-pid-move-b.ts", {"-output_ts_offset", "2", "-streamid", "0:512"});
    const std::vector<Frame> a = OfType(ParseTs(first), FRAME_TYPE_VIDEO);
    const std::vector<Frame> b = OfType(ParseTs(second), FRAME_TYPE_VIDEO);
    ASSERT_EQ(a.size(), 50u);
    ASSERT_EQ(b.size(), 50u);
    const std::vector<Frame> frames = ParseTs(rt::joinTsWithNewPmt(first, second, 0x1000));
    EXPECT_EQ(LostMarks(frames, FRAME_TYPE_VIDEO) + LostMarks(frames, FRAME_TYPE_AUDIO), 0u);
    const std::vector<Frame> got = OfType(frames, FRAME_TYPE_VIDEO);
    ASSERT_EQ(got.size(), a.size() + b.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const Frame& want = i < a.size() ? a[i] : b[i - a.size()];
        EXPECT_EQ(got[i].timestamp, want.timestamp) << i;
        EXPECT_EQ(got[i].macurchannel, 0) << i;
    }
}

TEST(TsDamage, PacketsOf192BytesAreNeverTaken)
{
    const Bytes m2ts = MakeTs("m2ts.ts", Join({kVideoSource, kAudio48k, {"-t", "1"},
                                               {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "mp2"},
                                               {"-mpegts_m2ts_mode", "1", "-f", "mpegts"}}));
    ASSERT_GT(m2ts.size(), 192u * 100);
    ASSERT_EQ(m2ts.size() % 192, 0u);
    EXPECT_TRUE(ParseTs(m2ts).empty());
}

// Bytes with no packet in them are dropped as they are judged: the input
// held never grows past two packets' worth, and parsing picks up the
// stream that follows.
TEST(TsDamage, JunkIsNotHeld)
{
    const Bytes junk = JunkWithoutPackets(1 << 20, 7);
    const Bytes clean = BuildTs(TsLayout{});
    CTSStream parser;
    CollectingSink sink;
    CLogicData input;
    int largest = 0;
    for (size_t pos = 0; pos < junk.size(); pos += 4096) {
        input.InputData(junk.data() + pos, static_cast<int>(std::min<size_t>(4096, junk.size() - pos)));
        parser.ParseData(&input, &sink);
        uint8_t* kept = nullptr;
        int length = 0;
        input.GetRemainData(&kept, &length);
        largest = std::max(largest, length);
    }
    EXPECT_LE(largest, 2 * 188);
    EXPECT_TRUE(sink.frames.empty());
    input.InputData(clean.data(), static_cast<int>(clean.size()));
    parser.ParseData(&input, &sink);
    parser.Flush(&input, &sink);
    EXPECT_EQ(Keys(sink.frames), Keys(ParseTs(clean)));
}

// A PES that never ends (length 0, no next start) is dropped at the
// assembly limit; the channel goes on with what follows.
// A stream that ends after a whole packet inside a video PES of unstated
// length: where the muxer ends its PES with stuffing, the picture was cut,
// also where one PES before happened to fill its last packet; where it filled
// the last packet of every PES, the end says nothing and the picture stands.
TEST(TsEnd, WholeLastPacketCutsOnlyWhereThePesEndWithStuffing)
{
    const struct {
        const char* name;
        bool stuffingFirst;
        bool oneFullEnd;
        int lastValidity;
    } cases[] = {
        {"stuffing_at_the_end_of_every_pes", false, false, kTruncatedFrameValidity},
        {"stuffing_at_the_end_of_all_pes_but_one", false, true, kTruncatedFrameValidity},
        {"every_last_packet_full", true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TsLayout layout;
        layout.stuffingFirst = c.stuffingFirst;
        layout.thirdPesFillsItsLastPacket = c.oneFullEnd;
        layout.unboundedVideo = true;
        const Bytes whole = BuildTs(layout);
        // The stream ends after the last packet all payload of the video
        // that is followed by more of the same PES.
        std::vector<size_t> video;  // packet indexes of PID 0x100
        for (size_t i = 0; (i + 1) * 188 <= whole.size(); ++i) {
            if (PidOfPacket(PacketAt(whole, i)) == 0x100) {
                video.push_back(i);
            }
        }
        size_t cut = 0;
        for (size_t k = 0; k + 1 < video.size(); ++k) {
            if ((PacketAt(whole, video[k])[3] & 0x30) == 0x10 && !(PacketAt(whole, video[k + 1])[1] & 0x40)) {
                cut = (video[k] + 1) * 188;
            }
        }
        // Pictures begun up to the cut.
        size_t pictures = 0;
        for (size_t i : video) {
            if ((i + 1) * 188 <= cut && (PacketAt(whole, i)[1] & 0x40)) {
                ++pictures;
            }
        }
        ASSERT_GT(cut, 0u);
        const auto frames = OfType(ParseTs(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut))),
                                   FRAME_TYPE_VIDEO);
        ASSERT_EQ(frames.size(), pictures);
        for (size_t i = 0; i + 1 < frames.size(); ++i) {
            EXPECT_EQ(frames[i].validity, 0) << i;
        }
        EXPECT_EQ(frames.back().validity, c.lastValidity);
    }
}

// Zero packets after the last PES (a recorder's padded end) cut nothing: the
// last picture and the last sound are whole, whether the video PES state
// their length or not.
TEST(TsEnd, ZeroPacketsAfterTheLastPesArePadding)
{
    for (const bool unbounded : {false, true}) {
        SCOPED_TRACE(unbounded ? "unbounded video PES" : "video PES of stated length");
        TsLayout layout;
        layout.unboundedVideo = unbounded;
        const Bytes whole = BuildTs(layout);
        Bytes padded = whole;
        std::map<uint16_t, uint8_t> counters;
        for (size_t i = 0; (i + 1) * 188 <= whole.size(); ++i) {
            const Bytes p = PacketAt(whole, i);
            counters[PidOfPacket(p)] = static_cast<uint8_t>((p[3] & 0x0F) + 1);
        }
        for (int n = 0; n < 15; ++n) {
            const uint16_t pid = n % 3 == 1 ? 0x100 : 0x101;
            Append(&padded, TsPacket(pid, false, counters[pid]++, Bytes(184, 0)));
        }
        const std::vector<Frame> frames = ParseTs(padded);
        EXPECT_EQ(LostMarks(frames, FRAME_TYPE_VIDEO) + LostMarks(frames, FRAME_TYPE_AUDIO), 0u);
        const std::vector<Frame> expected = ParseTs(whole);
        ASSERT_EQ(frames.size(), expected.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].validity, 0) << i;
            EXPECT_EQ(frames[i].body, expected[i].body) << i;
        }
    }
}

// A picture that grows past the largest one assembled is lost and marked so,
// not cut at the limit; the rest of its bytes are passed over, not taken for
// a picture, and the pictures after it come out whole.
TEST(TsDamage, EndlessPesIsLostAndMarked)
{
    Bytes ts;
    Append(&ts, PatPacket(0, {{1, 0x1000}}));
    Append(&ts, PmtPacket(0x1000, 0, 1, 0x100, {{0x1B, 0x100}}));
    uint8_t counter = 0;
    Bytes first = Pes(0xE0, SmallH264()[0].bytes, 90000);
    first[4] = 0;
    first[5] = 0;
    AppendPesPackets(&ts, 0x100, &counter, first);
    const Bytes filler(184, 0x11);
    const size_t packets = (static_cast<size_t>(kMpeg2MaxPictureBytes) / 184) * 3 / 2;
    for (size_t i = 0; i < packets; ++i) {
        Append(&ts, TsPacket(0x100, false, counter++, filler));
    }
    for (size_t k = 0; k < 2; ++k) {
        AppendPesPackets(&ts, 0x100, &counter, Pes(0xE0, SmallH264()[k].bytes, 90000 + 3600 * (k + 1)));
    }
    const std::vector<Frame> frames = ParseTs(ts);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].validity, FRAME_LOST_MARK);
    EXPECT_EQ(frames[0].lostFrames, 1);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(frames[k + 1].validity, 0) << k;
        EXPECT_EQ(frames[k + 1].body, SmallH264()[k].bytes) << k;
    }
}

// ---- Cutting the input --------------------------------------------------------

struct ChunkCase {
    const char* name;
    std::function<Bytes()> make;
};

class TsChunking : public ::testing::TestWithParam<ChunkCase> {};

// The same stream fed in blocks of any size, or cut at random, gives the
// same frames with the same container spans.
TEST_P(TsChunking, SameFramesHoweverCut)
{
    const Bytes ts = GetParam().make();
    ASSERT_FALSE(ts.empty());
    const std::vector<Frame> reference = ParseTs(ts, ts.size());
    ASSERT_GT(reference.size(), 20u);
    std::vector<std::vector<size_t>> cuts;
    for (size_t block : {1, 7, 188, 189, 4096, 102400}) {
        cuts.push_back(FixedCuts(ts.size(), block));
    }
    for (uint64_t seed : {1, 2, 3}) {
        cuts.push_back(RandomCuts(ts.size(), seed));
    }
    for (const auto& sizes : cuts) {
        SCOPED_TRACE("first block " + std::to_string(sizes.front()) + ", blocks " + std::to_string(sizes.size()));
        CTSStream parser;
        const std::vector<Frame> frames = Feed(parser, ts, sizes);
        ASSERT_EQ(Keys(frames), Keys(reference));
        for (size_t i = 0; i < frames.size(); ++i) {
            ASSERT_EQ(frames[i].frameLength, reference[i].frameLength) << i;
            ASSERT_EQ(frames[i].sequence, reference[i].sequence) << i;
        }
    }
}

Bytes DamagedHandMade()
{
    const Bytes clean = BuildTs(TsLayout{});
    Bytes ts(clean.begin(), clean.begin() + 2 * 188);
    Append(&ts, OverlongPat());
    Append(&ts, JunkWithoutPackets(3000, 11));
    const size_t cut = ContinuationPacket(clean, 0x100, 5);
    ts.insert(ts.end(), clean.begin() + 2 * 188, clean.begin() + static_cast<std::ptrdiff_t>(cut * 188 + 100));
    ts.insert(ts.end(), clean.begin() + static_cast<std::ptrdiff_t>((cut + 1) * 188), clean.end());
    return ts;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, TsChunking,
    ::testing::Values(
        ChunkCase{"ffmpeg_h264_bframes_aac",
                  [] {
                      return MakeTs("chunk.ts",
                                    Join({kVideoSource, kAudio48k, {"-t", "2"},
                                          {"-c:v", "libx264", "-g", "12", "-bf", "2", "-pix_fmt", "yuv420p", "-c:a",
                                           "aac", "-f", "mpegts"}}));
                  }},
        ChunkCase{"hand_made_with_damage", DamagedHandMade},
        ChunkCase{"lost_sync_bytes",
                  [] {
                      Bytes ts = BuildTs(TsLayout{});
                      for (size_t n : {2, 3, 5}) {
                          ts[ContinuationPacket(ts, 0x100, n) * 188] = 0x00;
                      }
                      return ts;
                  }},
        ChunkCase{"pmt_change",
                  [] {
                      Bytes both = MakeTs("chunk_a.ts", Join({kVideoSource, kAudio48k, {"-t", "1"},
                                                              {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
                                                               "aac", "-f", "mpegts"}}));
                      Append(&both, MakeTs("chunk_b.ts",
                                           Join({kVideoSource, kAudio48k, {"-t", "1"},
                                                 {"-c:v", "mpeg2video", "-c:a", "mp2", "-mpegts_start_pid", "0x300",
                                                  "-f", "mpegts"}})));
                      return both;
                  }},
        ChunkCase{"two_video_pids", [] { return BuildTs(TwoVideoPids()); }}),
    [](const ::testing::TestParamInfo<ChunkCase>& info) { return std::string(info.param.name); });

}  // namespace

// How many frames a stretch of lost data held, told by the stream's clock:
// PES packets with their times before the loss, what was left of the PES it
// broke, and the time of the first PES after it.
TEST(TsLossClock, CountsTheFramesAStretchHeldFromTheClock)
{
    const uint64_t wrap = uint64_t(1) << 33;
    const struct {
        const char* name;
        uint64_t start;     // time of the first PES
        uint64_t step;      // ticks from one PES to the next
        int64_t units;      // frames a PES holds
        double stated;      // frame time the codec states; 0 none
        int before;         // PES packets before the loss
        int64_t leftOver;   // frames handed on of the PES the loss broke
        int gap;            // PES steps from the last time before to the first after
        int64_t lost;
    } rows[] = {
        {"ten pictures", 90000, 3600, 1, 0, 5, 1, 11, 10},
        {"ten pictures across the wrap of the 33-bit clock", wrap - 3 * 3600, 3600, 1, 0, 5, 1, 11, 10},
        {"a packet inside one picture", 90000, 3600, 1, 0, 5, 1, 1, 1},
        // A recording that lost 43 s of its bytes goes on at its own rate.
        {"a gap of 43 s", 90000, 3600, 1, 0, 5, 1, 43 * 25, 43 * 25 - 1},
        // A clock that moved on by 11 minutes was set, or started over.
        {"a gap beyond belief counts one", 90000, 3600, 1, 0, 5, 1, 11 * 60 * 25, 1},
        {"no time before the loss counts one", 90000, 3600, 1, 0, 0, 1, 11, 1},
        {"audio frames of PES packets with several", 0, 30720, 16, 1920, 3, 10, 4, 54},
        {"audio with one PES before: the codec's frame time", 0, 30720, 16, 1920, 1, 10, 4, 54},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Tavemo::Lindqual::Mpeg2LossClock clock;
        clock.StateFrameTicks(row.stated);
        for (int i = 0; i < row.before; ++i) {
            clock.Units(row.units);
            EXPECT_EQ(clock.Header(true, row.start + uint64_t(i) * row.step), 0);
        }
        clock.Lost();
        clock.Units(row.leftOver);
        const uint64_t last = row.before > 0 ? row.start + uint64_t(row.before - 1) * row.step : row.start;
        // A time further from the frames before it than a few frames is
        // counted once the next one agrees with it.
        int64_t counted = clock.Header(true, last + uint64_t(row.gap) * row.step);
        clock.Units(row.units);
        counted += clock.Header(true, last + uint64_t(row.gap + 1) * row.step);
        EXPECT_EQ(counted, row.lost);
        // Counted once: the PES after them is no loss.
        clock.Units(row.units);
        EXPECT_EQ(clock.Header(true, last + uint64_t(row.gap + 2) * row.step), 0);
        EXPECT_EQ(clock.End(), 0);
    }
    // A loss that no time follows before the end counts one.
    Tavemo::Lindqual::Mpeg2LossClock clock;
    clock.Header(true, 0);
    clock.Lost();
    clock.Header(false, 0);
    EXPECT_EQ(clock.End(), 1);
    // Bytes passed over twice, each time with pictures of before the loss
    // still to come: the gap after them is counted even so.
    Tavemo::Lindqual::Mpeg2LossClock suspected;
    for (uint64_t i = 0; i < 5; ++i) {
        EXPECT_EQ(suspected.Header(true, i * 3600), 0);
    }
    suspected.Suspect();
    EXPECT_EQ(suspected.Header(true, 5 * 3600), 0);
    suspected.Suspect();
    EXPECT_EQ(suspected.Header(true, 6 * 3600), 0);
    EXPECT_EQ(suspected.Header(true, 51 * 3600) + suspected.Header(true, 52 * 3600), 44);
    EXPECT_EQ(suspected.End(), 0);
    // A join of two recordings counts nothing, whether the next clock starts
    // over, goes on after a pause off the frame grid, jumps far, or never
    // comes; a loss after it counts again.
    const struct {
        const char* name;
        double after;  // the first time after the join, in frames from the last before; 0: none
    } joins[] = {{"clock starts over", -100}, {"clock goes on after a pause", 50.5}, {"clock jumps far", 30000},
                 {"no time after", 0}};
    for (const auto& join : joins) {
        SCOPED_TRACE(join.name);
        Tavemo::Lindqual::Mpeg2LossClock clock;
        const uint64_t base = 200 * 3600;
        for (uint64_t i = 0; i < 5; ++i) {
            EXPECT_EQ(clock.Header(true, base + i * 3600), 0);
        }
        clock.Lost(true);
        if (join.after == 0) {
            EXPECT_EQ(clock.End(), 0);
            continue;
        }
        const uint64_t next = uint64_t(int64_t(base + 4 * 3600) + std::llround(join.after * 3600));
        EXPECT_EQ(clock.Header(true, next) + clock.Header(true, next + 3600) + clock.Header(true, next + 7200), 0);
        clock.Lost();
        EXPECT_EQ(clock.Header(true, next + 12 * 3600) + clock.Header(true, next + 13 * 3600), 9);
    }
}

// A break whose counters look like a join's is judged by the stream's next
// time: a new recording's clock starts over, stands still, jumps far on or
// steps off the frame grid, and nothing is counted; a clock that goes on on
// its grid with frames missing shows a loss, counted as any other; on the
// grid with nothing missing, nothing is lost either way. Video at 25 frames
// a second, and AAC at 48 kHz whose PES hold three frames each.
TEST(TsLossClock, JoinIsJudgedByTheNextTime)
{
    using Verdict = Tavemo::Lindqual::Mpeg2LossClock::JoinVerdict;
    const struct {
        const char* name;
        double frame;   // ticks a frame takes
        int64_t units;  // frames a PES holds
        double after;   // the first time after the break, in frames after the PES read last began
        Verdict verdict;
        int64_t lost;
    } rows[] = {
        {"video: clock starts over", 3600, 1, -400, Verdict::kRestart, 0},
        {"video: clock stands still", 3600, 1, 0, Verdict::kRestart, 0},
        {"video: clock goes back a little", 3600, 1, -3, Verdict::kRestart, 0},
        {"video: clock jumps 12 s on, on the grid", 3600, 1, 300, Verdict::kJump, 0},
        {"video: clock steps 3.5 frames on, off the grid", 3600, 1, 3.5, Verdict::kOffGrid, 0},
        {"video: clock steps 5.2 frames on, off the grid", 3600, 1, 5.2, Verdict::kOffGrid, 0},
        {"video: 4 pictures lost", 3600, 1, 5, Verdict::kLoss, 4},
        {"video: 200 pictures lost (8 s)", 3600, 1, 201, Verdict::kLoss, 200},
        {"video: the clock goes on, nothing lost", 3600, 1, 1, Verdict::kOnGrid, 0},
        {"aac: 1 frame lost", 1920, 3, 4, Verdict::kLoss, 1},
        {"aac: 7 frames lost", 1920, 3, 10, Verdict::kLoss, 7},
        {"aac: the clock goes on, nothing lost", 1920, 3, 3, Verdict::kOnGrid, 0},
        {"aac: clock goes back into the PES", 1920, 3, 2, Verdict::kRestart, 0},
        {"aac: clock steps off the grid", 1920, 3, 4.5, Verdict::kOffGrid, 0},
        {"aac: clock jumps 100 s on", 1920, 3, 100 * 90000.0 / 1920, Verdict::kJump, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Tavemo::Lindqual::Mpeg2LossClock clock;
        const uint64_t base = 500 * 90000;
        uint64_t last = base;
        for (int i = 0; i < 6; ++i) {
            last = base + uint64_t(std::llround(i * row.units * row.frame));
            EXPECT_EQ(clock.Header(true, last), 0);
            clock.Units(row.units);
        }
        EXPECT_EQ(clock.JudgeJoin(last + 3600), Verdict::kNone) << "no break waits";
        clock.Lost(true);
        const uint64_t next = uint64_t(int64_t(last) + std::llround(row.after * row.frame));
        EXPECT_EQ(clock.JudgeJoin(next), row.verdict);
        // A long stretch is counted once the time after the one that ends
        // it agrees; the clock goes on from there.
        int64_t lost = clock.Header(true, next);
        clock.Units(row.units);
        const uint64_t then = next + uint64_t(std::llround(row.units * row.frame));
        lost += clock.Header(true, then);
        EXPECT_EQ(lost, row.lost);
        clock.Units(row.units);
        clock.Lost();
        EXPECT_EQ(clock.Header(true, then + uint64_t(std::llround(3 * row.units * row.frame))), 2 * row.units);
    }
    // Another stream's clock showed the join: this one's counts nothing
    // though it goes on on its grid with frames missing. The muxer's
    // discontinuity mark confirms it the same way.
    Tavemo::Lindqual::Mpeg2LossClock confirmed;
    for (uint64_t i = 0; i < 6; ++i) {
        EXPECT_EQ(confirmed.Header(true, 90000 + i * 3600), 0);
    }
    confirmed.Lost(true);
    confirmed.ConfirmJoin();
    EXPECT_EQ(confirmed.Header(true, 90000 + 10 * 3600), 0);
    // Only a clock that starts over or jumps far shows a join clearly, to
    // the other streams.
    for (const bool jumps : {false, true}) {
        Tavemo::Lindqual::Mpeg2LossClock clock;
        for (uint64_t i = 0; i < 6; ++i) {
            EXPECT_EQ(clock.Header(true, 90000 + i * 3600), 0);
        }
        clock.Lost(true);
        EXPECT_EQ(clock.Header(true, jumps ? 90000 + 1000 * 3600 : 90000 + 10 * 3600 + 900), 0);
        EXPECT_EQ(clock.TakeClearJoin(), jumps);
        EXPECT_FALSE(clock.TakeClearJoin());
    }
}

// The time one frame takes is learnt from the steps between times, and a
// time that damage moved close to the one before it (1 ms after it, or a
// step short), or a frame read twice, leaves a short step among the whole
// ones: a later stretch of 100 lost frames still counts 100, at times in
// whole milliseconds (FLV) too, with or without the frame time the codec
// states. Where times so moved outvote the whole steps, the steps that
// agree with the stated time hold.
TEST(TsLossClock, ShortStepsDamageMadeDoNotShrinkTheFrame)
{
    const struct {
        const char* name;
        double rate;           // frames a second
        bool milliseconds;     // times rounded to whole milliseconds
        double stated;         // frame time the codec states; 0 none
        std::vector<int> hit;  // frames whose time damage put 1 ms after the one before
        int early;             // a frame whose time lies this many ms early; -1 none
    } rows[] = {
        {"25 fps, one time 1 ms after the one before", 25, false, 0, {12}, -1},
        {"30 fps in ms, one time 1 ms after the one before", 30, true, 0, {12}, -1},
        {"30 fps in ms, three such times", 30, true, 0, {6, 10, 14}, -1},
        {"AAC 44.1 kHz in ms, two such times", 44100.0 / 1024, true, 0, {9, 13}, -1},
        {"25 fps, one time 20 ms early", 25, false, 0, {}, 12},
        {"25 fps stated, three times 1 ms after the ones before", 25, false, 3600, {8, 10, 12}, -1},
        {"AAC stated, two times 1 ms after the ones before", 44100.0 / 1024, true, 90000.0 * 1024 / 44100, {9, 13}, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto at = [&](int frame) {
            const double ms = frame * 1000.0 / row.rate;
            return uint64_t(90000) + uint64_t(row.milliseconds ? std::llround(ms) * 90 : std::llround(ms * 90));
        };
        Tavemo::Lindqual::Mpeg2LossClock clock;
        clock.StateFrameTicks(row.stated);
        int64_t counted = 0;
        int frame = 0;
        for (; frame < 16; ++frame) {
            uint64_t time = at(frame);
            if (std::find(row.hit.begin(), row.hit.end(), frame) != row.hit.end())
                time = at(frame - 1) + 90;
            if (frame == row.early)
                time -= 20 * 90;
            counted += clock.Header(true, time);
        }
        EXPECT_EQ(counted, 0);
        clock.Lost();
        frame += 100;
        for (int k = 0; k < 3; ++k, ++frame)
            counted += clock.Header(true, at(frame));
        counted += clock.End();
        EXPECT_EQ(counted, 100);
    }
}

// A time that damage moved seconds away is not read as the end of a gap
// (frames counted lost that were not) until the next time agrees with it;
// one that the next time does not confirm counts as no time at all. A
// recorder that paused, whose later times all agree, is counted as before.
TEST(TsLossClock, ATimeFarFromTheFramesBeforeWaitsForTheNextToAgree)
{
    constexpr int64_t kStep = 3600;
    const struct {
        const char* name;
        bool lostBefore;   // a stretch of three pictures lost before the far time
        int64_t moved;     // what damage added to the far time
        int64_t later;     // what the clock moved for every time after it
        bool lostAfter;    // two pictures lost right after the far time's PES
        int64_t lost;
    } rows[] = {
        {"three lost, the next time +3 s", true, 270000, 0, false, 3},
        {"three lost, the next time -3 s", true, -270000, 0, false, 3},
        {"three lost, the next time +25 s", true, 25 * 90000, 0, false, 3},
        {"nothing lost, one time +3 s", false, 270000, 0, false, 0},
        {"one time -3 s, two lost after it", false, -270000, 0, true, 2},
        {"three lost over a pause of 10 s", true, 10 * 90000, 10 * 90000, false, 3 + 250},
        {"a pause of 10 s, nothing lost", false, 10 * 90000, 10 * 90000, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Tavemo::Lindqual::Mpeg2LossClock clock;
        int64_t n = 0;
        for (; n < 10; ++n) {
            EXPECT_EQ(clock.Header(true, uint64_t(90000 + n * kStep)), 0);
        }
        if (row.lostBefore) {
            clock.Lost();
            n += 3;
        }
        int64_t counted = clock.Header(true, uint64_t(90000 + n * kStep + row.moved));
        ++n;
        if (row.lostAfter) {
            clock.Lost();
            n += 2;
        }
        for (int k = 0; k < 5; ++k, ++n) {
            counted += clock.Header(true, uint64_t(90000 + n * kStep + row.later));
        }
        counted += clock.End();
        EXPECT_EQ(counted, row.lost);
    }
    // A loss whose only later time no other confirms: how long it was
    // cannot be told, it counts one.
    Tavemo::Lindqual::Mpeg2LossClock clock;
    for (int64_t n = 0; n < 10; ++n) {
        clock.Header(true, uint64_t(n * kStep));
    }
    clock.Lost();
    EXPECT_EQ(clock.Header(true, 14 * kStep + 270000), 0);
    EXPECT_EQ(clock.End(), 1);
    // The program's last time judges it as a later time of the stream
    // would: one that goes on from the far time (the stream's last PES came
    // late in the file) counts the whole gap, one that goes on from the
    // frames before it counts one.
    const struct {
        const char* name;
        int64_t programLast;
        int64_t lost;
    } ends[] = {
        {"the program ends a frame after the far time", 91 * kStep, 80},
        {"the program ends two frames after the last time before it", 11 * kStep, 1},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        Tavemo::Lindqual::Mpeg2LossClock late;
        for (int64_t n = 0; n < 10; ++n) {
            late.Header(true, uint64_t(n * kStep));
        }
        late.Lost();
        EXPECT_EQ(late.Header(true, uint64_t(90 * kStep)), 0);
        EXPECT_EQ(late.End(true, uint64_t(end.programLast)), end.lost);
    }
}

// The packet walk the stream parser and the file front end share: which
// packets it takes, and which bytes it passes over, do not depend on where
// the input was cut (the front end reads the file in chunks of its own).
TEST(TsPacketWalk, TakesTheSamePacketsWhereverTheInputIsCut)
{
    auto packet = [](uint16_t pid, uint8_t counter) {
        std::vector<uint8_t> p(kTsPacketSize, 0xFF);
        p[0] = kTsSyncByte;
        p[1] = static_cast<uint8_t>(pid >> 8);
        p[2] = static_cast<uint8_t>(pid);
        p[3] = static_cast<uint8_t>(0x10 | counter);
        return p;
    };
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> pieces;
        size_t taken;  // packets taken when the input comes whole
    };
    std::vector<uint8_t> cut = packet(0x100, 2);
    cut.resize(100);
    std::vector<uint8_t> lostSync = packet(0x100, 3);
    lostSync[0] = 0x00;  // the next packet's sync byte is damaged
    const std::vector<Case> cases = {
        {"clean", {packet(0x100, 0), packet(0x100, 1), packet(0x100, 2), packet(0x100, 3)}, 4},
        {"junk between packets",
         {packet(0x100, 0), packet(0x100, 1), {0x00, 0x47, 0x12}, packet(0x100, 2), packet(0x100, 3)}, 4},
        {"a packet cut short", {packet(0x100, 0), packet(0x100, 1), cut, packet(0x100, 3), packet(0x100, 4)}, 4},
        {"a damaged sync byte after a packet that continues its PID",
         {packet(0x100, 0), packet(0x100, 1), packet(0x100, 2), lostSync, packet(0x100, 4), packet(0x100, 5)}, 5},
        {"a damaged sync byte after a packet of a PID not seen yet",
         {packet(0x100, 0), packet(0x200, 0), lostSync, packet(0x100, 4)}, 2},  // 0x200 cannot stand
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes;
        for (const auto& piece : c.pieces)
            bytes.insert(bytes.end(), piece.begin(), piece.end());
        // Walks bytes [0, at) first, then the rest with the end of the input.
        auto walk = [&](size_t at) {
            std::map<uint16_t, uint8_t> counters;
            std::vector<size_t> taken;
            auto last = [&](uint16_t pid) {
                const auto it = counters.find(pid);
                return it == counters.end() ? uint8_t(0) : static_cast<uint8_t>(it->second | kTsCounterKnown);
            };
            auto take = [&](size_t pos) {
                const uint16_t pid = static_cast<uint16_t>(((bytes[pos + 1] & 0x1F) << 8) | bytes[pos + 2]);
                counters[pid] = bytes[pos + 3] & 0x0F;
                taken.push_back(pos);
            };
            auto passOver = [](TsPassOver, size_t, size_t) {};
            const size_t stop = WalkTsPackets(bytes.data(), at, 0, false, last, take, passOver);
            EXPECT_LE(stop, at);
            WalkTsPackets(bytes.data(), bytes.size(), stop, true, last, take, passOver);
            return taken;
        };
        const std::vector<size_t> whole = walk(0);
        EXPECT_EQ(whole.size(), c.taken);
        for (size_t at = 1; at <= bytes.size(); ++at)
            ASSERT_EQ(walk(at), whole) << "cut after " << at << " bytes";
    }
}

namespace {

// Hand-made audio PES for the kind gate: ADTS frames at 44.1 kHz in stereo
// (AAC LC), MPEG-1 Layer II frames at 48 kHz in mono.
constexpr int64_t kAdtsTicks = 90000 * 1024 / 44100;
constexpr int64_t kMp2Ticks = 90000 * 1152 / 48000;

Bytes AdtsFrame(size_t payload, uint8_t seed)
{
    const size_t length = 7 + payload;
    Bytes f = {0xFF,
               0xF1,
               static_cast<uint8_t>((1 << 6) | (4 << 2)),
               static_cast<uint8_t>((2 << 6) | (length >> 11)),
               static_cast<uint8_t>(length >> 3),
               static_cast<uint8_t>(((length & 7) << 5) | 0x1F),
               0xFC};
    for (size_t i = 0; i < payload; ++i) {
        f.push_back(static_cast<uint8_t>((seed + i * 7) & 0x7F));
    }
    return f;
}

// 64 kbit/s: 192 bytes a frame.
Bytes Mp2Frame(uint8_t seed)
{
    Bytes f = {0xFF, 0xFD, 0x44, 0xC0};
    for (size_t i = 4; i < 192; ++i) {
        f.push_back(static_cast<uint8_t>((seed + i * 5) & 0x7F));
    }
    return f;
}

struct AudioPes {
    Bytes payload;
    int64_t ticks;  // how long its frames play
};

// One PES by its letter: A three ADTS frames, a one; L three ADTS frames
// whose first header damage gave layer bits (FF F3: it reads as a
// header of MPEG-2 Layer III), R three whose first header's sampling index
// damage turned to 32 kHz; M one Layer II frame, T three.
AudioPes AudioPesOf(char letter, uint8_t seed)
{
    AudioPes pes;
    const int aac = letter == 'a' ? 1 : (letter == 'A' || letter == 'L' || letter == 'R') ? 3 : 0;
    for (int i = 0; i < aac; ++i) {
        Append(&pes.payload, AdtsFrame(200 + 10 * static_cast<size_t>(i), static_cast<uint8_t>(seed + i)));
    }
    const int mp2 = letter == 'M' ? 1 : letter == 'T' ? 3 : 0;
    for (int i = 0; i < mp2; ++i) {
        Append(&pes.payload, Mp2Frame(static_cast<uint8_t>(seed + i)));
    }
    pes.ticks = aac * kAdtsTicks + mp2 * kMp2Ticks;
    if (letter == 'L') {
        pes.payload[1] = 0xF3;
    } else if (letter == 'R') {
        pes.payload[2] ^= 0x04;
    }
    return pes;
}

TEST(TsAudioKind, ALoneFrameOfAnotherKindIsADamagedFrameOfItsStreamARunOfThreeIsAChange)
{
    constexpr int kAac = 26;
    constexpr int kMp2 = 31;
    const struct {
        const char* name;
        const char* letters;
        uint8_t streamType;
        // Each PES as it comes out: its codec, and 'v' valid or 'd' damaged.
        std::vector<int> codecs;
        const char* validity;
    } rows[] = {
        {"lone_pes_read_as_mpeg_audio", "AALAA", 0x0F, {kAac, kAac, kAac, kAac, kAac}, "vvdvv"},
        {"lone_pes_of_another_rate", "AARAA", 0x0F, {kAac, kAac, kAac, kAac, kAac}, "vvdvv"},
        {"two_damaged_in_a_row", "ALRLA", 0x0F, {kAac, kAac, kAac, kAac, kAac}, "vdddv"},
        {"first_pes_damaged", "LAA", 0x0F, {kAac, kAac, kAac}, "dvv"},
        {"damaged_pes_ends_the_stream", "AAL", 0x0F, {kAac, kAac, kAac}, "vvd"},
        // A recorder that changes codec on the same PID, its map unchanged.
        {"change_in_single_frame_pes", "AAMMMM", 0x0F, {kAac, kAac, kMp2, kMp2, kMp2, kMp2}, "vvvvvv"},
        {"change_in_one_pes_of_three_frames", "AAT", 0x0F, {kAac, kAac, kMp2}, "vvv"},
        {"change_with_a_damaged_pes_before", "AALMMM", 0x0F, {kAac, kAac, kAac, kMp2, kMp2, kMp2}, "vvdvvv"},
        {"two_frames_of_another_codec_end_the_stream", "AAMM", 0x0F, {kAac, kAac, kAac, kAac}, "vvdd"},
        {"two_frames_of_another_codec_then_the_stream_again", "AAMMA", 0x0F, {kAac, kAac, kAac, kAac, kAac},
         "vvddv"},
        // Streams of one frame a PES, and too short to show a kind going on.
        {"single_frame_pes", "aaaaa", 0x0F, {kAac, kAac, kAac, kAac, kAac}, "vvvvv"},
        {"two_single_frame_pes", "aa", 0x0F, {kAac, kAac}, "vv"},
        // The map's stream type is wrong: the frames' sync decides.
        {"map_says_mpeg_audio", "AAAA", 0x03, {kAac, kAac, kAac, kAac}, "vvvv"},
        {"map_says_mpeg_audio_single_frame_pes", "aaaa", 0x03, {kAac, kAac, kAac, kAac}, "vvvv"},
        {"map_says_mpeg_audio_first_pes_damaged", "Laaa", 0x03, {kAac, kAac, kAac, kAac}, "dvvv"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes ts;
        Append(&ts, PatPacket(0, {{1, 0x1000}}));
        Append(&ts, PmtPacket(0x1000, 0, 1, 0x101, {{row.streamType, 0x101}}));
        uint8_t counter = 0;
        int64_t pts = kFirstPts;
        std::vector<AudioPes> sent;
        std::vector<int64_t> times;
        for (size_t i = 0; row.letters[i] != 0; ++i) {
            sent.push_back(AudioPesOf(row.letters[i], static_cast<uint8_t>(16 * i)));
            times.push_back(pts);
            AppendPesPackets(&ts, 0x101, &counter, Pes(0xC0, sent.back().payload, pts));
            pts += sent.back().ticks;
        }
        const std::vector<Frame> frames = ParseTs(ts);
        EXPECT_EQ(LostMarks(frames, FRAME_TYPE_AUDIO), 0u);
        const std::vector<Frame> audio = OfType(frames, FRAME_TYPE_AUDIO);
        ASSERT_EQ(audio.size(), sent.size());
        for (size_t i = 0; i < audio.size(); ++i) {
            SCOPED_TRACE(i);
            const bool damaged = row.validity[i] == 'd';
            EXPECT_EQ(audio[i].body, sent[i].payload);
            EXPECT_EQ(audio[i].timestamp, times[i] / 90);
            EXPECT_EQ(audio[i].encodeType, row.codecs[i]);
            EXPECT_EQ(audio[i].validity, damaged ? kOtherKindAudioValidity : 0);
            // A damaged frame is named as one of its stream: that stream's
            // rate and channels, not those its header states.
            const bool aac = row.codecs[i] == kAac;
            EXPECT_EQ(audio[i].samplespersec, aac ? 44100 : 48000);
            EXPECT_EQ(audio[i].channels, aac ? 2 : 1);
        }
    }
}

}  // namespace
