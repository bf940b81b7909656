// RWVK frames: streams written by the test-side writer around H.264 access
// units and G.711 frames made by ffmpeg come back byte for byte with the
// header's and records' fields, whatever the block split; detection picks
// the type and not its near misses; the records, integrity checks and
// sequence gaps give the fields and validity codes of the format; frames
// enciphered with AES (openssl's own command line as the judge) come back
// plain with the key and stay as they are without it, and a span that names
// more than the body never writes past it; the file front end reads frames
// back deciphered; damage costs only the damaged frames; remux-file turns a
// stream into MP4 and TS with the same pictures.
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "FileAnalzyer/CRWVKFile.h"
#include "FileAnalzyer/FileParserTable.h"
#include "FileAnalzyer/IIndexCallBack.h"
#include "LQErrorCode.h"
#include "LindqualAPI.h"
#include "RwvkWriter.h"
#include "StreamAnalzyer/VendorStream/CRWVKStream.h"
#include "VendorTestSupport.h"

namespace {

using namespace lqtest;
using namespace vendortest::support;
using rwvktest::FrameFields;
using rwvktest::Record;

// Detection has to answer this code, and the handle, the block parser run and the file object are
// opened with it. Frames carry it in streamType too, except where an SVC layer record turns that
// field into 13.
constexpr int32_t kRwvk = STREAM_TYPE_RWVK;

// Parses the stream with a parser of its own, after `prepare` (a key, ...).
template <class Prepare>
std::vector<Got> ParseWith(const Bytes& data, Prepare prepare, const std::vector<size_t>& sizes = {})
{
    // A new parser and a new input for each call, so no sequence number, key or half-read frame
    // passes from one run to the next. The key or other setup goes in through prepare before the
    // first byte is parsed.
    CRWVKStream parser;
    prepare(parser);
    CLogicData input;
    input.Init(0);
    RecordSink sink;
    // With no sizes given the whole stream goes in as one block. Otherwise the list is used round
    // and round, so {7} means blocks of 7 bytes to the end. The list needs a size above zero, or
    // pos would not move and the loop would not end.
    const std::vector<size_t> split = sizes.empty() ? std::vector<size_t>{data.size()} : sizes;
    size_t pos = 0;
    size_t i = 0;
    while (pos < data.size()) {
        // The last block is cut to what is left. With 10 bytes and {7} the blocks are 7 and 3.
        const size_t n = std::min(split[i++ % split.size()], data.size() - pos);
        input.InputData(data.data() + pos, static_cast<int>(n));
        // The parser runs after each block, so a frame split over blocks has to be held in the
        // input or the parser until its rest arrives. Frames land in the sink in the order they
        // are finished.
        parser.ParseData(&input, &sink);
        pos += n;
    }
    return sink.frames;
}

std::vector<Got> Parse(const Bytes& data)
{
    return ParseWith(data, [](CRWVKStream&) {});
}

// For tests that expect exactly one record from one frame. A gap marker or a second piece would
// also count and fail the size check.
Got ParseOne(const FrameFields& fields)
{
    const std::vector<Got> got = Parse(rwvktest::Frame(fields));
    // EXPECT and not ASSERT, because a googletest ASSERT returns without a value and can't stand
    // in a function that returns one. An empty result gives a blank record instead of an index
    // past the end, and the caller's own checks go on from there.
    EXPECT_EQ(1u, got.size());
    return got.empty() ? Got{} : got[0];
}

class RwvkFrames : public ::testing::Test {
protected:
    // Runs once before the tests of the suite. Without source units the frame lists would hold no
    // pictures, and loops over them would pass without testing anything.
    static void SetUpTestSuite() { ASSERT_FALSE(GetSources().units.empty()); }
};

TEST_F(RwvkFrames, BodiesTypesAndHeaderFields)
{
    const std::vector<SourceFrame> frames = Frames();
    const std::vector<Got> got = Parse(rwvktest::WriteStream(frames));
    // Fatal on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(frames.size(), got.size());
    // Video and audio are numbered apart, each from 1, so an audio frame between two pictures does
    // not raise the video sequence.
    int video = 0;
    int audio = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const FrameRecord& r = got[i].rec;
        EXPECT_EQ(frames[i].payload, got[i].body);
        EXPECT_EQ(0, r.validity);
        EXPECT_EQ(kRwvk, r.streamType);
        EXPECT_EQ(2024, r.year);
        EXPECT_EQ(5, r.month);
        EXPECT_EQ(6, r.day);
        EXPECT_EQ(7, r.hour);
        EXPECT_EQ(8, r.minute);
        EXPECT_EQ(9, r.second);
        EXPECT_TRUE(got[i].hasExt);
        if (frames[i].video) {
            EXPECT_EQ(1, r.frameType);
            EXPECT_EQ(frames[i].key ? 0 : 1, r.subType);
            // P frames carry no records: they take the key frame's.
            EXPECT_EQ(2, r.encodeType);
            EXPECT_EQ(96, r.width);
            EXPECT_EQ(64, r.height);
            EXPECT_EQ(25, r.rate);
            EXPECT_EQ(2, r.deinterlace);
            // The counter is raised here and the next check uses the raised value, so these two
            // lines must stay in this order. At 25 pictures a second the step is 40 ms: the third
            // picture has sequence 3 and time 40 * 2 = 80.
            EXPECT_EQ(++video, r.sequence);
            EXPECT_EQ(40 * (video - 1), r.timestamp);
        } else {
            EXPECT_EQ(2, r.frameType);
            EXPECT_EQ(14, r.encodeType);
            EXPECT_EQ(8000, r.samplespersec);
            EXPECT_EQ(16, r.bitspersample);
            EXPECT_EQ(1, r.channels);
            EXPECT_EQ(++audio, r.sequence);
        }
    }
}

TEST_F(RwvkFrames, BlockSplitDoesNotChangeTheFrames)
{
    // The seed is fixed, so the same block sizes come in each run and a failure can be repeated.
    // The sizes lie between 1 and 3000; zero is kept out because ParseWith would not move on with
    // it.
    std::mt19937 rng(124);
    std::vector<size_t> random;
    for (int i = 0; i < 64; ++i)
        random.push_back(1 + rng() % 3000);
    const Bytes data = rwvktest::WriteStream(Frames());
    const Bytes shortData = rwvktest::WriteStream(Frames(4));
    // Records are compared as raw memory, so padding and the pointer members count as well as the
    // named fields. What the sink keeps must therefore be the same in both runs even where no
    // field is looked at. The size check returns from this lambda only, and the test goes on with
    // the next split.
    const auto same = [](const std::vector<Got>& a, const std::vector<Got>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(0, std::memcmp(&a[i].rec, &b[i].rec, sizeof(FrameRecord))) << i;
            EXPECT_EQ(0, std::memcmp(&a[i].ext, &b[i].ext, sizeof(FrameExtRecord))) << i;
            EXPECT_EQ(a[i].body, b[i].body) << i;
        }
    };
    const auto none = [](CRWVKStream&) {};
    const std::vector<Got> whole = Parse(data);
    // Blocks of 7 bytes are shorter than the 24-byte header, so each header is spread over at
    // least four of them and the parser has to wait for its fields.
    same(whole, ParseWith(data, none, {7}));
    same(whole, ParseWith(data, none, {4096}));
    same(whole, ParseWith(data, none, random));
    // One-byte blocks cost one parser call per byte, hence the shorter stream. This split puts a
    // block border at every position of a header, record, body and trailer.
    same(Parse(shortData), ParseWith(shortData, none, {1}));
}

