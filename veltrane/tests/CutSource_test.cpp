// A recording that stops at any byte (a power loss) converts as far as it
// holds whole frames: every complete frame arrives unchanged, no byte the
// source did not hold reaches the output, and the frame the end cut is named.
// A transport stream or an ASF file so cut converts as a success with a
// warning line that names the frame cut short; an MVQ file names the bytes
// left unparsed at its end as a frame that could not be converted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <utility>

#include "TrackProbe.h"
#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

constexpr size_t kPacket = 188;

std::string Source()
{
    return cachedFixture("cut_h264_aac.ts",
                         {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-bf", "2", "-g", "25",
                          "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-f", "mpegts"});
}

// For each video frame of the source, where its last transport packet ends:
// a frame starts with a packet of the video PID that starts a unit.
std::vector<size_t> VideoFrameEnds(const std::vector<uint8_t>& ts)
{
    int videoPid = -1;
    std::vector<size_t> ends;
    for (size_t at = 0; at + kPacket <= ts.size(); at += kPacket) {
        const uint8_t* p = ts.data() + at;
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        const bool unitStart = (p[1] & 0x40) != 0;
        const int control = (p[3] >> 4) & 3;
        size_t payload = control == 3 ? 5 + p[4] : 4;
        if (videoPid < 0 && unitStart && (control & 1) && payload + 4 <= kPacket && p[payload] == 0 &&
            p[payload + 1] == 0 && p[payload + 2] == 1 && (p[payload + 3] & 0xF0) == 0xE0)
            videoPid = pid;
        if (pid != videoPid)
            continue;
        if (unitStart)
            ends.push_back(at + kPacket);
        else if (!ends.empty())
            ends.back() = at + kPacket;
    }
    return ends;
}

// Sizes and digests of one stream's packets, as ffprobe reads them.
std::vector<std::string> PacketDigests(const std::string& path, const char* stream)
{
    nlohmann::json j = remuxel_test::ffprobeJson(
        {"-select_streams", stream, "-show_entries", "packet=size,data_hash", "-show_data_hash", "MD5", path});
    std::vector<std::string> out;
    for (const auto& p : j.value("packets", nlohmann::json::array()))
        out.push_back(p.value("size", "") + " " + p.value("data_hash", ""));
    return out;
}

bool IsPrefix(const std::vector<std::string>& part, const std::vector<std::string>& whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

struct SourceFacts {
    std::vector<uint8_t> bytes;
    std::vector<size_t> frameEnds;
    std::vector<std::string> video;
    std::vector<std::string> audio;
    std::vector<std::string> md5s;
};

// Made and read once per test program.
const SourceFacts& Facts()
{
    static const SourceFacts facts = [] {
        SourceFacts f;
        const std::string source = Source();
        f.bytes = remuxel_test::readFile(source);
        f.frameEnds = VideoFrameEnds(f.bytes);
        f.video = PacketDigests(source, "v:0");
        f.audio = PacketDigests(source, "a:0");
        f.md5s = VideoFrameMd5s(source);
        return f;
    }();
    return facts;
}

// Where a case cuts a source of n bytes: inside packets (in the header, in
// the payload, one byte short) and between them, near the end and in the
// middle.
struct CutCase {
    const char* name;
    size_t (*at)(size_t n);
};

const CutCase kCuts[] = {
    {"one_byte_short", [](size_t n) { return n - 1; }},
    {"in_the_last_packet_header", [](size_t n) { return n - kPacket + 3; }},
    {"in_the_last_packet_payload", [](size_t n) { return n - 100; }},
    {"before_the_last_packet", [](size_t n) { return n - kPacket; }},
    {"seven_packets_before_the_end", [](size_t n) { return n - 7 * kPacket; }},
    {"inside_the_eighth_last_packet", [](size_t n) { return n - 7 * kPacket - 94; }},
    {"forty_packets_before_the_end", [](size_t n) { return n - 40 * kPacket; }},
    {"three_bytes_into_the_41st_last_packet", [](size_t n) { return n - 40 * kPacket - 185; }},
    {"at_the_middle_packet", [](size_t n) { return n / 2 / kPacket * kPacket; }},
    {"inside_the_middle_packet", [](size_t n) { return n / 2 / kPacket * kPacket + 60; }},
};

class CutTransportStream : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutTransportStream, EveryWholeFrameArrivesAndNothingIsMadeUp)
{
    const SourceFacts& f = Facts();
    ASSERT_FALSE(f.bytes.empty());
    ASSERT_EQ(f.bytes.size() % kPacket, 0u);
    ASSERT_EQ(f.frameEnds.size(), 50u);
    ASSERT_EQ(f.video.size(), 50u);
    const size_t n = f.bytes.size();
    const size_t cut = GetParam().at(n);
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(n));
    const size_t whole =
        static_cast<size_t>(std::count_if(f.frameEnds.begin(), f.frameEnds.end(), [&](size_t e) { return e <= cut; }));
    TempDir dir("cutts");
    const std::string cutPath = WriteScratch(dir, "cut.ts", std::vector<uint8_t>(f.bytes.begin(), f.bytes.begin() + long(cut)));
    for (const char* target : {"ts", "mp4"}) {
        SCOPED_TRACE(target);
        const std::string out = dir.file(std::string("out.") + target);
        const ProcessResult run = RunTool({cutPath, out, target});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        if (!run.err.empty()) {
            EXPECT_NE(run.err.find("remux-file: warning: "), std::string::npos) << run.err;
        }
        const std::vector<std::string> md5s = VideoFrameMd5s(out);
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
        EXPECT_EQ(md5s.size(), whole);
        // Pictures of a decoding-order prefix: with B pictures not a prefix
        // in showing order, but each one a picture of the source.
        for (const std::string& md5 : md5s)
            EXPECT_NE(std::find(f.md5s.begin(), f.md5s.end(), md5), f.md5s.end());
        if (std::string(target) == "ts") {
            // The transport stream carries the source's units as they are.
            const std::vector<std::string> video = PacketDigests(out, "v:0");
            EXPECT_EQ(video.size(), whole);
            EXPECT_TRUE(IsPrefix(video, f.video));
            EXPECT_TRUE(IsPrefix(PacketDigests(out, "a:0"), f.audio));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutTransportStream, ::testing::ValuesIn(kCuts),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });


