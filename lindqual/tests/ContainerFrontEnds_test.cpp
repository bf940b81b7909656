// The AVI and FLV file front ends over ffmpeg-made files: the index equals
// ffprobe's packet list (count, position, size where the payload is handed
// out as stored, key flag, time); frames read back by index equal what the
// stream road delivered and, where handed out as stored, the file's bytes;
// the stream road gives the same frames whatever the block sizes; damaged
// sizes end the walk cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>

#include "FrontEndTestSupport.h"
#include "ParserMethod/StreamParserTable.h"

namespace {

using namespace lqtest;

struct ContainerCase {
    const char* name;
    int32_t streamType;
    const char* extension;
    const char* video;
    const char* audio;
    int audioRate;
    bool videoAsStored;  // the payload is handed out as it stands in the file
    bool audioAsStored;
};

const ContainerCase kCases[] = {
    {"avi_h264_pcm", STREAM_TYPE_AVI, "avi", "libx264", "pcm_s16le", 8000, true, true},
    {"avi_mpeg4_alaw", STREAM_TYPE_AVI, "avi", "mpeg4", "pcm_alaw", 8000, true, true},
    {"avi_mjpeg_mulaw", STREAM_TYPE_AVI, "avi", "mjpeg", "pcm_mulaw", 8000, true, true},
    {"avi_h264_mp3", STREAM_TYPE_AVI, "avi", "libx264", "libmp3lame", 44100, true, true},
    {"flv_h264_aac", STREAM_TYPE_FLV, "flv", "libx264", "aac", 44100, false, false},
    {"flv_flv1_mp3", STREAM_TYPE_FLV, "flv", "flv", "libmp3lame", 44100, true, true},
};

const std::string& ContainerFile(const ContainerCase& c)
{
    static rt::TempDir dir("containers");
    static std::mutex lock;
    static std::map<std::string, std::string> made;
    std::lock_guard<std::mutex> guard(lock);
    auto found = made.find(c.name);
    if (found != made.end()) {
        return found->second;
    }
    const std::string path = dir.file(std::string(c.name) + "." + c.extension);
    std::vector<std::string> args = Join(VideoSource(2), AudioSource(2, c.audioRate));
    args = Join(args, {"-c:v", c.video, "-g", "10", "-c:a", c.audio, "-y", path});
    if (std::string(c.video) == "libx264") {
        args.insert(args.end() - 2, {"-bf", "0"});
    }
    EXPECT_TRUE(rt::ffmpeg(args));
    return made.emplace(c.name, path).first->second;
}

class ContainerFiles : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerFiles, IndexEqualsFfprobeAndReadsBack)
{
    const ContainerCase& c = GetParam();
    const std::string& path = ContainerFile(c);
    const Bytes file = rt::readFile(path);
    std::unique_ptr<FrontEndRun> run = ParseWholeFile(c.streamType, path);
    ASSERT_EQ(0, run->result);
    EXPECT_EQ(1, run->index.endCalls);

    std::vector<ProbePacket> probe = ProbePackets(path);
    const bool avi = c.streamType == STREAM_TYPE_AVI;
    // AVI packets are placed at their payload, FLV packets at their tag.
    auto posOf = [avi](const LQIndexEntry& e) { return avi ? e.bodyFilePos : e.frameFilePos; };
    std::stable_sort(probe.begin(), probe.end(), [](const ProbePacket& a, const ProbePacket& b) { return a.pos < b.pos; });
    ASSERT_EQ(probe.size(), run->index.entries.size());
    size_t video = 0;
    for (size_t i = 0; i < probe.size(); ++i) {
        SCOPED_TRACE(i);
        const FrameSummary& f = run->index.frames[i];
        const FrameRecord& r = run->index.records[i];
        const LQIndexEntry& e = run->index.entries[i];
        EXPECT_EQ(static_cast<int64_t>(i), e.indexNumber);
        EXPECT_EQ(probe[i].pos, posOf(e));
        EXPECT_EQ(probe[i].mediaType == "video" ? FRAME_TYPE_VIDEO : FRAME_TYPE_AUDIO, f.frameType);
        const bool asStored = f.frameType == FRAME_TYPE_VIDEO ? c.videoAsStored : c.audioAsStored;
        if (asStored) {
            EXPECT_EQ(probe[i].size, static_cast<int64_t>(f.body.size()));
            EXPECT_EQ(Slice(file, probe[i].pos + (avi ? 0 : 12), probe[i].size), f.body);
        }
        if (f.frameType == FRAME_TYPE_VIDEO) {
            ++video;
            EXPECT_EQ(probe[i].key, f.subType == 0);
        }
        EXPECT_NEAR(probe[i].time * 1000.0, static_cast<double>(r.timestamp), 1.01);
    }
    EXPECT_EQ(50u, video);
    EXPECT_EQ(probe.size(), run->index.statistics.frameCount);
    EXPECT_EQ(video, run->index.statistics.videoFrameCount);

