// Frame routing: byte restore, streams carried inside frames, the validity
// filter, the key check, no frame lost behind a bad one, and the same output
// whatever the size of the pushed blocks. Sources are our own MVQ writer's
// frames, edited where a case needs a record the writer does not make.
#include <gtest/gtest.h>

#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::TempDir;

namespace {

const SourceRecipe kH264Aac{"h264_aac", "libx264", "aac"};

std::vector<uint8_t> TsBytes()
{
    const std::string path = TsSource(kH264Aac);
    EXPECT_FALSE(path.empty());
    return remuxel_test::readFile(path);
}

// MVQ frames of our writer, without body checks, so that a case may change a
// payload.
std::vector<MvqFrame> MvqFrames()
{
    const Conversion c = ConvertBytes(TsBytes(), "mvq", 0, DeterministicMvqOptions());
    EXPECT_TRUE(c.flushed);
    std::vector<MvqFrame> frames = SplitMvq(c.output);
    EXPECT_GT(frames.size(), 50u);
    return frames;
}

std::vector<uint8_t> Payloads(const std::vector<MvqFrame>& frames)
{
    std::vector<uint8_t> out;
    for (MvqFrame f : frames)
        out.insert(out.end(), f.payload(), f.payload() + f.payloadLength());
    return out;
}

size_t CountVideo(const std::vector<MvqFrame>& frames)
{
    size_t n = 0;
    for (const MvqFrame& f : frames)
        n += f.isVideoKey() || f.isVideoP();
    return n;
}

struct RestoreCase {
    const char* name;
    uint8_t count;
    uint8_t value;
};

// Key frames whose first bytes the recorder raised: the conversion lowers them
// again and the output equals the conversion of the untouched frames.
TEST(ByteRestore, RaisedKeyFrameBytesAreLowered)
{
    const std::vector<MvqFrame> original = MvqFrames();
    const Conversion plainTs = ConvertBytes(JoinMvq(original), "ts", 102400);
    ASSERT_TRUE(plainTs.flushed);
    const RestoreCase cases[] = {{"four bytes by one", 4, 1}, {"wrapping below zero", 6, 0xFF}, {"count 0", 0, 9}};
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MvqFrame> edited = original;
        for (MvqFrame& f : edited) {
            if (!f.isVideoKey())
                continue;
            for (int i = 0; i < c.count; ++i)
                f.payload()[i] = static_cast<uint8_t>(f.payload()[i] + c.value);
            f.AddRecord({0x85, 1, c.count, c.value});
        }
        const Conversion raw = ConvertBytes(JoinMvq(edited), "raw", 102400);
        EXPECT_EQ(raw.output, Payloads(original));
        const Conversion ts = ConvertBytes(JoinMvq(edited), "ts", 102400);
        EXPECT_EQ(ts.output, plainTs.output);
        EXPECT_EQ(ts.skipped, 0);
    }
}

// A restore count larger than the body changes the body and nothing behind it.
TEST(ByteRestore, StaysInsideTheBody)
{
    std::vector<MvqFrame> frames = MvqFrames();
    size_t at = 1;
    while (at < frames.size() && !frames[at].isVideoP())
        ++at;
    ASSERT_LT(at + 1, frames.size());
    MvqFrame shortKey = frames[at];  // same sequence number: no gap for the parser
    shortKey.bytes[4] = 0xFD;
    shortKey.SetPayload({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19});
    shortKey.AddRecord({0x85, 1, 255, 1});
    frames.insert(frames.begin() + static_cast<long>(at) + 1, shortKey);

    std::vector<uint8_t> expected;
    for (size_t i = 0; i < frames.size(); ++i) {
        MvqFrame f = frames[i];
        for (size_t k = 0; k < f.payloadLength(); ++k)
            expected.push_back(i == at + 1 ? static_cast<uint8_t>(f.payload()[k] - 1) : f.payload()[k]);
    }
    const Conversion raw = ConvertBytes(JoinMvq(frames), "raw", 0);
    EXPECT_EQ(raw.output, expected);
}

