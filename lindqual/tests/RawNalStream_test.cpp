// Raw H.264, H.265 and SVAC elementary streams: ffmpeg-made streams must come
// out as the pictures ffprobe counts, in decode order with their kinds, cut
// exactly where ffprobe's packets start, however the input is cut into
// blocks, and the last picture must come out at the end of the stream.
// Hand-made units cover what the encoders at hand never produce: field
// pictures, unpaired fields and SVAC.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BitBuilder.h"
#include "LQStreamTestSupport.h"
#include "StreamAnalzyer/RawStream/CRawH264Stream.h"
#include "StreamAnalzyer/RawStream/CRawH265Stream.h"
#include "StreamAnalzyer/RawStream/CRawSvacStream.h"

using namespace lqtest;
using lqbits::Bits;
using lqbits::Cat;

namespace {

struct ProbedPacket {
    long pos;
    long size;
    int kind;  // 0 I, 1 P, 2 B
};

// ffprobe's pictures of a raw stream in decode order (by their byte position).
std::vector<ProbedPacket> ProbePictures(const std::string& path, const std::string& format)
{
    const nlohmann::json j =
        rt::ffprobeJson({"-show_entries", "frame=pict_type,pkt_pos,pkt_size", "-f", format, path});
    std::vector<ProbedPacket> out;
    for (const auto& f : j.value("frames", nlohmann::json::array())) {
        const std::string t = f.value("pict_type", "");
        out.push_back({std::stol(f.value("pkt_pos", "0")), std::stol(f.value("pkt_size", "0")),
                       t == "I" ? 0 : (t == "B" ? 2 : 1)});
    }
    std::sort(out.begin(), out.end(), [](const ProbedPacket& a, const ProbedPacket& b) { return a.pos < b.pos; });
    return out;
}

std::unique_ptr<IStreamAnalzyer> MakeParser(int32_t streamType)
{
    switch (streamType) {
    case STREAM_TYPE_H264:
        return std::make_unique<CRawH264Stream>();
    case STREAM_TYPE_H265:
        return std::make_unique<CRawH265Stream>();
    default:
        return std::make_unique<CRawSvacStream>();
    }
}

std::vector<FrameSummary> ParseAndFlush(int32_t streamType, const std::vector<Bytes>& blocks)
{
    std::unique_ptr<IStreamAnalzyer> parser = MakeParser(streamType);
    CLogicData input;
    input.Init(0);
    FrameCollector sink;
    for (const Bytes& block : blocks) {
        EXPECT_EQ(0, input.InputData(block.data(), static_cast<int>(block.size())));
        EXPECT_EQ(0, parser->ParseData(&input, &sink));
    }
    EXPECT_EQ(0, parser->Flush(&input, &sink));
    return sink.frames;
}

struct StreamCase {
    const char* name;
    std::vector<std::string> encode;
    const char* probeFormat;
    int32_t streamType;
    int32_t encodeType;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class RawNalStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(RawNalStream, PicturesAreFfprobesForEveryBlockSize)
{
    const StreamCase& c = GetParam();
    rt::TempDir dir("rawnal");
    const std::string path = dir.file("stream");
    std::vector<std::string> cmd = Join(VideoSource(2.0), c.encode);
    cmd.insert(cmd.end(), {"-f", c.probeFormat});
    const Bytes data = MakeSample(dir, "stream", cmd);
    ASSERT_FALSE(data.empty());
    const std::vector<ProbedPacket> probed = ProbePictures(path, c.probeFormat);
    ASSERT_EQ(probed.size(), 50u);
    ASSERT_EQ(probed[0].pos, 0);

    rt::Rng rng(5);
    std::vector<std::vector<Bytes>> splits;
    for (size_t block : {size_t(700), size_t(4096), size_t(102400), data.size()})
        splits.push_back(SplitBlocks(data, block));
    std::vector<Bytes> random;
    for (size_t at = 0; at < data.size();) {
        const size_t n = std::min<size_t>(1 + rng.next() % 3000, data.size() - at);
        random.emplace_back(data.begin() + at, data.begin() + at + n);
        at += n;
    }
    splits.push_back(random);

    for (const std::vector<Bytes>& blocks : splits) {
        SCOPED_TRACE("first block " + std::to_string(blocks[0].size()));
        const std::vector<FrameSummary> frames = ParseAndFlush(c.streamType, blocks);
        ASSERT_EQ(frames.size(), probed.size()) << "the last picture comes out with the flush";
        Bytes joined;
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            const FrameSummary& f = frames[i];
            EXPECT_EQ(f.frameType, FRAME_TYPE_VIDEO);
            EXPECT_EQ(f.streamType, c.streamType);
            EXPECT_EQ(f.encodeType, c.encodeType);
            EXPECT_EQ(f.sequence, static_cast<int32_t>(i + 1));
            EXPECT_EQ(f.validity, 0);
            EXPECT_EQ(f.subType, probed[i].kind);
            EXPECT_EQ(f.width, 176);
            EXPECT_EQ(f.height, 144);
            EXPECT_EQ(f.rate, 25);
            EXPECT_EQ(f.frame, f.body);
            // A picture starts where ffprobe's does; ffmpeg's H.265 packets leave
            // the leading zero of a four-byte start code to the picture before.
            const bool fourByteCode = f.frame.size() > 4 && f.frame[0] == 0 && f.frame[1] == 0 && f.frame[2] == 0 &&
                                      f.frame[3] == 1;
            const bool zeroToPrevious = i > 0 && c.streamType == STREAM_TYPE_H265 && fourByteCode;
            const long at = static_cast<long>(joined.size()) + (zeroToPrevious ? 1 : 0);
            EXPECT_EQ(at, probed[i].pos);
            joined.insert(joined.end(), f.frame.begin(), f.frame.end());
        }
        EXPECT_EQ(joined, data) << "the pictures cover the stream without gap or overlap";
    }

