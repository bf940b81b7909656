// The file road end to end: MVQ recordings of our own writer indexed through
// the flat file interface, compared with what the writer put in and with the
// stream road; frames read back by index against the file's bytes; keys;
// opening errors and parse ranges; closing a handle while it indexes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LQFileAPI.h"
#include "FileRoadTestSupport.h"
#include "FrontEndTestSupport.h"
#include "LQStreamTestSupport.h"
#include "ParserMethod/StreamParserTable.h"
#include "SorvaneAPI.h"

namespace {

using namespace lqtest;

// What the callbacks of one file handle saw.
struct Seen {
    std::mutex lock;
    std::vector<LQIndexEntry> entries;
    std::vector<FrameSummary> frames;
    std::vector<int32_t> timestamps;
    std::vector<int> progress;
    int endCalls = 0;  // frame callback without a frame
    int statisticsCalls = 0;
    LQFileStatistics statistics{};
};

int OnFrame(void*, LQFrameInfo* info, LQIndexEntry* entry, int progress, void* user)
{
    Seen* seen = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> guard(seen->lock);
    if (info == nullptr) {
        EXPECT_EQ(nullptr, entry);
        EXPECT_EQ(100, progress);
        ++seen->endCalls;
        return 0;
    }
    seen->entries.push_back(*entry);
    seen->frames.push_back(Summarise(*info));
    seen->timestamps.push_back(info->timestamp);
    seen->progress.push_back(progress);
    return 0;
}

int OnEnd(void*, LQFileStatistics* statistics, void* user)
{
    Seen* seen = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> guard(seen->lock);
    seen->statistics = *statistics;
    ++seen->statisticsCalls;
    return 0;
}

// Waits for the indexing to end: the final callback has come.
void WaitForEnd(LQHandle h, Seen& seen)
{
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(seen.lock);
            if (seen.endCalls > 0) {
                break;
            }
        }
        int progress = 0;
        ASSERT_EQ(0, LQ_GetFileProgress(h, &progress));
        ASSERT_GE(progress, 0);
        ASSERT_LE(progress, 100);
        std::this_thread::yield();
    }
}

class MvqFileRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HasStreamParser(STREAM_TYPE_QXAV)) {
            GTEST_SKIP() << "no MVQ parser";
        }
        ASSERT_TRUE(WriteMvq(dir, 2.0, Bytes(), &plain));
        path = dir.file("plain.mvq");
        ASSERT_TRUE(rt::writeFile(path, plain.bytes));
    }
    rt::TempDir dir{"fileroad"};
    MvqFile plain;
    std::string path;
};