// A transport stream carried inside MVQ frames: the first frame hands over the
// carried stream's header with its data, later frames repeat the header ahead
// of theirs.
std::vector<MvqFrame> CarrierFrames(const std::vector<uint8_t>& ts, const MvqFrame& pattern, size_t headerLength,
                                    size_t chunk)
{
    std::vector<MvqFrame> out;
    const std::vector<uint8_t> header(ts.begin(), ts.begin() + static_cast<long>(headerLength));
    uint32_t sequence = Le32(&pattern.bytes[8]);
    for (size_t at = headerLength; at < ts.size(); at += chunk) {
        MvqFrame f = pattern;
        std::vector<uint8_t> payload = header;
        payload.insert(payload.end(), ts.begin() + static_cast<long>(at),
                       ts.begin() + static_cast<long>(std::min(ts.size(), at + chunk)));
        PutLe32(&f.bytes[8], sequence++);
        f.SetPayload(payload);
        f.AddRecord({0x92, 0, 0x07, 0x00, uint8_t(headerLength), uint8_t(headerLength >> 8), 0, 0});
        out.push_back(f);
    }
    return out;
}

TEST(EmbeddedStream, CarriedStreamConvertsAsItself)
{
    const std::vector<uint8_t> ts = TsBytes();
    std::vector<MvqFrame> frames = MvqFrames();
    size_t p = 0;
    while (!frames[p].isVideoP())
        ++p;
    const std::vector<MvqFrame> carriers = CarrierFrames(ts, frames[p], 376, 5000);
    const Conversion direct = ConvertBytes(ts, "ts", 102400);
    for (size_t block : {size_t(102400), size_t(7), size_t(0)}) {
        SCOPED_TRACE(block);
        const Conversion carried = ConvertBytes(JoinMvq(carriers), "ts", block);
        EXPECT_TRUE(carried.flushed);
        EXPECT_EQ(carried.skipped, 0);
        EXPECT_EQ(carried.output, direct.output);
    }
}

// The MVQ file road: frames passed through and frames the converter packages
// go to the one output file in the order they come.
TEST(MvqFileRoad, PassedAndPackagedFramesShareOneFile)
{
    TempDir dir("mvqfile");
    const std::vector<uint8_t> ts = TsBytes();
    std::vector<MvqFrame> frames = MvqFrames();
    size_t p = 0;
    while (!frames[p].isVideoP())
        ++p;
    // MVQ audio frames (passed through) between frames that carry a transport
    // stream (converted).
    std::vector<MvqFrame> mixed;
    std::vector<MvqFrame> carriers = CarrierFrames(ts, frames[p], 376, 5000);
    size_t audio = 0;
    for (const MvqFrame& c : carriers) {
        mixed.push_back(c);
        while (audio < frames.size() && !frames[audio].isAudio())
            ++audio;
        if (audio < frames.size())
            mixed.push_back(frames[audio++]);
    }
    const std::vector<uint8_t> input = JoinMvq(mixed);
    const Conversion stream = ConvertBytes(input, "mvq", 102400, DeterministicMvqOptions());
    ASSERT_TRUE(stream.flushed);

    TComPtr<IStreamToFile> conv = MakeStreamToFile("mvq");
    ASSERT_TRUE(conv);
    const std::string out = dir.file("out.mvq");
    ASSERT_TRUE(conv->openToFile(out.c_str()));
    for (const Option& o : DeterministicMvqOptions())
        EXPECT_TRUE(conv->setParam(o.name, o.value));
    for (size_t at = 0; at < input.size(); at += 102400)
        EXPECT_TRUE(conv->inputData(input.data() + at, static_cast<int>(std::min<size_t>(102400, input.size() - at))));
    EXPECT_TRUE(conv->close());
    EXPECT_EQ(remuxel_test::readFile(out), stream.output);
    EXPECT_EQ(SplitMvq(remuxel_test::readFile(out)).size(), static_cast<size_t>(stream.converted));

    // An MVQ source alone passes through unchanged.
    TComPtr<IStreamToFile> plain = MakeStreamToFile("MVQ");
    ASSERT_TRUE(plain->openToFile(dir.file("plain.mvq").c_str()));
    const std::vector<uint8_t> mvq = JoinMvq(frames);
    EXPECT_TRUE(plain->inputData(mvq.data(), static_cast<int>(mvq.size())));
    EXPECT_TRUE(plain->close());
    EXPECT_EQ(remuxel_test::readFile(dir.file("plain.mvq")), mvq);
}

