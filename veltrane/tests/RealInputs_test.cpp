// Classes of real-world input that lost pictures or audio, each made here
// (by ffmpeg, or by hand around ffmpeg's streams), converted by remux-file as
// a user runs it: the exit status and message, the streams and frame counts
// of the output against ffprobe on the source, and ffmpeg decoding the
// output silently. Exit status: 0 all converted, 2 written with losses that
// the message names, 1 failed (and no output stays behind).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "VeltraneTargets.h"
#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

const std::vector<std::string> kVideo = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2"};
const std::vector<std::string> kAudio = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2"};
const std::vector<std::string> kH264 = {"-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p"};

// ffmpeg's transport stream with the PMT's AAC entries (0x0F) declared as
// MPEG audio (0x03), CRC made again.
Bytes AacDeclaredAsMpegAudio(Bytes ts) { return RetypePmtStreams(std::move(ts), 0x1000, 0x0F, 0x03); }

// A GB28181-style program stream of G.711 A-law only: a map naming stream
// type 0x90 for 0xC0, and 100 PES packets of 160 samples.
Bytes AudioOnlyG711Ps()
{
    auto pts5 = [](uint64_t pts) {
        return Bytes{static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)), static_cast<uint8_t>(pts >> 22),
                     static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1), static_cast<uint8_t>(pts >> 7),
                     static_cast<uint8_t>(((pts << 1) & 0xFE) | 1)};
    };
    Bytes map = {0x00, 0x00, 0x01, 0xBC, 0x00, 0x12, 0xE0, 0xFF, 0x00, 0x00, 0x00, 0x04, 0x90, 0xC0, 0x00, 0x00};
    const uint32_t crc = remuxel_test::mpegCrc32(map.data(), map.size());
    for (int k = 0; k < 4; ++k)
        map.push_back(static_cast<uint8_t>(crc >> (24 - 8 * k)));
    Bytes ps;
    for (int i = 0; i < 100; ++i) {
        const uint64_t pts = 90000 + uint64_t(i) * 1800;
        const uint64_t scr = pts;
        ps.insert(ps.end(), {0x00, 0x00, 0x01, 0xBA, static_cast<uint8_t>(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 3)),
                             static_cast<uint8_t>(scr >> 20),
                             static_cast<uint8_t>(((scr >> 12) & 0xF8) | 4 | ((scr >> 13) & 3)),
                             static_cast<uint8_t>(scr >> 5), static_cast<uint8_t>(((scr << 3) & 0xF8) | 4), 0x01,
                             0x01, 0x89, 0xC3, 0xF8});
        if (i % 25 == 0)
            ps.insert(ps.end(), map.begin(), map.end());
        const Bytes stamp = pts5(pts);
        const size_t length = 3 + stamp.size() + 160;
        ps.insert(ps.end(), {0x00, 0x00, 0x01, 0xC0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                             0x80, 0x80, static_cast<uint8_t>(stamp.size())});
        ps.insert(ps.end(), stamp.begin(), stamp.end());
        for (int k = 0; k < 160; ++k)
            ps.push_back(static_cast<uint8_t>(0xD5 ^ (static_cast<int>(40 * std::sin((i * 160 + k) * 0.3454)) & 0x7F)));
    }
    return ps;
}

// A camera's recording in the maker's older frame format around ffmpeg's
// H.264 (a delimiter before each picture): key pictures behind 00 00 01 FD
// with a 16-byte header, the others behind 00 00 01 FC with 8 bytes, and
// 160-byte G.711 chunks behind 00 00 01 FA (the other codec's head word).
Bytes OldFormatWithAudioChunks(const std::string& raw)
{
    const Bytes data = remuxel_test::readFile(raw);
    const Bytes aud = {0x00, 0x00, 0x00, 0x01, 0x09};
    std::vector<size_t> starts;
    for (size_t i = 0; i + aud.size() <= data.size(); ++i)
        if (std::equal(aud.begin(), aud.end(), data.begin() + static_cast<std::ptrdiff_t>(i)))
            starts.push_back(i);
    starts.push_back(data.size());
    Bytes out;
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
        const uint32_t length = static_cast<uint32_t>(starts[k + 1] - starts[k]);
        const uint8_t l0 = static_cast<uint8_t>(length), l1 = static_cast<uint8_t>(length >> 8),
                      l2 = static_cast<uint8_t>(length >> 16);
        if (k % 25 == 0)
            out.insert(out.end(), {0x00, 0x00, 0x01, 0xFD, 0x00, 25, 320 / 8, 240 / 8, 0x21, 0x43, 0x65, 0x27, l0, l1, l2, 0x00});
        else
            out.insert(out.end(), {0x00, 0x00, 0x01, 0xFC, l0, l1, l2, 0x00});
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                   data.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]));
        for (int chunk = 0; chunk < 2; ++chunk) {
            out.insert(out.end(), {0x00, 0x00, 0x01, 0xFA, 160, 0, 0, 0});
            for (int j = 0; j < 160; ++j)
                out.push_back(static_cast<uint8_t>(0xD5 ^ ((j + chunk) & 15)));
        }
    }
    return out;
}

