// End to end through remux-file from the further source formats: AVI, FLV
// and WAV on the stream road, ADTS AAC files on the whole-file road. Every
// output decodes without an error and keeps every picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

struct SourceCase {
    const char* name;  // fixture file name
    std::vector<std::string> args;
    const char* target;
    int videoFrames;  // 0 for audio-only sources
    // The output decodes to as many audio frames as the source (AAC files:
    // every frame converted).
    bool everyAudioFrame = false;
    // Audio packets one frame of this many samples apart (0: not checked).
    int frameSamples = 0;
    int rate = 0;
};

std::vector<std::string> Av(const std::vector<std::string>& output, int audioRate)
{
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=2", "-f", "lavfi",
                                     "-i", "sine=frequency=440:sample_rate=" + std::to_string(audioRate) +
                                               ":duration=2"};
    args.insert(args.end(), output.begin(), output.end());
    return args;
}

std::vector<std::string> Tone(const std::vector<std::string>& output, int rate)
{
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=3"};
    args.insert(args.end(), output.begin(), output.end());
    return args;
}

const std::vector<SourceCase>& Cases()
{
    static const std::vector<SourceCase> cases = {
        {"h264_alaw.avi", Av({"-c:v", "libx264", "-bf", "0", "-g", "10", "-c:a", "pcm_alaw", "-f", "avi"}, 8000), "mp4",
         50},
        {"h264_alaw.avi", Av({"-c:v", "libx264", "-bf", "0", "-g", "10", "-c:a", "pcm_alaw", "-f", "avi"}, 8000), "ts",
         50},
        {"h264_aac.flv", Av({"-c:v", "libx264", "-bf", "0", "-g", "10", "-c:a", "aac", "-f", "flv"}, 44100), "mp4",
         50},
        {"h264_aac.flv", Av({"-c:v", "libx264", "-bf", "0", "-g", "10", "-c:a", "aac", "-f", "flv"}, 44100), "ts",
         50},
        {"alaw.wav", Tone({"-c:a", "pcm_alaw", "-f", "wav"}, 8000), "ts", 0},
        {"s16.wav", Tone({"-c:a", "pcm_s16le", "-f", "wav"}, 8000), "ts", 0},
        {"tone.aac", Tone({"-c:a", "aac", "-f", "adts"}, 44100), "ts", 0, true, 1024, 44100},
        // Packed audio as an HLS segment holds it: an ID3v2 tag whose PRIV
        // frame states the transport stream time (90000: 1 s), then ADTS.
        {"tone_packed.aac",
         Tone({"-c:a", "aac", "-write_id3v2", "1", "-metadata",
               "id3v2_priv.com.apple.streaming.transportStreamTimestamp=\\x00\\x00\\x00\\x00\\x00\\x01\\x5f\\x90",
               "-f", "adts"},
              48000),
         "ts", 0, true, 1024, 48000},
    };
    return cases;
}

class SourceFormats : public ::testing::TestWithParam<size_t> {};

TEST_P(SourceFormats, ConvertsAndDecodesSilently)
{
    const SourceCase& c = Cases()[GetParam()];
    const std::string source = cachedFixture(c.name, c.args);
    ASSERT_FALSE(source.empty());
    TempDir dir("sources");
    const std::string out = dir.file(std::string("out.") + c.target);
    const ProcessResult run = RunTool({source, out, c.target});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
    const nlohmann::json j = remuxel_test::ffprobeJson(
        {"-count_frames", "-show_entries", "stream=codec_type,nb_read_frames:packet=codec_type,pts_time", out});
    int video = 0;
    int audio = 0;
    for (const auto& s : j.value("streams", nlohmann::json::array())) {
        const int frames = std::stoi(s.value("nb_read_frames", "0"));
        (s.value("codec_type", "") == "video" ? video : audio) += frames;
    }
    if (c.frameSamples > 0) {
        std::vector<double> times;
        for (const auto& p : j.value("packets", nlohmann::json::array()))
            if (p.value("codec_type", "") == "audio" && p.contains("pts_time"))
                times.push_back(std::stod(p["pts_time"].get<std::string>()));
        ExpectOnSampleGrid(times, c.frameSamples, c.rate);
    }
    EXPECT_EQ(video, c.videoFrames);
    EXPECT_GT(audio, 0);
    if (c.everyAudioFrame) {
        const nlohmann::json in = remuxel_test::ffprobeJson(
            {"-count_frames", "-select_streams", "a", "-show_entries", "stream=nb_read_frames", source});
        const auto& streams = in.value("streams", nlohmann::json::array());
        ASSERT_FALSE(streams.empty());
        EXPECT_EQ(audio, std::stoi(streams[0].value("nb_read_frames", "-1")));
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceFormats, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& i) {
                             std::string name = std::string(Cases()[i.param].name) + "_to_" + Cases()[i.param].target;
                             for (char& ch : name)
                                 if (ch == '.')
                                     ch = '_';
                             return name;
                         });

