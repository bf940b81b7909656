// Transport streams whose pictures' times are not all written in their own
// PES headers: muxers that stamp only the key pictures (with and without B
// pictures), and a program map that moves the video to another PID half-way.
// Converted by remux-file into every target and judged by ffprobe against the
// times the pictures had before the edit, packet by packet in the output's
// own order: every picture is there, each at its source time after one
// constant shift; ffmpeg decodes the source's pictures from it, in the
// source's display order, without a word; and the run names nothing as lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "TrackProbe.h"
#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

// H.264 without B pictures, as recorders send them: a key picture every
// `gop` pictures.
std::vector<std::string> PlainH264(int gop)
{
    return X264Video(std::to_string(gop), "0", {"-x264-params", "cpu-independent=1"});
}

// 176x144 with a 48 kHz tone, the same bytes on any machine; `rate` sets the
// pictures, `video` their encoder, `tail` what the muxer is told besides.
std::string Recording(const std::string& name, int seconds, const std::string& rate,
                      const std::vector<std::string>& video, const std::vector<std::string>& tail = {})
{
    const std::string duration = std::to_string(seconds);
    return cachedFixture("ts_picture_times_" + name + ".ts",
                         Cat({{"-cpuflags", "0"}, LavfiPicture(duration, rate, "176x144", "testsrc"),
                              LavfiTone(duration), {"-threads", "1"}, video, AacAudio("64k"), kBitExactOutput, tail,
                              {"-f", "mpegts"}}));
}

// What the pictures of the unedited recordings were, in file order (their
// decoding order): their presentation and decoding times, and the pictures
// ffmpeg decodes from them, in the order it shows them.
struct SourcePictures {
    std::vector<double> times;
    std::vector<double> decoding;
    std::vector<std::string> md5s;
};

// The digests of the pictures ffmpeg decodes from a file, each once, in the
// order it shows them; what ffmpeg says of the file, decoding every stream it
// picks, goes to `errors`. `decoder`: input options that name the decoder
// (ffmpeg's ASF reader names none for H.265).
std::vector<std::string> DecodedPictures(const std::string& path, std::string* errors,
                                         const std::vector<std::string>& decoder = {})
{
    const ProcessResult r = remuxel_test::ffmpegDecodedOutput(
        path, {"-map", "0:v:0", "-fps_mode", "passthrough", "-f", "framemd5"}, decoder);
    *errors = r.exitCode != 0 && r.err.empty() ? "ffmpeg exited with " + std::to_string(r.exitCode) : r.err;
    return FrameMd5sOf(r.out);
}

void AddPictures(const std::string& clean, SourcePictures* pictures)
{
    const ProbedTrack& video = SourceProbe(clean, Untimed::kLeftOut).video;
    pictures->times.insert(pictures->times.end(), video.times.begin(), video.times.end());
    pictures->decoding.insert(pictures->decoding.end(), video.decoding.begin(), video.decoding.end());
    std::string errors;
    const std::vector<std::string> md5s = DecodedPictures(clean, &errors);
    EXPECT_EQ(errors, "") << clean;
    pictures->md5s.insert(pictures->md5s.end(), md5s.begin(), md5s.end());
}

struct EditedSource {
    std::string path;         // the edited recording
    SourcePictures pictures;  // its pictures before the edit
};

// The video PES of a recording keep their times only on key pictures.
EditedSource StampedOnKeyPicturesOnly(const std::string& name, const std::string& rate,
                                      const std::vector<std::string>& video)
{
    const std::string clean = Recording(name, 4, rate, video);
    EXPECT_FALSE(clean.empty());
    Bytes bytes = remuxel_test::readFile(clean);
    EXPECT_GT(remuxel_test::stripTsPesStamps(&bytes, 0x100, true), 80u);
    EditedSource edited{ScratchFixture("ts_picture_times_" + name + "_keys_stamped.ts", bytes), {}};
    AddPictures(clean, &edited.pictures);
    return edited;
}

// Three seconds on PID 0x100, then a new version of the program map puts
// the video on PID 0x200 for three more (the sound stays on 0x101), the
// clock going on.
EditedSource VideoMovedToAnotherPid()
{
    const std::string first = Recording("pid_first", 3, "25", PlainH264(25));
    const std::string second = Recording("pid_second", 3, "25", PlainH264(25),
                                         {"-output_ts_offset", "3.021333", "-streamid", "0:512", "-streamid", "1:257"});
    EXPECT_FALSE(first.empty());
    EXPECT_FALSE(second.empty());
    const Bytes joined =
        remuxel_test::joinTsWithNewPmt(remuxel_test::readFile(first), remuxel_test::readFile(second), 0x1000);
    EditedSource edited{ScratchFixture("ts_picture_times_pid_moved.ts", joined), {}};
    AddPictures(first, &edited.pictures);
    AddPictures(second, &edited.pictures);
    return edited;
}

// Up to two or three B pictures in a row: the pictures between key pictures
// are decoded in another order than they are shown.
const std::vector<std::string> kH264B = X264Video("25", "2", {"-x264-params", "cpu-independent=1"});
const std::vector<std::string> kH265B = {"-c:v", "libx265", "-g", "25", "-x265-params",
                                         "pools=1:frame-threads=1:log-level=error:bframes=3", "-pix_fmt", "yuv420p"};
const std::vector<std::string> kMpeg2B = {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-q:v", "4",
                                          "-pix_fmt", "yuv420p"};
const std::vector<std::string> kMpeg4B = {"-c:v", "mpeg4", "-bf", "2", "-g", "12", "-q:v", "4", "-pix_fmt", "yuv420p"};

