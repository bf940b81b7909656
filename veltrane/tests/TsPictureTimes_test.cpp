// Transport streams whose pictures' times are not all written in their own
// PES headers: muxers that stamp only the key pictures (with and without B
// pictures), a program map that moves the video to another PID half-way, and
// access units whose delimiter and SEI come in a PES of their own before the
// picture's (in transport and program streams, the stamp on either).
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
// pictures, `video` their encoder, `tail` what the muxer is told besides;
// `pictures` is lavfi's source of them.
std::string Recording(const std::string& name, int seconds, const std::string& rate,
                      const std::vector<std::string>& video, const std::vector<std::string>& tail = {},
                      const std::string& pictures = "testsrc")
{
    const std::string duration = std::to_string(seconds);
    return cachedFixture("ts_picture_times_" + name + ".ts",
                         Cat({{"-cpuflags", "0"}, LavfiPicture(duration, rate, "176x144", pictures),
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

// The SEI unit (user data unregistered) that goes beside a delimiter.
Bytes UserDataSei(bool h265)
{
    Bytes sei = {0, 0, 0, 1};
    if (h265) {
        sei.insert(sei.end(), {0x4E, 0x01});  // prefix SEI
    } else {
        sei.push_back(0x06);
    }
    sei.insert(sei.end(), {0x05, 0x14});  // user_data_unregistered, 20 bytes
    for (uint8_t b = 0x40; b < 0x50; ++b)
        sei.push_back(b);
    sei.insert(sei.end(), {'r', 'e', 'm', 'x', 0x80});
    return sei;
}

// The bytes of the NAL unit that opens `data` (after its start code's first
// byte), up to the next start code.
size_t FirstUnitLength(const uint8_t* data, size_t length)
{
    for (size_t at = 4; at + 3 <= length; ++at)
        if (data[at] == 0 && data[at + 1] == 0 &&
            (data[at + 2] == 1 || (data[at + 2] == 0 && at + 3 < length && data[at + 3] == 1)))
            return at;
    return length;
}

constexpr size_t kTsPacket = 188;
constexpr uint16_t kVideoPid = 0x100;

// Every tenth picture of an ffmpeg-made transport stream (its PES one a
// picture, each opening with the access unit's delimiter) is sent as some
// muxers do: a PES of its own holding only the delimiter and an SEI goes
// before the picture's, whose delimiter is taken out of its first packet
// (its adaptation field grows by as much stuffing); the counters of the PID
// go on through the packets added. `stampOpener`: the new PES carries the
// picture's stamps and the picture's PES none (its header keeps its length);
// else the new PES has none. The number of pictures so sent.
size_t OpenersInPesOfTheirOwn(Bytes* ts, bool h265, bool stampOpener)
{
    Bytes out;
    out.reserve(ts->size() + ts->size() / 20);
    size_t pictures = 0;
    size_t split = 0;
    for (size_t at = 0; at + kTsPacket <= ts->size(); at += kTsPacket) {
        Bytes p(ts->begin() + static_cast<std::ptrdiff_t>(at), ts->begin() + static_cast<std::ptrdiff_t>(at + kTsPacket));
        if ((((p[1] & 0x1F) << 8) | p[2]) != kVideoPid) {
            out.insert(out.end(), p.begin(), p.end());
            continue;
        }
        const bool adaptation = (p[3] & 0x20) != 0;
        const size_t pes = 4 + (adaptation ? 1u + p[4] : 0u);
        const bool chosen = (p[1] & 0x40) != 0 && pictures++ % 10 == 9;
        if (chosen && pes + 9 < kTsPacket && pes + 9 + p[pes + 8] + 8 < kTsPacket) {
            const size_t es = pes + 9 + p[pes + 8];
            const size_t unit = FirstUnitLength(p.data() + es, kTsPacket - es);
            const uint8_t type = h265 ? uint8_t((p[es + 4] >> 1) & 0x3F) : uint8_t(p[es + 4] & 0x1F);
            EXPECT_EQ(type, h265 ? 35 : 9) << "picture " << pictures - 1 << " opens without a delimiter";
            // The new PES: a header with or without the picture's stamps.
            Bytes opener(p.begin() + static_cast<std::ptrdiff_t>(pes), p.begin() + static_cast<std::ptrdiff_t>(pes + 9));
            if (stampOpener) {
                opener.insert(opener.end(), p.begin() + static_cast<std::ptrdiff_t>(pes + 9),
                              p.begin() + static_cast<std::ptrdiff_t>(es));
                std::fill(p.begin() + static_cast<std::ptrdiff_t>(pes + 9), p.begin() + static_cast<std::ptrdiff_t>(es),
                          uint8_t(0xFF));
                p[pes + 7] &= 0x3F;
            } else {
                opener[7] = 0;
                opener[8] = 0;
            }
            opener.insert(opener.end(), p.begin() + static_cast<std::ptrdiff_t>(es),
                          p.begin() + static_cast<std::ptrdiff_t>(es + unit));
            const Bytes sei = UserDataSei(h265);
            opener.insert(opener.end(), sei.begin(), sei.end());
            Bytes packet = {0x47, uint8_t(0x40 | (kVideoPid >> 8)), uint8_t(kVideoPid & 0xFF),
                            uint8_t(0x30 | ((p[3] + split) & 0x0F))};
            packet.push_back(uint8_t(kTsPacket - 5 - opener.size()));
            packet.push_back(0x00);
            packet.resize(kTsPacket - opener.size(), 0xFF);
            packet.insert(packet.end(), opener.begin(), opener.end());
            // The picture's first packet without its delimiter: the
            // adaptation field grows by the unit's bytes.
            Bytes picture(p.begin(), p.begin() + 4);
            picture[3] |= 0x20;
            if (adaptation && p[4] > 0) {
                picture.push_back(uint8_t(p[4] + unit));
                picture.insert(picture.end(), p.begin() + 5, p.begin() + static_cast<std::ptrdiff_t>(pes));
                picture.resize(picture.size() + unit, 0xFF);
            } else {
                picture.push_back(uint8_t(unit - 1 + (adaptation ? 1 : 0)));
                picture.push_back(0x00);
                picture.resize(picture.size() + unit - 2 + (adaptation ? 1 : 0), 0xFF);
            }
            picture.insert(picture.end(), p.begin() + static_cast<std::ptrdiff_t>(pes),
                           p.begin() + static_cast<std::ptrdiff_t>(es));
            picture.insert(picture.end(), p.begin() + static_cast<std::ptrdiff_t>(es + unit), p.end());
            EXPECT_EQ(packet.size(), kTsPacket);
            EXPECT_EQ(picture.size(), kTsPacket);
            out.insert(out.end(), packet.begin(), packet.end());
            p = picture;
            ++split;
        }
        p[3] = uint8_t((p[3] & 0xF0) | ((p[3] + split) & 0x0F));
        out.insert(out.end(), p.begin(), p.end());
    }
    ts->swap(out);
    return split;
}

// The same in a program stream that gives each unit a PES of its own (our
// own writer's), whose delimiter's PES carries the picture's stamps: every
// tenth picture's delimiter PES gets an SEI beside the delimiter and loses
// its stamps to the PES of the picture's first slice. The number of
// pictures so sent.
size_t PsOpenersWithoutStamps(Bytes* ps)
{
    // The program stream cut into its video PES and the bytes between them.
    std::vector<Bytes> parts(1);
    std::vector<size_t> video;
    for (size_t at = 0; at + 4 <= ps->size();) {
        const uint8_t* d = ps->data() + at;
        size_t size = 1;
        if (d[0] == 0 && d[1] == 0 && d[2] == 1) {
            if (d[3] == 0xBA && at + 14 <= ps->size())
                size = 14 + (d[13] & 7);
            else if (d[3] == 0xB9)
                size = 4;
            else if (d[3] > 0xB9 && at + 6 <= ps->size())
                size = std::min<size_t>(6 + ((d[4] << 8) | d[5]), ps->size() - at);
        }
        const bool pes = size > 4 && (d[3] & 0xF0) == 0xE0;
        if (pes) {
            video.push_back(parts.size());
            parts.emplace_back(d, d + size);
            parts.emplace_back();
        } else {
            parts.back().insert(parts.back().end(), d, d + size);
        }
        at += size;
    }
    auto payload = [](const Bytes& pes) { return pes.data() + 9 + pes[8]; };
    auto firstType = [&](const Bytes& pes) {
        const uint8_t* d = payload(pes);
        const size_t n = static_cast<size_t>(pes.data() + pes.size() - d);
        const size_t code = n >= 4 && d[2] == 0 ? 4 : 3;
        return n > code ? d[code] & 0x1F : -1;
    };
    size_t pictures = 0;
    size_t split = 0;
    for (size_t v = 0; v < video.size(); ++v) {
        Bytes& opener = parts[video[v]];
        if (firstType(opener) != 9 || pictures++ % 10 != 9)
            continue;
        const int flags = opener[7] >> 6;
        const size_t stamps = flags == 3 ? 10 : flags == 2 ? 5 : 0;
        EXPECT_GT(stamps, 0u) << "the delimiter's PES of picture " << pictures - 1 << " has no stamp";
        size_t slice = v + 1;
        while (slice < video.size() && (firstType(parts[video[slice]]) < 1 || firstType(parts[video[slice]]) > 5))
            ++slice;
        if (stamps == 0 || slice == video.size())
            continue;
        const Bytes times(opener.begin() + 9, opener.begin() + 9 + static_cast<std::ptrdiff_t>(stamps));
        Bytes& picture = parts[video[slice]];
        Bytes stamped(picture.begin(), picture.begin() + 9);
        stamped[7] = uint8_t(stamped[7] | (flags << 6));
        stamped[8] = uint8_t(stamped[8] + stamps);
        stamped.insert(stamped.end(), times.begin(), times.end());
        stamped.insert(stamped.end(), picture.begin() + 9, picture.end());
        picture = stamped;
        Bytes bare(opener.begin(), opener.begin() + 9);
        bare[7] = 0;
        bare[8] = 0;
        const uint8_t* units = payload(opener);
        bare.insert(bare.end(), units, static_cast<const uint8_t*>(opener.data() + opener.size()));
        const Bytes sei = UserDataSei(false);
        bare.insert(bare.end(), sei.begin(), sei.end());
        opener = bare;
        ++split;
    }
    Bytes out;
    for (Bytes& part : parts) {
        if (part.size() > 6 && part[0] == 0 && part[1] == 0 && part[2] == 1 && (part[3] & 0xF0) == 0xE0) {
            part[4] = uint8_t((part.size() - 6) >> 8);
            part[5] = uint8_t((part.size() - 6) & 0xFF);
        }
        out.insert(out.end(), part.begin(), part.end());
    }
    ps->swap(out);
    return split;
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

// H.264 and H.265 of lavfi's moving test pictures, in which x264 and x265
// put B pictures (its still ones get none), with every tenth access unit's
// delimiter and an SEI in a PES of their own (see OpenersInPesOfTheirOwn),
// the picture's stamps on its own PES or on theirs; the same H.264 in our
// own program stream.
std::string MovingRecording(bool h265)
{
    return Recording(h265 ? "h265_b_moving" : "h264_b_moving", 4, "25", h265 ? kH265B : kH264B, {}, "testsrc2");
}

EditedSource OpenersOwnPes(bool h265, bool stampOpener)
{
    const std::string clean = MovingRecording(h265);
    EXPECT_FALSE(clean.empty());
    Bytes bytes = remuxel_test::readFile(clean);
    EXPECT_EQ(OpenersInPesOfTheirOwn(&bytes, h265, stampOpener), 10u);
    const std::string name = std::string("ts_picture_times_") + (h265 ? "h265" : "h264") + "_openers_" +
                             (stampOpener ? "stamped" : "unstamped") + ".ts";
    EditedSource edited{ScratchFixture(name, bytes), {}};
    AddPictures(clean, &edited.pictures);
    return edited;
}

EditedSource PsOpenersOwnPes()
{
    const std::string clean = MovingRecording(false);
    EXPECT_FALSE(clean.empty());
    TempDir dir("ts_picture_times_ps");
    const std::string ours = dir.file("ours.ps");
    const ProcessResult run = RunTool({clean, ours, "ps"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    Bytes bytes = remuxel_test::readFile(ours);
    EXPECT_EQ(PsOpenersWithoutStamps(&bytes), 10u);
    EditedSource edited{ScratchFixture("ts_picture_times_h264_openers_unstamped.ps", bytes), {}};
    AddPictures(clean, &edited.pictures);
    return edited;
}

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
    // An access unit's delimiter and SEI in a PES of their own, after every
    // tenth picture: they join the picture that follows them, which keeps
    // its stamp (from its own PES, or from theirs); they are no picture and
    // take no time.
    {"h264_b_opener_pes_unstamped", [] { return OpenersOwnPes(false, false); }, kCarriedEverywhere, "", {}, false},
    {"h264_b_opener_pes_stamped", [] { return OpenersOwnPes(false, true); }, kCarriedEverywhere, "", {}, false},
    {"h265_b_opener_pes_unstamped", [] { return OpenersOwnPes(true, false); }, kNotFlv, "asf", kHevcDecoder, false},
    {"ps_h264_b_opener_pes_unstamped", PsOpenersOwnPes, kCarriedEverywhere, "", {}, false},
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
