// The WAV stream parser over ffmpeg-made WAVE files: the data chunk cut into
// 4096-byte frames in place, whatever the block sizes; the codec fields by
// format tag; the file road's index equals ffprobe's packets; what follows
// the data chunk and damaged headers are neither delivered nor hoarded.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "FrontEndTestSupport.h"
#include "StreamAnalzyer/WAVStream/CWavStream.h"

namespace {

using namespace lqtest;

struct WavCase {
    const char* name;
    const char* codec;
    int rate;
    int channels;
    int32_t encodeType;
    int32_t bits;
};

const WavCase kCases[] = {
    {"s16_stereo", "pcm_s16le", 44100, 2, 16, 16},
    {"u8_mono", "pcm_u8", 8000, 1, 7, 8},
    {"alaw", "pcm_alaw", 8000, 1, 14, 16},
    {"mulaw", "pcm_mulaw", 8000, 1, 22, 16},
};

// The file of a case, made once per test program.
const std::string& WavFile(const WavCase& c)
{
    static rt::TempDir dir("wav");
    static std::mutex lock;
    static std::map<std::string, std::string> made;
    std::lock_guard<std::mutex> guard(lock);
    auto found = made.find(c.name);
    if (found != made.end()) {
        return found->second;
    }
    const std::string path = dir.file(std::string(c.name) + ".wav");
    EXPECT_TRUE(rt::ffmpeg(Join(AudioSource(1.3, c.rate),
                                {"-ac", std::to_string(c.channels), "-c:a", c.codec, "-y", path})));
    return made.emplace(c.name, path).first->second;
}

// Where the "data" chunk's bytes lie, by a RIFF walk of the test's own.
void DataChunk(const Bytes& wav, size_t* start, size_t* length)
{
    size_t at = 12;
    *start = 0;
    *length = 0;
    while (at + 8 <= wav.size()) {
        const uint32_t size = wav[at + 4] | (wav[at + 5] << 8) | (wav[at + 6] << 16) | (uint32_t(wav[at + 7]) << 24);
        if (std::equal(wav.begin() + at, wav.begin() + at + 4, "data")) {
            *start = at + 8;
            *length = std::min<size_t>(size, wav.size() - at - 8);
            return;
        }
        at += 8 + size + (size & 1);
    }
}

class WavFiles : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavFiles, DataChunkCutIntoFramesInPlaceWhateverTheBlocks)
{
    const WavCase& c = GetParam();
    const Bytes wav = rt::readFile(WavFile(c));
    size_t start = 0;
    size_t length = 0;
    DataChunk(wav, &start, &length);
    ASSERT_GT(length, 8192u);

    std::vector<FrameSummary> first;
    // 4096 + 44 ends a block exactly at a frame's end: those frames must
    // not come again with the next block.
    for (size_t block : {size_t(65536), size_t(start + 4096), size_t(4096), size_t(1000), size_t(7)}) {
        SCOPED_TRACE(block);
        CWavStream parser;
        const std::vector<FrameSummary> frames = ParseAlone(parser, SplitBlocks(wav, block));
        Bytes joined;
        for (size_t i = 0; i < frames.size(); ++i) {
            const FrameSummary& f = frames[i];
            EXPECT_EQ(FRAME_TYPE_AUDIO, f.frameType);
            EXPECT_EQ(STREAM_TYPE_WAV, f.streamType);
            EXPECT_EQ(c.encodeType, f.encodeType);
            EXPECT_EQ(c.rate, f.samplespersec);
            EXPECT_EQ(static_cast<int32_t>(i + 1), f.sequence);
            EXPECT_EQ(f.frame, f.body);
            if (i + 1 < frames.size()) {
                EXPECT_EQ(4096u, f.body.size());
            }
            joined.insert(joined.end(), f.body.begin(), f.body.end());
        }
        EXPECT_EQ(Slice(wav, static_cast<int64_t>(start), static_cast<int64_t>(length)), joined);
        if (first.empty()) {
            first = frames;
        } else {
            EXPECT_EQ(first, frames);
        }
    }
}

TEST_P(WavFiles, FileRoadIndexEqualsFfprobeAndReadsBackTheFilesBytes)
{
    const WavCase& c = GetParam();
    const std::string& path = WavFile(c);
    const Bytes wav = rt::readFile(path);
    std::unique_ptr<FrontEndRun> run = ParseWholeFile(STREAM_TYPE_WAV, path);
    ASSERT_EQ(0, run->result);
    const std::vector<ProbePacket> probe = ProbePackets(path);
    ASSERT_EQ(probe.size(), run->index.entries.size());
    for (size_t i = 0; i < probe.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(probe[i].pos, run->index.entries[i].frameFilePos);
        EXPECT_EQ(probe[i].pos, run->index.entries[i].bodyFilePos);
        EXPECT_EQ(probe[i].size, run->index.frames[i].body.size());
        EXPECT_EQ(Slice(wav, probe[i].pos, probe[i].size), run->index.frames[i].body);
    }
    const std::vector<FrameSummary> back = ReadBack(*run);
    EXPECT_EQ(run->index.frames, back);
    EXPECT_EQ(probe.size(), run->index.statistics.audioFrameCount);
    EXPECT_EQ(1, run->index.endCalls);

    // Detection reaches the parser on the stream road.
    const HandleRun handle = FeedNewHandle(SplitBlocks(wav, 102400));
    EXPECT_EQ(STREAM_TYPE_WAV, handle.streamType);
    EXPECT_EQ(run->index.frames, handle.frames);
}