std::string Source(const std::string& kind);

// Some sources are made from others.
std::string MakeSource(const std::string& kind)
{
    std::string path;
    if (kind == "offset") {
        path = cachedFixture("real_offset.ts", Cat({kVideo, kAudio, kH264, {"-c:a", "aac", "-output_ts_offset", "50000",
                                                                             "-f", "mpegts"}}));
    } else if (kind == "programs") {
        path = cachedFixture(
            "real_programs.ts",
            Cat({kVideo, kAudio, {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2"},
                 {"-f", "lavfi", "-i", "sine=frequency=880:sample_rate=48000:duration=2"},
                 {"-map", "0:v", "-map", "1:a", "-map", "2:v", "-map", "3:a"}, kH264,
                 {"-c:a", "aac", "-program", "title=one:st=0:st=1", "-program", "title=two:st=2:st=3", "-f", "mpegts"}}));
    } else if (kind == "program_one") {
        path = cachedFixture("real_program_one.ts", Cat({kVideo, kAudio, kH264, {"-c:a", "aac", "-f", "mpegts"}}));
    } else if (kind == "aac_as_mp2") {
        path = ScratchFixture("real_aac_as_mp2.ts", AacDeclaredAsMpegAudio(remuxel_test::readFile(Source("program_one"))));
    } else if (kind == "g711_only") {
        path = ScratchFixture("real_g711_only.ps", AudioOnlyG711Ps());
    } else if (kind == "aac_only_short" || kind == "mp2_only_short" || kind == "alaw_only_short") {
        // 0.3 s of sound alone: a stereo tone in AAC or Layer II in a
        // transport stream, mono A-law in an AVI.
        const bool alaw = kind == "alaw_only_short";
        const std::string codec = kind == "aac_only_short" ? "aac" : kind == "mp2_only_short" ? "mp2" : "pcm_alaw";
        path = cachedFixture("real_" + kind + (alaw ? ".avi" : ".ts"),
                             {"-f", "lavfi", "-i",
                              std::string("sine=frequency=1000:sample_rate=") + (alaw ? "8000" : "48000") +
                                  ":duration=0.3",
                              "-ac", alaw ? "1" : "2", "-c:a", codec, "-f", alaw ? "avi" : "mpegts"});
    } else if (kind == "eac3") {
        path = cachedFixture("real_eac3.ts", Cat({kVideo, kAudio, kH264, {"-c:a", "eac3", "-f", "mpegts"}}));
    } else if (kind == "mpeg2") {
        path = cachedFixture("real_mpeg2.ts", Cat({kVideo, kAudio, {"-c:v", "mpeg2video", "-bf", "0", "-g", "25"},
                                                   {"-c:a", "mp2", "-f", "mpegts"}}));
    } else if (kind == "h264_mp2") {
        path = cachedFixture("real_h264_mp2.ts", Cat({kVideo, kAudio, kH264, {"-c:a", "mp2", "-f", "mpegts"}}));
    } else if (kind == "flv_live") {
        const std::string flv = cachedFixture("real_whole.flv", Cat({kVideo, kAudio, kH264, {"-c:a", "aac", "-f", "flv"}}));
        const Bytes whole = remuxel_test::readFile(flv);
        path = ScratchFixture("real_live.flv", Bytes(whole.begin(), whole.end() - 4));
    } else if (kind == "m1v") {
        path = cachedFixture("real.m1v", Cat({kVideo, {"-c:v", "mpeg1video", "-bf", "0", "-g", "25", "-f", "mpeg1video"}}));
    } else if (kind == "vob") {
        path = cachedFixture("real.vob", Cat({kVideo, kAudio, kH264, {"-c:a", "mp2", "-f", "vob"}}));
    } else if (kind == "vob_ac3") {
        path = cachedFixture("real_ac3.vob", Cat({kVideo, kAudio, kH264, {"-c:a", "ac3", "-f", "vob"}}));
    } else if (kind == "vob_lpcm") {
        path = cachedFixture("real_lpcm.vob", Cat({kVideo, kAudio, kH264, {"-c:a", "pcm_dvd", "-f", "vob"}}));
    } else if (kind == "mov_mulaw") {
        path = cachedFixture("real_mulaw.mov",
                             Cat({kVideo, kAudio, kH264, {"-c:a", "pcm_mulaw", "-ar", "8000", "-f", "mov"}}));
    } else if (kind == "mpeg1_ps_ac3") {
        path = cachedFixture("real_mpeg1_ac3.mpg", Cat({kVideo, kAudio, {"-c:v", "mpeg1video", "-bf", "0", "-g", "25"},
                                                        {"-c:a", "ac3", "-f", "mpeg"}}));
    } else if (kind == "mpeg1_ps") {
        path = cachedFixture("real_mpeg1.mpg", Cat({kVideo, kAudio, {"-c:v", "mpeg1video", "-bf", "0", "-g", "25"},
                                                    {"-c:a", "mp2", "-f", "mpeg"}}));
    } else if (kind == "mpeg1_ps_straddling") {
        // Fixed bytes: ffmpeg fills 2048-byte packets, and the start code of
        // picture 22 lies across two of them (its first three bytes end one
        // payload), so pictures 20 to 22 have no PTS of their own.
        path = cachedFixture("real_mpeg1_straddling.mpg",
                             Cat({kVideo, kAudio, {"-c:v", "mpeg1video", "-threads", "1", "-bf", "0", "-g", "25"},
                                  {"-c:a", "mp2", "-packetsize", "2048", "-f", "mpeg"}}));
    } else if (kind == "vob_video") {
        path = cachedFixture("real_video.vob", Cat({kVideo, kH264, {"-f", "vob"}}));
    } else if (kind == "raw_aud") {
        path = cachedFixture("real_aud.h264", Cat({kVideo, kH264, {"-x264-params", "aud=1", "-f", "h264"}}));
    } else if (kind == "old_format") {
        path = ScratchFixture("real_old_format.bin", OldFormatWithAudioChunks(Source("raw_aud")));
    } else if (kind == "mjpeg") {
        path = cachedFixture("real_mjpeg.avi", Cat({kVideo, {"-c:v", "mjpeg", "-f", "avi"}}));
    } else if (kind == "mp3_file") {
        // Read as a whole file (the whole-file road).
        path = cachedFixture("real_audio_only.mp3",
                             Cat({kAudio, {"-c:a", "libmp3lame", "-write_xing", "0", "-f", "mp3"}}));
    } else if (kind == "xvid_mp3") {
        path = cachedFixture("real_xvid_mp3.avi", Cat({kVideo, kAudio, {"-c:v", "mpeg4", "-vtag", "XVID", "-g", "25"},
                                                       {"-c:a", "libmp3lame", "-b:a", "64k", "-f", "avi"}}));
    } else if (kind == "mkv") {
        path = cachedFixture("real.mkv", Cat({kVideo, kH264, {"-f", "matroska"}}));
    }
    EXPECT_FALSE(path.empty()) << kind;
    return path;
}

// The source of a row, made once per test program.
std::string Source(const std::string& kind)
{
    static remuxel_test::MadeOnce sources;
    return sources.get(kind, [&] { return MakeSource(kind); });
}

struct Row {
    const char* name;
    const char* source;
    const char* target;
    int exitCode;
    std::vector<const char*> message;  // parts of the message, in any order
    int videoFrames;                   // -1: not checked
    const char* audio;                 // codec expected, "" none, nullptr as the source's count
    const char* sameVideoAs = nullptr; // source whose decoded pictures the output shows
    bool ownTimes = false;             // every picture in a packet of its own with a PTS
    bool sameAudioTimes = false;       // every audio packet of the source, at its time
};

std::vector<double> PacketTimes(const std::string& path, const std::string& select);

// Video pictures (as ffprobe's parser cuts them) without a PTS of their
// own; nofillin keeps ffprobe from working out the missing ones.
int VideoPacketsWithoutPts(const std::string& path)
{
    const nlohmann::json j = remuxel_test::ffprobeJson(
        {"-fflags", "+nofillin", "-select_streams", "v:0", "-show_entries", "packet=pts", "-show_packets", path});
    int count = 0;
    for (const auto& p : j.value("packets", nlohmann::json::array()))
        if (!p.contains("pts"))
            ++count;
    return count;
}

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class RealInputs : public ::testing::TestWithParam<Row> {};

TEST_P(RealInputs, ConvertsAsItShould)
{
    const Row& row = GetParam();
    const std::string source = Source(row.source);
    ASSERT_FALSE(source.empty());
    TempDir dir("real");
    const std::string out = dir.file(std::string("out.") + row.target);
    const ProcessResult run = RunTool({source, out, row.target});
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    for (const char* part : row.message) {
        EXPECT_NE(run.err.find(part), std::string::npos) << "missing \"" << part << "\" in: " << run.err;
    }
    if (row.exitCode == 0) {
        // (The audio codecs write their own diagnostics there.)
        EXPECT_EQ(run.err.find("remux-file:"), std::string::npos) << run.err;
    }
    if (row.exitCode == 1) {
        // A failed run leaves no output behind.
        EXPECT_FALSE(std::filesystem::exists(out));
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(out)) << run.err;
    const StreamCounts counts = ProbeCounts(out);
    if (row.videoFrames >= 0) {
        EXPECT_EQ(counts.videoFrames, row.videoFrames);
    }
    if (row.audio) {
        EXPECT_EQ(counts.audioCodec, row.audio);
    } else {
        const StreamCounts reference = ProbeCounts(source);
        EXPECT_EQ(counts.audioCodec, reference.audioCodec);
        EXPECT_EQ(counts.audioPackets, reference.audioPackets);
    }
    if (row.sameVideoAs) {
        EXPECT_EQ(VideoFrameMd5s(out), VideoFrameMd5s(Source(row.sameVideoAs)));
    }
    if (row.ownTimes) {
        EXPECT_EQ(VideoPacketsWithoutPts(out), 0);
    }
    if (row.sameAudioTimes) {
        const std::vector<double> sourceTimes = PacketTimes(source, "a:0");
        const std::vector<double> times = PacketTimes(out, "a:0");
        ASSERT_GT(sourceTimes.size(), 50u);
        ASSERT_EQ(times.size(), sourceTimes.size());
        for (size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i], sourceTimes[i], 0.002) << "audio frame " << i;
    }
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
}