TEST(EmbeddedStream, HeaderLongerThanTheBodySkipsTheFrame)
{
    const std::vector<uint8_t> ts = TsBytes();
    std::vector<MvqFrame> frames = MvqFrames();
    size_t p = 0;
    while (!frames[p].isVideoP())
        ++p;
    std::vector<MvqFrame> carriers = CarrierFrames(ts, frames[p], 376, 5000);
    ASSERT_GT(carriers.size(), 4u);
    // The third carrier claims a header of 60000 bytes.
    MvqFrame& bad = carriers[2];
    const size_t record = bad.payloadOffset() - 8;
    ASSERT_EQ(bad.bytes[record], 0x92);
    bad.bytes[record + 4] = uint8_t(60000 & 0xFF);
    bad.bytes[record + 5] = uint8_t(60000 >> 8);
    const Conversion carried = ConvertBytes(JoinMvq(carriers), "ts", 102400);
    // The carrier is skipped, and the transport stream inside then misses
    // 5000 bytes holding packets of both its streams: its parser marks a
    // lost picture and lost sound, and the picture the hole cut short, whose
    // start came before it, is left out as damaged.
    EXPECT_EQ(carried.skipped, 4);
    EXPECT_GT(carried.converted, 0);
}

// Damaged frames are skipped and counted; frames of target 25 all come out,
// damaged ones too.
TEST(ValidityFilter, DamagedFrameIsSkippedAndTheRestConverted)
{
    std::vector<MvqFrame> frames = MvqFrames();
    const size_t total = frames.size();
    size_t victim = total / 2;
    while (!frames[victim].isVideoP())
        ++victim;
    frames[victim].bytes[23] ^= 0x5A;  // header sum no longer holds
    const Conversion ts = ConvertBytes(JoinMvq(frames), "ts", 0);
    EXPECT_TRUE(ts.allInputAccepted);
    // The parser reports the damage (and the gap it leaves) as frames of
    // their own, each skipped and counted.
    EXPECT_GE(ts.skipped, 1);
    EXPECT_EQ(ts.converted, static_cast<int64_t>(total - 1));
    TempDir dir("validity");
    const StreamCounts counts = ProbeCounts(WriteScratch(dir, "out.ts", ts.output));
    EXPECT_EQ(counts.videoFrames, static_cast<int64_t>(CountVideo(frames) - 1));

    std::vector<MvqFrame> intact = frames;
    intact.erase(intact.begin() + static_cast<long>(victim));
    const Conversion raw = ConvertBytes(JoinMvq(frames), "raw", 0);
    EXPECT_EQ(raw.output, Payloads(intact));
}

// A frame that cannot be decrypted answers 14, and the frames behind it in the
// same block are converted all the same.
TEST(ValidityFilter, UndecryptableFrameDoesNotStopTheBlock)
{
    std::vector<MvqFrame> frames = MvqFrames();
    const size_t total = frames.size();
    size_t victim = total / 3;
    while (!frames[victim].isVideoP())
        ++victim;
    uint8_t span[4];
    PutLe32(span, uint32_t(frames[victim].payloadLength() + 100));  // a span past the body
    frames[victim].AddRecord({0x95, 0, 0, 0, span[0], span[1], span[2], span[3]});
    const std::vector<uint8_t> key = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    const Conversion ts = ConvertBytes(JoinMvq(frames), "ts", 0, {}, key);
    EXPECT_FALSE(ts.allInputAccepted);
    EXPECT_EQ(ts.firstError, 14);
    EXPECT_GE(ts.skipped, 1);
    EXPECT_EQ(ts.converted, static_cast<int64_t>(total - 1));
}

