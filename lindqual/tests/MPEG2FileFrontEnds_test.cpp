// The program and transport stream file front ends over streams whose
// container units the parsers read in their own way (lengths that do not
// agree with the data, MPEG-1 headers, private streams named by the map,
// packets marked as damaged): every frame the parser gives is indexed with
// its file ranges and read back by index as the parser gave it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "FileAnalzyer/CMPEG2FileBase.h"
#include "FileAnalzyer/CTSFile.h"
#include "FileAnalzyer/FileParserTable.h"
#include "FileRoadTestSupport.h"
#include "FrontEndTestSupport.h"
#include "MPEG2TestSupport.h"

namespace {

using mpeg2test::Append;
using mpeg2test::Bytes;
using mpeg2test::kPsFirstPts;
using mpeg2test::kPsVideoStep;
using mpeg2test::PackHeader;
using mpeg2test::Pes;
using mpeg2test::StreamMap;
using mpeg2test::TsPacket;
using namespace Tavemo::Lindqual;
namespace rt = remuxel_test;

// The stream road: the type's parser alone over 1 MB blocks, then flushed.
std::vector<lqtest::FrameSummary> StreamRoad(int streamType, const Bytes& data)
{
    lqtest::FrameCollector sink;
    lqtest::RunStreamRoad(streamType, data, &sink);
    // Marks of lost data are told to a sink as they come; the file's index
    // holds frames only.
    std::vector<lqtest::FrameSummary> frames;
    for (const lqtest::FrameSummary& f : sink.frames)
        if (f.validity != FRAME_LOST_MARK)
            frames.push_back(f);
    return frames;
}

// One pack per picture of the small H.264 stream, the map in the first;
// `change` may damage the picture's PES and add units after it.
Bytes PicturePacks(const std::vector<mpeg2test::MapEntry>& map,
                   const std::function<void(size_t, Bytes* pes, Bytes* after)>& change)
{
    const auto& video = mpeg2test::SmallH264();
    Bytes ps;
    for (size_t i = 0; i < video.size(); ++i) {
        Append(&ps, PackHeader(i * 300));
        if (i == 0) {
            Append(&ps, StreamMap(map));
        }
        Bytes pes = Pes(0xE0, video[i].bytes, kPsFirstPts + static_cast<int64_t>(i) * kPsVideoStep);
        Bytes after;
        change(i, &pes, &after);
        Append(&ps, pes);
        Append(&ps, after);
    }
    return ps;
}

void SetPesLength(Bytes* pes, size_t length)
{
    (*pes)[4] = static_cast<uint8_t>(length >> 8);
    (*pes)[5] = static_cast<uint8_t>(length);
}

struct DamagedCase {
    const char* name;
    int streamType;
    std::function<Bytes()> make;
};

class DamagedUnits : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedUnits, FramesReadBackAsTheParserGaveThem)
{
    const DamagedCase& c = GetParam();
    rt::TempDir dir("mpeg2-file-damaged");
    const std::string path = dir.file(std::string(c.name) + ".bin");
    const Bytes data = c.make();
    ASSERT_TRUE(rt::writeFile(path, data));
    const std::vector<lqtest::FrameSummary> road = StreamRoad(c.streamType, data);
    ASSERT_GT(road.size(), 20u);

    std::unique_ptr<lqtest::FrontEndRun> run = lqtest::ParseWholeFile(c.streamType, path);
    ASSERT_EQ(0, run->result);
    ASSERT_EQ(road.size(), run->index.frames.size());
    for (size_t i = 0; i < road.size(); ++i) {
        EXPECT_EQ(road[i], run->index.frames[i]) << i;
    }
    auto* front = dynamic_cast<CMPEG2FileBase*>(run->frontEnd.get());
    ASSERT_TRUE(front != nullptr);
    EXPECT_EQ(0, front->UnlocatedFrames());
    for (size_t i = 0; i < road.size(); ++i) {
        SCOPED_TRACE(i);
        const LQIndexEntry& entry = run->index.entries[i];
        FrameRecord fr{};
        ASSERT_EQ(0, run->frontEnd->GetFrameByIndex(&entry, &fr, nullptr));
        EXPECT_EQ(road[i].body, lqtest::CopyOf(fr.body, fr.bodyLength));
        // The frame's units begin where its entry says, its body too.
        ASSERT_GT(fr.frameLength, 0);
        const size_t head = std::min<size_t>(static_cast<size_t>(fr.frameLength), 16);
        EXPECT_EQ(lqtest::Slice(data, entry.frameFilePos, static_cast<int64_t>(head)),
                  lqtest::CopyOf(fr.frame, static_cast<int32_t>(head)));
        ASSERT_GE(entry.bodyFilePos, 0);
        ASSERT_LT(static_cast<size_t>(entry.bodyFilePos), data.size());
        EXPECT_EQ(data[static_cast<size_t>(entry.bodyFilePos)], fr.body[0]);
    }
}