const Row kRows[] = {
    // 1: a clock beyond 2^32 ticks.
    {"Row1_ClockAbove2To32_Ts", "offset", "ts", 0, {}, 50, nullptr, "program_one"},
    {"Row1_ClockAbove2To32_Ps", "offset", "ps", 0, {}, 50, "aac", "program_one"},
    {"Row1_ClockAbove2To32_Mp4", "offset", "mp4", 0, {}, 50, nullptr, "program_one"},
    {"Row1_ClockAbove2To32_Avi", "offset", "avi", 0, {}, 50, "aac", "program_one"},
    // 2: several programs: the first alone, the others named as left out.
    {"Row2_Programs_Ts", "programs", "ts", 2, {"more program(s)", "left out"}, 50, "aac", "program_one"},
    {"Row2_Programs_Mp4", "programs", "mp4", 2, {"more program(s)", "left out"}, 50, "aac", "program_one"},
    // 3: AAC declared as MPEG audio.
    {"Row3_AacAsMpegAudio_Mp4", "aac_as_mp2", "mp4", 0, {}, 50, "aac"},
    {"Row3_AacAsMpegAudio_Ps", "aac_as_mp2", "ps", 0, {}, 50, "aac"},
    {"Row3_AacAsMpegAudio_Flv", "aac_as_mp2", "flv", 0, {}, 50, "aac"},
    {"Row3_AacAsMpegAudio_Avi", "aac_as_mp2", "avi", 0, {}, 50, "aac"},
    {"Row3_AacAsMpegAudio_Asf", "aac_as_mp2", "asf", 0, {}, 50, "aac"},
    // 4: audio only: the file targets need video; TS takes it.
    {"Row4_AudioOnly_Mp4", "g711_only", "mp4", 1, {"need a video stream (audio-only sources convert to ps, ts or mvq)"}, -1, ""},
    {"Row4_AudioOnly_Flv", "g711_only", "flv", 1, {"need a video stream (audio-only sources convert to ps, ts or mvq)"}, -1, ""},
    {"Row4_AudioOnly_Avi", "g711_only", "avi", 1, {"need a video stream (audio-only sources convert to ps, ts or mvq)"}, -1, ""},
    {"Row4_AudioOnly_Asf", "g711_only", "asf", 1, {"need a video stream (audio-only sources convert to ps, ts or mvq)"}, -1, ""},
    {"Row4_AudioOnlyWholeFile_Mp4", "mp3_file", "mp4", 1, {"need a video stream (audio-only sources convert to ps, ts or mvq)"}, -1, ""},
    {"Row4_AudioOnlyWholeFile_Avi", "mp3_file", "avi", 1, {"need a video stream (audio-only sources convert to ps, ts or mvq)"}, -1, ""},
    {"Row4_AudioOnly_Ts", "g711_only", "ts", 0, {}, -1, "mp2"},
    // 5: E-AC-3, which no target carries: named as dropped.
    {"Row5_Eac3_Mp4", "eac3", "mp4", 2, {"the audio (", "not carried by mp4", "audio frame(s) dropped"}, 50, ""},
    {"Row5_Eac3_Ts", "eac3", "ts", 2, {"the audio (", "not carried by ts", "audio frame(s) dropped"}, 50, ""},
    // 6: MPEG-1/2 video to AVI and ASF: refused, nothing left behind.
    {"Row6_Mpeg2_Avi", "mpeg2", "avi", 1, {"MPEG-1/2 video", "not carried by avi"}, -1, ""},
    {"Row6_Mpeg2_Asf", "mpeg2", "asf", 1, {"MPEG-1/2 video", "not carried by asf"}, -1, ""},
    {"Row6_Mpeg2_Mp4", "mpeg2", "mp4", 0, {}, 50, "mp3"},
    // MPEG audio to AVI: the writer does not carry it, the loss is named.
    {"Row6_Mp2_Avi", "h264_mp2", "avi", 2, {"the audio (MPEG audio)", "not carried by avi", "dropped"}, 50, ""},
    // 7: an FLV capture without its last PreviousTagSize.
    {"Row7_FlvLive_Ts", "flv_live", "ts", 0, {}, 50, nullptr},
    {"Row7_FlvLive_Mp4", "flv_live", "mp4", 0, {}, 50, "aac"},
    // 8: an MPEG-1 video elementary stream.
    {"Row8_Mpeg1Es_Ts", "m1v", "ts", 0, {}, 50, ""},
    {"Row8_Mpeg1Es_Mp4", "m1v", "mp4", 0, {}, 50, ""},
    // 9: a program stream without stream map.
    {"Row9_Vob_Ts", "vob", "ts", 0, {}, 50, "mp2", "program_one"},
    {"Row9_Vob_Mp4", "vob_video", "mp4", 0, {}, 50, "", "program_one"},
    {"Row9_Vob_Avi", "vob_video", "avi", 0, {}, 50, "", "program_one"},
    // AC-3 in private stream 1 (sub-stream 0x80), which no target carries:
    // every one of its frames is named as dropped, none passed over.
    {"Row9_VobAc3_Ps", "vob_ac3", "ps", 2, {"the audio (AC-3) of", "not carried by ps", ": 63 audio frame(s) dropped"}, 50, "", "program_one"},
    {"Row9_VobAc3_Mp4", "vob_ac3", "mp4", 2, {"the audio (AC-3) of", "not carried by mp4", ": 63 audio frame(s) dropped"}, 50, "", "program_one"},
    {"Row9_Mpeg1PsAc3_Ts", "mpeg1_ps_ac3", "ts", 2, {"the audio (AC-3) of", "not carried by ts", ": 63 audio frame(s) dropped"}, 50, ""},
    // An MPEG-1 systems stream (MPEG-1 pack and packet headers).
    {"Row9_Mpeg1Ps_Ts", "mpeg1_ps", "ts", 0, {}, 50, nullptr, "mpeg1_ps"},
    {"Row9_Mpeg1Ps_Ps", "mpeg1_ps", "ps", 0, {}, 50, nullptr, "mpeg1_ps"},
    // A picture start code across two PES packets: the picture before it
    // ends there, and each keeps its own times.
    {"Row9_Mpeg1PsStraddling_Ps", "mpeg1_ps_straddling", "ps", 0, {}, 50, nullptr, "mpeg1_ps_straddling", true},
    {"Row9_Mpeg1PsStraddling_Ts", "mpeg1_ps_straddling", "ts", 0, {}, 50, nullptr, "mpeg1_ps_straddling", true},
    {"Row9_Mpeg1PsStraddling_Mp4", "mpeg1_ps_straddling", "mp4", 0, {}, 50, "mp3", "mpeg1_ps_straddling"},
    // 10: a recorder's own units between the pictures.
    {"Row10_OldFormatAudioChunks_Mp4", "old_format", "mp4", 0, {}, 50, "", "raw_aud"},
    {"Row10_OldFormatAudioChunks_Ts", "old_format", "ts", 0, {}, 50, "", "raw_aud"},
    // 11: messages that name the real reason.
    {"Row11_Mjpeg_Ts", "mjpeg", "ts", 1, {"video (Motion JPEG)", "not carried by ts"}, -1, ""},
    {"Row11_Mjpeg_Ps", "mjpeg", "ps", 1, {"video (Motion JPEG)", "not carried by ps"}, -1, ""},
    {"Row11_Mkv_Mp4", "mkv", "mp4", 1, {"not a recording this program can read"}, -1, ""},
    {"Row11_Mkv_Ts", "mkv", "ts", 1, {"not a recording this program can read"}, -1, ""},
    // 12: XviD with MP3 in AVI back to AVI: the MP3 goes along as it came.
    {"Row12_XvidMp3_Avi", "xvid_mp3", "avi", 0, {}, 50, "mp3", nullptr, false, true},
};