TEST_F(MvqFileRoad, IndexHoldsTheWritersFramesAndReadsBackTheFilesBytes)
{
    Seen seen;
    const LQHandle h = LQ_OpenFileEx(0, path.c_str(), &OnFrame, &OnEnd, &seen);
    ASSERT_NE(0u, h);
    WaitForEnd(h, seen);
    int type = 0;
    EXPECT_EQ(0, LQ_GetFileStreamType(h, &type));
    EXPECT_EQ(STREAM_TYPE_QXAV, type);

    // What the writer put in: one indexed frame per picture, key flags and
    // times as written.
    ASSERT_EQ(plain.video.size(), seen.frames.size());
    uint32_t keys = 0;
    for (size_t i = 0; i < seen.frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(static_cast<int64_t>(i), seen.entries[i].indexNumber);
        EXPECT_EQ(plain.keyFrames[i] ? 0 : 1, seen.frames[i].subType);
        EXPECT_EQ(static_cast<int32_t>(i * 40), seen.timestamps[i]);
        EXPECT_EQ(plain.video[i], seen.frames[i].body);
        keys += plain.keyFrames[i];
    }
    EXPECT_EQ(1, seen.statisticsCalls);
    EXPECT_EQ(plain.bytes.size(), seen.statistics.fileLength);
    EXPECT_EQ(plain.video.size(), seen.statistics.frameCount);
    EXPECT_EQ(plain.video.size(), seen.statistics.videoFrameCount);
    EXPECT_EQ(keys, seen.statistics.keyFrameCount);
    EXPECT_EQ(plain.video.size() * 40 / 1000, seen.statistics.duration);

    // The stream road gives the same frames.
    std::unique_ptr<IStreamAnalzyer> parser = CreateStreamParser(STREAM_TYPE_QXAV);
    const std::vector<FrameSummary> alone = ParseAlone(*parser, SplitBlocks(plain.bytes, 65536));
    ASSERT_EQ(alone.size(), seen.frames.size());
    for (size_t i = 0; i < alone.size(); ++i) {
        EXPECT_EQ(alone[i], seen.frames[i]) << i;
    }

    // Every entry read back equals the file's bytes at its position.
    int count = 0;
    ASSERT_EQ(0, LQ_GetIndexCount(h, -1, &count));
    ASSERT_EQ(static_cast<int>(plain.video.size()), count);
    std::vector<LQIndexEntry> entries(static_cast<size_t>(count));
    ASSERT_EQ(0, LQ_GetIndexList(h, -1, entries.data(), nullptr, count, &count));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        LQFrameInfo info{};
        ASSERT_EQ(0, LQ_GetFrameByIndex(h, &entries[i], &info));
        const size_t pos = static_cast<size_t>(entries[i].frameFilePos);
        ASSERT_LE(pos + static_cast<size_t>(info.frameLength), plain.bytes.size());
        EXPECT_EQ(Bytes(plain.bytes.begin() + pos, plain.bytes.begin() + pos + info.frameLength),
                  CopyOf(info.frame, info.frameLength));
        EXPECT_EQ(plain.video[i], CopyOf(info.body, info.bodyLength));
        EXPECT_EQ(info.frame + (entries[i].bodyFilePos - entries[i].frameFilePos), info.body);
    }
    int keyCount = 0;
    ASSERT_EQ(0, LQ_GetIndexCount(h, LQ_INDEX_VIDEO_SUB0, &keyCount));
    EXPECT_EQ(static_cast<int>(keys), keyCount);
    LQIndexEntry entry{};
    EXPECT_EQ(0, LQ_GetIndexEntry(h, 3, &entry, nullptr));
    EXPECT_EQ(entries[3].frameFilePos, entry.frameFilePos);
    EXPECT_EQ(17, LQ_GetIndexEntry(h, count, &entry, nullptr));

    // The file shrinks under the handle: the cut frames are read errors.
    ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(entries.back().frameFilePos + 10)));
    LQFrameInfo info{};
    EXPECT_EQ(LQ_READ_ERROR, LQ_GetFrameByIndex(h, &entries.back(), &info));
    EXPECT_EQ(0, LQ_GetFrameByIndex(h, &entries[0], &info));
    EXPECT_EQ(0, LQ_Close(h));
}

TEST_F(MvqFileRoad, EncipheredFramesReadBackWithTheKeySetBeforeIndexing)
{
    const Bytes key = rt::Rng(77).bytes(16);
    MvqFile enciphered;
    rt::TempDir other("fileroad-key");
    ASSERT_TRUE(WriteMvq(other, 2.0, key, &enciphered));
    const std::string keyed = other.file("keyed.mvq");
    ASSERT_TRUE(rt::writeFile(keyed, enciphered.bytes));

    const LQHandle h = LQ_OpenFileDeferred(0, keyed.c_str());
    ASSERT_NE(0u, h);
    ASSERT_EQ(0, LQ_SetFileKey(h, KEY_TYPE_LQ_AES, key.data(), static_cast<int>(key.size())));
    Seen seen;
    ASSERT_EQ(0, LQ_SetFileCallbacks(h, &OnFrame, &OnEnd, &seen));
    WaitForEnd(h, seen);
    ASSERT_EQ(enciphered.video.size(), seen.frames.size());
    for (size_t i = 0; i < seen.frames.size(); ++i) {
        LQFrameInfo info{};
        ASSERT_EQ(0, LQ_GetFrameByIndex(h, &seen.entries[i], &info)) << i;
        EXPECT_EQ(enciphered.video[i], CopyOf(info.body, info.bodyLength)) << i;
        EXPECT_EQ(0, info.encrypttype) << i;
        EXPECT_EQ(enciphered.video[i], seen.frames[i].body) << i;
    }
    EXPECT_EQ(0, LQ_Close(h));
}