// ---------------------------------------------------------------- ASF and MVQ

// Two seconds of H.264 without B pictures (a key picture a second, so one of
// about 3 KB, larger than an ASF data packet of ffmpeg's 3200 bytes) and AAC:
// ffmpeg's ASF file, and the transport stream our writer makes an MVQ
// recording of, with and without the sound.
std::vector<std::string> CutRecipe(bool sound, const char* format)
{
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2"};
    if (sound)
        args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2"});
    args.insert(args.end(), {"-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p"});
    if (sound)
        args.insert(args.end(), {"-c:a", "aac", "-b:a", "96k"});
    args.insert(args.end(), {"-f", format});
    return args;
}

enum class CutKind { kAsf, kMvqWithSound, kMvqPicturesOnly };

// A cut source's whole form, and the file ffprobe and ffmpeg judge its
// pictures by: the ASF file itself, or the transport stream the MVQ
// recording was made from (ffmpeg reads no MVQ).
struct CutSourceFacts {
    std::string path;
    std::vector<uint8_t> bytes;
    std::vector<double> times;     // the pictures' times, in file order
    std::vector<std::string> md5s; // the decoded pictures
    // ASF: ffprobe's video and audio packets, and where each picture's first
    // data packet starts; the data packet size from the file properties.
    std::vector<std::string> video;
    std::vector<std::string> audio;
    std::vector<int64_t> picturePackets;
    size_t packetSize = 0;
    // MVQ: where each frame ends, and whether it is a picture.
    std::vector<std::pair<size_t, bool>> frameEnds;
};

// The minimum data packet size of the File Properties Object (byte 92 of it).
size_t AsfPacketSize(const std::vector<uint8_t>& asf)
{
    static const uint8_t kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    const auto at = std::search(asf.begin(), asf.end(), std::begin(kFileProperties), std::end(kFileProperties));
    if (at == asf.end() || asf.end() - at < 96)
        return 0;
    return Le32(&asf[static_cast<size_t>(at - asf.begin()) + 92]);
}

CutSourceFacts MakeFacts(CutKind kind)
{
    CutSourceFacts f;
    std::string judged;
    if (kind == CutKind::kAsf) {
        f.path = cachedFixture("cut_h264_aac.asf", CutRecipe(true, "asf"));
        judged = f.path;
    } else {
        const bool sound = kind == CutKind::kMvqWithSound;
        judged = cachedFixture(sound ? "cut_h264_aac_for_mvq.ts" : "cut_h264_for_mvq.ts", CutRecipe(sound, "mpegts"));
        f.path = ConvertedFixture(judged, "mvq");
    }
    if (f.path.empty() || judged.empty())
        return f;
    f.bytes = remuxel_test::readFile(f.path);
    f.times = ProbeTracks(judged, Untimed::kLeftOut).video.times;
    f.md5s = VideoFrameMd5s(judged);
    if (kind == CutKind::kAsf) {
        f.video = PacketDigests(f.path, "v:0");
        f.audio = PacketDigests(f.path, "a:0");
        f.packetSize = AsfPacketSize(f.bytes);
        const nlohmann::json j =
            remuxel_test::ffprobeJson({"-select_streams", "v:0", "-show_entries", "packet=pos", "-show_packets", f.path});
        for (const auto& p : j.value("packets", nlohmann::json::array()))
            f.picturePackets.push_back(std::stoll(p.value("pos", "-1")));
    } else {
        size_t end = 0;
        for (const MvqFrame& frame : SplitMvq(f.bytes)) {
            end += frame.bytes.size();
            f.frameEnds.emplace_back(end, frame.isVideoKey() || frame.isVideoP());
        }
    }
    return f;
}

const CutSourceFacts& FactsOf(CutKind kind)
{
    static const CutSourceFacts asf = MakeFacts(CutKind::kAsf);
    static const CutSourceFacts mvq = MakeFacts(CutKind::kMvqWithSound);
    static const CutSourceFacts pictures = MakeFacts(CutKind::kMvqPicturesOnly);
    return kind == CutKind::kAsf ? asf : kind == CutKind::kMvqWithSound ? mvq : pictures;
}

// The 26th picture is the second key picture, which fills its first data
// packet and goes on in the next.
constexpr size_t kSecondKey = 25;

// Of the MVQ frames, the first picture at or after the middle of the file.
size_t MiddlePicture(const CutSourceFacts& f)
{
    for (size_t i = 1; i < f.frameEnds.size(); ++i)
        if (f.frameEnds[i].second && f.frameEnds[i - 1].first >= f.bytes.size() / 2)
            return f.frameEnds[i - 1].first;
    return 0;
}

struct CutRow {
    const char* source;  // the case's name
    CutKind kind;
    size_t (*at)(const CutSourceFacts& f);  // the bytes the cut keeps
    int exitCode;
    // What the message says; null: nothing (the cut took no frame).
    const char* said;
    std::vector<const char*> targets;
};

const std::vector<const char*> kSevenTargets = {"ts", "ps", "mp4", "avi", "flv", "asf", "mvq"};
constexpr const char* kCutShort = "ends inside a frame; the 1 frame(s) it cuts short were left out";
constexpr const char* kUnparsedEnd = "1 frame(s) of";

