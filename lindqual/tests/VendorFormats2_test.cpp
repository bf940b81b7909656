// The vendor formats that index (STAR and its extended layout), frame
// (LIYUAN, KAER), wrap (SSAV, CREARO) or piece (XGZT, DONGYANG) their
// frames, over streams written by the test-side writers around H.264 access
// units and G.711 frames made by ffmpeg: the bodies come back byte for byte
// with the header's fields, whatever the block split; detection picks each
// type and not its near misses; the file front ends index what the stream
// road delivers and read the frames back; damage costs only the damaged
// frames and never holds the input without bound; and remux-file turns the
// streams into MP4 and TS with the same pictures.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileAnalzyer/CQXPSFile.h"
#include "FileAnalzyer/CStarFile.h"
#include "FrontEndTestSupport.h"
#include "LQErrorCode.h"
#include "LQStreamTestSupport.h"
#include "ParserMethod/StreamParserTable.h"
#include "StreamAnalzyer/MPEG-2/CQXPSStream.h"
#include "StreamAnalzyer/VendorStream/CLiyuanStream.h"
#include "StreamAnalzyer/VendorStream/CStarStream.h"
#include "VendorFormatWriters2.h"
#include "VendorTestSources.h"
#include "VendorTestSupport.h"

namespace {

using namespace lqtest;
using vendortest::SourceFrame;
using vendortest::StarFrame;
using vendortest::StarNest;

using vendortest::support::Detect;
using vendortest::support::Got;
using vendortest::support::ParseRun;
using vendortest::support::RecordSink;

// These recordings end after the last block: the parser is flushed unless a
// case says otherwise.
ParseRun ParseBlocks(int32_t type, const Bytes& data, const std::vector<size_t>& sizes, bool flush = true)
{
    return vendortest::support::ParseBlocks(type, data, sizes, flush);
}

ParseRun ParseWhole(int32_t type, const Bytes& data, bool flush = true)
{
    return vendortest::support::ParseWhole(type, data, flush);
}

using vendortest::Frames;
using vendortest::GetSources;
using vendortest::RemuxFileTool;
using vendortest::VideoFrameMd5;

// The default of 1000 lies above the 20 pictures the suite checks for, so callers that pass
// nothing get every picture; cases that need a short stream pass a small count.
std::vector<SourceFrame> VideoFrames(size_t count = 1000)
{
    return Frames(count, false);
}

// STAR frames nested in turn, per picture of the 5-picture groups: a group
// in a HIK program stream (its map comes with the key picture), the others
// mixing plain H.264, MVQ, HIK private blocks and "SVH4" (whose parameter
// sets the format cuts to 16 bytes: only dependent pictures).
std::vector<StarFrame> StarFrames(const std::vector<SourceFrame>& frames, bool hikPrivate = true)
{
    using N = StarNest;
    // One entry per picture, read by picture number. The pictures numbered 0, 5, 10 and 15 open
    // their groups and are MVQ, HIK program stream, plain and plain. A new order must keep "SVH4"
    // off these four, and must keep entries 5 to 9 together, because that group's program stream
    // map arrives only with picture 5.
    static const N nests[20] = {N::Mvq,   N::Svh4,  N::HikPrivate, N::Mvq,  N::Plain, N::HikPs, N::HikPs,
                                N::HikPs, N::HikPs, N::HikPs,      N::Plain, N::Mvq,   N::Svh4,  N::Svh4,
                                N::HikPrivate,      N::Plain,      N::Svh4,  N::Plain, N::Mvq,   N::Svh4};
    std::vector<StarFrame> out;
    size_t v = 0;
    for (const SourceFrame& f : frames) {
        StarFrame s;
        s.source = f;
        if (f.video) {
            // The index moves on for pictures only, so audio frames in between do not shift the
            // nesting: picture 5 is a HIK program stream whether or not the list holds audio. Past
            // the table's end it starts over, so picture 20 would be nested like picture 0.
            s.nest = nests[v++ % 20];
            // With hikPrivate off, pictures 2 and 14 become plain and the other nestings stay as
            // they are. The end-to-end case needs this, as the converters do not carry that codec.
            if (s.nest == N::HikPrivate && !hikPrivate) {
                s.nest = N::Plain;
            }
        }
        out.push_back(s);
    }
    return out;
}

// Plain H.264 only.
std::vector<StarFrame> PlainStarFrames(const std::vector<SourceFrame>& frames)
{
    std::vector<StarFrame> out = StarFrames(frames);
    // The mixed nesting is overwritten for every frame. Audio frames are set too, which changes
    // nothing in StarFrames' own choice, since it picks a nest for pictures alone.
    for (StarFrame& f : out) {
        f.nest = StarNest::Plain;
    }
    return out;
}

// What the STAR parser makes of a frame's body.
Bytes StarBody(const StarFrame& f)
{
    // The expected body depends on which parser delivers the frame. "SVH4" frames are put together
    // again from their units, so the comparison is with the rebuilt units and not with the source
    // payload as it was written.
    if (f.nest == StarNest::Svh4) {
        return vendortest::Rebuilt(f.source.payload);
    }
    if (f.nest == StarNest::HikPrivate) {
        // A frame cut out by another parser keeps its block header.
        Bytes b = vendortest::HikGroup(f.source, nullptr, 0);
        // The first 48 bytes of the written group are dropped and the rest is kept whole, so the
        // expected body is longer than the source payload by the block header that stays in front.
        return Bytes(b.begin() + 48, b.end());
    }
    return f.source.payload;
}

// ------------------------------------------------------------ formats

struct FormatCase {
    const char* name;
    int32_t type;
    // Both the stream and the expectation are functions, so building the table writes no streams;
    // each is made when the test reaches its case.
    std::function<Bytes()> write;
    // The frames expected: body, video or not, key or not.
    std::function<std::vector<SourceFrame>()> expected;
    // This differs from the type given to the parser when the format only wraps another one: SSAV
    // frames come out with the stream type of the HIK data inside them.
    int32_t streamType;  // of the delivered video frames
};

// The list is taken by value, so the caller's frames stay untouched. Audio payloads are left alone
// because only H.264 access units can be split into units and rebuilt.
std::vector<SourceFrame> WithBodies(std::vector<SourceFrame> frames, Bytes (*body)(const Bytes&))
{
    for (SourceFrame& f : frames) {
        if (f.video) {
            f.payload = body(f.payload);
        }
    }
    return frames;
}

// WithBodies takes a pointer to a function of one argument. Rebuilt has a second parameter, and a
// default argument is not part of a function's type, so it has to be wrapped to fit.
Bytes RebuiltUnits(const Bytes& b)
{
    return vendortest::Rebuilt(b);
}
// The list names the H.264 unit types kept: 1 and 5 are slices, 6 is SEI, 7 and 8 are the
// parameter sets and 9 is the access unit delimiter. The counted LIYUAN layout is expected to
// bring back the delimiter as well.
Bytes AllUnits(const Bytes& b)
{
    return vendortest::Rebuilt(b, {1, 5, 6, 7, 8, 9});
}

const std::vector<FormatCase>& Formats()
{
    // Built once, on the first call, and shared from then on. One type may have several rows:
    // LIYUAN appears once per layout, because each layout leads to a different expected body.
    static const std::vector<FormatCase> cases = {
        {"STAREX", STREAM_TYPE_STAREX, [] { return vendortest::WriteStarEx(VideoFrames()); },
         [] { return WithBodies(VideoFrames(), RebuiltUnits); }, STREAM_TYPE_STAREX},
        {"LIYUAN length fields", STREAM_TYPE_LIYUAN,
         [] { return vendortest::WriteLiyuan(VideoFrames(), vendortest::LiyuanLayout::LengthFields); },
         [] { return WithBodies(VideoFrames(), RebuiltUnits); }, STREAM_TYPE_LIYUAN},
        {"LIYUAN counted", STREAM_TYPE_LIYUAN,
         [] { return vendortest::WriteLiyuan(VideoFrames(), vendortest::LiyuanLayout::Counted); },
         [] { return WithBodies(VideoFrames(), AllUnits); }, STREAM_TYPE_LIYUAN},
        {"LIYUAN pieces", STREAM_TYPE_LIYUAN,
         [] { return vendortest::WriteLiyuan(VideoFrames(), vendortest::LiyuanLayout::Pieces); },
         [] { return VideoFrames(); }, STREAM_TYPE_LIYUAN},
        {"KAER", STREAM_TYPE_KAER, [] { return vendortest::WriteKaer(Frames()); }, [] { return Frames(); },
         STREAM_TYPE_KAER},
        {"SSAV HIK private", STREAM_TYPE_SSAV, [] { return vendortest::WriteSsav(Frames(), false); },
         [] { return Frames(); }, STREAM_TYPE_HIKPRIV},
        {"SSAV HIK program stream", STREAM_TYPE_SSAV, [] { return vendortest::WriteSsav(Frames(), true); },
         [] { return VideoFrames(); }, STREAM_TYPE_HIKPS},
        {"CREARO", STREAM_TYPE_CREARO, [] { return vendortest::WriteCrearo(VideoFrames()); },
         [] { return VideoFrames(); }, STREAM_TYPE_CREARO},
        {"XGZT", STREAM_TYPE_XGZT, [] { return vendortest::WriteXgzt(VideoFrames()); },
         [] { return VideoFrames(); }, STREAM_TYPE_XGZT},
        {"DONGYANG", STREAM_TYPE_DONGYANG, [] { return vendortest::WriteDongYang(VideoFrames()); },
         [] { return VideoFrames(); }, STREAM_TYPE_DONGYANG},
    };
    return cases;
}

class VendorGroup2 : public ::testing::Test {
protected:
    // The counts and tables below are written for exactly 20 pictures: the nesting table has 20
    // entries, and several cases expect 20 pictures out. A source of another length stops here,
    // before it can show up as puzzling differences in single formats.
    static void SetUpTestSuite() { ASSERT_EQ(20u, GetSources().units.size()); }
};

// Each format is parsed in one block and compared frame by frame with its source, first the body
// and then the record. This is the reference for the later tests, which mostly compare parser runs
// with one another and would not notice an error common to both.
TEST_F(VendorGroup2, BodiesAndPictureFieldsPerFormat)
{
    for (const FormatCase& c : Formats()) {
        SCOPED_TRACE(c.name);
        const std::vector<SourceFrame> expected = c.expected();
        const ParseRun run = ParseWhole(c.type, c.write());
        // This has to be a fatal check, since the loop indexes the parser's frames by the expected
        // count. It also ends the whole test, so the formats after a failing one are not tried.
        ASSERT_EQ(expected.size(), run.frames.size());
        int video = 0;
        int audio = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            const Got& g = run.frames[i];
            EXPECT_EQ(expected[i].payload, g.body);
            EXPECT_EQ(0, g.rec.validity);
            if (expected[i].video) {
                EXPECT_EQ(1, g.rec.frameType);
                EXPECT_EQ(c.streamType, g.rec.streamType);
                // A key picture has subtype 0 and a dependent one 1, so the flag is turned round
                // here.
                EXPECT_EQ(expected[i].key ? 0 : 1, g.rec.subType);
                EXPECT_EQ(96, g.rec.width);
                EXPECT_EQ(64, g.rec.height);
                // Encode type 129 belongs to the HIK private blocks, whose codec differs; every
                // other row is expected to deliver plain H.264 as 4. The choice goes by the row's
                // name, so renaming that row changes what is expected.
                EXPECT_EQ(std::string(c.name) == "SSAV HIK private" ? 129 : 4, g.rec.encodeType);
                ++video;
            } else {
                EXPECT_EQ(2, g.rec.frameType);
                EXPECT_EQ(14, g.rec.encodeType);
                EXPECT_EQ(8000, g.rec.samplespersec);
                ++audio;
            }
        }
    }
}