TEST_F(RwvkFrames, DetectionPicksTheFormatAndNotItsNearMisses)
{
    const std::vector<SourceFrame> frames = Frames();
    EXPECT_EQ(kRwvk, Detect(rwvktest::WriteStream(frames)));
    // Each row damages every frame header of the stream.
    const struct {
        const char* name;
        void (*damage)(Bytes& header);  // 24 bytes; the check byte is set again unless the row says
        // When set, the check byte is computed again after the damage. Otherwise the stale check
        // byte alone could turn the header down, and the row would say nothing about the field it
        // damages. The check byte row leaves it off, or its own damage would be repaired.
        bool resum;
        bool detected;
    } rows[] = {
        {"as written", [](Bytes&) {}, true, true},
        {"check byte off by one", [](Bytes& h) { h[23] = static_cast<uint8_t>(h[23] + 1); }, false, false},
        {"unknown frame kind", [](Bytes& h) { h[4] = 0x12; }, true, false},
        {"raw data kind, which detection does not take", [](Bytes& h) { h[4] = 0x55; }, true, false},
        {"length beyond the detection limit", [](Bytes& h) { rwvktest::PutLE(h, 12, 0xA00001, 4); }, true, false},
        {"magic in lower case", [](Bytes& h) { h[0] = 'r'; }, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes data;
        // Despite its name this counter numbers video and audio frames together. The rows ask for
        // the detected type only, so the sequence need not match what WriteStream gives.
        uint32_t video = 0;
        for (const SourceFrame& f : frames) {
            FrameFields s;
            s.kind = f.video ? (f.key ? 0xFD : 0xFC) : 0xF0;
            s.sequence = ++video;
            s.payload = f.payload;
            Bytes frame = rwvktest::Frame(s);
            // The damage works on a copy of the 24 header bytes, which is then written back over
            // the frame. Body and trailer stay as they were, so the header is what the answer
            // depends on.
            Bytes h(frame.begin(), frame.begin() + 24);
            row.damage(h);
            if (row.resum)
                h[23] = rwvktest::HeaderSum(h);
            std::copy(h.begin(), h.end(), frame.begin());
            vendortest::Append(data, frame);
        }
        // A near miss must not be taken for this type, but it may be detected as another one. The
        // row does not say which answer comes instead.
        EXPECT_EQ(row.detected, Detect(data) == kRwvk);
    }
}

// The walk must step by the right size over records it does not know. In the row with unknown
// tags, a step of 4 instead of 6 over the 0xC0 record would jump past the last 0x8B tag, and the
// rotation would stay 0 instead of 2. The 0x8B bytes inside the unknown records are bait for a
// walk that steps too short.
TEST_F(RwvkFrames, ExtensionRecordsGiveTheirFields)
{
    const Bytes payload(64, 0x11);
    const struct Row {
        const char* name;
        uint8_t kind;
        Bytes area;
        void (*expect)(const Got& g);
    } rows[] = {
        {"compact picture, interlaced scan", 0xFD, Record({0x80, 1, 12, 9}),
         [](const Got& g) {
             // The compact record counts in units of 8 pixels: 12 * 8 = 96 and 9 * 8 = 72.
             EXPECT_EQ(96, g.rec.width);
             EXPECT_EQ(72, g.rec.height);
             EXPECT_EQ(1, g.rec.deinterlace);
         }},
        {"full picture, progressive scan, MPEG-2 codec", 0xFD,
         rwvktest::Cat({rwvktest::Picture(2, 1920, 1080), rwvktest::VideoFormat(9, 30)}),
         [](const Got& g) {
             EXPECT_EQ(1920, g.rec.width);
             EXPECT_EQ(1080, g.rec.height);
             EXPECT_EQ(0, g.rec.deinterlace);
             EXPECT_EQ(9, g.rec.encodeType);
             EXPECT_EQ(30, g.rec.rate);
         }},
        {"MPEG-4 codec forces deinterlace 2", 0xFD, rwvktest::Cat({rwvktest::Picture(1, 64, 64), rwvktest::VideoFormat(1, 25)}),
         [](const Got& g) {
             EXPECT_EQ(1, g.rec.encodeType);
             // The picture record alone names interlaced scan, which gives 1 in the first row. The
             // codec of the video format record overrides it.
             EXPECT_EQ(2, g.rec.deinterlace);
         }},
        {"codec 15 is not an RWVK codec", 0xFD, rwvktest::VideoFormat(15, 25),
         [](const Got& g) { EXPECT_EQ(0, g.rec.encodeType); }},
        {"exact rate and rotation", 0xFD, rwvktest::Cat({Record({0x8A, 0, 12, 0, 0x30, 0x75, 0xE9, 0x03}), Record({0x8B, 3, 0, 0})}),
         [](const Got& g) {
             // The codec is the third byte of the record. The two rate numbers behind it are
             // little-endian: 0x30 0x75 is 0x7530 = 30000 and 0xE9 0x03 is 0x03E9 = 1001, a rate
             // of about 29.97.
             EXPECT_EQ(12, g.rec.encodeType);
             EXPECT_EQ(30000, g.rec.ratevalue);
             EXPECT_EQ(1001, g.rec.ratedenominator);
             EXPECT_EQ(3, g.rec.rotationangle);
         }},
        {"audio with bit rate, mu-law", 0xF0, Record({0x8C, 0, 2, 10, 9, 2, 0, 0}),
         [](const Got& g) {
             // The record's codec number is mapped, 10 becoming 22, and rate index 9 stands for
             // 48000. The bit rate byte goes in steps of 16000: 2 gives 32000 here, and 1 gives
             // 16000 in the row with rate index 255.
             EXPECT_EQ(2, g.rec.channels);
             EXPECT_EQ(22, g.rec.encodeType);
             EXPECT_EQ(16, g.rec.bitspersample);
             EXPECT_EQ(48000, g.rec.samplespersec);
             EXPECT_EQ(32000, g.rec.bitspersec);
         }},
        {"8-bit codec, last rate of the table", 0xF0, rwvktest::AudioFormat(1, 7, 13),
         [](const Got& g) {
             // Index 13 is the last one with a rate of its own. The next row uses 14 and falls
             // back to 8000, so the two rows fix the end of the table from both sides.
             EXPECT_EQ(8, g.rec.bitspersample);
             EXPECT_EQ(64000, g.rec.samplespersec);
         }},
        {"rate index beyond the table", 0xF0, rwvktest::AudioFormat(1, 14, 14),
         [](const Got& g) { EXPECT_EQ(8000, g.rec.samplespersec); }},
        {"rate index 255 in the second audio record", 0xF0, Record({0x8C, 0, 1, 14, 255, 1, 0, 0}),
         [](const Got& g) {
             // 255 is the largest index a byte can hold. It takes the same fallback as 14, so the
             // index has to be checked before the table is read.
             EXPECT_EQ(8000, g.rec.samplespersec);
             EXPECT_EQ(16000, g.rec.bitspersec);
         }},
        {"SVC layer record anywhere turns the stream type", 0xFD,
         rwvktest::Cat({Record({0x84, 0, 0, 0}), Record({0x94, 3, 1, 0})}),
         [](const Got& g) {
             // The layer record is the second in the area, so the type can't be settled from the
             // first record. The frame then no longer carries the RWVK type, though the same
             // parser delivered it.
             EXPECT_EQ(13, g.rec.streamType);
             EXPECT_EQ(3, g.rec.svcalllevels);
             EXPECT_EQ(1, g.rec.svclevelorder);
         }},
        {"multi-audio channels and foreign stream", 0xF0,
         rwvktest::Cat({Record({0x96, 4, 2, 0}), Record({0x92, 0, 0x34, 0x12, 40, 0, 0, 0})}),
         [](const Got& g) {
             EXPECT_EQ(4, g.rec.matotalchannels);
             EXPECT_EQ(2, g.rec.macurchannel);
             // Little-endian: the bytes 0x34 0x12 give 0x1234. The channel record in front of it
             // must be stepped over by its 4 bytes for this one to be found.
             EXPECT_EQ(0x1234, g.rec.tpcompanytype);
             EXPECT_EQ(40, g.rec.tpstreamheaderlen);
         }},
        {"fog, custom change, fisheye, ratio", 0xFD,
         rwvktest::Cat({Record({0x93, 1, 2, 3, 4, 0, 0, 0}), Record({0x85, 1, 8, 5}), Record({0x91, 7, 6, 1, 0, 0, 0, 0}),
                        Record({0x9A, 2, 0x10, 0, 0x20, 0, 0x30, 0}), Record({0x9B, 16, 9, 4, 3, 0, 0, 0})}),
         [](const Got& g) {
             // Five records of 8, 4, 8, 8 and 8 bytes share this area. A wrong step after one of
             // them would spoil the fields of those behind it, so the row tests the record sizes
             // along with the fields.
             EXPECT_EQ(1, g.ext.fogPresent);
             EXPECT_EQ(4, g.ext.fogairlightintension);
             EXPECT_EQ(1, g.ext.customchangetype);
             EXPECT_EQ(8, g.ext.custonchangelen);
             EXPECT_EQ(5, g.ext.custonchangevalue);
             EXPECT_EQ(7, g.ext.fisheyegain);
             EXPECT_EQ(1, g.ext.fishinstallstyle);
             EXPECT_EQ(2, g.ext.fisheyecorrectmode);
             EXPECT_EQ(0x30, g.ext.fisheyeradius);
             EXPECT_EQ(16, g.ext.ratiowidth);
             EXPECT_EQ(3, g.ext.ratioencodeheight);
         }},
        {"block layout inside the area", 0xFD,
         rwvktest::Cat({Record({0x84, 0, 0, 0}), Record({0x99, 2, 1, 0x40, 0, 0x20, 0, 0}), Bytes(32, 0xEE)}),
         [](const Got& g) {
             EXPECT_EQ(2, g.ext.n_slice);
             EXPECT_EQ(1, g.ext.m_slice);
             EXPECT_EQ(64, g.ext.sliceWidth);
             EXPECT_EQ(32, g.ext.sliceHeight);
             // The offset counts from the start of the frame: 24 bytes of header, 4 of the record
             // in front and 8 of the layout record give 36. The table has 2 * 1 entries in 32
             // bytes, which is 16 bytes an entry.
             EXPECT_EQ(24 + 4 + 8, g.ext.blockTableOffset);
             EXPECT_EQ(32, g.ext.blockTableLength);
         }},
        {"block layout naming more entries than the area holds ends the walk", 0xFD,
         rwvktest::Cat({Record({0x99, 200, 200, 0x40, 0, 0x20, 0, 0}), Bytes(32, 0xEE), Record({0x8B, 3, 0, 0})}),
         [](const Got& g) {
             // 200 * 200 = 40000 entries can't lie in an area with 36 bytes left. The layout
             // fields stay 0 instead of holding numbers that point outside the frame, and the
             // rotation record behind is not read because the place of the next record is not
             // known.
             EXPECT_EQ(0, g.ext.n_slice);
             EXPECT_EQ(0, g.ext.blockTableLength);
             EXPECT_EQ(0, g.rec.rotationangle);
         }},
        {"signature bytes copied", 0xFD, rwvktest::Cat({Record({0x9C, 1, 2, 0, 5, 0, 0, 9}), Bytes{1, 2, 3, 4, 5}}),
         [](const Got& g) {
             // The sample length is little-endian, 0x01 0x02 giving 0x201. It is reported as
             // named, while the second length, 5, tells how many signature bytes follow the record
             // and are copied.
             EXPECT_EQ(0x201, g.ext.digtalsignaturesamplelen);
             EXPECT_EQ(5, g.ext.digtalsignatureencdeclen);
             EXPECT_EQ(1, g.ext.digestAlgorithm);
             EXPECT_EQ(0, g.ext.encryptAlgorithm);
             EXPECT_EQ((Bytes{1, 2, 3, 4, 5}), g.signature);
         }},
        {"signature longer than the area ends the walk", 0xFD, rwvktest::Cat({Record({0x9C, 1, 0, 0, 0xFF, 0, 0, 0}), Bytes(8, 1)}),
         [](const Got& g) {
             // The record names 255 bytes and 8 are left, so nothing is copied and the length
             // stays 0. The extra data of the next row is treated differently: it is cut to what
             // the area holds.
             EXPECT_EQ(0, g.ext.digtalsignatureencdeclen);
             EXPECT_TRUE(g.signature.empty());
         }},
        {"extra data whose length passes the area is cut at the area", 0xFD,
         rwvktest::Cat({Record({0xB0, 12, 0x22, 0x11, 0, 0, 0, 200}), Bytes{9, 8, 7, 6}}),
         [](const Got& g) {
             // The length reported is the record's own number, 0x1122 = 4386, while the data is
             // the 4 bytes really there. A user must take the size from the data and not from this
             // field.
             EXPECT_EQ(0x1122, g.ext.customLength);
             EXPECT_EQ((Bytes{9, 8, 7, 6}), g.customData);
         }},
        {"user data, reference and value records", 0xFD,
         rwvktest::Cat({Record({0xB1, 6, 'a', 'b', 'c', 'd'}), Record({0xB2, 4, 3, 0}), Record({0xB3, 0, 0x34, 0x12, 7, 8, 0x01, 0})}),
         [](const Got& g) {
             // The length byte counts the tag and itself: 6 - 2 leaves 4 bytes of text.
             EXPECT_EQ((Bytes{'a', 'b', 'c', 'd'}), g.userData);
             EXPECT_EQ(4, g.ext.userDataLength);
             // The record holds 3 and the frame's sequence is 10, so the result is the distance of
             // 7 between them.
             EXPECT_EQ(10 - 3, g.ext.referenceDelta);
             // The value is put together from two places in the record: 0x34 0x12 gives the low 16
             // bits, 0x1234, and the byte 0x01 further on adds 0x10000.
             EXPECT_EQ(0x11234, g.ext.extValue);
             EXPECT_EQ(7, g.ext.extByteA);
             EXPECT_EQ(8, g.ext.extByteB);
         }},
        {"unknown tags step by 4, high tags by their length byte", 0xFD,
         rwvktest::Cat({Record({0x70, 0x8B, 9, 9}), Record({0xC0, 6, 0x8B, 9, 9, 9}), Record({0x8B, 2, 0, 0})}),
         [](const Got& g) { EXPECT_EQ(2, g.rec.rotationangle); }},
        {"a last record cut by the area's end is not read", 0xFD, rwvktest::Cat({Record({0x8B, 4, 0, 0}), Record({0x82, 2, 0, 0, 0x40})}),
         [](const Got& g) {
             // The record before the cut one still counts. Reading the cut one to its full size
             // would run into the body and take its 0x11 bytes for part of the picture size.
             EXPECT_EQ(4, g.rec.rotationangle);
             EXPECT_EQ(0, g.rec.width);
         }},
        {"kind 0x80 is delivered with frame type 0", 0x80, Bytes(),
         [](const Got& g) {
             // A kind without a frame type of its own is still delivered, as a valid frame with
             // type 0, and its body is checked below like the others.
             EXPECT_EQ(0, g.rec.frameType);
             EXPECT_EQ(0, g.rec.validity);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FrameFields s;
        s.kind = row.kind;
        // The reference row counts back from this number, so changing it changes that row's
        // expected distance.
        s.sequence = 10;
        s.area = row.area;
        s.payload = payload;
        const Got g = ParseOne(s);
        // The body must be the same in each row, also where the walk ends early. Its start
        // therefore can't depend on how far the records were read.
        EXPECT_EQ(payload, g.body);
        row.expect(g);
    }
}

TEST_F(RwvkFrames, DataKinds)
{
    // Sub kinds of 0xF1 go through a mapping, such as 5 to 7 and 14 to 11, and those without an
    // entry, such as 15 and 21, give 0. For 0x55 the sub kind is passed on as it is, 9 staying 9,
    // but 0 becomes 256. Sub kind 6 of 0xF1 is left to the test of data frames with a header,
    // because its body has a form of its own.
    const struct {
        uint8_t kind;
        uint8_t subKind;
        int frameType;
        int subType;
    } rows[] = {
        {0xF1, 0, 3, 15}, {0xF1, 5, 3, 7},   {0xF1, 14, 3, 11}, {0xF1, 15, 3, 0}, {0xF1, 21, 3, 0},
        {0x55, 0, 3, 256}, {0x55, 9, 3, 9},  {0xF2, 1, 0, 0},   {0xFD, 1, 1, 18}, {0xFD, 2, 1, 20},
        {0xFC, 1, 1, 19}, {0xFE, 0, 1, 2},   {0xFB, 0, 1, 8},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << int(row.kind) << "/" << int(row.subKind));
        FrameFields s;
        s.kind = row.kind;
        s.subKind = row.subKind;
        s.payload = Bytes(20, 3);
        const Got g = ParseOne(s);
        EXPECT_EQ(row.frameType, g.rec.frameType);
        EXPECT_EQ(row.subType, g.rec.subType);
    }
}

// Python's zlib serves as a judge independent of the writer. The data travels as hex on the
// command line, which suits short inputs such as the 203 bytes used here. Without output from
// python, stoul throws and the test fails, so the caller first asks whether python3 is there.
uint32_t ZlibCrc32(const Bytes& data)
{
    const rt::ProcessResult r =
        rt::runProcess({"python3", "-c", "import sys,zlib;print(zlib.crc32(bytes.fromhex(sys.argv[1])))", rt::hex(data)});
    EXPECT_EQ(0, r.exitCode) << r.err;
    return static_cast<uint32_t>(std::stoul(r.out));
}

TEST_F(RwvkFrames, IntegrityChecksGiveValidityCodes)
{
    ASSERT_TRUE(rt::haveProgram("python3"));
    const Bytes payload = rt::Rng(150).bytes(203);  // a last word of 3 bytes
    const uint32_t crc = ZlibCrc32(payload);
    EXPECT_EQ(crc, rwvktest::Crc32(payload)) << "the writer's CRC agrees with zlib";
    // The expected sum and XOR are worked out here over little-endian 32-bit words. The last word
    // has 3 bytes and its top byte counts as 0. The sum wraps at 32 bits, which unsigned
    // arithmetic does by itself.
    uint32_t sum = 0;
    uint32_t xr = 0;
    for (size_t i = 0; i < payload.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4 && i + k < payload.size(); ++k)
            word |= uint32_t(payload[i + k]) << (8 * k);
        sum += word;
        xr ^= word;
    }
    const struct {
        const char* name;
        Bytes area;
        // Applied to the finished frame, so the check value in the area stays that of the
        // undamaged body. The trailer is the last 8 bytes: its magic starts at size - 8 and its
        // little-endian length ends with the last byte. The body of a row with a check record
        // begins at 24 + 8.
        void (*damage)(Bytes& frame);
        // Check type 0 is the word sum, 1 the XOR and 2 the CRC-32. With another type, a value of
        // 0 passes and any other number gives 4. A wrong trailer length gives 11, and a missing
        // trailer magic 2.
        int validity;
    } rows[] = {
        {"CRC-32 right", rwvktest::BodyCheck(crc, 2), [](Bytes&) {}, 0},
        {"CRC-32 wrong", rwvktest::BodyCheck(crc ^ 1, 2), [](Bytes&) {}, 4},
        {"word sum right", rwvktest::BodyCheck(sum, 0), [](Bytes&) {}, 0},
        {"word sum wrong", rwvktest::BodyCheck(sum + 1, 0), [](Bytes&) {}, 4},
        {"word XOR right", rwvktest::BodyCheck(xr, 1), [](Bytes&) {}, 0},
        {"other check type with value 0", rwvktest::BodyCheck(0, 7), [](Bytes&) {}, 0},
        {"other check type with a value", rwvktest::BodyCheck(5, 7), [](Bytes&) {}, 4},
        {"body byte flipped under a CRC", rwvktest::BodyCheck(crc, 2), [](Bytes& f) { f[24 + 8 + 100] ^= 0x40; }, 4},
        {"trailer length differs", Bytes(), [](Bytes& f) { f[f.size() - 1] = 0x7F; }, 11},
        {"trailer magic missing", Bytes(), [](Bytes& f) { f[f.size() - 8] = 'X'; }, 2},
        {"an enciphered body is not checked", rwvktest::Cat({rwvktest::BodyCheck(crc ^ 1, 2), Record({0x89, 0, 0, 0})}),
         [](Bytes&) {}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FrameFields s;
        s.area = row.area;
        s.payload = payload;
        Bytes frame = rwvktest::Frame(s);
        row.damage(frame);
        // A second frame behind it shows that the scan goes on after it.
        vendortest::Append(frame, rwvktest::Frame(FrameFields{0xFC, 0, 2, 0, 0, {}, Bytes(30, 1)}));
        const std::vector<Got> got = Parse(frame);
        ASSERT_EQ(2u, got.size());
        EXPECT_EQ(row.validity, got[0].rec.validity);
        EXPECT_EQ(0, got[1].rec.validity);
        EXPECT_EQ(Bytes(30, 1), got[1].body);
        if (row.validity == 2) {
            // Delivered whole, from the frame start, with its header's length.
            EXPECT_EQ(static_cast<int>(24 + 203 + 8), got[0].rec.frameLength);
            EXPECT_EQ(got[0].rec.frameLength, got[0].rec.bodyLength);
            EXPECT_EQ('R', got[0].body[0]);
        }
    }
}

TEST_F(RwvkFrames, BrokenHeadersAndStrayTrailers)
{
    // The fields stand in the order kind, sub kind, sequence, date, time, area and payload. The
    // body is filled with 2, so it holds no start code on which the scan could stop between header
    // and trailer.
    const Bytes good = rwvktest::Frame(FrameFields{0xFD, 0, 1, 0, 0, {}, Bytes(40, 2)});
    const struct {
        const char* name;
        void (*damage)(Bytes& frame);
        // A refused header gives code 2 and the scan moves on to the next code. That is the
        // trailer of the same frame, now without a frame, which gives 5. The good frame behind it
        // then gives 0.
        std::vector<int> validities;
    } rows[] = {
        {"check byte wrong: re-cut at the next code", [](Bytes& f) { f[23] ^= 1; }, {2, 5, 0}},
        {"length 0", [](Bytes& f) { rwvktest::PutLE(f, 12, 0, 4), rwvktest::Resum(f, 0); }, {2, 5, 0}},
        {"length beyond the largest frame", [](Bytes& f) { rwvktest::PutLE(f, 12, 0x1400000, 4), rwvktest::Resum(f, 0); }, {2, 5, 0}},
        {"length shorter than header, area and trailer",
         [](Bytes& f) {
             // An area of 40 needs 24 + 40 + 8 = 72 bytes, more than the 60 the length names. The
             // check byte is set again so that it is this contradiction, and not the check, that
             // has the header refused.
             f[22] = 40;
             rwvktest::PutLE(f, 12, 60, 4);
             rwvktest::Resum(f, 0);
         },
         {2, 5, 0}},
        {"a trailer on its own", [](Bytes& f) { f.erase(f.begin(), f.end() - 8); }, {5, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes data = good;
        row.damage(data);
        vendortest::Append(data, rwvktest::Frame(FrameFields{0xFC, 0, 2, 0, 0, {}, Bytes(30, 1)}));
        std::vector<int> validities;
        for (const Got& g : Parse(data)) {
            validities.push_back(g.rec.validity);
            if (g.rec.validity == 2 || g.rec.validity == 5) {
                // A refused piece is just the 4 bytes of the code, so the scan goes on right
                // behind it and can't swallow the next frame by trusting a wrong length.
                EXPECT_EQ(4, g.rec.frameLength);
            }
        }
        EXPECT_EQ(row.validities, validities);
    }
}

// One marker stands for a gap of any size and comes before the frame that shows it. It bears the
// number just below that frame's: after 5 then 8 it is 7, though 6 is missing too. A step
// backwards is marked the same way, and a repeated number is not.
TEST_F(RwvkFrames, GapsInTheVideoSequenceAreMarked)
{
    const struct {
        const char* name;
        std::vector<uint32_t> sequences;
        Bytes area;
        std::vector<int32_t> expected;  // sequences delivered; negative: a marker of that sequence
    } rows[] = {
        {"5 then 8", {5, 8}, {}, {5, -7, 8}},
        {"repeated", {5, 5, 6}, {}, {5, 5, 6}},
        {"backwards", {9, 3}, {}, {9, -2, 3}},
        {"multi-channel frames are not counted", {5, 8}, Record({0x96, 2, 1, 0}), {5, 8}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes data;
        for (uint32_t sequence : row.sequences)
            vendortest::Append(data, rwvktest::Frame(FrameFields{0xFC, 0, sequence, 0, 0, row.area, Bytes(10, 1)}));
        std::vector<int32_t> got;
        for (const Got& g : Parse(data)) {
            // Markers are noted with a minus sign so that one list shows both their place and
            // their number. This works because the sequences here are above 0.
            got.push_back(g.rec.validity == 7 ? -g.rec.sequence : g.rec.sequence);
            if (g.rec.validity == 7) {
                EXPECT_EQ(1, g.rec.frameType);
                EXPECT_FALSE(g.hasExt);
                EXPECT_TRUE(g.body.empty());
            }
        }
        EXPECT_EQ(row.expected, got);
    }
}

// The header's time counts milliseconds modulo 65536: a B picture shown
// before the wrap and decoded after a picture past it stays a step back; a
// pause of the recorder longer than half a turn keeps its length where the
// frames' dates show it.
TEST_F(RwvkFrames, TimesAreCountedOnAcrossTheirWraps)
{
    // 2024-05-06 07:00:00 and `ms` milliseconds.
    auto dateAfter = [](int32_t ms) { return rwvktest::PackDate(2024, 5, 6, 7, ms / 60000, ms / 1000 % 60); };
    const struct {
        const char* name;
        std::vector<uint16_t> times;
        // The step to the nearer side is taken. From 65400 to 30 it is 166 forward over the wrap,
        // giving 65566. Then 65500 is 66 back and 65466 another 34 back, and 130 is 200 forward,
        // giving 65666.
        std::vector<int32_t> expected;
        // The step from 4464 to 44464 is 40000, more than half of 65536. Without dates it is read
        // as 25536 back, so 70000 becomes 44464. With dates the 40 s show, and the time goes on to
        // 110000.
        bool dated;
    } rows[] = {
        {"B picture near the wrap", {65400, 30, 65500, 65466, 130}, {65400, 65566, 65500, 65466, 65666}, false},
        {"a pause of 40 s, dated", {60000, 4464, 44464, 44504}, {60000, 70000, 110000, 110040}, true},
        {"a pause of 40 s, undated", {60000, 4464, 44464, 44504}, {60000, 70000, 44464, 44504}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes data;
        for (size_t i = 0; i < row.times.size(); ++i) {
            // The date is made from the expected time, so date and result agree to the second. 0
            // leaves the frame undated.
            const uint32_t date = row.dated ? dateAfter(row.expected[i]) : 0;
            vendortest::Append(data, rwvktest::Frame(FrameFields{0xFC, 0, uint32_t(i + 1), date, row.times[i], {},
                                                                 Bytes(10, 1)}));
        }
        std::vector<int32_t> got;
        for (const Got& g : Parse(data))
            got.push_back(g.rec.timestamp);
        EXPECT_EQ(got, row.expected);
    }
}

TEST_F(RwvkFrames, DataFramesWithAHeader)
{
    const Bytes data = rt::Rng(6).bytes(50);
    const uint32_t crc = rwvktest::Crc32(data);
    // Builds a 12-byte header of tag, CRC and length, both numbers little-endian, in front of the
    // same 50 bytes. CRC and length are parameters so that a row can make either one wrong while
    // the other stays right.
    const auto payload = [&](const char* tag, uint32_t c, uint32_t length) {
        Bytes p;
        vendortest::PutText(p, 0, tag);
        rwvktest::PutLE(p, 4, c, 4);
        rwvktest::PutLE(p, 8, length, 4);
        vendortest::Append(p, data);
        return p;
    };
    const struct {
        const char* name;
        Bytes payload;
        int subType;
        int validity;
        // The length named may shorten the body but not stretch it: 40 gives 40 bytes, 0xFFFFFF00
        // gives the 50 there are. Both rows get code 8, so the length has to fit as well as the
        // CRC. With 11 bytes, one short of the header, the payload is delivered whole.
        size_t bodyLength;
    } rows[] = {
        {"JPEG", payload("JPEG", crc, 50), 5, 0, 50},
        {"BMP", payload("BMP ", crc, 50), 6, 0, 50},
        {"TEXT", payload("TEXT", crc, 50), 4, 0, 50},
        {"other tag keeps the kind's sub type", payload("WAVE", crc, 50), 0, 0, 50},
        {"CRC wrong", payload("JPEG", crc ^ 8, 50), 5, 8, 50},
        {"length short of the body", payload("JPEG", crc, 40), 5, 8, 40},
        {"length beyond the body is held to it", payload("JPEG", crc, 0xFFFFFF00u), 5, 8, 50},
        {"no room for the header", Bytes(11, 0), 0, 8, 11},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Sub kind 6 under 0xF1 is the one whose body begins with this header. An unknown tag such
        // as WAVE changes only the sub type, and the CRC is still checked.
        const Got g = ParseOne(FrameFields{0xF1, 6, 1, 0, 0, {}, row.payload});
        EXPECT_EQ(3, g.rec.frameType);
        EXPECT_EQ(row.subType, g.rec.subType);
        EXPECT_EQ(row.validity, g.rec.validity);
        ASSERT_EQ(row.bodyLength, g.body.size());
        // The row with 11 bytes has a body that does not come from the data, so its content is not
        // compared.
        if (row.bodyLength == 50 || row.bodyLength == 40) {
            EXPECT_TRUE(std::equal(g.body.begin(), g.body.end(), data.begin()));
        }
    }
}

// ---------------------------------------------------------------- encryption

Bytes OpensslEcb(const Bytes& in, const Bytes& key)
{
    rt::TempDir dir("rwvkenc");
    rt::writeFile(dir.file("in"), in);
    const std::string cipher = key.size() == 16 ? "-aes-128-ecb" : key.size() == 24 ? "-aes-192-ecb" : "-aes-256-ecb";
    const rt::ProcessResult r = rt::runProcess(
        {"openssl", "enc", cipher, "-nopad", "-K", rt::hex(key), "-in", dir.file("in"), "-out", dir.file("out")});
    EXPECT_EQ(0, r.exitCode) << r.err;
    return rt::readFile(dir.file("out"));
}

// The payload with `length` bytes from `offset` enciphered (whole blocks).
Bytes Encipher(const Bytes& payload, size_t offset, size_t length, const Bytes& key)
{
    Bytes out = payload;
    // Rounds down to whole blocks: 20 bytes become 16, and 296 become 288 with the last 8 left
    // plain. The offset must not pass the payload's end, or the unsigned subtraction would wrap to
    // a huge number.
    const size_t whole = std::min(length, payload.size() - offset) / 16 * 16;
    const Bytes span(payload.begin() + static_cast<std::ptrdiff_t>(offset),
                     payload.begin() + static_cast<std::ptrdiff_t>(offset + whole));
    const Bytes sealed = OpensslEcb(span, key);
    std::copy(sealed.begin(), sealed.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
    return out;
}

TEST_F(RwvkFrames, EncipheredBodiesComeBackPlainWithTheKey)
{
    ASSERT_TRUE(rt::haveProgram("openssl"));
    const Bytes plain = rt::Rng(95).bytes(300);
    const Bytes key128 = rt::Rng(1).bytes(16);
    const Bytes key256 = rt::Rng(2).bytes(32);
    const struct {
        const char* name;
        Bytes key;          // empty: none set
        uint16_t offset;
        uint32_t length;    // as the record names it
        size_t enciphered;  // bytes the writer enciphers
    } rows[] = {
        {"AES-128, whole body in blocks", key128, 0, 288, 288},
        {"AES-256 from an offset", key256, 20, 160, 160},
        {"20 bytes: the first 16 only", key128, 0, 20, 16},
        {"span naming far more than the body is held to it", key128, 4, 0x7FFFFFF0u, 296},
        {"offset beyond the body: nothing to do", key128, 400, 32, 0},
        {"no key: left as stored", Bytes(), 0, 288, 288},
        {"key set, length negative: left as stored", key128, 0, 0xFFFFFFF0u, 288},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes& cipherKey = row.key.empty() ? key128 : row.key;
        // With nothing to encipher the payload is stored plain and Encipher is not called, because
        // the row with offset 400 would break its rule on a body of 300 bytes.
        const Bytes stored = row.enciphered > 0 ? Encipher(plain, row.offset, row.enciphered, cipherKey) : plain;
        Bytes data = rwvktest::Frame(FrameFields{0xFD, 0, 1, 0, 0, rwvktest::EncryptSpan(0, row.offset, row.length), stored});
        const Bytes next(40, 0x5C);
        vendortest::Append(data, rwvktest::Frame(FrameFields{0xFC, 0, 2, 0, 0, {}, next}));
        const std::vector<Got> got = ParseWith(data, [&](CRWVKStream& p) {
            if (!row.key.empty()) {
                ASSERT_EQ(0, p.SetKey(1, row.key.data(), static_cast<int>(row.key.size())));
            }
        });
        ASSERT_EQ(2u, got.size());
        // The record's kind 0 is reported as type 1, which leaves 0 to mean no encryption.
        EXPECT_EQ(1, got[0].rec.encrypttype);
        EXPECT_EQ(row.offset, got[0].rec.encryptoffset);
        // The length is reported as the record names it, even where the deciphering is held to the
        // body. 0xFFFFFFF0 is read as signed and becomes -16.
        EXPECT_EQ(static_cast<int32_t>(row.length), got[0].rec.encryptlen);
        // Deciphering needs both a key and a length above 0. The row with its offset behind the
        // body counts as opened too, and passes because its stored bytes are the plain ones.
        const bool opened = !row.key.empty() && static_cast<int32_t>(row.length) > 0;
        EXPECT_EQ(opened ? plain : stored, got[0].body);
        // Nothing behind the body was written: trailer and next frame intact.
        EXPECT_EQ(0, got[0].rec.validity);
        EXPECT_EQ(next, got[1].body);
        EXPECT_EQ(0, got[1].rec.validity);
    }
}

TEST_F(RwvkFrames, KeysAndOtherEncryptionRecords)
{
    CRWVKStream parser;
    const Bytes key = rt::Rng(3).bytes(32);
    // Answer 6 refuses the call: for a key type other than 1, for a length that is no AES key size
    // and for a null pointer. The lengths 16, 24 and 32 are accepted across these tests.
    EXPECT_EQ(6, parser.SetKey(2, key.data(), 16));
    EXPECT_EQ(6, parser.SetKey(1, key.data(), 15));
    EXPECT_EQ(6, parser.SetKey(1, nullptr, 16));
    EXPECT_EQ(0, parser.SetKey(1, key.data(), 24));
    // The first encryption record marks the whole body, which the stream
    // road hands on as stored; the second record's kinds above 6 are none.
    const struct {
        Bytes area;
        int type;
        int length;
    } rows[] = {
        {Record({0x89, 0, 0, 0}), 1, 64},
        {Record({0x89, 2, 0, 0}), 3, 64},
        {Record({0x89, 3, 0, 0}), 0, 64},
        {rwvktest::EncryptSpan(6, 0, 16), 7, 16},
        {rwvktest::EncryptSpan(7, 0, 16), 0, 16},
    };
    for (const auto& row : rows) {
        const Bytes payload(64, 0x42);
        const std::vector<Got> got = ParseWith(rwvktest::Frame(FrameFields{0xFD, 0, 1, 0, 0, row.area, payload}),
                                               [&](CRWVKStream& p) { p.SetKey(1, key.data(), 16); });
        ASSERT_EQ(1u, got.size());
        EXPECT_EQ(row.type, got[0].rec.encrypttype);
        EXPECT_EQ(row.length, got[0].rec.encryptlen);
        // The body stays as stored although a key is set. On the stream road the first record's
        // whole-body mark does not start deciphering, and neither do kinds 6 and 7 of the span
        // record.
        EXPECT_EQ(payload, got[0].body);
    }
}

TEST_F(RwvkFrames, HandleWithAKeyDeliversPlainFrames)
{
    ASSERT_TRUE(rt::haveProgram("openssl"));
    const Bytes key = rt::Rng(4).bytes(16);
    const std::vector<SourceFrame> frames = Frames(6);
    Bytes data;
    uint32_t n = 0;
    for (const SourceFrame& f : frames) {
        if (!f.video)
            continue;
        // The whole body is enciphered, but up to 15 bytes at its end stay plain when the size is
        // no multiple of 16. The record still names the full size, so the reader has to round down
        // in the same way.
        const Bytes stored = Encipher(f.payload, 0, f.payload.size(), key);
        Bytes area = rwvktest::EncryptSpan(0, 0, static_cast<uint32_t>(f.payload.size()));
        // Only the key frame names codec and picture size. The encryption record is written into
        // each frame, because each has a length of its own.
        if (f.key)
            area = rwvktest::Cat({rwvktest::VideoFormat(2, 25), rwvktest::Picture(2, 96, 64), area});
        vendortest::Append(data, rwvktest::Frame(FrameFields{static_cast<uint8_t>(f.key ? 0xFD : 0xFC), 0, ++n, 0, 0, area, stored}));
    }
    const LQHandle handle = LQ_OpenStreamWithType(kRwvk, 1048576);
    ASSERT_NE(0, handle);
    // The key must be in place before the data goes in, so that the first frame is already
    // delivered plain.
    ASSERT_EQ(0, LQ_SetStreamKey(handle, 1, key.data(), 16));
    ASSERT_EQ(0, LQ_InputData(handle, data.data(), static_cast<int>(data.size())));
    size_t i = 0;
    LQFrameInfo info{};
    while (LQ_GetFrame(handle, &info) == LQ_SUCCESS) {
        ASSERT_LT(i, frames.size());
        // Audio was not written to the stream, so the source list is moved on to the next picture
        // before comparing.
        while (!frames[i].video)
            ++i;
        EXPECT_EQ(frames[i].payload, CopyOf(info.body, info.bodyLength)) << i;
        ++i;
        // The record is cleared before the next call so that no field of the last frame can pass
        // for one of the next.
        info = LQFrameInfo{};
    }
    // After the last picture i stands one behind it. Comparing with size - 1 takes it that the
    // source list ends with exactly one audio frame after that picture.
    EXPECT_EQ(frames.size() - 1, i);  // every video frame came
    LQ_Close(handle);
}

// ---------------------------------------------------------------- file front end and whole frames

class KeepIndex : public IIndexCallBack {
public:
    int OnIndex(LQIndexEntry* entry, FrameRecord*, FrameExtRecord*) override
    {
        entries.push_back(*entry);
        return 0;
    }
    int OnParseEnd(LQFileStatistics*) override { return 0; }
    std::vector<LQIndexEntry> entries;
};

TEST_F(RwvkFrames, FileFrontEndReadsFramesBackDeciphered)
{
    ASSERT_TRUE(rt::haveProgram("openssl"));
    const Bytes key = rt::Rng(5).bytes(16);
    const std::vector<SourceFrame> frames = Frames(5);
    Bytes data;
    uint32_t n = 0;
    std::vector<Bytes> expected;
    for (const SourceFrame& f : frames) {
        if (!f.video)
            continue;
        // Odd frames carry the span record, even ones the whole-body record.
        const bool span = (n % 2) == 0;
        // Both record kinds get the same enciphered body, so the front end has to open it from
        // either of them.
        const Bytes stored = Encipher(f.payload, 0, f.payload.size(), key);
        Bytes area = span ? rwvktest::EncryptSpan(0, 0, static_cast<uint32_t>(f.payload.size())) : Record({0x89, 0, 0, 0});
        vendortest::Append(data, rwvktest::Frame(FrameFields{static_cast<uint8_t>(f.key ? 0xFD : 0xFC), 0, ++n, 0, 0, area, stored}));
        expected.push_back(f.payload);
    }
    rt::TempDir dir("rwvkfile");
    const std::string path = dir.file("rec.rwvk");
    ASSERT_TRUE(rt::writeFile(path, data));
    for (const bool withKey : {true, false}) {
        SCOPED_TRACE(withKey ? "key set" : "no key");
        // A new object for each pass, so the key of the first pass can't reach the one that is
        // meant to have none.
        std::unique_ptr<IFileAnalzyer> file = CreateFileObject(kRwvk);
        ASSERT_TRUE(file != nullptr);
        if (withKey) {
            EXPECT_EQ(0, file->SetKey(1, key.data(), 16));
        }
        // The parser itself refuses key types other than 1. The call comes after the good key on
        // purpose: the bodies still have to come back plain, so a refused key must not replace the
        // one already set.
        EXPECT_EQ(0, file->SetKey(5, key.data(), 16)) << "the front end answers 0 whatever the parser says";
        KeepIndex sink;
        LQFileHolder holder = LQFileHolder::FromPath(path.c_str(), 0);
        ASSERT_EQ(0, file->ParseFile(holder, &sink));
        ASSERT_EQ(expected.size(), sink.entries.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            FrameRecord fr{};
            ASSERT_EQ(0, file->GetFrameByIndex(&sink.entries[i], &fr, nullptr));
            const Bytes body = CopyOf(fr.body, fr.bodyLength);
            if (withKey) {
                // Plain bodies are expected for the whole-body record too, which the stream parser
                // alone leaves as stored. The file front end must therefore do the deciphering of
                // that kind itself when the frame is read back.
                EXPECT_EQ(expected[i], body) << i;
            } else {
                // This holds only while each picture has at least 16 bytes, because a shorter one
                // would be stored plain and come back equal.
                EXPECT_NE(expected[i], body) << i;
            }
        }
    }
}

TEST_F(RwvkFrames, WholeFrameCutOutByAnotherReader)
{
    CRWVKStream parser;
    CLogicData input;
    input.Init(0);
    const Bytes payload(100, 0x33);
    Bytes frame = rwvktest::Frame(FrameFields{0xFD, 0, 9, 0, 0, rwvktest::Picture(2, 320, 240), payload});
    FrameRecord fr{};
    FrameExtRecord ext{};
    EXPECT_EQ(6, parser.ParseWholeFrame(nullptr, &fr, &ext));
    EXPECT_EQ(6, parser.ParseWholeFrame(&input, nullptr, &ext));
    // The record is both input and output: the caller puts the frame's address and length in
    // before the call. A blank record is refused like a null argument.
    EXPECT_EQ(6, parser.ParseWholeFrame(&input, &fr, &ext)) << "no frame pointer";
    const struct {
        const char* name;
        int length;           // bytes handed in
        void (*damage)(Bytes& f);
        int answer;
        // The body ends at the smaller of what is held and what the header names. The frame has
        // 140 bytes: cut to 92 it leaves 60 behind header and area, and a header naming 90 leaves
        // 50 before the trailer. A header naming 10 gives 0 and not a negative length.
        int bodyLength;
    } rows[] = {
        {"whole", static_cast<int>(24 + 8 + 100 + 8), [](Bytes&) {}, 0, 100},
        {"shorter than a header", 23, [](Bytes&) {}, 6, 0},
        {"another magic", static_cast<int>(24 + 8 + 100 + 8), [](Bytes& f) { f[0] = 'Q'; }, 6, 0},
        {"area beyond the bytes", 30, [](Bytes&) {}, 6, 0},
        {"cut: the body is what is held", 24 + 8 + 60, [](Bytes&) {}, 0, 60},
        {"header naming less than handed in", static_cast<int>(24 + 8 + 100 + 8),
         [](Bytes& f) { rwvktest::PutLE(f, 12, 24 + 8 + 50 + 8, 4); }, 0, 50},
        {"header naming less than its own area", static_cast<int>(24 + 8 + 100 + 8),
         [](Bytes& f) { rwvktest::PutLE(f, 12, 10, 4); }, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes f = frame;
        // The rows that change the length do not set the check byte again and are still answered
        // with 0. A frame cut out by another reader is thus taken without the check that the
        // stream scan makes.
        row.damage(f);
        FrameRecord r{};
        FrameExtRecord x{};
        r.frame = f.data();
        r.frameLength = row.length;
        ASSERT_EQ(row.answer, parser.ParseWholeFrame(&input, &r, &x));
        if (row.answer != 0)
            continue;
        // The body points into the caller's buffer, behind 24 bytes of header and 8 of area.
        // Nothing is copied, so the buffer must live as long as the record is used.
        EXPECT_EQ(f.data() + 32, r.body);
        EXPECT_EQ(row.bodyLength, r.bodyLength);
        // The length the caller handed in is left alone, even where the header names less.
        EXPECT_EQ(row.length, r.frameLength);
        EXPECT_EQ(1, r.frameType);
        EXPECT_EQ(320, r.width);
        EXPECT_EQ(9, r.sequence);
    }
}

// ---------------------------------------------------------------- damage and end to end

size_t OffsetOfFrame(const Bytes& data, size_t n)
{
    size_t at = 0;
    for (size_t i = 0; i < n; ++i)
        at += data[at + 12] | data[at + 13] << 8 | data[at + 14] << 16 | size_t(data[at + 15]) << 24;
    return at;
}

TEST_F(RwvkFrames, DamageCostsOnlyTheDamagedFrames)
{
    const std::vector<SourceFrame> frames = Frames();
    const Bytes clean = rwvktest::WriteStream(frames);
    // The damage hits the seventh frame, with whole frames before and behind it, so the rows show
    // both that earlier frames stay and that the scan finds its way back.
    const size_t at = OffsetOfFrame(clean, 6);
    const size_t next = OffsetOfFrame(clean, 7);
    std::mt19937 rng(24);
    Bytes garbage(3000);
    for (uint8_t& b : garbage)
        b = static_cast<uint8_t>(rng());
    const struct {
        const char* name;
        std::function<void(Bytes&)> damage;
        // The most frames a row may cost. A length that reaches into the next frame can take that
        // one along, hence 2, also for the frame cut short, whose header still names the old
        // length. Garbage at a frame border costs none.
        size_t lost;
    } rows[] = {
        {"length flipped beyond any frame", [&](Bytes& d) { rwvktest::PutLE(d, at + 12, 0xFFFFFFF0u, 4), rwvktest::Resum(d, at); }, 1},
        {"length flipped to a shorter one", [&](Bytes& d) { rwvktest::PutLE(d, at + 12, 100, 4), rwvktest::Resum(d, at); }, 1},
        {"length flipped to a longer one", [&](Bytes& d) { rwvktest::PutLE(d, at + 12, next - at + 500, 4), rwvktest::Resum(d, at); }, 2},
        {"frame cut short", [&](Bytes& d) { d.erase(d.begin() + static_cast<std::ptrdiff_t>(at + 200), d.begin() + static_cast<std::ptrdiff_t>(next - 10)); }, 2},
        {"garbage between frames", [&](Bytes& d) { d.insert(d.begin() + static_cast<std::ptrdiff_t>(next), garbage.begin(), garbage.end()); }, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes d = clean;
        row.damage(d);
        const std::vector<Got> got = ParseWith(d, [](CRWVKStream&) {}, {4096});
        // Only frames that match their source count, so extra pieces cut from the damage are
        // allowed and do not hide a loss.
        EXPECT_GE(IntactFrames(got, frames), frames.size() - row.lost);
    }
    // The stream ends inside a frame: what is whole comes, little is held.
    const Bytes cut(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(at + 100));
    const ParseRun run = ParseBlocks(kRwvk, cut, {7});
    EXPECT_EQ(6u, run.frames.size());
    EXPECT_GE(IntactFrames(run.frames, frames), 6u);
    EXPECT_LE(run.held, 100);
}

TEST_F(RwvkFrames, RemuxFileToMp4AndTsKeepsEveryPicture)
{
    const std::string tool = RemuxFileTool();
    ASSERT_EQ(0, access(tool.c_str(), X_OK)) << tool;
    rt::TempDir dir("rwvke2e");
    const std::vector<std::string> source = VideoFrameMd5(GetSources().h264Path);
    // Guards the comparisons below: an empty list from a failed decode would otherwise equal
    // another empty list.
    ASSERT_EQ(20u, source.size());
    const std::string in = dir.file("rec.rwvk");
    ASSERT_TRUE(rt::writeFile(in, rwvktest::WriteStream(Frames())));
    for (const char* target : {"mp4", "ts"}) {
        SCOPED_TRACE(target);
        const std::string out = dir.file(std::string("rec.") + target);
        // The timeout program ends a hanging tool after 120 seconds with an exit code other than
        // 0, so the test fails instead of standing still.
        const rt::ProcessResult run = rt::runProcess({"timeout", "120", tool, in, out, target});
        ASSERT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ("", rt::ffmpegDecodeErrors(out));
        // The sums are compared in order, picture by picture, because the container around the
        // pictures differs from the source and the files can't be compared byte for byte.
        EXPECT_EQ(source, VideoFrameMd5(out));
        const nlohmann::json probe = rt::ffprobeJson({"-show_streams", out});
        ASSERT_EQ(2u, probe["streams"].size()) << "video and audio";
    }
}

}  // namespace