    // Input after a flush starts afresh: the stream fed twice, flushed after
    // each, gives its pictures twice.
    {
        std::unique_ptr<IStreamAnalzyer> parser = MakeParser(c.streamType);
        CLogicData input;
        input.Init(0);
        FrameCollector sink;
        for (int round = 0; round < 2; ++round) {
            for (const Bytes& block : SplitBlocks(data, 188)) {
                ASSERT_EQ(0, input.InputData(block.data(), static_cast<int>(block.size())));
                EXPECT_EQ(0, parser->ParseData(&input, &sink));
            }
            EXPECT_EQ(0, parser->Flush(&input, &sink));
        }
        ASSERT_EQ(sink.frames.size(), 2 * probed.size());
        for (size_t i = 0; i < probed.size(); ++i)
            EXPECT_EQ(sink.frames[i].frame, sink.frames[i + probed.size()].frame) << i;
    }

    // Through the flat interface the type is judged from the bytes.
    const HandleRun run = FeedNewHandle(SplitBlocks(data, 102400));
    EXPECT_EQ(run.streamType, c.streamType);
    ASSERT_GE(run.frames.size(), probed.size() - 1) << "all but the last picture without a flush";
    EXPECT_EQ(run.frames[0].encodeType, c.encodeType);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RawNalStream,
    ::testing::Values(
        StreamCase{"h264_b_frames", {"-c:v", "libx264", "-bf", "2", "-g", "25"}, "h264", STREAM_TYPE_H264, 4},
        StreamCase{"h264_four_slices",
                   {"-c:v", "libx264", "-bf", "0", "-g", "25", "-x264-params", "slices=4"},
                   "h264",
                   STREAM_TYPE_H264,
                   4},
        StreamCase{"h264_mbaff", {"-c:v", "libx264", "-bf", "0", "-g", "25", "-flags", "+ildct+ilme"}, "h264",
                   STREAM_TYPE_H264, 4},
        StreamCase{"h265_delimiters_and_sei",
                   {"-c:v", "libx265", "-x265-params", "log-level=error:bframes=0:keyint=25:aud=1:hash=2"},
                   "hevc",
                   STREAM_TYPE_H265,
                   12},
        StreamCase{"h264_delimiters", {"-c:v", "libx264", "-bf", "0", "-g", "25", "-x264-params", "aud=1"}, "h264",
                   STREAM_TYPE_H264, 4},
        StreamCase{"h265_b_frames",
                   {"-c:v", "libx265", "-x265-params", "log-level=error:bframes=2:keyint=25"},
                   "hevc",
                   STREAM_TYPE_H265,
                   12}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- hand-made H.264

// Baseline SPS of 11 x 9 macroblocks (176 x 144 as a frame), field coding
// allowed when frameMbsOnly is false; 25 frames per second in its VUI.
Bytes Sps(bool frameMbsOnly)
{
    Bits b;
    b.u(8, 0x67).u(8, 66).u(8, 0).u(8, 30).ue(0);
    b.ue(0);  // log2_max_frame_num_minus4: frame_num has 4 bits
    b.ue(2);  // pic_order_cnt_type
    b.ue(1).u(1, 0);
    b.ue(10).ue(frameMbsOnly ? 8 : 3).u(1, frameMbsOnly);
    if (!frameMbsOnly)
        b.u(1, 0);
    b.u(1, 1).u(1, 0);
    b.u(1, 1).u(1, 0).u(1, 0).u(1, 0).u(1, 0);
    b.u(1, 1).u(32, 1).u(32, 50).u(1, 1);
    b.u(1, 0).u(1, 0).u(1, 0).u(1, 0);
    return b.stop().unit();
}

Bytes Pps() { return Bits().u(8, 0x68).ue(0).ue(0).u(1, 0).u(1, 0).ue(0).stop().unit(); }

// sliceType: 7 I, 5 P, 6 B (all slices of the picture alike); field: 0 frame,
// 1 top, 2 bottom (only with a field-capable SPS).
Bytes Slice(bool idr, int sliceType, int frameNum, int field, int firstMb = 0)
{
    Bits b;
    b.u(8, idr ? 0x65 : 0x41).ue(firstMb).ue(sliceType).ue(0).u(4, frameNum);
    if (field)
        b.u(1, 1).u(1, field == 2);
    if (idr)
        b.ue(0);
    b.ue(0).u(8, 0xA5);
    return b.stop().unit();
}

struct HandCase {
    const char* name;
    std::vector<Bytes> pictures;  // the expected frames, in order
    std::vector<int32_t> kinds;
    std::vector<int32_t> validity;
    int32_t height = 144;  // 128 for the field-coded sequence (4 field macroblock rows)
    int32_t rate = 25;
};

// The case's pictures behind `prefix`, fed in 1-byte, 7-byte and whole
// blocks, come out as exactly its frames.
void ExpectHandCase(int32_t streamType, const HandCase& c, const Bytes& prefix, int32_t width)
{
    SCOPED_TRACE(c.name);
    Bytes stream = prefix;
    for (const Bytes& p : c.pictures)
        stream.insert(stream.end(), p.begin(), p.end());
    for (size_t block : {size_t(1), size_t(7), stream.size()}) {
        SCOPED_TRACE(block);
        const std::vector<FrameSummary> frames = ParseAndFlush(streamType, SplitBlocks(stream, block));
        ASSERT_EQ(frames.size(), c.pictures.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(frames[i].frame, c.pictures[i]);
            EXPECT_EQ(frames[i].subType, c.kinds[i]);
            EXPECT_EQ(frames[i].validity, c.validity[i]);
            EXPECT_EQ(frames[i].streamType, streamType);
            EXPECT_EQ(frames[i].width, width);
            EXPECT_EQ(frames[i].height, c.height);
            EXPECT_EQ(frames[i].rate, c.rate);
        }
    }
}

TEST(RawH264Stream, HandMadePicturesFieldsAndSlices)
{
    const Bytes sps = Sps(true);
    const Bytes fieldSps = Sps(false);
    const Bytes pps = Pps();
    const Bytes aud = Bits().u(8, 0x09).u(3, 0).stop().unit();
    const Bytes sei = Bits().u(8, 0x06).u(8, 5).u(8, 1).u(8, 0).stop().unit();
    const std::vector<HandCase> cases = {
        {"parameter sets open the first picture, a first slice ends it",
         {Cat({sps, pps, Slice(true, 7, 0, 0)}), Slice(false, 5, 1, 0), Slice(false, 5, 2, 0)},
         {0, 1, 1},
         {0, 0, 0}},
        {"an SEI or delimiter before a picture ends the one before",
         {Cat({sps, pps, Slice(true, 7, 0, 0)}), Cat({sei, Slice(false, 5, 1, 0)}), Cat({aud, Slice(false, 6, 2, 0)})},
         {0, 1, 2},
         {0, 0, 0}},
        {"slices after the first belong to its picture; any I slice makes it a key picture",
         {Cat({sps, pps, Slice(true, 7, 0, 0), Slice(true, 7, 0, 0, 50)}),
          Cat({Slice(false, 5, 1, 0), Slice(false, 7, 1, 0, 33), Slice(false, 6, 1, 0, 66)}),
          Cat({Slice(false, 5, 2, 0), Slice(false, 6, 2, 0, 40)})},
         {0, 0, 2},
         {0, 0, 0}},
        {"two fields of one frame number make one frame",
         {Cat({fieldSps, pps, Slice(true, 7, 0, 1), Slice(false, 5, 0, 2)}),
          Cat({Slice(false, 5, 1, 1), Slice(false, 5, 1, 2)})},
         {0, 1},
         {0, 0},
         128},
        {"a top field without its partner leaves alone",
         {Cat({fieldSps, pps, Slice(true, 7, 0, 1), Slice(false, 5, 0, 2)}), Slice(false, 5, 1, 1),
          Cat({Slice(false, 5, 2, 1), Slice(false, 5, 2, 2)})},
         {0, 1, 1},
         {0, 11, 0},
         128},
    };
    const Bytes junk = {0x12, 0x00, 0x00, 0x01, 0x41, 0x9A, 0x55};  // a P slice before any SPS
    for (const HandCase& c : cases)
        ExpectHandCase(STREAM_TYPE_H264, c, junk, 176);
}

TEST(RawH264Stream, InputWithoutPicturesIsNotHeld)
{
    // Bytes that never hold a parameter set or key picture must not pile up.
    CRawH264Stream parser;
    CLogicData input;
    input.Init(0);
    FrameCollector sink;
    rt::Rng rng(3);
    for (int i = 0; i < 50; ++i) {
        const Bytes block = rng.bytes(100000);
        ASSERT_EQ(0, input.InputData(block.data(), static_cast<int>(block.size())));
        EXPECT_EQ(0, parser.ParseData(&input, &sink));
        EXPECT_LT(input.GetSize(), 200000);
    }
    EXPECT_EQ(0, parser.Flush(&input, &sink));
    for (const FrameSummary& f : sink.frames)
        EXPECT_FALSE(f.frame.empty());
}

// Where the first slice of an Annex B picture starts: its start code,
// taking the zero of a four-byte code.
size_t FirstSliceAt(const Bytes& picture)
{
    for (size_t i = 0; i + 3 < picture.size(); ++i) {
        const int type = picture[i + 3] & 0x1F;
        if (picture[i] == 0 && picture[i + 1] == 0 && picture[i + 2] == 1 && (type == 1 || type == 5))
            return i > 0 && picture[i - 1] == 0 ? i - 1 : i;
    }
    return picture.size();
}

// Some recorders put a unit of their own before each picture: 00 00 01 FD
// (key picture) or 00 00 01 FC and 8 private bytes, whose first byte has the
// forbidden bit of a NAL header set. ffmpeg reads every picture of such a
// stream; the type is still judged H.264 from the bytes, and the pictures
// come out as they were. Foreign bytes between the parameter sets and the
// slices of a picture stay inside it; the others join no picture.
TEST(RawH264Stream, ForeignUnitsBeforeEachPictureArePassedOver)
{
    const std::string source = rt::cachedFixture(
        "rawnal_foreign_units.h264", Join(VideoSource(2.0), {"-c:v", "libx264", "-bf", "2", "-g", "25", "-f", "h264"}));
    ASSERT_FALSE(source.empty());
    const std::vector<FrameSummary> pictures = ParseAndFlush(STREAM_TYPE_H264, {rt::readFile(source)});
    ASSERT_EQ(pictures.size(), 50u);
    ASSERT_GT(FirstSliceAt(pictures[0].frame), 0u) << "the first picture opens with its parameter sets";

    struct Layout {
        const char* name;
        bool beforeSlices;  // else before the picture's first unit: the stream starts with one
    };
    for (const Layout& layout : {Layout{"before the slices", true}, Layout{"before each picture's first unit", false}}) {
        SCOPED_TRACE(layout.name);
        Bytes marked;
        std::vector<Bytes> expected;
        for (size_t i = 0; i < pictures.size(); ++i) {
            const Bytes& picture = pictures[i].frame;
            const uint8_t kind = pictures[i].subType == FRAME_SUBTYPE_I ? 0xFD : 0xFC;
            const Bytes unit = {0x00, 0x00, 0x01, kind, static_cast<uint8_t>(0x80 | i), 0x5A, 0xA5, 0x33,
                                0x44, 0x55, 0x66, 0x77};
            const size_t at = layout.beforeSlices ? FirstSliceAt(picture) : 0;
            ASSERT_LT(at, picture.size()) << i;
            Bytes withUnit(picture.begin(), picture.begin() + at);
            withUnit.insert(withUnit.end(), unit.begin(), unit.end());
            withUnit.insert(withUnit.end(), picture.begin() + at, picture.end());
            marked.insert(marked.end(), withUnit.begin(), withUnit.end());
            expected.push_back(at > 0 ? withUnit : picture);
        }
        rt::TempDir dir("rawforeign");
        ASSERT_TRUE(rt::writeFile(dir.file("marked.h264"), marked));
        const std::vector<ProbedPacket> probed = ProbePictures(dir.file("marked.h264"), "h264");
        ASSERT_EQ(probed.size(), pictures.size()) << "ffmpeg reads every picture";

        for (size_t block : {size_t(5), size_t(4096), marked.size()}) {
            SCOPED_TRACE(block);
            const std::vector<FrameSummary> frames = ParseAndFlush(STREAM_TYPE_H264, SplitBlocks(marked, block));
            ASSERT_EQ(frames.size(), expected.size());
            for (size_t i = 0; i < frames.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(frames[i].body, expected[i]);
                EXPECT_EQ(frames[i].subType, probed[i].kind);
                EXPECT_EQ(frames[i].validity, 0);
            }
        }
        // Through the flat interface the type is judged from the bytes; the
        // last picture waits for more input.
        const HandleRun run = FeedNewHandle(SplitBlocks(marked, 102400));
        EXPECT_EQ(run.streamType, STREAM_TYPE_H264);
        ASSERT_EQ(run.frames.size(), expected.size() - 1);
        for (size_t i = 0; i < run.frames.size(); ++i)
            EXPECT_EQ(run.frames[i].body, expected[i]) << i;
    }
}

// The same units before each picture of an H.265 stream (a key picture of
// x265 opens with a three-byte delimiter, so that a start code stands 20
// bytes in, where an older recording's 20-byte header would end): the type
// is judged H.265, each unit ends the picture before it and joins none.
TEST(RawH265Stream, RecorderUnitsBeforeEachPictureJoinNone)
{
    const std::string source =
        rt::cachedFixture("rawnal_recorder_units.hevc",
                          Join(VideoSource(2.0), {"-c:v", "libx265", "-x265-params", "log-level=error:keyint=25",
                                                  "-f", "hevc"}));
    ASSERT_FALSE(source.empty());
    const std::vector<FrameSummary> pictures = ParseAndFlush(STREAM_TYPE_H265, {rt::readFile(source)});
    ASSERT_EQ(pictures.size(), 50u);
    Bytes marked;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const uint8_t kind = pictures[i].subType == FRAME_SUBTYPE_I ? 0xFD : 0xFC;
        const Bytes unit = {0x00, 0x00, 0x01, kind, static_cast<uint8_t>(0x80 | i), 0x5A, 0xA5, 0x33,
                            0x44, 0x55, 0x66, 0x77};
        marked.insert(marked.end(), unit.begin(), unit.end());
        marked.insert(marked.end(), pictures[i].frame.begin(), pictures[i].frame.end());
    }
    rt::TempDir dir("rawforeign265");
    ASSERT_TRUE(rt::writeFile(dir.file("marked.hevc"), marked));
    ASSERT_EQ(ProbePictures(dir.file("marked.hevc"), "hevc").size(), pictures.size()) << "ffmpeg reads every picture";
    for (size_t block : {size_t(5), size_t(4096), marked.size()}) {
        SCOPED_TRACE(block);
        const std::vector<FrameSummary> frames = ParseAndFlush(STREAM_TYPE_H265, SplitBlocks(marked, block));
        ASSERT_EQ(frames.size(), pictures.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].body, pictures[i].body) << i;
            EXPECT_EQ(frames[i].subType, pictures[i].subType) << i;
        }
    }
    const HandleRun run = FeedNewHandle(SplitBlocks(marked, 102400));
    EXPECT_EQ(run.streamType, STREAM_TYPE_H265);
    ASSERT_EQ(run.frames.size(), pictures.size() - 1) << "the last picture waits for more input";
    for (size_t i = 0; i < run.frames.size(); ++i)
        EXPECT_EQ(run.frames[i].body, pictures[i].body) << i;
}