const CutRow kCutRows[] = {
    // Inside the part of the key picture that goes on in the next packet:
    // its first part was written as if it were the whole picture.
    {"asf_inside_a_pictures_second_packet", CutKind::kAsf,
     [](const CutSourceFacts& f) { return size_t(f.picturePackets[kSecondKey]) + f.packetSize + 200; }, 0, kCutShort,
     kSevenTargets},
    // Inside its first part: the picture was left out without a word.
    {"asf_inside_a_pictures_first_packet", CutKind::kAsf,
     [](const CutSourceFacts& f) { return size_t(f.picturePackets[kSecondKey]) + f.packetSize - 50; }, 0, kCutShort,
     kSevenTargets},
    // Inside the header of the packet that goes on with it.
    {"asf_inside_a_packet_header", CutKind::kAsf,
     [](const CutSourceFacts& f) { return size_t(f.picturePackets[kSecondKey]) + f.packetSize + 10; }, 0, kCutShort,
     kSevenTargets},
    // Inside the padding that ends the last data packet: every frame is whole.
    {"asf_inside_the_last_packets_padding", CutKind::kAsf,
     [](const CutSourceFacts& f) { return size_t(f.picturePackets.back()) + f.packetSize - 1; }, 0, nullptr,
     kSevenTargets},
    // Inside the Header Object: no frame can be read.
    {"asf_inside_the_header_object", CutKind::kAsf, [](const CutSourceFacts&) { return size_t(100); }, 1,
     "no frame of", kSevenTargets},
    // Inside the last picture of a recording without sound, whose pictures
    // all wait for their decoding times when its end comes: the cut one was
    // left out without a word.
    {"mvq_pictures_only_inside_the_last_picture", CutKind::kMvqPicturesOnly,
     [](const CutSourceFacts& f) { return f.bytes.size() - (f.bytes.size() - f.frameEnds[f.frameEnds.size() - 2].first) / 2; },
     2, kUnparsedEnd, kSevenTargets},
    // Inside the header of a picture halfway through a recording with sound.
    {"mvq_inside_a_picture_header", CutKind::kMvqWithSound, [](const CutSourceFacts& f) { return MiddlePicture(f) + 10; },
     2, kUnparsedEnd, kSevenTargets},
};

// How many leading entries two lists share.
size_t CommonPrefix(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    return static_cast<size_t>(std::mismatch(a.begin(), a.begin() + long(std::min(a.size(), b.size())), b.begin()).first -
                               a.begin());
}

class CutContainerSource : public ::testing::TestWithParam<RowTarget<CutRow>> {};

TEST_P(CutContainerSource, WholeFramesUpToTheCutArriveAndTheCutFrameIsNamed)
{
    const CutRow& row = *GetParam().row;
    const std::string target = GetParam().target;
    const CutSourceFacts& f = FactsOf(row.kind);
    ASSERT_FALSE(f.bytes.empty());
    ASSERT_EQ(f.times.size(), 50u);
    ASSERT_EQ(f.md5s.size(), 50u);
    const size_t cut = row.at(f);
    ASSERT_GT(cut, 0u);
    ASSERT_LT(cut, f.bytes.size());
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(f.bytes.size()));
    TempDir dir("cutcontainer");
    const std::string source =
        WriteScratch(dir, row.kind == CutKind::kAsf ? "cut.asf" : "cut.mvq",
                     std::vector<uint8_t>(f.bytes.begin(), f.bytes.begin() + long(cut)));

    // The pictures the cut source holds whole, as an outside reader sees
    // them: ffprobe's packets of the cut ASF file that the whole file has
    // alike; the MVQ frames that end before the cut. The cut took an ASF
    // frame where ffprobe shows one held in part, or where the next picture
    // begins in a data packet that starts before the cut (ffmpeg drops a
    // picture whose next packet's header the cut took).
    size_t whole = 0;
    size_t wholeSound = 0;
    if (row.kind == CutKind::kAsf) {
        ASSERT_EQ(f.picturePackets.size(), 50u);
        ASSERT_GT(f.packetSize, 0u);
        const std::vector<std::string> video = PacketDigests(source, "v:0");
        const std::vector<std::string> audio = PacketDigests(source, "a:0");
        whole = CommonPrefix(video, f.video);
        wholeSound = CommonPrefix(audio, f.audio);
        if (row.exitCode == 0) {
            const bool frameCut = video.size() > whole || audio.size() > wholeSound ||
                                  (whole < f.picturePackets.size() && size_t(f.picturePackets[whole]) < cut);
            ASSERT_EQ(frameCut, row.said != nullptr) << "the cut does not fall where the row says";
        }
    } else {
        for (const auto& end : f.frameEnds)
            whole += end.first <= cut && end.second ? 1 : 0;
        ASSERT_LT(whole, 50u);
    }

    const std::string out = dir.file("out." + target);
    const ProcessResult run = RunTool({source, out, target});
    ASSERT_EQ(run.exitCode, row.exitCode) << run.err;
    if (row.said != nullptr) {
        EXPECT_NE(run.err.find(row.said), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(run.err, "");
    }
    if (row.exitCode == 1)
        return;
    const std::string judged = FfmpegReadable(out, target, dir.file("back.ts"));
    ASSERT_FALSE(judged.empty());
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(judged), "");
    // The source's first pictures, each at its time from the first one on.
    const std::vector<std::string> md5s = VideoFrameMd5s(judged);
    EXPECT_EQ(md5s, std::vector<std::string>(f.md5s.begin(), f.md5s.begin() + long(whole)));
    const std::vector<double> times = ProbeTracks(judged, Untimed::kLeftOut).video.times;
    ASSERT_EQ(times.size(), whole);
    for (size_t i = 1; i < whole; ++i)
        EXPECT_NEAR(times[i] - times[0], f.times[i] - f.times[0], 0.002) << "picture " << i;
    // The transport stream carries the sound frames as they are: the whole
    // ones, and not the one the cut took.
    if (row.kind == CutKind::kAsf && target == "ts") {
        EXPECT_EQ(ProbeCounts(judged).audioPackets, static_cast<int64_t>(wholeSound));
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutContainerSource, ::testing::ValuesIn(CasesOfRows(kCutRows)), RowTargetName());

}  // namespace