    // Read back by index: what the walk reported, bytes included.
    const std::vector<FrameSummary> back = ReadBack(*run);
    ASSERT_EQ(run->index.frames.size(), back.size());
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(run->index.frames[i].body, back[i].body) << i;
        EXPECT_EQ(run->index.frames[i].encodeType, back[i].encodeType) << i;
    }

    // The stream road, in blocks of any size, gives the same frames.
    const Bytes whole = file;
    std::vector<FrameSummary> first;
    for (size_t block : {size_t(102400), size_t(4099), size_t(977)}) {
        std::unique_ptr<IStreamAnalzyer> parser = CreateStreamParser(c.streamType);
        ASSERT_TRUE(parser != nullptr);
        CLogicData input;
        input.Init(0);
        FrameCollector sink;
        for (const Bytes& b : SplitBlocks(whole, block)) {
            ASSERT_EQ(0, input.InputData(b.data(), static_cast<int>(b.size())));
            parser->ParseData(&input, &sink);
        }
        parser->Flush(&input, &sink);
        if (first.empty()) {
            first = sink.frames;
            ASSERT_EQ(run->index.frames.size(), first.size());
            for (size_t i = 0; i < first.size(); ++i) {
                EXPECT_EQ(first[i], run->index.frames[i]) << i;
            }
        } else {
            EXPECT_EQ(first, sink.frames) << block;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ContainerFiles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ContainerCase>& i) { return std::string(i.param.name); });

void PutLE32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

size_t Find(const Bytes& b, const char* code, size_t from = 0)
{
    const auto it = std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), code, code + 4);
    return static_cast<size_t>(it - b.begin());
}

// Chunk and tag sizes that point past the end of the file, cut files and
// sizes of 0: the walk ends cleanly with the frames before the damage, and
// every entry still reads back.
TEST(ContainerFrontEnds, DamagedSizesEndTheWalkCleanly)
{
    rt::TempDir dir("damaged");
    struct Damage {
        const char* what;
        size_t caseIndex;
        std::function<void(Bytes&)> apply;
    };
    const std::vector<Damage> damages = {
        {"AVI chunk size past the end", 0,
         [](Bytes& b) { PutLE32(b, Find(b, "00dc", Find(b, "movi")) + 4, 0x7FFFFFF0u); }},
        {"AVI chunk size 0", 0, [](Bytes& b) { PutLE32(b, Find(b, "00dc", Find(b, "movi")) + 4, 0); }},
        {"AVI cut in a chunk", 0, [](Bytes& b) { b.resize(b.size() / 2 + 3); }},
        {"AVI header list size past the end", 0, [](Bytes& b) { PutLE32(b, Find(b, "LIST") + 4, 0xFFFFFFF0u); }},
        {"FLV tag size past the end", 4, [](Bytes& b) { b[13 + 1] = 0xFF; b[13 + 2] = 0xFF; b[13 + 3] = 0xF0; }},
        {"FLV cut in a tag", 5, [](Bytes& b) { b.resize(b.size() / 2 + 5); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        const ContainerCase& c = kCases[d.caseIndex];
        Bytes bytes = rt::readFile(ContainerFile(c));
        d.apply(bytes);
        const std::string path = dir.file(std::string("damaged.") + c.extension);
        ASSERT_TRUE(rt::writeFile(path, bytes));
        std::unique_ptr<FrontEndRun> run = ParseWholeFile(c.streamType, path);
        EXPECT_EQ(1, run->index.endCalls);
        for (const LQIndexEntry& e : run->index.entries) {
            EXPECT_LE(e.frameFilePos, static_cast<int64_t>(bytes.size()));
        }
        const std::vector<FrameSummary> back = ReadBack(*run);
        EXPECT_EQ(run->index.entries.size(), back.size());
    }
}

}  // namespace
