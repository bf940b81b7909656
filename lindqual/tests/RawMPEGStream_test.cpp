// Raw MPEG-4 part 2 and MPEG-2 video elementary streams: ffmpeg-made streams
// must come out as the frames ffprobe counts, in decode order with their
// picture kinds, however the input is cut into blocks; hand-made units cover
// the recorders' private audio frames and rate bytes.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LQStreamTestSupport.h"
#include "StreamAnalzyer/RawStream/CRawMPEG2Stream.h"
#include "StreamAnalzyer/RawStream/CRawMPEG4Stream.h"
#include "StreamAnalzyer/RawStream/CRawMPEG4StreamEx.h"

using namespace lqtest;

namespace {

struct ProbedFrame {
    long pos;
    long size;
    int kind;  // 0 I, 1 P, 2 B
};

// ffprobe's frames of a raw stream in decode order (by their byte position).
std::vector<ProbedFrame> ProbeFrames(const std::string& path, const std::string& format)
{
    const nlohmann::json j =
        rt::ffprobeJson({"-show_entries", "frame=pict_type,pkt_pos,pkt_size", "-f", format, path});
    std::vector<ProbedFrame> out;
    for (const auto& f : j.value("frames", nlohmann::json::array())) {
        const std::string t = f.value("pict_type", "");
        out.push_back({std::stol(f.value("pkt_pos", "0")), std::stol(f.value("pkt_size", "0")),
                       t == "I" ? 0 : (t == "B" ? 2 : 1)});
    }
    std::sort(out.begin(), out.end(), [](const ProbedFrame& a, const ProbedFrame& b) { return a.pos < b.pos; });
    return out;
}

// Parses the blocks, flushes, and reports in *left what the parser left
// unparsed (when asked).
std::vector<FrameSummary> ParseAndFlush(IStreamAnalzyer& parser, const std::vector<Bytes>& blocks, int* left = nullptr)
{
    CLogicData input;
    input.Init(0);
    FrameCollector sink;
    for (const Bytes& block : blocks) {
        EXPECT_EQ(0, input.InputData(block.data(), static_cast<int>(block.size())));
        parser.ParseData(&input, &sink);
    }
    EXPECT_EQ(0, parser.Flush(&input, &sink));
    if (left) {
        uint8_t* remain = nullptr;
        *left = -1;
        EXPECT_EQ(0, input.GetRemainData(&remain, left));
    }
    return sink.frames;
}

Bytes Concat(const std::vector<FrameSummary>& frames)
{
    Bytes all;
    for (const FrameSummary& f : frames) {
        all.insert(all.end(), f.frame.begin(), f.frame.end());
    }
    return all;
}

struct StreamCase {
    const char* name;
    const char* format;       // ffmpeg muxer
    const char* probeFormat;  // ffprobe demuxer
    std::vector<std::string> encode;
    int32_t streamType;
    int32_t encodeType;
};

void PrintTo(const StreamCase& c, std::ostream* os)
{
    *os << c.name;
}

class RawVideoStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(RawVideoStream, FramesAreFfprobesInDecodeOrderForEveryBlockSize)
{
    const StreamCase& c = GetParam();
    rt::TempDir dir("raw");
    const std::string path = dir.file("stream");
    std::vector<std::string> cmd = Join(VideoSource(2.0), c.encode);
    cmd.insert(cmd.end(), {"-f", c.format});
    const Bytes data = MakeSample(dir, "stream", cmd);
    ASSERT_FALSE(data.empty());
    const std::vector<ProbedFrame> probed = ProbeFrames(path, c.probeFormat);
    ASSERT_GE(probed.size(), 40u);

