// Inputs as real captures bring them, each made here by ffmpeg (or by hand
// from ffmpeg's streams): a transport stream clock past 2^32 ticks, several
// programs in one multiplex, AAC declared as MPEG audio, tables that span
// packets or change, an FLV capture without its last PreviousTagSize, and
// raw H.264 with a recorder's own units between the pictures.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MPEG2TestSupport.h"
#include "StreamAnalzyer/FLVStream/CFlvStream.h"
#include "StreamAnalzyer/MPEG-2/CPSStream.h"
#include "StreamAnalzyer/MPEG-2/CTSStream.h"
#include "StreamAnalzyer/CQXOldStream.h"
#include "StreamAnalzyer/RawStream/CRawH264Stream.h"
#include "TestSupport.h"

using namespace Tavemo::Lindqual;
using namespace mpeg2test;
namespace rt = remuxel_test;

namespace {

const std::vector<std::string> kVideo = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=2"};
const std::vector<std::string> kAudio = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2"};
const std::vector<std::string> kH264 = {"-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p"};

std::vector<std::string> Cat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// An ffmpeg-made file, once per test program.
std::string Fixture(const std::string& name, const std::vector<std::string>& args)
{
    static rt::TempDir dir("lqreal");
    static std::map<std::string, std::string> made;
    auto found = made.find(name);
    if (found != made.end())
        return found->second;
    const std::string path = dir.file(name);
    std::vector<std::string> full = args;
    full.push_back(path);
    EXPECT_TRUE(rt::ffmpeg(full)) << name;
    return made[name] = path;
}

std::vector<Frame> ParseWith(IStreamAnalzyer& parser, const Bytes& bytes, size_t block = 4096)
{
    return Feed(parser, bytes, FixedCuts(bytes.size(), block));
}

std::vector<Frame> ParseTsBytes(const Bytes& bytes, size_t block = 4096)
{
    CTSStream parser;
    return ParseWith(parser, bytes, block);
}

// ffprobe's packets of one kind ("v" or "a") of a file.
nlohmann::json Packets(const std::string& path, const char* kind)
{
    return rt::ffprobeJson({"-show_packets", "-select_streams", kind, path})["packets"];
}

// The 33-bit PTS: a broadcast clock 50000 s in, beyond 2^32 ticks.
TEST(TsClock, PtsAbove2To32KeepsEveryPictureAndAllBits)
{
    const std::string ts = Fixture("offset.ts", Cat({kVideo, kAudio, kH264, {"-c:a", "aac", "-output_ts_offset",
                                                                              "50000", "-f", "mpegts"}}));
    const nlohmann::json video = Packets(ts, "v");
    ASSERT_EQ(video.size(), 50u);
    ASSERT_GT(video[0]["pts"].get<int64_t>(), int64_t(1) << 32);
    for (size_t block : {size_t(188), size_t(4096), size_t(100000)}) {
        SCOPED_TRACE(block);
        const std::vector<Frame> frames = OfType(ParseTsBytes(rt::readFile(ts), block), FRAME_TYPE_VIDEO);
        ASSERT_EQ(frames.size(), video.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].timestamp, video[i]["pts"].get<int64_t>() / 90) << i;
        }
    }
}