std::string H264AacTs()
{
    return rt::cachedFixture("mpeg2-file-h264-aac.ts",
                             {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "libx264", "-g", "12", "-bf",
                              "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mpegts"});
}

// ffmpeg's program stream of MPEG-2 video and MPEG audio: PES packets cut by
// size, pictures beginning anywhere in them, audio packs between a
// picture's packs.
std::string Mpeg2Vob()
{
    return rt::cachedFixture(
        "mpeg2-file-interleaved.vob",
        {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
         "-t", "2", "-c:v", "mpeg2video", "-b:v", "2M", "-g", "12", "-c:a", "mp2", "-f", "vob"});
}

// ffmpeg's program stream with AC-3 in sub-stream 0x80 of private stream 1:
// each payload begins with the 4-byte sub-stream header, and the frames run
// on from one PES into the next.
std::string Ac3Vob()
{
    return rt::cachedFixture("mpeg2-file-ac3.vob",
                             {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "libx264", "-g", "12", "-bf",
                              "0", "-pix_fmt", "yuv420p", "-c:a", "ac3", "-f", "vob"});
}

// Picture start codes inside PES payloads (not cut by a pack) of every
// fifth picture from the fifth get `value` at `byte` of the code: the
// parser cuts such a picture where its header shows and gives it its start
// code back.
Bytes Mpeg2PicturesWithDamagedStartCodes(size_t byte, uint8_t value)
{
    Bytes ps = rt::readFile(Mpeg2Vob());
    const Bytes code = {0x00, 0x00, 0x01, 0x00};
    size_t n = 0;
    for (auto at = std::search(ps.begin(), ps.end(), code.begin(), code.end()); at != ps.end();
         at = std::search(at + 1, ps.end(), code.begin(), code.end())) {
        const size_t offset = static_cast<size_t>(at - ps.begin());
        if (offset % 2048 > 64 && offset % 2048 < 2000 && ++n % 5 == 0) {
            ps[offset + byte] = value;
        }
    }
    EXPECT_GT(n, 20u);
    return ps;
}