INSTANTIATE_TEST_SUITE_P(Rows, RealInputs, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// MPEG audio to ASF becomes AAC; until that encoder is there the run names
// the audio it dropped, and never ends as a success without it.
TEST(RealInputsAsf, MpegAudioBecomesAacOrIsNamedAsDropped)
{
    TempDir dir("realasf");
    const std::string out = dir.file("out.asf");
    const ProcessResult run = RunTool({Source("h264_mp2"), out, "asf"});
    const StreamCounts counts = ProbeCounts(out);
    EXPECT_EQ(counts.videoFrames, 50);
    if (run.exitCode == 0) {
        EXPECT_EQ(counts.audioCodec, "aac");
    } else {
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("the audio (MPEG audio)"), std::string::npos) << run.err;
        EXPECT_EQ(counts.audioCodec, "");
    }
}

// Times (seconds) of a stream's packets, from its first.
std::vector<double> PacketTimes(const std::string& path, const std::string& select)
{
    const nlohmann::json j = remuxel_test::ffprobeJson(
        {"-select_streams", select, "-show_entries", "packet=pts_time", "-show_packets", path});
    std::vector<double> times;
    for (const auto& p : j.value("packets", nlohmann::json::array()))
        if (p.contains("pts_time"))
            times.push_back(std::stod(p["pts_time"].get<std::string>()));
    std::sort(times.begin(), times.end());
    for (size_t i = 1; i < times.size(); ++i)
        times[i] -= times[0];
    if (!times.empty())
        times[0] = 0;
    return times;
}