// Several programs: the first with video is handed on, never mixed with the
// others; a mark of each frame of the others goes on in its place.
TEST(TsPrograms, OnlyTheFirstProgramWithVideoComesOut)
{
    const std::string ts = Fixture(
        "programs.ts",
        Cat({kVideo, kAudio, {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25:duration=2"},
             {"-f", "lavfi", "-i", "sine=frequency=880:sample_rate=48000:duration=2"},
             {"-map", "0:v", "-map", "1:a", "-map", "2:v", "-map", "3:a"}, kH264,
             {"-c:a", "aac", "-program", "title=one:st=0:st=1", "-program", "title=two:st=2:st=3", "-f", "mpegts"}}));
    const nlohmann::json probe =
        rt::ffprobeJson({"-show_entries", "program=program_num:stream=index", "-show_packets", ts});
    ASSERT_EQ(probe["programs"].size(), 2u);
    // The first program's streams are ffmpeg's streams 0 and 1.
    size_t firstVideo = 0;
    for (const auto& p : probe["packets"])
        firstVideo += p["stream_index"].get<int>() == 0;
    ASSERT_EQ(firstVideo, 50u);
    const std::string adts = Fixture("programs_first.aac", {"-i", ts, "-map", "0:1", "-c", "copy", "-f", "adts"});
    const std::vector<Frame> all = ParseTsBytes(rt::readFile(ts));
    std::vector<Frame> frames;
    std::set<int> programs;
    // The second program's frames are marks in their place, each naming its
    // program, stream and codec frames.
    std::set<int> leftOutPrograms;
    int64_t leftOut[2] = {0, 0};
    for (const Frame& f : all) {
        if (f.validity == FRAME_LEFT_OUT_MARK) {
            leftOutPrograms.insert(f.programnumber);
            leftOut[f.frameType == FRAME_TYPE_VIDEO ? 0 : 1] += f.lostFrames;
            continue;
        }
        frames.push_back(f);
        programs.insert(f.programnumber);
    }
    EXPECT_EQ(programs, std::set<int>({1}));
    EXPECT_EQ(leftOutPrograms, std::set<int>({2}));
    int64_t second[2] = {0, 0};
    for (const auto& p : probe["packets"])
        if (p["stream_index"].get<int>() >= 2)
            ++second[p["stream_index"].get<int>() - 2];
    EXPECT_EQ(leftOut[0], second[0]);
    EXPECT_EQ(leftOut[1], second[1]);
    EXPECT_EQ(OfType(frames, FRAME_TYPE_VIDEO).size(), firstVideo);
    // The audio is the first program's, whole and alone.
    Bytes joined;
    for (const Frame& f : OfType(frames, FRAME_TYPE_AUDIO))
        joined.insert(joined.end(), f.body.begin(), f.body.end());
    EXPECT_EQ(rt::md5sumOf(joined), rt::md5sumOf(adts));
}

// An MPEG-1 systems stream (12-byte pack headers, MPEG-1 packet headers with
// stuffing and STD buffer fields) and ffmpeg's MPEG-2 program stream, both
// without a stream map: every picture comes out whole with its time stamp,
// the codecs told by the payloads, in byte input and in packet input.
TEST(PsWithoutMap, Mpeg1SystemsAndVobStreamsGiveEveryPicture)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int videoEncodeType;
    };
    const Case cases[] = {
        {"mpeg1.mpg", Cat({kVideo, kAudio, {"-c:v", "mpeg1video", "-bf", "0", "-g", "25", "-c:a", "mp2", "-f", "mpeg"}}),
         9},
        {"h264.vob", Cat({kVideo, kAudio, kH264, {"-c:a", "mp2", "-f", "vob"}}), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Fixture(c.name, c.args);
        const nlohmann::json video = Packets(path, "v");
        ASSERT_EQ(video.size(), 50u);
        const Bytes bytes = rt::readFile(path);
        for (bool packets : {false, true}) {
            SCOPED_TRACE(packets ? "packet input" : "byte input");
            CPSStream parser;
            const std::vector<Frame> frames = Feed(parser, bytes, FixedCuts(bytes.size(), 2048), packets);
            const std::vector<Frame> pictures = OfType(frames, FRAME_TYPE_VIDEO);
            const std::vector<Frame> audio = OfType(frames, FRAME_TYPE_AUDIO);
            ASSERT_FALSE(audio.empty());
            EXPECT_EQ(audio.front().encodeType, 31);
            if (packets) {
                // Packet input joins pictures from whole packet payloads:
                // the codec is told all the same and no byte is lost.
                ASSERT_FALSE(pictures.empty());
                size_t total = 0;
                size_t expected = 0;
                for (const Frame& f : pictures) {
                    EXPECT_EQ(f.encodeType, c.videoEncodeType);
                    total += f.body.size();
                }
                for (const auto& v : video)
                    expected += std::stoul(v["size"].get<std::string>());
                EXPECT_EQ(total, expected);
                continue;
            }
            ASSERT_EQ(pictures.size(), video.size());
            for (size_t i = 0; i < pictures.size(); ++i) {
                EXPECT_EQ(pictures[i].encodeType, c.videoEncodeType) << i;
                EXPECT_EQ(pictures[i].body.size(), std::stoul(video[i]["size"].get<std::string>())) << i;
                if (video[i].contains("pts")) {
                    EXPECT_EQ(pictures[i].timestamp, video[i]["pts"].get<int64_t>() / 90) << i;
                }
            }
        }
    }
}

