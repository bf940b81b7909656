// Program and transport streams through the flat stream interface: the type
// is judged from the data, the parser made by the parser table, and every
// frame the parser finds reaches LQ_GetFrame, the last ones at the flush.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LindqualAPI.h"
#include "MPEG2TestSupport.h"
#include "ParserMethod/StreamParserTable.h"
#include "StreamAnalzyer/MPEG-2/CPSStream.h"
#include "StreamAnalzyer/MPEG-2/CTSStream.h"

using namespace Tavemo::Lindqual;
using namespace mpeg2test;
namespace rt = remuxel_test;

namespace {

// Holds its own copy of the body bytes, so frames can still be compared after the handle is
// closed.
struct EngineFrame {
    int frameType;
    int subType;
    int timestamp;
    Bytes body;
};

// Appends to what out already holds. Any nonzero answer from LQ_GetFrame ends the loop, so the
// caller drains again after each new input.
void Drain(LQHandle h, std::vector<EngineFrame>* out)
{
    LQFrameInfo info{};
    while (LQ_GetFrame(h, &info) == 0) {
        EngineFrame f{info.frameType, info.subType, info.timestamp, {}};
        // A null or zero-length body leaves the frame with an empty one, and the frame still
        // counts.
        if (info.body != nullptr && info.bodyLength > 0) {
            f.body.assign(info.body, info.body + info.bodyLength);
        }
        out->push_back(std::move(f));
    }
}

// Feeds, drains after each block, then flushes and drains once more: frames released only by the
// flush would otherwise be missing from the result.
std::vector<EngineFrame> ThroughEngine(const Bytes& stream, int* type)
{
    std::vector<EngineFrame> frames;
    LQHandle h = LQ_OpenStream(0);
    EXPECT_NE(h, 0);
    // The last block is the remainder: 250000 bytes go in as 102400, 102400 and 45200.
    for (size_t pos = 0; pos < stream.size(); pos += 102400) {
        const int n = static_cast<int>(std::min<size_t>(102400, stream.size() - pos));
        const int answer = LQ_InputData(h, stream.data() + pos, n);
        // Answer 15 is accepted like 0, and the loop moves on to the next block without sending
        // this one again.
        EXPECT_TRUE(answer == 0 || answer == 15) << answer;
        Drain(h, &frames);
    }
    EXPECT_EQ(LQ_FlushStream(h), 0);
    Drain(h, &frames);
    // The type is asked for while the handle is still open.
    EXPECT_EQ(LQ_GetStreamType(h, type), 0);
    LQ_Close(h);
    return frames;
}

// The stream is kept as a function, so ffmpeg runs inside the test body and not when the cases are
// registered.
struct EngineCase {
    const char* name;
    std::function<Bytes()> make;
    // Returns a new parser that the caller owns; the test puts it in a unique_ptr.
    std::function<IStreamAnalzyer*()> direct;
    int type;
};

class Engine : public ::testing::TestWithParam<EngineCase> {};

TEST_P(Engine, DetectsAndDeliversEveryFrame)
{
    const EngineCase& c = GetParam();
    const Bytes stream = c.make();
    ASSERT_FALSE(stream.empty());
    int type = 0;
    const std::vector<EngineFrame> frames = ThroughEngine(stream, &type);
    EXPECT_EQ(type, c.type);
    std::unique_ptr<IStreamAnalzyer> parser(c.direct());
    const std::vector<Frame> direct = Feed(*parser, stream, {stream.size()});
    // Without a minimum, two empty lists would pass as equal.
    ASSERT_GT(direct.size(), 20u);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(frames.size(), direct.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].frameType, direct[i].frameType);
        EXPECT_EQ(frames[i].subType, direct[i].subType);
        EXPECT_EQ(frames[i].timestamp, direct[i].timestamp);
        EXPECT_EQ(frames[i].body, direct[i].body);
    }
}

Bytes FfmpegTs()
{
    rt::TempDir dir("lqengine");
    const std::string path = dir.file("e.ts");
    // Two seconds at 25 pictures a second give 50 pictures, well above the 20 frames the test asks
    // for. B-frames make decoding order differ from display order.
    rt::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "libx264", "-g", "12", "-bf", "2",
                "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mpegts", path});
    return rt::readFile(path);
}

Bytes HandMadePs()
{
    return BuildPs(PsLayout{}, SmallH264(), SmallMp2());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Engine,
    ::testing::Values(EngineCase{"transport_stream", FfmpegTs, [] { return new CTSStream(); }, STREAM_TYPE_TS},
                      EngineCase{"program_stream", HandMadePs, [] { return new CPSStream(); }, STREAM_TYPE_PS}),
    [](const ::testing::TestParamInfo<EngineCase>& info) { return std::string(info.param.name); });

// The parser table makes the parser of every MPEG-2 system-layer type.
TEST(ParserTable, Mpeg2Rows)
{
    // The code asked for and the type the new parser reports are kept apart because they differ
    // for STREAM_TYPE_QXPS.
    const struct {
        int32_t code;
        int32_t answers;
    } rows[] = {{STREAM_TYPE_PS, STREAM_TYPE_PS},
                {STREAM_TYPE_QXPS, STREAM_TYPE_PS},  // until a QXES descriptor is met
                {STREAM_TYPE_TS, STREAM_TYPE_TS},
                {STREAM_TYPE_HIKPS, STREAM_TYPE_HIKPS}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        std::unique_ptr<IStreamAnalzyer> parser = CreateStreamParser(row.code);
        ASSERT_NE(parser, nullptr);
        EXPECT_EQ(parser->GetStreamType(), row.answers);
    }
}

}  // namespace