TEST_F(MvqFileRoad, OpeningErrorsRangesAndNullOutputs)
{
    EXPECT_EQ(0u, LQ_OpenFile(dir.file("missing.mvq").c_str(), &OnFrame, nullptr));
    EXPECT_EQ(0u, LQ_OpenFileDeferred(0, dir.file("missing.mvq").c_str()));
    // A type without a file front end.
    EXPECT_EQ(0u, LQ_OpenFileTyped(STREAM_TYPE_MKV, path.c_str(), &OnFrame, nullptr));
    // Bytes of no known type.
    const std::string noise = dir.file("noise.bin");
    ASSERT_TRUE(rt::writeFile(noise, Bytes(5000, 0)));
    EXPECT_EQ(0u, LQ_OpenFile(noise.c_str(), &OnFrame, nullptr));

    // A range of length 0 parses nothing, yet the final call comes.
    {
        Seen seen;
        const LQHandle h = LQ_OpenFileRange(path.c_str(), &OnFrame, &seen, 0, 0);
        ASSERT_NE(0u, h);
        WaitForEnd(h, seen);
        EXPECT_TRUE(seen.frames.empty());
        int count = -1;
        EXPECT_EQ(0, LQ_GetIndexCount(h, -1, &count));
        EXPECT_EQ(0, count);
        EXPECT_EQ(0, LQ_Close(h));
    }
    // A range over frames 5 to 9 indexes those five at their file positions.
    {
        Seen all;
        const LQHandle h1 = LQ_OpenFile(path.c_str(), &OnFrame, &all);
        ASSERT_NE(0u, h1);
        WaitForEnd(h1, all);
        EXPECT_EQ(0, LQ_Close(h1));
        ASSERT_GE(all.entries.size(), 11u);
        const int64_t from = all.entries[5].frameFilePos;
        const int64_t to = all.entries[10].frameFilePos;
        Seen seen;
        const LQHandle h = LQ_OpenFileRange(path.c_str(), &OnFrame, &seen, from, to - from);
        ASSERT_NE(0u, h);
        WaitForEnd(h, seen);
        ASSERT_EQ(5u, seen.entries.size());
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(all.entries[5 + i].frameFilePos, seen.entries[i].frameFilePos);
            // Predicted frames take codec and size from a key frame before
            // them, which lies outside the range: only the bytes compare.
            EXPECT_EQ(all.frames[5 + i].sequence, seen.frames[i].sequence);
            EXPECT_EQ(all.frames[5 + i].frame, seen.frames[i].frame);
            EXPECT_EQ(all.frames[5 + i].body, seen.frames[i].body);
        }
        EXPECT_EQ(0, seen.statisticsCalls);
        EXPECT_EQ(0, LQ_Close(h));
    }
    // Null out-pointers and bad handles.
    const LQHandle h = LQ_OpenFileDeferred(0, path.c_str());
    ASSERT_NE(0u, h);
    EXPECT_EQ(LQ_BAD_PARAMETER, LQ_GetFileProgress(h, nullptr));
    EXPECT_EQ(LQ_BAD_PARAMETER, LQ_GetFileStreamType(h, nullptr));
    int type = 0;
    EXPECT_EQ(0, LQ_GetFileStreamType(h, &type));
    EXPECT_EQ(STREAM_TYPE_QXAV, type);
    int count = 0;
    EXPECT_EQ(LQ_BAD_PARAMETER, LQ_GetIndexCount(h, -1, &count));  // no front end yet
    EXPECT_EQ(LQ_BAD_PARAMETER, LQ_SetFileKey(h, 2, "k", 1));
    EXPECT_EQ(0, LQ_Close(h));
    type = 5;
    EXPECT_EQ(LQ_INVALID_HANDLE, LQ_GetFileStreamType(h, &type));
    EXPECT_EQ(0, type);
    int percent = 0;
    EXPECT_EQ(LQ_INVALID_HANDLE, LQ_GetFileProgress(h, &percent));
    // A stream handle is not a file handle.
    const LQHandle s = LQ_OpenStream(1048576);
    EXPECT_EQ(LQ_INVALID_HANDLE, LQ_GetFileProgress(s, &percent));
    EXPECT_EQ(0, LQ_Close(s));
}