// Rewrites the stream_type of every PMT entry `from` into `to` (CRC made
// again): recorders declare ADTS under the MPEG-audio types.
Bytes RetypeStreams(Bytes ts, uint8_t from, uint8_t to)
{
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        uint8_t* p = &ts[at];
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        if (pid != 0x1000 || !(p[1] & 0x40))
            continue;
        const size_t s = 4 + ((p[3] & 0x20) ? p[4] + 1 : 0) + 1 + p[4 + ((p[3] & 0x20) ? p[4] + 1 : 0)];
        const size_t length = ((p[s + 1] & 0x0F) << 8) | p[s + 2];
        const size_t end = s + 3 + length - 4;
        size_t e = s + 12 + (((p[s + 10] & 0x0F) << 8) | p[s + 11]);
        while (e + 5 <= end) {
            if (p[e] == from)
                p[e] = to;
            e += 5 + (((p[e + 3] & 0x0F) << 8) | p[e + 4]);
        }
        const uint32_t crc = MpegCrc32(p + s, end - s);
        for (int k = 0; k < 4; ++k)
            p[end + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
    }
    return ts;
}

TEST(TsAudioCodec, AdtsUnderMpegAudioStreamTypeIsAac)
{
    const std::string ts = Fixture("aac.ts", Cat({kVideo, kAudio, kH264, {"-c:a", "aac", "-f", "mpegts"}}));
    const std::string mp2 = Fixture("mp2.ts", Cat({kVideo, kAudio, kH264, {"-c:a", "mp2", "-f", "mpegts"}}));
    const struct {
        const char* name;
        Bytes bytes;
        int encodeType;
        int rate;
    } cases[] = {
        {"AAC as 0x03", RetypeStreams(rt::readFile(ts), 0x0F, 0x03), 26, 48000},
        {"AAC as 0x04", RetypeStreams(rt::readFile(ts), 0x0F, 0x04), 26, 48000},
        {"AAC as 0x0F", rt::readFile(ts), 26, 48000},
        {"Layer II as 0x0F", RetypeStreams(rt::readFile(mp2), 0x03, 0x0F), 31, 48000},
        {"Layer II as 0x03", rt::readFile(mp2), 31, 48000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Frame> audio = OfType(ParseTsBytes(c.bytes), FRAME_TYPE_AUDIO);
        ASSERT_GT(audio.size(), 5u);
        for (const Frame& f : audio) {
            EXPECT_EQ(f.encodeType, c.encodeType);
            EXPECT_EQ(f.samplespersec, c.rate);
        }
    }
}

// ---- PAT and PMT sections -----------------------------------------------------

// The section bytes laid into packets of `pid` (pointer_field 0 in the first).
Bytes SectionPackets(uint16_t pid, uint8_t* counter, const Bytes& section)
{
    Bytes ts;
    Bytes rest = section;
    rest.insert(rest.begin(), 0x00);
    bool first = true;
    while (!rest.empty()) {
        const size_t n = std::min<size_t>(184, rest.size());
        Bytes payload(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n));
        payload.resize(184, 0xFF);
        Append(&ts, TsPacket(pid, first, (*counter)++, payload));
        rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n));
        first = false;
    }
    return ts;
}

