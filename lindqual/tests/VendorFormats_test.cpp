// The start-code vendor parsers (DALI, DVR, HENGYI, HUANGHE, LANGCHI, LVFF,
// MDVRX, PU8000, SANLI, TDWY, ZWSJ) over streams written by the test-side
// writers around H.264 access units and G.711 frames made by ffmpeg: the
// bodies come back byte for byte with the header's fields, whatever the
// block split; detection picks each type and not its near misses; damage
// costs only the damaged frames and never holds the input without bound;
// and remux-file turns the streams into MP4 and TS with the same pictures.
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "LQErrorCode.h"
#include "LQStreamTestSupport.h"
#include "ParserMethod/StreamParserTable.h"
#include "StreamAnalzyer/VendorStream/CHikPrivateStream.h"
#include "StreamAnalzyer/VendorStream/CStartCodeVendorStream.h"
#include "VendorFormatWriters.h"
#include "VendorTestSupport.h"

namespace {

using namespace lqtest;
using namespace vendortest::support;
using vendortest::SourceFrame;
using vendortest::VendorWriter;

size_t Expected(const VendorWriter& w, const std::vector<SourceFrame>& frames)
{
    return static_cast<size_t>(std::count_if(frames.begin(), frames.end(),
                                             [&](const SourceFrame& f) { return f.video || w.hasAudio; }));
}

// Timestamp step of the formats whose headers carry one (ms per video frame).
int TimestampStep(const std::string& name)
{
    return (name == "DALI" || name == "HUANGHE" || name == "LANGCHI" || name == "LVFF" || name == "TDWY") ? 40 : 0;
}

class StartCodeVendors : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_FALSE(GetSources().units.empty()); }
};

TEST_F(StartCodeVendors, BodiesTypesAndHeaderFields)
{
    const std::vector<SourceFrame> frames = Frames();
    ASSERT_EQ(20u, GetSources().units.size());
    for (const VendorWriter& w : vendortest::StartCodeWriters()) {
        SCOPED_TRACE(w.name);
        const ParseRun run = ParseWhole(w.streamType, vendortest::WriteStream(w, frames));
        ASSERT_EQ(Expected(w, frames), run.frames.size());
        size_t got = 0;
        int video = 0;
        int audio = 0;
        for (const SourceFrame& f : frames) {
            if (!f.video && !w.hasAudio) {
                continue;
            }
            const Got& g = run.frames[got++];
            EXPECT_EQ(0, g.rec.validity);
            EXPECT_EQ(w.streamType, g.rec.streamType);
            EXPECT_EQ(f.payload, g.body);
            if (f.video) {
                SCOPED_TRACE(video);
                EXPECT_EQ(1, g.rec.frameType);
                EXPECT_EQ(f.key ? 0 : 1, g.rec.subType);
                EXPECT_EQ(2, g.rec.encodeType);
                EXPECT_EQ(96, g.rec.width);
                EXPECT_EQ(64, g.rec.height);
                EXPECT_EQ(std::string(w.name) == "HUANGHE" ? 30 : 25, g.rec.rate);
                EXPECT_EQ(std::string(w.name) == "TDWY" ? 100 + video : video + 1, g.rec.sequence);
                EXPECT_EQ(TimestampStep(w.name) * video, g.rec.timestamp);
                ++video;
            } else {
                EXPECT_EQ(2, g.rec.frameType);
                if (std::string(w.name) != "PU8000") {
                    EXPECT_EQ(audio + 1, g.rec.sequence);
                }
                if (std::string(w.name) == "HENGYI" || std::string(w.name) == "TDWY") {
                    EXPECT_EQ(8000, g.rec.samplespersec);
                    EXPECT_EQ(1, g.rec.channels);
                }
                ++audio;
            }
        }
    }
}

TEST_F(StartCodeVendors, DaliDateComesFromTheHeaderInLocalTime)
{
    setenv("TZ", "UTC", 1);
    tzset();
    const ParseRun run = ParseWhole(133, vendortest::WriteStream(vendortest::StartCodeWriters()[0], Frames(2)));
    ASSERT_EQ(2u, run.frames.size());
    // 1700000000 is 2023-11-14 22:13:20 UTC.
    const FrameRecord& r = run.frames[0].rec;
    EXPECT_EQ(2023, r.year);
    EXPECT_EQ(11, r.month);
    EXPECT_EQ(14, r.day);
    EXPECT_EQ(22, r.hour);
    EXPECT_EQ(13, r.minute);
    EXPECT_EQ(20, r.second);
}