INSTANTIATE_TEST_SUITE_P(Codecs, WavFiles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WavCase>& i) { return std::string(i.param.name); });

Bytes CanonicalHeader(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits,
                      uint32_t dataLength)
{
    Bytes h = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    auto le = [&h](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            h.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    le(tag, 2);
    le(channels, 2);
    le(rate, 4);
    le(rate * blockAlign, 4);
    le(blockAlign, 2);
    le(bits, 2);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    le(dataLength, 4);
    return h;
}

TEST(WavStream, HandMadeHeaders)
{
    rt::Rng rng(17);
    struct Case {
        const char* what;
        Bytes header;
        size_t audio;
        int32_t encodeType;
        int32_t bits;
        std::vector<size_t> frameSizes;
    };
    const Case cases[] = {
        {"IMA ADPCM cut by blocks", CanonicalHeader(17, 1, 8000, 1024, 4, 3000), 3000, 9, 16, {1024, 1024, 952}},
        {"24-bit PCM reports 16 bits", CanonicalHeader(1, 1, 8000, 3, 24, 5000), 5000, 16, 16, {4096, 904}},
        {"streamed WAVE never runs out", CanonicalHeader(1, 1, 8000, 2, 16, 0xFFFFFFFFu), 9000, 16, 16,
         {4096, 4096}},
        {"ADPCM block size 0 still cuts", CanonicalHeader(17, 1, 8000, 0, 4, 5000), 5000, 9, 16, {4096, 904}},
        {"empty data chunk", CanonicalHeader(6, 1, 8000, 1, 8, 0), 100, 14, 8, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes stream = c.header;
        const Bytes audio = rng.bytes(c.audio);
        stream.insert(stream.end(), audio.begin(), audio.end());
        CWavStream parser;
        const std::vector<FrameSummary> frames = ParseAlone(parser, SplitBlocks(stream, 333));
        ASSERT_EQ(c.frameSizes.size(), frames.size());
        size_t at = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(c.encodeType, frames[i].encodeType);
            EXPECT_EQ(Slice(audio, static_cast<int64_t>(at), static_cast<int64_t>(c.frameSizes[i])), frames[i].body);
            at += c.frameSizes[i];
        }
    }
}

TEST(WavStream, NothingAfterTheDataAndNoDataCodeAreNotHoarded)
{
    CLogicData input;
    input.Init(0);
    FrameCollector sink;
    CWavStream parser;
    Bytes head = CanonicalHeader(1, 1, 8000, 2, 16, 100);
    head.resize(head.size() + 100, 0x11);
    ASSERT_EQ(0, input.InputData(head.data(), static_cast<int>(head.size())));
    EXPECT_EQ(0, parser.ParseData(&input, &sink));
    ASSERT_EQ(1u, sink.frames.size());
    EXPECT_EQ(100u, sink.frames[0].body.size());
    const Bytes tail(50000, 0x22);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(0, input.InputData(tail.data(), static_cast<int>(tail.size())));
        EXPECT_EQ(0, parser.ParseData(&input, &sink));
        EXPECT_LE(input.GetSize(), static_cast<int>(tail.size()));
    }
    EXPECT_EQ(1u, sink.frames.size());

    // A header without any "data" code keeps only what may begin one.
    CLogicData input2;
    input2.Init(0);
    CWavStream parser2;
    Bytes noData = CanonicalHeader(1, 1, 8000, 2, 16, 100);
    noData.resize(36);
    ASSERT_EQ(0, input2.InputData(noData.data(), static_cast<int>(noData.size())));
    parser2.ParseData(&input2, &sink);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(0, input2.InputData(tail.data(), static_cast<int>(tail.size())));
        parser2.ParseData(&input2, &sink);
        EXPECT_LE(input2.GetSize(), static_cast<int>(tail.size()) + 40);
    }
    EXPECT_EQ(1u, sink.frames.size());

    // Too short a header waits; a "data" code without its size answers 7.
    CLogicData input3;
    input3.Init(0);
    CWavStream parser3;
    Bytes cut = CanonicalHeader(1, 1, 8000, 2, 16, 100);
    ASSERT_EQ(0, input3.InputData(cut.data(), 30));
    EXPECT_EQ(0, parser3.ParseData(&input3, &sink));
    ASSERT_EQ(0, input3.InputData(cut.data() + 30, 12));
    EXPECT_EQ(7, parser3.ParseData(&input3, &sink));
    EXPECT_EQ(42, input3.GetSize());
    EXPECT_EQ(6, parser3.ParseData(nullptr, &sink));
    EXPECT_EQ(6, parser3.ParseData(&input3, nullptr));
}

}  // namespace