TEST(KeyCheck, CheckedFramesPassWithTheirKeyOnly)
{
    const std::string key = "0123456789abcdef";
    const std::vector<uint8_t> keyBytes(key.begin(), key.end());
    const uint32_t value = ExpectedKeyCheckValue(key, 0x3C, 0xA5);
    std::vector<MvqFrame> frames = MvqFrames();
    const Conversion plain = ConvertBytes(JoinMvq(frames), "ps", 102400);
    for (MvqFrame& f : frames)
        if (f.isVideoKey())
            f.AddRecord({0xB3, 8, uint8_t(value), uint8_t(value >> 8), 0x3C, 0xA5, uint8_t(value >> 16),
                         uint8_t(value >> 24)});

    const Conversion noKey = ConvertBytes(JoinMvq(frames), "ps", 102400);
    EXPECT_EQ(noKey.output, plain.output) << "without a key nothing is checked";
    const Conversion right = ConvertBytes(JoinMvq(frames), "ps", 102400, {}, keyBytes);
    EXPECT_TRUE(right.allInputAccepted);
    EXPECT_EQ(right.skipped, 0);
    EXPECT_EQ(right.output, plain.output);

    const std::string other = "fedcba9876543210";
    const Conversion wrong =
        ConvertBytes(JoinMvq(frames), "ps", 102400, {}, std::vector<uint8_t>(other.begin(), other.end()));
    EXPECT_FALSE(wrong.allInputAccepted);
    EXPECT_EQ(wrong.firstError, 14);
    EXPECT_EQ(wrong.skipped, static_cast<int64_t>(CountVideo(frames)));
    EXPECT_EQ(wrong.converted, static_cast<int64_t>(frames.size() - CountVideo(frames)));
}

// The same output for blocks of 7 bytes, of 102400 bytes and for the whole
// source in one block; no block is refused while the type is still unknown.
struct InvarianceCase {
    const char* source;
    const char* target;
};

void PrintTo(const InvarianceCase& c, std::ostream* os) { *os << c.source << " to " << c.target; }

class BlockSizeInvariance : public ::testing::TestWithParam<InvarianceCase> {};

TEST_P(BlockSizeInvariance, SameOutputForEveryBlockSize)
{
    const InvarianceCase c = GetParam();
    std::vector<uint8_t> source = TsBytes();
    if (std::string(c.source) != "ts") {
        const Conversion made = ConvertBytes(source, c.source, 102400, DeterministicMvqOptions());
        ASSERT_TRUE(made.flushed);
        source = made.output;
    }
    const std::vector<Option> options =
        std::string(c.target) == "mvq" ? DeterministicMvqOptions() : std::vector<Option>{};
    const Conversion whole = ConvertBytes(source, c.target, 0, options);
    ASSERT_TRUE(whole.flushed);
    ASSERT_GT(whole.converted, 50);
    ASSERT_FALSE(whole.output.empty());
    EXPECT_TRUE(whole.allInputAccepted);
    EXPECT_EQ(whole.skipped, 0);
    for (size_t block : {size_t(102400), size_t(7)}) {
        SCOPED_TRACE(block);
        const Conversion split = ConvertBytes(source, c.target, block, options);
        EXPECT_TRUE(split.allInputAccepted) << "error " << split.firstError;
        EXPECT_EQ(split.converted, whole.converted);
        EXPECT_EQ(split.output, whole.output);
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, BlockSizeInvariance,
                         ::testing::Values(InvarianceCase{"ts", "ts"}, InvarianceCase{"ts", "ps"},
                                           InvarianceCase{"ts", "mvq"}, InvarianceCase{"ps", "ts"},
                                           InvarianceCase{"ps", "ps"}, InvarianceCase{"ps", "mvq"},
                                           InvarianceCase{"mvq", "ts"}, InvarianceCase{"mvq", "ps"},
                                           InvarianceCase{"mvq", "mvq"}),
                         [](const ::testing::TestParamInfo<InvarianceCase>& info) {
                             return std::string(info.param.source) + "_to_" + info.param.target;
                         });

}  // namespace