struct TimesCase {
    const char* name;
    EditedSource (*make)();
    std::vector<std::string> refusedBy;  // targets that do not carry the codec
    // A target whose reader ffmpeg is told how to decode the pictures as it
    // decodes the source's: it names no decoder for H.265 in ASF, and takes
    // the XviD IDCT for the MPEG-4 part 2 in AVI (its tag is XVID).
    const char* decoderTarget;
    std::vector<std::string> decoder;
    // The sound of the two recordings overlaps where they are joined: ffmpeg
    // says so of the source's sound (stream 1 of its null output), and of
    // the outputs that keep the sound's times as they came.
    bool soundOverlaps;
};

const std::vector<std::string> kHevcDecoder = {"-c:v", "hevc"};
const std::vector<std::string> kSimpleIdct = {"-idct", "simple"};

// Targets that do not carry the codec.
const std::vector<std::string> kCarriedEverywhere = {};
const std::vector<std::string> kNotFlv = {"flv"};
const std::vector<std::string> kMpeg2Refused = {"flv", "avi", "asf"};

const TimesCase kCases[] = {
    // A PES time a second (25 pictures a second) or two (30000/1001), the
    // pictures between without one: each follows the one before by one
    // frame.
    {"stamped_every_second", [] { return StampedOnKeyPicturesOnly("gop25", "25", PlainH264(25)); }, kCarriedEverywhere, "",
     {}, false},
    {"stamped_every_two_seconds_ntsc",
     [] { return StampedOnKeyPicturesOnly("gop60_ntsc", "30000/1001", PlainH264(60)); }, kCarriedEverywhere, "", {},
     false},
    // With B pictures, a picture without a time is shown where its picture
    // order count (H.264, H.265), temporal_reference (MPEG-2) or VOP time
    // (MPEG-4 part 2) puts it, not where it is decoded.
    {"h264_b_stamped_on_keys", [] { return StampedOnKeyPicturesOnly("h264_b", "25", kH264B); }, kCarriedEverywhere, "", {},
     false},
    {"h265_b_stamped_on_keys", [] { return StampedOnKeyPicturesOnly("h265_b", "25", kH265B); }, kNotFlv, "asf",
     kHevcDecoder, false},
    {"mpeg2_b_stamped_on_keys", [] { return StampedOnKeyPicturesOnly("mpeg2_b", "25", kMpeg2B); }, kMpeg2Refused, "",
     {}, false},
    {"mpeg4_b_stamped_on_keys", [] { return StampedOnKeyPicturesOnly("mpeg4_b", "25", kMpeg4B); }, kNotFlv, "avi",
     kSimpleIdct, false},
    // The last picture on the first PID goes where its time puts it, before
    // the first on the new one.
    {"video_moved_to_another_pid", VideoMovedToAnotherPid, kCarriedEverywhere, "", {}, true},
};

TEST(TsPictureTimes, EveryPictureAtItsSourceTimeInEveryTarget)
{
    TempDir dir("ts_picture_times");
    for (const TimesCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const EditedSource source = c.make();
        ASSERT_FALSE(source.path.empty());
        ASSERT_GE(source.pictures.times.size(), 100u);
        ASSERT_EQ(source.pictures.md5s.size(), source.pictures.times.size());
        const std::string overlap = "non monotonically increasing dts to muxer in stream 1:";
        if (c.soundOverlaps) {
            std::string sourceErrors;
            DecodedPictures(source.path, &sourceErrors);
            EXPECT_NE(sourceErrors.find(overlap), std::string::npos) << sourceErrors;
        }
        for (const std::string target : {"ts", "ps", "mp4", "flv", "avi", "asf", "mvq"}) {
            SCOPED_TRACE(target);
            const std::string out = dir.file(std::string(c.name) + "." + target);
            const ProcessResult run = RunTool({source.path, out, target});
            if (std::find(c.refusedBy.begin(), c.refusedBy.end(), target) != c.refusedBy.end()) {
                EXPECT_EQ(run.exitCode, 1) << run.err;
                EXPECT_NE(run.err.find("is not carried by " + target), std::string::npos) << run.err;
                continue;
            }
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(CountSaid(run.err, "video"), 0) << run.err;
            const std::string readable = FfmpegReadable(out, target, out + ".back.ts");
            ASSERT_FALSE(readable.empty());
            // Packet by packet in the file's own order: AVI and ASF state
            // one time per picture, its decoding time; the others each
            // picture's presentation time, decoding times only going forward.
            const ProbedTrack got = ProbeTracks(readable, Untimed::kLeftOut).video;
            ASSERT_EQ(got.packets, source.pictures.times.size());
            if (target == "avi" || target == "asf") {
                ExpectSameTimes(got.times, source.pictures.decoding, "decoding time");
            } else {
                ExpectSameTimes(got.times, source.pictures.times, "presentation time");
                for (size_t i = 1; i < got.decoding.size(); ++i) {
                    EXPECT_GT(got.decoding[i], got.decoding[i - 1]) << "picture " << i;
                }
            }
            // The same pictures, shown in the source's order, and nothing
            // ffmpeg finds wrong in the file.
            std::string errors;
            const std::vector<std::string> decoder = target == c.decoderTarget ? c.decoder : std::vector<std::string>{};
            EXPECT_EQ(DecodedPictures(readable, &errors, decoder), source.pictures.md5s);
            if (c.soundOverlaps && errors.find(overlap) != std::string::npos &&
                errors.find('\n') == errors.size() - 1) {
                errors.clear();
            }
            EXPECT_EQ(errors, "");
        }
    }
}

}  // namespace