// Program streams without a stream map (ffmpeg's VOB, MPEG-1 system
// streams): pictures are cut inside PES packets, so a picture's end is known
// only by the start of the next. A source cut inside a picture gives every
// picture before it unchanged; the cut one is left out and named; a whole
// source keeps its last picture.
namespace {

struct MaplessSource {
    const char* name;
    const char* file;
    std::vector<std::string> recipe;
};

const MaplessSource kMaplessSources[] = {
    {"vob_mpeg2", "cut_mpeg2_mp2.vob",
     Cat({LavfiPicture("3", "25", "320x240"), LavfiTone("3"),
          {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-c:a", "mp2", "-threads", "1"}, kBitExactOutput,
          {"-f", "vob"}})},
    {"system_stream_mpeg1", "cut_mpeg1_mp2.mpg",
     Cat({LavfiPicture("3", "25", "320x240"), LavfiTone("3", "44100"),
          {"-c:v", "mpeg1video", "-bf", "2", "-g", "12", "-c:a", "mp2", "-threads", "1"}, kBitExactOutput,
          {"-f", "mpeg"}})},
};

// Pack headers and the video PES packets of a program stream, where they begin.
struct PsUnits {
    std::vector<size_t> packs;
    std::vector<size_t> videoPes;
};

PsUnits WalkPs(const std::vector<uint8_t>& ps)
{
    PsUnits u;
    for (size_t pos = 0; pos + 6 <= ps.size();) {
        const uint8_t* p = ps.data() + pos;
        if (p[0] != 0 || p[1] != 0 || p[2] != 1) {
            ++pos;
        } else if (p[3] == 0xBA) {
            u.packs.push_back(pos);
            // MPEG-1 pack headers are 12 bytes; MPEG-2 ones 14 and stuffing.
            pos += (p[4] >> 4) == 2 ? 12 : 14 + (pos + 14 <= ps.size() ? (p[13] & 7) : 0);
        } else if (p[3] < 0xBB) {
            pos += 4;
        } else {
            if ((p[3] & 0xF0) == 0xE0)
                u.videoPes.push_back(pos);
            pos += 6 + ((p[4] << 8) | p[5]);
        }
    }
    return u;
}

struct MaplessCut {
    const char* name;
    // Where the source of n bytes ends; n for the whole source.
    size_t (*at)(const std::vector<uint8_t>& source, const PsUnits& units);
};

const MaplessCut kMaplessCuts[] = {
    {"whole", [](const std::vector<uint8_t>& s, const PsUnits&) { return s.size(); }},
    {"mid_picture", [](const std::vector<uint8_t>& s, const PsUnits&) { return s.size() * 61 / 100 + 333; }},
    {"at_83_percent", [](const std::vector<uint8_t>& s, const PsUnits&) { return s.size() * 83 / 100 + 333; }},
    {"mid_pes_header", [](const std::vector<uint8_t>&, const PsUnits& u) { return u.videoPes[u.videoPes.size() * 2 / 3] + 10; }},
    {"mid_pack_header", [](const std::vector<uint8_t>&, const PsUnits& u) {
         const size_t pes = u.videoPes[u.videoPes.size() / 2];
         size_t pack = 0;
         for (size_t p : u.packs)
             if (p < pes)
                 pack = p;
         return pack + 7;
     }},
};

struct MaplessCase {
    const MaplessSource* source;
    const MaplessCut* cut;
};

std::vector<MaplessCase> MaplessCases()
{
    std::vector<MaplessCase> cases;
    for (const MaplessSource& s : kMaplessSources)
        for (const MaplessCut& c : kMaplessCuts)
            cases.push_back({&s, &c});
    return cases;
}

void PrintTo(const MaplessCase& c, std::ostream* os) { *os << c.source->name << " cut " << c.cut->name; }

class CutMaplessProgramStream : public ::testing::TestWithParam<MaplessCase> {};

TEST_P(CutMaplessProgramStream, OnlyWholePicturesAreWrittenAndTheCutOneIsNamed)
{
    const MaplessSource& s = *GetParam().source;
    const std::string source = cachedFixture(s.file, s.recipe);
    ASSERT_FALSE(source.empty());
    const std::vector<uint8_t> bytes = remuxel_test::readFile(source);
    const PsUnits units = WalkPs(bytes);
    ASSERT_GT(units.videoPes.size(), 20u);
    const std::vector<std::string> sourceVideo = PacketDigests(source, "v:0");
    ASSERT_EQ(sourceVideo.size(), 75u);
    const size_t cut = GetParam().cut->at(bytes, units);
    ASSERT_LE(cut, bytes.size());
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(bytes.size()));
    TempDir dir("cutmapless");
    const std::string cutPath =
        WriteScratch(dir, std::string("cut.") + (s.file + std::string(s.file).rfind('.') + 1),
                     std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)));
    // ffmpeg lists the cut picture too, with the bytes the source has.
    const std::vector<std::string> cutVideo = PacketDigests(cutPath, "v:0");
    ASSERT_FALSE(cutVideo.empty());
    size_t whole = cutVideo.size();
    if (cut < bytes.size()) {
        ASSERT_LE(cutVideo.size(), sourceVideo.size());
        ASSERT_NE(cutVideo.back(), sourceVideo[cutVideo.size() - 1]) << "the cut falls between pictures";
        --whole;
    }
    for (const char* target : {"ts", "ps", "mp4", "mvq"}) {
        SCOPED_TRACE(target);
        const std::string out = dir.file(std::string("out.") + target);
        const ProcessResult run = RunTool({cutPath, out, target});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const bool named = run.err.find("ends inside a frame") != std::string::npos;
        EXPECT_EQ(named, cut < bytes.size()) << run.err;
        const std::string judged = FfmpegReadable(out, target, dir.file(std::string("back_") + target + ".ts"));
        ASSERT_FALSE(judged.empty());
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(judged), "");
        // The source's pictures, index by index, up to the cut one.
        const std::vector<std::string> video = PacketDigests(judged, "v:0");
        EXPECT_EQ(video.size(), whole);
        EXPECT_TRUE(IsPrefix(video, sourceVideo));
    }
    for (const char* target : {"avi", "flv", "asf"}) {
        SCOPED_TRACE(target);
        const ProcessResult run = RunTool({cutPath, dir.file(std::string("out.") + target), target});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("(MPEG-1/2 video) of " + cutPath + " is not carried by " + target), std::string::npos)
            << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutMaplessProgramStream, ::testing::ValuesIn(MaplessCases()),
                         [](const ::testing::TestParamInfo<MaplessCase>& info) {
                             return std::string(info.param.source->name) + "_" + info.param.cut->name;
                         });

}  // namespace

