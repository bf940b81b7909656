// Program streams written from frames cut out of ffmpeg-made elementary
// streams must decode cleanly in ffmpeg, and ffprobe must find the video
// through the program stream map and the audio, every frame with the 90 kHz
// time stamp the writer gave it (one second after the frame's own stamp).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "FfmpegTestSupport.h"
#include "PsTestSupport.h"
#include "SorvaneTestSupport.h"
#include "TestSupport.h"

using sorvane_test::AudioSource;
using sorvane_test::FedFrame;
using sorvane_test::VideoSource;

namespace {

// One run of the test below. v is read only when video is set and a only when audio is set, so a
// case without one kind may carry any source there: aac_only names kH264 and nothing encodes it.
struct PsCase {
    const char* name;
    SVPackageType kind;
    bool video;
    VideoSource v;
    bool audio;
    AudioSource a;
    uint32_t startMs;
    bool fixedSteps = false;  // time stamps step by whole frames from 0, whatever the frames say
};

// googletest finds this by argument lookup and prints the case name in failures instead of dumping
// the struct's bytes.
void PrintTo(const PsCase& c, std::ostream* os) { *os << c.name; }

// B-frames are off here and in the next two sources, so coded order is display order and frames
// sorted by time stamp still decode.
const VideoSource kH264{{"-c:v", "libx264", "-bf", "0", "-g", "12", "-pix_fmt", "yuv420p"}, "v.h264", 4, "h264"};
const VideoSource kH265{{"-c:v", "libx265", "-x265-params", "log-level=error:bframes=0:keyint=12", "-pix_fmt", "yuv420p"},
                        "v.hevc", 12, "hevc"};
const VideoSource kMpeg4{{"-c:v", "mpeg4", "-bf", "0", "-g", "12", "-f", "m4v"}, "v.m4v", 1, "mpeg4"};
// 1024 samples at 16 kHz last 64 ms, and kMp2's 1152 at 48 kHz last 24 ms. The test asserts whole
// milliseconds, so a new rate or frame size has to keep that.
const AudioSource kAac{{"-ar", "16000", "-ac", "1", "-c:a", "aac", "-b:a", "32k", "-f", "adts"}, "a.aac", 26, 16000,
                       1024, 0, "aac"};
const AudioSource kMp2{{"-ar", "48000", "-ac", "1", "-c:a", "mp2", "-b:a", "64k", "-f", "mp2"}, "a.mp2", 31, 48000,
                       1152, 0, "mp2"};
// ffmpeg's program stream demuxer knows no stream type for G.711 (the
// platforms declare it privately as 0x90 and 0x91) and takes it for MPEG
// audio; those streams, with an empty codec name, are read back here by the
// test's own walker instead.
const AudioSource kAlaw{{"-ar", "8000", "-ac", "1", "-c:a", "pcm_alaw", "-f", "alaw"}, "a.alaw", 14, 8000, 0, 320, ""};
const AudioSource kMulaw{{"-ar", "8000", "-ac", "1", "-c:a", "pcm_mulaw", "-f", "mulaw"}, "a.mulaw", 22, 8000, 0, 320,
                         ""};
const AudioSource kNoAudio{{}, "", 0, 0, 0, 0, ""};

class PsFfmpeg : public ::testing::TestWithParam<PsCase> {};

// Encodes the sources, feeds their frames to the writer in time order while recording the expected
// PTS and sizes, then reads the finished stream back. Streams ffprobe recognises are compared
// through its packet list; G.711 goes through the PES walker.
TEST_P(PsFfmpeg, DecodesAndProbes)
{
    const PsCase& c = GetParam();
    remuxel_test::TempDir dir("psff");
    std::vector<FedFrame> fed;
    if (c.video) {
        ASSERT_NO_FATAL_FAILURE(sorvane_test::AddVideoFrames(dir, c.v, c.startMs, &fed));
    }
    if (c.audio) {
        std::vector<std::vector<uint8_t>> frames;
        ASSERT_NO_FATAL_FAILURE(sorvane_test::MakeAudioFrames(dir, c.a, &frames));
        ASSERT_GT(frames.size(), 25u);
        // G.711 has one byte per sample, so its chunk size doubles as the sample count: 320 bytes
        // at 8000 Hz give 320 * 1000 / 8000 = 40 ms.
        int samples = c.a.samplesPerFrame ? c.a.samplesPerFrame : c.a.chunkBytes;
        for (size_t j = 0; j < frames.size(); ++j) {
            // Frame durations of these fixtures are whole milliseconds.
            ASSERT_EQ(j * samples * 1000 % c.a.rate, 0u);
            uint32_t ms = c.startMs + static_cast<uint32_t>(j * samples * 1000 / c.a.rate);
            fed.push_back({false, ms, frames[j], true});
        }
    }
    // Interleaves the two kinds, which were appended one after the other. The sort is stable, so
    // frames with equal stamps keep that order and video comes before audio.
    std::stable_sort(fed.begin(), fed.end(), [](const FedFrame& x, const FedFrame& y) { return x.ms < y.ms; });

    ps_test::PsWriter w(c.kind);
    // Keyed by FedFrame::video: true holds the video's PTS, false the audio's, both in feed order.
    std::map<bool, std::vector<int64_t>> expected;
    std::vector<int64_t> audioSizes;
    uint32_t sequence = 0;
    for (const FedFrame& f : fed) {
        SVFrameInfo info = f.video ? ps_test::VideoFrame(c.v.encodetype, f.key ? 0 : 1, f.bytes, f.ms)
                                   : ps_test::AudioFrame(c.a.encodetype, f.bytes, f.ms, c.a.rate);
        info.width = 320;
        info.height = 240;
        info.sequence = ++sequence;
        ASSERT_EQ(w.Put(info), SV_OK);
        // With fixed steps the expected PTS ignores f.ms and depends on the frame's position in
        // its own stream. The count is taken before the push, so the first video frame expects
        // 3600 and the third 10800.
        if (c.fixedSteps)
            expected[f.video].push_back((int64_t(expected[f.video].size()) + 1) * (f.video ? 3600 : 3240));
        else
            expected[f.video].push_back((int64_t(f.ms) + 1000) * 90);
        if (!f.video)
            audioSizes.push_back(static_cast<int64_t>(f.bytes.size()));
    }
    // Has to come before the output is collected, so that whatever closing the stream emits is
    // part of the checked file.
    ASSERT_EQ(SV_CreateTailer(w.h), SV_OK);
    std::vector<uint8_t> file = w.rx.File();
    std::string ps = dir.file("out.mpg");
    ASSERT_TRUE(remuxel_test::writeFile(ps, file));
    // The platform's variant keeps a clock of its own (each stream's previous PTS).
    if (c.kind != SV_PACKAGE_GDPS) {
        EXPECT_EQ(remuxel_test::psClockFaults(file), "");
    }

    const bool audioInFfmpeg = c.audio && *c.a.codecName;
    std::vector<std::string> probeArgs = {"-count_frames", "-show_streams", "-show_packets"};
    if (c.audio && !audioInFfmpeg) {
        // The video decodes cleanly; the only complaint left is ffmpeg's probe
        // of the G.711 stream as MPEG audio.
        std::string errors = remuxel_test::runProcess({"ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-i", ps,
                                                       "-map", "0:v", "-f", "null", "-"})
                                 .err;
        std::string videoErrors;
        // Goes through the log line by line, each keeping its newline. A last line without one
        // ends at the string's end, so `at` moves forward on every turn and the loop stops.
        for (size_t at = 0; at < errors.size();) {
            size_t end = errors.find('\n', at);
            end = end == std::string::npos ? errors.size() : end + 1;
            std::string line = errors.substr(at, end - at);
            // rfind with position 0 can match only at the start, so this is a prefix test.
            if (line.rfind("[mp2 @", 0) != 0)
                videoErrors += line;
            at = end;
        }
        EXPECT_EQ(videoErrors, "");
        // Leaves the audio out of ffprobe's answer, which is why the stream count below adds
        // audioInFfmpeg and not c.audio.
        probeArgs.insert(probeArgs.end(), {"-select_streams", "v"});
        // The audio PES packets in stream order: one per frame, stamped, whole.
        std::vector<int64_t> pts, sizes;
        std::vector<uint8_t> joined, original;
        for (const ps_test::PsUnit& u : ps_test::OfCode(ps_test::WalkPs(file), 0xC0)) {
            ps_test::PesFields f = ps_test::ReadPesUnit(u);
            EXPECT_TRUE(f.hasPts);
            pts.push_back(static_cast<int64_t>(f.pts));
            sizes.push_back(static_cast<int64_t>(f.payload.size()));
            joined.insert(joined.end(), f.payload.begin(), f.payload.end());
        }
        for (const FedFrame& f : fed)
            if (!f.video)
                original.insert(original.end(), f.bytes.begin(), f.bytes.end());
        EXPECT_EQ(pts, expected[false]);
        EXPECT_EQ(sizes, audioSizes);
        EXPECT_TRUE(joined == original) << "every audio byte in order";
    } else {
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(ps), "");
    }
    probeArgs.push_back(ps);
    nlohmann::json probe = remuxel_test::ffprobeJson(probeArgs);
    std::map<int, bool> isVideo;  // stream index -> video
    for (const auto& st : probe["streams"]) {
        bool video = st.value("codec_type", std::string()) == "video";
        isVideo[st["index"].get<int>()] = video;
        EXPECT_EQ(st.value("codec_name", std::string()), video ? c.v.codecName : c.a.codecName);
        // ffprobe gives this count as a string, and only because of -count_frames. A stream
        // without it falls back to "0" and fails the comparison instead of throwing.
        EXPECT_EQ(std::stoul(st.value("nb_read_frames", std::string("0"))), expected[video].size())
            << (video ? "video" : "audio") << " frames decoded";
        if (video) {
            EXPECT_EQ(st.value("width", 0), 320);
            EXPECT_EQ(st.value("height", 0), 240);
        }
    }
    // The loop above passes trivially on an empty list, so this is what notices a missing stream
    // or an extra one.
    EXPECT_EQ(isVideo.size(), size_t(c.video) + size_t(audioInFfmpeg)) << probe.dump();
    auto [found, foundAudioSizes] = sorvane_test::SplitPackets(probe, isVideo);
    EXPECT_EQ(found[true], expected[true]);
    if (audioInFfmpeg) {
        EXPECT_EQ(found[false], expected[false]);
        EXPECT_EQ(foundAudioSizes, audioSizes) << "every audio frame whole";
    }
}

