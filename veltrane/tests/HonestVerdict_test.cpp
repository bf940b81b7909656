// The verdict says what happened, no more and no less: sources that lost
// nothing (a preallocated file's zeros after the last frame, two recordings
// joined end to end, a codec change the map announces or only the frames
// show, pictures of 8 MB) convert every frame and answer 0; a hole in the
// middle of a recording names every picture it took or spoiled; a stream
// that changed to a codec the target does not carry is named with that
// codec; a camera's sub stream beside its main one, in every container that
// holds two video streams, is named as left out while the main one arrives
// whole, each picture at its time; sound no target carries (AAC in LATM, AAC
// without ADTS headers) is named with its codec; the movie fragments of an
// MP4, which are not read, are named with the frames they hold; sources
// that hold no frame fail without naming
// frames that were never there. Each source is an ffmpeg-made fixture
// edited in the test, converted by remux-file and judged by ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "TrackProbe.h"
#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::string> Lavfi(const std::string& video, const std::string& seconds)
{
    return {"-f", "lavfi", "-i", video + ":rate=25:duration=" + seconds,
            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + seconds};
}

std::vector<std::string> Fixed(std::vector<std::string> args, const std::vector<std::string>& tail)
{
    const std::vector<std::string> exact = {"-threads", "1", "-cpuflags", "0", "-fflags", "+bitexact",
                                            "-flags:v", "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1"};
    args.insert(args.end(), exact.begin(), exact.end());
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
}

// Two seconds of 320x240 H.264 (a key picture a second) with AAC or MPEG
// audio Layer II, in a transport stream; `offset` moves its clock on by that
// many seconds, as the second of two recordings would continue it.
std::string SmallTs(const char* video, const char* audio, const char* offset = "0")
{
    std::vector<std::string> tail = {"-c:v", video, "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p"};
    if (std::string(video) == "libx264") {
        tail.insert(tail.end(), {"-x264-params", "cpu-independent=1"});
    } else {
        tail.insert(tail.end(), {"-x265-params", "log-level=error:bframes=0"});
    }
    tail.insert(tail.end(), {"-c:a", audio, "-b:a", "128k", "-output_ts_offset", offset, "-f", "mpegts"});
    return cachedFixture(std::string("verdict_") + video + "_" + audio + "_" + offset + ".ts",
                         Fixed(Lavfi("testsrc=size=320x240", "2"), tail));
}

// The same with two B pictures between the others: the last picture in
// decoding order is not the last shown.
std::string BPicturesTs(const char* audio)
{
    return cachedFixture(std::string("verdict_b_pictures_") + audio + ".ts",
                         Fixed(Lavfi("testsrc=size=320x240", "2"),
                               {"-c:v", "libx264", "-x264-params", "cpu-independent=1", "-bf", "2", "-g", "25",
                                "-pix_fmt", "yuv420p", "-c:a", audio, "-b:a", "128k", "-f", "mpegts"}));
}

std::string OurPsOf(const char* audio) { return ConvertedFixture(BPicturesTs(audio), "ps"); }

std::string BPicturesVob()
{
    return cachedFixture("verdict_b_pictures_mp2.vob",
                         Fixed(Lavfi("testsrc=size=320x240", "2"),
                               {"-c:v", "libx264", "-x264-params", "cpu-independent=1", "-bf", "2", "-g", "25",
                                "-pix_fmt", "yuv420p", "-c:a", "mp2", "-b:a", "128k", "-f", "vob"}));
}

// The same pictures and a Layer II tone in a program stream, as ffmpeg writes it.
std::string SmallPs()
{
    return cachedFixture("verdict_h264_mp2.mpg",
                         Fixed(Lavfi("testsrc=size=320x240", "2"),
                               {"-c:v", "libx264", "-x264-params", "cpu-independent=1", "-bf", "0", "-g", "25",
                                "-pix_fmt", "yuv420p", "-c:a", "mp2", "-b:a", "128k", "-f", "vob"}));
}