// A stretch cut out of the middle of a recording (40 % of its bytes): the
// frames on both sides arrive at their source times, the frames the cut
// took are counted as missing (exit 2), one by one as the source's numbers
// or clock tell, and frames whose bytes the cut touched are left out and
// counted with them. ffmpeg's own ASF file of a transport stream (B
// pictures, AAC) goes on at the next data packet after the cut; our own MVQ
// recording without sound at the next frame.
namespace {

// A recording's decoded pictures, in the order shown.
std::vector<TimedPicture> TimedPictures(const std::string& path)
{
    const remuxel_test::ProcessResult r = remuxel_test::ffmpegVideoMd5s(path);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return TimedPicturesOf(r.out);
}

// The picture shown at `time` (within 2 ms), or null.
const TimedPicture* At(const std::vector<TimedPicture>& pictures, double time)
{
    for (const TimedPicture& p : pictures)
        if (std::fabs(p.time - time) <= 0.002)
            return &p;
    return nullptr;
}

enum class MiddleKind { kAsfCopy, kMvqPicturesOnly };

struct MiddleCutFacts {
    std::string cutPath;                // the source with its middle cut out
    std::vector<TimedPicture> source;   // the whole source's pictures
    // Pictures an outside reader of the cut source shows as the source's,
    // and the times up to which and from which nothing a picture there
    // needs was lost; the pictures between may be shown damaged (or not
    // at all: ffmpeg drops pictures whose references it never had).
    std::vector<TimedPicture> whole;
    double damagedFrom = 0;
    double damagedTo = 0;
};

MiddleCutFacts MakeMiddleCut(MiddleKind kind, const remuxel_test::TempDir& dir)
{
    MiddleCutFacts f;
    std::string source;
    std::string judged;
    if (kind == MiddleKind::kAsfCopy) {
        const std::string ts = cachedFixture(
            "middle_cut_h264_aac.ts",
            Cat({LavfiPicture("4", "25", "160x96"), LavfiTone("4"), X264Video("20", "2"), AacAudio("96k"), {"-f", "mpegts"}}));
        source = cachedFixture("middle_cut_h264_aac.asf", {"-i", ts, "-c", "copy", "-f", "asf"});
        judged = source;
    } else {
        judged = cachedFixture("middle_cut_h264.ts", Cat({LavfiPicture("4", "25", "160x96"), X264Video("10"), {"-f", "mpegts"}}));
        source = ConvertedFixture(judged, "mvq");
    }
    if (source.empty() || judged.empty())
        return f;
    const std::vector<uint8_t> bytes = remuxel_test::readFile(source);
    const size_t a = bytes.size() * 3 / 10;
    const size_t b = bytes.size() * 7 / 10;
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(a));
    cut.insert(cut.end(), bytes.begin() + long(b), bytes.end());
    f.cutPath = WriteScratch(dir, kind == MiddleKind::kAsfCopy ? "middle.asf" : "middle.mvq", cut);
    f.source = TimedPictures(judged);
    if (kind == MiddleKind::kAsfCopy) {
        // What ffmpeg decodes from the cut file as the source has it.
        for (const TimedPicture& p : TimedPictures(f.cutPath)) {
            const TimedPicture* s = At(f.source, p.time);
            if (s != nullptr && s->md5 == p.md5)
                f.whole.push_back(p);
        }
        f.damagedFrom = f.whole.empty() ? 0 : f.whole.front().time;
        for (size_t i = 1; i < f.whole.size(); ++i)
            if (f.whole[i].time - f.whole[i - 1].time > 0.1) {
                f.damagedFrom = f.whole[i - 1].time;
                f.damagedTo = f.whole[i].time;
            }
        return f;
    }
    // MVQ: the pictures of frames that end before the cut, and those from the
    // first key picture whose frame begins after it (no B pictures: the
    // frames' order is the order shown).
    size_t end = 0;
    size_t picture = 0;
    bool keyAfter = false;
    for (const MvqFrame& frame : SplitMvq(bytes)) {
        const size_t begin = end;
        end += frame.bytes.size();
        if (!frame.isVideoKey() && !frame.isVideoP())
            continue;
        if (picture >= f.source.size())
            break;
        if (!keyAfter && begin >= b && frame.isVideoKey()) {
            keyAfter = true;
            f.damagedTo = f.source[picture].time;
        }
        if (end <= a || keyAfter)
            f.whole.push_back(f.source[picture]);
        if (end <= a)
            f.damagedFrom = f.source[picture].time;
        ++picture;
    }
    return f;
}