    std::vector<FrameSummary> reference;
    for (size_t block : {size_t(1000), size_t(4096), size_t(102400), data.size()}) {
        SCOPED_TRACE(block);
        std::unique_ptr<IStreamAnalzyer> parser;
        if (c.streamType == STREAM_TYPE_MPEG4) {
            parser = std::make_unique<CRawMPEG4Stream>();
        } else {
            parser = std::make_unique<CRawMPEG2Stream>();
        }
        int left = -1;
        const std::vector<FrameSummary> frames = ParseAndFlush(*parser, SplitBlocks(data, block), &left);
        ASSERT_EQ(probed.size(), frames.size());
        // A whole stream leaves nothing behind that would count as a cut frame.
        EXPECT_EQ(0, left);
        // The frames cover the stream without gap or overlap.
        EXPECT_EQ(data, Concat(frames));
        long pos = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            const FrameSummary& f = frames[i];
            EXPECT_EQ(FRAME_TYPE_VIDEO, f.frameType);
            EXPECT_EQ(c.streamType, f.streamType);
            EXPECT_EQ(c.encodeType, f.encodeType);
            EXPECT_EQ(static_cast<int32_t>(i + 1), f.sequence);
            EXPECT_EQ(0, f.validity);
            EXPECT_EQ(probed[i].kind, f.subType);
            EXPECT_EQ(176, f.width);
            EXPECT_EQ(144, f.height);
            EXPECT_EQ(f.frame, f.body);
            // Each frame ends where the next picture's packet starts.
            if (i + 1 < frames.size()) {
                EXPECT_EQ(probed[i + 1].pos, pos + static_cast<long>(f.frame.size()));
            }
            pos += static_cast<long>(f.frame.size());
        }
        if (reference.empty()) {
            reference = frames;
        } else {
            EXPECT_EQ(reference, frames);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, RawVideoStream,
                         ::testing::Values(StreamCase{"m4v", "m4v", "m4v", {"-c:v", "mpeg4", "-bf", "2", "-g", "12"},
                                                      STREAM_TYPE_MPEG4, 1},
                                           StreamCase{"m2v", "mpeg2video", "mpegvideo", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12"},
                                                      STREAM_TYPE_MPEG2, 9}),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

TEST(RawMpeg2Stream, RateFromTheSequenceHeaderAndARejectedPicture)
{
    rt::TempDir dir("m2v");
    const Bytes data =
        MakeSample(dir, "s.m2v", Join(VideoSource(1.0, "176x144", 30), {"-c:v", "mpeg2video", "-f", "mpeg2video"}));
    ASSERT_FALSE(data.empty());
    CRawMPEG2Stream parser;
    std::vector<FrameSummary> frames = ParseAndFlush(parser, {data});
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(30, frames[0].rate);

    // A sequence header with horizontal size 0 cannot be read: validity 9.
    Bytes broken = data;
    ASSERT_EQ(0xB3, broken[3]);
    broken[4] = 0;
    broken[5] &= 0x0F;
    CRawMPEG2Stream second;
    frames = ParseAndFlush(second, {broken});
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(9, frames[0].validity);
}

// --- hand-made MPEG-4 units ---------------------------------------------------

Bytes Code(uint8_t id)
{
    return {0, 0, 1, id};
}

Bytes Filler(size_t n)
{
    return Bytes(n, 0x5A);
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// A private audio frame: 00 00 01 F0, codec, rate index, length, payload.
Bytes AudioFrame(uint8_t codec, uint8_t rateIndex, uint16_t length, size_t headerLength = 8)
{
    Bytes h = Cat({Code(0xF0), {codec, rateIndex, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)}});
    h.resize(headerLength, 0);
    return Cat({h, Bytes(length, 0x33)});
}

TEST(RawMpeg4Stream, UserDataRateByte)
{
    struct Row {
        uint8_t value;
        int32_t rate;
    };
    const Row rows[] = {{255, 1}, {200, 25}, {0, 25}, {30, 30}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.value));
        const Bytes userData = Cat({Code(0xB2), {1, 2, 3, 4, 5, 6, row.value}});
        const Bytes stream = Cat({Code(0xB0), {0xF1}, userData, Code(0xB6), {0x10}, Filler(120), Code(0xB6),
                                  {0x50}, Filler(120), Code(0xB6)});
        CRawMPEG4Stream parser;
        const std::vector<FrameSummary> frames = ParseAlone(parser, {stream});
        ASSERT_EQ(2u, frames.size());
        EXPECT_EQ(FRAME_SUBTYPE_I, frames[0].subType);
        EXPECT_EQ(row.rate, frames[0].rate);
        // The P frame takes the key frame's rate.
        EXPECT_EQ(FRAME_SUBTYPE_P, frames[1].subType);
        EXPECT_EQ(row.rate, frames[1].rate);
    }
}

TEST(RawMpeg4Stream, ShortVopAtTheEndWaitsForMoreInput)
{
    const Bytes first = Cat({Code(0xB6), {0x10}, Filler(120)});
    const Bytes shortVop = Cat({Code(0xB6), {0x90}, Filler(40)});
    CRawMPEG4Stream parser;
    CLogicData input;
    input.Init(0);
    FrameCollector sink;
    const Bytes both = Cat({first, shortVop});
    ASSERT_EQ(0, input.InputData(both.data(), static_cast<int>(both.size())));
    parser.ParseData(&input, &sink);
    ASSERT_EQ(1u, sink.frames.size());
    uint8_t* remain = nullptr;
    int length = 0;
    ASSERT_EQ(0, input.GetRemainData(&remain, &length));
    EXPECT_EQ(static_cast<int>(shortVop.size()), length);
    // With enough bytes behind it and the next head, it goes out as a B frame.
    const Bytes rest = Cat({Filler(80), Code(0xB6), {0}, Filler(100)});
    ASSERT_EQ(0, input.InputData(rest.data(), static_cast<int>(rest.size())));
    parser.ParseData(&input, &sink);
    ASSERT_EQ(2u, sink.frames.size());
    EXPECT_EQ(FRAME_SUBTYPE_B, sink.frames[1].subType);
    EXPECT_EQ(shortVop.size() + 80, sink.frames[1].frame.size());
}

TEST(RawMpeg4Stream, PrivateAudioFrames)
{
    const Bytes vop = Cat({Code(0xB6), {0x10}, Filler(120)});
    // A well-formed G.711 frame, then one with rate index 0, one with index
    // 14, and one whose length runs past the next head.
    Bytes badLength = AudioFrame(22, 4, 10);
    badLength.resize(8 + 6);  // payload cut short: the next head comes early
    const Bytes stream = Cat({vop, AudioFrame(14, 2, 320), AudioFrame(16, 0, 8), AudioFrame(16, 14, 8), badLength,
                              Filler(8), vop, Code(0xB6)});
    CRawMPEG4Stream parser;
    const std::vector<FrameSummary> frames = ParseAlone(parser, {stream});
    ASSERT_EQ(6u, frames.size());

    const FrameSummary& a = frames[1];
    EXPECT_EQ(FRAME_TYPE_AUDIO, a.frameType);
    EXPECT_EQ(STREAM_TYPE_AUDIO, a.streamType);
    EXPECT_EQ(14, a.encodeType);
    EXPECT_EQ(8000, a.samplespersec);
    EXPECT_EQ(1, a.sequence);
    EXPECT_EQ(Bytes(320, 0x33), a.body);
    EXPECT_EQ(328u, a.frame.size());

    // Unknown rate indices give 8000 and read 0 in the frame afterwards.
    for (int i : {2, 3}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(8000, frames[i].samplespersec);
        ASSERT_GE(frames[i].frame.size(), 6u);
        EXPECT_EQ(0, frames[i].frame[5]);
        EXPECT_EQ(0, frames[i].validity);
    }

    // The damaged frame is cut at the next head it meets.
    const FrameSummary& cut = frames[4];
    EXPECT_EQ(FRAME_TYPE_AUDIO, cut.frameType);
    EXPECT_EQ(2, cut.validity);
    EXPECT_EQ(badLength.size() + 8, cut.frame.size());
    EXPECT_EQ(cut.frame, cut.body);
    EXPECT_EQ(FRAME_TYPE_VIDEO, frames[5].frameType);
    EXPECT_EQ(2, frames[5].sequence);
}

TEST(RawMpeg4StreamEx, SixteenByteAudioHeaderAndNoEndCheck)
{
    const Bytes vop = Cat({Code(0xB6), {0x10}, Filler(120)});
    Bytes audio = AudioFrame(7, 3, 12, 16);
    const Bytes stream = Cat({vop, audio, Filler(4), vop, Code(0xB6)});
    CRawMPEG4StreamEx parser;
    const std::vector<FrameSummary> frames = ParseAlone(parser, {stream});
    // The frame is taken at its header's length even though no head follows;
    // the bytes behind it are skipped up to the next head.
    ASSERT_EQ(3u, frames.size());
    EXPECT_EQ(FRAME_TYPE_AUDIO, frames[1].frameType);
    EXPECT_EQ(0, frames[1].validity);
    EXPECT_EQ(28u, frames[1].frame.size());
    EXPECT_EQ(Bytes(12, 0x33), frames[1].body);
    EXPECT_EQ(11025, frames[1].samplespersec);
    EXPECT_EQ(STREAM_TYPE_MPEG4, parser.GetStreamType());
}

}  // namespace