Bytes PmtBody(const std::vector<PmtStream>& streams, size_t descriptorBytes)
{
    Bytes body = {0xE1, 0x00, 0xF0, 0x00};
    for (const PmtStream& s : streams) {
        const size_t n = s.pid == 0x100 ? descriptorBytes : 0;
        body.insert(body.end(), {s.streamType, static_cast<uint8_t>(0xE0 | (s.pid >> 8)),
                                 static_cast<uint8_t>(s.pid & 0xFF), static_cast<uint8_t>(0xF0 | (n >> 8)),
                                 static_cast<uint8_t>(n & 0xFF)});
        // Filler descriptors (tag 0x80, private) that make the section long.
        for (size_t left = n; left > 0;) {
            const size_t d = std::min<size_t>(left, 100);
            body.push_back(0x80);
            body.push_back(static_cast<uint8_t>(d - 2));
            body.insert(body.end(), d - 2, 0x55);
            left -= d;
        }
    }
    return body;
}

// A stream of the small H.264 pictures on PID 0x100 and the Layer II frames
// on 0x101, behind the tables given.
Bytes WithTables(const Bytes& tables, const Bytes& tablesLater = {})
{
    Bytes ts = tables;
    std::map<uint16_t, uint8_t> counters;
    const auto& video = SmallH264();
    const auto& audio = SmallMp2();
    for (size_t i = 0; i < video.size(); ++i) {
        if (i == video.size() / 2)
            Append(&ts, tablesLater);
        AppendPesPackets(&ts, 0x100, &counters[0x100], Pes(0xE0, video[i].bytes, 90000 + int64_t(i) * 3600));
        if (i < audio.size())
            AppendPesPackets(&ts, 0x101, &counters[0x101], Pes(0xC0, audio[i].bytes, 90000 + int64_t(i) * 2160));
    }
    return ts;
}

TEST(TsTables, SectionsSpanPacketsAndAreCheckedByCrc)
{
    uint8_t patCounter = 0;
    uint8_t pmtCounter = 0;
    const Bytes pat = PatPacket(patCounter++, {{1, 0x1000}});
    const std::vector<PmtStream> streams = {{0x1B, 0x100}, {0x03, 0x101}};
    // 600 bytes of descriptors: the PMT takes four packets.
    const Bytes longPmt = PsiSection(0x02, 1, PmtBody(streams, 600));
    ASSERT_GT(longPmt.size(), 2 * 184u);
    const size_t pictures = SmallH264().size();

    {
        SCOPED_TRACE("PMT over four packets");
        Bytes tables = pat;
        Append(&tables, SectionPackets(0x1000, &pmtCounter, longPmt));
        const std::vector<Frame> frames = ParseTsBytes(WithTables(tables), 188);
        EXPECT_EQ(OfType(frames, FRAME_TYPE_VIDEO).size(), pictures);
        EXPECT_FALSE(OfType(frames, FRAME_TYPE_AUDIO).empty());
    }
    {
        SCOPED_TRACE("a wrong CRC: the PMT is not read");
        Bytes bad = longPmt;
        bad[bad.size() - 1] ^= 0x01;
        Bytes tables = pat;
        Append(&tables, SectionPackets(0x1000, &pmtCounter, bad));
        EXPECT_TRUE(ParseTsBytes(WithTables(tables)).empty());
    }
    {
        SCOPED_TRACE("a packet of the section lost: the section is dropped");
        Bytes tables = pat;
        const Bytes packets = SectionPackets(0x1000, &pmtCounter, longPmt);
        tables.insert(tables.end(), packets.begin(), packets.begin() + 188);
        tables.insert(tables.end(), packets.begin() + 2 * 188, packets.end());
        EXPECT_TRUE(ParseTsBytes(WithTables(tables)).empty());
    }
    {
        SCOPED_TRACE("a new version adds the audio");
        Bytes tables = pat;
        Append(&tables, SectionPackets(0x1000, &pmtCounter, PsiSection(0x02, 1, PmtBody({{0x1B, 0x100}}, 0), 3)));
        const Bytes later = SectionPackets(0x1000, &pmtCounter, PsiSection(0x02, 1, PmtBody(streams, 0), 4));
        const std::vector<Frame> frames = ParseTsBytes(WithTables(tables, later));
        EXPECT_EQ(OfType(frames, FRAME_TYPE_VIDEO).size(), pictures);
        const auto audio = OfType(frames, FRAME_TYPE_AUDIO);
        EXPECT_FALSE(audio.empty());
        EXPECT_LT(audio.size(), pictures / 2 + 2) << "only the audio after the new version";
    }
    {
        SCOPED_TRACE("current_next_indicator 0: the table does not apply yet");
        Bytes next = PsiSection(0x02, 1, PmtBody(streams, 0));
        next[5] &= 0xFE;
        const uint32_t crc = MpegCrc32(next.data(), next.size() - 4);
        for (int k = 0; k < 4; ++k)
            next[next.size() - 4 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
        Bytes tables = pat;
        Append(&tables, SectionPackets(0x1000, &pmtCounter, next));
        EXPECT_TRUE(ParseTsBytes(WithTables(tables)).empty());
    }
}

// E-AC-3 and AC-3 as broadcast declares them (private data with their
// descriptor): set up as audio under their own codes, so that the conversion
// can name them.
TEST(TsTables, PrivateDataWithAudioDescriptorsIsAudio)
{
    const struct {
        uint8_t tag;
        Bytes descriptor;
        int encodeType;
        bool audio;
    } cases[] = {
        {0x7A, {0x7A, 0x01, 0x00}, 50, true},            // E-AC-3
        {0x6A, {0x6A, 0x01, 0x00}, 49, true},            // AC-3
        {0x05, {0x05, 0x04, 'E', 'A', 'C', '3'}, 50, true},  // registration
        {0x05, {0x05, 0x04, 'D', 'T', 'S', '1'}, 0, true},   // DTS: no code of ours
        {0x59, {0x59, 0x08, 'e', 'n', 'g', 0x10, 0, 1, 0, 1}, 0, false},  // subtitles
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.tag));
        Bytes body = {0xE1, 0x00, 0xF0, 0x00, 0x1B, 0xE1, 0x00, 0xF0, 0x00,
                      0x06, 0xE1, 0x01, 0xF0, static_cast<uint8_t>(c.descriptor.size())};
        body.insert(body.end(), c.descriptor.begin(), c.descriptor.end());
        Bytes tables = PatPacket(0, {{1, 0x1000}});
        Append(&tables, PsiPacket(0x1000, 0, 0x02, 1, body));
        const auto audio = OfType(ParseTsBytes(WithTables(tables)), FRAME_TYPE_AUDIO);
        EXPECT_EQ(!audio.empty(), c.audio);
        for (const Frame& f : audio)
            EXPECT_EQ(f.encodeType, c.encodeType);
    }
}