// Six seconds of 640x480 at high quality (about 1.6 MB), so that a hole of
// 200 kB lies inside the stream and cuts a picture.
std::string LongerTs()
{
    return cachedFixture("verdict_h264_aac_vga.ts",
                         Fixed(Lavfi("testsrc2=size=640x480", "6"),
                               {"-c:v", "libx264", "-x264-params", "cpu-independent=1", "-bf", "0", "-g", "50", "-qp",
                                "18", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-f", "mpegts"}));
}

// Two pictures of 8 MB each: noise coded without loss at 3200x1800.
std::string HugePictures(const char* extension, const char* format)
{
    return cachedFixture(std::string("verdict_8mb_pictures.") + extension,
                         Fixed({"-f", "lavfi", "-i",
                                "nullsrc=s=3200x1800:r=5:d=0.4,geq=lum='random(1)*255':cb=128:cr=128"},
                               {"-c:v", "libx264", "-x264-params", "cpu-independent=1", "-qp", "0", "-g", "5", "-bf",
                                "0", "-pix_fmt", "yuv420p", "-f", format}));
}

// Two seconds of a camera's main stream (320x180) and sub stream (160x96),
// H.264 or MPEG-2 (`video`), in one program with `audio`, as ffmpeg's muxer
// `format` writes them. H.264 coded without loss ("h264_lossless") has no
// two pictures begin in one PES of ffmpeg's program stream, whose reader
// would give both the PES's time. `later`: the main stream, listed first,
// starts half a second after the sub stream.
std::string TwoVideoStreams(const std::string& video, const std::string& audio, const std::string& format,
                            const std::string& extension, bool later = false)
{
    const std::vector<std::string> codec =
        video == "mpeg2"           ? std::vector<std::string>{"-c:v", "mpeg2video", "-bf", "0", "-g", "12"}
        : video == "h264_lossless" ? X264Video("25", "0", {"-qp", "0"})
                                   : X264Video("25");
    return cachedFixture("verdict_two_" + video + "_" + audio + (later ? "_later." : ".") + extension,
                         Cat({later ? std::vector<std::string>{"-itsoffset", "0.5"} : std::vector<std::string>{},
                              LavfiPicture("2", "25", "320x180", "testsrc"), LavfiPicture("2", "25", "160x96"),
                              LavfiTone("2"), {"-map", "0:v", "-map", "1:v", "-map", "2:a"}, codec,
                              {"-c:a", audio, "-f", format}}));
}

// The camera's two streams in a transport stream of which every packet of
// the stream its map lists first (PID 0x100) was removed: the map lists a
// stream that the multiplex never carries.
std::string FirstListedEmptyTs(const TempDir& dir)
{
    const Bytes ts = ReadSource(TwoVideoStreams("h264", "aac", "mpegts", "ts"));
    Bytes kept;
    for (size_t at = 0; at + 188 <= ts.size(); at += 188)
        if ((((ts[at + 1] & 0x1F) << 8) | ts[at + 2]) != 0x100)
            kept.insert(kept.end(), ts.begin() + static_cast<std::ptrdiff_t>(at),
                        ts.begin() + static_cast<std::ptrdiff_t>(at + 188));
    const std::string path = dir.file("first_listed_empty.ts");
    EXPECT_TRUE(remuxel_test::writeFile(path, kept));
    return path;
}

// Two programs of H.264 and AAC in one transport stream, as ffmpeg writes
// them with `-program`: program 1 of the main stream, program 2 of the sub
// stream with a tone of its own.
std::string TwoProgramsTs()
{
    return cachedFixture("verdict_two_programs.ts",
                         Cat({LavfiPicture("2", "25", "320x180", "testsrc"), LavfiTone("2"), LavfiPicture("2", "25"),
                              {"-f", "lavfi", "-i", "sine=frequency=880:sample_rate=48000:duration=2"},
                              {"-map", "0:v", "-map", "1:a", "-map", "2:v", "-map", "3:a"}, X264Video("25"),
                              AacAudio("64k"),
                              {"-program", "title=A:st=0:st=1", "-program", "title=B:st=2:st=3", "-f", "mpegts"}}));
}

// Two seconds of H.264 with AAC in LATM frames (stream type 0x11).
std::string LatmTs()
{
    return cachedFixture("verdict_h264_latm.ts", Cat({LavfiPicture("2", "25", "320x180", "testsrc"), LavfiTone("2"),
                                                      X264Video("25"), AacAudio("64k"),
                                                      {"-mpegts_flags", "latm", "-f", "mpegts"}}));
}

// Three seconds of H.264 (a key picture a second) with AAC in an MP4 of
// movie fragments, one from each key picture, as ffmpeg fragments it: the
// movie box holds the first second's samples and two fragments the rest,
// with a third for the sound's last frames; `emptyMoov`: the movie box
// holds none, four fragments hold them all.
std::string FragmentedMp4(bool emptyMoov)
{
    return cachedFixture(std::string("verdict_fragmented") + (emptyMoov ? "_empty_moov" : "") + ".mp4",
                         Cat({LavfiPicture("3", "25", "320x180", "testsrc"), LavfiTone("3"), X264Video("25"),
                              AacAudio("64k"),
                              {"-movflags", emptyMoov ? "+frag_keyframe+empty_moov" : "+frag_keyframe",
                               "-frag_duration", "1000000", "-f", "mp4"}}));
}

// Two seconds of H.264 with AAC, one AAC frame a PES.
std::string OneAacFrameAPesTs()
{
    return cachedFixture("verdict_aac_frame_a_pes.ts", Cat({LavfiPicture("2", "25", "320x180", "testsrc"),
                                                            LavfiTone("2"), X264Video("25"), AacAudio("64k"),
                                                            {"-pes_payload_size", "0", "-f", "mpegts"}}));
}

// The program stream with the ADTS header of every AAC frame in its audio
// PES (stream 0xC0) cut out, each PES's length made anew: raw data blocks,
// as VLC's program stream muxer writes AAC. Its map still names AAC.
Bytes WithoutAdtsHeaders(const Bytes& ps)
{
    Bytes out;
    size_t at = 0;
    while (at + 6 <= ps.size() && ps[at] == 0 && ps[at + 1] == 0 && ps[at + 2] == 1) {
        const uint8_t id = ps[at + 3];
        size_t length = id == 0xBA   ? 14u + (ps[at + 13] & 7u)
                        : id == 0xB9 ? 4u
                                     : 6u + ((size_t(ps[at + 4]) << 8) | ps[at + 5]);
        length = std::min(length, ps.size() - at);
        const auto unit = ps.begin() + static_cast<std::ptrdiff_t>(at);
        if (id != 0xC0) {
            out.insert(out.end(), unit, unit + static_cast<std::ptrdiff_t>(length));
            at += length;
            continue;
        }
        const size_t payload = 9u + ps[at + 8];
        Bytes pes(unit, unit + static_cast<std::ptrdiff_t>(payload));
        for (size_t frame = at + payload; frame < at + length;) {
            const uint8_t* h = &ps[frame];
            const size_t frameLength = (size_t(h[3] & 3) << 11) | (size_t(h[4]) << 3) | (h[5] >> 5);
            const size_t header = (h[1] & 1) ? 7u : 9u;
            if (frame + 7 > at + length || h[0] != 0xFF || (h[1] & 0xF6) != 0xF0 || frameLength < header ||
                frame + frameLength > at + length) {
                ADD_FAILURE() << "no whole ADTS frame at " << frame;
                return ps;
            }
            pes.insert(pes.end(), ps.begin() + static_cast<std::ptrdiff_t>(frame + header),
                       ps.begin() + static_cast<std::ptrdiff_t>(frame + frameLength));
            frame += frameLength;
        }
        pes[4] = static_cast<uint8_t>((pes.size() - 6) >> 8);
        pes[5] = static_cast<uint8_t>(pes.size() - 6);
        out.insert(out.end(), pes.begin(), pes.end());
        at += length;
    }
    EXPECT_EQ(at, ps.size()) << "not a program stream throughout";
    return out;
}

// The small transport stream copied into an MP4, and that into an AVI with
// `-c copy`: its H.264 keeps the MP4's NAL lengths, as ffmpeg writes it.
std::string Copied(const std::string& source, const char* extension, const char* format)
{
    return cachedFixture(std::string("verdict_copied.") + extension,
                         {"-i", source, "-c", "copy", "-fflags", "+bitexact", "-map_metadata", "-1", "-f", format});
}

std::string LengthPrefixedAvi()
{
    return Copied(Copied(SmallTs("libx264", "aac"), "mp4", "mp4"), "avi", "avi");
}

// The pictures of an MP4 that x264 wrote with its parameter sets in the
// avcC record alone, copied into a program stream without a map (`-c copy`):
// PES packets of NAL lengths and no parameter sets, which no reader can
// decode. ffmpeg fills its packs by size, so a PES holds several of these
// small pictures and gives only the first its time.
std::string LengthsWithoutParameterSetsPs()
{
    const std::string mp4 = cachedFixture(
        "verdict_global_headers.mp4",
        Fixed({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2"},
              {"-c:v", "libx264", "-x264-params", "cpu-independent=1", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p",
               "-f", "mp4"}));
    return cachedFixture("verdict_lengths_without_sets.vob",
                         {"-i", mp4, "-c", "copy", "-fflags", "+bitexact", "-map_metadata", "-1", "-f", "vob"});
}

// The transport stream with its PMT's version set to `version` (the CRC made
// anew): a map that says the streams changed.
Bytes WithPmtVersion(Bytes ts, int version)
{
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        uint8_t* p = ts.data() + at;
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        if (pid != 0x1000 || (p[1] & 0x40) == 0)
            continue;
        const size_t payload = (p[3] & 0x20) ? 5u + p[4] : 4u;
        uint8_t* section = p + payload + 1 + p[payload];
        const size_t length = static_cast<size_t>(((section[1] & 0x0F) << 8) | section[2]);
        section[5] = static_cast<uint8_t>((section[5] & 0xC1) | ((version & 0x1F) << 1));
        const uint32_t crc = remuxel_test::mpegCrc32(section, 3 + length - 4);
        for (int i = 0; i < 4; ++i)
            section[3 + length - 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    }
    return ts;
}

// Every "N video frame(s)" (or audio) the message names, added up.
int64_t AllSaid(const std::string& err, const char* kind)
{
    const std::regex pattern(std::string("([0-9]+) ") + kind + " frame\\(s\\)");
    int64_t sum = 0;
    for (auto it = std::sregex_iterator(err.begin(), err.end(), pattern); it != std::sregex_iterator(); ++it)
        sum += std::stoll((*it)[1].str());
    return sum;
}

struct AudioTrack {
    std::string codec;
    std::vector<double> times;  // packet times in file order
};

// ffprobe's audio streams of a file in stream order, in one run.
std::vector<AudioTrack> AudioTracksIn(const std::string& path)
{
    const remuxel_test::FfprobeAnswer answer = remuxel_test::ffprobeAnswer(
        {"-show_entries", "stream=index,codec_type,codec_name:packet=stream_index,pts_time", path});
    EXPECT_EQ(answer.errors, "") << path;
    std::vector<AudioTrack> tracks;
    std::vector<int> indexes;
    for (const auto& s : answer.json.value("streams", nlohmann::json::array())) {
        if (s.value("codec_type", "") != "audio")
            continue;
        tracks.push_back({s.value("codec_name", ""), {}});
        indexes.push_back(s.value("index", -1));
    }
    for (const auto& p : answer.json.value("packets", nlohmann::json::array())) {
        const auto at = std::find(indexes.begin(), indexes.end(), p.value("stream_index", -1));
        if (at != indexes.end() && p.contains("pts_time"))
            tracks[static_cast<size_t>(at - indexes.begin())].times.push_back(std::stod(p.value("pts_time", "0")));
    }
    return tracks;
}

// Our times in ms against the source's 90 kHz ticks: the rounding of both.
constexpr double kRounding = 0.0015;

// Each of `got`'s tracks holds the codec and the frames of the same track
// of `want`, index by index at the same times after one shift for all.
void ExpectSameAudio(const std::vector<AudioTrack>& got, const std::vector<AudioTrack>& want)
{
    ASSERT_EQ(got.size(), want.size());
    double shift = NAN;
    for (size_t t = 0; t < got.size(); ++t) {
        SCOPED_TRACE("audio stream " + std::to_string(t) + " (" + want[t].codec + ")");
        EXPECT_EQ(got[t].codec, want[t].codec);
        ASSERT_EQ(got[t].times.size(), want[t].times.size());
        size_t wrong = 0;
        for (size_t i = 0; i < got[t].times.size(); ++i) {
            if (std::isnan(shift))
                shift = got[t].times[i] - want[t].times[i];
            const double d = std::fabs(got[t].times[i] - want[t].times[i] - shift);
            wrong += d <= kRounding ? 0 : 1;
        }
        EXPECT_EQ(wrong, 0u) << "frames off their source times";
    }
}

// The frames of a framecrc listing: its lines less the comments.
int64_t FramesIn(const std::string& framecrc)
{
    int64_t frames = 0;
    for (size_t at = 0; at < framecrc.size(); at = framecrc.find('\n', at) + 1) {
        frames += framecrc[at] != '#' ? 1 : 0;
        if (framecrc.find('\n', at) == std::string::npos)
            break;
    }
    return frames;
}

struct VerdictCase {
    std::string name;
    // Writes the source into the folder; answers its path.
    std::function<std::string(const TempDir&)> source;
    const char* target;
    int exitCode;
    // Each must stand in the message; none of `absent` may.
    std::vector<std::string> said;
    std::vector<std::string> absent;
    // What ffprobe finds in the source's parts, clean: each of their
    // packets is in the output or named lost (null: not judged).
    std::function<Packets()> whole;
    // ffmpeg decodes every picture of the output without a complaint.
    bool decodesClean = false;
    // Source parts whose audio the output carries as streams of their own,
    // one a part in order (empty: not judged): ffprobe finds each stream
    // with its part's codec and its part's frames at their times, and
    // ffmpeg decodes them without a complaint.
    std::function<std::vector<std::string>()> audioParts = nullptr;
    // The output's pictures are those of the source's first video stream,
    // every one, decoded the same and each at its source time (decoding
    // times where the target states only those; the sources have no B
    // pictures, so both agree).
    bool firstVideoWhole = false;
    // Sound none of which the output carries is not listed in it either.
    bool listsNoSound = false;
};

std::string Write(const TempDir& dir, const std::string& name, const Bytes& bytes)
{
    const std::string path = dir.file(name);
    EXPECT_TRUE(remuxel_test::writeFile(path, bytes));
    return path;
}

std::string WithZeros(const TempDir& dir, const std::string& source, const std::string& name, size_t zeros)
{
    return Write(dir, name, Concatenated(ReadSource(source), Bytes(zeros, 0)));
}

Packets Sum(const std::vector<std::string>& parts)
{
    Packets n;
    for (const std::string& part : parts) {
        const Packets p = PacketsIn(part);
        n.video += p.video;
        n.audio += p.audio;
    }
    return n;
}

// AAC, then Layer II on the same PID; H.264, then H.265 on the same PID:
// each second part says so by the PMT's version 1.
std::string CodecChange(const TempDir& dir, const char* firstVideo, const char* firstAudio, const char* thenVideo,
                        const char* thenAudio)
{
    return Write(dir, "changed.ts", Concatenated(ReadSource(SmallTs(firstVideo, firstAudio)),
                                           WithPmtVersion(ReadSource(SmallTs(thenVideo, thenAudio, "2")), 1)));
}

std::string AacThenMp2(const TempDir& dir) { return CodecChange(dir, "libx264", "aac", "libx264", "mp2"); }
// The same change as a recorder makes it without a word: the map goes on
// calling the stream AAC (stream type 0x0F, version 0); the frames' own
// headers show the change.
std::string AacThenMp2SameMap(const TempDir& dir)
{
    return Write(dir, "same_map.ts", Concatenated(ReadSource(SmallTs("libx264", "aac")),
                                            RetypePmtStreams(ReadSource(SmallTs("libx264", "mp2", "2")), 0x1000, 0x03, 0x0F)));
}
std::vector<std::string> AacThenMp2Parts() { return {SmallTs("libx264", "aac"), SmallTs("libx264", "mp2", "2")}; }
std::string H264ThenH265(const TempDir& dir) { return CodecChange(dir, "libx264", "aac", "libx265", "aac"); }

std::string LengthsWithoutParameterSets(const TempDir&) { return LengthsWithoutParameterSetsPs(); }

std::string OurMvq()
{
    return ConvertedFixture(SmallTs("libx264", "aac"), "mvq");
}

// Sources of streams a target leaves out or cannot carry, into every target
// that takes their first video stream: each video stream beside the first
// is named as left out with its codec and every picture it holds; LATM is
// named as not carried with every frame it holds. Answers `cases` with
// theirs after them.
std::vector<VerdictCase> WithStreamsLeftOut(std::vector<VerdictCase> cases)
{
    const std::vector<const char*> all = {"ts", "ps", "mp4", "flv", "avi", "asf", "mvq"};
    const std::vector<std::string> leftOut = {"1 more video track(s) (H.264) of", "carries one video track:"};
    const struct {
        const char* name;
        std::function<std::string()> source;
        std::vector<const char*> targets;
        std::vector<std::string> said;
    } rows[] = {
        // One program of two H.264 streams (PIDs 0x100 and 0x101) with AAC.
        {"two_video_streams_ts", [] { return TwoVideoStreams("h264", "aac", "mpegts", "ts"); }, all, leftOut},
        // A VOB of video 0xE0 and 0xE1 with Layer II (which FLV, AVI and ASF
        // do not carry, nor MPEG-2 video: the H.264 one serves those).
        {"two_video_streams_vob", [] { return TwoVideoStreams("mpeg2", "mp2", "vob", "vob"); },
         {"ts", "ps", "mp4", "mvq"}, {"1 more video track(s) (MPEG-1/2 video) of", "carries one video track:"}},
        {"two_h264_streams_vob", [] { return TwoVideoStreams("h264_lossless", "mp2", "vob", "vob"); },
         {"flv", "avi", "asf"}, leftOut},
        // Two video tracks, two video stream lists, two video stream objects.
        {"two_video_tracks_mp4", [] { return TwoVideoStreams("h264", "aac", "mp4", "mp4"); }, all, leftOut},
        {"two_video_streams_avi", [] { return TwoVideoStreams("h264", "aac", "avi", "avi"); }, all, leftOut},
        {"two_video_streams_asf", [] { return TwoVideoStreams("h264", "aac", "asf", "asf"); }, all, leftOut},
        // The stream listed first is the one kept, also where the other's
        // pictures come first.
        {"first_listed_starts_later_ts", [] { return TwoVideoStreams("h264", "aac", "mpegts", "ts", true); },
         {"ps", "mp4"}, leftOut},
        {"aac_latm", LatmTs, all, {"the audio (AAC LATM) of", "cannot be re-encoded to it:"}},
        // The second program: named with each of its streams and their
        // frames; the first is converted whole.
        {"two_programs_ts", TwoProgramsTs, all,
         {"1 more program(s) of", "carries one program: program 2: 50 video frame(s) (H.264) and",
          " audio frame(s) (AAC) dropped"}},
    };
    for (const auto& row : rows) {
        for (const char* target : row.targets) {
            VerdictCase c{};
            c.name = std::string(row.name) + "_to_" + target;
            c.source = [source = row.source](const TempDir&) { return source(); };
            c.target = target;
            c.exitCode = 2;
            c.said = row.said;
            c.absent = {"damaged", "missing"};
            c.whole = [source = row.source] { return Sum({source()}); };
            c.decodesClean = true;
            c.firstVideoWhole = true;
            cases.push_back(c);
        }
    }
    // The first listed video stream carries nothing: the other one is the
    // stream converted, whole, and nothing is named, in every target.
    for (const char* target : all) {
        VerdictCase c{};
        c.name = std::string("first_listed_empty_ts_to_") + target;
        c.source = FirstListedEmptyTs;
        c.target = target;
        c.exitCode = 0;
        c.whole = [] {
            const TempDir dir("verdict_whole");
            return Sum({FirstListedEmptyTs(dir)});
        };
        c.decodesClean = true;
        cases.push_back(c);
    }
    return cases;
}

std::string RawAacPs(const TempDir& dir)
{
    return Write(dir, "raw_aac.ps", WithoutAdtsHeaders(ReadSource(ConvertedFixture(OneAacFrameAPesTs(), "ps"))));
}

// Parts of a source that are not read, and sound no target carries whole,
// into every target: a fragmented MP4's fragments are named with the
// pictures and sound frames their runs hold (nothing converted where the
// movie box holds none); AAC without ADTS headers is named as not carried,
// and no output holds or lists it (an MP4 with an empty audio track no reader
// opens, a TS or PS with sound no player can frame). Answers `cases` with
// theirs after them.
std::vector<VerdictCase> WithPartsNotCarried(std::vector<VerdictCase> cases)
{
    for (const char* target : {"ts", "ps", "mp4", "flv", "avi", "asf", "mvq"}) {
        VerdictCase fragments{};
        fragments.name = std::string("fragmented_mp4_to_") + target;
        fragments.source = [](const TempDir&) { return FragmentedMp4(false); };
        fragments.target = target;
        fragments.exitCode = 2;
        fragments.said = {"3 movie fragment(s) of", "were not read", "50 video frame(s) (H.264)"};
        fragments.absent = {"damaged", "missing"};
        fragments.whole = [] { return Sum({FragmentedMp4(false)}); };
        fragments.decodesClean = true;
        cases.push_back(fragments);

        VerdictCase empty{};
        empty.name = std::string("fragmented_mp4_empty_moov_to_") + target;
        empty.source = [](const TempDir&) { return FragmentedMp4(true); };
        empty.target = target;
        empty.exitCode = 1;
        // ffmpeg's empty movie box states 2 as the next track ID: only the
        // video track is read, the sound's samples are of a track not read.
        empty.said = {"nothing converted: 4 movie fragment(s) of", "75 video frame(s) (H.264) and",
                      "frame(s) of tracks that are not read"};
        empty.absent = {"damaged", "missing"};
        cases.push_back(empty);

        VerdictCase raw{};
        raw.name = std::string("aac_without_adts_headers_ps_to_") + target;
        raw.source = RawAacPs;
        raw.target = target;
        raw.exitCode = 2;
        raw.said = {"the audio (AAC without ADTS headers) of", "cannot be re-encoded to it:"};
        raw.absent = {"damaged", "missing"};
        raw.whole = [] { return Sum({OneAacFrameAPesTs()}); };
        raw.decodesClean = true;
        raw.firstVideoWhole = true;
        raw.listsNoSound = true;
        cases.push_back(raw);
    }
    return cases;
}

const std::vector<VerdictCase>& Cases()
{
    static const std::vector<VerdictCase> cases = WithPartsNotCarried(WithStreamsLeftOut({
        // A preallocated file's end: zeros after the last pack or frame.
        {"ps_then_4k_zeros", [](const TempDir& d) { return WithZeros(d, SmallPs(), "z.mpg", 4096); }, "ts", 0, {}, {},
         [] { return Sum({SmallPs()}); }},
        {"ps_then_6mb_zeros", [](const TempDir& d) { return WithZeros(d, SmallPs(), "z.mpg", 6 << 20); }, "mp4", 0,
         {}, {}, [] { return Sum({SmallPs()}); }},
        // The same after a program stream whose last picture in decoding
        // order is not the last shown (B pictures): ours of a transport
        // stream, and ffmpeg's.
        {"our_ps_aac_then_512_zeros", [](const TempDir& d) { return WithZeros(d, OurPsOf("aac"), "z.ps", 512); },
         "ts", 0, {}, {}, [] { return Sum({OurPsOf("aac")}); }, true},
        {"our_ps_mp2_then_1mb_zeros", [](const TempDir& d) { return WithZeros(d, OurPsOf("mp2"), "z.ps", 1 << 20); },
         "mp4", 0, {}, {}, [] { return Sum({OurPsOf("mp2")}); }, true},
        {"vob_then_4k_zeros", [](const TempDir& d) { return WithZeros(d, BPicturesVob(), "z.vob", 4096); }, "mvq", 0,
         {}, {}, [] { return Sum({BPicturesVob()}); }, true},
        {"mvq_then_4k_zeros", [](const TempDir& d) { return WithZeros(d, OurMvq(), "z.mvq", 4096); }, "ts", 0, {}, {},
         [] { return Sum({SmallTs("libx264", "aac")}); }},
        {"mvq_then_6mb_zeros", [](const TempDir& d) { return WithZeros(d, OurMvq(), "z.mvq", 6 << 20); }, "ps", 0, {},
         {}, [] { return Sum({SmallTs("libx264", "aac")}); }},
        // Two recordings joined with cat: the counters start over, nothing is lost.
        {"ts_joined",
         [](const TempDir& d) {
             const Bytes one = ReadSource(SmallTs("libx264", "aac"));
             return Write(d, "joined.ts", Concatenated(one, one));
         },
         "ts", 0, {}, {}, [] { return Sum({SmallTs("libx264", "aac"), SmallTs("libx264", "aac")}); }},
        {"ts_joined_clock_goes_on",
         [](const TempDir& d) {
             return Write(d, "joined.ts", Concatenated(ReadSource(SmallTs("libx264", "aac")), ReadSource(SmallTs("libx264", "aac", "2"))));
         },
         "mp4", 0, {}, {}, [] { return Sum({SmallTs("libx264", "aac"), SmallTs("libx264", "aac", "2")}); }},
        // Sources that hold no frame fail, without a frame to name.
        {"pat_and_pmt_only",
         [](const TempDir& d) {
             const Bytes ts = ReadSource(SmallTs("libx264", "aac"));
             return Write(d, "tables.ts", Bytes(ts.begin(), ts.begin() + 3 * 188));
         },
         "ts", 1, {"no frame of"}, {"frame(s)"}, nullptr},
        {"one_packet",
         [](const TempDir& d) {
             const Bytes ts = ReadSource(SmallTs("libx264", "aac"));
             return Write(d, "one.ts", Bytes(ts.begin(), ts.begin() + 188));
         },
         "ts", 1, {"no frame of"}, {"frame(s)"}, nullptr},
        {"random_bytes",
         [](const TempDir& d) {
             remuxel_test::Rng rng(88);
             Bytes bytes(100000);
             for (uint8_t& b : bytes)
                 b = static_cast<uint8_t>(rng.below(256));
             return Write(d, "random.bin", bytes);
         },
         "ts", 1, {"no frame of"}, {"frame(s)"}, nullptr},
        // A hole of zeros inside: the pictures and sound it took are missing,
        // the picture it cut is named damaged; every source picture is
        // either written or named.
        {"ts_hole_of_zeros",
         [](const TempDir& d) {
             Bytes ts = ReadSource(LongerTs());
             const size_t at = ts.size() * 2 / 5 / 188 * 188 + 50;
             std::fill(ts.begin() + static_cast<std::ptrdiff_t>(at), ts.begin() + static_cast<std::ptrdiff_t>(at + 200000), 0);
             return Write(d, "hole.ts", ts);
         },
         "ts", 2, {"are missing", "video frame(s) (H.264) of", "could not be converted (damaged)"}, {},
         [] { return Sum({LongerTs()}); }},
        // AAC, then Layer II on the same PID, the PMT's version 1 says so:
        // avi carries no Layer II, and names it (not the AAC) as left out.
        // TS, PS and MVQ carry both parts: the Layer II goes on a stream of
        // its own (PID, stream id) that the next map lists, so that ffmpeg
        // finds an AAC stream and a Layer II one.
        {"aac_then_mp2_to_ts", AacThenMp2, "ts", 0, {}, {}, [] { return Sum(AacThenMp2Parts()); }, false,
         AacThenMp2Parts},
        {"aac_then_mp2_to_ps", AacThenMp2, "ps", 0, {}, {}, [] { return Sum(AacThenMp2Parts()); }, false,
         AacThenMp2Parts},
        {"aac_then_mp2_to_mvq", AacThenMp2, "mvq", 0, {}, {}, [] { return Sum(AacThenMp2Parts()); }, false,
         AacThenMp2Parts},
        {"aac_then_mp2_to_avi", AacThenMp2, "avi", 2,
         {"the audio (MPEG audio) of", "is not carried by avi", "84 audio frame(s) dropped"}, {"(AAC)", "damaged"},
         [] { return Sum({SmallTs("libx264", "aac"), SmallTs("libx264", "mp2", "2")}); }},
        // MP4 carries Layer II, but a track keeps the codec it began with:
        // the Layer II part is named, not dropped without a word.
        {"aac_then_mp2_to_mp4", AacThenMp2, "mp4", 2,
         {"the audio (MPEG audio) of", "is not carried by mp4 after the stream changed to it",
          "84 audio frame(s) dropped"},
         {"(AAC)", "damaged"}, [] { return Sum({SmallTs("libx264", "aac"), SmallTs("libx264", "mp2", "2")}); }},
        // FLV and ASF carry no Layer II, and name it.
        {"aac_then_mp2_to_flv", AacThenMp2, "flv", 2,
         {"the audio (MPEG audio) of", "is not carried by flv", "84 audio frame(s) dropped"}, {"(AAC)", "damaged"},
         [] { return Sum(AacThenMp2Parts()); }},
        {"aac_then_mp2_to_asf", AacThenMp2, "asf", 2,
         {"the audio (MPEG audio) of", "is not carried by asf", "84 audio frame(s) dropped"}, {"(AAC)", "damaged"},
         [] { return Sum(AacThenMp2Parts()); }},
        // The change without a new map is a change all the same (not damage):
        // the Layer II frames go on, each whole, one after another.
        {"aac_then_mp2_same_map_to_ts", AacThenMp2SameMap, "ts", 0, {}, {}, [] { return Sum(AacThenMp2Parts()); },
         false, AacThenMp2Parts},
        {"aac_then_mp2_same_map_to_ps", AacThenMp2SameMap, "ps", 0, {}, {}, [] { return Sum(AacThenMp2Parts()); },
         false, AacThenMp2Parts},
        {"aac_then_mp2_same_map_to_mvq", AacThenMp2SameMap, "mvq", 0, {}, {}, [] { return Sum(AacThenMp2Parts()); },
         false, AacThenMp2Parts},
        {"aac_then_mp2_same_map_to_mp4", AacThenMp2SameMap, "mp4", 2,
         {"the audio (MPEG audio) of", "is not carried by mp4 after the stream changed to it",
          "84 audio frame(s) dropped"},
         {"(AAC)", "damaged"}, [] { return Sum(AacThenMp2Parts()); }},
        // H.264, then H.265 (PMT version 1): the last H.264 picture before
        // the change is kept; TS, PS and MVQ carry both halves, each
        // decoding without an error; MP4, AVI and ASF keep the H.264 and name
        // the H.265 pictures as left out after the codec change.
        {"h264_then_h265_to_ts", H264ThenH265, "ts", 0, {}, {},
         [] { return Sum({SmallTs("libx264", "aac"), SmallTs("libx265", "aac", "2")}); }, true},
        {"h264_then_h265_to_ps", H264ThenH265, "ps", 0, {}, {},
         [] { return Sum({SmallTs("libx264", "aac"), SmallTs("libx265", "aac", "2")}); }, true},
        {"h264_then_h265_to_mvq", H264ThenH265, "mvq", 0, {}, {},
         [] { return Sum({SmallTs("libx264", "aac"), SmallTs("libx265", "aac", "2")}); }, true},
        {"h264_then_h265_to_mp4", H264ThenH265, "mp4", 2,
         {"the video (H.265) of", "is not carried by mp4 after the stream changed to it", "50 video frame(s) dropped"},
         {"(H.264)", "damaged"}, [] { return Sum({SmallTs("libx264", "aac"), SmallTs("libx265", "aac", "2")}); }},
        {"h264_then_h265_to_avi", H264ThenH265, "avi", 2,
         {"the video (H.265) of", "is not carried by avi after the stream changed to it", "50 video frame(s) dropped"},
         {"(H.264)", "damaged"}, [] { return Sum({SmallTs("libx264", "aac"), SmallTs("libx265", "aac", "2")}); }},
        {"h264_then_h265_to_asf", H264ThenH265, "asf", 2,
         {"the video (H.265) of", "is not carried by asf after the stream changed to it", "50 video frame(s) dropped"},
         {"(H.264)", "damaged"}, [] { return Sum({SmallTs("libx264", "aac"), SmallTs("libx265", "aac", "2")}); }},
        // H.264 of NAL lengths in AVI.
        {"length_prefixed_h264_avi_to_ts", [](const TempDir&) { return LengthPrefixedAvi(); }, "ts", 0, {}, {},
         [] { return Sum({LengthPrefixedAvi()}); }},
        // Pictures no reader can decode, each named in every target: every
        // picture of the source, wherever a PES began it.
        {"lengths_without_parameter_sets_ps_to_ts", LengthsWithoutParameterSets, "ts", 1,
         {"50 video frame(s) of", "are missing"}, {"could not be converted"}, nullptr},
        {"lengths_without_parameter_sets_ps_to_ps", LengthsWithoutParameterSets, "ps", 1,
         {"50 video frame(s) of", "are missing"}, {"could not be converted"}, nullptr},
        {"lengths_without_parameter_sets_ps_to_mp4", LengthsWithoutParameterSets, "mp4", 1,
         {"50 video frame(s) of", "are missing"}, {"could not be converted"}, nullptr},
        {"lengths_without_parameter_sets_ps_to_flv", LengthsWithoutParameterSets, "flv", 1,
         {"50 video frame(s) of", "are missing"}, {"could not be converted"}, nullptr},
        {"lengths_without_parameter_sets_ps_to_avi", LengthsWithoutParameterSets, "avi", 1,
         {"50 video frame(s) of", "are missing"}, {"could not be converted"}, nullptr},
        {"lengths_without_parameter_sets_ps_to_asf", LengthsWithoutParameterSets, "asf", 1,
         {"50 video frame(s) of", "are missing"}, {"could not be converted"}, nullptr},
        {"lengths_without_parameter_sets_ps_to_mvq", LengthsWithoutParameterSets, "mvq", 1,
         {"50 video frame(s) of", "are missing"}, {"could not be converted"}, nullptr},
        // Pictures of 8 MB, from a transport stream and from an MP4.
        {"8mb_pictures_ts_to_mp4", [](const TempDir&) { return HugePictures("ts", "mpegts"); }, "mp4", 0, {}, {},
         [] { return Sum({HugePictures("ts", "mpegts")}); }},
        {"8mb_pictures_mp4_to_ts", [](const TempDir&) { return HugePictures("mp4", "mp4"); }, "ts", 0, {}, {},
         [] { return Sum({HugePictures("mp4", "mp4")}); }},
    }));
    return cases;
}

class HonestVerdict : public ::testing::TestWithParam<size_t> {};

TEST_P(HonestVerdict, ExitAndMessageSayWhatHappened)
{
    const VerdictCase& c = Cases()[GetParam()];
    TempDir dir("verdict");
    const std::string source = c.source(dir);
    ASSERT_FALSE(source.empty());
    const std::string out = dir.file(std::string("out.") + c.target);
    const ProcessResult run = RunTool({source, out, c.target});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    for (const std::string& s : c.said) {
        EXPECT_NE(run.err.find(s), std::string::npos) << "\"" << s << "\" not in: " << run.err;
    }
    for (const std::string& s : c.absent) {
        EXPECT_EQ(run.err.find(s), std::string::npos) << "\"" << s << "\" in: " << run.err;
    }
    if (c.exitCode == 0) {
        EXPECT_EQ(run.err, "");
    }
    if (!c.whole)
        return;
    const std::string judged = FfmpegReadable(out, c.target, dir.file("back.ts"));
    ASSERT_FALSE(judged.empty());
    const Packets got = PacketsIn(judged);
    const Packets whole = c.whole();
    EXPECT_EQ(got.video + AllSaid(run.err, "video"), whole.video) << run.err;
    EXPECT_EQ(got.audio + AllSaid(run.err, "audio"), whole.audio) << run.err;
    if (c.listsNoSound) {
        EXPECT_EQ(got.audioStreams, 0) << "sound that carries no packet is listed";
    }
    if (c.decodesClean) {
        // Every picture of both codecs decodes, without a complaint. The
        // sound is not judged: that of the two recordings overlaps at the
        // join, in the source too.
        const ProcessResult decoded =
            remuxel_test::ffmpegDecodedOutput(judged, {"-map", "0:v", "-f", "framecrc"}, {"-an"});
        EXPECT_EQ(decoded.err, "");
        EXPECT_EQ(FramesIn(decoded.out), got.video);
    }
    if (c.firstVideoWhole) {
        // Program streams leave the time out of the PES of some pictures.
        const ProbedTrack& want = SourceProbe(source, Untimed::kFollowsTheOneBefore).video;
        const ProbedTrack got = ProbeTracks(judged, Untimed::kLeftOut).video;
        ASSERT_EQ(got.packets, want.packets);
        ExpectSameTimes(got.times, want.times, "times of the pictures");
        EXPECT_EQ(VideoFrameMd5s(judged), VideoFrameMd5s(source));
    }
    if (c.audioParts) {
        std::vector<AudioTrack> want;
        for (const std::string& part : c.audioParts()) {
            const std::vector<AudioTrack> tracks = AudioTracksIn(part);
            ASSERT_EQ(tracks.size(), 1u) << part;
            want.push_back(tracks[0]);
        }
        const std::vector<AudioTrack> tracks = AudioTracksIn(judged);
        ExpectSameAudio(tracks, want);
        // Each stream's frames decode, as the codec its map names, without a complaint.
        const ProcessResult decoded =
            remuxel_test::ffmpegDecodedOutput(judged, {"-map", "0:a", "-f", "framecrc"}, {"-vn"});
        EXPECT_EQ(decoded.err, "");
        int64_t sent = 0;
        for (const AudioTrack& t : want)
            sent += static_cast<int64_t>(t.times.size());
        EXPECT_EQ(FramesIn(decoded.out), sent);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, HonestVerdict, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return Cases()[info.param].name; });

}  // namespace