// AAC from a transport stream, whose PES packets hold several ADTS frames:
// our ASF gives each frame an object of its own at its time (the whole PES
// as one object showed players one frame of each), and every frame reaches
// every target from there at its time.
TEST(RealInputsAsf, AacFramesKeepTheirTimesThroughAsf)
{
    TempDir dir("realasfaac");
    const std::string source = TsSource({"h264_aac", "libx264", "aac"});
    const std::string asf = dir.file("own.asf");
    ASSERT_EQ(RunTool({source, asf, "asf"}).exitCode, 0);
    const std::vector<double> sourceTimes = PacketTimes(source, "a:0");
    ASSERT_GT(sourceTimes.size(), 80u);
    const std::vector<double> objects = PacketTimes(asf, "a:0");
    ASSERT_EQ(objects.size(), sourceTimes.size());
    for (size_t i = 0; i < objects.size(); ++i)
        EXPECT_NEAR(objects[i], sourceTimes[i], 0.002) << "object " << i;
    for (const char* target : {"mp4", "ts", "flv", "avi", "mvq"}) {
        SCOPED_TRACE(target);
        std::string out = dir.file(std::string("out.") + target);
        const ProcessResult run = RunTool({asf, out, target});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        if (std::string(target) == "mvq") {
            const std::string again = dir.file("mvq.ts");
            EXPECT_EQ(RunTool({out, again, "ts"}).exitCode, 0);
            out = again;
        }
        const std::vector<double> times = PacketTimes(out, "a:0");
        ASSERT_EQ(times.size(), sourceTimes.size());
        for (size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i], sourceTimes[i], 0.003) << "frame " << i;
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
    }
}