// Closing stops the indexing and waits for it: no callback after LQ_Close
// returned, nothing used after it was freed (the sanitizers watch).
TEST_F(MvqFileRoad, ClosingWhileIndexing)
{
    // Several copies of the recording make a file of a few 1 MB chunks.
    Bytes big;
    while (big.size() < 5u * 1048576) {
        big.insert(big.end(), plain.bytes.begin(), plain.bytes.end());
    }
    const std::string bigPath = dir.file("big.mvq");
    ASSERT_TRUE(rt::writeFile(bigPath, big));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        struct Gate {
            std::atomic<int> calls{0};
            std::atomic<LQHandle> handle{0};
        } gate;
        // The callback calls back into its own handle, as a caller reading
        // progress and counts would, while another thread closes it.
        auto onFrame = [](void*, LQFrameInfo*, LQIndexEntry*, int, void* user) -> int {
            Gate* g = static_cast<Gate*>(user);
            g->calls++;
            const LQHandle own = g->handle.load();
            if (own != 0) {
                int value = 0;
                LQ_GetFileProgress(own, &value);
                LQ_GetIndexCount(own, -1, &value);
            }
            return 0;
        };
        const LQHandle h = LQ_OpenFileEx(0, bigPath.c_str(), onFrame, nullptr, &gate);
        ASSERT_NE(0u, h);
        gate.handle = h;
        // Round 0 closes at once, the others after some frames came.
        while (round > 0 && gate.calls.load() < round * 50) {
            std::this_thread::yield();
        }
        ASSERT_EQ(0, LQ_Close(h));
        const int after = gate.calls.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(after, gate.calls.load());
    }
}

// --- program and transport streams ------------------------------------------------

struct RoadFrame {
    FrameSummary summary;
    int32_t timestamp;
};

// The stream road: the type's parser alone over 1 MB blocks, then flushed.
std::vector<RoadFrame> StreamRoad(int streamType, const Bytes& data)
{
    struct Sink : IFrameCallBack {
        int OnFrame(FrameRecord* fr, FrameExtRecord*) override
        {
            if (fr->validity == 0 || fr->validity == 4 || fr->validity == 8 || fr->validity == 13) {
                frames.push_back({Summarise(*fr), fr->timestamp});
            }
            return 0;
        }
        std::vector<RoadFrame> frames;
    } sink;
    RunStreamRoad(streamType, data, &sink);
    return sink.frames;
}

struct ContainerCase {
    const char* name;
    int streamType;
    // Made by ffmpeg (args) or, when `package` is set, by our writer.
    std::vector<std::string> args;
    int package;
    bool probeVideo;  // ffprobe's video packets are the indexed video frames
    // > 0: the sync byte of every n-th 188-byte packet is destroyed, so that
    // the packet before it stands only by its continuity counter.
    int breakSyncEvery = 0;
    // Bytes cut from the end: the last pack or packet is incomplete.
    size_t cutTail = 0;
};

class ContainerFileRoad : public ::testing::TestWithParam<ContainerCase> {};