TEST_F(VendorGroup2, HeaderFieldsOfFramesAndSequences)
{
    {
        SCOPED_TRACE("KAER: times from hundredths, rate from the time steps, counters per kind, G.711 8-bit");
        const ParseRun run = ParseWhole(STREAM_TYPE_KAER, vendortest::WriteKaer(Frames()));
        int video = 0;
        int audio = 0;
        for (const Got& g : run.frames) {
            if (g.rec.frameType == 1) {
                // Hundredths that wrap at 100, counted on in milliseconds.
                EXPECT_EQ(40 * video, g.rec.timestamp);
                // The counter is raised here, after the time was checked with its old value: the
                // first picture has time 0 and sequence 1, the second time 40 and sequence 2.
                // Swapping the two checks would shift all the times by 40.
                EXPECT_EQ(++video, g.rec.sequence);
                // Time steps of 4 hundredths: 25 frames make a second; the
                // estimate stands once they add up to more than 99.
                EXPECT_EQ(25, g.rec.rate);
            } else {
                // Audio has a counter of its own that also starts at 1, so a picture and an audio
                // frame can carry the same sequence.
                EXPECT_EQ(++audio, g.rec.sequence);
                EXPECT_EQ(8, g.rec.bitspersample);
                EXPECT_EQ(1, g.rec.channels);
            }
        }
        EXPECT_EQ(20, video);
    }
    {
        SCOPED_TRACE("LIYUAN: byte 9 counts when word 12 is a rate up to 50, and wraps by 256");
        std::vector<SourceFrame> frames = VideoFrames(3);
        Bytes data;
        // The step from 254 to 0 is read as a wrap, which adds 256 from there on: 254 stays 254, 0
        // becomes 256 and 1 becomes 257. The value 255 is left out, so the counter must follow the
        // byte and not simply count frames.
        const uint8_t byte9[] = {254, 0, 1};
        for (size_t i = 0; i < 3; ++i) {
            vendortest::Append(data, vendortest::LiyuanFrame(0x40, vendortest::LiyuanLengthFields(frames[i].payload),
                                                              byte9[i], 50));
        }
        // (a key picture: a dependent one takes its rate from the key picture)
        vendortest::Append(data, vendortest::LiyuanFrame(0x40, vendortest::LiyuanLengthFields(frames[0].payload),
                                                          30, 51));
        const ParseRun run = ParseWhole(STREAM_TYPE_LIYUAN, data);
        ASSERT_EQ(4u, run.frames.size());
        EXPECT_EQ(254, run.frames[0].rec.sequence);
        EXPECT_EQ(256, run.frames[1].rec.sequence);
        EXPECT_EQ(257, run.frames[2].rec.sequence);
        EXPECT_EQ(50, run.frames[0].rec.rate);
        // With 51 in word 12 the two fields trade places: the word becomes the sequence and byte
        // 9, here 30, the rate. The value 50 used by the first three frames is the last that still
        // counts as a rate.
        EXPECT_EQ(51, run.frames[3].rec.sequence);  // 51 is no rate: byte 9 is
        EXPECT_EQ(30, run.frames[3].rec.rate);
    }
    {
        SCOPED_TRACE("LIYUAN: the unnamed codec keeps its body and a rate byte of 0; 0x40 frames above 50 get 25");
        std::vector<SourceFrame> frames = VideoFrames(2);
        // For kind 0x51 the word 7 would be low enough to pass as a rate, yet it is expected as
        // the sequence, with byte 9 as the rate. The limit of 50 therefore does not decide between
        // the fields for this kind.
        Bytes data = vendortest::LiyuanFrame(0x51, frames[0].payload, 0, 7);
        // Word 99 is above 50 and so becomes the sequence, which leaves byte 9 as the rate. Its
        // value of 200 is itself above 50, and the rate falls back to 25.
        vendortest::Append(data, vendortest::LiyuanFrame(0x40, vendortest::LiyuanLengthFields(frames[0].payload), 200, 99));
        const ParseRun run = ParseWhole(STREAM_TYPE_LIYUAN, data);
        ASSERT_EQ(2u, run.frames.size());
        EXPECT_EQ(frames[0].payload, run.frames[0].body);
        EXPECT_EQ(0, run.frames[0].rec.encodeType);
        EXPECT_EQ(0, run.frames[0].rec.rate);
        EXPECT_EQ(7, run.frames[0].rec.sequence);
        EXPECT_EQ(25, run.frames[1].rec.rate);
        EXPECT_EQ(99, run.frames[1].rec.sequence);
    }
    {
        SCOPED_TRACE("STAREX: kind 2 is no frame mark; a frame of zero NAL lengths is not delivered");
        const std::vector<SourceFrame> frames = VideoFrames(4);
        Bytes data = vendortest::WriteStarEx(frames);
        Bytes kind2 = vendortest::StarExFrame(frames[1].payload, false);
        kind2[4] = 2;
        Bytes zero = vendortest::StarExFrame(frames[2].payload, false);
        // Each start code has its four-byte length field directly in front, and the loop clears
        // those four bytes. Starting at 12 means the earliest byte cleared is 8, so the first
        // eight bytes stay and the parser still sees a valid frame mark with units of length zero
        // behind it.
        for (size_t p = 12; p + 4 <= zero.size(); ++p) {
            if (zero[p] == 0 && zero[p + 1] == 0 && zero[p + 2] == 0 && zero[p + 3] == 1) {
                std::fill(zero.begin() + static_cast<std::ptrdiff_t>(p) - 4, zero.begin() + static_cast<std::ptrdiff_t>(p), 0);
            }
        }
        // The altered frames stand between two good ones. This shows both effects at once: the
        // kind-2 frame is absorbed by the frame before it, and the zero-length frame ends that one
        // without being delivered itself.
        Bytes all = vendortest::StarExFrame(frames[0].payload, true);
        vendortest::Append(all, kind2);
        vendortest::Append(all, zero);
        vendortest::Append(all, vendortest::StarExFrame(frames[3].payload, false));
        const ParseRun run = ParseWhole(STREAM_TYPE_STAREX, all);
        ASSERT_EQ(2u, run.frames.size());
        // The kind-2 bytes stay inside the first frame, where their units
        // are rebuilt too.
        Bytes first = vendortest::Rebuilt(frames[0].payload);
        vendortest::Append(first, vendortest::Rebuilt(frames[1].payload));
        EXPECT_EQ(first, run.frames[0].body);
        EXPECT_EQ(vendortest::Rebuilt(frames[3].payload), run.frames[1].body);
        EXPECT_EQ(1, run.frames[0].rec.sequence);
        // The undelivered frame uses up no number: the last of the four frames written is the
        // second delivered and has sequence 2.
        EXPECT_EQ(2, run.frames[1].rec.sequence);
    }
}