TEST_F(StartCodeVendors, BlockSplitDoesNotChangeTheFrames)
{
    std::mt19937 rng(35);
    std::vector<size_t> random;
    for (int i = 0; i < 64; ++i) {
        random.push_back(1 + rng() % 3000);
    }
    const std::vector<SourceFrame> frames = Frames();
    // Byte by byte on a shorter stream: each call scans what it holds again.
    const std::vector<SourceFrame> shortFrames = Frames(7);
    for (const VendorWriter& w : vendortest::StartCodeWriters()) {
        SCOPED_TRACE(w.name);
        const Bytes data = vendortest::WriteStream(w, frames);
        const Bytes shortData = vendortest::WriteStream(w, shortFrames);
        const ParseRun whole = ParseWhole(w.streamType, data);
        const ParseRun shortWhole = ParseWhole(w.streamType, shortData);
        const auto same = [](const ParseRun& a, const ParseRun& b) {
            ASSERT_EQ(a.frames.size(), b.frames.size());
            for (size_t i = 0; i < a.frames.size(); ++i) {
                EXPECT_EQ(0, std::memcmp(&a.frames[i].rec, &b.frames[i].rec, sizeof(FrameRecord))) << i;
                EXPECT_EQ(a.frames[i].body, b.frames[i].body) << i;
            }
        };
        same(whole, ParseBlocks(w.streamType, data, {7}));
        same(whole, ParseBlocks(w.streamType, data, {4096}));
        same(whole, ParseBlocks(w.streamType, data, random));
        same(shortWhole, ParseBlocks(w.streamType, shortData, {1}));
    }
}

TEST_F(StartCodeVendors, DetectionPicksEachFormat)
{
    const std::vector<SourceFrame> frames = Frames();
    for (const VendorWriter& w : vendortest::StartCodeWriters()) {
        SCOPED_TRACE(w.name);
        // HENGYI's codes 00 00 01 C6 / C7 lie in the program-stream range,
        // whose probe decides them first: that type is reached by naming it.
        if (w.streamType == STREAM_TYPE_HENGYI) {
            EXPECT_EQ(0, Detect(vendortest::WriteStream(w, frames)));
            continue;
        }
        EXPECT_EQ(w.streamType, Detect(vendortest::WriteStream(w, frames)));
    }
}

VendorWriter WriterNamed(const std::string& name)
{
    for (const VendorWriter& w : vendortest::StartCodeWriters()) {
        if (name == w.name) {
            return w;
        }
    }
    ADD_FAILURE() << name;
    return vendortest::StartCodeWriters()[0];
}