// The index holds the stream road's frames; every frame read back has the
// stream road's body, and its frame bytes begin at its file position.
TEST_P(ContainerFileRoad, IndexMatchesStreamRoadAndReadsBack)
{
    const ContainerCase& c = GetParam();
    rt::TempDir dir("fileroad-mpeg2");
    const std::string path = dir.file(std::string(c.name) + ".bin");
    if (c.package >= 0) {
        MvqFile written;
        ASSERT_TRUE(WritePackage(c.package, dir, 2.0, Bytes(), &written));
        ASSERT_TRUE(rt::writeFile(path, written.bytes));
    } else {
        std::vector<std::string> args = c.args;
        args.push_back(path);
        ASSERT_TRUE(rt::ffmpeg(args));
    }
    if (c.breakSyncEvery > 0) {
        Bytes damaged = rt::readFile(path);
        for (size_t pos = 188 * static_cast<size_t>(c.breakSyncEvery); pos < damaged.size();
             pos += 188 * static_cast<size_t>(c.breakSyncEvery)) {
            damaged[pos] = 0x00;
        }
        ASSERT_TRUE(rt::writeFile(path, damaged));
    }
    if (c.cutTail > 0) {
        Bytes whole = rt::readFile(path);
        ASSERT_GT(whole.size(), c.cutTail);
        whole.resize(whole.size() - c.cutTail);
        ASSERT_TRUE(rt::writeFile(path, whole));
    }
    const Bytes data = rt::readFile(path);
    const std::vector<RoadFrame> road = StreamRoad(c.streamType, data);
    ASSERT_GT(road.size(), 20u);
    const size_t roadVideo = static_cast<size_t>(std::count_if(
        road.begin(), road.end(), [](const RoadFrame& f) { return f.summary.frameType == FRAME_TYPE_VIDEO; }));
    if (c.package >= 0 || c.probeVideo) {
        EXPECT_GE(roadVideo, 20u);
    }

    Seen seen;
    const LQHandle h = LQ_OpenFileEx(0, path.c_str(), &OnFrame, &OnEnd, &seen);
    ASSERT_NE(0u, h);
    WaitForEnd(h, seen);
    int type = 0;
    EXPECT_EQ(0, LQ_GetFileStreamType(h, &type));
    EXPECT_EQ(c.streamType, type);
    ASSERT_EQ(road.size(), seen.frames.size());
    for (size_t i = 0; i < road.size(); ++i) {
        EXPECT_EQ(road[i].summary, seen.frames[i]) << i;
        EXPECT_EQ(road[i].timestamp, seen.timestamps[i]) << i;
    }
    EXPECT_EQ(1, seen.statisticsCalls);
    EXPECT_EQ(data.size(), seen.statistics.fileLength);
    EXPECT_EQ(road.size(), seen.statistics.frameCount);

    // A program stream's frames come back from the start of their pack when
    // they begin one; a transport stream's with the PAT and PMT packets read
    // since the frame before.
    size_t fromPackStart = 0;
    size_t withTables = 0;
    for (size_t i = 0; i < seen.entries.size(); ++i) {
        SCOPED_TRACE(i);
        LQFrameInfo info{};
        ASSERT_EQ(0, LQ_GetFrameByIndex(h, &seen.entries[i], &info));
        const Bytes frame = CopyOf(info.frame, info.frameLength);
        if (frame.size() >= 4 && frame[0] == 0 && frame[1] == 0 && frame[2] == 1 && frame[3] == 0xBA) {
            ++fromPackStart;
        }
        for (size_t at = 0; at + 188 <= frame.size(); at += 188) {
            if (frame[at] == 0x47 && (frame[at + 1] & 0x1F) == 0 && frame[at + 2] == 0) {
                ++withTables;
                break;
            }
        }
        EXPECT_EQ(road[i].summary.body, CopyOf(info.body, info.bodyLength));
        const size_t pos = static_cast<size_t>(seen.entries[i].frameFilePos);
        ASSERT_GT(info.frameLength, 0);
        const size_t head = std::min<size_t>(static_cast<size_t>(info.frameLength), 188);
        ASSERT_LE(pos + head, data.size());
        EXPECT_EQ(Bytes(data.begin() + pos, data.begin() + pos + head), CopyOf(info.frame, static_cast<int>(head)));
        const size_t bodyPos = static_cast<size_t>(seen.entries[i].bodyFilePos);
        ASSERT_LT(bodyPos, data.size());
        EXPECT_EQ(data[bodyPos], info.body[0]);
    }
    if (c.streamType == STREAM_TYPE_PS) {
        EXPECT_GT(fromPackStart, 0u);
        EXPECT_EQ(0u, withTables);
    } else {
        EXPECT_GT(withTables, 0u);
        EXPECT_EQ(0u, fromPackStart);
    }

    if (c.probeVideo) {
        const nlohmann::json j = rt::ffprobeJson({"-show_packets", "-select_streams", "v", path});
        std::vector<size_t> video;
        for (size_t i = 0; i < seen.frames.size(); ++i) {
            if (seen.frames[i].frameType == FRAME_TYPE_VIDEO) {
                video.push_back(i);
            }
        }
        const auto& packets = j["packets"];
        ASSERT_EQ(packets.size(), video.size());
        int keys = 0;
        for (size_t k = 0; k < video.size(); ++k) {
            const bool key = packets[k].value("flags", "").find('K') != std::string::npos;
            EXPECT_EQ(key, seen.frames[video[k]].subType == 0) << k;
            EXPECT_EQ(packets[k]["pts"].get<long>() / 90, seen.timestamps[video[k]]) << k;
            keys += key;
        }
        int count = 0;
        ASSERT_EQ(0, LQ_GetIndexCount(h, LQ_INDEX_VIDEO_SUB0, &count));
        EXPECT_EQ(keys, count);
    }
    EXPECT_EQ(0, LQ_Close(h));
}