struct MiddleRow {
    const char* name;
    MiddleKind kind;
    size_t pictures;  // the whole source's
};

const MiddleRow kMiddleRows[] = {
    {"asf_copy_of_a_ts", MiddleKind::kAsfCopy, 100},
    {"mvq_without_sound", MiddleKind::kMvqPicturesOnly, 100},
};

class MiddleCutSource : public ::testing::TestWithParam<MiddleRow> {};

TEST_P(MiddleCutSource, FramesOnBothSidesArriveAndTheLostAreCounted)
{
    const MiddleRow& row = GetParam();
    TempDir dir("middlecut");
    const MiddleCutFacts f = MakeMiddleCut(row.kind, dir);
    ASSERT_FALSE(f.cutPath.empty());
    ASSERT_EQ(f.source.size(), row.pictures);
    ASSERT_GT(f.whole.size(), row.pictures / 3);
    ASSERT_LT(f.whole.size(), row.pictures * 3 / 4);
    ASSERT_GT(f.damagedTo, f.damagedFrom);
    for (const char* target : kSevenTargets) {
        SCOPED_TRACE(target);
        const std::string out = dir.file(std::string("out.") + target);
        const ProcessResult run = RunTool({f.cutPath, out, target});
        ASSERT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("are missing"), std::string::npos) << run.err;
        // An MVQ output of an MVQ source keeps its frames' numbers, and so
        // the gap in them, which reading it back names again.
        std::string judged = out;
        if (std::string(target) == "mvq") {
            judged = dir.file("back.ts");
            const ProcessResult back = RunTool({out, judged, "ts"});
            ASSERT_EQ(back.exitCode, row.kind == MiddleKind::kMvqPicturesOnly ? 2 : 0) << back.err;
        }
        const std::vector<TimedPicture> pictures = TimedPictures(judged);
        ASSERT_FALSE(pictures.empty());
        // Every picture written and every one named lost: the source's, each
        // once. What is left of a frame whose kind the cut took (a trailer
        // without its frame) is named as a frame: without sound, a picture.
        const std::regex named("([0-9]+) (video )?frame\\(s\\)");
        int64_t lost = 0;
        for (auto it = std::sregex_iterator(run.err.begin(), run.err.end(), named); it != std::sregex_iterator(); ++it)
            lost += std::stoll((*it)[1].str());
        const size_t written = ProbeTracks(judged, Untimed::kLeftOut).video.packets;
        if (row.kind == MiddleKind::kMvqPicturesOnly) {
            EXPECT_EQ(int64_t(written) + lost, int64_t(row.pictures)) << run.err;
        } else {
            EXPECT_NEAR(double(written + size_t(CountSaid(run.err, "video"))), double(row.pictures), 1.0) << run.err;
        }
        // Each picture written at a source picture's time, as the source
        // shows it there, but for pictures that needed one the cut took.
        const double shift = pictures.front().time - f.source.front().time;
        for (const TimedPicture& p : pictures) {
            const TimedPicture* s = At(f.source, p.time - shift);
            ASSERT_NE(s, nullptr) << "a picture at " << p.time - shift << " s, where the source has none";
            if (s->time <= f.damagedFrom || s->time >= f.damagedTo) {
                EXPECT_EQ(p.md5, s->md5) << "the picture at " << s->time << " s";
            }
        }
        // Every picture an outside reader shows whole from the cut source.
        for (const TimedPicture& w : f.whole) {
            const TimedPicture* p = At(pictures, w.time + shift);
            EXPECT_TRUE(p != nullptr && p->md5 == w.md5) << "the picture at " << w.time << " s";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, MiddleCutSource, ::testing::ValuesIn(kMiddleRows),
                         [](const ::testing::TestParamInfo<MiddleRow>& info) { return std::string(info.param.name); });

}  // namespace