// h264_past_two_pow_32 starts at 47721000 ms: its first audio PTS is (47721000 + 1000) * 90 =
// 4294980000, just above 4294967296, so a time stamp cut to 32 bits would show.
INSTANTIATE_TEST_SUITE_P(
    Streams, PsFfmpeg,
    ::testing::Values(PsCase{"h264_aac", SV_PACKAGE_PS, true, kH264, true, kAac, 0},
                      PsCase{"h265_mp2", SV_PACKAGE_PS, true, kH265, true, kMp2, 3000},
                      PsCase{"mpeg4_aac", SV_PACKAGE_PS, true, kMpeg4, true, kAac, 40},
                      PsCase{"h264_only", SV_PACKAGE_PS, true, kH264, false, kNoAudio, 0},
                      PsCase{"aac_only", SV_PACKAGE_PS, false, kH264, true, kAac, 7},
                      PsCase{"h264_aac_qxes", SV_PACKAGE_QXPS, true, kH264, true, kAac, 0},
                      PsCase{"h265_aac_qxes", SV_PACKAGE_QXPS, true, kH265, true, kAac, 500},
                      PsCase{"h264_alaw_cdjf", SV_PACKAGE_CDJFPS, true, kH264, true, kAlaw, 0},
                      PsCase{"h265_mulaw_cdjf", SV_PACKAGE_CDJFPS, true, kH265, true, kMulaw, 0},
                      PsCase{"h264_alaw_gays", SV_PACKAGE_GAYSPS, true, kH264, true, kAlaw, 0},
                      PsCase{"h264_past_two_pow_32", SV_PACKAGE_PS, true, kH264, true, kAac, 47721000},
                      PsCase{"h264_alaw_gd", SV_PACKAGE_GDPS, true, kH264, true, kAlaw, 0, true},
                      PsCase{"mpeg4_gd", SV_PACKAGE_GDPS, true, kMpeg4, false, kNoAudio, 5000, true}),
    [](const ::testing::TestParamInfo<PsCase>& info) { return std::string(info.param.name); });

}  // namespace