// ------------------------------------------------------------ STAR

// A KAER unit that holds no slice (a lone access unit delimiter, a key
// picture's SEI and parameter sets sent apart) is no frame: the pictures come
// out one for one with their own counters and times, and the next picture
// carries the SEI and parameter sets (behind its own delimiter when it has
// one).
TEST_F(VendorGroup2, KaerUnitsWithoutAPictureAreNoFrames)
{
    const std::vector<SourceFrame> source = Frames();
    // Every picture is checked with two block sizes, so that units without a slice are also met
    // when they lie across block ends.
    for (size_t split : {size_t(700), size_t(97)}) {
        SCOPED_TRACE(split);
        const Bytes kaer = vendortest::WriteKaer(source, 700, true);
        const ParseRun run = ParseBlocks(STREAM_TYPE_KAER, kaer, {split});
        // The pictures are collected first and audio is merely counted, because the check below
        // goes picture by picture and does not look at how audio is interleaved.
        std::vector<const Got*> pictures;
        int audio = 0;
        for (const Got& g : run.frames) {
            if (g.rec.frameType == FRAME_TYPE_VIDEO) {
                pictures.push_back(&g);
            } else {
                ++audio;
            }
        }
        size_t v = 0;
        for (const SourceFrame& f : source) {
            if (!f.video) {
                continue;
            }
            SCOPED_TRACE(v);
            // This catches too few pictures before the access below; the comparison after the loop
            // catches too many, such as a lone unit that was delivered as a frame.
            ASSERT_LT(v, pictures.size());
            const Got& g = *pictures[v];
            // Without the delimiter, which went alone.
            EXPECT_EQ(vendortest::Rebuilt(f.payload, {1, 5, 6, 7, 8}), g.body);
            EXPECT_EQ(f.key ? 0 : 1, g.rec.subType);
            // Sequence and time follow the picture number alone: picture 3 has sequence 4 and time
            // 120. A lone unit that took a number or moved the clock would show in all pictures
            // after it.
            EXPECT_EQ(static_cast<int32_t>(v + 1), g.rec.sequence);
            EXPECT_EQ(static_cast<int32_t>(40 * v), g.rec.timestamp);
            EXPECT_EQ(25, g.rec.rate);
            ++v;
        }
        EXPECT_EQ(v, pictures.size());
        EXPECT_EQ(static_cast<int>(source.size() - v), audio);
    }

    // Parameter sets alone, then a picture with its own delimiter.
    const Bytes& key = source[0].payload;
    // The part below takes the parameter sets and SEI out of this access unit and sends them
    // apart, so it has to be a key picture, which holds them.
    ASSERT_TRUE(source[0].key);
    Bytes kaer = vendortest::WriteKaer({}, 700);
    // The first unit holds only types 6, 7 and 8 and the second brings the slices together with a
    // delimiter. The parser has to keep the first and join it to the second.
    vendortest::AppendKaerVideo(kaer, 1, 0, vendortest::Rebuilt(key, {6, 7, 8}), 700);
    vendortest::AppendKaerVideo(kaer, 2, 4, vendortest::Rebuilt(key, {9, 1, 5}), 700);
    const ParseRun run = ParseWhole(STREAM_TYPE_KAER, kaer);
    ASSERT_EQ(1u, run.frames.size());
    // The kept units go behind the delimiter and before the slices. H.264 wants a delimiter to be
    // the first unit of its access unit, so putting them in front of the whole second unit would
    // be wrong.
    EXPECT_EQ(vendortest::Rebuilt(key, {9, 6, 7, 8, 1, 5}), run.frames[0].body);
    EXPECT_EQ(0, run.frames[0].rec.subType);
    // Two units were sent, but the one without a slice takes no number, so the picture is number
    // 1.
    EXPECT_EQ(1, run.frames[0].rec.sequence);
}

