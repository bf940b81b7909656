// Transport streams written from frames cut out of ffmpeg-made elementary
// streams must decode cleanly in ffmpeg, and ffprobe must find every frame
// with its codec and the 90 kHz time stamps we gave it. ffmpeg drops program
// tables with a wrong CRC, so finding the streams also proves the CRC.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "FfmpegTestSupport.h"
#include "SorvaneTestSupport.h"
#include "TestSupport.h"

using sorvane_test::AudioSource;
using sorvane_test::FedFrame;
using sorvane_test::MakeFrame;
using sorvane_test::MakeHeader;
using sorvane_test::Session;
using sorvane_test::VideoSource;

namespace {

struct AvCase {
    const char* name;
    SVPackageType kind;
    bool video;
    VideoSource v;
    bool audio;
    AudioSource a;
    uint32_t startMs;
    bool header;
    // The pictures start this late after the sound; -1: the header announces
    // video that never comes.
    int videoDelayMs = 0;
};

void PrintTo(const AvCase& c, std::ostream* os) { *os << c.name; }

const VideoSource kH264{{"-c:v", "libx264", "-bf", "0", "-g", "12", "-pix_fmt", "yuv420p"}, "v.h264", 2, "h264"};
const VideoSource kH265{{"-c:v", "libx265", "-x265-params", "log-level=error:bframes=0:keyint=12", "-pix_fmt", "yuv420p"},
                        "v.hevc", 12, "hevc"};
const VideoSource kMpeg4{{"-c:v", "mpeg4", "-bf", "0", "-g", "12", "-f", "m4v"}, "v.m4v", 1, "mpeg4"};
const VideoSource kMpeg2{{"-c:v", "mpeg2video", "-bf", "0", "-g", "12", "-f", "mpeg2video"}, "v.m2v", 9, "mpeg2video"};
const AudioSource kAac{{"-ar", "48000", "-ac", "1", "-c:a", "aac", "-b:a", "64k", "-f", "adts"}, "a.aac", 26, 48000,
                       1024, 0, "aac"};
const AudioSource kMp2{{"-ar", "44100", "-ac", "2", "-c:a", "mp2", "-b:a", "128k", "-f", "mp2"}, "a.mp2", 31, 44100,
                       1152, 0, "mp2"};
// ffmpeg has no codec for the private G.711 stream types; it names them by
// their stream type and still hands out every packet with its time stamp.
const AudioSource kAlaw{{"-ar", "8000", "-ac", "1", "-c:a", "pcm_alaw", "-f", "alaw"}, "a.alaw", 14, 8000, 0, 320,
                        "tag 0x0090"};
const AudioSource kMulaw{{"-ar", "8000", "-ac", "1", "-c:a", "pcm_mulaw", "-f", "mulaw"}, "a.mulaw", 22, 8000, 0, 320,
                         "tag 0x0091"};
const AudioSource kNoAudio{{}, "", 0, 0, 0, 0, ""};

class SVTsFfmpeg : public ::testing::TestWithParam<AvCase> {};

TEST_P(SVTsFfmpeg, DecodesAndProbes)
{
    const AvCase& c = GetParam();
    remuxel_test::TempDir dir("tsff");
    std::vector<FedFrame> fed;
    if (c.video && c.videoDelayMs >= 0) {
        ASSERT_NO_FATAL_FAILURE(sorvane_test::AddVideoFrames(dir, c.v, c.startMs + c.videoDelayMs, &fed));
    }
    if (c.audio) {
        std::vector<std::vector<uint8_t>> frames;
        ASSERT_NO_FATAL_FAILURE(sorvane_test::MakeAudioFrames(dir, c.a, &frames));
        ASSERT_GT(frames.size(), 40u);
        int samples = c.a.samplesPerFrame ? c.a.samplesPerFrame : c.a.chunkBytes;
        for (size_t j = 0; j < frames.size(); ++j) {
            uint32_t ms = c.startMs + static_cast<uint32_t>((j * samples * 1000 + c.a.rate / 2) / c.a.rate);
            fed.push_back({false, ms, frames[j], true});
        }
    }
    std::stable_sort(fed.begin(), fed.end(), [](const FedFrame& x, const FedFrame& y) { return x.ms < y.ms; });

    Session s(c.kind);
    SVHeaderInfo h = MakeHeader(c.video ? c.v.encodetype : 0, c.audio ? c.a.encodetype : 0, -1, 25);
    ASSERT_EQ(s.Header(c.header ? &h : nullptr), SV_OK);
    // The written clock starts where the first PCR, 10 ms ahead of the first
    // decoding time, lies at 0 or after: a line from 0 starts 10 ms on.
    ASSERT_FALSE(fed.empty());
    const uint32_t moved = fed.front().ms < 10 ? 10 - fed.front().ms : 0;
    std::map<bool, std::vector<int64_t>> expected;
    std::vector<int64_t> audioSizes;
    uint32_t sequence = 0;
    for (const FedFrame& f : fed) {
        SVFrameInfo info = MakeFrame(f.video ? 1 : 2, f.key ? 0 : 1, f.video ? c.v.encodetype : c.a.encodetype, f.bytes,
                                     f.ms);
        if (f.video) {
            info.frame_rate = 25;
            info.width = 320;
            info.height = 240;
            info.sequence = ++sequence;
        } else {
            info.samplespersec = c.a.rate;
            info.channels = 1;
            info.bitspersample = 16;
        }
        ASSERT_EQ(s.Push(info), SV_OK);
        expected[f.video].push_back(int64_t(f.ms + moved) * 90);
        if (!f.video)
            audioSizes.push_back(static_cast<int64_t>(f.bytes.size()));
    }
    std::string ts = dir.file("out.ts");
    ASSERT_TRUE(remuxel_test::writeFile(ts, s.Output()));
    // The PCR_PID carries the program clock, forward, and no other PID does.
    size_t pcrs = 0;
    EXPECT_EQ(remuxel_test::tsClockFaults(s.Output(), &pcrs), "");
    EXPECT_GT(pcrs, 0u);

    // A declared stream without packets has nothing to decode.
    if (c.videoDelayMs >= 0) {
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(ts), "");
    }
    nlohmann::json probe = remuxel_test::ffprobeJson({"-show_streams", "-show_packets", ts});
    std::map<int, bool> isVideo;  // stream index -> video
    for (const auto& st : probe["streams"]) {
        int pid = std::stoi(st["id"].get<std::string>(), nullptr, 16);
        bool video = st.value("codec_type", std::string()) == "video";
        isVideo[st["index"].get<int>()] = video;
        // A stream ffmpeg has no codec for is named here by its stream type.
        std::string name = st.value("codec_name", "tag " + st.value("codec_tag", std::string()));
        EXPECT_EQ(name, video ? c.v.codecName : c.a.codecName) << "PID " << pid;
    }
    EXPECT_EQ(isVideo.size(), size_t(c.video) + size_t(c.audio)) << probe.dump();
    auto [found, foundAudioSizes] = sorvane_test::SplitPackets(probe, isVideo);
    EXPECT_EQ(foundAudioSizes, audioSizes) << "every audio frame whole";
    if (c.startMs * 90ull + 2000 * 90 < (1ull << 33)) {
        EXPECT_EQ(found[true], expected[true]);
        EXPECT_EQ(found[false], expected[false]);
    } else {
        // Across the 2^33 wrap ffprobe continues the line; the steps must stay whole frames.
        for (bool video : {true, false}) {
            ASSERT_EQ(found[video].size(), expected[video].size());
            for (size_t i = 1; i < found[video].size(); ++i)
                EXPECT_EQ(found[video][i] - found[video][i - 1], expected[video][i] - expected[video][i - 1]) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SVTsFfmpeg,
    ::testing::Values(AvCase{"h264_aac", SV_PACKAGE_TS, true, kH264, true, kAac, 1000, true},
                      AvCase{"h264_aac_tables_grow", SV_PACKAGE_TS, true, kH264, true, kAac, 1000, false},
                      AvCase{"h265_mp2", SV_PACKAGE_TS, true, kH265, true, kMp2, 3000, true},
                      AvCase{"mpeg4_aac", SV_PACKAGE_TS, true, kMpeg4, true, kAac, 0, true},
                      AvCase{"mpeg2_mp2", SV_PACKAGE_TS, true, kMpeg2, true, kMp2, 500, true},
                      AvCase{"h264_alaw_cdjf", SV_PACKAGE_CDJFTS, true, kH264, true, kAlaw, 1000, true},
                      AvCase{"h264_mulaw_qx", SV_PACKAGE_QXTS, true, kH264, true, kMulaw, 1000, true},
                      AvCase{"h265_aac_qx", SV_PACKAGE_QXTS, true, kH265, true, kAac, 1000, true},
                      AvCase{"h264_aac_separate_pcr", SV_PACKAGE_TZDZTS, true, kH264, true, kAac, 1000, true},
                      AvCase{"h265_aac_separate_pcr", SV_PACKAGE_TZDZTS, true, kH265, true, kAac, 1000, false},
                      AvCase{"aac_only", SV_PACKAGE_TS, false, kH264, true, kAac, 7, true},
                      AvCase{"h264_only_first_stamp_zero", SV_PACKAGE_TS, true, kH264, false, kNoAudio, 0, true},
                      AvCase{"h264_aac_past_two_pow_32", SV_PACKAGE_TS, true, kH264, true, kAac, 47721000, true},
                      AvCase{"h264_aac_across_two_pow_33", SV_PACKAGE_TS, true, kH264, true, kAac, 95443000, true},
                      AvCase{"h264_announced_starts_late", SV_PACKAGE_TS, true, kH264, true, kAac, 1000, true, 1500},
                      AvCase{"h264_announced_never_comes", SV_PACKAGE_TS, true, kH264, true, kAac, 1000, true, -1}),
    [](const ::testing::TestParamInfo<AvCase>& info) { return std::string(info.param.name); });

}  // namespace