// ffmpeg's program streams (no stream map) fill their packs by size, so
// MPEG audio frames run on from one PES packet into the next. Every frame of
// the source arrives whole and decodes without a word, all of them: in MP4,
// where each frame is a sample of its own, one packet a frame, those ahead of
// the first picture too.
TEST(PsWithoutStreamMap, MpegAudioArrivesFrameForFrame)
{
    const std::string source = cachedFixture(
        "h264_mp2.vob", Av({"-c:v", "libx264", "-bf", "0", "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "mp2", "-f", "vob"},
                           48000));
    ASSERT_FALSE(source.empty());
    auto audioFrames = [](const std::string& path, const char* key) {
        const nlohmann::json j = remuxel_test::ffprobeJson(
            {"-count_frames", "-count_packets", "-select_streams", "a", "-show_entries", "stream=nb_read_frames,nb_read_packets",
             path});
        const auto& streams = j.value("streams", nlohmann::json::array());
        return streams.empty() ? int64_t(-1) : std::stoll(streams[0].value(key, "-1"));
    };
    const int64_t sourceFrames = audioFrames(source, "nb_read_frames");
    ASSERT_GT(sourceFrames, 70);
    TempDir dir("psmp2");
    for (const char* target : {"ts", "mp4"}) {
        SCOPED_TRACE(target);
        const std::string out = dir.file(std::string("out.") + target);
        const ProcessResult run = RunTool({source, out, target});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
        EXPECT_EQ(ProbeCounts(out).videoFrames, 50);
        const int64_t frames = audioFrames(out, "nb_read_frames");
        EXPECT_EQ(frames, sourceFrames);
        if (std::string(target) == "mp4") {
            EXPECT_EQ(audioFrames(out, "nb_read_packets"), frames);
        }
    }
}

// MP3 (Layer III) is carried frame for frame like layer II: from AVI (tag
// 0x55) with H.264 at 44.1 kHz (MPEG-1) and at 22.05 kHz (MPEG-2 LSF, 576
// samples a frame), and from MP3 files (to TS and PS: the MP4 writer holds
// no audio without pictures). ffmpeg finds an mp3 stream with every
// source frame (in MP4 those ahead of the first picture too), each MP4 sample
// lasting its frame's samples, and decodes the output without a word.
struct Mp3Case {
    const char* name;  // fixture file name
    std::vector<std::string> args;
    int frameSamples;  // samples in one Layer III frame
    int rate;
    bool video;
};

const std::vector<Mp3Case>& Mp3Cases()
{
    static const std::vector<Mp3Case> cases = {
        {"h264_mp3_44k.avi",
         Av({"-c:v", "libx264", "-threads", "1", "-bf", "0", "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "libmp3lame",
             "-b:a", "64k", "-f", "avi"},
            44100),
         1152, 44100, true},
        {"h264_mp3_22k.avi",
         Av({"-c:v", "libx264", "-threads", "1", "-bf", "0", "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "libmp3lame",
             "-b:a", "32k", "-f", "avi"},
            22050),
         576, 22050, true},
        // Without the LAME info frame, which ffprobe does not count as a packet.
        {"tone_22k_noxing.mp3", Tone({"-c:a", "libmp3lame", "-b:a", "32k", "-write_xing", "0", "-f", "mp3"}, 22050),
         576, 22050, false},
        // A transport stream and an MP4 label MP3 as MPEG audio of any layer
        // (the MP4 one at 16 kHz with the object type of MPEG-2's rates).
        {"h264_mp3_44k.ts",
         Av({"-c:v", "libx264", "-threads", "1", "-bf", "0", "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "libmp3lame",
             "-b:a", "64k", "-f", "mpegts"},
            44100),
         1152, 44100, true},
        {"h264_mp3_16k.mp4",
         Av({"-c:v", "libx264", "-threads", "1", "-bf", "0", "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "libmp3lame",
             "-b:a", "32k", "-f", "mp4"},
            16000),
         576, 16000, true},
    };
    return cases;
}

struct Mp3Target {
    size_t source;
    const char* target;
};

class Mp3Audio : public ::testing::TestWithParam<Mp3Target> {};

TEST_P(Mp3Audio, CarriedFrameForFrame)
{
    const Mp3Case& c = Mp3Cases()[GetParam().source];
    const std::string target = GetParam().target;
    const std::string source = cachedFixture(c.name, c.args);
    ASSERT_FALSE(source.empty());
    const StreamCounts want = ProbeCounts(source);
    ASSERT_EQ(want.audioCodec, "mp3");
    ASSERT_GT(want.audioPackets, 50);
    TempDir dir("mp3audio");
    const std::string out = dir.file("out." + target);
    const ProcessResult run = RunTool({source, out, target});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
    // An MP3 file's frames are timed by the file front end.
    const bool mp3File = !c.video && std::string(c.name).find(".mp3") != std::string::npos;
    const StreamCounts got = ProbeCounts(out, mp3File);
    if (mp3File) {
        ExpectOnSampleGrid(got.audioTimes, c.frameSamples, c.rate);
    }
    EXPECT_EQ(got.audioCodec, "mp3");
    EXPECT_EQ(got.videoFrames, c.video ? 50 : -1);
    const bool mp4 = target == "mp4";
    EXPECT_EQ(got.audioPackets, want.audioPackets);
    if (mp4) {
        const nlohmann::json j = remuxel_test::ffprobeJson(
            {"-select_streams", "a", "-show_entries", "packet=duration", "-show_packets", out});
        for (const auto& p : j.value("packets", nlohmann::json::array()))
            ASSERT_EQ(p.value("duration", int64_t(0)), c.frameSamples);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, Mp3Audio,
                         ::testing::Values(Mp3Target{0, "ts"}, Mp3Target{0, "ps"}, Mp3Target{0, "mp4"},
                                           Mp3Target{1, "ts"}, Mp3Target{1, "ps"}, Mp3Target{1, "mp4"},
                                           Mp3Target{2, "ts"}, Mp3Target{2, "ps"}, Mp3Target{0, "avi"},
                                           Mp3Target{3, "avi"}, Mp3Target{3, "flv"}, Mp3Target{4, "avi"}),
                         [](const ::testing::TestParamInfo<Mp3Target>& i) {
                             std::string name = std::string(Mp3Cases()[i.param.source].name) + "_to_" + i.param.target;
                             for (char& ch : name)
                                 if (ch == '.')
                                     ch = '_';
                             return name;
                         });

// H.264 and H.265 that ffmpeg copied from an MP4 into an AVI (`-c copy`):
// the chunks keep the MP4's NAL lengths and hold no parameter sets, which
// stand only in the stream format's avcC or hvcC record. Every target gets
// them ahead of the key pictures: ffmpeg decodes each output without a
// complaint to the source's pictures, index by index in display order, each
// shown when the source shows it (B pictures too: ffmpeg writes such an AVI
// on a grid of twice the rate, an empty chunk after every picture), with
// every audio frame of the source. FLV, which carries no H.265, names its
// refusal. ASF the same (ffmpeg tags such video "avc1" or "hev1"), and ASF
// video that ffmpeg times in decoding order, B pictures shown as ffmpeg
// reads the ASF: Annex B H.264 ("H264") and MPEG-4 part 2 with B-VOPs.
struct NalLengthRow {
    const char* source;  // the source's fixture name
    std::vector<std::string> mp4;  // the recipe of the MP4 it is copied from; of the source itself without `copy`
    bool h265;
    std::vector<const char*> targets;
    // How ffmpeg copies the MP4 into the source (after its input).
    std::vector<std::string> copy = {"-c", "copy", "-f", "avi"};
    // ffmpeg reads the source's video (else the MP4's pictures and times are the reference).
    bool ffmpegReadsVideo = true;
    // Targets that name the video as not carried.
    std::vector<const char*> refused = {};
    // Other than 4: the MP4 is rewritten to NAL lengths of this many bytes
    // (its record saying so) before it is copied.
    int nalLengthSize = 4;
    // Rewrites the chunks of the (AVI) source's video; its pictures, read by
    // ffmpeg, are then the reference.
    std::vector<uint8_t> (*rewrite)(const std::vector<uint8_t>& avi) = nullptr;
};

const std::vector<const char*> kSevenTargets = {"ts", "ps", "mp4", "flv", "avi", "asf", "mvq"};

const std::vector<std::string> kAvcB = Av(
    {"-c:v", "libx264", "-bf", "2", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mp4"}, 48000);
// Pictures of 2 B pictures a group whose times skip one or two frame
// intervals now and then (none among the last: the last pictures shown,
// which no chunk time after them tells, are shown a frame interval apart).
const std::vector<std::string> kAvcVfrB =
    Av({"-vf", "setpts=(N+floor(N/7)*2+floor(N/11)-2*floor(N/49))/25/TB", "-fps_mode", "passthrough", "-c:v", "libx264", "-bf", "2",
        "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mp4"},
       48000);
const std::vector<std::string> kHevcB =
    Av({"-c:v", "libx265", "-x265-params", "log-level=error:keyint=25:bframes=2", "-pix_fmt", "yuv420p", "-c:a",
        "aac", "-f", "mp4"},
       48000);

// The recipes of small pictures whose NAL units all stay below 256 bytes
// (no encoder's SEI): as MP4, for lengths of 1 byte.
const std::vector<std::string> kTinyAvc = Av({"-s", "48x32", "-c:v", "libx264", "-bf", "0", "-g", "25", "-qp", "51",
                                              "-pix_fmt", "yuv420p", "-bsf:v", "filter_units=remove_types=6", "-c:a",
                                              "aac", "-f", "mp4"},
                                             48000);
const std::vector<std::string> kTinyHevc =
    Av({"-s", "48x32", "-c:v", "libx265", "-x265-params", "log-level=error:keyint=25:bframes=0:info=0:qp=51",
        "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mp4"},
       48000);

// Annex B straight from the encoder into AVI, without a record.
const std::vector<std::string> kAnnexBHevcAvi =
    Av({"-c:v", "libx265", "-x265-params", "log-level=error:keyint=25:bframes=0:qp=45", "-tag:v", "HEVC", "-c:a",
        "pcm_alaw", "-ar", "8000", "-f", "avi"},
       8000);
const std::vector<std::string> kAnnexBAvcAvi = Av({"-c:v", "libx264", "-bf", "0", "-g", "25", "-qp", "45", "-pix_fmt",
                                                   "yuv420p", "-c:a", "pcm_alaw", "-ar", "8000", "-f", "avi"},
                                                  8000);

using Bytes = std::vector<uint8_t>;

uint32_t Le32At(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void PutLe32At(Bytes* b, size_t at, size_t v)
{
    for (int i = 0; i < 4; ++i)
        (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// An ffmpeg-made AVI (one RIFF, "idx1" after the movie data) whose video
// chunks `rewrite` changes: the chunk sizes, the movie list, the legacy
// index (offsets and sizes) and the RIFF follow. Key chunks as the index
// flags them.
Bytes AviWithVideoChunks(const Bytes& avi, const std::function<Bytes(const Bytes&, bool key)>& rewrite)
{
    const Bytes movi = {'m', 'o', 'v', 'i'};
    const size_t moviList = static_cast<size_t>(std::search(avi.begin(), avi.end(), movi.begin(), movi.end()) -
                                                avi.begin()) - 8;
    const size_t moviEnd = moviList + 8 + Le32At(avi, moviList + 4);
    if (moviEnd + 8 > avi.size() || std::memcmp(&avi[moviEnd], "idx1", 4) != 0)
        return {};
    const size_t idx1 = moviEnd + 8;
    const size_t entries = Le32At(avi, moviEnd + 4) / 16;
    Bytes out(avi.begin(), avi.begin() + static_cast<std::ptrdiff_t>(moviList + 12));
    Bytes index;
    size_t at = moviList + 12;
    for (size_t i = 0; at + 8 <= moviEnd; ++i) {
        const size_t size = Le32At(avi, at + 4);
        Bytes payload(avi.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      avi.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
        const bool video = avi[at] == '0' && avi[at + 1] == '0' && avi[at + 2] == 'd';
        const bool key = i < entries && (Le32At(avi, idx1 + 16 * i + 4) & 0x10) != 0;
        if (video && !payload.empty())
            payload = rewrite(payload, key);
        const size_t chunk = out.size();
        out.insert(out.end(), avi.begin() + static_cast<std::ptrdiff_t>(at),
                   avi.begin() + static_cast<std::ptrdiff_t>(at + 8));
        PutLe32At(&out, chunk + 4, payload.size());
        out.insert(out.end(), payload.begin(), payload.end());
        if (payload.size() & 1)
            out.push_back(0);
        if (i < entries) {
            Bytes entry(avi.begin() + static_cast<std::ptrdiff_t>(idx1 + 16 * i),
                        avi.begin() + static_cast<std::ptrdiff_t>(idx1 + 16 * i + 16));
            PutLe32At(&entry, 8, chunk - (moviList + 8));
            PutLe32At(&entry, 12, payload.size());
            index.insert(index.end(), entry.begin(), entry.end());
        }
        at += 8 + size + (size & 1);
    }
    PutLe32At(&out, moviList + 4, out.size() - moviList - 8);
    const Bytes tag = {'i', 'd', 'x', '1', 0, 0, 0, 0};
    out.insert(out.end(), tag.begin(), tag.end());
    PutLe32At(&out, out.size() - 4, index.size());
    out.insert(out.end(), index.begin(), index.end());
    PutLe32At(&out, 4, out.size() - 8);
    return out;
}

// Pictures other than key pictures behind 3-byte start codes, and those
// short enough padded with zeros (which may end a byte stream's unit) to
// 4 + 256 + h0 bytes, h0 the first byte of their NAL header: read as a
// length, 00 00 01 h0 covers the rest of the chunk exactly.
Bytes ThreeByteStartCodes(const Bytes& avi)
{
    return AviWithVideoChunks(avi, [](const Bytes& picture, bool key) {
        if (key)
            return picture;
        Bytes out;
        for (size_t i = 0; i < picture.size(); ++i) {
            if (i + 4 <= picture.size() && picture[i] == 0 && picture[i + 1] == 0 && picture[i + 2] == 0 &&
                picture[i + 3] == 1)
                continue;  // the first zero of a 4-byte start code
            out.push_back(picture[i]);
        }
        const size_t ambiguous = out.size() > 3 ? 4 + 256 + out[3] : 0;
        if (out.size() <= ambiguous && out[0] == 0 && out[1] == 0 && out[2] == 1)
            out.resize(ambiguous, 0);
        return out;
    });
}

const NalLengthRow kNalLengthRows[] = {
    {"avc_nal_lengths.avi",
     Av({"-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mp4"}, 48000), false,
     kSevenTargets},
    {"avc_nal_lengths_b.avi", kAvcB, false, kSevenTargets},
    {"hevc_nal_lengths.avi",
     Av({"-c:v", "libx265", "-x265-params", "log-level=error:keyint=25:bframes=0", "-pix_fmt", "yuv420p", "-c:a",
         "aac", "-f", "mp4"},
        48000),
     true, kSevenTargets, {"-c", "copy", "-f", "avi"}, true, {"flv"}},
    {"hevc_nal_lengths_b.avi", kHevcB, true, kSevenTargets, {"-c", "copy", "-f", "avi"}, true, {"flv"}},
    // An MP4 of variable rate (frames skipped now and then): ffmpeg's AVI
    // holds an empty chunk for each frame interval a picture skips, which
    // leaves no picture out. ffmpeg does not time the AVI's pictures as the
    // MP4 shows them: the MP4 is the reference.
    {"avc_vfr_b.avi", kAvcVfrB, false, kSevenTargets, {"-c", "copy", "-f", "avi"}, false},
    {"avc_nal2.avi", kAvcB, false, kSevenTargets, {"-c", "copy", "-f", "avi"}, true, {}, 2},
    {"avc_nal1.avi", kTinyAvc, false, kSevenTargets, {"-c", "copy", "-f", "avi"}, true, {}, 1},
    {"hevc_nal2.avi", kHevcB, true, kSevenTargets, {"-c", "copy", "-f", "avi"}, true, {"flv"}, 2},
    {"hevc_nal1.avi", kTinyHevc, true, kSevenTargets, {"-c", "copy", "-f", "avi"}, true, {"flv"}, 1},
    // Start codes without a record, some of 3 bytes, in chunks that would
    // also read as one unit behind a 4-byte length.
    {"hevc_start_codes_3.avi", kAnnexBHevcAvi, true, kSevenTargets, {}, true, {"flv"}, 4, ThreeByteStartCodes},
    {"avc_start_codes_3.avi", kAnnexBAvcAvi, false, kSevenTargets, {}, true, {}, 4, ThreeByteStartCodes},
    // A program stream without a map whose PES carry the MP4's samples as
    // they are, the parameter sets in its key pictures (ffmpeg reads
    // neither its video nor its sound: the MP4 is the reference).
    {"avc_nal_lengths.vob",
     Av({"-c:v", "libx264", "-bf", "2", "-g", "25", "-x264-params", "repeat-headers=1", "-pix_fmt", "yuv420p", "-an",
         "-f", "mp4"},
        48000),
     false, kSevenTargets, {"-c", "copy", "-f", "vob"}, false},
};

const NalLengthRow kAsfRows[] = {
    {"avc_nal_lengths.asf",
     Av({"-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mp4"}, 48000), false,
     kSevenTargets, {"-c", "copy", "-f", "asf"}},
    {"avc_nal_lengths_b.asf", kAvcB, false, kSevenTargets, {"-c", "copy", "-f", "asf"}},
    {"avc_annexb_b.asf", kAvcB, false, kSevenTargets,
     {"-c", "copy", "-bsf:v", "h264_mp4toannexb", "-tag:v", "H264", "-f", "asf"}},
    // ffmpeg's ASF reader knows no H.265.
    {"hevc_nal_lengths_b.asf", kHevcB, true, kSevenTargets, {"-c", "copy", "-f", "asf"}, false, {"flv"}},
    {"avc_nal2.asf", kAvcB, false, kSevenTargets, {"-c", "copy", "-f", "asf"}, true, {}, 2},
    {"avc_nal1.asf", kTinyAvc, false, kSevenTargets, {"-c", "copy", "-f", "asf"}, true, {}, 1},
    {"hevc_nal2_b.asf", kHevcB, true, kSevenTargets, {"-c", "copy", "-f", "asf"}, false, {"flv"}, 2},
    {"mpeg4_b.asf",
     Av({"-c:v", "mpeg4", "-bf", "2", "-g", "25", "-c:a", "aac", "-f", "asf"}, 48000), false, kSevenTargets, {},
     true, {"flv"}},
};

// The MP4 a row's source is copied from (the source itself for a row made directly).
std::string NalLengthMp4(const NalLengthRow& row)
{
    const std::string name(row.source);
    return row.copy.empty() ? cachedFixture(name, row.mp4)
                            : cachedFixture(name.substr(0, name.size() - 4) + ".mp4", row.mp4);
}

std::string NalLengthSource(const NalLengthRow& row)
{
    const std::string mp4 = NalLengthMp4(row);
    if (mp4.empty())
        return mp4;
    if (row.rewrite != nullptr) {
        const Bytes rewritten = row.rewrite(remuxel_test::readFile(mp4));
        EXPECT_FALSE(rewritten.empty()) << row.source;
        return rewritten.empty() ? std::string() : ScratchFixture(row.source, rewritten);
    }
    if (row.copy.empty())
        return mp4;
    std::vector<std::string> args = {"-i", mp4};
    args.insert(args.end(), row.copy.begin(), row.copy.end());
    if (row.nalLengthSize == 4)
        return cachedFixture(row.source, args);
    // The MP4 of shorter lengths, and ffmpeg's copy of it, made once per
    // test program beside its other scratch files.
    const Bytes shorter = remuxel_test::mp4WithNalLengthSize(remuxel_test::readFile(mp4), row.nalLengthSize);
    EXPECT_FALSE(shorter.empty()) << row.source;
    if (shorter.empty())
        return std::string();
    static TempDir dir("nallengthsources");
    const std::string out = dir.file(row.source);
    if (!std::filesystem::exists(out)) {
        args[1] = WriteScratch(dir, std::string(row.source) + ".mp4", shorter);
        args.push_back(out);
        EXPECT_TRUE(remuxel_test::ffmpeg(args)) << row.source;
    }
    return out;
}

using NalLengthCase = RowTarget<NalLengthRow>;

void ExpectPicturesAsTheSources(const NalLengthCase& c)
{
    const std::string source = NalLengthSource(*c.row);
    ASSERT_FALSE(source.empty());
    const std::string reference = c.row->ffmpegReadsVideo ? source : NalLengthMp4(*c.row);
    TempDir dir("nallengths");
    const std::string out = dir.file("out." + c.target);
    const ProcessResult run = RunTool({source, out, c.target});
    for (const char* refused : c.row->refused) {
        if (c.target == refused) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.err.find(" of " + source + " is not carried by " + c.target), std::string::npos)
                << run.err;
            return;
        }
    }
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string judged = FfmpegReadable(out, c.target, dir.file("back.ts"));
    ASSERT_FALSE(judged.empty());
    // ffmpeg's ASF reader names no decoder for H.265: it is named for it.
    const std::vector<std::string> decoder = c.row->h265 && c.target == "asf"
                                                 ? std::vector<std::string>{"-c:v", "hevc"}
                                                 : std::vector<std::string>{};
    const ProcessResult decoded = remuxel_test::ffmpegVideoMd5s(judged, decoder);
    EXPECT_EQ(decoded.err, "");
    const std::vector<std::string> want = VideoFrameMd5s(reference);
    ASSERT_EQ(want.size(), 50u);
    const std::vector<std::string> got = FrameMd5sOf(decoded.out);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << "picture " << i;
    // Each picture shown when the source shows it, as ffmpeg reads both
    // (display order, one shift for all; an AVI times its pictures by their
    // chunks, and its first one may stand apart from the others). ffprobe names no decoder for H.265 in ASF: that output's
    // times go unjudged.
    if (decoder.empty()) {
        const auto shown = [](const std::string& path) {
            const remuxel_test::FfprobeAnswer a = remuxel_test::ffprobeAnswer(
                {"-select_streams", "v", "-show_entries", "frame=best_effort_timestamp_time", path});
            std::vector<double> times;
            for (const auto& f : a.json.value("frames", nlohmann::json::array()))
                times.push_back(std::stod(f.value("best_effort_timestamp_time", "nan")));
            return times;
        };
        const std::vector<double> from = shown(reference);
        const std::vector<double> to = shown(judged);
        ASSERT_EQ(to.size(), from.size());
        // ffmpeg gives the last pictures of a reordered AVI or ASF, which
        // leave its decoder at the end, no time: those are not judged.
        const bool decodingTimesOnly = c.target == "avi" || c.target == "asf";
        for (size_t i = 0; i < to.size(); ++i) {
            if (!std::isnan(from[i]) && !(decodingTimesOnly && std::isnan(to[i]))) {
                EXPECT_NEAR(to[i] - to[0], from[i] - from[0], 0.0015) << "picture " << i;
            }
        }
    }
    // The sound's codec and packets, and how long its packets last.
    struct Sound {
        std::string codec;
        double seconds = 0;
        int rate = 0;
    };
    const auto sound = [](const std::string& path) {
        const remuxel_test::FfprobeAnswer a = remuxel_test::ffprobeAnswer(
            {"-count_packets", "-select_streams", "a:0", "-show_entries",
             "stream=codec_name,sample_rate,nb_read_packets:packet=duration_time", path});
        const auto& streams = a.json.value("streams", nlohmann::json::array());
        Sound s;
        if (!streams.empty()) {
            s.codec = streams[0].value("codec_name", "") + " " + streams[0].value("nb_read_packets", "");
            s.rate = std::atoi(streams[0].value("sample_rate", "0").c_str());
        }
        for (const auto& p : a.json.value("packets", nlohmann::json::array())) {
            const std::string duration = p.value("duration_time", "N/A");
            s.seconds += duration == "N/A" ? 0 : std::stod(duration);
        }
        return s;
    };
    const Sound from = sound(std::string(c.row->source).find(".vob") != std::string::npos ? reference : source);
    const Sound to = sound(judged);
    // Our transport and program streams re-encode a sound they do not carry
    // (G.711 into MPEG audio): there, and in an MVQ read back through a
    // transport stream, the sound keeps its length as it is heard (its
    // frames start the layer II filter banks' delay ahead of it).
    const bool mpegSystem = c.target == "ts" || c.target == "ps" || judged != out;
    const std::string toCodec = to.codec.substr(0, to.codec.find(' '));
    const std::string fromCodec = from.codec.substr(0, from.codec.find(' '));
    if (mpegSystem && toCodec != fromCodec) {
        EXPECT_FALSE(to.codec.empty());
        // (One MPEG audio frame at 16 kHz lasts 72 ms.)
        const double heard = to.seconds - ReencodedLayer2Delay(toCodec, fromCodec, to.rate);
        EXPECT_NEAR(heard, from.seconds, 0.08) << to.codec << " from " << from.codec;
        EXPECT_GE(heard, from.seconds - 0.001) << "every sample of the source's sound heard";
    } else if (c.target == "avi" && to.codec.find(' ') != std::string::npos) {
        // AVI holds silence from the first picture to sound that starts
        // after it (after the first picture decoded, where pictures are
        // reordered): frames as many more.
        const size_t leadIn = AviLeadingSilence(remuxel_test::readFile(out));
        const size_t space = to.codec.find(' ');
        EXPECT_EQ(to.codec.substr(0, space) + " " + std::to_string(std::stoul(to.codec.substr(space + 1)) - leadIn),
                  from.codec);
    } else {
        EXPECT_EQ(to.codec, from.codec);
    }
    // The sound keeps its place against the pictures (the first of each as
    // ffprobe reads them; it starts every AVI stream at 0, which leaves AVI
    // files, source or output, unjudged).
    if (std::string(c.row->source).find(".avi") != std::string::npos || c.target == "avi" || to.codec.empty())
        return;
    const auto offset = [](const std::string& path) {
        const auto start = [&](const char* kind) {
            const remuxel_test::FfprobeAnswer a = remuxel_test::ffprobeAnswer(
                {"-select_streams", std::string(kind) + ":0", "-show_entries", "stream=start_time", path});
            const auto& streams = a.json.value("streams", nlohmann::json::array());
            return streams.empty() ? std::nan("") : std::stod(streams[0].value("start_time", "nan"));
        };
        return start("a") - start("v");
    };
    // (H.265 in ASF, whose pictures ffprobe does not read, against the source's, read alike.)
    EXPECT_NEAR(offset(judged), offset(decoder.empty() ? reference : source), 0.025);
}

class NalLengthAvi : public ::testing::TestWithParam<NalLengthCase> {};

TEST_P(NalLengthAvi, EveryPictureDecodesAsTheSources) { ExpectPicturesAsTheSources(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Sources, NalLengthAvi, ::testing::ValuesIn(CasesOfRows(kNalLengthRows)), RowTargetName());

// The same program stream where the MP4's key pictures hold no parameter
// sets (they stood only in its record, which the copy left behind): no
// picture can be decoded, and their loss is named, never a success.
TEST(NalLengthPs, WithoutParameterSetsThePicturesLostAreNamed)
{
    const std::string mp4 = NalLengthMp4(kNalLengthRows[1]);
    ASSERT_FALSE(mp4.empty());
    const std::string source =
        cachedFixture("avc_nal_lengths_no_sets.vob", {"-i", mp4, "-an", "-c", "copy", "-f", "vob"});
    ASSERT_FALSE(source.empty());
    TempDir dir("nallengthps");
    const ProcessResult run = RunTool({source, dir.file("out.ts"), "ts"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("video frame(s) of " + source + " are missing"), std::string::npos) << run.err;
}

class AsfVideo : public ::testing::TestWithParam<NalLengthCase> {};

TEST_P(AsfVideo, EveryPictureDecodesAsTheSources) { ExpectPicturesAsTheSources(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Sources, AsfVideo, ::testing::ValuesIn(CasesOfRows(kAsfRows)), RowTargetName());

// ADTS AAC files carry ID3 tags as MP3 files do: an ID3v2 tag before the
// frames (as ffmpeg writes one), and an ID3v1 tag after them. Every frame
// arrives, nothing but remux-file's own words on the terminal.
TEST(TaggedAac, EveryFrameArrivesBehindItsTags)
{
    const std::string tagged =
        cachedFixture("tone_id3v2.aac", Tone({"-c:a", "aac", "-write_id3v2", "1", "-f", "adts"}, 44100));
    ASSERT_FALSE(tagged.empty());
    std::vector<uint8_t> bytes = remuxel_test::readFile(tagged);
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "ID3");
    TempDir dir("taggedaac");
    std::vector<uint8_t> v1 = {'T', 'A', 'G'};
    v1.resize(128, ' ');
    bytes.insert(bytes.end(), v1.begin(), v1.end());
    const std::string both = WriteScratch(dir, "tone_id3v2_id3v1.aac", bytes);
    const int64_t frames = ProbeCounts(tagged).audioPackets;
    ASSERT_GT(frames, 100);
    for (const std::string& source : {tagged, both}) {
        for (const char* target : {"ts", "ps"}) {
            SCOPED_TRACE(source + " to " + target);
            const std::string out = dir.file(std::string("out.") + target);
            const ProcessResult run = RunTool({source, out, target});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.out, "");
            const StreamCounts got = ProbeCounts(out);
            EXPECT_EQ(got.audioCodec, "aac");
            EXPECT_EQ(got.audioPackets, frames);
            EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
        }
    }
}

// Audio packets (size, time) as ffprobe reads them.
std::vector<std::pair<int64_t, double>> AudioPackets(const std::string& path)
{
    const nlohmann::json j = remuxel_test::ffprobeJson(
        {"-select_streams", "a", "-show_entries", "packet=size,pts_time", "-show_packets", path});
    std::vector<std::pair<int64_t, double>> out;
    for (const auto& p : j.value("packets", nlohmann::json::array()))
        out.emplace_back(std::stoll(p.value("size", "0")), std::stod(p.value("pts_time", "0")));
    return out;
}

// An ADTS file that the end cuts inside its last frame (a recording stopped
// by a power loss): every whole frame is written at its source time, the
// cut one is left out with the warning a cut transport stream gets, and the
// run answers 0 as it does there.
TEST(TaggedAac, FileCutInsideItsLastFrameKeepsEveryWholeFrame)
{
    const std::string tagged =
        cachedFixture("tone_id3v2.aac", Tone({"-c:a", "aac", "-write_id3v2", "1", "-f", "adts"}, 44100));
    ASSERT_FALSE(tagged.empty());
    const std::vector<std::pair<int64_t, double>> whole = AudioPackets(tagged);
    ASSERT_GT(whole.size(), 100u);
    // ffmpeg's last frame is a bare 12-byte one: the cut goes through the
    // one before it, which is then the file's last.
    std::vector<std::pair<int64_t, double>> kept(whole.begin(), whole.end() - 1);
    ASSERT_GT(kept.back().first, 24);
    std::vector<uint8_t> bytes = remuxel_test::readFile(tagged);
    bytes.resize(bytes.size() - static_cast<size_t>(whole.back().first + kept.back().first / 2));
    TempDir dir("cutaac");
    const std::string source = WriteScratch(dir, "tone_cut.aac", bytes);
    const std::string out = dir.file("out.ts");
    const ProcessResult run = RunTool({source, out, "ts"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("ends inside a frame; the 1 frame(s) it cuts short were left out"), std::string::npos)
        << run.err;
    const std::vector<std::pair<int64_t, double>> got = AudioPackets(out);
    ASSERT_EQ(got.size(), kept.size() - 1);
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].first, kept[i].first);
        // The file front end stamps ADTS frames in whole milliseconds (23 at
        // 44100 Hz, of 23.22): the written times fall behind by that much a
        // frame.
        EXPECT_NEAR(got[i].second - got[0].second, kept[i].second - kept[0].second,
                    0.002 + static_cast<double>(i) * (1024.0 / 44100 - 0.023));
    }
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
}

// The ID3v2.3 tag that begins each segment of packed audio of a live
// stream: one PRIV frame stating the segment's transport stream time (33
// bits of 90 kHz in 8 bytes).
std::vector<uint8_t> TransportStreamTimeTag(uint64_t ticks)
{
    const std::string owner = "com.apple.streaming.transportStreamTimestamp";
    std::vector<uint8_t> priv(owner.begin(), owner.end());
    priv.push_back(0);
    for (int shift = 56; shift >= 0; shift -= 8)
        priv.push_back(static_cast<uint8_t>(ticks >> shift));
    std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, static_cast<uint8_t>(10 + priv.size())};
    tag.insert(tag.end(), {'P', 'R', 'I', 'V', 0, 0, 0, static_cast<uint8_t>(priv.size()), 0, 0});
    tag.insert(tag.end(), priv.begin(), priv.end());
    return tag;
}

// Packed audio of a live stream as players and recorders keep it: the
// segments one after the other in one file, each an ID3v2 tag and then ADTS
// frames. Every frame of every segment arrives, in order, each at its time
// (the segments follow one another: the times run on across them).
TEST(TaggedAac, SegmentsOfPackedAudioKeepEveryFrameAtItsTime)
{
    const std::string plain = cachedFixture("tone_16k.aac", Tone({"-c:a", "aac", "-f", "adts"}, 16000));
    ASSERT_FALSE(plain.empty());
    const std::vector<std::pair<int64_t, double>> want = AudioPackets(plain);
    ASSERT_GT(want.size(), 40u);
    const std::vector<uint8_t> adts = remuxel_test::readFile(plain);
    std::vector<size_t> starts;
    for (size_t at = 0; at + 7 <= adts.size(); at += ((adts[at + 3] & 3u) << 11) | (adts[at + 4] << 3) | (adts[at + 5] >> 5))
        starts.push_back(at);
    ASSERT_EQ(starts.size(), want.size());
    std::vector<uint8_t> segments;
    for (size_t part = 0; part < 3; ++part) {
        const size_t first = starts.size() * part / 3;
        const size_t end = part == 2 ? adts.size() : starts[starts.size() * (part + 1) / 3];
        const std::vector<uint8_t> tag = TransportStreamTimeTag(900000 + first * 1024 * 90000 / 16000);
        segments.insert(segments.end(), tag.begin(), tag.end());
        segments.insert(segments.end(), adts.begin() + static_cast<std::ptrdiff_t>(starts[first]),
                        adts.begin() + static_cast<std::ptrdiff_t>(end));
    }
    TempDir dir("segmentedaac");
    const std::string source = WriteScratch(dir, "segments.aac", segments);
    for (const char* target : {"ts", "ps", "mvq"}) {
        SCOPED_TRACE(target);
        const std::string out = dir.file(std::string("out.") + target);
        const ProcessResult run = RunTool({source, out, target});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::string readable = FfmpegReadable(out, target, dir.file("back.ts"));
        ASSERT_FALSE(readable.empty());
        const std::vector<std::pair<int64_t, double>> got = AudioPackets(readable);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].first, want[i].first);
            // A frame of 1024 samples at 16 kHz lasts 64 ms exactly.
            EXPECT_NEAR(got[i].second - got[0].second, want[i].second - want[0].second, 0.0011);
        }
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(readable), "");
    }

    // Tags and junk without a frame: refused as unreadable, no output.
    std::vector<uint8_t> junk = TransportStreamTimeTag(900000);
    junk.resize(junk.size() + 4000, 0x41);
    const std::vector<uint8_t> tag = TransportStreamTimeTag(990000);
    junk.insert(junk.end(), tag.begin(), tag.end());
    junk.resize(junk.size() + 4000, 0x42);
    const std::string noFrames = WriteScratch(dir, "tags_and_junk.aac", junk);
    const std::string out = dir.file("junk.ts");
    const ProcessResult run = RunTool({noFrames, out, "ts"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(access(out.c_str(), F_OK), 0);
}

}  // namespace
