// The verdict on a whole conversion: damaged and special sources through
// remux-file into the targets, each with the exit status, the cause and the
// count its message names, and whether an output stays (checked against
// ffprobe where one does); and the tally's rules on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "ConvTally.h"
#include "MediaVocabulary.h"
#include "TrackProbe.h"
#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;
using Tavemo::Lindqual::LQFrameInfo;
using Tavemo::Veltrane::ConvOutcome;
using Tavemo::Veltrane::ConvTally;

namespace {

using Bytes = std::vector<uint8_t>;

// An ffmpeg command line: the inputs, then what makes the output of them.
std::vector<std::string> InputsThen(const std::vector<std::string>& inputs, std::vector<std::string> tail)
{
    tail.insert(tail.begin(), inputs.begin(), inputs.end());
    return tail;
}

void PutTimeStamp(Bytes& out, uint8_t prefix, uint64_t t)
{
    out.insert(out.end(), {static_cast<uint8_t>(prefix | ((t >> 29) & 0x0E) | 1), static_cast<uint8_t>(t >> 22),
                           static_cast<uint8_t>(((t >> 14) & 0xFE) | 1), static_cast<uint8_t>(t >> 7),
                           static_cast<uint8_t>(((t << 1) & 0xFE) | 1)});
}

// An MPEG-2 pack header at the system clock `scr` (90 kHz).
void PutPack(Bytes& out, uint64_t scr)
{
    out.insert(out.end(), {0x00, 0x00, 0x01, 0xBA});
    out.insert(out.end(), {static_cast<uint8_t>(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 3)),
                           static_cast<uint8_t>(scr >> 20),
                           static_cast<uint8_t>(((scr >> 12) & 0xF8) | 4 | ((scr >> 13) & 3)),
                           static_cast<uint8_t>(scr >> 5), static_cast<uint8_t>(((scr << 3) & 0xF8) | 4)});
    out.insert(out.end(), {0x01, 0x01, 0x89, 0xC3, 0xF8});
}

void PutPes(Bytes& out, uint8_t streamId, uint64_t pts, const Bytes& payload)
{
    const size_t length = 3 + 5 + payload.size();
    out.insert(out.end(), {0x00, 0x00, 0x01, streamId, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                           0x80, 0x80, 5});
    PutTimeStamp(out, 0x20, pts);
    out.insert(out.end(), payload.begin(), payload.end());
}

// G.711 A-law in a program stream whose map names only that audio, in PES
// packets of 20 ms (`count` of them) from 1 s on; `pictures` are put in as
// video PES packets in the middle, as a damaged recorder leaves stray ones,
// and the PES packets `stray` names carry their stamp moved by so many 90 kHz
// ticks.
Bytes G711ProgramStream(const std::vector<Bytes>& pictures, int count = 100,
                        const std::map<int, int64_t>& stray = {})
{
    const Bytes map = {0x00, 0x00, 0x01, 0xBC, 0x00, 0x0E, 0xE0, 0xFF, 0x00, 0x00, 0x00, 0x04, 0x90, 0xC0, 0x00, 0x00,
                       0x00, 0x00, 0x00, 0x00};
    Bytes ps;
    for (int i = 0; i < count; ++i) {
        const uint64_t pts = 90000 + uint64_t(i) * 1800;
        PutPack(ps, pts);
        if (i % 25 == 0)
            ps.insert(ps.end(), map.begin(), map.end());
        if (i == count / 2)
            for (size_t k = 0; k < pictures.size(); ++k)
                PutPes(ps, 0xE0, pts + k * 3600, pictures[k]);
        Bytes samples(160);
        for (int k = 0; k < 160; ++k)
            samples[k] = static_cast<uint8_t>(0xD5 ^ ((i * 160 + k) & 0x3F));
        const auto moved = stray.find(i);
        PutPes(ps, 0xC0, moved == stray.end() ? pts : uint64_t(int64_t(pts) + moved->second), samples);
    }
    return ps;
}

// The 25 pictures of a second of ffmpeg's H.264 (one key picture, no
// B-pictures), each with its access unit delimiter.
std::vector<Bytes> H264Pictures()
{
    const std::string raw =
        cachedFixture("verdict_aud.h264", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-c:v",
                                           "libx264", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-x264-params",
                                           "aud=1", "-f", "h264"});
    const Bytes data = remuxel_test::readFile(raw);
    const Bytes aud = {0x00, 0x00, 0x00, 0x01, 0x09};
    std::vector<size_t> starts;
    for (size_t i = 0; i + aud.size() <= data.size(); ++i)
        if (std::equal(aud.begin(), aud.end(), data.begin() + static_cast<std::ptrdiff_t>(i)))
            starts.push_back(i);
    starts.push_back(data.size());
    std::vector<Bytes> pictures;
    for (size_t k = 0; k + 1 < starts.size(); ++k)
        pictures.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                              data.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]));
    EXPECT_EQ(pictures.size(), 25u);
    return pictures;
}

// Pictures 5 to 7: inter pictures, without the parameter sets or a key
// picture before them.
std::vector<Bytes> StrayPictures()
{
    const std::vector<Bytes> all = H264Pictures();
    return all.size() < 8 ? std::vector<Bytes>{} : std::vector<Bytes>(all.begin() + 5, all.begin() + 8);
}

// One transport packet of `pid` carrying payload[0 .. n) (n <= 184), an
// adaptation field of stuffing before a short one.
void PutTsPacket(Bytes& ts, uint16_t pid, bool unitStart, uint8_t& counter, const uint8_t* payload, size_t n)
{
    const size_t at = ts.size();
    ts.resize(at + 188, 0xFF);
    uint8_t* p = ts.data() + at;
    p[0] = 0x47;
    p[1] = static_cast<uint8_t>((unitStart ? 0x40 : 0) | (pid >> 8));
    p[2] = static_cast<uint8_t>(pid);
    p[3] = static_cast<uint8_t>((n < 184 ? 0x30 : 0x10) | counter);
    counter = static_cast<uint8_t>((counter + 1) & 0x0F);
    if (n < 184) {
        p[4] = static_cast<uint8_t>(183 - n);
        if (n < 183)
            p[5] = 0x00;
    }
    std::copy(payload, payload + n, p + 188 - n);
}

// A section (table_id up to the last byte before the CRC) in a packet of its own.
void PutSection(Bytes& ts, uint16_t pid, Bytes section)
{
    const uint32_t crc = remuxel_test::mpegCrc32(section.data(), section.size());
    for (int b = 0; b < 4; ++b)
        section.push_back(static_cast<uint8_t>(crc >> (24 - 8 * b)));
    section.insert(section.begin(), 0x00);  // pointer_field
    uint8_t counter = 0;
    PutTsPacket(ts, pid, true, counter, section.data(), section.size());
}

// The H.264 pictures in a transport stream (PMT on 0x1000, video on 0x100),
// one unbounded PES each, 40 ms apart; picture 12 carries filler data that
// makes it 33 MiB, past the largest picture a reader assembles.
Bytes TsWithOverSizePicture()
{
    Bytes ts;
    PutSection(ts, 0, {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xF0, 0x00});
    PutSection(ts, 0x1000, {0x02, 0xB0, 0x12, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x00, 0xF0, 0x00, 0x1B, 0xE1,
                            0x00, 0xF0, 0x00});
    const std::vector<Bytes> pictures = H264Pictures();
    uint8_t counter = 0;
    for (size_t k = 0; k < pictures.size(); ++k) {
        Bytes pes = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05};
        PutTimeStamp(pes, 0x20, 90000 + k * 3600);
        pes.insert(pes.end(), pictures[k].begin(), pictures[k].end());
        if (k == 12) {
            // A filler data NAL unit: 0xFF bytes and the stop bit.
            pes.insert(pes.end(), {0x00, 0x00, 0x00, 0x01, 0x0C});
            pes.resize(pes.size() + (33u << 20), 0xFF);
            pes.push_back(0x80);
        }
        for (size_t at = 0; at < pes.size(); at += 184)
            PutTsPacket(ts, 0x100, at == 0, counter, pes.data() + at, std::min<size_t>(184, pes.size() - at));
    }
    return ts;
}

const SourceRecipe kH264Aac = {"h264_aac", "libx264", "aac"};
const SourceRecipe kH264Mp2 = {"h264_mp2", "libx264", "mp2"};

std::string Source(const std::string& kind);

// Our MVQ file of the H.264 and AAC source whose audio frames state another
// codec (encode type `code`) in their audio records, as a recorder of that
// codec writes them.
Bytes MvqWithAudioCode(uint8_t code)
{
    TempDir dir("verdictmvqaudio");
    const std::string mvq = dir.file("whole.mvq");
    EXPECT_EQ(RunTool({TsSource(kH264Aac), mvq, "mvq"}).exitCode, 0);
    std::vector<MvqFrame> frames = SplitMvq(remuxel_test::readFile(mvq));
    size_t audio = 0;
    for (MvqFrame& f : frames) {
        if (!f.isAudio())
            continue;
        // The records of an audio frame our writer makes: format (0x83, the
        // code in its byte 2), bit rate (0x8C, the code in its byte 3) and
        // check (0x88).
        for (size_t r = 24; r < f.payloadOffset();) {
            const uint8_t tag = f.bytes[r];
            EXPECT_TRUE(tag == 0x83 || tag == 0x8C || tag == 0x88) << int(tag);
            if (tag == 0x83)
                f.bytes[r + 2] = code;
            if (tag == 0x8C)
                f.bytes[r + 3] = code;
            r += tag == 0x83 ? 4 : 8;
        }
        f.Seal();
        ++audio;
    }
    EXPECT_GT(audio, 0u);
    return JoinMvq(frames);
}