TEST_F(StartCodeVendors, NearMissesAreNotDetected)
{
    const std::vector<SourceFrame> frames = Frames();
    const struct {
        const char* name;
        const char* writer;
        size_t videoFrames;
        void (*damage)(Bytes& data);
    } rows[] = {
        // Five frame codes are not enough for the counting probes.
        {"five HENGYI frames", "HENGYI", 5, [](Bytes& d) { d.erase(d.begin(), d.begin() + 19); }},
        {"five DVR frames would be enough: four are not", "DVR", 4, [](Bytes&) {}},
        {"LANGCHI marker misspelt", "LANGCHI", 20,
         [](Bytes& d) {
             for (size_t p = 0; p + 13 <= d.size(); ++p) {
                 if (std::memcmp(&d[p], "LAUNCHDIGITAL", 13) == 0) {
                     d[p + 12] = 'X';
                 }
             }
         }},
        {"HUANGHE second magic wrong", "HUANGHE", 20,
         [](Bytes& d) {
             for (size_t p = 0; p + 4 <= d.size(); ++p) {
                 if (d[p] == 0x0D && d[p + 1] == 0x0C && d[p + 2] == 0x0B && d[p + 3] == 0x0A) {
                     d[p] = 0x0E;
                 }
             }
         }},
        {"MDVR without X", "MDVRX", 20, [](Bytes& d) { d[4] = 'Y'; }},
        {"DALI tag misspelt, no syncs beyond five", "DALI", 5, [](Bytes& d) { d[6] = '5'; }},
        {"PU8000 second word not 1", "PU8000", 1, [](Bytes& d) { d[4] = 2; }},
        {"LVFF tag once", "LVFF", 20, [](Bytes& d) { d[4] = 'X'; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const VendorWriter w = WriterNamed(row.writer);
        Bytes data = vendortest::WriteStream(w, Frames(row.videoFrames));
        row.damage(data);
        EXPECT_NE(w.streamType, Detect(data));
    }
}

// Byte offset of the n-th frame of the stream (0-based, over the frames the
// writer writes).
size_t FrameOffset(const VendorWriter& w, const std::vector<SourceFrame>& frames, size_t n)
{
    size_t at = w.prefix().size();
    int v = 0;
    int a = 0;
    size_t k = 0;
    for (const SourceFrame& f : frames) {
        if (!f.video && !w.hasAudio) {
            continue;
        }
        if (k++ == n) {
            return at;
        }
        at += f.video ? w.video(f, v++).size() : w.audio(f, a++).size();
    }
    return at;
}

TEST_F(StartCodeVendors, DamageCostsOnlyTheDamagedFrames)
{
    const std::vector<SourceFrame> frames = Frames();
    std::mt19937 rng(7);
    Bytes garbage(1500);
    for (uint8_t& b : garbage) {
        b = static_cast<uint8_t>(0x80 | (rng() & 0x7F));  // no zero bytes: no start code of these formats
    }
    for (const VendorWriter& w : vendortest::StartCodeWriters()) {
        SCOPED_TRACE(w.name);
        const Bytes clean = vendortest::WriteStream(w, frames);
        const size_t total = Expected(w, frames);
        const size_t at = FrameOffset(w, frames, 6);  // a video frame
        const size_t next = FrameOffset(w, frames, 7);
        {
            SCOPED_TRACE("header fields flipped");
            Bytes d = clean;
            for (size_t i = 4; i < 24; ++i) {
                d[at + i] = 0xFF;
            }
            const ParseRun run = ParseWhole(w.streamType, d);
            EXPECT_GE(IntactFrames(run.frames, frames), total - 2);
        }
        {
            SCOPED_TRACE("frame cut short");
            Bytes d = clean;
            d.erase(d.begin() + static_cast<std::ptrdiff_t>(at + 200), d.begin() + static_cast<std::ptrdiff_t>(next - 10));
            const ParseRun run = ParseWhole(w.streamType, d);
            EXPECT_GE(IntactFrames(run.frames, frames), total - 2);
        }
        {
            SCOPED_TRACE("garbage between frames");
            Bytes d = clean;
            d.insert(d.begin() + static_cast<std::ptrdiff_t>(next), garbage.begin(), garbage.end());
            const ParseRun run = ParseBlocks(w.streamType, d, {4096});
            EXPECT_GE(IntactFrames(run.frames, frames), total - 1);
        }
        {
            SCOPED_TRACE("stream ends inside a frame");
            Bytes d(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(at + 100));
            const ParseRun run = ParseBlocks(w.streamType, d, {7});
            EXPECT_GE(IntactFrames(run.frames, frames), 5u);
            EXPECT_LT(run.held, 200);
        }
    }
}

TEST_F(StartCodeVendors, TheLastFrameComesWithTheFlushWhereNoCodeClosesIt)
{
    // A recording of the formats whose frames end only at the next code ends
    // with its last frame, not with a code: the flush delivers that frame.
    const std::vector<SourceFrame> frames = Frames();
    for (const char* name : {"MDVRX", "ZWSJ"}) {
        SCOPED_TRACE(name);
        const VendorWriter w = WriterNamed(name);
        Bytes data = vendortest::WriteStream(w, frames);
        data.resize(data.size() - w.suffix().size());
        std::unique_ptr<IStreamAnalzyer> parser = CreateStreamParser(w.streamType);
        ASSERT_TRUE(parser != nullptr);
        CLogicData input;
        input.Init(0);
        RecordSink sink;
        input.InputData(data.data(), static_cast<int>(data.size()));
        parser->ParseData(&input, &sink);
        EXPECT_EQ(Expected(w, frames) - 1, sink.frames.size()) << "held until something closes it";
        EXPECT_EQ(LQ_SUCCESS, parser->Flush(&input, &sink));
        ASSERT_EQ(Expected(w, frames), sink.frames.size());
        const auto lastVideo = std::find_if(frames.rbegin(), frames.rend(), [](const SourceFrame& f) { return f.video; });
        EXPECT_EQ(lastVideo->payload, sink.frames.back().body);
        EXPECT_EQ(0, sink.frames.back().rec.validity);
    }
}

TEST_F(StartCodeVendors, AHeadWithoutEndIsNotHeldWithoutBound)
{
    // A frame head followed by more bytes than any frame has, none of them a
    // code: the parsers that search for the end code give the head up.
    for (const char* name : {"DVR", "MDVRX", "ZWSJ", "SANLI"}) {
        SCOPED_TRACE(name);
        const VendorWriter w = WriterNamed(name);
        Bytes data = vendortest::WriteStream(w, Frames(1));
        const size_t head = FrameOffset(w, Frames(1), 0);
        data.resize(head + 24);
        // A declared length beyond any frame, where the format has one.
        std::fill(data.begin() + static_cast<std::ptrdiff_t>(head + 4), data.begin() + static_cast<std::ptrdiff_t>(head + 8), 0xFF);
        if (std::string(name) == "MDVRX" || std::string(name) == "ZWSJ") {
            data.resize(head + 8);  // the header names no length
        }
        data.resize(data.size() + kMaxVendorFrameLength + 2 * 1048576, 0xA5);
        const ParseRun run = ParseBlocks(w.streamType, data, {1048576});
        EXPECT_LE(run.held, kMaxVendorFrameLength + 1048576);
    }
}

// ---------------------------------------------------------------- end to end

TEST_F(StartCodeVendors, RemuxFileToMp4AndTsKeepsEveryPicture)
{
    const std::string tool = RemuxFileTool();
    ASSERT_EQ(0, access(tool.c_str(), X_OK)) << tool;
    rt::TempDir dir("vendore2e");
    const std::vector<std::string> source = VideoFrameMd5(GetSources().h264Path);
    ASSERT_EQ(20u, source.size());
    std::vector<SourceFrame> videoOnly;
    for (const SourceFrame& f : Frames()) {
        if (f.video) {
            videoOnly.push_back(f);
        }
    }
    for (const char* name : {"DALI", "DVR", "SANLI", "LVFF"}) {
        const VendorWriter w = WriterNamed(name);
        const std::string in = dir.file(std::string(name) + ".bin");
        ASSERT_TRUE(rt::writeFile(in, vendortest::WriteStream(w, videoOnly)));
        for (const char* target : {"mp4", "ts"}) {
            SCOPED_TRACE(std::string(name) + " to " + target);
            const std::string out = dir.file(std::string(name) + "." + target);
            const rt::ProcessResult run = rt::runProcess({"timeout", "120", tool, in, out, target});
            ASSERT_EQ(0, run.exitCode) << run.err;
            EXPECT_EQ("", rt::ffmpegDecodeErrors(out));
            EXPECT_EQ(source, VideoFrameMd5(out));
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- HIK private

namespace {

TEST_F(StartCodeVendors, HikPrivateBodiesTypesAndGroupFields)
{
    const std::vector<SourceFrame> frames = Frames();
    const Bytes data = vendortest::WriteHik(frames);
    const ParseRun run = ParseWhole(STREAM_TYPE_HIKPRIV, data);
    ASSERT_EQ(frames.size(), run.frames.size());
    int video = 0;
    int audio = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const Got& g = run.frames[i];
        EXPECT_EQ(frames[i].payload, g.body);
        EXPECT_EQ(0, g.rec.validity);
        EXPECT_EQ(144, g.rec.streamType);
        EXPECT_EQ(2024, g.rec.year);
        EXPECT_EQ(5, g.rec.month);
        EXPECT_EQ(6, g.rec.day);
        EXPECT_EQ(7, g.rec.hour);
        EXPECT_EQ(8, g.rec.minute);
        EXPECT_EQ(9, g.rec.second);
        if (frames[i].video) {
            EXPECT_EQ(1, g.rec.frameType);
            EXPECT_EQ(frames[i].key ? 0 : 1, g.rec.subType);
            EXPECT_EQ(129, g.rec.encodeType);
            EXPECT_EQ(96, g.rec.width);
            EXPECT_EQ(64, g.rec.height);
            EXPECT_EQ(25, g.rec.rate);
            EXPECT_EQ(0, g.rec.deinterlace);
            EXPECT_EQ(++video, g.rec.sequence);
        } else {
            EXPECT_EQ(2, g.rec.frameType);
            EXPECT_EQ(14, g.rec.encodeType);
            EXPECT_EQ(8000, g.rec.samplespersec);
            EXPECT_EQ(16, g.rec.bitspersample);
            EXPECT_EQ(1, g.rec.channels);
            EXPECT_EQ(++audio, g.rec.sequence);
        }
    }
}

TEST_F(StartCodeVendors, HikPrivateGroupRules)
{
    const std::vector<SourceFrame> frames = Frames(3);
    {
        SCOPED_TRACE("a table resolution code without a 4HKH header is refused");
        Bytes data = vendortest::WriteHik(frames, false);
        for (size_t at = 0; at + 48 <= data.size(); ++at) {
            if (data[at] == 1 && data[at + 1] == 0 && data[at + 12] == 0 && data[at + 13] == 0x10 &&
                data[at + 20] == 96 && data[at + 22] == 64) {
                vendortest::PutLE(data, at + 20, 0x1001, 4);
            }
        }
        EXPECT_EQ(0u, ParseWhole(STREAM_TYPE_HIKPRIV, data).frames.size());
    }
    {
        SCOPED_TRACE("video payloads without a start code keep their block header");
        std::vector<SourceFrame> f = {{true, true, Bytes{0x12, 0x34, 0x56, 0x78, 0x9A}}};
        const Bytes data = vendortest::WriteHik(f);
        const ParseRun run = ParseWhole(STREAM_TYPE_HIKPRIV, data);
        ASSERT_EQ(1u, run.frames.size());
        EXPECT_EQ(25u, run.frames[0].body.size());
        EXPECT_EQ(0x03, run.frames[0].body[0]);
    }
    {
        SCOPED_TRACE("a group of no blocks delivers nothing and the next group still parses");
        Bytes data = vendortest::HikFileHeader();
        Bytes empty = vendortest::HikGroup(frames[0], nullptr, 0);
        empty.resize(48);
        vendortest::PutLE(empty, 16, 0x1000, 4);
        vendortest::Append(data, empty);
        vendortest::Append(data, vendortest::HikGroup(frames[0], nullptr, 1));
        data.resize(data.size() + 28, 0);
        const ParseRun run = ParseWhole(STREAM_TYPE_HIKPRIV, data);
        ASSERT_EQ(1u, run.frames.size());
        EXPECT_EQ(frames[0].payload, run.frames[0].body);
    }
}

TEST_F(StartCodeVendors, HikPrivateBlockSplitDetectionAndDamage)
{
    std::mt19937 rng(121);
    std::vector<size_t> random;
    for (int i = 0; i < 64; ++i) {
        random.push_back(1 + rng() % 3000);
    }
    const std::vector<SourceFrame> frames = Frames();
    const Bytes data = vendortest::WriteHik(frames);
    const ParseRun whole = ParseWhole(STREAM_TYPE_HIKPRIV, data);
    for (const std::vector<size_t>& sizes : std::vector<std::vector<size_t>>{{7}, {4096}, random}) {
        const ParseRun split = ParseBlocks(STREAM_TYPE_HIKPRIV, data, sizes);
        ASSERT_EQ(whole.frames.size(), split.frames.size());
        for (size_t i = 0; i < whole.frames.size(); ++i) {
            EXPECT_EQ(0, std::memcmp(&whole.frames[i].rec, &split.frames[i].rec, sizeof(FrameRecord))) << i;
            EXPECT_EQ(whole.frames[i].body, split.frames[i].body);
        }
    }
    const Bytes shortData = vendortest::WriteHik(Frames(4));
    EXPECT_EQ(ParseWhole(STREAM_TYPE_HIKPRIV, shortData).frames.size(),
              ParseBlocks(STREAM_TYPE_HIKPRIV, shortData, {1}).frames.size());

    EXPECT_EQ(STREAM_TYPE_HIKPRIV, Detect(data));
    EXPECT_EQ(STREAM_TYPE_HIKPRIV, Detect(vendortest::WriteHik(frames, false)));
    {
        SCOPED_TRACE("near miss: group type unknown");
        Bytes d = vendortest::WriteHik(frames, false);
        for (size_t at = 0; at + 48 <= d.size(); ++at) {
            if (d[at] == 1 && d[at + 1] == 0 && d[at + 2] == 0 && d[at + 3] == 0 && d[at + 12] == 0 &&
                d[at + 13] == 0x10 && d[at + 20] == 96) {
                vendortest::PutLE(d, at + 24, 0x1008, 4);
            }
        }
        EXPECT_NE(STREAM_TYPE_HIKPRIV, Detect(d));
    }

    // Damage: a flipped block length, a cut frame, garbage between groups.
    const size_t g6 = [&] {
        size_t at = 40;
        for (int i = 0; i < 6; ++i) {
            at += vendortest::HikGroup(frames[2 * i], &frames[2 * i + 1], i).size();
        }
        return at;
    }();
    {
        Bytes d = data;
        vendortest::PutLE(d, g6 + 48 + 16, 0xFFFFFFF0u, 4);
        EXPECT_GE(IntactFrames(ParseWhole(STREAM_TYPE_HIKPRIV, d).frames, frames), frames.size() - 2);
    }
    {
        Bytes d = data;
        d.erase(d.begin() + static_cast<std::ptrdiff_t>(g6 + 300), d.begin() + static_cast<std::ptrdiff_t>(g6 + 600));
        EXPECT_GE(IntactFrames(ParseWhole(STREAM_TYPE_HIKPRIV, d).frames, frames), frames.size() - 3);
    }
    {
        Bytes d = data;
        Bytes garbage(3000);
        for (uint8_t& b : garbage) {
            b = static_cast<uint8_t>(rng());
        }
        d.insert(d.begin() + static_cast<std::ptrdiff_t>(g6), garbage.begin(), garbage.end());
        EXPECT_GE(IntactFrames(ParseBlocks(STREAM_TYPE_HIKPRIV, d, {4096}).frames, frames), frames.size());
    }
}

TEST_F(StartCodeVendors, HikPrivateInputWithoutGroupsIsNotHeld)
{
    // A group header whose blocks never come, then much more than any group:
    // the input held stays bounded.
    Bytes data = vendortest::HikFileHeader();
    Bytes group = vendortest::HikGroup(Frames(1)[0], nullptr, 0);
    group.resize(48);
    vendortest::Append(data, group);
    data.resize(data.size() + 16 * 1048576, 0xA5);
    const ParseRun run = ParseBlocks(STREAM_TYPE_HIKPRIV, data, {1048576});
    EXPECT_EQ(0u, run.frames.size());
    EXPECT_LT(run.held, 14 * 1048576);
}

TEST_F(StartCodeVendors, HikPrivateWholeFrame)
{
    CHikPrivateStream parser;
    CLogicData input;
    input.Init(0);
    const std::vector<SourceFrame> frames = Frames(1);
    Bytes group = vendortest::HikGroup(frames[0], nullptr, 0);
    FrameRecord fr{};
    EXPECT_EQ(6, parser.ParseWholeFrame(&input, &fr));
    fr.frame = group.data();
    fr.frameLength = static_cast<int>(group.size());
    ASSERT_EQ(0, parser.ParseWholeFrame(&input, &fr));
    EXPECT_EQ(1, fr.frameType);
    EXPECT_EQ(0, fr.subType);
    EXPECT_EQ(129, fr.encodeType);
    EXPECT_EQ(96, fr.width);
    EXPECT_EQ(group.data() + 48, fr.body);
    EXPECT_EQ(static_cast<int>(group.size()) - 48, fr.bodyLength);
    FrameRecord audio{};
    Bytes block = vendortest::HikBlock(0x1001, Bytes(100, 1), false);
    block.resize(60);
    audio.frame = block.data();
    audio.frameLength = static_cast<int>(block.size());
    EXPECT_EQ(6, parser.ParseWholeFrame(&input, &audio));
}

}  // namespace

// ---------------------------------------------------------------- H3C and HB V3.0

namespace {

class TextSink : public IFrameCallBack {
public:
    int OnFrame(FrameRecord* frame, FrameExtRecord* ext) override
    {
        texts.push_back(ext != nullptr && ext->userData != nullptr
                            ? std::string(reinterpret_cast<const char*>(ext->userData))
                            : std::string());
        lengths.push_back(ext != nullptr ? ext->userDataLength : -1);
        (void)frame;
        return 0;
    }
    std::vector<std::string> texts;
    std::vector<int> lengths;
};

void ExpectSameRuns(const ParseRun& a, const ParseRun& b)
{
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (size_t i = 0; i < a.frames.size(); ++i) {
        EXPECT_EQ(a.frames[i].body, b.frames[i].body) << i;
        EXPECT_EQ(a.frames[i].rec.sequence, b.frames[i].rec.sequence) << i;
        EXPECT_EQ(a.frames[i].rec.frameType, b.frames[i].rec.frameType) << i;
    }
}

TEST_F(StartCodeVendors, H3cJoinsPiecesIntoFrames)
{
    const std::vector<SourceFrame> frames = Frames();
    const Bytes data = vendortest::WriteH3c(frames, 300);
    const ParseRun run = ParseWhole(STREAM_TYPE_H3C, data);
    ASSERT_EQ(frames.size(), run.frames.size());
    int video = 0;
    int audio = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const Got& g = run.frames[i];
        EXPECT_EQ(frames[i].payload, g.body);
        EXPECT_EQ(135, g.rec.streamType);
        if (frames[i].video) {
            EXPECT_EQ(1, g.rec.frameType);
            EXPECT_EQ(frames[i].key ? 0 : 1, g.rec.subType);
            EXPECT_EQ(2, g.rec.encodeType);
            EXPECT_EQ(96, g.rec.width);
            EXPECT_EQ(64, g.rec.height);
            EXPECT_EQ(25, g.rec.rate);
            EXPECT_EQ(++video, g.rec.sequence);
        } else {
            EXPECT_EQ(2, g.rec.frameType);
            EXPECT_EQ(0, g.rec.encodeType);
            EXPECT_EQ(8000, g.rec.samplespersec);
            EXPECT_EQ(16, g.rec.bitspersample);
            EXPECT_EQ(1, g.rec.channels);
            EXPECT_EQ(++audio, g.rec.sequence);
        }
    }
    std::mt19937 rng(134);
    std::vector<size_t> random;
    for (int i = 0; i < 64; ++i) {
        random.push_back(1 + rng() % 3000);
    }
    ExpectSameRuns(run, ParseBlocks(STREAM_TYPE_H3C, data, {7}));
    ExpectSameRuns(run, ParseBlocks(STREAM_TYPE_H3C, data, {4096}));
    ExpectSameRuns(run, ParseBlocks(STREAM_TYPE_H3C, data, random));
    const Bytes shortData = vendortest::WriteH3c(Frames(4), 300);
    ExpectSameRuns(ParseWhole(STREAM_TYPE_H3C, shortData), ParseBlocks(STREAM_TYPE_H3C, shortData, {1}));

    EXPECT_EQ(STREAM_TYPE_H3C, Detect(data));
    EXPECT_NE(STREAM_TYPE_H3C, Detect(vendortest::WriteH3c(Frames(2), 5000)));  // five pieces are not enough

    // Damage: garbage between pieces, and pieces that never end a frame.
    Bytes damaged = data;
    Bytes garbage(2000, 0x5A);
    damaged.insert(damaged.begin() + 5000, garbage.begin(), garbage.end());
    EXPECT_GE(IntactFrames(ParseWhole(STREAM_TYPE_H3C, damaged).frames, frames), frames.size() - 2);
    Bytes endless;
    const Bytes payload(60000, 0x77);
    for (int i = 0; i < 100; ++i) {
        vendortest::Append(endless, vendortest::H3cPiece(6, payload.data(), payload.size(), false));
    }
    const ParseRun none = ParseBlocks(STREAM_TYPE_H3C, endless, {65536});
    EXPECT_EQ(0u, none.frames.size());
}

TEST_F(StartCodeVendors, HbV30FramesInformationAndText)
{
    setenv("TZ", "Asia/Shanghai", 1);  // the time is UTC whatever the zone
    tzset();
    const std::vector<SourceFrame> frames = Frames();
    const Bytes data = vendortest::WriteHb(frames);
    const ParseRun run = ParseWhole(STREAM_TYPE_HB_V30, data);
    ASSERT_EQ(frames.size(), run.frames.size());
    int video = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const Got& g = run.frames[i];
        EXPECT_EQ(frames[i].payload, g.body);
        EXPECT_EQ(158, g.rec.streamType);
        if (frames[i].video) {
            EXPECT_EQ(1, g.rec.frameType);
            EXPECT_EQ(frames[i].key ? 0 : 1, g.rec.subType);
            EXPECT_EQ(2, g.rec.encodeType);
            EXPECT_EQ(96, g.rec.width);
            EXPECT_EQ(64, g.rec.height);
            EXPECT_EQ(25, g.rec.rate);
            EXPECT_EQ(500 + video, g.rec.sequence);
            EXPECT_EQ(2023, g.rec.year);
            EXPECT_EQ(22, g.rec.hour);
            EXPECT_EQ(13, g.rec.minute);
            EXPECT_EQ((20 + video) % 60, g.rec.second);
            ++video;
        } else {
            EXPECT_EQ(2, g.rec.frameType);
            EXPECT_EQ(14, g.rec.encodeType);
            EXPECT_EQ(8000, g.rec.samplespersec);
        }
    }
    unsetenv("TZ");
    tzset();
    ExpectSameRuns(run, ParseBlocks(STREAM_TYPE_HB_V30, data, {7}));
    ExpectSameRuns(run, ParseBlocks(STREAM_TYPE_HB_V30, data, {4096}));
    const Bytes shortData = vendortest::WriteHb(Frames(4));
    ExpectSameRuns(ParseWhole(STREAM_TYPE_HB_V30, shortData), ParseBlocks(STREAM_TYPE_HB_V30, shortData, {1}));
    EXPECT_EQ(STREAM_TYPE_HB_V30, Detect(data));
    Bytes untagged = data;
    untagged[0] = 'X';
    EXPECT_NE(STREAM_TYPE_HB_V30, Detect(untagged));

    // The text of the I frames, its length modulo 256, and a text without
    // its terminator read only up to the end of its block.
    const std::string longText(300, 't');
    for (const std::string& text : {std::string("camera 7"), longText}) {
        std::unique_ptr<IStreamAnalzyer> parser = CreateStreamParser(STREAM_TYPE_HB_V30);
        CLogicData input;
        input.Init(0);
        TextSink sink;
        Bytes d = vendortest::WriteHb(Frames(2), text);
        input.InputData(d.data(), static_cast<int>(d.size()));
        parser->ParseData(&input, &sink);
        ASSERT_EQ(4u, sink.texts.size());
        EXPECT_EQ(text, sink.texts[0]);
        EXPECT_EQ(static_cast<int>(text.size() % 256), sink.lengths[0]);
        EXPECT_EQ("", sink.texts[2]);  // P frames read no text
    }
    {
        Bytes d = vendortest::WriteHb(Frames(1), "abcdefgh");
        // Overwrite the terminator and the padding: the text ends at its block.
        const size_t text = 32 + 16 + 24 + 14;
        ASSERT_EQ('a', d[text]);
        for (size_t i = text + 8; i < text + 10; ++i) {
            d[i] = 'Z';
        }
        std::unique_ptr<IStreamAnalzyer> parser = CreateStreamParser(STREAM_TYPE_HB_V30);
        CLogicData input;
        input.Init(0);
        TextSink sink;
        input.InputData(d.data(), static_cast<int>(d.size()));
        parser->ParseData(&input, &sink);
        ASSERT_EQ(2u, sink.texts.size());
        EXPECT_EQ("abcdefghZZ", sink.texts[0]);
    }
    {
        // Frames of kinds 5-7 are stepped over, not waited on.
        Bytes d = vendortest::WriteHb(Frames(3));
        const size_t first = 32;
        d[first + 6] = static_cast<uint8_t>((d[first + 6] & 0xF8) | 6);
        const ParseRun skipped = ParseWhole(STREAM_TYPE_HB_V30, d);
        EXPECT_EQ(5u, skipped.frames.size());
    }
}

}  // namespace