// One stream holds all five nestings, and the parser passes each picture to the rules of its own
// format. The expected stream type, body and times therefore change from picture to picture, while
// size, validity and key flag are checked alike for all of them.
TEST_F(VendorGroup2, StarNestedPayloadsFieldsAndTimes)
{
    const std::vector<StarFrame> frames = StarFrames(Frames());
    const ParseRun run = ParseWhole(STREAM_TYPE_STAR, vendortest::WriteStar(frames));
    ASSERT_EQ(frames.size(), run.frames.size());
    int video = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const Got& g = run.frames[i];
        const StarFrame& f = frames[i];
        EXPECT_EQ(0, g.rec.validity);
        EXPECT_EQ(StarBody(f), g.body);
        if (!f.source.video) {
            EXPECT_EQ(2, g.rec.frameType);
            EXPECT_EQ(146, g.rec.streamType);
            continue;
        }
        SCOPED_TRACE(static_cast<int>(f.nest));
        EXPECT_EQ(1, g.rec.frameType);
        EXPECT_EQ(f.source.key ? 0 : 1, g.rec.subType);
        EXPECT_EQ(96, g.rec.width);
        EXPECT_EQ(64, g.rec.height);
        switch (f.nest) {
        case StarNest::Plain:
            EXPECT_EQ(146, g.rec.streamType);
            EXPECT_EQ(4, g.rec.encodeType);
            // Times count from the base in steps of 40 ms, with the first step already added:
            // picture 0 is due at the base plus 40 and picture 4 at the base plus 200.
            EXPECT_EQ(static_cast<int32_t>(vendortest::kStarTimeBase) + 40 * (video + 1), g.rec.timestamp);
            // The number counts all pictures before this one, whatever their nesting. Picture 4,
            // the first plain one, must have sequence 5, although the four before it were
            // delivered under other types.
            EXPECT_EQ(video + 1, g.rec.sequence);
            EXPECT_EQ(25, g.rec.rate);  // 6 video entries 40 ms apart
            break;
        case StarNest::HikPs:
            // The STAR frame's bytes come first, the payload behind them.
            EXPECT_EQ(145, g.rec.streamType);
            // Here the whole frame is compared, container bytes included, and not the body alone.
            // It must equal the HIK group as the writer makes it for this picture number and time.
            EXPECT_EQ(vendortest::HikPsFrame(f.source.payload, video, f.source.key, vendortest::StarTime(video)), g.frame);
            EXPECT_EQ(vendortest::StarTime(video), g.rec.timestamp);
            break;
        case StarNest::HikPrivate:
            EXPECT_EQ(144, g.rec.streamType);
            EXPECT_EQ(129, g.rec.encodeType);
            break;
        case StarNest::Mvq:
            EXPECT_EQ(8, g.rec.streamType);
            EXPECT_EQ(4, g.rec.encodeType);
            EXPECT_EQ(25, g.rec.rate);
            break;
        case StarNest::Svh4:
            EXPECT_EQ(147, g.rec.streamType);
            EXPECT_EQ(4, g.rec.encodeType);
            EXPECT_EQ(vendortest::Svh4Frame(f.source.payload), g.frame);
            break;
        }
        // Audio frames leave the loop body early, so this counts pictures only and stays in step
        // with the numbers the writer used.
        ++video;
    }
}

TEST_F(VendorGroup2, StarTableRules)
{
    const std::vector<SourceFrame> video = VideoFrames(3);
    // Builds a frame table by hand so that the cases can set sizes the writer would not produce.
    // It has a 20-byte header with "FGGF" at the start and the entry count at byte 16, then one
    // 20-byte entry per frame: size at 0, time at 4, codec text at 8 and frame kind at 18. The
    // bodies are appended by the caller.
    auto table = [](std::vector<std::pair<uint32_t, int>> entries) {
        Bytes t(20, 0);
        vendortest::PutText(t, 0, "FGGF");
        vendortest::PutLE(t, 16, entries.size(), 2);
        for (const auto& e : entries) {
            Bytes x(20, 0);
            vendortest::PutLE(x, 0, e.first, 4);
            // The entry's number comes from the table's length so far: with just the header, 20 /
            // 20 - 1 gives 0 and time 0; with one entry in place, 40 / 20 - 1 gives 1 and time 40.
            vendortest::PutLE(x, 4, 40u * static_cast<uint32_t>(t.size() / 20 - 1), 4);
            vendortest::PutText(x, 8, "x264");
            vendortest::PutLE(x, 18, e.second, 2);
            vendortest::Append(t, x);
        }
        return t;
    };
    {
        SCOPED_TRACE("size-0 entries count: the last frames of the table come empty with validity 2");
        // Three entries share one body, which belongs to the middle one. It is delivered first,
        // although an empty entry precedes it, and two empty records follow, so three entries
        // still give three frames.
        Bytes data = table({{0, 2}, {static_cast<uint32_t>(video[0].payload.size()), 3}, {0, 2}});
        vendortest::Append(data, video[0].payload);
        const ParseRun run = ParseWhole(STREAM_TYPE_STAR, data);
        ASSERT_EQ(3u, run.frames.size());
        EXPECT_EQ(video[0].payload, run.frames[0].body);
        EXPECT_EQ(2, run.frames[1].rec.validity);
        EXPECT_EQ(0, run.frames[1].rec.frameLength);
        EXPECT_EQ(2, run.frames[2].rec.validity);
    }
    {
        SCOPED_TRACE("a table of no entries and a negative count only move the scan on");
        Bytes data = table({});
        Bytes negative = table({});
        // As a signed 16-bit number 0xFFFF is -1. Read as unsigned it would announce 65535
        // entries, and the good table behind it would be taken for a part of them.
        vendortest::PutLE(negative, 16, 0xFFFF, 2);
        vendortest::Append(data, negative);
        vendortest::Append(data, table({{static_cast<uint32_t>(video[0].payload.size()), 3}}));
        vendortest::Append(data, video[0].payload);
        const ParseRun run = ParseWhole(STREAM_TYPE_STAR, data);
        ASSERT_EQ(1u, run.frames.size());
        EXPECT_EQ(video[0].payload, run.frames[0].body);
        EXPECT_EQ(0, run.frames[0].rec.rate);  // one video entry: no estimate
    }
    {
        SCOPED_TRACE("a size beyond any frame is marked empty and the scan finds the next table");
        // The table has two entries, but just one empty frame is expected from it: after the
        // impossible size the position of the second body is unknown, so the rest of the table is
        // given up and the scan starts again.
        Bytes data = table({{0x7FFFFFF0u, 3}, {static_cast<uint32_t>(video[1].payload.size()), 2}});
        // These 5000 bytes are more than one block of 4096, so the search for the next table has
        // to go on from one block to the next.
        vendortest::Append(data, Bytes(5000, 0x5A));
        vendortest::Append(data, table({{static_cast<uint32_t>(video[2].payload.size()), 2}}));
        vendortest::Append(data, video[2].payload);
        const ParseRun run = ParseBlocks(STREAM_TYPE_STAR, data, {4096});
        ASSERT_EQ(2u, run.frames.size());
        EXPECT_EQ(2, run.frames[0].rec.validity);
        EXPECT_EQ(video[2].payload, run.frames[1].body);
    }
}