// 4: the refusal of an audio-only recording names every offered format that
// takes one, and each of them does: it converts the recording with its every
// audio frame, and ffprobe with its default settings opens what it wrote.
// Sound carried as it is (AAC, Layer II) arrives packet by packet at its
// source times; re-encoded sound (G.711) spans the source's time. A program
// stream of a fraction of a second of sound is a pack or two: without its
// system header ffprobe took it for the bare audio frames inside it and
// opened neither.
TEST(RealInputsRefusal, AudioOnlyRefusalNamesEveryFormatThatTakesTheRecording)
{
    const struct {
        const char* source;
        bool carried;  // as it is: the source's packets at their times
        double span;   // of the source's packets in seconds, where ffprobe reads no such source
    } rows[] = {
        {"g711_only", false, 99 * 0.020},  // 100 A-law frames of 20 ms in a PS of a camera's kind
        {"aac_only_short", true, -1},
        {"mp2_only_short", true, -1},
        {"alaw_only_short", false, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source);
        TempDir dir("realaudioonly");
        const std::string source = Source(row.source);
        ASSERT_FALSE(source.empty());
        const std::vector<double> sourceTimes = row.span < 0 ? PacketTimes(source, "a:0") : std::vector<double>{};
        const double span = row.span < 0 && !sourceTimes.empty() ? sourceTimes.back() : row.span;
        ASSERT_GT(span, 0.2);
        std::vector<std::string> took;
        std::vector<std::string> refusals;
        for (size_t i = 0; i < Tavemo::Veltrane::offeredTargetCount(); ++i) {
            const std::string target = Tavemo::Veltrane::offeredTarget(i).name;
            SCOPED_TRACE(target);
            std::string out = dir.file("out." + target);
            const ProcessResult run = RunTool({source, out, target});
            if (run.exitCode == 1) {
                EXPECT_FALSE(std::filesystem::exists(out));
                refusals.push_back(run.err);
                continue;
            }
            ASSERT_EQ(run.exitCode, 0) << run.err;
            took.push_back(target);
            if (target == "mvq") {  // read back through our own reader
                const std::string again = dir.file("mvq.ts");
                ASSERT_EQ(RunTool({out, again, "ts"}).exitCode, 0);
                out = again;
            }
            const std::vector<double> times = PacketTimes(out, "a:0");
            ASSERT_FALSE(times.empty()) << "ffprobe opens no audio in " << out;
            if (row.carried) {
                ASSERT_EQ(times.size(), sourceTimes.size());
                for (size_t k = 0; k < times.size(); ++k)
                    EXPECT_NEAR(times[k], sourceTimes[k], 0.002) << "frame " << k;
            } else {
                // Re-encoded audio comes in frames of its own: the span within one of them.
                EXPECT_NEAR(times.back() - times.front(), span, 0.15) << ProbeCounts(out).audioCodec;
            }
            EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
        }
        EXPECT_EQ(took, (std::vector<std::string>{"ps", "ts", "mvq"}));
        ASSERT_EQ(refusals.size(), 4u);
        for (const std::string& err : refusals)
            EXPECT_NE(err.find("need a video stream (audio-only sources convert to ps, ts or mvq)"), std::string::npos)
                << err;
    }
}