std::string MakeSource(const std::string& kind)
{
    std::string path;
    if (kind == "stray pictures") {
        path = ScratchFixture("verdict_stray.ps", G711ProgramStream(StrayPictures()));
    } else if (kind == "over-size picture") {
        path = ScratchFixture("verdict_oversize.ts", TsWithOverSizePicture());
    } else if (kind == "over-size sample") {
        path = cachedFixture("verdict_oversize.mp4", {"-i", Source("over-size picture"), "-c", "copy", "-f", "mp4"});
    } else if (kind == "damaged stream header") {
        // The AVI stream header's type "vids" with one byte changed.
        Bytes avi = remuxel_test::readFile(cachedFixture(
            "verdict_mjpeg.avi",
            {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-c:v", "mjpeg", "-f", "avi"}));
        const std::string vids = "vids";
        const auto at = std::search(avi.begin(), avi.end(), vids.begin(), vids.end());
        EXPECT_NE(at, avi.end());
        at[3] = 't';
        path = ScratchFixture("verdict_vidt.avi", avi);
    } else if (kind == "key picture marked inter") {
        // Our MVQ file whose first key picture is marked as an inter picture
        // (its type byte changed, the header sum made again): a writer that
        // starts with a key picture has no use for the first second.
        TempDir dir("verdictmvq");
        const std::string mvq = dir.file("whole.mvq");
        EXPECT_EQ(RunTool({TsSource(kH264Aac), mvq, "mvq"}).exitCode, 0);
        std::vector<MvqFrame> frames = SplitMvq(remuxel_test::readFile(mvq));
        for (MvqFrame& f : frames) {
            if (f.isVideoKey()) {
                f.bytes[4] = 0xFC;
                f.Seal();
                break;
            }
        }
        path = ScratchFixture("verdict_inter_key.mvq", JoinMvq(frames));
    } else if (kind == "key pictures flipped") {
        // Our MVQ file with a byte flipped in the slices of each of its two
        // key pictures: each fails its check, but its parameter sets are
        // whole, so every target writes it, and names it as written damaged.
        TempDir dir("verdictmvqkeys");
        const std::string mvq = dir.file("whole.mvq");
        EXPECT_EQ(RunTool({TsSource(kH264Aac), mvq, "mvq"}).exitCode, 0);
        std::vector<MvqFrame> frames = SplitMvq(remuxel_test::readFile(mvq));
        for (MvqFrame& f : frames)
            if (f.isVideoKey())
                f.payload()[f.payloadLength() - f.payloadLength() / 4] ^= 0x21;
        path = ScratchFixture("verdict_flipped_keys.mvq", JoinMvq(frames));
    } else if (kind == "sorenson") {
        path = cachedFixture("verdict_sorenson.flv", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2",
                                                      "-c:v", "flv1", "-f", "flv"});
    } else if (kind == "mjpeg with a-law") {
        path = cachedFixture("verdict_mjpeg_alaw.avi",
                             {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=8000:duration=2", "-c:v", "mjpeg", "-c:a", "pcm_alaw",
                              "-f", "avi"});
    } else if (kind == "mp4 without moov") {
        const Bytes whole = remuxel_test::readFile(
            cachedFixture("verdict_whole.mp4", {"-i", TsSource(kH264Aac), "-c", "copy", "-f", "mp4"}));
        path = ScratchFixture("verdict_no_moov.mp4", Bytes(whole.begin(), whole.begin() + long(whole.size() / 2)));
    } else if (kind == "amr audio") {
        path = ScratchFixture("verdict_amr.mvq", MvqWithAudioCode(15));
    } else if (kind == "g729 audio") {
        path = ScratchFixture("verdict_g729.mvq", MvqWithAudioCode(8));
    } else if (kind == "mp2") {
        path = TsSource(kH264Mp2);
    } else if (kind == "flipped bytes") {
        // One byte in a hundred flipped, at a fixed seed.
        Bytes ts = remuxel_test::readFile(TsSource(kH264Aac));
        remuxel_test::Rng rng(48);
        for (size_t n = 0; n < ts.size() / 100; ++n)
            ts[rng.below(ts.size())] ^= static_cast<uint8_t>(1u << rng.below(8));
        path = ScratchFixture("verdict_flipped.ts", ts);
    }
    EXPECT_FALSE(path.empty()) << kind;
    return path;
}

// The sources of the table, made once per test program.
std::string Source(const std::string& kind)
{
    static remuxel_test::MadeOnce sources;
    return sources.get(kind, [&] { return MakeSource(kind); });
}

struct Row {
    const char* source;
    const char* target;
    int exitCode;
    std::vector<std::string> message;  // parts the message holds
    std::vector<std::string> notSaid;  // parts it must not hold
    int pictures;                      // in the output (-1: not checked); none is left after status 1
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.source << " to " << row.target; }

class Verdicts : public ::testing::TestWithParam<Row> {};

TEST_P(Verdicts, StatusCauseCountAndOutput)
{
    const Row& row = GetParam();
    const std::string source = Source(row.source);
    TempDir dir("verdict");
    const std::string out = dir.file(std::string("out.") + row.target);
    const ProcessResult run = RunTool({source, out, row.target});
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    for (const std::string& part : row.message) {
        EXPECT_NE(run.err.find(part), std::string::npos) << "missing \"" << part << "\" in: " << run.err;
    }
    for (const std::string& part : row.notSaid) {
        EXPECT_EQ(run.err.find(part), std::string::npos) << "\"" << part << "\" in: " << run.err;
    }
    if (row.exitCode == 1) {
        EXPECT_FALSE(std::filesystem::exists(out)) << "a failed run leaves no output";
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(out));
    if (row.pictures >= 0) {
        EXPECT_EQ(ProbeCounts(out).videoFrames, row.pictures);
    }
}

// ffprobe, too, finds three pictures in the three stray packets.
const std::vector<std::string> kNoVideo = {"gives no video that", "need a video stream", "3 video frame(s)"};

const std::vector<std::string> kWrittenDamaged = {"2 video frame(s) (H.264) of",
                                                   "are damaged and were written as they are"};

const Row kRows[] = {
    // An audio-only recording with three stray inter pictures: the targets
    // that hold nothing without pictures fail as for a clean audio-only
    // source; the others keep the audio and name the lost pictures.
    {"stray pictures", "mp4", 1, kNoVideo, {}, -1},
    {"stray pictures", "flv", 1, kNoVideo, {}, -1},
    {"stray pictures", "avi", 1, kNoVideo, {}, -1},
    {"stray pictures", "asf", 1, kNoVideo, {}, -1},
    {"stray pictures", "ts", 2, {"3 video frame(s)", "could not be converted (damaged"}, {"not carried"}, -1},
    // Video of a codec the damaged header leaves unknown: nothing is written.
    {"damaged stream header", "mvq", 1, {"a codec this program does not know"}, {}, -1},
    {"damaged stream header", "ts", 1, {"a codec this program does not know"}, {}, -1},
    // The first second's pictures, which no key picture starts, are lost
    // and counted, all 25 of them.
    {"key picture marked inter", "flv", 2, {"25 video frame(s) (H.264) of", "could not be converted"}, {"not carried"}, 25},
    {"key picture marked inter", "mp4", 2, {"25 video frame(s) (H.264) of", "could not be converted"}, {"not carried"}, 25},
    {"key picture marked inter", "asf", 2, {"25 video frame(s) (H.264) of", "could not be converted"}, {"not carried"}, 25},
    {"key picture marked inter", "ts", 2, {"25 video frame(s) (H.264) of", "could not be converted"}, {"not carried"}, 25},
    // Sound that no target carries, named by the codec table's names (codes
    // 15 and 8); the pictures are kept.
    {"amr audio", "ts", 2, {"the audio (AMR) of", "not carried by ts"}, {"G.726"}, 50},
    {"g729 audio", "avi", 2, {"the audio (G.729) of", "not carried by avi"}, {"G.722"}, 50},
    // Damaged key pictures that start the pictures after them are written,
    // in every target, and named as such: nothing was lost.
    {"key pictures flipped", "ts", 2, kWrittenDamaged, {"could not be converted", "missing"}, 50},
    {"key pictures flipped", "mp4", 2, kWrittenDamaged, {"could not be converted", "missing"}, 50},
    {"key pictures flipped", "mvq", 2, kWrittenDamaged, {"could not be converted", "missing"}, -1},
    // Sorenson H.263 has no place in MVQ: refused, not a silent empty file.
    {"sorenson", "mvq", 1, {"the video (Sorenson H.263)", "not carried by mvq", "nothing was written"}, {}, -1},
    // Pictures TS and PS cannot hold, with sound they re-encode (whose
    // encoder the pictures would otherwise wait for): refused before anything
    // is written.
    {"mjpeg with a-law", "ts", 1, {"the video (Motion JPEG)", "not carried by ts", "nothing was written"}, {}, -1},
    {"mjpeg with a-law", "ps", 1, {"the video (Motion JPEG)", "not carried by ps", "nothing was written"}, {}, -1},
    // No index: nothing can be read, whatever the target.
    {"mp4 without moov", "mp4", 1, {"no frame of", "could be read"}, {"need a video stream"}, -1},
    {"mp4 without moov", "ts", 1, {"no frame of", "could be read"}, {"need a video stream"}, -1},
    // A picture larger than any a reader assembles is lost, and named so;
    // the pictures around it are kept.
    {"over-size picture", "mp4", 2, {"1 video frame(s) (H.264) of", "are missing"}, {"not carried"}, 24},
    {"over-size sample", "ts", 2, {"1 video frame(s) (H.264) of", "are missing"}, {"not carried"}, 24},
    // Damage is named as damage, never as a codec.
    {"flipped bytes", "ts", 2, {"could not be converted (damaged"}, {"not carried", "(a codec"}, -1},
};

INSTANTIATE_TEST_SUITE_P(Rows, Verdicts, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name = std::string(info.param.source) + "_to_" + info.param.target;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// An ASF whose video no target knows (a tag no table names): the video is
// named as such, and the sound arrives whole, every packet of it, in the
// targets that carry sound without pictures. The refused pictures leave the
// front end reading the bytes of every frame after them.
TEST(UnknownVideo, AsfSoundArrivesWholeWithTheRefusalNamed)
{
    // ffmpeg writes no tag it does not know: the "H264" of its bitmap header is changed.
    Bytes asf = remuxel_test::readFile(cachedFixture(
        "verdict_h264.asf", {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=2", "-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-bf", "0", "-g",
                             "25", "-pix_fmt", "yuv420p", "-tag:v", "H264", "-c:a", "aac", "-f", "asf"}));
    const std::string tag = "H264";
    const auto at = std::search(asf.begin(), asf.end(), tag.begin(), tag.end());
    ASSERT_NE(at, asf.end());
    std::copy_n("XXXX", 4, at);
    const std::string source = ScratchFixture("verdict_unknown_tag.asf", asf);
    ASSERT_FALSE(source.empty());
    const StreamCounts want = ProbeCounts(source);
    ASSERT_EQ(want.audioCodec, "aac");
    ASSERT_GT(want.audioPackets, 90);
    for (const char* target : {"ts", "ps", "mvq"}) {
        SCOPED_TRACE(target);
        TempDir dir("unknownvideo");
        const std::string out = dir.file(std::string("out.") + target);
        const ProcessResult run = RunTool({source, out, target});
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("a codec this program does not know"), std::string::npos) << run.err;
        const std::string judged = FfmpegReadable(out, target, dir.file("back.ts"));
        ASSERT_FALSE(judged.empty());
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(judged), "");
        const StreamCounts got = ProbeCounts(judged);
        EXPECT_EQ(got.audioCodec, "aac");
        EXPECT_EQ(got.audioPackets, want.audioPackets);
    }
}

// The audio frames' times of an output: as ffprobe reads them, or for MVQ,
// which it does not read, the frames' own 16-bit millisecond times.
std::vector<double> AudioTimes(const std::string& path)
{
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".mvq") != 0)
        return ProbeTracks(path, Untimed::kLeftOut).audio.times;
    std::vector<double> times;
    for (const MvqFrame& f : SplitMvq(remuxel_test::readFile(path)))
        if (f.isAudio())
            times.push_back((f.bytes[20] | (f.bytes[21] << 8)) / 1000.0);
    return times;
}

// Ten seconds of G.711 in a program stream, two of whose PES packets carry
// stray stamps: 7.44 s back, or eleven minutes ahead (further than a pause
// of the recording is taken to last). TS and PS re-encode the sound and time it by its samples, passing
// over the stray stamps; MVQ, which carries G.711 as it is, times it by the
// same line: every audio frame of each output sits where the clean stream's
// conversion into the same target puts it, and nothing is lost.
TEST(StrayStamps, G711OfAProgramStreamKeepsOneTimeLineInEveryTarget)
{
    TempDir dir("straystamps");
    const std::string clean = WriteScratch(dir, "clean.ps", G711ProgramStream({}, 500));
    const struct {
        const char* name;
        std::map<int, int64_t> stray;
    } rows[] = {
        {"two stamps 7.44 s back", {{400, -669600}, {401, -669600}}},
        {"two stamps 11 min ahead", {{250, 59400000}, {251, 59400000}}},
    };
    for (const char* target : {"ts", "ps", "mvq"}) {
        SCOPED_TRACE(target);
        const std::string cleanOut = dir.file(std::string("out_clean.") + target);
        const ProcessResult made = RunTool({clean, cleanOut, target});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const std::vector<double> want = AudioTimes(cleanOut);
        ASSERT_GT(want.size(), 100u);
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            const std::string source = WriteScratch(dir, std::string(row.name) + ".ps",
                                                    G711ProgramStream({}, 500, row.stray));
            const std::string out = dir.file("out_" + std::string(row.name) + "." + target);
            const ProcessResult run = RunTool({source, out, target});
            EXPECT_EQ(run.exitCode, 0) << run.err;
            const std::vector<double> got = AudioTimes(out);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_NEAR(got[i], want[i], 1.5e-3) << "audio frame " << i;
        }
    }
}