TEST_F(VendorGroup2, StarNalRebuildNeedsRoomForTheLengthField)
{
    // Units whose start code lies closer than four bytes to the frame start
    // have no length field: they are passed over, and nothing before the
    // frame is read (the sanitizer sees to that: the data lie exactly in
    // their own allocation).
    const struct {
        const char* name;
        std::vector<uint8_t> data;
        // In "slice at 4" the length field 9, 0, 0, 0 covers the start code and five bytes behind
        // it, so nine bytes come out. The sequence parameter set needs no length field: it is
        // taken with a fixed 16 bytes, start code included, and so the 18 bytes of the last row
        // lose their final two.
        std::vector<uint8_t> rebuilt;
    } rows[] = {
        {"slice at 0", {0, 0, 0, 1, 0x41, 0x9A, 1, 2, 3, 4}, {}},
        {"PPS at 2", {9, 0, 0, 0, 0, 1, 0x68, 0xCE, 1, 2}, {}},
        {"slice at 3, small first byte", {7, 8, 9, 0, 0, 0, 1, 0x41, 0x10, 5, 6}, {}},
        {"slice at 4", {9, 0, 0, 0, 0, 0, 0, 1, 0x41, 0x9A, 7, 8, 9}, {0, 0, 0, 1, 0x41, 0x9A, 7, 8, 9}},
        {"SPS of 16 bytes at 0", {0, 0, 0, 1, 0x67, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
         {0, 0, 0, 1, 0x67, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[row.data.size()]);
        std::memcpy(exact.get(), row.data.data(), row.data.size());
        std::vector<uint8_t> out;
        RebuildStarNals(exact.get(), static_cast<int>(row.data.size()), &out);
        EXPECT_EQ(row.rebuilt, out);
    }
}

// ------------------------------------------------------------ all formats

std::vector<std::pair<std::string, std::pair<int32_t, Bytes>>> AllStreams(size_t count = 1000)
{
    // Each entry holds a name, then the stream type with the data. The order does not depend on
    // the count, which lets the split test pair a full stream with its short form by index.
    std::vector<std::pair<std::string, std::pair<int32_t, Bytes>>> out;
    const std::vector<SourceFrame> frames = Frames(count);
    const std::vector<SourceFrame> video = VideoFrames(count);
    // With six entries per table a stream of four frames would have just one table. Two per table
    // keep at least one change of table in the short stream.
    out.push_back({"STAR", {STREAM_TYPE_STAR, vendortest::WriteStar(StarFrames(frames), count < 10 ? 2 : 6)}});
    out.push_back({"STAREX", {STREAM_TYPE_STAREX, vendortest::WriteStarEx(video)}});
    out.push_back({"LIYUAN", {STREAM_TYPE_LIYUAN, vendortest::WriteLiyuan(video, vendortest::LiyuanLayout::LengthFields)}});
    out.push_back({"LIYUAN pieces", {STREAM_TYPE_LIYUAN, vendortest::WriteLiyuan(video, vendortest::LiyuanLayout::Pieces)}});
    out.push_back({"KAER", {STREAM_TYPE_KAER, vendortest::WriteKaer(frames)}});
    out.push_back({"SSAV private", {STREAM_TYPE_SSAV, vendortest::WriteSsav(frames, false)}});
    out.push_back({"SSAV PS", {STREAM_TYPE_SSAV, vendortest::WriteSsav(frames, true)}});
    out.push_back({"CREARO", {STREAM_TYPE_CREARO, vendortest::WriteCrearo(video)}});
    out.push_back({"XGZT", {STREAM_TYPE_XGZT, vendortest::WriteXgzt(video)}});
    out.push_back({"DONGYANG", {STREAM_TYPE_DONGYANG, vendortest::WriteDongYang(video)}});
    return out;
}

void ExpectSameRuns(const ParseRun& a, const ParseRun& b)
{
    // A fatal check in a helper ends only the helper: the test goes on with the next comparison,
    // and the loop below never reads past the shorter list.
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (size_t i = 0; i < a.frames.size(); ++i) {
        // The records are compared as raw bytes, so every field takes part, including any added
        // later. Padding takes part too, so records have to be cleared before they are filled.
        EXPECT_EQ(0, std::memcmp(&a.frames[i].rec, &b.frames[i].rec, sizeof(FrameRecord))) << i;
        EXPECT_EQ(a.frames[i].body, b.frames[i].body) << i;
    }
}

// The same stream must give the same records and bodies however it is cut. Fixed blocks of 7 bytes
// cut through nearly every header, 4096 is an ordinary read size, and the random sizes move the
// cuts about.
TEST_F(VendorGroup2, BlockSplitDoesNotChangeTheFrames)
{
    // A fixed seed gives the same block sizes on every run, so a failure can be repeated.
    std::mt19937 rng(36);
    std::vector<size_t> random;
    for (int i = 0; i < 64; ++i) {
        random.push_back(1 + rng() % 3000);
    }
    const auto full = AllStreams();
    // One-byte blocks call the parser once per byte, so they are used on streams of four frames
    // only, compared with a whole parse of the same short stream.
    const auto shortStreams = AllStreams(4);
    for (size_t k = 0; k < full.size(); ++k) {
        SCOPED_TRACE(full[k].first);
        const int32_t type = full[k].second.first;
        const Bytes& data = full[k].second.second;
        const ParseRun whole = ParseWhole(type, data);
        // Two empty runs would also be equal, so this makes sure that there is something to
        // compare.
        EXPECT_FALSE(whole.frames.empty());
        ExpectSameRuns(whole, ParseBlocks(type, data, {7}));
        ExpectSameRuns(whole, ParseBlocks(type, data, {4096}));
        ExpectSameRuns(whole, ParseBlocks(type, data, random));
        const Bytes& shortData = shortStreams[k].second.second;
        ExpectSameRuns(ParseWhole(type, shortData), ParseBlocks(type, shortData, {1}));
    }
}

TEST_F(VendorGroup2, DetectionPicksEachFormatAndNotItsNearMisses)
{
    const std::vector<SourceFrame> frames = Frames();
    const std::vector<SourceFrame> video = VideoFrames();
    const Bytes kaer = vendortest::WriteKaer(frames);
    // In the rows that are not detected, the type is the one detection must not answer. Most of
    // these rows change one field of a good stream, so each shows that detection depends on that
    // field.
    const struct {
        const char* name;
        Bytes data;
        int32_t type;
        bool detected;
    } rows[] = {
        {"STAR", vendortest::WriteStar(StarFrames(frames)), STREAM_TYPE_STAR, true},
        {"STAR tables without the file header", vendortest::WriteStar(PlainStarFrames(frames), 6, false),
         STREAM_TYPE_STAR, true},
        {"STAR with one table and no file header", vendortest::WriteStar(PlainStarFrames(Frames(2)), 100, false),
         STREAM_TYPE_STAR, false},
        {"STAREX", vendortest::WriteStarEx(video), STREAM_TYPE_STAREX, true},
        {"STAREX kind 2",
         [&] {
             Bytes d = vendortest::WriteStarEx(video);
             for (size_t p = 0; p + 5 <= d.size(); ++p) {
                 if (d[p] == 0xFF && d[p + 1] == 0xFF && d[p + 2] == 0xFF && d[p + 3] == 0xFF) {
                     // The frame kind follows the four 0xFF bytes of the mark. All marks are
                     // changed, since a single good one left in the stream could still be enough
                     // for detection.
                     d[p + 4] = 2;
                 }
             }
             return d;
         }(),
         STREAM_TYPE_STAREX, false},
        {"LIYUAN", vendortest::WriteLiyuan(video, vendortest::LiyuanLayout::LengthFields), STREAM_TYPE_LIYUAN, true},
        {"LIYUAN unknown kind",
         [&] {
             Bytes d = vendortest::WriteLiyuan(VideoFrames(1), vendortest::LiyuanLayout::LengthFields);
             d[11] = 0x41;
             return d;
         }(),
         STREAM_TYPE_LIYUAN, false},
        {"KAER", kaer, STREAM_TYPE_KAER, true},
        {"KAER tag not at the start", [&] { Bytes d(1, 0x33); vendortest::Append(d, kaer); return d; }(),
         STREAM_TYPE_KAER, false},
        {"SSAV", vendortest::WriteSsav(frames, false), STREAM_TYPE_SSAV, true},
        {"SSAV length off by one",
         [&] {
             Bytes d = vendortest::WriteSsav(Frames(2), false);
             // Byte 21 is the low byte of the little-endian frame length, so the frame now claims
             // to end one byte off and the next header is not where the length points.
             d[21] = static_cast<uint8_t>(d[21] + 1);
             return d;
         }(),
         STREAM_TYPE_SSAV, false},
        {"CREARO", vendortest::WriteCrearo(video), STREAM_TYPE_CREARO, true},
        {"CREARO length off by one",
         [&] {
             Bytes d = vendortest::WriteCrearo(VideoFrames(1));
             // The length here is big-endian and starts at byte 4, so its low byte is byte 7.
             d[7] = static_cast<uint8_t>(d[7] + 1);
             return d;
         }(),
         STREAM_TYPE_CREARO, false},
        {"XGZT", vendortest::WriteXgzt(video), STREAM_TYPE_XGZT, true},
        {"XGZT with seven A", [&] {
             Bytes d = vendortest::WriteXgzt(VideoFrames(1));
             for (size_t p = 0; p + 8 <= d.size(); ++p) {
                 if (std::memcmp(&d[p], "AAAAAAAA", 8) == 0) {
                     d[p + 7] = 'B';
                 }
             }
             return d;
         }(),
         STREAM_TYPE_XGZT, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.detected) {
            EXPECT_EQ(row.type, Detect(row.data));
        } else {
            // A near miss may be recognised as something else or not at all; the row only rules
            // out its own type.
            EXPECT_NE(row.type, Detect(row.data));
        }
    }
}

// Frames whose body is one of the expected bodies, whole and valid.
size_t IntactFrames(const std::vector<Got>& got, const std::vector<Bytes>& bodies)
{
    size_t n = 0;
    for (const Bytes& b : bodies) {
        // Counts expected bodies that turn up, not frames received, so a body delivered twice
        // counts once. Neither order nor surplus frames matter. Where several expected bodies are
        // equal, one intact frame satisfies all of them.
        n += std::any_of(got.begin(), got.end(), [&](const Got& g) { return g.rec.validity == 0 && g.body == b; });
    }
    return n;
}

TEST_F(VendorGroup2, DamageCostsOnlyTheDamagedFrames)
{
    std::mt19937 rng(136);
    Bytes garbage(3000);
    for (uint8_t& b : garbage) {
        b = static_cast<uint8_t>(0x80 | (rng() & 0x7F));  // no zero bytes: no start code, no length of these formats
    }
    for (const auto& s : AllStreams()) {
        SCOPED_TRACE(s.first);
        const int32_t type = s.second.first;
        const Bytes& clean = s.second.second;
        // The expected bodies come from the parser's own run over the undamaged stream, so rebuilt
        // and nested bodies need no special treatment. That those bodies are right is shown by the
        // per-format tests.
        const ParseRun whole = ParseWhole(type, clean);
        std::vector<Bytes> bodies;
        for (const Got& g : whole.frames) {
            bodies.push_back(g.body);
        }
        const size_t total = bodies.size();
        // Garbage in the middle (a third of the way) and a stream cut short.
        const size_t at = clean.size() / 3;
        {
            SCOPED_TRACE("garbage inserted");
            Bytes d = clean;
            d.insert(d.begin() + static_cast<std::ptrdiff_t>(at), garbage.begin(), garbage.end());
            const ParseRun run = ParseBlocks(type, d, {4096});
            // With 20 frames at least 15 must survive, so one whole group of five pictures may be
            // lost but not more; with 40 frames it is 30.
            EXPECT_GE(IntactFrames(run.frames, bodies), total * 3 / 4);
        }
        {
            SCOPED_TRACE("bytes flipped");
            Bytes d = clean;
            // Inverting the bytes keeps the stream's length. All later offsets still hold, unlike
            // in the case above, where everything behind the garbage is moved by 3000 bytes.
            for (size_t i = at; i < at + 40; ++i) {
                d[i] = static_cast<uint8_t>(d[i] ^ 0xFF);
            }
            const ParseRun run = ParseBlocks(type, d, {4096});
            EXPECT_GE(IntactFrames(run.frames, bodies), total * 3 / 4);
        }
        {
            SCOPED_TRACE("stream ends inside a frame");
            Bytes d(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(at));
            // Without a flush the parser sees a stream that simply stops, as a live one might, and
            // what it has delivered by then must do. The bound is low, 2 of 20 frames, because a
            // third of the bytes need not hold a third of the frames.
            const ParseRun run = ParseBlocks(type, d, {7}, false);
            EXPECT_GE(IntactFrames(run.frames, bodies), total / 8);
        }
    }
}

TEST_F(VendorGroup2, DeclaredLengthsAndUnsynchronisedInputAreBounded)
{
    // A header that declares more than any frame (or none at all), then more
    // input than any frame holds without a header of the format: the input
    // held stays bounded, and the good frames that follow are found. (About
    // 15 s under the sanitizers: 12 MB per format, more than the bound, is
    // what shows a parser that keeps all it is given.)
    const std::vector<SourceFrame> two = Frames(2);
    const std::vector<SourceFrame> twoVideo = VideoFrames(2);
    // Longer than the bound checked below, and without any header of these formats, so a parser
    // that waits for a declared length or keeps bytes it cannot place goes over the bound.
    const Bytes filler(12 * 1048576, 0x5A);
    Bytes kaerSameId;
    // These blocks all carry the id 5000, so they look like one unit that never ends. Together
    // they hold 12,000,000 bytes, more than the bound of 9,961,472, so the limit is already tested
    // before the filler begins.
    for (int i = 0; i < 200; ++i) {
        Bytes data = vendortest::Code4();
        data.resize(60000, 0x5A);
        vendortest::Append(kaerSameId, vendortest::KaerBlock(5000, 0, 0x80, data));
    }
    const struct {
        const char* name;
        int32_t type;
        Bytes head;
        Bytes good;
    } rows[] = {
        {"STAR size", STREAM_TYPE_STAR,
         [] {
             Bytes t(40, 0);
             vendortest::PutText(t, 0, "FGGF");
             vendortest::PutLE(t, 16, 1, 2);
             vendortest::PutLE(t, 20, 0x00F00000u, 4);  // 15 MB
             vendortest::PutLE(t, 38, 3, 2);
             return t;
         }(),
         vendortest::WriteStar(StarFrames(two))},
        {"STAREX without marks", STREAM_TYPE_STAREX, Bytes(), vendortest::WriteStarEx(twoVideo)},
        {"LIYUAN length", STREAM_TYPE_LIYUAN,
         [] {
             Bytes h = vendortest::LiyuanFrame(0x40, Bytes(), 1, 25);
             vendortest::PutLE(h, 4, 0x7FFFFFF0u, 4);
             // Cutting to 16 bytes leaves the header alone, so the filler takes the place of the
             // announced body.
             h.resize(16);
             return h;
         }(),
         vendortest::WriteLiyuan(twoVideo, vendortest::LiyuanLayout::LengthFields)},
        {"KAER blocks of one id", STREAM_TYPE_KAER, kaerSameId, vendortest::WriteKaer(two)},
        {"SSAV length", STREAM_TYPE_SSAV,
         [] {
             Bytes h = vendortest::SsavFrame(1, Bytes());
             vendortest::PutLE(h, 21, 0xFFFFFFF0u, 4);
             return h;
         }(),
         vendortest::WriteSsav(two, false)},
        {"CREARO length", STREAM_TYPE_CREARO,
         [] {
             Bytes h = vendortest::CrearoFrame(Bytes());
             vendortest::PutBE(h, 4, 0x7FFFFFF0u, 4);
             h.resize(13);
             return h;
         }(),
         vendortest::WriteCrearo(twoVideo)},
        {"XGZT length", STREAM_TYPE_XGZT,
         [] {
             Bytes h = vendortest::XgztPiece(Bytes());
             // The field is eight bytes wide and this value is 2 to the power of 40. Its lower 32
             // bits are all zero, so a parser that kept only those would see an empty piece
             // instead of an impossible one.
             vendortest::PutLE(h, 64, 0x10000000000ull, 8);
             h.resize(72);
             return h;
         }(),
         vendortest::WriteXgzt(twoVideo)},
        {"DONGYANG without units", STREAM_TYPE_DONGYANG, Bytes(), vendortest::WriteDongYang(twoVideo)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes data = row.head;
        vendortest::Append(data, filler);
        vendortest::Append(data, row.good);
        std::unique_ptr<IStreamAnalzyer> parser = CreateStreamParser(row.type);
        ASSERT_TRUE(parser != nullptr);
        CLogicData input;
        input.Init(0);
        RecordSink sink;
        int most = 0;
        // Input arrives in steps of 1 MiB, so the parser gets many chances to let go of bytes.
        // Given all at once, the amount held would be the whole stream however well the parser
        // behaves.
        for (size_t pos = 0; pos < data.size(); pos += 1048576) {
            const size_t n = std::min<size_t>(1048576, data.size() - pos);
            input.InputData(data.data() + pos, static_cast<int>(n));
            parser->ParseData(&input, &sink);
            // Taken after each call, this is what the parser left in the buffer, and the largest
            // value over the run is kept.
            most = std::max(most, input.GetSize());
        }
        parser->Flush(&input, &sink);
        // The bound is 9.5 MiB: below the 12 MiB of filler, but with room for a large frame and
        // one more input step.
        EXPECT_LT(most, 9 * 1048576 + 524288);
        const ParseRun good = ParseWhole(row.type, row.good);
        std::vector<Bytes> bodies;
        for (const Got& g : good.frames) {
            bodies.push_back(g.body);
        }
        ASSERT_FALSE(bodies.empty());
        // One good frame may be lost, since a parser that is still skipping or filling a false
        // frame can take in the first header behind the filler.
        EXPECT_GE(IntactFrames(sink.frames, bodies), bodies.size() - 1);
    }
}

// ------------------------------------------------------------ file front ends

// The maker's program stream: one pack per picture, the picture in PES
// packets of 400 bytes with an audio packet among them, the map with the
// maker's descriptor before key pictures.
Bytes WriteQxps(const std::vector<SourceFrame>& video, const Bytes& audio)
{
    Bytes descriptor = {'Q', 'X', 'E', 'S', 0, 1, 0, 8, 0x01, 96, 0x01, 64, 0, 250, 0, 10, 0, 0, 0, 0};
    Bytes out;
    for (size_t i = 0; i < video.size(); ++i) {
        const Bytes& au = video[i].payload;
        // Clock values run at 90 kHz, so 3600 ticks are 40 ms, or 25 pictures per second. The
        // presentation times below use the same step.
        vendortest::Append(out, mpeg2test::PackHeader(i * 3600));
        if (video[i].key) {
            vendortest::Append(out, mpeg2test::StreamMap({{0x1B, 0xE0, descriptor}}));
        }
        // Taking at most half of the picture makes sure that video follows the audio packet too. A
        // picture of 1000 bytes is split into 400, then audio, then 400 and 200; one of 100 bytes
        // into 50, audio and 50.
        const size_t half = std::min<size_t>(400, au.size() / 2);
        // The picture's first packet is the one with a time stamp; the packets after it pass -1
        // for none, so the parser must not begin a new picture with them.
        vendortest::Append(out, mpeg2test::Pes(0xE0, Bytes(au.begin(), au.begin() + static_cast<std::ptrdiff_t>(half)),
                                               90000 + 3600 * static_cast<int64_t>(i)));
        vendortest::Append(out, mpeg2test::Pes(0xC0, audio, -1));
        vendortest::Append(out, mpeg2test::PesPackets(0xE0, Bytes(au.begin() + static_cast<std::ptrdiff_t>(half), au.end()), -1, 400));
    }
    // A closing pack header stands behind the last picture, so that it ends in the same way as the
    // others.
    vendortest::Append(out, mpeg2test::PackHeader(video.size() * 3600));
    return out;
}

// Each file is read twice, by the file front end and by the stream parser, and the two must agree
// on the number of frames and on their fields. The frames are then read back through the index,
// which also proves the stored positions.
TEST_F(VendorGroup2, FileFrontEndsIndexTheStreamRoadAndReadFramesBack)
{
    rt::TempDir dir("vendor2files");
    const std::vector<SourceFrame> frames = Frames();
    const Bytes audio(160, 0xD5);
    const struct {
        const char* name;
        int32_t type;
        Bytes data;
        bool stripped;  // read back holds only the video PES payloads
    } rows[] = {
        {"STAR", STREAM_TYPE_STAR, vendortest::WriteStar(StarFrames(frames)), false},
        {"KAER", STREAM_TYPE_KAER, vendortest::WriteKaer(frames), false},
        {"HIK private", STREAM_TYPE_HIKPRIV, vendortest::WriteHik(frames), false},
        {"DALI", STREAM_TYPE_DALI, vendortest::WriteStream(vendortest::StartCodeWriters()[0], frames), false},
        {"program-stream variant", STREAM_TYPE_QXPS, WriteQxps(VideoFrames(), audio), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.file(std::string(row.name) + ".bin");
        ASSERT_TRUE(rt::writeFile(path, row.data));
        std::unique_ptr<FrontEndRun> run = ParseWholeFile(row.type, path);
        ASSERT_EQ(0, run->result);
        // The stream road's frames, as indexed (valid ones only). The file
        // front end of the program-stream variant runs the maker's own
        // program-stream parser, which the stream road does not.
        ParseRun roadRun;
        if (row.type == STREAM_TYPE_QXPS) {
            CQXPSStream parser;
            CLogicData input;
            input.Init(0);
            RecordSink sink;
            input.InputData(row.data.data(), static_cast<int>(row.data.size()));
            parser.ParseData(&input, &sink);
            parser.Flush(&input, &sink);
            roadRun.frames = sink.frames;
        } else {
            roadRun = ParseWhole(row.type, row.data);
        }
        std::vector<Got> road;
        for (const Got& g : roadRun.frames) {
            // Frames marked damaged are left out because the index does not list them; with them
            // in, the two lists would no longer match by position.
            if (g.rec.validity == 0) {
                road.push_back(g);
            }
        }
        ASSERT_EQ(road.size(), run->index.frames.size());
        const std::vector<FrameSummary> back = ReadBack(*run);
        ASSERT_EQ(road.size(), back.size());
        size_t video = 0;
        for (size_t i = 0; i < road.size(); ++i) {
            SCOPED_TRACE(i);
            const FrameSummary& indexed = run->index.frames[i];
            EXPECT_EQ(road[i].rec.frameType, indexed.frameType);
            EXPECT_EQ(road[i].rec.subType, indexed.subType);
            EXPECT_EQ(road[i].rec.sequence, indexed.sequence);
            EXPECT_EQ(road[i].rec.streamType, indexed.streamType);
            if (row.stripped) {
                // Only the video packets' payloads: the picture itself.
                EXPECT_EQ(frames[2 * video].payload, back[i].body);
                EXPECT_EQ(back[i].body, back[i].frame);
                ++video;
                // The stream parser's body is not compared for this variant: what is read back is
                // reduced to the picture's own bytes, so the source frame is the right measure.
                continue;
            }
            EXPECT_EQ(road[i].body, back[i].body);
            // The frame read back must equal the bytes of the file at the indexed position, so a
            // wrong offset is noticed even if the parsed body happens to be right.
            EXPECT_EQ(Slice(row.data, run->index.entries[i].frameFilePos, road[i].rec.frameLength), back[i].frame);
        }
    }
}

TEST_F(VendorGroup2, ProgramStreamVariantPayloadsAreCutToTheFrame)
{
    CQXPSFile file;
    const struct {
        const char* name;
        Bytes data;
        // 1 asks for the payloads of the video packets, 2 for those of the audio packets and 3, a
        // data frame, for none.
        int frameType;
        // A packet's length counts the bytes behind the length field. In the first row 5 stands
        // for three header bytes and the payload 1, 2, and 4 for three header bytes and the
        // payload 3; the audio packet between them is passed over. A length of 0xFFFF is cut to
        // the bytes present, which gives 7, 8.
        Bytes payload;
    } rows[] = {
        {"video and audio packets", {0, 0, 1, 0xE0, 0, 5, 0x80, 0, 0, 1, 2, 0, 0, 1, 0xC0, 0, 4, 0x80, 0, 0, 9, 0, 0, 1, 0xE0, 0, 4, 0x80, 0, 0, 3},
         1, {1, 2, 3}},
        {"audio only for audio", {0, 0, 1, 0xE0, 0, 5, 0x80, 0, 0, 1, 2, 0, 0, 1, 0xC0, 0, 4, 0x80, 0, 0, 9}, 2, {9}},
        {"length below its header", {0, 0, 1, 0xE0, 0, 1, 0x80, 0, 4, 1, 2, 3, 4, 5, 6}, 1, {}},
        {"length past the frame", {0, 0, 1, 0xE0, 0xFF, 0xFF, 0x80, 0, 0, 7, 8}, 1, {7, 8}},
        {"header data past the frame", {0, 0, 1, 0xE0, 0, 20, 0x80, 0, 200, 7, 8}, 1, {}},
        {"header cut", {0, 0, 1, 0xE0, 0, 20, 0x80}, 1, {}},
        {"data frames have none", {0, 0, 1, 0xE0, 0, 5, 0x80, 0, 0, 1, 2}, 3, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[row.data.size()]);
        std::memcpy(exact.get(), row.data.data(), row.data.size());
        // One file object serves all rows, so the payload of the row before has to be removed
        // first. The accessor returns a const reference, hence the cast.
        const_cast<GrowBuffer&>(file.Payload()).Clear();
        // The result is 0 for the damaged rows as well: a bad packet shows in the payload, which
        // is shorter or empty, and not in the return value.
        EXPECT_EQ(0, file.ExtractPesPayload(row.frameType, exact.get(), static_cast<int>(row.data.size())));
        EXPECT_EQ(row.payload, Bytes(file.Payload().Data(), file.Payload().Data() + file.Payload().Size()));
    }
}

TEST_F(VendorGroup2, StarFrontEndExtractsProgramStreamPayloads)
{
    const struct {
        const char* name;
        Bytes data;
        // Unlike the extraction above, this one does not choose by kind: video and audio payloads
        // are joined in stream order, so the first row gives 1, 2 from the video packet and 3 from
        // the audio packet. The map adds nothing, and a packet that is cut short gives the bytes
        // it has.
        Bytes payload;
    } rows[] = {
        {"two packets and a map", {0, 0, 1, 0xBC, 0, 2, 0xE0, 0xE0, 0, 0, 1, 0xE0, 0, 5, 0x80, 0, 0, 1, 2, 0, 0, 1, 0xC0, 0, 4, 0x80, 0, 0, 3},
         {1, 2, 3}},
        {"last packet cut", {0, 0, 1, 0xE0, 0, 9, 0x80, 0, 0, 1, 2, 3}, {1, 2, 3}},
        {"padding in the last five bytes", {0, 0, 1, 0xE0, 0, 4, 0x80, 0, 0, 4, 0, 0, 1, 0xBE, 0}, {4}},
        {"too short", {0, 0, 1, 0xE0, 0, 4}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The copy is exactly as long as the data, so a read past its end leaves the allocation
        // and the sanitizer reports it. A vector might have spare room that hides such a read.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[row.data.size()]);
        std::memcpy(exact.get(), row.data.data(), row.data.size());
        std::vector<uint8_t> out;
        CStarFile::ExtractPsPayloads(exact.get(), static_cast<int>(row.data.size()), &out);
        EXPECT_EQ(row.payload, out);
    }
}

// ---------------------------------------------------------------- end to end

struct E2eCase {
    const char* name;
    // A plain function pointer, which a lambda without captures converts to. The parameter list
    // therefore holds no stream data, and a stream is written when its test runs.
    Bytes (*write)();
};

std::string E2eName(const ::testing::TestParamInfo<E2eCase>& info)
{
    // The name becomes part of the test's name, where googletest accepts only letters, digits and
    // underscores and wants each name once. That is why the cases below have no spaces in theirs.
    return info.param.name;
}

// This fixture does not derive from VendorGroup2 and so does not run its check of the sources; the
// test counts the 20 pictures itself.
class VendorGroup2Remux : public ::testing::TestWithParam<E2eCase> {};

TEST_P(VendorGroup2Remux, ToMp4AndTsKeepsEveryPicture)
{
    const std::string tool = RemuxFileTool();
    ASSERT_EQ(0, access(tool.c_str(), X_OK)) << tool;
    rt::TempDir dir("vendor2e2e");
    // The measure is the decoded pictures of the original H.264 file. Comparing decoded pictures
    // and not bytes lets the containers store the units in their own way.
    const std::vector<std::string> source = VideoFrameMd5(GetSources().h264Path);
    ASSERT_EQ(20u, source.size());
    const std::string in = dir.file(std::string(GetParam().name) + ".bin");
    ASSERT_TRUE(rt::writeFile(in, GetParam().write()));
    for (const char* target : {"mp4", "ts"}) {
        SCOPED_TRACE(target);
        const std::string out = dir.file(std::string("out.") + target);
        // The time limit turns a tool that hangs into a failure, since timeout then ends with a
        // non-zero exit code.
        const rt::ProcessResult run = rt::runProcess({"timeout", "120", tool, in, out, target});
        ASSERT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ("", rt::ffmpegDecodeErrors(out));
        // Comparing the whole lists checks number, order and content of the pictures together, so
        // a lost, doubled or swapped picture fails as surely as a damaged one.
        EXPECT_EQ(source, VideoFrameMd5(out));
    }
}

// DONGYANG is not recognised by detection (remux-file detects the type) and
// has no case here; its bodies are checked above.
INSTANTIATE_TEST_SUITE_P(
    Formats, VendorGroup2Remux,
    ::testing::Values(
        // Every nesting of the format in one file but HIK private blocks,
        // whose codec (encode type 129) the converters do not carry.
        E2eCase{"STAR", [] { return vendortest::WriteStar(StarFrames(VideoFrames(), false)); }},
        E2eCase{"STAREX", [] { return vendortest::WriteStarEx(VideoFrames()); }},
        E2eCase{"LIYUAN", [] { return vendortest::WriteLiyuan(VideoFrames(), vendortest::LiyuanLayout::LengthFields); }},
        E2eCase{"KAER", [] { return vendortest::WriteKaer(Frames()); }},
        E2eCase{"KAER_LoneUnits", [] { return vendortest::WriteKaer(Frames(), 700, true); }},
        E2eCase{"SSAV", [] { return vendortest::WriteSsav(VideoFrames(), true); }},
        E2eCase{"CREARO", [] { return vendortest::WriteCrearo(VideoFrames()); }},
        E2eCase{"XGZT", [] { return vendortest::WriteXgzt(VideoFrames()); }}),
    E2eName);

}  // namespace