// Sound that no target carries nor re-encodes: the LPCM of a DVD-style
// program stream (private stream 1, sub-stream 0xA0), and the mu-law of a
// QuickTime file (whose sample entry this program does not know, and whose
// samples are single bytes that the file groups into chunks). Every target
// names it as left out, with each of its packets as ffprobe counts them, and
// keeps every picture, which ffmpeg decodes without a complaint to the
// source's.
TEST(RealInputsLpcm, EveryTargetNamesTheSoundItLeavesOut)
{
    const struct {
        const char* source;
        const char* ffprobeCodec;
        const char* named;
    } rows[] = {
        {"vob_lpcm", "pcm_dvd", "LPCM"},
        {"mov_mulaw", "pcm_mulaw", "a codec this program does not know"},
    };
    const std::vector<std::string> pictures = VideoFrameMd5s(Source("program_one"));
    ASSERT_EQ(pictures.size(), 50u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source);
        const std::string source = Source(row.source);
        ASSERT_FALSE(source.empty());
        const StreamCounts in = ProbeCounts(source);
        ASSERT_EQ(in.audioCodec, row.ffprobeCodec);
        ASSERT_GT(in.audioPackets, 20);
        TempDir dir("reallpcm");
        for (const char* target : {"ts", "ps", "mp4", "flv", "avi", "asf", "mvq"}) {
            SCOPED_TRACE(target);
            const std::string out = dir.file(std::string("out.") + target);
            const ProcessResult run = RunTool({source, out, target});
            EXPECT_EQ(run.exitCode, 2) << run.err;
            EXPECT_NE(run.err.find("the audio (" + std::string(row.named) + ") of " + source + " is not carried by " +
                                   target + " and cannot be re-encoded to it: " + std::to_string(in.audioPackets) +
                                   " audio frame(s) dropped"),
                      std::string::npos)
                << run.err;
            const std::string judged = FfmpegReadable(out, target, dir.file("back.ts"));
            ASSERT_FALSE(judged.empty());
            const ProcessResult decoded = remuxel_test::ffmpegVideoMd5s(judged);
            EXPECT_EQ(decoded.err, "");
            EXPECT_EQ(FrameMd5sOf(decoded.out), pictures);
            EXPECT_EQ(ProbeCounts(judged).audioCodec, "");
        }
    }
}