// ---------------------------------------------------------------- SVAC

// Sequence header of 22 x 18 macroblocks (352 x 288); rate = scale / ticks.
Bytes SvacSequence(bool progressive, uint32_t ticks, uint32_t scale)
{
    Bits b;
    b.u(8, 7 << 2).u(8, 0x10).u(8, 0x20).ue(0).u(2, 0).ue(0).ue(0).ue(21).ue(17);
    b.u(1, progressive).u(2, 0).u(1, 1).u(1, 1).u(32, ticks).u(32, scale).u(1, 0);
    return b.stop().unit();
}

// type 2 key slice, 1 other slice; sliceType 2 I, 0 P; field -1 in a
// progressive sequence (no field flag), else 0 frame, 1 top, 2 bottom.
Bytes SvacSlice(int type, int sliceType, int field, uint32_t firstMb = 0)
{
    Bits b;
    b.u(8, type << 2).ue(0).u(8, 0);
    if (type == 2 || type == 4)
        b.ue(0);
    if (field > 0)
        b.u(1, 1).u(1, field == 2);
    else if (field == 0)
        b.u(1, 0);
    b.ue(firstMb).ue(sliceType).u(8, 0x5A);
    return b.stop().unit();
}

TEST(RawSvacStream, HandMadePicturesAndFields)
{
    const Bytes progressive = SvacSequence(true, 1, 25);
    const Bytes interlaced = SvacSequence(false, 1, 50);
    const std::vector<HandCase> cases = {
        {"a sequence header and a first slice open pictures",
         {Cat({progressive, SvacSlice(2, 2, -1), SvacSlice(2, 2, -1, 99)}), SvacSlice(1, 0, -1),
          Cat({progressive, SvacSlice(2, 2, -1)})},
         {0, 1, 0},
         {0, 0, 0},
         288},
        {"two fields make one frame, two of one parity do not",
         {Cat({interlaced, SvacSlice(2, 2, 1), SvacSlice(1, 0, 2)}), SvacSlice(1, 0, 1),
          Cat({SvacSlice(1, 0, 1), SvacSlice(1, 0, 2)})},
         {0, 1, 1},
         {0, 11, 0},
         288,
         50},
    };
    for (const HandCase& c : cases)
        ExpectHandCase(STREAM_TYPE_SVAC, c, {}, 352);
}

}  // namespace