// ---- FLV ---------------------------------------------------------------------

TEST(FlvEnd, LastTagWithoutPreviousTagSizeIsWhole)
{
    const Bytes whole = rt::readFile(Fixture("live.flv", Cat({kVideo, kAudio, kH264, {"-c:a", "aac", "-f", "flv"}})));
    const size_t pictures = Packets(Fixture("live.flv", {}), "v").size();
    ASSERT_EQ(pictures, 50u);
    const Bytes cut(whole.begin(), whole.end() - 4);
    for (size_t block : {size_t(1000), size_t(100000)}) {
        SCOPED_TRACE(block);
        CFlvStream reference;
        const std::vector<Frame> all = ParseWith(reference, whole, block);
        CFlvStream parser;
        const std::vector<Frame> frames = ParseWith(parser, cut, block);
        ASSERT_EQ(Keys(frames), Keys(all));
        EXPECT_EQ(OfType(frames, FRAME_TYPE_VIDEO).size(), pictures);
    }
    // A tag whose data the end cut is still not taken: the frames are those
    // of the tags before it.
    const size_t n = whole.size();
    const size_t lastTag = n - 4 - ((size_t(whole[n - 4]) << 24) | (size_t(whole[n - 3]) << 16) |
                                    (size_t(whole[n - 2]) << 8) | whole[n - 1]);
    const Bytes before(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(lastTag));
    const Bytes inside(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(lastTag + 14));
    CFlvStream parser;
    CFlvStream reference;
    EXPECT_EQ(Keys(ParseWith(parser, inside)), Keys(ParseWith(reference, before)));
}