Bytes TransportStreamWithDamagedPackets()
{
    Bytes ts = rt::readFile(H264AacTs());
    // transport_error_indicator on every 17th packet from the 30th: the
    // parser keeps their payload all the same.
    for (size_t at = 188 * 30; at + 188 <= ts.size(); at += 188 * 17) {
        ts[at + 1] |= 0x80;
    }
    return ts;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DamagedUnits,
    ::testing::Values(
        // A video PES of length 0 runs to the end of its pack.
        DamagedCase{"ps_unbounded_video_pes", STREAM_TYPE_PS,
                    [] {
                        return PicturePacks({{0x1B, 0xE0, {}}}, [](size_t i, Bytes* pes, Bytes*) {
                            if (i % 3 == 1) {
                                SetPesLength(pes, 0);
                            }
                        });
                    }},
        // Lengths past the pack: far beyond the data, or into the next pack;
        // G.711 on private stream 1, which the map names as audio.
        DamagedCase{"ps_lengths_past_the_pack", STREAM_TYPE_PS,
                    [] {
                        return PicturePacks({{0x1B, 0xE0, {}}, {0x90, 0xBD, {}}}, [](size_t i, Bytes* pes, Bytes* after) {
                            if (i % 4 == 1) {
                                SetPesLength(pes, ((*pes)[4] << 8 | (*pes)[5]) + 60);
                            } else if (i % 7 == 3) {
                                SetPesLength(pes, 0xFFF0);
                            }
                            *after = Pes(0xBD, Bytes(160, static_cast<uint8_t>(0x55 + i)),
                                         kPsFirstPts + static_cast<int64_t>(i) * kPsVideoStep);
                        });
                    }},
        // MPEG-1 PES headers (stuffing, then the PTS) on the audio.
        DamagedCase{"ps_mpeg1_audio_headers", STREAM_TYPE_PS,
                    [] {
                        const auto& audio = mpeg2test::SmallMp2();
                        return PicturePacks({{0x1B, 0xE0, {}}, {0x03, 0xC0, {}}}, [&](size_t i, Bytes*, Bytes* after) {
                            *after = {0, 0, 1, 0xC0, 0, 0, 0xFF, 0xFF, 0x21, 0x00, 0x01, 0x00, 0x01};
                            Append(after, audio[i % audio.size()].bytes);
                            SetPesLength(after, after->size() - 6);
                        });
                    }},
        // MPEG-2 pictures whose start code damage spoiled: the parser mends
        // their first bytes, which are found and read back through the mend.
        DamagedCase{"ps_mpeg2_picture_code_byte_damaged", STREAM_TYPE_PS,
                    [] { return Mpeg2PicturesWithDamagedStartCodes(3, 0xC7); }},
        DamagedCase{"ps_mpeg2_picture_code_gone", STREAM_TYPE_PS,
                    [] { return Mpeg2PicturesWithDamagedStartCodes(2, 0x05); }},
        // AC-3 frames are read back from behind the sub-stream headers.
        DamagedCase{"ps_ac3_substream", STREAM_TYPE_PS, [] { return rt::readFile(Ac3Vob()); }},
        DamagedCase{"ts_transport_errors", STREAM_TYPE_TS, TransportStreamWithDamagedPackets}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// ---- Edge cases of the whole-file parse ----------------------------------------

// 192-byte packets (a time code before each packet): no packet start has a
// sync byte 188 bytes on, so nothing is taken.
TEST(MPEG2FileEdges, TransportStreamOf192BytePacketsIndexesNothing)
{
    const std::string path = rt::cachedFixture(
        "mpeg2-file-192.m2ts", {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-t", "1", "-c:v", "libx264",
                                "-pix_fmt", "yuv420p", "-f", "mpegts", "-mpegts_m2ts_mode", "1"});
    const Bytes data = rt::readFile(path);
    ASSERT_GT(data.size(), 192u * 20);
    ASSERT_EQ(0u, data.size() % 192);
    ASSERT_EQ(0x47, data[4]);
    std::unique_ptr<lqtest::FrontEndRun> run = lqtest::ParseWholeFile(STREAM_TYPE_TS, path);
    EXPECT_EQ(0, run->result);
    EXPECT_TRUE(run->index.entries.empty());
    EXPECT_EQ(1, run->index.endCalls);
    EXPECT_EQ(data.size(), run->index.statistics.fileLength);
}

// A file that did not open is an error, not an empty index.
TEST(MPEG2FileEdges, FileNotOpenAnswers11)
{
    rt::TempDir dir("mpeg2-file-missing");
    for (int32_t type : {STREAM_TYPE_PS, STREAM_TYPE_TS}) {
        SCOPED_TRACE(type);
        std::unique_ptr<IFileAnalzyer> front = CreateFileObject(type);
        lqtest::IndexCollector index;
        LQFileHolder file = LQFileHolder::FromPath(dir.file("missing.bin").c_str(), 0);
        ASSERT_TRUE(file);
        EXPECT_EQ(LQ_OPEN_ERROR, front->ParseFile(file, &index));
        EXPECT_EQ(LQ_OPEN_ERROR, front->ParseSlice(file, &index, 0, 1000));
        EXPECT_EQ(0, index.endCalls);
    }
}

// Stop from the sink ends the parse early; the statistics still come.
TEST(MPEG2FileEdges, StopEndsTheParseAndStatisticsAreReported)
{
    rt::TempDir dir("mpeg2-file-stop");
    const Bytes once = rt::readFile(H264AacTs());
    Bytes data;
    while (data.size() < 3 * 1048576) {
        Append(&data, once);
    }
    const std::string path = dir.file("long.ts");
    ASSERT_TRUE(rt::writeFile(path, data));
    struct Stopping : lqtest::IndexCollector {
        int OnIndex(LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) override
        {
            if (entries.empty()) {
                front->Stop();
            }
            return IndexCollector::OnIndex(entry, frame, ext);
        }
        IFileAnalzyer* front = nullptr;
    } stopping;
    std::unique_ptr<IFileAnalzyer> front = CreateFileObject(STREAM_TYPE_TS);
    stopping.front = front.get();
    LQFileHolder file = LQFileHolder::FromPath(path.c_str(), 0);
    EXPECT_EQ(0, front->ParseFile(file, &stopping));
    EXPECT_EQ(1, stopping.endCalls);
    EXPECT_EQ(stopping.entries.size(), stopping.statistics.frameCount);
    EXPECT_GT(stopping.entries.size(), 0u);
    EXPECT_LT(stopping.entries.size(), StreamRoad(STREAM_TYPE_TS, data).size() / 2);
}

// ffmpeg's program stream interleaves audio packs with the packs of a
// picture: the picture reads back as its own PES packets only, several
// ranges of the file, and never with the audio between them.
TEST(MPEG2FileEdges, PictureOverInterleavedPacksReadsBackAsSeveralRanges)
{
    const std::string path = Mpeg2Vob();
    const Bytes data = rt::readFile(path);
    std::unique_ptr<lqtest::FrontEndRun> run = lqtest::ParseWholeFile(STREAM_TYPE_PS, path);
    ASSERT_GT(run->index.entries.size(), 40u);
    size_t spread = 0;
    size_t audio = 0;
    for (size_t i = 0; i < run->index.entries.size(); ++i) {
        SCOPED_TRACE(i);
        const LQIndexEntry& entry = run->index.entries[i];
        FrameRecord fr{};
        ASSERT_EQ(0, run->frontEnd->GetFrameByIndex(&entry, &fr, nullptr));
        const Bytes frame = lqtest::CopyOf(fr.frame, fr.frameLength);
        if (run->index.frames[i].frameType == FRAME_TYPE_AUDIO) {
            ++audio;
            continue;
        }
        for (size_t at = 0; at + 4 <= frame.size(); ++at) {
            ASSERT_FALSE(frame[at] == 0 && frame[at + 1] == 0 && frame[at + 2] == 1 && frame[at + 3] == 0xC0) << at;
        }
        spread += frame != lqtest::Slice(data, entry.frameFilePos, static_cast<int64_t>(frame.size()));
    }
    EXPECT_GT(audio, 40u);
    EXPECT_GT(spread, 0u);
}

// ---- Statistics ----------------------------------------------------------------

struct RateCase {
    const char* name;
    int32_t streamType;
    const char* format;  // ffmpeg's -f
    const char* rate;    // ffmpeg's frame rate
    int64_t num, den;    // the same as a fraction
};

class FileStatistics : public ::testing::TestWithParam<RateCase> {};

// Each picture lasts its interval at the stream's rate, also where that is no
// whole number of milliseconds: 90 pictures are 3000 ms at 30 frames a
// second (not 90 x 33) and 3003 ms at 30000/1001. The report gives the
// whole seconds of that, the frames indexed and the largest body.
TEST_P(FileStatistics, DurationKeepsTheFractionOfEachInterval)
{
    const RateCase& c = GetParam();
    const std::string path = rt::cachedFixture(
        std::string("mpeg2-file-rate-") + c.name + "." + c.format,
        {"-f", "lavfi", "-i", std::string("testsrc=size=160x120:rate=") + c.rate, "-frames:v", "90", "-c:v",
         "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", "-f", c.format});
    std::unique_ptr<lqtest::FrontEndRun> run = lqtest::ParseWholeFile(c.streamType, path);
    ASSERT_EQ(0, run->result);
    auto* front = dynamic_cast<CMPEG2FileBase*>(run->frontEnd.get());
    ASSERT_TRUE(front != nullptr);
    const LQFileStatistics& st = run->index.statistics;
    ASSERT_EQ(90u, st.videoFrameCount);
    const double expected = 90.0 * 1000.0 * static_cast<double>(c.den) / static_cast<double>(c.num);
    EXPECT_NEAR(expected, front->DurationMilliseconds(), 0.001);
    EXPECT_EQ(static_cast<uint32_t>(expected / 1000), st.duration);
    EXPECT_EQ(run->index.entries.size(), st.frameCount);
    int32_t largestBody = 0;
    int32_t largestFrame = 0;
    uint32_t keys = 0;
    for (const FrameRecord& r : run->index.records) {
        largestBody = std::max(largestBody, r.bodyLength);
        largestFrame = std::max(largestFrame, r.frameLength);
        keys += r.frameType == FRAME_TYPE_VIDEO && r.subType == FRAME_SUBTYPE_I;
    }
    EXPECT_EQ(3u, keys);
    EXPECT_EQ(keys, st.keyFrameCount);
    EXPECT_EQ(static_cast<uint32_t>(largestBody), st.maxFrameLength);
    EXPECT_LE(largestBody, largestFrame);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, FileStatistics,
    ::testing::Values(RateCase{"ts_30", STREAM_TYPE_TS, "mpegts", "30", 30, 1},
                      RateCase{"ts_30000_1001", STREAM_TYPE_TS, "mpegts", "30000/1001", 30000, 1001},
                      RateCase{"ps_30", STREAM_TYPE_PS, "vob", "30", 30, 1},
                      RateCase{"ps_30000_1001", STREAM_TYPE_PS, "vob", "30000/1001", 30000, 1001}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

// ---- Slices ------------------------------------------------------------------

std::vector<lqtest::FrameSummary> SliceIndex(int32_t streamType, const std::string& path, int64_t offset,
                                             int64_t length)
{
    std::unique_ptr<IFileAnalzyer> front = CreateFileObject(streamType);
    lqtest::IndexCollector index;
    LQFileHolder file = LQFileHolder::FromPath(path.c_str(), 0);
    EXPECT_EQ(0, front->ParseSlice(file, &index, offset, length));
    EXPECT_EQ(0, index.endCalls);
    return index.frames;
}

// A slice whose end cuts a pack or a packet indexes what the slice that ends
// before that unit indexes: units whose end lies beyond the slice are left
// to the slice after, even when the frames in them are whole.
TEST(MPEG2FileSlices, UnitsCrossingTheEndAreLeftOut)
{
    rt::TempDir dir("mpeg2-file-slices");
    // Each pack: a picture, an audio frame and 300 bytes of padding.
    const auto& audio = mpeg2test::SmallMp2();
    std::vector<size_t> packStarts;
    const Bytes pattern = PicturePacks({{0x1B, 0xE0, {}}, {0x03, 0xC0, {}}}, [&](size_t i, Bytes*, Bytes* after) {
        *after = Pes(0xC0, audio[i].bytes, kPsFirstPts + static_cast<int64_t>(i) * 2160);
        Append(after, Bytes{0x00, 0x00, 0x01, 0xBE, 0x01, 0x2C});
        after->resize(after->size() + 300, 0xFF);
    });
    for (size_t i = 0; i + 4 <= pattern.size(); ++i) {
        if (pattern[i] == 0 && pattern[i + 1] == 0 && pattern[i + 2] == 1 && pattern[i + 3] == 0xBA) {
            packStarts.push_back(i);
        }
    }
    ASSERT_GT(packStarts.size(), 30u);
    const std::string ps = dir.file("slices.ps");
    ASSERT_TRUE(rt::writeFile(ps, pattern));
    const int64_t pack = static_cast<int64_t>(packStarts[20]);
    const int64_t next = static_cast<int64_t>(packStarts[21]);
    const auto before = SliceIndex(STREAM_TYPE_PS, ps, 0, pack);
    ASSERT_GT(before.size(), 20u);
    EXPECT_EQ(before, SliceIndex(STREAM_TYPE_PS, ps, 0, next - 100));
    // A slice that ends where the next pack starts keeps its last pack.
    EXPECT_LT(before.size(), SliceIndex(STREAM_TYPE_PS, ps, 0, next).size());

    const std::string ts = H264AacTs();
    const int64_t packet = 188 * 300;
    const auto whole = SliceIndex(STREAM_TYPE_TS, ts, 188 * 10, packet - 188 * 10);
    ASSERT_GT(whole.size(), 10u);
    EXPECT_EQ(whole, SliceIndex(STREAM_TYPE_TS, ts, 188 * 10, packet - 188 * 10 + 187));
}

// ---- The payload of packets read back -----------------------------------------

constexpr uint16_t kPmtPid = 0x100;
constexpr uint16_t kVideoPid = 0x101;

Bytes Filled(size_t n, uint8_t value)
{
    return Bytes(n, value);
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) {
        Append(&out, p);
    }
    return out;
}

struct BufferCase {
    const char* name;
    Bytes bytes;
    Bytes payload;
};

std::vector<BufferCase> BufferCases()
{
    const Bytes pes = Pes(0xE0, Filled(300, 0x11), 90000);  // 14-byte header
    const Bytes start = TsPacket(kVideoPid, true, 0, Bytes(pes.begin(), pes.begin() + 184));
    const Bytes rest = TsPacket(kVideoPid, false, 1, Bytes(pes.begin() + 184, pes.end()));
    Bytes damaged = TsPacket(kVideoPid, false, 2, Filled(184, 0x22));
    damaged[1] |= 0x80;
    const Bytes tail = TsPacket(kVideoPid, false, 3, Filled(50, 0x33));
    const Bytes pat = mpeg2test::PatPacket(0, {{1, kPmtPid}});
    const Bytes pmt = mpeg2test::PmtPacket(kPmtPid, 0, 1, kVideoPid, {{0x1B, kVideoPid}});
    const Bytes junk = Filled(10, 0x00);
    const Bytes noHeader = TsPacket(kVideoPid, true, 0, Filled(184, 0x44));
    return {
        {"pes_over_two_packets_with_the_tables_among_them", Cat({pat, start, pmt, rest}), Filled(300, 0x11)},
        {"a_damaged_packet_gives_nothing", Cat({start, rest, damaged, tail}), Cat({Filled(300, 0x11), Filled(50, 0x33)})},
        {"an_unreadable_pes_header_gives_nothing", Cat({noHeader, tail}), Filled(50, 0x33)},
        // Out of step on both sides: counter 0 repeats the counter before
        // the first packet (0) and stands; counter 7 does not.
        {"out_of_step_packets_stand_by_a_repeated_counter",
         Cat({TsPacket(kVideoPid, false, 0, Filled(184, 0x55)), junk, TsPacket(kVideoPid, false, 7, Filled(184, 0x66)),
              junk, tail}),
         Cat({Filled(184, 0x55), Filled(50, 0x33)})},
        // A packet cut short: packets resume at the next sync byte.
        {"a_cut_packet_is_passed_over", Cat({Bytes(rest.begin(), rest.begin() + 100), damaged, tail}),
         Filled(50, 0x33)},
        {"nothing", Bytes(), Bytes()},
    };
}

// The program tables the buffers are read with, from a small stream.
std::unique_ptr<CTSFile> FrontEndWithTables(const rt::TempDir& dir)
{
    Bytes ts = Cat({mpeg2test::PatPacket(0, {{1, kPmtPid}}),
                    mpeg2test::PmtPacket(kPmtPid, 0, 1, kVideoPid, {{0x1B, kVideoPid}})});
    const std::string path = dir.file("tables.ts");
    EXPECT_TRUE(rt::writeFile(path, ts));
    std::unique_ptr<CTSFile> front(new CTSFile(STREAM_TYPE_TS));
    lqtest::IndexCollector index;
    LQFileHolder file = LQFileHolder::FromPath(path.c_str(), 0);
    EXPECT_EQ(0, front->ParseFile(file, &index));
    return front;
}

TEST(TsParseBuffer, PayloadOfThePackets)
{
    rt::TempDir dir("ts-parse-buffer");
    std::unique_ptr<CTSFile> front = FrontEndWithTables(dir);
    for (const BufferCase& c : BufferCases()) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> payload = {1, 2, 3};
        EXPECT_EQ(0, front->ParseBuffer(c.bytes.data(), static_cast<int64_t>(c.bytes.size()), &payload));
        EXPECT_EQ(c.payload, payload);
    }
}

// Over the packets of every frame of a whole stream, read back by index, the
// payload is the body the parser gave.
TEST(TsParseBuffer, FramesReadBackGiveTheParsersBodies)
{
    const std::string path = H264AacTs();
    const Bytes data = rt::readFile(path);
    const std::vector<lqtest::FrameSummary> road = StreamRoad(STREAM_TYPE_TS, data);
    std::unique_ptr<lqtest::FrontEndRun> run = lqtest::ParseWholeFile(STREAM_TYPE_TS, path);
    ASSERT_EQ(road.size(), run->index.entries.size());
    ASSERT_GT(road.size(), 40u);
    auto* front = dynamic_cast<CMPEG2FileBase*>(run->frontEnd.get());
    ASSERT_TRUE(front != nullptr);
    size_t withTables = 0;
    for (size_t i = 0; i < road.size(); ++i) {
        SCOPED_TRACE(i);
        FrameRecord fr{};
        ASSERT_EQ(0, run->frontEnd->GetFrameByIndex(&run->index.entries[i], &fr, nullptr));
        const Bytes units = lqtest::CopyOf(fr.frame, fr.frameLength);
        ASSERT_EQ(0u, units.size() % 188);
        withTables += units[1] == 0x40 && units[2] == 0x00;
        std::vector<uint8_t> payload;
        ASSERT_EQ(0, front->ParseBuffer(units.data(), static_cast<int64_t>(units.size()), &payload));
        EXPECT_EQ(road[i].body, payload);
    }
    EXPECT_GT(withTables, 0u);
}

TEST(PsParseBuffer, PayloadOfTheUnits)
{
    const Bytes a = Filled(100, 0x11);
    const Bytes b = Filled(70, 0x22);
    const Bytes units = Cat({PackHeader(0, {0xFF, 0xFF}), StreamMap({{0x1B, 0xE0, {}}}), Pes(0xE0, a, 90000),
                             Pes(0xBD, Filled(40, 0x33), 90000), PackHeader(300), Pes(0xE0, b, -1)});
    std::vector<uint8_t> payload;
    EXPECT_EQ(0, CMPEG2FileBase::ParsePsBuffer(units.data(), static_cast<int64_t>(units.size()), &payload));
    EXPECT_EQ(Cat({a, b}), payload);
    // An audio frame is the payload of its first PES.
    const Bytes audio = Cat({PackHeader(0), Pes(0xC0, a, 90000), Pes(0xC0, b, 92160)});
    EXPECT_EQ(0, CMPEG2FileBase::ParsePsBuffer(audio.data(), static_cast<int64_t>(audio.size()), &payload));
    EXPECT_EQ(a, payload);
}

// Our own program stream writer puts each picture in PES packets of its
// own: read back by index, the picture's units give the parser's body.
TEST(PsParseBuffer, FramesReadBackGiveTheParsersBodies)
{
    rt::TempDir dir("ps-parse-buffer");
    lqtest::MvqFile written;
    ASSERT_TRUE(lqtest::WritePackage(SV_PACKAGE_PS, dir, 2.0, Bytes(), &written));
    const std::string path = dir.file("writer.ps");
    ASSERT_TRUE(rt::writeFile(path, written.bytes));
    const std::vector<lqtest::FrameSummary> road = StreamRoad(STREAM_TYPE_PS, written.bytes);
    std::unique_ptr<lqtest::FrontEndRun> run = lqtest::ParseWholeFile(STREAM_TYPE_PS, path);
    ASSERT_EQ(road.size(), run->index.entries.size());
    ASSERT_GT(road.size(), 40u);
    for (size_t i = 0; i < road.size(); ++i) {
        SCOPED_TRACE(i);
        FrameRecord fr{};
        ASSERT_EQ(0, run->frontEnd->GetFrameByIndex(&run->index.entries[i], &fr, nullptr));
        std::vector<uint8_t> payload;
        ASSERT_EQ(0, CMPEG2FileBase::ParsePsBuffer(fr.frame, fr.frameLength, &payload));
        EXPECT_EQ(road[i].body, payload);
    }
}

}  // namespace