// A stretch of whole data packets cut out of the middle of ffmpeg's ASF file
// of a transport stream with B pictures (AAC with it): ASF states one time a
// payload, the decoding time, so each picture's presentation time comes from
// the order of the pictures, which the cut breaks. Every picture the cut
// left whole is written at the source's time of it (the transport stream's
// presentation time; decoding times in AVI and ASF, which state no others),
// index by index in decoding order after one constant shift: those decoded
// before the cut keep a time before it whatever pictures after them it took,
// and those after it keep theirs too (in AVI and ASF, the first ones after
// it may be decoded before the gap, at the times of the last ones before it,
// which they give out); AVI and ASF are judged as ffmpeg decodes them as
// well, every picture shown at its source's presentation time. Where the cut took the key picture
// that starts the period the first pictures after it belong to (their order
// counts start over where the cut hides it), those pictures, up to the next
// key picture, which need pictures the cut took in any case, are only
// required after every picture before the cut, each at a time of its own,
// never shown before they are decoded.
namespace {

struct AsfCutRow {
    const char* source;   // the case's name
    const char* fixture;  // the name of the transport stream the ASF file copies, and its recipe
    std::vector<std::string> recipe;
    // The data packets cut out, [from, to), of n; `keys`: the data packets
    // where each key picture begins.
    std::pair<size_t, size_t> (*cut)(size_t n, const std::vector<size_t>& keys);
    bool periodStartLost;
    std::vector<const char*> targets;
};

// The first data packet at or after `at` where a key picture begins.
size_t KeyPacketFrom(const std::vector<size_t>& keys, size_t at)
{
    for (size_t k : keys)
        if (k >= at)
            return k;
    return at;
}

const std::vector<std::string> kB3KeyEachSecond =
    Cat({LavfiPicture("10"), LavfiTone("10"), X264Video("25", "3"), AacAudio("96k"), {"-f", "mpegts"}});

const AsfCutRow kAsfCutRows[] = {
    // Two B pictures a group and one key picture in ten seconds: the cut
    // lies inside one period, whose order counts go on over it.
    {"b2_one_period", "asf_cut_b2_one_period",
     Cat({LavfiPicture("10"), LavfiTone("10"), X264Video("250", "2"), AacAudio("96k"), {"-f", "mpegts"}}),
     [](size_t n, const std::vector<size_t>&) { return std::make_pair(n * 3 / 10, n * 7 / 10); }, false, kSevenTargets},
    // Three B pictures a group in a pyramid, a key picture a second: the
    // cut ends where a key picture begins ...
    {"b3_up_to_a_key_picture", "asf_cut_b3_key_each_second", kB3KeyEachSecond,
     [](size_t n, const std::vector<size_t>& keys) { return std::make_pair(n * 3 / 10, KeyPacketFrom(keys, n * 7 / 10)); },
     false, kSevenTargets},
    // ... or a few data packets after, inside the period whose key picture
    // it took.
    {"b3_into_a_period", "asf_cut_b3_key_each_second", kB3KeyEachSecond,
     [](size_t n, const std::vector<size_t>& keys) {
         return std::make_pair(n * 3 / 10, KeyPacketFrom(keys, n * 7 / 10) + 4);
     },
     true, kSevenTargets},
};

// Where the Data Object's first data packet begins: behind its 50-byte header.
size_t AsfDataStart(const std::vector<uint8_t>& asf)
{
    static const uint8_t kDataObject[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                            0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    const auto at = std::search(asf.begin(), asf.end(), std::begin(kDataObject), std::end(kDataObject));
    return at == asf.end() ? 0 : static_cast<size_t>(at - asf.begin()) + 50;
}

struct AsfCutFacts {
    std::string ts;                // the source's pictures' times
    std::vector<uint8_t> asf;      // the whole ASF file
    std::vector<std::string> video;  // its pictures, ffprobe's digests, decoding order
    std::vector<bool> key;           // each picture a key picture
    std::vector<size_t> keyPackets;  // the data packets where key pictures begin
    size_t dataStart = 0;
    size_t packetSize = 0;
};

AsfCutFacts MakeAsfCutFacts(const AsfCutRow& row)
{
    AsfCutFacts f;
    f.ts = cachedFixture(std::string(row.fixture) + ".ts", row.recipe);
    if (f.ts.empty())
        return f;
    const std::string asf = cachedFixture(std::string(row.fixture) + ".asf", {"-i", f.ts, "-c", "copy", "-f", "asf"});
    if (asf.empty())
        return f;
    f.asf = remuxel_test::readFile(asf);
    f.dataStart = AsfDataStart(f.asf);
    f.packetSize = AsfPacketSize(f.asf);
    f.video = PacketDigests(asf, "v:0");
    const nlohmann::json j =
        remuxel_test::ffprobeJson({"-select_streams", "v:0", "-show_entries", "packet=pos,flags", "-show_packets", asf});
    for (const auto& p : j.value("packets", nlohmann::json::array())) {
        f.key.push_back(p.value("flags", "").find('K') != std::string::npos);
        if (f.key.back() && f.packetSize > 0)
            f.keyPackets.push_back((std::stoull(p.value("pos", "0")) - f.dataStart) / f.packetSize);
    }
    return f;
}

// The pictures' times as ffmpeg decodes and shows them, in the order shown
// (NaN where it gives none).
std::vector<double> ShownPictureTimes(const std::string& path)
{
    std::vector<double> times;
    const nlohmann::json j = remuxel_test::ffprobeJson(
        {"-select_streams", "v:0", "-show_frames", "-show_entries", "frame=best_effort_timestamp_time", path});
    for (const auto& f : j.value("frames", nlohmann::json::array())) {
        const std::string t = f.value("best_effort_timestamp_time", "");
        times.push_back(t.empty() || t == "N/A" ? NAN : std::stod(t));
    }
    return times;
}

// The most pictures after the cut that give out pictures before it: the
// reordering depth of the rows' streams.
constexpr size_t kMostGivenOut = 3;

class AsfCutPictureTimes : public ::testing::TestWithParam<RowTarget<AsfCutRow>> {};

TEST_P(AsfCutPictureTimes, EveryPictureOnEitherSideKeepsItsSourceTime)
{
    const AsfCutRow& row = *GetParam().row;
    const std::string target = GetParam().target;
    const AsfCutFacts f = MakeAsfCutFacts(row);
    ASSERT_FALSE(f.asf.empty());
    ASSERT_GT(f.packetSize, 0u);
    ASSERT_GT(f.dataStart, 0u);
    const TrackProbe& source = SourceProbe(f.ts, Untimed::kLeftOut);
    ASSERT_EQ(source.video.packets, 250u);
    ASSERT_EQ(f.video.size(), 250u);
    const size_t packets = (f.asf.size() - f.dataStart) / f.packetSize;
    const auto [from, to] = row.cut(packets, f.keyPackets);
    ASSERT_LT(from, to);
    ASSERT_LT(to, packets);
    SCOPED_TRACE("data packets " + std::to_string(from) + " to " + std::to_string(to) + " of " + std::to_string(packets) +
                 " cut out");
    std::vector<uint8_t> cut(f.asf.begin(), f.asf.begin() + long(f.dataStart + from * f.packetSize));
    cut.insert(cut.end(), f.asf.begin() + long(f.dataStart + to * f.packetSize), f.asf.end());
    TempDir dir("asfcuttimes");
    const std::string cutPath = WriteScratch(dir, "cut.asf", cut);

    // The pictures the cut left whole, as ffprobe reads them from it: a run
    // before the cut, then one after it.
    std::vector<size_t> kept;
    for (const std::string& digest : PacketDigests(cutPath, "v:0")) {
        const auto at = std::find(f.video.begin(), f.video.end(), digest);
        if (at != f.video.end())
            kept.push_back(static_cast<size_t>(at - f.video.begin()));
    }
    ASSERT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    size_t before = 0;  // pictures before the cut
    while (before + 1 < kept.size() && kept[before + 1] == kept[before] + 1)
        ++before;
    ++before;
    ASSERT_GT(before, 50u);
    ASSERT_LT(before + 50, kept.size());
    // Pictures after the cut that need its start, up to the next key picture.
    size_t firstExact = before;
    if (row.periodStartLost) {
        while (firstExact < kept.size() && !f.key[kept[firstExact]])
            ++firstExact;
        ASSERT_GT(firstExact, before) << "the cut ends at a key picture";
        ASSERT_LT(firstExact, kept.size());
    }

    const std::string out = dir.file("out." + target);
    const ProcessResult run = RunTool({cutPath, out, target});
    ASSERT_EQ(run.exitCode, 2) << run.err;
    const std::string judged = FfmpegReadable(out, target, dir.file("back.ts"));
    ASSERT_FALSE(judged.empty());
    const ProbedTrack got = ProbeTracks(judged, Untimed::kLeftOut).video;
    ASSERT_EQ(got.packets, kept.size());
    ASSERT_EQ(got.times.size(), kept.size());
    // AVI and ASF state one time per picture, in decoding order.
    const bool decodingOnly = target == "avi" || target == "asf";
    const std::vector<double>& want = decodingOnly ? source.video.decoding : source.video.times;
    const double shift = got.times[0] - want[kept[0]];
    double lastBefore = -1e9;
    for (size_t k = 0; k < before; ++k)
        lastBefore = std::max(lastBefore, got.times[k]);
    std::set<double> shown;
    size_t wrong = 0;
    for (size_t k = 0; k < kept.size(); ++k) {
        const double expected = want[kept[k]] + shift;
        EXPECT_TRUE(shown.insert(std::round(got.times[k] * 1000)).second) << "two pictures at " << got.times[k] << " s";
        EXPECT_LE(got.decoding[k], got.times[k] + 1e-9) << "picture " << kept[k] << " shown before it is decoded";
        // In AVI and ASF the first pictures after the cut give out the last
        // ones before it, and are decoded at their times, before the gap.
        const bool givesOut = decodingOnly && k >= before && k < before + kMostGivenOut &&
                              got.times[k] < expected && got.times[k] > lastBefore;
        if (k >= before && k < firstExact) {
            EXPECT_GT(got.times[k], lastBefore) << "picture " << kept[k];
        } else if (givesOut) {
            continue;
        } else if (!(std::fabs(got.times[k] - expected) <= 0.0015) && ++wrong <= 5) {
            ADD_FAILURE() << "picture " << kept[k] << (k < before ? ", before the cut," : ", after the cut,") << " at "
                          << got.times[k] - shift << " s, the source's " << want[kept[k]] << " s";
        }
    }
    EXPECT_EQ(wrong, 0u);

    // AVI and ASF state no presentation times: a reader shows each picture as
    // its decoder gives it out, so the pictures' decoding places must give
    // each one out at its source's presentation time, those before the cut
    // before it. Passed over: the pictures after the cut that need its start,
    // and the last ones, which the decoder holds to the end without a time.
    if (!decodingOnly)
        return;
    const std::vector<double> shownTimes = ShownPictureTimes(judged);
    const size_t untimed = size_t(std::count_if(shownTimes.begin(), shownTimes.end(), [](double t) { return std::isnan(t); }));
    EXPECT_LE(untimed, 4u);
    std::vector<double> expected;
    for (size_t k = 0; k < kept.size(); ++k)
        expected.push_back(source.video.times[kept[k]] + shift);
    std::vector<double> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    const double heldToTheEnd = sorted[sorted.size() - 1 - std::min(untimed, sorted.size() - 1)];
    // Where the cut took the key picture the first pictures after it need,
    // ffmpeg's decoder gives out nothing for those, and the last pictures
    // before the cut that they would give out come only with the next key
    // picture: not judged here.
    std::vector<double> beforeCut(expected.begin(), expected.begin() + long(before));
    std::sort(beforeCut.begin(), beforeCut.end());
    const double givenOutAfterTheCut =
        row.periodStartLost ? beforeCut[beforeCut.size() - std::min(kMostGivenOut, beforeCut.size())] : INFINITY;
    size_t notShown = 0;
    for (size_t k = 0; k < kept.size(); ++k) {
        if ((k >= before && k < firstExact) || expected[k] > heldToTheEnd ||
            (k < before && expected[k] >= givenOutAfterTheCut))
            continue;
        if (Nearest(shownTimes, expected[k]) > 0.0015 && ++notShown <= 5)
            ADD_FAILURE() << "picture " << kept[k] << (k < before ? ", before the cut," : ", after the cut,")
                          << " not shown at its time, the source's " << source.video.times[kept[k]] << " s";
    }
    EXPECT_EQ(notShown, 0u) << "pictures not shown at their source times";
}

INSTANTIATE_TEST_SUITE_P(Cuts, AsfCutPictureTimes, ::testing::ValuesIn(CasesOfRows(kAsfCutRows)), RowTargetName());

}  // namespace