// ---- A recorder's own units between H.264 pictures ----------------------------

struct Recording {
    Bytes bytes;
    std::vector<Bytes> pictures;
};

// ffmpeg's H.264 (one access unit delimiter per picture) with the units
// cameras put between pictures: 00 00 01 FC/FD picture headers and 160-byte
// G.711 chunks behind 00 00 01 FA.
Recording RawWithPrivateUnits()
{
    const std::vector<AccessUnit> units = MakeAccessUnits(
        "aud.h264", {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25"},
        {"-t", "2", "-c:v", "libx264", "-g", "25", "-bf", "0", "-pix_fmt", "yuv420p", "-x264-params", "aud=1"});
    Recording r;
    rt::Rng rng(7);
    for (size_t i = 0; i < units.size(); ++i) {
        const Bytes header = rng.bytes(12);
        Append(&r.bytes, {0x00, 0x00, 0x01, static_cast<uint8_t>(units[i].key ? 0xFD : 0xFC)});
        Append(&r.bytes, header);
        Append(&r.bytes, units[i].bytes);
        r.pictures.push_back(units[i].bytes);
        for (int chunk = 0; chunk < 2; ++chunk) {
            Append(&r.bytes, {0x00, 0x00, 0x01, 0xFA});
            for (int k = 0; k < 160; ++k)
                r.bytes.push_back(static_cast<uint8_t>(0xD5 ^ ((k + chunk) & 15)));
        }
    }
    return r;
}

TEST(RawH264Private, ForeignUnitsNeverCostAPicture)
{
    const Recording r = RawWithPrivateUnits();
    ASSERT_EQ(r.pictures.size(), 50u);
    for (size_t block : {size_t(97), size_t(4096), size_t(1000000)}) {
        SCOPED_TRACE(block);
        CRawH264Stream parser;
        const std::vector<Frame> frames = ParseWith(parser, r.bytes, block);
        ASSERT_EQ(frames.size(), r.pictures.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].body, r.pictures[i]) << i;
            EXPECT_EQ(frames[i].subType, i % 25 == 0 ? FRAME_SUBTYPE_I : FRAME_SUBTYPE_P) << i;
        }
    }
}

// The maker's older frame format around H.264: key pictures behind 0x1FD
// (16-byte header), others behind 0x1FC (8 bytes), and the camera's G.711
// chunks behind 0x1FA, the head word of the other codec.
TEST(OldFormatPrivate, AudioChunksBehindTheOtherHeadAreNoPictures)
{
    const std::vector<AccessUnit>& units = SmallH264();
    Bytes stream;
    for (const AccessUnit& au : units) {
        const uint32_t length = static_cast<uint32_t>(au.bytes.size());
        if (au.key) {
            Append(&stream, {0x00, 0x00, 0x01, 0xFD, 0x00, 25, 96 / 8, 64 / 8, 0x21, 0x43, 0x65, 0x27,
                             static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                             static_cast<uint8_t>(length >> 16), 0x00});
        } else {
            Append(&stream, {0x00, 0x00, 0x01, 0xFC, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                             static_cast<uint8_t>(length >> 16), 0x00});
        }
        Append(&stream, au.bytes);
        Append(&stream, {0x00, 0x00, 0x01, 0xFA, 160, 0, 0, 0});
        stream.insert(stream.end(), 160, 0xD5);
    }
    for (size_t block : {size_t(500), size_t(1000000)}) {
        SCOPED_TRACE(block);
        CQXOldStream parser;
        const std::vector<Frame> frames = ParseWith(parser, stream, block);
        const std::vector<Frame> video = OfType(frames, FRAME_TYPE_VIDEO);
        ASSERT_EQ(video.size(), units.size()) << "every picture, the last one too";
        for (size_t i = 0; i < video.size(); ++i) {
            EXPECT_EQ(video[i].body, units[i].bytes) << i;
            EXPECT_EQ(video[i].encodeType, 4);
        }
        EXPECT_EQ(OfType(frames, FRAME_TYPE_DATA).size(), units.size());
    }
}

}  // namespace