// 6 and 11: video the target cannot hold (video is never re-encoded) is
// refused from the source's first blocks, before the destination is touched:
// a file already there stays as it was.
TEST(RealInputsRefusal, VideoTheTargetCannotHoldIsRefusedBeforeWriting)
{
    struct Case {
        const char* source;
        const char* target;
        const char* codec;
    };
    const Case cases[] = {{"mpeg2", "avi", "(MPEG-1/2 video)"},
                          {"mpeg2", "asf", "(MPEG-1/2 video)"},
                          {"mjpeg", "ts", "(Motion JPEG)"}};
    TempDir dir("realrefuse");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.target);
        const std::string out = dir.file(std::string("out.") + c.target);
        ASSERT_TRUE(remuxel_test::writeFile(out, std::string("old content")));
        const ProcessResult run = RunTool({Source(c.source), out, c.target});
        EXPECT_EQ(run.exitCode, 1);
        for (const std::string& part : {std::string(c.codec), "not carried by " + std::string(c.target),
                                       std::string("nothing was written")}) {
            EXPECT_NE(run.err.find(part), std::string::npos) << "missing \"" << part << "\" in: " << run.err;
        }
        EXPECT_EQ(remuxel_test::readFile(out), std::vector<uint8_t>({'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'}));
    }
}

// The stream types listed by each program map section of a transport
// stream we wrote (PMT PID 0x10), in the order of the file.
std::vector<std::vector<int>> ProgramMaps(const Bytes& ts)
{
    std::vector<std::vector<int>> maps;
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const uint8_t* p = &ts[at];
        if ((((p[1] & 0x1F) << 8) | p[2]) != 0x10 || !(p[1] & 0x40) || (p[3] & 0x20))
            continue;
        const size_t s = 5 + p[4];
        const size_t end = s + 3 + (((p[s + 1] & 0x0F) << 8) | p[s + 2]) - 4;
        std::vector<int> types;
        for (size_t e = s + 12 + (((p[s + 10] & 0x0F) << 8) | p[s + 11]); e + 5 <= end && end <= 188;
             e += 5 + (((p[e + 3] & 0x0F) << 8) | p[e + 4]))
            types.push_back(p[e]);
        maps.push_back(types);
    }
    return maps;
}

// The first program map of a TS output lists every stream the output
// carries (the audio arrives a little after the first picture), so a reader
// that looks only at the start of the file finds them all; a source without
// audio still converts whole.
TEST(RealInputsTsTables, FirstProgramMapListsEveryStream)
{
    struct Case {
        const char* source;
        std::vector<int> types;  // stream types of the output
        std::vector<std::string> codecTypes;
    };
    const Case cases[] = {
        {"program_one", {0x1B, 0x0F}, {"video", "audio"}},
        {"vob", {0x1B, 0x04}, {"video", "audio"}},
        {"vob_video", {0x1B}, {"video"}},
    };
    TempDir dir("realpmt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string out = dir.file(std::string(c.source) + ".ts");
        const ProcessResult run = RunTool({Source(c.source), out, "ts"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Bytes bytes = remuxel_test::readFile(out);
        const std::vector<std::vector<int>> maps = ProgramMaps(bytes);
        ASSERT_FALSE(maps.empty());
        for (const std::vector<int>& types : maps) {
            EXPECT_EQ(types, c.types);
        }
        // The first 20 packets alone: ffprobe finds every stream there.
        const std::string cut = dir.file(std::string(c.source) + "_cut.ts");
        ASSERT_TRUE(remuxel_test::writeFile(cut, Bytes(bytes.begin(), bytes.begin() + 20 * 188)));
        std::vector<std::string> found;
        const nlohmann::json probe = remuxel_test::ffprobeJson({"-show_streams", cut});
        for (const auto& stream : probe["streams"])
            found.push_back(stream["codec_type"].get<std::string>());
        EXPECT_EQ(found, c.codecTypes);
        EXPECT_EQ(ProbeCounts(out).videoFrames, 50);
    }
}

// 12: a run that fails removes what it wrote and leaves the file that was at
// the destination before as it was; a destination that could not be written
// is not touched.
TEST(RealInputsFailure, FailedRunLeavesNoOutput)
{
    TempDir dir("realfail");
    const std::string out = dir.file("out.mp4");
    ASSERT_TRUE(remuxel_test::writeFile(out, std::string("old content")));
    const ProcessResult run = RunTool({Source("mkv"), out, "mp4"});
    EXPECT_EQ(run.exitCode, 1);
    const std::vector<uint8_t> kept = remuxel_test::readFile(out);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "old content");
    size_t names = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename(), "out.mp4") << "nothing of the failed run is left";
        ++names;
    }
    EXPECT_EQ(names, 1u);
    // Refused before anything is written: the source itself stays.
    const std::string source = dir.file("src.ts");
    ASSERT_TRUE(remuxel_test::writeFile(source, remuxel_test::readFile(Source("offset"))));
    EXPECT_EQ(RunTool({source, source, "ts"}).exitCode, 1);
    EXPECT_TRUE(std::filesystem::exists(source));
}

}  // namespace