const std::vector<std::string> kTsSource = {
    "-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
    "-t", "2"};
// About 3 MB in 2 s: the file is read in several 1 MB chunks, and pictures
// and PES headers lie across the chunk boundaries.
const std::vector<std::string> kChunksSource = {
    "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
    "-t", "2", "-vf", "noise=alls=20:allf=t"};

INSTANTIATE_TEST_SUITE_P(
    Containers, ContainerFileRoad,
    ::testing::Values(
        ContainerCase{"ts_h264_aac",
                      STREAM_TYPE_TS,
                      Join(kTsSource, {"-c:v", "libx264", "-g", "12", "-bf", "2", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                       "-pes_payload_size", "0", "-f", "mpegts"}),
                      -1, true},
        ContainerCase{"ts_mpeg2_mp2",
                      STREAM_TYPE_TS,
                      Join(kTsSource, {"-c:v", "mpeg2video", "-g", "10", "-c:a", "mp2", "-f", "mpegts"}),
                      -1, true},
        ContainerCase{"ts_h264_aac_broken_sync",
                      STREAM_TYPE_TS,
                      Join(kTsSource, {"-c:v", "libx264", "-g", "12", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                       "-f", "mpegts"}),
                      -1, false, 37},
        ContainerCase{"ps_ffmpeg_audio", STREAM_TYPE_PS,
                      Join(kTsSource, {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"}), -1, false},
        ContainerCase{"ps_writer_h264", STREAM_TYPE_PS, {}, SV_PACKAGE_PS, false},
        ContainerCase{"ps_ffmpeg_over_chunks", STREAM_TYPE_PS,
                      Join(kChunksSource, {"-c:v", "mpeg2video", "-b:v", "12M", "-maxrate", "12M", "-bufsize", "2M",
                                           "-g", "10", "-c:a", "mp2", "-f", "vob"}),
                      -1, false},
        ContainerCase{"ps_ffmpeg_over_chunks_cut", STREAM_TYPE_PS,
                      Join(kChunksSource, {"-c:v", "mpeg2video", "-b:v", "12M", "-maxrate", "12M", "-bufsize", "2M",
                                           "-g", "10", "-c:a", "mp2", "-f", "vob"}),
                      -1, false, 0, 1001},
        ContainerCase{"ts_h264_over_chunks", STREAM_TYPE_TS,
                      Join(kChunksSource, {"-c:v", "libx264", "-preset", "ultrafast", "-b:v", "5M", "-g", "12", "-bf",
                                           "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mpegts"}),
                      -1, true},
        ContainerCase{"ts_writer_h264", STREAM_TYPE_TS, {}, SV_PACKAGE_TS, false},
        ContainerCase{"ps_writer_h264_cut", STREAM_TYPE_PS, {}, SV_PACKAGE_PS, false, 0, 333},
        ContainerCase{"ts_writer_h264_cut_inside_a_packet", STREAM_TYPE_TS, {}, SV_PACKAGE_TS, false, 0, 100}),
    [](const ::testing::TestParamInfo<ContainerCase>& info) { return std::string(info.param.name); });

}  // namespace
