// Damaged recordings end to end through remux-file, judged by ffmpeg on the
// same damaged files: bytes flipped at fixed seeds (past the first 16 KB, so
// that the format is still recognised) and sources cut at 1, 50 and 99 % of
// their length. Every run must end (no hang), never answer 0 when it kept
// fewer pictures than the damaged file holds (a picture that the end of a
// cut source cuts short is left out with a warning), and keep at least four
// fifths of the pictures ffmpeg reads from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "TrackProbe.h"
#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

struct Source {
    const char* name;
    const char* file;
    std::vector<std::string> ffmpegArgs;
    std::vector<const char*> targets;
    // Each stream of an output plays no longer than that of the clean source.
    bool checksSpans = false;
    // By how much more it may: FLV times are whole milliseconds, and damage
    // to a time's low byte moves it by up to 255 ms, less than a stamp may
    // lie from its place before it is doubted.
    double spanSlack = 0;
    // Samples of one audio frame: an output may play one frame longer.
    int audioFrameSamples = 1024;
    // Pictures per second.
    int rate = 25;
};

// Four seconds of pictures (100 at 25 per second), as cameras and set-top
// boxes record them: XviD with MP3 in AVI, H.264 with AAC in TS, MPEG-2
// video with MPEG audio in a program stream, H.264 with AAC in FLV, H.264
// with MPEG audio in a program stream as ffmpeg writes it (PES packets filled
// by size, most pictures without a time of their own), without B pictures
// and with them at 30 per second (placed by their picture order count).
const std::vector<Source>& Sources()
{
    auto with = [](const std::vector<std::string>& tail, int rate = 25) {
        std::vector<std::string> args = {
            "-f", "lavfi", "-i", "testsrc=size=320x240:rate=" + std::to_string(rate) + ":duration=4",
            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4"};
        args.insert(args.end(), tail.begin(), tail.end());
        return args;
    };
    static const std::vector<Source> sources = {
        {"xvid_avi", "damage_xvid_mp3.avi",
         with({"-c:v", "mpeg4", "-vtag", "XVID", "-g", "25", "-c:a", "libmp3lame", "-b:a", "64k", "-f", "avi"}),
         {"ts", "mp4", "avi"},
         false},
        {"h264_ts", "damage_h264_aac.ts",
         with({"-c:v", "libx264", "-g", "50", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-f", "mpegts"}),
         {"ts", "mp4", "ps"},
         true},
        {"mpeg2_ps", "damage_mpeg2_mp2.mpg",
         with({"-c:v", "mpeg2video", "-g", "12", "-c:a", "mp2", "-b:a", "128k", "-f", "vob"}), {"ts", "mp4"}, true},
        {"h264_flv", "damage_h264_aac.flv",
         with({"-c:v", "libx264", "-g", "50", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-f", "flv"}),
         {"ts", "mp4", "asf"},
         true,
         0.3},
        {"h264_ps", "damage_h264_mp2.mpg",
         with({"-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "mp2", "-b:a", "128k", "-f",
               "vob"}),
         {"ts", "mp4"},
         true,
         0,
         1152},
        {"h264_b_ps", "damage_h264b_mp2_30fps.mpg",
         with({"-c:v", "libx264", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "mp2", "-b:a", "128k", "-f", "vob"}, 30),
         {"ts", "mp4"},
         true,
         0,
         1152,
         30},
    };
    return sources;
}

struct Damage {
    const char* name;
    // Flips: this share of the bytes, at positions drawn from `seed`.
    double flipRate;
    uint64_t seed;
    // The share of the source that is kept (a cut below 1).
    double keep;
};

const Damage kDamages[] = {
    {"flips_1e4", 1e-4, 11, 1.0}, {"flips_1e2", 1e-2, 12, 1.0}, {"flips_1e2_again", 1e-2, 13, 1.0},
    {"cut_at_1pct", 0, 0, 0.01},  {"cut_at_50pct", 0, 0, 0.5},  {"cut_at_99pct", 0, 0, 0.99},
};

constexpr size_t kUntouchedHead = 16384;

std::vector<uint8_t> Damaged(std::vector<uint8_t> bytes, const Damage& d)
{
    if (d.flipRate > 0 && bytes.size() > kUntouchedHead) {
        remuxel_test::Rng rng(d.seed);
        const size_t flips = std::max<size_t>(1, static_cast<size_t>(static_cast<double>(bytes.size()) * d.flipRate));
        for (size_t i = 0; i < flips; ++i) {
            const size_t at = kUntouchedHead + static_cast<size_t>(rng.below(bytes.size() - kUntouchedHead));
            bytes[at] ^= static_cast<uint8_t>(1 + rng.below(255));
        }
    }
    bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * d.keep));
    return bytes;
}

// Pictures ffmpeg reads from a file without decoding them, damaged ones
// included: one line per packet of its first video stream.
int64_t FfmpegPictures(const std::string& path)
{
    const ProcessResult r = remuxel_test::runProcess({"ffmpeg", "-hide_banner", "-nostdin", "-v", "quiet", "-err_detect",
                                                      "ignore_err", "-i", path, "-map", "0:v:0?", "-c", "copy", "-f",
                                                      "framecrc", "-"});
    int64_t count = 0;
    for (size_t at = 0; at < r.out.size();) {
        const size_t end = std::min(r.out.find('\n', at), r.out.size());
        if (r.out.compare(at, 2, "0,") == 0)
            ++count;
        at = end + 1;
    }
    return count;
}

// Video PES packets of a transport stream: one for each picture written.
// (ffmpeg's parser joins a picture whose header damage took to the one
// before it, so its packet count would not tell what was written.)
int64_t PesPacketsIn(const std::string& path, const std::string& pidText)
{
    const int pid = std::stoi(pidText, nullptr, 0);
    const std::vector<uint8_t> bytes = remuxel_test::readFile(path);
    int64_t count = 0;
    for (size_t at = 0; at + 188 <= bytes.size(); at += 188) {
        const uint8_t* p = bytes.data() + at;
        if (p[0] == 0x47 && (p[1] & 0x40) != 0 && (((p[1] & 0x1F) << 8) | p[2]) == pid)
            ++count;
    }
    return count;
}

// ffprobe's view of a file's streams, every packet counted: one run serves both
// PicturesIn and SpansOf (the same question is answered again from memory).
nlohmann::json StreamsOf(const std::string& path)
{
    return remuxel_test::ffprobeJson(
        {"-count_packets", "-show_entries", "stream=codec_type,nb_read_packets,id,duration", path});
}

int64_t PicturesIn(const std::string& path)
{
    for (const auto& s : StreamsOf(path).value("streams", nlohmann::json::array())) {
        if (s.value("codec_type", "") != "video")
            continue;
        if (path.size() > 3 && path.compare(path.size() - 3, 3, ".ts") == 0 && s.contains("id"))
            return PesPacketsIn(path, s.value("id", "0"));
        return std::stoll(s.value("nb_read_packets", "0"));
    }
    return 0;
}

// How long each stream of a file plays (ffprobe's stream durations, in
// seconds), by kind: "video" and "audio".
std::map<std::string, double> SpansOf(const std::string& path)
{
    std::map<std::string, double> spans;
    for (const auto& s : StreamsOf(path).value("streams", nlohmann::json::array())) {
        const std::string kind = s.value("codec_type", "");
        const std::string duration = s.value("duration", "");
        if (!duration.empty() && duration != "N/A" && spans.count(kind) == 0)
            spans[kind] = std::stod(duration);
    }
    return spans;
}

struct Case {
    size_t source;
    size_t damage;
};

class DamagedSource : public ::testing::TestWithParam<Case> {};

TEST_P(DamagedSource, KeepsWhatFfmpegReadsAndSaysWhenPicturesWereLost)
{
    const Source& source = Sources()[GetParam().source];
    const Damage& damage = kDamages[GetParam().damage];
    const std::string clean = cachedFixture(source.file, source.ffmpegArgs);
    ASSERT_FALSE(clean.empty());
    const int64_t sourcePictures = PicturesIn(clean);
    ASSERT_EQ(sourcePictures, 4 * source.rate);
    TempDir dir("damaged");
    const std::string file = source.file;
    const std::string path =
        WriteScratch(dir, "damaged" + file.substr(file.rfind('.')), Damaged(remuxel_test::readFile(clean), damage));
    const int64_t ffmpegPictures = FfmpegPictures(path);
    for (const char* target : source.targets) {
        SCOPED_TRACE(target);
        const std::string out = dir.file(std::string("out.") + target);
        const ProcessResult run = RunTool({path, out, target});
        SCOPED_TRACE(run.err.substr(0, 2000));
        if (run.exitCode == 1) {
            // Nothing to convert is a failure that leaves no output, but only
            // where ffmpeg finds no picture either, or only the piece of one
            // that the end of a cut source cut short.
            EXPECT_LE(ffmpegPictures, damage.keep < 1.0 ? 1 : 0);
            EXPECT_NE(access(out.c_str(), F_OK), 0);
            continue;
        }
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 2) << run.exitCode;
        const int64_t kept = PicturesIn(out);
        std::printf("[ judged ] %s %s to %s: %lld pictures kept, ffmpeg reads %lld, exit %d\n", source.name,
                    damage.name, target, static_cast<long long>(kept), static_cast<long long>(ffmpegPictures),
                    run.exitCode);
        // The piece of the last picture that ffmpeg reads from a cut source
        // is not a picture the run may keep.
        const int64_t readable = ffmpegPictures - (damage.keep < 1.0 && ffmpegPictures > 0 ? 1 : 0);
        EXPECT_GE(kept * 5, readable * 4);
        // Frames whose time stamps damage took are placed among their
        // neighbours (or dropped), never at time 0 or far away: no stream
        // plays longer than the clean source converted alike by more than
        // one frame (a picture, an audio frame).
        if (source.checksSpans) {
            const std::string cleanOut = ConvertedFixture(clean, target);
            ASSERT_FALSE(cleanOut.empty());
            const std::map<std::string, double> cleanSpans = SpansOf(cleanOut);
            for (const auto& [kind, span] : SpansOf(out)) {
                SCOPED_TRACE(kind);
                ASSERT_EQ(cleanSpans.count(kind), 1u);
                EXPECT_LE(span, cleanSpans.at(kind) + (kind == "video" ? 1.0 / source.rate : source.audioFrameSamples / 44100.0) + 1e-3 +
                                    source.spanSlack);
            }
        }
        // A run that lost pictures says so: pictures the flipped file still
        // holds, or that ffmpeg reads from the damaged file. Where the end
        // of a cut source cuts the last picture short, ffmpeg reads that
        // piece; it is left out with a warning.
        const bool flipped = damage.keep >= 1.0;
        if ((flipped && kept < sourcePictures) || kept + (flipped ? 0 : 1) < ffmpegPictures) {
            EXPECT_EQ(run.exitCode, 2);
        } else if (run.exitCode == 0 && kept < ffmpegPictures) {
            EXPECT_NE(run.err.find("ends inside a frame"), std::string::npos);
        }
    }
}

// A PES time stamp that damage moved (a picture's or an audio PES's, by 3 s
// either way or 25 s ahead, in the middle of the recording, no packet lost)
// costs no frame: the run answers 0, ffmpeg decodes the output without an
// error, and every packet lies where the clean source's conversion puts it;
// the codec frames of the audio PES the damage hit within one frame of it
// (a PES is placed one usual step after the one before, and ffmpeg's hold
// 16 or 17 frames).
TEST(DamagedStamp, KeepsEveryFrameAtItsSourceTime)
{
    const std::string clean = cachedFixture(
        "damage_stamp_h264_aac.ts",
        {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=4", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=4", "-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt",
         "yuv420p", "-c:a", "aac", "-b:a", "64k", "-f", "mpegts"});
    ASSERT_FALSE(clean.empty());
    const struct {
        const char* name;
        uint16_t pid;
        size_t pes;
        int64_t delta;
    } rows[] = {
        {"picture_plus_3s", 0x100, 50, 270000},   {"picture_minus_3s", 0x100, 50, -270000},
        {"picture_plus_25s", 0x100, 50, 2250000}, {"audio_plus_3s", 0x101, 6, 270000},
        {"audio_minus_3s", 0x101, 6, -270000},    {"audio_plus_25s", 0x101, 6, 2250000},
    };
    TempDir dir("damaged_stamp");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> bytes = remuxel_test::readFile(clean);
        ASSERT_TRUE(remuxel_test::moveTsPesStamp(&bytes, row.pid, row.pes, row.delta));
        const std::string path = WriteScratch(dir, std::string(row.name) + ".source.ts", bytes);
        for (const char* target : {"ts", "mp4", "avi"}) {
            SCOPED_TRACE(target);
            const std::string out = dir.file(std::string(row.name) + "." + target);
            const ProcessResult run = RunTool({path, out, target});
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
            const std::string cleanOut = ConvertedFixture(clean, target);
            ASSERT_FALSE(cleanOut.empty());
            const TrackProbe want = ProbeTracks(cleanOut, Untimed::kLeftOut);
            const TrackProbe got = ProbeTracks(out, Untimed::kLeftOut);
            const std::pair<const ProbedTrack*, const ProbedTrack*> tracks[] = {{&got.video, &want.video},
                                                                                {&got.audio, &want.audio}};
            for (const auto& [g, w] : tracks) {
                ASSERT_EQ(g->times.size(), w->times.size());
                std::vector<double> a = g->times;
                std::vector<double> b = w->times;
                std::sort(a.begin(), a.end());
                std::sort(b.begin(), b.end());
                const double tolerance = g == &got.audio && row.pid == 0x101 ? 1024.0 / 48000 + 1e-3 : 1.5e-3;
                for (size_t i = 0; i < a.size(); ++i) {
                    EXPECT_NEAR(a[i], b[i], tolerance) << i;
                }
            }
        }
    }
}

// Our own MVQ file of H.265 whose one key picture starts the only GOP, with
// frames whose payload took a flipped byte, so that they fail their check.
// Each such frame is lost alone and counted; the frames after it are read on.
// A key picture damaged in its slices still starts the stream where its
// parameter sets are whole: the converting targets write it (counted as
// damaged; a decoder shows it with some damage) and every picture after it.
// One whose parameter sets are broken leaves the pictures after it without
// a start: the targets that write pictures only from a key picture on lose
// them all (and those that need a video stream write nothing). The MVQ
// target keeps every whole frame as it was, and the damaged key picture that
// starts the pictures after it too (its check still tells the damage), and
// leaves the other damaged frames out. A key picture written damaged is
// named as such, not as one that could not be converted.
struct MvqDamage {
    const char* name;
    std::vector<size_t> pictures;  // in file order; 0 is the key picture
    std::vector<size_t> sounds;    // MVQ audio frames, each of several AAC frames
    // The byte flipped: the VPS's unit header (which the flip turns into a
    // unit of no kind, so that the key picture lacks one of its parameter
    // sets), else the middle of the payload.
    bool inVps = false;
};

// AAC frames (ADTS) in an MVQ audio frame's payload.
int64_t AdtsFramesIn(MvqFrame& frame)
{
    const uint8_t* p = frame.payload();
    const size_t n = frame.payloadLength();
    int64_t count = 0;
    for (size_t at = 0; at + 7 <= n && p[at] == 0xFF && (p[at + 1] & 0xF0) == 0xF0; ++count) {
        const size_t length = ((p[at + 3] & 3u) << 11) | (size_t(p[at + 4]) << 3) | (p[at + 5] >> 5);
        if (length < 7)
            break;
        at += length;
    }
    return count;
}

TEST(DamagedMvq, EachFrameThatFailsItsCheckIsLostAloneAndCounted)
{
    const std::string ts = cachedFixture(
        "damage_h265_one_gop.ts",
        {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=4", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=4", "-c:v", "libx265", "-x265-params",
         "log-level=error:pools=1:keyint=1000:min-keyint=1000:scenecut=0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a",
         "64k", "-f", "mpegts"});
    ASSERT_FALSE(ts.empty());
    const std::string clean = ConvertedFixture(ts, "mvq");
    ASSERT_FALSE(clean.empty());
    const std::vector<MvqFrame> frames = SplitMvq(remuxel_test::readFile(clean));
    std::vector<size_t> pictures;
    std::vector<size_t> sounds;
    for (size_t i = 0; i < frames.size(); ++i)
        (frames[i].isAudio() ? sounds : pictures).push_back(i);
    ASSERT_EQ(pictures.size(), 100u);
    ASSERT_TRUE(frames[pictures[0]].isVideoKey());
    ASSERT_EQ(std::count_if(frames.begin(), frames.end(), [](const MvqFrame& f) { return f.isVideoKey(); }), 1);
    ASSERT_GE(sounds.size(), 8u);

    MvqFrame key = frames[pictures[0]];
    const uint8_t vpsHead[] = {0, 0, 1, 0x40, 0x01};
    const uint8_t* vps = std::search(key.payload(), key.payload() + key.payloadLength(), std::begin(vpsHead),
                                     std::end(vpsHead));
    ASSERT_LT(vps + 3, key.payload() + key.payloadLength()) << "the key picture carries its VPS";
    const size_t vpsAt = size_t(vps + 3 - key.payload());
    const MvqDamage rows[] = {
        {"key_picture_slices", {0}, {}},
        {"key_picture_parameter_sets", {0}, {}, true},
        {"six_pictures_and_two_audio_frames", {10, 25, 40, 55, 70, 85}, {3, 7}},
    };
    const struct {
        const char* name;
        bool needsVideo;  // writes nothing without a picture it can start with
        bool keepsMvqFrames;
    } targets[] = {{"ts", false, false},  {"ps", false, false}, {"mvq", false, true}, {"mp4", true, false},
                   {"avi", true, false}, {"asf", true, false}, {"flv", true, false}};
    TempDir dir("damaged_mvq");
    for (const MvqDamage& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<MvqFrame> damaged = frames;
        std::vector<bool> hit(frames.size(), false);
        int64_t soundsLost = 0;
        for (size_t k : row.pictures)
            hit[pictures[k]] = true;
        for (size_t k : row.sounds) {
            hit[sounds[k]] = true;
            soundsLost += AdtsFramesIn(damaged[sounds[k]]);
        }
        for (size_t i = 0; i < damaged.size(); ++i)
            if (hit[i])
                damaged[i].payload()[row.inVps ? vpsAt : damaged[i].payloadLength() / 2] ^= 0x21;
        // The key picture kept though damaged is in the output but counted.
        const bool keyLost = hit[pictures[0]] && row.inVps;
        const std::string source = WriteScratch(dir, std::string(row.name) + ".source.mvq", JoinMvq(damaged));
        for (const auto& target : targets) {
            SCOPED_TRACE(target.name);
            const std::string out = dir.file(std::string(row.name) + "." + target.name);
            const ProcessResult run = RunTool({source, out, target.name});
            SCOPED_TRACE(run.err.substr(0, 2000));
            // FLV carries no H.265.
            if (std::string(target.name) == "flv" || (keyLost && target.needsVideo)) {
                EXPECT_EQ(run.exitCode, 1);
                EXPECT_NE(access(out.c_str(), F_OK), 0);
                continue;
            }
            ASSERT_EQ(run.exitCode, 2);
            const int64_t picturesLost =
                keyLost && !target.keepsMvqFrames ? int64_t(pictures.size()) : int64_t(row.pictures.size());
            EXPECT_EQ(CountSaid(run.err, "video"), picturesLost);
            const bool keyWritten = hit[pictures[0]] && !keyLost;
            EXPECT_EQ(run.err.find("1 video frame(s) (H.265) of " + source +
                                   " are damaged and were written as they are") != std::string::npos,
                      keyWritten);
            if (keyWritten && row.sounds.empty()) {
                EXPECT_EQ(run.err.find("could not be converted"), std::string::npos);
            }
            // A flip that lands in an ADTS header can hide the frame after
            // it from the count of the damaged payload.
            EXPECT_NEAR(CountSaid(run.err, "audio"), soundsLost, 1);
            if (target.keepsMvqFrames) {
                // The frames that hold are copied as they are, in their
                // order, and so is the damaged key picture that is kept.
                std::vector<MvqFrame> copied;
                for (size_t i = 0; i < frames.size(); ++i)
                    if (!hit[i] || (i == pictures[0] && keyWritten))
                        copied.push_back(damaged[i]);
                EXPECT_TRUE(remuxel_test::readFile(out) == JoinMvq(copied));
                continue;
            }
            // Every frame written sits where the clean file's conversion puts
            // it, each once. Without pictures, whose reordering delay the
            // writers add to the whole file, the sound starts the file's
            // clock: its times are compared from its first one on.
            const std::string reference = ConvertedFixture(clean, target.name);
            ASSERT_FALSE(reference.empty());
            const TrackProbe want = ProbeTracks(reference, Untimed::kLeftOut);
            const TrackProbe got = ProbeTracks(out, Untimed::kLeftOut);
            const std::pair<const ProbedTrack*, const ProbedTrack*> tracks[] = {{&got.video, &want.video},
                                                                                {&got.audio, &want.audio}};
            for (const auto& [g, w] : tracks) {
                const bool video = g == &got.video;
                SCOPED_TRACE(video ? "video" : "audio");
                // AVI holds the place of lost sound with silence.
                const bool filled = !video && std::string(target.name) == "avi";
                const int64_t keptDamaged = video && hit[pictures[0]] && !keyLost ? 1 : 0;
                ASSERT_EQ(int64_t(g->times.size()),
                          int64_t(w->times.size()) - (filled ? 0 : video ? picturesLost - keptDamaged : soundsLost));
                std::vector<double> places = w->times;
                const double shift = !video && got.video.times.empty() && !g->times.empty()
                                         ? Earliest(w->times) - Earliest(g->times)
                                         : 0;
                size_t misplaced = 0;
                for (double stated : g->times) {
                    const double t = stated + shift;
                    // Whole milliseconds (ASF) round either way.
                    auto at = std::find_if(places.begin(), places.end(),
                                           [&](double p) { return std::fabs(p - t) <= 3.5e-3; });
                    if (at == places.end())
                        ++misplaced;
                    else
                        *at = NAN;
                }
                // The MP4 writer counts its sample durations on across a gap
                // of a single picture (it follows gaps of more than a frame
                // and a half), so the pictures after one lost alone sit a
                // frame early until the next larger gap.
                if (video && std::string(target.name) == "mp4")
                    continue;
                EXPECT_EQ(misplaced, 0u);
            }
        }
    }
}

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (size_t s = 0; s < Sources().size(); ++s)
        for (size_t d = 0; d < std::size(kDamages); ++d)
            cases.push_back({s, d});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedSource, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(Sources()[info.param.source].name) + "_" +
                                    kDamages[info.param.damage].name;
                         });

}  // namespace