// MPEG audio, which the AVI writer does not carry: every audio frame the
// source holds is counted as dropped, as ffprobe counts them.
TEST(VerdictCounts, DroppedAudioIsCountedInCodecFrames)
{
    TempDir dir("verdictmp2");
    const std::string source = Source("mp2");
    const ProcessResult run = RunTool({source, dir.file("out.avi"), "avi"});
    EXPECT_EQ(run.exitCode, 2);
    const int64_t frames = ProbeCounts(source).audioPackets;
    ASSERT_GT(frames, 50);
    EXPECT_NE(run.err.find("the audio (MPEG audio) of"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(": " + std::to_string(frames) + " audio frame(s) dropped"), std::string::npos) << run.err;
    EXPECT_EQ(ProbeCounts(dir.file("out.avi")).videoFrames, 50);
}

// Packets of each kind ffprobe reads from a file: pictures and codec frames.
std::pair<int64_t, int64_t> ProbePackets(const std::string& path)
{
    const nlohmann::json j = remuxel_test::ffprobeJson(
        {"-count_packets", "-show_entries", "stream=codec_type,nb_read_packets", path});
    std::pair<int64_t, int64_t> counts{0, 0};
    for (const auto& s : j.value("streams", nlohmann::json::array())) {
        const int64_t n = s.contains("nb_read_packets") ? std::stoll(s["nb_read_packets"].get<std::string>()) : 0;
        (s.value("codec_type", "") == "video" ? counts.first : counts.second) += n;
    }
    return counts;
}

// Transport streams whose packets were cut out whole. A stretch lost inside
// a GOP is counted by the streams' own clocks: every picture and every audio
// frame it held, not one for the whole stretch. A capture that starts inside
// a GOP loses nothing worth counting; one that holds no key picture at all
// has lost every picture.
TEST(VerdictCounts, LostStretchesCountEveryFrameTheyHeld)
{
    const std::string clean = TsSource(kH264Aac);
    // One key picture for the whole two seconds.
    const std::string oneGop = cachedFixture(
        "verdict_one_gop.ts", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                               "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-bf", "0", "-g",
                               "250", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-f", "mpegts"});
    // Packets [from, to) of a tenth of the file each are removed.
    auto without = [](const std::string& source, const std::string& name, size_t from, size_t to) {
        const Bytes whole = remuxel_test::readFile(source);
        const size_t packets = whole.size() / 188;
        Bytes cut(whole.begin(), whole.begin() + long(packets * from / 10 * 188));
        cut.insert(cut.end(), whole.begin() + long(packets * to / 10 * 188), whole.end());
        return ScratchFixture(name, cut);
    };
    const std::pair<int64_t, int64_t> all = ProbePackets(clean);
    ASSERT_EQ(all.first, 50);
    ASSERT_GT(all.second, 90);
    const struct {
        const char* name;
        std::string source;
        const char* target;
        int exitCode;
        bool counted;  // the frames the cut removed are the count said, within two
    } rows[] = {
        {"clean", clean, "ts", 0, true},
        {"middle two fifths cut out", without(clean, "verdict_middle_cut.ts", 3, 7), "ts", 2, true},
        {"middle two fifths cut out", without(clean, "verdict_middle_cut.ts", 3, 7), "mp4", 2, true},
        {"capture starting inside a GOP", without(clean, "verdict_head_cut.ts", 0, 2), "ts", 0, false},
        {"capture starting inside a GOP", without(clean, "verdict_head_cut.ts", 0, 2), "mp4", 0, false},
        {"no key picture at all", without(oneGop, "verdict_no_key.ts", 0, 2), "ts", 2, false},
        {"no key picture at all", without(oneGop, "verdict_no_key.ts", 0, 2), "mp4", 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " to " + row.target);
        TempDir dir("verdictloss");
        const std::string out = dir.file(std::string("out.") + row.target);
        const ProcessResult run = RunTool({row.source, out, row.target});
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
        const int64_t pictures = CountSaid(run.err, "video");
        const int64_t sound = CountSaid(run.err, "audio");
        const std::pair<int64_t, int64_t> kept = ProbePackets(row.source);
        if (row.counted) {
            // Measured against what the output holds, not what ffprobe reads
            // of the cut source: where the cut ends inside a PES, ffprobe
            // drops the whole AAC frames of its headless tail, which we keep
            // at their times (three frames of this fixture's cut), so they
            // are not missing.
            const std::pair<int64_t, int64_t> written = ProbePackets(out);
            EXPECT_NEAR(pictures, all.first - written.first, 2) << run.err;
            EXPECT_NEAR(sound, all.second - written.second, 2) << run.err;
        } else if (row.exitCode == 0) {
            EXPECT_EQ(run.err.find("could not be converted"), std::string::npos) << run.err;
        } else {
            // Every picture the file holds is lost; its sound is not.
            EXPECT_NEAR(pictures, kept.first, 1) << run.err;
            EXPECT_EQ(sound, 0) << run.err;
        }
        if (row.exitCode == 0 || row.exitCode == 2) {
            EXPECT_TRUE(std::filesystem::exists(out));
        }
    }
}

// A program stream (and an AVI file) that lost the middle two fifths of its
// bytes, from one byte to another inside its packs: the streams' clocks (the
// AVI stream headers' frame counts) count every picture and audio frame the
// stretch held, as ffprobe finds them missing, not one for the whole stretch.
TEST(VerdictCounts, LostStretchesOfProgramStreamsAndAviCountEveryFrame)
{
    const std::vector<std::string> inputs = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4",
                                             "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4"};
    const struct {
        const char* name;
        std::string clean;
        const char* cutName;
        const char* target;
    } rows[] = {
        {"mpeg-2 and mp2 in a program stream",
         cachedFixture("verdict_loss.mpg", InputsThen(inputs, {"-c:v", "mpeg2video", "-g", "12", "-c:a", "mp2",
                                                               "-b:a", "128k", "-f", "vob"})),
         "verdict_middle_cut.mpg", "ts"},
        {"mpeg-2 and mp2 in a program stream",
         cachedFixture("verdict_loss.mpg", InputsThen(inputs, {"-c:v", "mpeg2video", "-g", "12", "-c:a", "mp2",
                                                               "-b:a", "128k", "-f", "vob"})),
         "verdict_middle_cut.mpg", "mp4"},
        // AVI chunks carry no times: the stream headers' frame counts tell
        // how many pictures and audio frames never came.
        {"xvid and mp3 in an avi file",
         cachedFixture("verdict_loss.avi", InputsThen(inputs, {"-c:v", "mpeg4", "-vtag", "xvid", "-g", "12", "-c:a",
                                                               "libmp3lame", "-b:a", "128k", "-f", "avi"})),
         "verdict_middle_cut.avi", "mp4"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " to " + row.target);
        const Bytes whole = remuxel_test::readFile(row.clean);
        ASSERT_GT(whole.size(), 10000u);
        Bytes cut(whole.begin(), whole.begin() + long(whole.size() * 3 / 10));
        cut.insert(cut.end(), whole.begin() + long(whole.size() * 7 / 10 + 700), whole.end());
        const std::string source = ScratchFixture(row.cutName, cut);
        TempDir dir("verdictloss");
        const std::string out = dir.file(std::string("out.") + row.target);
        const ProcessResult run = RunTool({source, out, row.target});
        EXPECT_EQ(run.exitCode, 2) << run.err;
        const std::pair<int64_t, int64_t> all = ProbePackets(row.clean);
        const std::pair<int64_t, int64_t> kept = ProbePackets(source);
        ASSERT_GT(all.first - kept.first, 20);
        ASSERT_GT(all.second - kept.second, 20);
        EXPECT_NEAR(CountSaid(run.err, "video"), all.first - kept.first, 2) << run.err;
        EXPECT_NEAR(CountSaid(run.err, "audio"), all.second - kept.second, 2) << run.err;
        EXPECT_TRUE(std::filesystem::exists(out));
    }
}

// The four-second AVI files the cut tests take apart: "h264_mulaw",
// "mjpeg_pcm", "xvid_mp3". `streamed`: written as into a pipe, where ffmpeg
// cannot go back to fill in the sizes and the frame counts of its header.
std::string CutAviSource(const std::string& name, bool streamed = false)
{
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4",
                                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=4"};
    if (name == "h264_mulaw")
        args.insert(args.end(), {"-c:v", "libx264", "-bf", "0", "-g", "12", "-pix_fmt", "yuv420p", "-c:a", "pcm_mulaw"});
    else if (name == "mjpeg_pcm")
        args.insert(args.end(), {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-c:a", "pcm_s16le"});
    else
        args.insert(args.end(), {"-c:v", "mpeg4", "-vtag", "xvid", "-g", "12", "-c:a", "libmp3lame", "-b:a", "32k"});
    args.insert(args.end(), {"-f", "avi"});
    if (streamed)
        args.insert(args.end(), {"-seekable", "0"});
    return cachedFixture(std::string(streamed ? "verdict_streamed_" : "verdict_cut_") + name + ".avi", args);
}

// AVI files of four seconds that lost the middle two fifths of their movie
// data (header and legacy index kept) or were cut off at three fifths: the
// run exits 2 and counts the pictures and audio frames ffprobe finds missing,
// for audio whose stream header counts chunks (MP3) and samples (G.711 u-law,
// PCM). The whole files, the AVI files this program writes of them, and
// those ffmpeg writes into a pipe (whose headers keep the counts it put there
// before the data) lose nothing.
TEST(VerdictCounts, CutAviFilesCountEveryFrameTheyLost)
{
    // The H.264 and G.711 recording goes into every target: those that
    // re-encode its sound (TS and PS to Layer II) name what was lost by the
    // source's codec, as the others do.
    const std::vector<const char*> sevenTargets = {"ts", "ps", "mp4", "flv", "avi", "asf", "mvq"};
    const struct {
        const char* name;
        std::string clean;
        std::vector<const char*> targets;
        const char* audio;  // the sound's codec as named
    } sources[] = {
        {"h264_mulaw", CutAviSource("h264_mulaw"), sevenTargets, "G.711 mu-law"},
        {"mjpeg_pcm", CutAviSource("mjpeg_pcm"), {"mp4"}, "PCM 16-bit"},
        {"xvid_mp3", CutAviSource("xvid_mp3"), {"mp4"}, nullptr},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.name);
        const Bytes whole = remuxel_test::readFile(source.clean);
        const std::string movi = "movi";
        const std::string idx1 = "idx1";
        const size_t moviAt = size_t(std::search(whole.begin(), whole.end(), movi.begin(), movi.end()) - whole.begin());
        const size_t indexAt = size_t(std::search(whole.begin(), whole.end(), idx1.begin(), idx1.end()) - whole.begin());
        ASSERT_LT(moviAt, indexAt);
        ASSERT_LT(indexAt, whole.size());
        const size_t span = indexAt - moviAt;
        Bytes middle(whole.begin(), whole.begin() + long(moviAt + span * 3 / 10));
        middle.insert(middle.end(), whole.begin() + long(moviAt + span * 7 / 10), whole.end());
        const Bytes head(whole.begin(), whole.begin() + long(whole.size() * 3 / 5));
        TempDir dir("verdictavicut");
        // What this program writes of the whole file, read back.
        const std::string own = dir.file("own.avi");
        const ProcessResult write = RunTool({source.clean, own, "avi"});
        ASSERT_EQ(write.exitCode, 0) << write.err;
        const struct {
            const char* name;
            std::string path;
            int exitCode;
        } rows[] = {
            {"whole", source.clean, 0},
            {"middle cut out", ScratchFixture(std::string("verdict_cut_middle_") + source.name + ".avi", middle), 2},
            {"cut off", ScratchFixture(std::string("verdict_cut_head_") + source.name + ".avi", head), 2},
            {"written by this program", own, 0},
            {"written into a pipe", CutAviSource(source.name, true), 0},
        };
        const std::pair<int64_t, int64_t> all = ProbePackets(source.clean);
        for (const auto& row : rows) {
            for (const char* target : row.exitCode == 0 ? std::vector<const char*>{"mp4"} : source.targets) {
                SCOPED_TRACE(std::string(row.name) + " to " + target);
                const std::string out = dir.file(std::string("out_") + row.name + "." + target);
                const ProcessResult run = RunTool({row.path, out, target});
                EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
                EXPECT_TRUE(std::filesystem::exists(out));
                if (row.exitCode == 0) {
                    EXPECT_EQ(run.err.find("could not be converted"), std::string::npos) << run.err;
                    continue;
                }
                const std::pair<int64_t, int64_t> kept = ProbePackets(row.path);
                ASSERT_GT(all.first - kept.first, 20);
                ASSERT_GT(all.second - kept.second, 5);
                EXPECT_NEAR(CountSaid(run.err, "video"), all.first - kept.first, 2) << run.err;
                EXPECT_NEAR(CountSaid(run.err, "audio"), all.second - kept.second, 2) << run.err;
                if (source.audio != nullptr) {
                    EXPECT_NE(run.err.find(" audio frame(s) (" + std::string(source.audio) + ")"), std::string::npos)
                        << run.err;
                }
            }
        }
    }
}

// A chunk of an AVI file's first movie list: where it starts, whether it is
// a picture or an audio chunk, its number among its stream's chunks and, for
// a picture, whether the legacy index marks it key.
struct AviChunk {
    size_t at;
    bool video;
    bool audio;
    size_t number;
    bool key;
};

std::vector<AviChunk> AviChunks(const Bytes& avi)
{
    const std::string movi = "movi";
    const std::string idx1 = "idx1";
    const size_t moviAt = size_t(std::search(avi.begin(), avi.end(), movi.begin(), movi.end()) - avi.begin());
    const size_t indexAt = size_t(std::search(avi.begin(), avi.end(), idx1.begin(), idx1.end()) - avi.begin());
    std::vector<bool> keys;  // the index's key flags of the pictures, in order
    for (size_t at = indexAt + 8; indexAt + 8 <= avi.size() && at + 16 <= avi.size(); at += 16)
        if (avi[at + 2] == 'd')
            keys.push_back((Le32(&avi[at + 4]) & 0x10) != 0);
    std::vector<AviChunk> chunks;
    size_t entries = 0;  // picture chunks, empty ones too, as the index lists them
    size_t pictures = 0;
    size_t sounds = 0;
    for (size_t at = moviAt + 4; at + 8 <= indexAt && indexAt < avi.size();) {
        const size_t size = Le32(&avi[at + 4]);
        const size_t entry = avi[at + 2] == 'd' ? entries++ : SIZE_MAX;
        // An empty picture chunk (a picture dropped) is no packet to ffprobe.
        const bool video = entry != SIZE_MAX && size > 0;
        const bool audio = avi[at + 2] == 'w' && avi[at + 3] == 'b';
        const size_t number = video ? pictures++ : audio ? sounds++ : 0;
        chunks.push_back({at, video, audio, number, video && entry < keys.size() && keys[entry]});
        at += 8 + ((size + 1) & ~size_t(1));
    }
    return chunks;
}

// The times of `all` without those of the packets [from, to).
std::vector<double> TimesWithout(std::vector<double> all, size_t from, size_t to)
{
    all.erase(all.begin() + long(std::min(from, all.size())), all.begin() + long(std::min(to, all.size())));
    std::sort(all.begin(), all.end());
    return all;
}

// AVI files of four seconds that lost whole chunks from the middle of their
// movie data, from one key picture to another (header and legacy index
// kept). Converted from the file, the parser finds the chunks after the cut
// in the index: every picture after it plays at its source time, the audio
// resumes at the source time of the first audio chunk after it, the lost
// frames are absent, and ffmpeg decodes the output cleanly. Read through a
// pipe the index is out of reach: the frames after the cut come early, but
// the run still ends with 2 and counts what was lost.
TEST(VerdictCounts, AviFramesAfterACutKeepTheirSourceTimes)
{
    for (const char* name : {"h264_mulaw", "xvid_mp3"}) {
        SCOPED_TRACE(name);
        const std::string clean = CutAviSource(name);
        const Bytes whole = remuxel_test::readFile(clean);
        const std::vector<AviChunk> chunks = AviChunks(whole);
        size_t pictures = 0;
        for (const AviChunk& c : chunks)
            pictures += c.video ? 1 : 0;
        // The cut: from the first key picture at three tenths to the first at
        // two thirds of the pictures.
        auto keyFrom = [&](size_t picture) {
            for (size_t i = 0; i < chunks.size(); ++i)
                if (chunks[i].key && chunks[i].number >= picture)
                    return i;
            return chunks.size();
        };
        const size_t a = keyFrom(pictures * 3 / 10);
        const size_t b = keyFrom(pictures * 2 / 3);
        ASSERT_LT(a, b);
        ASSERT_LT(b, chunks.size());
        size_t firstLostSound = SIZE_MAX;
        size_t firstKeptSound = SIZE_MAX;
        for (size_t i = a; i < chunks.size() && firstKeptSound == SIZE_MAX; ++i) {
            if (chunks[i].audio && i >= b)
                firstKeptSound = chunks[i].number;
            else if (chunks[i].audio && firstLostSound == SIZE_MAX)
                firstLostSound = chunks[i].number;
        }
        ASSERT_NE(firstLostSound, SIZE_MAX);
        ASSERT_NE(firstKeptSound, SIZE_MAX);
        const size_t lostPictures = chunks[b].number - chunks[a].number;
        Bytes cut(whole.begin(), whole.begin() + long(chunks[a].at));
        cut.insert(cut.end(), whole.begin() + long(chunks[b].at), whole.end());
        const std::string source = ScratchFixture(std::string("verdict_cut_chunks_") + name + ".avi", cut);
        const TrackProbe& src = SourceProbe(clean, Untimed::kLeftOut);
        ASSERT_EQ(src.video.times.size(), pictures);
        const std::vector<double> pictureTimes = TimesWithout(src.video.times, chunks[a].number, chunks[b].number);
        const double gapStart = src.audio.ends.at(firstLostSound - 1);
        const double gapEnd = src.audio.times.at(firstKeptSound);
        TempDir dir("verdictavichunks");
        for (const char* target : {"ts", "mp4"}) {
            SCOPED_TRACE(target);
            const std::string out = dir.file(std::string("out.") + target);
            const ProcessResult run = RunTool({source, out, target});
            EXPECT_EQ(run.exitCode, 2) << run.err;
            EXPECT_NEAR(CountSaid(run.err, "video"), int64_t(lostPictures), 1) << run.err;
            EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
            const TrackProbe got = ProbeTracks(out, Untimed::kLeftOut);
            std::vector<double> times = got.video.times;
            std::sort(times.begin(), times.end());
            ASSERT_EQ(times.size(), pictureTimes.size());
            // The output's clock starts where the target puts it.
            const double shift = times.front() - pictureTimes.front();
            for (size_t i = 0; i < times.size(); ++i)
                ASSERT_NEAR(times[i] - shift, pictureTimes[i], 0.02) << "picture " << i;
            // The widest step between audio packets is the cut, at its source times.
            std::vector<double> sound = got.audio.times;
            std::sort(sound.begin(), sound.end());
            ASSERT_GT(sound.size(), 10u);
            size_t after = 1;
            for (size_t i = 2; i < sound.size(); ++i)
                if (sound[i] - sound[i - 1] > sound[after] - sound[after - 1])
                    after = i;
            const double step = UsualStep(sound);
            EXPECT_NEAR(sound[after] - shift, gapEnd, step + 0.005);
            EXPECT_LE(sound[after - 1] - shift, gapStart);
            EXPECT_NEAR(sound.back() - shift, src.audio.times.back(), 2 * step + 0.005);
        }
        // Through a pipe.
        const std::string out = dir.file("piped.ts");
        std::string bytes(cut.begin(), cut.end());
        const ProcessResult piped =
            remuxel_test::runProcess({"timeout", "120", REMUXEL_REMUX_FILE, "/dev/stdin", out, "ts"}, bytes);
        EXPECT_EQ(piped.exitCode, 2) << piped.err;
        EXPECT_NEAR(CountSaid(piped.err, "video"), int64_t(lostPictures), 1) << piped.err;
        EXPECT_EQ(ProbeTracks(out, Untimed::kLeftOut).video.times.size(), pictureTimes.size());
    }
}

// AAC in a program stream: each PES holds several ADTS frames, and a stretch
// cut out of the middle counts every frame it held, as ffprobe finds them
// missing, not one for each PES. ffmpeg writes no AAC into a program stream:
// our own writer makes it of ffmpeg's TS. The stretch begins at a pack (and
// ends inside one): an ADTS header the cut spoils makes ffmpeg's parser take
// up to 8 kB of the frames after it for one, which it would then miss.
TEST(VerdictCounts, LostStretchOfAacInAProgramStreamCountsEveryAdtsFrame)
{
    const std::string ts = cachedFixture(
        "verdict_loss_aac.ts",
        {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=44100:duration=4", "-c:v", "libx264", "-threads", "1", "-g", "12", "-pix_fmt",
         "yuv420p", "-c:a", "aac", "-b:a", "128k", "-f", "mpegts"});
    TempDir dir("verdictaac");
    const std::string clean = dir.file("clean.ps");
    ProcessResult run = RunTool({ts, clean, "ps"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Bytes whole = remuxel_test::readFile(clean);
    ASSERT_GT(whole.size(), 10000u);
    const Bytes pack = {0x00, 0x00, 0x01, 0xBA};
    const auto from = std::find_end(whole.begin(), whole.begin() + long(whole.size() * 3 / 10), pack.begin(),
                                    pack.end());
    ASSERT_NE(from, whole.begin() + long(whole.size() * 3 / 10));
    Bytes cut(whole.begin(), from);
    cut.insert(cut.end(), whole.begin() + long(whole.size() * 7 / 10 + 700), whole.end());
    const std::string source = dir.file("cut.ps");
    ASSERT_TRUE(remuxel_test::writeFile(source, cut));
    const std::pair<int64_t, int64_t> all = ProbePackets(clean);
    const std::pair<int64_t, int64_t> kept = ProbePackets(source);
    // Seven or eight ADTS frames to a PES.
    ASSERT_GT(all.second - kept.second, 50);
    ASSERT_GT(all.first - kept.first, 20);
    for (const char* target : {"ts", "mp4"}) {
        SCOPED_TRACE(target);
        const std::string out = dir.file(std::string("out.") + target);
        run = RunTool({source, out, target});
        EXPECT_EQ(run.exitCode, 2) << run.err;
        // The first pictures after the cut lie far from the last ones before
        // it: the pictures between are counted even so.
        EXPECT_NEAR(CountSaid(run.err, "video"), all.first - kept.first, 2) << run.err;
        EXPECT_NEAR(CountSaid(run.err, "audio"), all.second - kept.second, 2) << run.err;
        EXPECT_TRUE(std::filesystem::exists(out));
    }
}

// Every stream that lost frames is named with its own count, as ffprobe
// finds them missing (the clean source's packets less the output's), and a
// stretch missing from the source is told as such: a transport stream of
// six seconds with the middle two fifths or four fifths cut out at byte
// positions (the packet counters of a stream may go on as if nothing was
// lost), or 64 KB of it overwritten with zeros; the program stream our
// writer makes of it, its middle two fifths or four fifths cut out (the
// first pictures after the cut lie seconds after the last ones before it,
// which the first far time alone does not tell from damage). The same
// program stream cut at three fifths loses nothing but the frames the end
// cut: every whole frame is kept, exit 0.
TEST(VerdictCounts, EveryStreamThatLostFramesIsNamedWithItsCount)
{
    const std::string ts = cachedFixture(
        "verdict_streams.ts", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=6", "-f", "lavfi", "-i",
                               "sine=frequency=440:sample_rate=48000:duration=6", "-c:v", "libx264", "-g", "50",
                               "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-f", "mpegts"});
    // Four seconds with B pictures, cut at whole packets: a stream's counter
    // may go on across the cut while the others' skip, and with four fifths
    // cut out no audio PES comes before the cut (ffmpeg holds audio back).
    const std::string tsB = cachedFixture(
        "verdict_streams_b.ts", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=48000:duration=4", "-c:v", "libx264", "-preset",
                                 "ultrafast", "-bf", "2", "-c:a", "aac", "-f", "mpegts"});
    // Six seconds at 30 pictures a second with B pictures: the 64 KB of
    // zeros leave one audio PES after them, whose far time no later time of
    // the stream confirms.
    const std::string tsB30 = cachedFixture(
        "verdict_streams_b30.ts", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=6", "-f", "lavfi", "-i",
                                   "sine=frequency=440:sample_rate=48000:duration=6", "-c:v", "libx264", "-bf", "2",
                                   "-g", "60", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mpegts"});
    TempDir dir("verdictstreams");
    const std::string ps = dir.file("clean.ps");
    const ProcessResult made = RunTool({ts, ps, "ps"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    auto without = [](const Bytes& whole, double from, double to) {
        Bytes cut(whole.begin(), whole.begin() + long(double(whole.size()) * from));
        cut.insert(cut.end(), whole.begin() + long(double(whole.size()) * to), whole.end());
        return cut;
    };
    auto zeroed = [](Bytes whole) {
        std::fill(whole.begin() + long(whole.size() / 2), whole.begin() + long(whole.size() / 2 + 65536), 0);
        return whole;
    };
    const Bytes tsBytes = remuxel_test::readFile(ts);
    const Bytes psBytes = remuxel_test::readFile(ps);
    const Bytes tsBBytes = remuxel_test::readFile(tsB);
    const Bytes tsB30Bytes = remuxel_test::readFile(tsB30);
    ASSERT_GT(tsBytes.size(), 2 * 65536u);
    const struct {
        const char* name;
        std::string clean;
        Bytes damaged;
        bool endCut;
    } rows[] = {
        {"ts_middle_40pct_cut", ts, without(tsBytes, 0.3, 0.7), false},
        {"ts_middle_80pct_cut", ts, without(tsBytes, 0.1, 0.9), false},
        {"ts_64kb_zeros", ts, zeroed(tsBytes), false},
        {"ts_b_middle_40pct_cut", tsB, without(tsBBytes, 0.3, 0.7), false},
        {"ts_b_middle_60pct_cut", tsB, without(tsBBytes, 0.2, 0.8), false},
        {"ts_b_middle_80pct_cut", tsB, without(tsBBytes, 0.1, 0.9), false},
        {"ts_b30_64kb_zeros", tsB30, zeroed(tsB30Bytes), false},
        {"ts_b30_middle_60pct_cut", tsB30, without(tsB30Bytes, 0.2, 0.8), false},
        {"ps_middle_40pct_cut", ps, without(psBytes, 0.3, 0.7), false},
        {"ps_middle_80pct_cut", ps, without(psBytes, 0.1, 0.9), false},
        {"ps_cut_at_60pct", ps, Bytes(psBytes.begin(), psBytes.begin() + long(psBytes.size() * 3 / 5)), true},
    };
    for (const auto& row : rows) {
        const std::string source = dir.file(std::string(row.name) + ".src");
        ASSERT_TRUE(remuxel_test::writeFile(source, row.damaged));
        const std::pair<int64_t, int64_t> all = ProbePackets(row.endCut ? source : row.clean);
        // Of a damaged transport stream, every audio frame ffmpeg reads whole
        // is kept (those after a loss that took their PES header too), each
        // at the time it has in the clean source: ffmpeg times them on from
        // the frames before the loss, so the clean source tells.
        const bool ts = std::string(row.name).compare(0, 3, "ts_") == 0;
        const int64_t readable = ts ? ProbePackets(source).second : 0;
        const TrackProbe* clean = ts ? &SourceProbe(row.clean, Untimed::kLeftOut) : nullptr;
        for (const char* target : {"ts", "mp4"}) {
            SCOPED_TRACE(std::string(row.name) + " to " + target);
            const std::string out = dir.file(std::string(row.name) + "." + target);
            const ProcessResult run = RunTool({source, out, target});
            if (row.endCut) {
                // The last audio PES lost its end: its whole frames are
                // kept, the one it cut (which ffprobe still reads) is not.
                EXPECT_EQ(run.exitCode, 0) << run.err;
                const std::pair<int64_t, int64_t> kept = ProbePackets(out);
                EXPECT_EQ(kept.first, all.first);
                EXPECT_GE(kept.second, all.second - 1);
                EXPECT_LE(kept.second, all.second);
                EXPECT_NE(run.err.find("the 1 frame(s) it cuts short were left out"), std::string::npos) << run.err;
                EXPECT_EQ(CountSaid(run.err, "video"), 0) << run.err;
                EXPECT_EQ(CountSaid(run.err, "audio"), 0) << run.err;
                continue;
            }
            EXPECT_EQ(run.exitCode, 2) << run.err;
            const std::pair<int64_t, int64_t> kept = ProbePackets(out);
            if (clean != nullptr && std::string(target) == "ts") {
                EXPECT_GE(kept.second, readable - 2);
                const TrackProbe got = ProbeTracks(out, Untimed::kLeftOut);
                ASSERT_FALSE(got.audio.times.empty());
                const double shift = got.audio.times.front() - clean->audio.times.front();
                for (size_t i = 0; i < got.audio.times.size(); ++i) {
                    ASSERT_LT(Nearest(clean->audio.times, got.audio.times[i] - shift), 0.002) << "audio frame " << i;
                    if (i > 0) {
                        ASSERT_GT(got.audio.times[i], got.audio.times[i - 1]) << "audio frame " << i;
                    }
                }
            }
            ASSERT_GT(all.first - kept.first, 3);
            ASSERT_GT(all.second - kept.second, 3);
            EXPECT_NEAR(CountSaid(run.err, "video"), all.first - kept.first, 2) << run.err;
            EXPECT_NEAR(CountSaid(run.err, "audio"), all.second - kept.second, 2) << run.err;
            EXPECT_NE(run.err.find("video frame(s) (H.264)"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("audio frame(s) (AAC)"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("are missing: stretches of it were lost"), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("a codec this program does not know"), std::string::npos) << run.err;
        }
    }
}

// Every number a message names for `kind` ("video", "audio"): the frames
// missing from the source and those that could not be converted.
int64_t CountSaidInAll(const std::string& err, const std::string& kind)
{
    const std::regex pattern("([0-9]+) " + kind + " frame\\(s\\)");
    int64_t sum = 0;
    for (auto it = std::sregex_iterator(err.begin(), err.end(), pattern); it != std::sregex_iterator(); ++it)
        sum += std::stoll((*it)[1].str());
    return sum;
}

// FLV recordings (H.264 at 25 and at 30 pictures a second, AAC at 44.1 kHz,
// times in whole milliseconds) that lost the middle two fifths, the same
// with 1 % of their bytes flipped as well (bytes flipped into a time that
// lies close to the one before, or into a tag that seems to end early, leave
// a short step among the stream's steps), or whose codec byte of some video
// and audio tags was flipped (to Sorenson H.263, to MP3): each stream's
// count is within 2 of what ffprobe finds missing from the MP4 output
// against the clean source, the output holds one video and one audio
// stream, and without flips every frame kept lies at its source time, in
// the source's order.
TEST(VerdictCounts, FlvLossesAreCountedByEachStreamsUsualStep)
{
    auto source = [](const std::string& rate) {
        return cachedFixture("verdict_flv_" + rate + ".flv",
                             {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=" + rate + ":duration=4", "-f", "lavfi",
                              "-i", "sine=frequency=440:sample_rate=44100:duration=4", "-c:v", "libx264", "-g", "50",
                              "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-f", "flv"});
    };
    auto middleCut = [](Bytes whole) {
        Bytes cut(whole.begin(), whole.begin() + long(double(whole.size()) * 0.3));
        cut.insert(cut.end(), whole.begin() + long(double(whole.size()) * 0.7), whole.end());
        return cut;
    };
    // Past the first 8 KB, which hold the headers that name the codecs.
    auto flipped = [](Bytes whole, uint64_t seed) {
        constexpr size_t kUntouched = 8192;
        remuxel_test::Rng rng(seed);
        for (size_t i = 0; i < whole.size() / 100; ++i)
            whole[kUntouched + size_t(rng.below(whole.size() - kUntouched))] ^= uint8_t(1 + rng.below(255));
        return whole;
    };
    auto codecBytes = [](Bytes whole) {
        const std::vector<FlvTagPlace> tags = FlvTagPlaces(whole);
        int video = 0;
        int audio = 0;
        for (const FlvTagPlace& tag : tags) {
            uint8_t& first = whole[tag.at + 11];
            if (tag.type == 9 && ++video % 20 == 10)
                first = uint8_t((first & 0xF0) | 2);
            else if (tag.type == 8 && ++audio % 30 == 15)
                first = uint8_t(0x20 | (first & 0x0F));
        }
        return whole;
    };
    TempDir dir("verdictflv");
    struct Row {
        std::string name;
        std::string clean;
        Bytes damaged;
        bool timesHeld;
    };
    std::vector<Row> rows;
    for (const std::string rate : {"25", "30"}) {
        const std::string clean = source(rate);
        ASSERT_FALSE(clean.empty());
        const Bytes bytes = remuxel_test::readFile(clean);
        rows.push_back({rate + "fps_middle_40pct_cut", clean, middleCut(bytes), true});
        for (uint64_t seed : {31, 32, 33})
            rows.push_back({rate + "fps_flips_1pct_and_middle_cut_seed" + std::to_string(seed), clean,
                            middleCut(flipped(bytes, seed)), false});
        rows.push_back({rate + "fps_codec_bytes", clean, codecBytes(bytes), true});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = WriteScratch(dir, row.name + ".flv", row.damaged);
        const std::string out = dir.file(row.name + ".mp4");
        const ProcessResult run = RunTool({path, out, "mp4"});
        SCOPED_TRACE(run.err.substr(0, 2000));
        ASSERT_EQ(run.exitCode, 2);
        const nlohmann::json j = remuxel_test::ffprobeJson(
            {"-count_packets", "-show_entries", "stream=codec_type,nb_read_packets", out});
        std::map<std::string, int> streams;
        for (const auto& s : j.value("streams", nlohmann::json::array()))
            ++streams[s.value("codec_type", "")];
        EXPECT_EQ(streams["video"], 1);
        EXPECT_EQ(streams["audio"], 1);
        const std::pair<int64_t, int64_t> all = ProbePackets(row.clean);
        const std::pair<int64_t, int64_t> kept = ProbePackets(out);
        EXPECT_NEAR(CountSaidInAll(run.err, "video"), all.first - kept.first, 2);
        EXPECT_NEAR(CountSaidInAll(run.err, "audio"), all.second - kept.second, 2);
        EXPECT_EQ(run.err.find("Sorenson"), std::string::npos);
        if (!row.timesHeld)
            continue;
        // Each frame kept is the next of the source's at its time: the
        // clean conversion's first frame sets where the output's clock starts.
        const TrackProbe want = ProbeTracks(ConvertedFixture(row.clean, "mp4"), Untimed::kLeftOut);
        const TrackProbe got = ProbeTracks(out, Untimed::kLeftOut);
        const std::pair<const ProbedTrack*, const ProbedTrack*> tracks[] = {{&got.video, &want.video},
                                                                            {&got.audio, &want.audio}};
        for (const auto& [g, w] : tracks) {
            SCOPED_TRACE(g == &got.video ? "video" : "audio");
            ASSERT_FALSE(g->decoding.empty());
            size_t next = 0;
            for (size_t i = 0; i < g->decoding.size(); ++i) {
                while (next < w->decoding.size() && w->decoding[next] < g->decoding[i] - 2e-3)
                    ++next;
                ASSERT_LT(next, w->decoding.size()) << i;
                EXPECT_NEAR(g->decoding[i], w->decoding[next], 2e-3) << i;
                ++next;
            }
        }
    }
}

// Program streams as ffmpeg writes them (MPEG audio frames run on across
// PES packets; H.264 with B pictures, or MPEG-2 video) with the middle two
// fifths or four fifths cut out. The first audio PES after the cut sits at
// its own time, seconds after the frames before the cut, and the frames
// between are counted: every audio frame written lies at a time of the clean
// source's conversion, and each frame ffprobe reads from the cut source after
// the cut is written at its own time (frames placed on from those before the
// cut would sit at the times of the frames cut out, not at theirs).
TEST(VerdictCounts, AudioAfterACutOfAProgramStreamKeepsItsSourceTime)
{
    const std::vector<std::string> inputs = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=30:duration=5",
                                             "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=5"};
    const struct {
        const char* name;
        std::string clean;
    } sources[] = {
        {"h264_b_mp2_vob", cachedFixture("verdict_cut_h264b_mp2.vob",
                                         InputsThen(inputs, {"-c:v", "libx264", "-g", "30", "-pix_fmt", "yuv420p",
                                                             "-c:a", "mp2", "-b:a", "128k", "-f", "vob"}))},
        {"mpeg2_mp2_mpeg", cachedFixture("verdict_cut_mpeg2_mp2.mpg",
                                         InputsThen(inputs, {"-c:v", "mpeg2video", "-g", "15", "-c:a", "mp2",
                                                             "-b:a", "96k", "-f", "mpeg"}))},
    };
    TempDir dir("verdictpscut");
    for (const auto& source : sources) {
        ASSERT_FALSE(source.clean.empty());
        const Bytes whole = remuxel_test::readFile(source.clean);
        const std::pair<int64_t, int64_t> all = ProbePackets(source.clean);
        for (const auto& [cutName, from, to] : {std::tuple{"middle_40pct_cut", 0.3, 0.7},
                                                 std::tuple{"middle_80pct_cut", 0.1, 0.9}}) {
            Bytes cut(whole.begin(), whole.begin() + long(double(whole.size()) * from));
            cut.insert(cut.end(), whole.begin() + long(double(whole.size()) * to), whole.end());
            const std::string path = WriteScratch(dir, std::string(source.name) + "_" + cutName + ".mpg", cut);
            // The cut source's audio as ffprobe reads it, from the first
            // frame after the gap in its times on.
            const std::vector<double> read = ProbeTracks(path, Untimed::kLeftOut).audio.times;
            ASSERT_GT(read.size(), 10u);
            size_t after = 1;
            while (after < read.size() && read[after] - read[after - 1] < 0.5)
                ++after;
            ASSERT_LT(after, read.size());
            for (const char* target : {"ts", "mp4"}) {
                SCOPED_TRACE(std::string(source.name) + " " + cutName + " to " + target);
                const std::string out = dir.file(std::string(source.name) + "_" + cutName + "." + target);
                const ProcessResult run = RunTool({path, out, target});
                ASSERT_EQ(run.exitCode, 2) << run.err;
                const std::string cleanOut = ConvertedFixture(source.clean, target);
                ASSERT_FALSE(cleanOut.empty());
                const std::vector<double> want = ProbeTracks(cleanOut, Untimed::kLeftOut).audio.times;
                const std::vector<double> got = ProbeTracks(out, Untimed::kLeftOut).audio.times;
                ASSERT_FALSE(got.empty());
                for (size_t i = 0; i < got.size(); ++i)
                    EXPECT_LE(Nearest(want, got[i]), 1.5e-3) << "audio frame " << i << " at " << got[i];
                // Source and output times differ by where each file starts.
                const double shift = Earliest(read) - Earliest(got);
                for (size_t i = after; i < read.size(); ++i)
                    EXPECT_LE(Nearest(got, read[i] - shift), 1.5e-3) << "source audio frame " << i << " at " << read[i];
                const std::pair<int64_t, int64_t> kept = ProbePackets(out);
                EXPECT_NEAR(CountSaid(run.err, "audio"), all.second - kept.second, 2) << run.err;
                EXPECT_NEAR(CountSaid(run.err, "video"), all.first - kept.first, 2) << run.err;
            }
        }
    }
}

// A program stream (our writer's, of an ffmpeg-made TS) whose system clock
// and PES times all lie `ticks` later (90 kHz): a recording of another time.
Bytes PsClockMoved(const Bytes& ps, uint64_t ticks)
{
    auto moved = [&](uint8_t* p) {
        const uint64_t t = (uint64_t(p[0] & 0x0E) << 29) | (uint64_t(p[1]) << 22) | (uint64_t(p[2] & 0xFE) << 14) |
                           (uint64_t(p[3]) << 7) | (p[4] >> 1);
        Bytes put;
        PutTimeStamp(put, p[0] & 0xF0, (t + ticks) & ((uint64_t(1) << 33) - 1));
        std::copy(put.begin(), put.end(), p);
    };
    Bytes out = ps;
    size_t at = 0;
    while (at + 14 <= out.size() && out[at] == 0 && out[at + 1] == 0 && out[at + 2] == 1) {
        uint8_t* p = out.data() + at;
        if (p[3] == 0xBA) {
            const uint64_t scr = (uint64_t(p[4] & 0x38) << 27) | (uint64_t(p[4] & 3) << 28) | (uint64_t(p[5]) << 20) |
                                 (uint64_t(p[6] & 0xF8) << 12) | (uint64_t(p[6] & 3) << 13) | (uint64_t(p[7]) << 5) |
                                 (p[8] >> 3);
            Bytes pack;
            PutPack(pack, (scr + ticks) & ((uint64_t(1) << 33) - 1));
            std::copy(pack.begin() + 4, pack.begin() + 9, p + 4);
            at += 14 + (p[13] & 7);
            continue;
        }
        if (p[3] == 0xB9)
            break;
        const size_t length = 6 + ((size_t(p[4]) << 8) | p[5]);
        const bool media = p[3] == 0xBD || (p[3] >= 0xC0 && p[3] <= 0xEF);
        if (media && (p[6] & 0xC0) == 0x80) {
            if (p[7] & 0x80)
                moved(p + 9);
            if ((p[7] & 0xC0) == 0xC0)
                moved(p + 14);
        }
        at += length;
    }
    EXPECT_GE(at + 4, out.size()) << "the walk reached the end";
    return out;
}

// Presentation times (decoding times where a packet states none: AVI, ASF)
// and digests of a file's video packets in file order, from one ffprobe run;
// with `decoded`, also the times at which ffmpeg shows the decoded pictures,
// in the order shown (NaN for those it gives no time).
struct Pictures {
    std::vector<double> times;
    std::vector<std::string> digests;
    std::vector<double> shown;
};

Pictures PicturesOf(const std::string& path, bool decoded = false)
{
    const std::string entries =
        std::string("packet=pts_time,dts_time,data_hash") + (decoded ? ":frame=best_effort_timestamp_time" : "");
    const nlohmann::json j = remuxel_test::ffprobeJson(
        {"-select_streams", "v:0", "-show_data_hash", "MD5", "-show_entries", entries, path});
    Pictures pictures;
    for (const auto& f : j.value("frames", nlohmann::json::array())) {
        const std::string t = f.value("best_effort_timestamp_time", "N/A");
        pictures.shown.push_back(t == "N/A" ? NAN : std::stod(t));
    }
    for (const auto& p : j.value("packets", nlohmann::json::array())) {
        std::string time = p.value("pts_time", "N/A");
        if (time == "N/A")
            time = p.value("dts_time", "N/A");
        if (time == "N/A")
            continue;
        pictures.times.push_back(std::stod(time));
        pictures.digests.push_back(p.value("data_hash", ""));
    }
    return pictures;
}

// H.264 without sound in a program stream whose every PES carries its
// picture's time, as recorders write them. Thirty seconds (at ten pictures a
// second) with the middle two
// fifths of the bytes cut out: the clock jumps 12 s on and the pictures go on
// at their rate, which is a loss: every picture it held is counted, and every
// target keeps each picture at its source time (ffmpeg and the targets that
// count pictures at their rate closed up jumps of more than ten seconds). Two
// seconds followed by the same again, once with its clock 22 s later (a
// recorder paused for 20 s: kept, nothing lost), once 45 s later with both
// parts 30 s into their recording (a pause of more than half a turn of MVQ's
// 16-bit millisecond times, which only the frames' dates tell: MVQ closed it
// up when its dates were those of the writing), once with the clock it had
// (it goes back) and once two hours later (further than a recording's clock
// runs across a gap): a clock that started over is closed up in every target,
// the second part one frame after the first (MVQ, whose times wrap every
// 65.5 s, is judged on the clock that goes back only). AVI and ASF state
// decoding times only, and a reader shows each picture as the decoder gives
// it out, the last pictures of the first part only as the first ones of the
// second are decoded: those are decoded on the first part's line, so that
// every picture is shown at its time, the gap after them.
TEST(VerdictCounts, AForwardJumpIsALossKeptInEveryTargetAndANewClockIsClosedUp)
{
    auto picturesTs = [](const char* name, const std::string& rateAndSeconds) {
        return cachedFixture(name, {"-f", "lavfi", "-i", "testsrc=size=160x96:rate=" + rateAndSeconds, "-c:v", "libx264",
                                    "-g", "25", "-pix_fmt", "yuv420p", "-f", "mpegts"});
    };
    const std::string longPs = ConvertedFixture(picturesTs("verdict_jump_30s.ts", "10:duration=30"), "ps");
    const std::string shortPs = ConvertedFixture(picturesTs("verdict_jump_2s.ts", "25:duration=2"), "ps");
    ASSERT_FALSE(longPs.empty());
    ASSERT_FALSE(shortPs.empty());
    const Bytes whole = remuxel_test::readFile(longPs);
    const Bytes part = remuxel_test::readFile(shortPs);
    Bytes cut(whole.begin(), whole.begin() + long(whole.size() * 3 / 10));
    cut.insert(cut.end(), whole.begin() + long(whole.size() * 7 / 10), whole.end());
    auto twice = [&](uint64_t laterMs, uint64_t startMs = 0) {
        Bytes joined = startMs ? PsClockMoved(part, startMs * 90) : part;
        const Bytes second = PsClockMoved(part, (startMs + laterMs) * 90);
        joined.insert(joined.end(), second.begin(), second.end());
        return joined;
    };
    constexpr double kPauseS = 20;
    constexpr double kLongPauseS = 43;
    const struct {
        const char* name;
        std::string clean;
        Bytes source;
        double gapS;  // where the second part follows the first: its time past one frame after; < 0: cut
    } rows[] = {
        {"middle_40pct_cut", longPs, cut, -1},
        {"paused", shortPs, twice(2000 + uint64_t(kPauseS * 1000)), kPauseS},
        {"paused_past_half_a_turn", shortPs, twice(2000 + uint64_t(kLongPauseS * 1000), 30000), kLongPauseS},
        {"clock_back", shortPs, twice(0), 0},
        {"clock_two_hours_on", shortPs, twice(2 * 3600 * 1000), 0},
    };
    TempDir dir("verdictjump");
    for (const auto& row : rows) {
        const std::string source = WriteScratch(dir, std::string(row.name) + "_source.mpg", row.source);
        for (const std::string target : {"ts", "ps", "mp4", "avi", "flv", "asf", "mvq"}) {
            // MVQ times count milliseconds modulo 65536: how far they moved
            // on beyond that only the frames' dates can tell.
            if (target == "mvq" && std::string(row.name) == "clock_two_hours_on")
                continue;
            SCOPED_TRACE(std::string(row.name) + " to " + target);
            const std::string out = dir.file(std::string(row.name) + "." + target);
            const ProcessResult run = RunTool({source, out, target});
            const bool decodingOnly = target == "avi" || target == "asf";
            const bool kept = row.gapS > 0;  // the gap stays between the two parts
            const Pictures want = PicturesOf(FfmpegReadable(ConvertedFixture(row.clean, target), target,
                                                            dir.file(std::string(row.name) + "_clean_back.ts")),
                                             decodingOnly);
            const Pictures got = PicturesOf(FfmpegReadable(out, target, dir.file(std::string(row.name) + "_back.ts")),
                                            decodingOnly && kept);
            ASSERT_GE(want.times.size(), 50u);
            ASSERT_FALSE(got.times.empty());
            const double step = UsualStep(want.times);
            // The pictures the decoder still holds at the end of the clean
            // conversion: in AVI and ASF as many of the first pictures after
            // a jump give out the last ones before it.
            size_t held = 0;
            while (held < want.shown.size() && std::isnan(want.shown[want.shown.size() - 1 - held]))
                ++held;
            if (row.gapS < 0) {
                EXPECT_EQ(run.exitCode, 2) << run.err;
                const int64_t lost = int64_t(want.times.size()) - int64_t(got.times.size());
                ASSERT_GT(lost, 100);
                EXPECT_NEAR(CountSaid(run.err, "video"), lost, 3) << run.err;
                // Each picture kept is the next of the clean conversion's
                // with its bytes, at its time (the picture the cut broke has
                // none of them).
                // In AVI and ASF the first pictures after the cut that give
                // out the last ones before it are decoded on the line before
                // it (a lost picture's place left free), the gap after them.
                size_t next = 0;
                size_t matched = 0;
                size_t onLineBefore = 0;
                bool cutPassed = false;
                double shift = 0;
                for (size_t i = 0; i < got.times.size(); ++i) {
                    size_t k = next;
                    while (k < want.digests.size() && want.digests[k] != got.digests[i])
                        ++k;
                    if (decodingOnly && !cutPassed && matched > 0 && k < want.digests.size() && k > next) {
                        cutPassed = true;
                        onLineBefore = held;
                    }
                    if (onLineBefore > 0 && k < want.digests.size()) {
                        --onLineBefore;
                        ++matched;
                        EXPECT_GT(got.times[i], got.times[i - 1]) << "picture " << i;
                        EXPECT_LE(got.times[i] - got.times[i - 1], double(held + 1) * step + 0.003) << "picture " << i;
                        next = k + 1;
                        continue;
                    }
                    if (k == want.digests.size())
                        continue;
                    if (matched++ == 0)
                        shift = got.times[i] - want.times[k];
                    EXPECT_NEAR(got.times[i] - shift, want.times[k], 0.003) << "picture " << i;
                    next = k + 1;
                }
                EXPECT_GE(matched + 1, got.times.size());
                continue;
            }
            EXPECT_EQ(run.exitCode, 0) << run.err;
            const size_t n = want.times.size();
            ASSERT_EQ(got.times.size(), 2 * n);
            const size_t onFirstLine = decodingOnly && kept ? held : 0;
            ASSERT_LT(onFirstLine, n);
            for (size_t i = 0; i < 2 * n; ++i) {
                ASSERT_EQ(got.digests[i], want.digests[i % n]) << "picture " << i;
                if (i >= n && i < n + onFirstLine) {
                    EXPECT_NEAR(got.times[i] - got.times[n - 1], double(i - n + 1) * step, 0.003) << "picture " << i;
                    continue;
                }
                const size_t anchor = i < n ? 0 : n + onFirstLine;
                const double from = got.times[anchor] - (want.times[anchor % n] - want.times[0]);
                EXPECT_NEAR(got.times[i] - from, want.times[i % n] - want.times[0], 0.003) << "picture " << i;
            }
            const double secondStart =
                got.times[n + onFirstLine] - (want.times[onFirstLine] - want.times[0]);
            EXPECT_NEAR(secondStart - got.times[n - 1] - step, row.gapS, step + 0.003);
            if (!(decodingOnly && kept))
                continue;
            // Every picture shown where the clean conversion shows it, the
            // second part's as much later as its decoding times moved; the
            // last ones of the first part, which the clean conversion's
            // decoder held to its end, one step after the one before.
            ASSERT_EQ(want.shown.size(), n);
            ASSERT_EQ(got.shown.size(), 2 * n);
            ASSERT_GT(held, 0u);
            std::vector<double> expected(2 * n);
            for (size_t i = 0; i < n; ++i)
                expected[i] = i + held < n ? want.shown[i] : expected[i - 1] + step;
            for (size_t i = 0; i < n; ++i)
                expected[n + i] = expected[i] + secondStart - got.times[0];
            size_t notShown = 0;
            for (size_t i = 0; i + held < 2 * n; ++i)
                if (!(std::fabs(got.shown[i] - expected[i]) <= 0.003) && ++notShown <= 5)
                    ADD_FAILURE() << "picture " << i << " shown at " << got.shown[i] << " s, not at " << expected[i]
                                  << " s";
            EXPECT_EQ(notShown, 0u) << "pictures not shown at their times";
        }
    }
}

// Three E-AC-3 tracks, which no target carries (ffmpeg declares them by the
// ATSC stream type): each is named with every frame it held, as ffprobe
// counts them, and no picture is lost.
std::string Eac3x3Source()
{
    return cachedFixture(
        "verdict_eac3x3.ts",
        {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=1", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=1", "-f", "lavfi", "-i",
         "sine=frequency=660:sample_rate=48000:duration=1", "-f", "lavfi", "-i",
         "sine=frequency=880:sample_rate=48000:duration=1", "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-c:v",
         "libx264", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "eac3", "-b:a", "96k", "-f", "mpegts"});
}

// Packets ffprobe reads of each stream: the pictures, and each audio track's
// frames in track order.
void ProbeTracks(const std::string& path, int64_t* pictures, std::vector<std::string>* tracks)
{
    const nlohmann::json j = remuxel_test::ffprobeJson(
        {"-count_packets", "-show_entries", "stream=codec_type,nb_read_packets", path});
    for (const auto& s : j.value("streams", nlohmann::json::array())) {
        if (s.value("codec_type", "") == "video")
            *pictures = std::stoll(s.value("nb_read_packets", "0"));
        else
            tracks->push_back(s.value("nb_read_packets", "0"));
    }
}

TEST(VerdictCounts, EachDroppedTrackIsNamedWithItsFrames)
{
    const std::string ts = Eac3x3Source();
    std::vector<std::string> tracks;
    int64_t pictures = 0;
    ProbeTracks(ts, &pictures, &tracks);
    ASSERT_EQ(tracks.size(), 3u);
    ASSERT_EQ(pictures, 25);
    TempDir dir("verdicteac3");
    const struct {
        const char* target;
        std::vector<std::string> said;
    } rows[] = {
        // One audio track: the first is the one not carried, the others are left out.
        {"ts",
         {"the audio (E-AC-3) of", ": " + tracks[0] + " audio frame(s) dropped", "2 more audio track(s) (E-AC-3)",
          "(track 2: " + tracks[1] + ", track 3: " + tracks[2] + ")"}},
        // Every track: each is not carried.
        {"mp4",
         {"the audio track 1 (E-AC-3) of", ": " + tracks[0] + " audio frame(s) dropped", "the audio track 2 (E-AC-3)",
          ": " + tracks[1] + " audio frame(s) dropped", "the audio track 3 (E-AC-3) of",
          ": " + tracks[2] + " audio frame(s) dropped"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.target);
        const std::string out = dir.file(std::string("out.") + row.target);
        const ProcessResult run = RunTool({ts, out, row.target});
        EXPECT_EQ(run.exitCode, 2) << run.err;
        for (const std::string& part : row.said)
            EXPECT_NE(run.err.find(part), std::string::npos) << "missing \"" << part << "\" in: " << run.err;
        EXPECT_EQ(run.err.find("video frame(s)"), std::string::npos) << run.err;
        EXPECT_EQ(ProbePackets(out).first, pictures);
    }
}

// The same source whose capture ends inside the last PES of its third
// track, inside one of its frames: each track is named with the frames a
// decoder gets from it, the whole ones as dropped and the one cut as cut.
TEST(VerdictCounts, EachDroppedTrackOfACaptureCutShortIsNamedWithItsFrames)
{
    const Bytes whole = remuxel_test::readFile(Eac3x3Source());
    constexpr size_t kPacket = 188;
    ASSERT_GT(whole.size(), 8 * kPacket);
    // ffmpeg ends the file with each track's last PES: the last four
    // packets go on with the third track's.
    const Bytes cut(whole.begin(), whole.end() - 4 * kPacket);
    for (size_t k = whole.size() - 4 * kPacket; k < whole.size(); k += kPacket) {
        ASSERT_EQ(((whole[k + 1] & 0x1F) << 8) | whole[k + 2], 0x103);
        ASSERT_EQ(whole[k + 1] & 0x40, 0);
    }
    TempDir dir("verdicteac3end");
    const std::string source = dir.file("end_cut.ts");
    ASSERT_TRUE(remuxel_test::writeFile(source, cut));
    const nlohmann::json j =
        remuxel_test::ffprobeJson({"-count_frames", "-show_entries", "stream=codec_type,nb_read_frames", source});
    std::vector<int64_t> decoded;
    for (const auto& s : j.value("streams", nlohmann::json::array()))
        if (s.value("codec_type", "") == "audio")
            decoded.push_back(std::stoll(s.value("nb_read_frames", "0")));
    ASSERT_EQ(decoded.size(), 3u);
    const std::string out = dir.file("out.mp4");
    const ProcessResult run = RunTool({source, out, "mp4"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    for (size_t k = 0; k < 3; ++k) {
        const int64_t cutHere = k == 2 ? 1 : 0;
        const std::string part = "the audio track " + std::to_string(k + 1) + " (E-AC-3) of " + source +
                                 " is not carried by mp4 and cannot be re-encoded to it: " +
                                 std::to_string(decoded[k] - cutHere) + " audio frame(s) dropped";
        EXPECT_NE(run.err.find(part), std::string::npos) << "missing \"" << part << "\" in: " << run.err;
    }
    EXPECT_NE(run.err.find("ends inside a frame; the 1 frame(s) it cuts short were left out"), std::string::npos)
        << run.err;
}

// The same three E-AC-3 tracks with the middle two fifths or four fifths of
// the file cut out: the pictures lost and each track's lost frames are named
// with their own counts (as ffprobe finds them missing from the cut file),
// beside the frames each track dropped. With four fifths cut, a track may
// have no packet after the cut: its frames are lost up to the program's end
// all the same, and every frame of each track is either dropped or missing.
TEST(VerdictCounts, EachTrackOfACutSourceNamesItsLostFrames)
{
    const std::string ts = Eac3x3Source();
    std::vector<std::string> tracks;
    int64_t pictures = 0;
    ProbeTracks(ts, &pictures, &tracks);
    ASSERT_EQ(tracks.size(), 3u);
    TempDir dir("verdicteac3cut");
    const Bytes whole = remuxel_test::readFile(ts);
    const struct {
        const char* name;
        size_t from;  // tenths of the file
        size_t to;
        std::vector<const char*> targets;
    } rows[] = {
        {"middle_40pct_cut", 3, 7, {"ts", "mp4"}},
        {"middle_80pct_cut", 1, 9, {"mp4"}},
    };
    auto number = [](const std::string& text) { return text == "N/A" ? int64_t(0) : std::stoll(text); };
    for (const auto& row : rows) {
        Bytes cut(whole.begin(), whole.begin() + long(whole.size() * row.from / 10));
        cut.insert(cut.end(), whole.begin() + long(whole.size() * row.to / 10), whole.end());
        const std::string source = dir.file(std::string(row.name) + ".ts");
        ASSERT_TRUE(remuxel_test::writeFile(source, cut));
        std::vector<std::string> cutTracks;
        int64_t cutPictures = 0;
        ProbeTracks(source, &cutPictures, &cutTracks);
        ASSERT_EQ(cutTracks.size(), 3u);
        const bool exact = row.to - row.from < 8;
        for (const char* target : row.targets) {
            SCOPED_TRACE(std::string(row.name) + " to " + target);
            const std::string out = dir.file(std::string(row.name) + "_out." + target);
            const ProcessResult run = RunTool({source, out, target});
            EXPECT_EQ(run.exitCode, 2) << run.err;
            EXPECT_NEAR(CountSaid(run.err, "video"), pictures - ProbePackets(out).first, 2) << run.err;
            for (size_t k = 0; k < 3; ++k) {
                const int64_t all = number(tracks[k]);
                const int64_t read = number(cutTracks[k]);
                ASSERT_GT(all - read, 3);
                std::smatch m;
                const std::regex said("([0-9]+) audio frame\\(s\\) \\(E-AC-3, track " + std::to_string(k + 1) + "\\)");
                ASSERT_TRUE(std::regex_search(run.err, m, said)) << run.err;
                const int64_t missing = std::stoll(m[1].str());
                if (exact) {
                    EXPECT_NEAR(missing, all - read, 2) << run.err;
                    continue;
                }
                const std::regex dropped("the audio track " + std::to_string(k + 1) +
                                         " \\(E-AC-3\\) of [^:]*: ([0-9]+) audio frame\\(s\\) dropped");
                ASSERT_TRUE(std::regex_search(run.err, m, dropped)) << run.err;
                const int64_t handled = std::stoll(m[1].str());
                EXPECT_GE(handled, read) << run.err;
                EXPECT_NEAR(missing + handled, all, 2) << run.err;
            }
            EXPECT_NE(run.err.find("are missing: stretches of it were lost"), std::string::npos) << run.err;
        }
    }
}

// The tally's rules, frame by frame.
LQFrameInfo Frame(int32_t type, int32_t codec, int32_t subType = 0)
{
    LQFrameInfo f{};
    f.frameType = type;
    f.encodeType = codec;
    f.subType = subType;
    return f;
}

TEST(VerdictTally, TellsStreamsNotCarriedFromDamagedFrames)
{
    const int32_t video = Tavemo::Media::kFrameVideo;
    const int32_t audio = Tavemo::Media::kFrameAudio;
    const int32_t h264 = 2;
    const int32_t aac = 26;
    const int32_t key = 0;
    const int32_t inter = 1;
    struct Case {
        const char* name;
        // frame, and what became of it: 0 refused by the converter, 1 taken,
        // 2 written although it failed its check
        std::vector<std::pair<LQFrameInfo, int>> frames;
        bool videoTarget;
        int64_t writerDroppedPictures;
        int32_t verdict;
        int32_t cause;
        int64_t notCarried[2];
        int64_t damaged[2];
        int64_t damagedWritten[2] = {0, 0};
        int64_t convertedPictures = -1;  // -1: not checked
    };
    const std::vector<Case> cases = {
        {"all taken", {{Frame(video, h264, key), true}, {Frame(audio, aac), true}}, true, 0, 0, 0, {0, 0}, {0, 0}},
        {"a codec refused whole is a stream not carried",
         {{Frame(video, h264, key), true}, {Frame(audio, 49), false}, {Frame(audio, 49), false}},
         true, 0, 2, 2, {0, 2}, {0, 0}},
        {"refused frames of a codec otherwise taken are damaged",
         {{Frame(video, h264, key), true}, {Frame(audio, aac), true}, {Frame(audio, aac), false}},
         false, 0, 2, 4, {0, 0}, {0, 1}},
        {"refused inter pictures alone are damaged, not a codec",
         {{Frame(audio, aac), true}, {Frame(video, h264, inter), false}}, false, 0, 2, 4, {0, 0}, {1, 0}},
        {"a refused key picture of a codec never taken is one not carried",
         {{Frame(video, 46, key), false}, {Frame(video, 46, inter), false}}, false, 0, 1, 2, {2, 0}, {0, 0}},
        {"unknown codec beside a known one is damage",
         {{Frame(video, h264, key), true}, {Frame(video, 0, key), false}}, false, 0, 2, 4, {0, 0}, {1, 0}},
        {"pictures the writer dropped leave a video target without any",
         {{Frame(video, h264, inter), true}, {Frame(audio, aac), true}}, true, 1, 1, 3, {0, 0}, {1, 0}},
        {"pictures the writer dropped are counted lost",
         {{Frame(video, h264, key), true}, {Frame(video, h264, inter), true}}, true, 1, 2, 4, {0, 0}, {1, 0}},
        {"nothing at all", {}, false, 0, 1, 1, {0, 0}, {0, 0}},
        {"audio alone on a video target", {{Frame(audio, aac), true}}, true, 0, 1, 3, {0, 0}, {0, 0}},
        // A damaged key picture written as it is: in the output, nothing lost,
        // but the run says so.
        {"a key picture written damaged",
         {{Frame(video, h264, key), 2}, {Frame(video, h264, inter), 1}, {Frame(audio, aac), 1}},
         true, 0, 2, 6, {0, 0}, {0, 0}, {1, 0}, 2},
        {"a key picture written damaged beside a lost one",
         {{Frame(video, h264, key), 2}, {Frame(video, h264, inter), 0}}, false, 0, 2, 4, {0, 0}, {1, 0}, {1, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConvTally tally;
        for (const auto& [frame, fate] : c.frames) {
            if (fate == 1)
                tally.Converted(frame);
            else if (fate == 2)
                tally.ConvertedDamaged(frame);
            else
                tally.Refused(frame);
        }
        ConvTally::WriterDrops drops;
        drops.frames[0] = c.writerDroppedPictures;
        const ConvOutcome o = tally.Judge(c.videoTarget, drops);
        EXPECT_EQ(o.verdict, c.verdict);
        EXPECT_EQ(o.cause, c.cause);
        for (int kind = 0; kind < 2; ++kind) {
            EXPECT_EQ(o.notCarried[kind], c.notCarried[kind]) << kind;
            EXPECT_EQ(o.damaged[kind], c.damaged[kind]) << kind;
            EXPECT_EQ(o.damagedWritten[kind], c.damagedWritten[kind]) << kind;
        }
        if (c.convertedPictures >= 0) {
            EXPECT_EQ(o.converted[0], c.convertedPictures);
        }
        // Each stream named carries its own count of frames written damaged.
        int64_t named = 0;
        for (const auto& stream : o.streams)
            named += stream.damagedWritten;
        EXPECT_EQ(named, c.damagedWritten[0] + c.damagedWritten[1]);
    }
    {
        // A stream that changed to a codec the target does not carry (AAC,
        // then another on one PID) names that part with its own codec, not
        // as damaged frames of the codec it began with.
        ConvTally tally;
        tally.Converted(Frame(video, h264, key));
        tally.Converted(Frame(audio, aac));
        tally.Refused(Frame(audio, 49));
        tally.Refused(Frame(audio, 49));
        const ConvOutcome o = tally.Judge(true, ConvTally::WriterDrops());
        EXPECT_EQ(o.notCarried[1], 2);
        EXPECT_EQ(o.damaged[1], 0);
        EXPECT_EQ(o.streams[0].kind, 1);
        EXPECT_EQ(o.streams[0].codec, 49);
        EXPECT_EQ(o.streams[0].notCarried, 2);
        EXPECT_EQ(o.streams[0].damaged, 0);
        EXPECT_EQ(o.streams[1].kind, -1);
    }
    // A failed write fails the run, whatever was converted.
    ConvTally tally;
    tally.Converted(Frame(video, h264, key));
    tally.NoteError(Tavemo::Veltrane::ConvErrorShortWrite);
    const ConvOutcome o = tally.Judge(false, ConvTally::WriterDrops());
    EXPECT_EQ(o.verdict, 1);
    EXPECT_EQ(o.error, Tavemo::Veltrane::ConvErrorShortWrite);
}

// A dropped PES of MPEG audio counts its frames by their own headers, also
// when the frame's rate is wrong or unknown (a refused frame may have none):
// two 48 kHz frames of 384 bytes, both dropped and other-track.
TEST(VerdictTally, DroppedMpegAudioCountsFramesByTheirHeaders)
{
    std::vector<uint8_t> pes(768, 0);
    for (size_t at : {size_t(0), size_t(384)}) {
        pes[at] = 0xFF;
        pes[at + 1] = 0xFD;  // MPEG-1 Layer II, no CRC
        pes[at + 2] = 0x84;  // 128 kbit/s, 48 kHz
    }
    for (int32_t rate : {48000, 24000, 0}) {
        SCOPED_TRACE(rate);
        LQFrameInfo f = Frame(Tavemo::Media::kFrameAudio, Tavemo::Media::Audio::kMpegAudio);
        f.body = pes.data();
        f.bodyLength = static_cast<int32_t>(pes.size());
        f.samplespersec = rate;
        f.macurchannel = 1;
        ConvTally tally;
        tally.Converted(Frame(Tavemo::Media::kFrameVideo, 2, 0));
        tally.Refused(f);
        tally.OtherTrack(f);
        const ConvOutcome o = tally.Judge(true, ConvTally::WriterDrops());
        EXPECT_EQ(o.notCarried[1], 2);
        EXPECT_EQ(o.otherTrackFrames[1], 2);
    }
}

}  // namespace
