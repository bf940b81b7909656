// The frame scanner of CStreamParseBase over CLogicData: however the stream
// is cut into blocks, the same frames come out, with bytes that stay valid
// until the next input and file positions that match the stream.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CFrameHelper.h"
#include "CLogicData.h"
#include "CStreamParseBase.h"
#include "LQErrorCode.h"
#include "TestSupport.h"

using namespace Tavemo::Lindqual;

namespace {

// Test-only format. Known-length frames: "LQF" + kind ('V' video, 'A' audio,
// 'D' data), u32 big-endian body length, body; video and audio bodies are
// stored XOR 0x5A (the parser deciphers them in place). Frames of unknown
// length: "LQFU", then bytes up to the next head.
const uint8_t kCipher = 0x5A;

// Covers the kinds whose length is stored. 'U' falls to FRAME_TYPE_UNKNOWN together with bytes
// that are no kind at all, so IsHead and BuildFrame each test for 'U' themselves.
int KindToType(uint8_t kind)
{
    switch (kind) {
    case 'V':
        return FRAME_TYPE_VIDEO;
    case 'A':
        return FRAME_TYPE_AUDIO;
    case 'D':
        return FRAME_TYPE_DATA;
    default:
        return FRAME_TYPE_UNKNOWN;
    }
}

// Takes four stream bytes as one big-endian number. For 0x4C514656 the shift leaves 0x4C5146,
// "LQF", and the low byte 0x56 is 'V', so it is a head; "LQFZ" fails on its last byte.
bool IsHead(uint32_t code)
{
    return (code >> 8) == 0x4C5146u && (KindToType(code & 0xFF) != FRAME_TYPE_UNKNOWN || (code & 0xFF) == 'U');
}

// Answers the format questions of the base scanner: IsFrameHead recognises a start, BuildFrame
// measures the frame, FillFrameInfo deciphers it, and IsFrameEnd closes a frame whose length
// BuildFrame could not tell.
class TestFramedParser : public CStreamParseBase {
public:
    int GetStreamType() override { return 0x7E57; }

protected:
    bool IsFrameHead(uint32_t code) override
    {
        if (!IsHead(code)) {
            return false;
        }
        // BuildFrame takes the kind from this code, so it is set on a match and left alone
        // otherwise.
        m_headCode = code;
        return true;
    }

    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* /*ext*/) override
    {
        const uint8_t kind = m_headCode & 0xFF;
        // There is no length to read, so the record leaves without pointers or lengths; the base
        // supplies them once IsFrameEnd has matched the next head.
        if (kind == 'U') {
            frame->frameType = FRAME_TYPE_VIDEO;
            frame->subType = FRAME_SUBTYPE_P;
            frame->validity = FRAME_LENGTH_UNKNOWN;
            return true;
        }
        const uint8_t* header = input->GetData(start, 8);
        // With one-byte blocks the head is complete four bytes before the length field is, so null
        // is an ordinary result here.
        if (header == nullptr) {
            return false;
        }
        // For a body of 700000 bytes the field is 00 0A AE 60. The casts come before the shifts
        // because a uint8_t would be promoted to int, where a shift by 24 can reach the sign bit.
        const uint32_t bodyLength = (uint32_t(header[4]) << 24) | (uint32_t(header[5]) << 16) |
                                    (uint32_t(header[6]) << 8) | header[7];
        // A body may have up to 16777216 bytes. Refusing more keeps the casts to int and the added
        // 8 from overflowing.
        if (bodyLength > (1u << 24)) {
            return false;
        }
        // Asks for head and body again as one contiguous run, since the first request covered
        // eight bytes. The pointers in the record come from this result.
        uint8_t* bytes = input->GetData(start, 8 + static_cast<int>(bodyLength));
        if (bytes == nullptr) {
            return false;
        }
        frame->frameType = KindToType(kind);
        frame->frame = bytes;
        frame->frameLength = 8 + static_cast<int>(bodyLength);
        frame->body = bytes + 8;
        frame->bodyLength = static_cast<int>(bodyLength);
        frame->validity = FRAME_VALID;
        return true;
    }

    // Works on the input's stored bytes. XOR undoes itself, so a second pass over the same frame
    // would encipher it again. Data frames are stored plain and leave early; a body length of 0,
    // as open frames have, makes the loop do nothing.
    void FillFrameInfo(CLogicData* /*input*/, int /*start*/, FrameRecord* frame, FrameExtRecord* /*ext*/) override
    {
        if (frame->frameType == FRAME_TYPE_DATA) {
            return;
        }
        for (int i = 0; i < frame->bodyLength; ++i) {
            frame->body[i] ^= kCipher;
        }
        frame->decrypted = 1;
    }

    // Asks IsHead and not IsFrameHead, so that looking for an end leaves m_headCode at the kind of
    // the frame still open.
    bool IsFrameEnd(uint32_t code) override { return IsHead(code); }
};

// Describes a delivered frame as well as an expected one. Positions count from the start of the
// whole stream, not of a block, and bodyPointer stays null in expected frames.
struct SeenFrame {
    int type = 0;
    int frameLength = 0;
    int bodyLength = 0;
    int64_t frameFilePos = 0;
    int64_t bodyFilePos = 0;
    std::vector<uint8_t> body;
    // Where the body lay when delivered: must still hold the same bytes at
    // the end of the scan.
    const uint8_t* bodyPointer = nullptr;

    bool operator==(const SeenFrame& o) const
    {
        return type == o.type && frameLength == o.frameLength && bodyLength == o.bodyLength &&
               frameFilePos == o.frameFilePos && bodyFilePos == o.bodyFilePos && body == o.body;
    }
};

// Keeps a plain pointer to the input, which must outlive the sink.
class CollectingSink : public IFrameCallBack {
public:
    explicit CollectingSink(CLogicData* input) : m_input(input) {}

    int OnFrame(FrameRecord* frame, FrameExtRecord* /*ext*/) override
    {
        SeenFrame seen;
        seen.type = frame->frameType;
        seen.frameLength = frame->frameLength;
        seen.bodyLength = frame->bodyLength;
        // The copy is the reference that CheckScanFrames later holds against the bytes at
        // bodyPointer, so it has to be taken during the callback.
        seen.body.assign(frame->body, frame->body + frame->bodyLength);
        seen.bodyPointer = frame->body;
        // The body position comes first, the frame position second. They are 8 apart for a
        // known-length frame and equal for an open one.
        m_input->GetFramePos(&seen.bodyFilePos, &seen.frameFilePos);
        frames.push_back(std::move(seen));
        return 0;
    }

    // Every frame of the last scan still reads the same bytes.
    void CheckScanFrames(size_t firstOfScan) const
    {
        // Starts at the current scan because later input may move or overwrite the bytes that
        // older pointers refer to.
        for (size_t i = firstOfScan; i < frames.size(); ++i) {
            const SeenFrame& f = frames[i];
            if (f.body.empty()) {
                continue;
            }
            ASSERT_EQ(0, std::memcmp(f.bodyPointer, f.body.data(), f.body.size())) << "frame " << i;
        }
    }

    std::vector<SeenFrame> frames;

private:
    CLogicData* m_input;
};

// The Add helpers append to both members in step, so the stream size at the moment of a call is
// the file position of the frame being added.
struct Fixture {
    std::vector<uint8_t> stream;
    std::vector<SeenFrame> expected;
};

// A head must begin with 'L', so turning each 'L' into 'M' rules out a head starting inside the
// bytes without changing their number.
std::vector<uint8_t> RandomBody(remuxel_test::Rng& rng, size_t n, bool avoidHeads)
{
    std::vector<uint8_t> body = rng.bytes(n);
    if (avoidHeads) {
        for (uint8_t& b : body) {
            if (b == 'L') {
                b = 'M';
            }
        }
    }
    return body;
}

void AddKnownFrame(Fixture& fx, remuxel_test::Rng& rng, uint8_t kind, size_t bodyLength,
                   bool endsLikeAHead = false)
{
    std::vector<uint8_t> body = RandomBody(rng, bodyLength, false);
    // Heads inside a body must not be taken for frames.
    if (bodyLength >= 16) {
        // Half of 16 is 8, and 8 more bytes just fit, hence the lower limit. In a 'D' body this
        // head stands in the stream as it is; in 'V' and 'A' bodies it appears in the store once
        // they are deciphered.
        std::memcpy(body.data() + bodyLength / 2, "LQFV\0\0\0\4", 8);
    }
    // XOR with 0 lets the loop below write 'D' bodies unchanged.
    const uint8_t cipher = kind == 'D' ? 0 : kCipher;
    if (endsLikeAHead && bodyLength >= 4) {
        // The frame's last bytes look like a head, which a later scan must
        // not find again.
        std::memcpy(body.data() + bodyLength - 4, "LQFA", 4);
    }
    SeenFrame f;
    f.type = KindToType(kind);
    f.frameLength = static_cast<int>(8 + bodyLength);
    f.bodyLength = static_cast<int>(bodyLength);
    f.frameFilePos = static_cast<int64_t>(fx.stream.size());
    f.bodyFilePos = f.frameFilePos + 8;
    // The expected body is the plain one; enciphering happens later, while the bytes are appended
    // to the stream.
    f.body = body;
    fx.expected.push_back(f);

    const uint8_t header[8] = {'L', 'Q', 'F', kind, uint8_t(bodyLength >> 24), uint8_t(bodyLength >> 16),
                               uint8_t(bodyLength >> 8), uint8_t(bodyLength)};
    fx.stream.insert(fx.stream.end(), header, header + 8);
    for (uint8_t b : body) {
        fx.stream.push_back(b ^ cipher);
    }
}

// Must be followed by a head.
void AddOpenFrame(Fixture& fx, remuxel_test::Rng& rng, size_t length)
{
    std::vector<uint8_t> bytes = {'L', 'Q', 'F', 'U'};
    // The length must be at least 4, or the unsigned subtraction wraps around. Heads are kept out
    // because the first one would end the frame early.
    std::vector<uint8_t> rest = RandomBody(rng, length - 4, true);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    SeenFrame f;
    f.type = FRAME_TYPE_VIDEO;
    f.frameLength = static_cast<int>(length);
    f.bodyLength = 0;  // the base sets body = frame; the parser leaves bodyLength
    f.frameFilePos = static_cast<int64_t>(fx.stream.size());
    f.bodyFilePos = f.frameFilePos;
    fx.expected.push_back(f);
    fx.stream.insert(fx.stream.end(), bytes.begin(), bytes.end());
}

// Without an 'L' the junk starts no frame, but placed behind an open frame it would be counted as
// part of it.
void AddJunk(Fixture& fx, remuxel_test::Rng& rng, size_t n)
{
    std::vector<uint8_t> junk = RandomBody(rng, n, true);
    fx.stream.insert(fx.stream.end(), junk.begin(), junk.end());
}

void AddBytes(Fixture& fx, const char* text)
{
    // The text ends at its first zero byte, so it cannot carry a length field with zeros in it.
    fx.stream.insert(fx.stream.end(), text, text + std::strlen(text));
}

// The fixed seed gives the same stream on each run. Five junk bytes put the first frame at
// position 5; it is 8 bytes long with an empty body, so the second starts at 13.
Fixture MakeFixture()
{
    remuxel_test::Rng rng(20240611);
    Fixture fx;
    AddJunk(fx, rng, 5);
    AddKnownFrame(fx, rng, 'V', 0);
    AddKnownFrame(fx, rng, 'A', 1);
    AddBytes(fx, "LQ");    // a head that never completes
    AddBytes(fx, "LQFZ");  // an unknown kind
    AddKnownFrame(fx, rng, 'D', 187);
    AddJunk(fx, rng, 3);
    AddOpenFrame(fx, rng, 2500);
    // With its header this frame is exactly 4096 bytes long, and the next 'V' frame is 4097: one
    // fills a block of the "4096" case, the other exceeds it by a byte.
    AddKnownFrame(fx, rng, 'V', 4088);
    AddOpenFrame(fx, rng, 4);  // a frame that is nothing but its head
    AddKnownFrame(fx, rng, 'V', 4089);
    // Larger than the first few growth steps of any buffer: it straddles many
    // blocks and the input store grows several times while it waits.
    AddKnownFrame(fx, rng, 'V', 700000);
    AddJunk(fx, rng, 1);
    for (int i = 0; i < 40; ++i) {
        const uint8_t kind = "AVVD"[i % 4];
        // Lengths start at 17, so each of these bodies is long enough for a planted head. The 'D'
        // ones also end in "LQFA", which stays readable in the stream because they are not
        // enciphered.
        AddKnownFrame(fx, rng, kind, 17 + rng.below(3000), kind == 'D');
        if (i % 7 == 0) {
            AddJunk(fx, rng, rng.below(9));
        }
    }
    AddOpenFrame(fx, rng, 1000);
    // Supplies the head that ends the open frame before it.
    AddKnownFrame(fx, rng, 'D', 50);
    AddJunk(fx, rng, 2);  // shorter than a head: stays behind
    return fx;
}

struct ScanResult {
    std::vector<SeenFrame> frames;
    int lastAnswer = 0;
};

// Feeds the stream in blocks of the given sizes (cycled), each from a buffer
// of its own that is checked to come back unchanged.
ScanResult Feed(const std::vector<uint8_t>& stream, const std::vector<size_t>& sizes)
{
    CLogicData input;
    TestFramedParser parser;
    CollectingSink sink(&input);
    ScanResult result;
    size_t offset = 0;
    size_t turn = 0;
    while (offset < stream.size()) {
        // The last block is cut to what is left of the stream.
        const size_t n = std::min(sizes[turn++ % sizes.size()], stream.size() - offset);
        const std::vector<uint8_t> block(stream.begin() + offset, stream.begin() + offset + n);
        // This buffer lives for one turn, so bytes that wait for the next block must be held by
        // the input itself. Deciphering in place must not reach it either, which the comparison
        // below checks.
        std::vector<uint8_t> callerCopy = block;
        EXPECT_EQ(LQ_SUCCESS, input.InputData(callerCopy.data(), static_cast<int>(n)));
        const size_t before = sink.frames.size();
        result.lastAnswer = parser.ParseData(&input, &sink);
        sink.CheckScanFrames(before);
        EXPECT_EQ(block, callerCopy) << "the caller's block was written at offset " << offset;
        offset += n;
    }
    result.frames = sink.frames;
    return result;
}

void ExpectFrames(const std::vector<SeenFrame>& expected, const std::vector<SeenFrame>& got)
{
    // Stops here on a different count, since the loop indexes both lists by the expected size.
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(expected[i].type, got[i].type);
        EXPECT_EQ(expected[i].frameLength, got[i].frameLength);
        EXPECT_EQ(expected[i].bodyLength, got[i].bodyLength);
        EXPECT_EQ(expected[i].frameFilePos, got[i].frameFilePos);
        EXPECT_EQ(expected[i].bodyFilePos, got[i].bodyFilePos);
        EXPECT_TRUE(expected[i].body == got[i].body);
    }
}

TEST(StreamParseBaseScan, SameFramesHoweverTheStreamIsCut)
{
    const Fixture fx = MakeFixture();
    struct Case {
        std::string name;
        std::vector<size_t> sizes;
    };
    std::vector<Case> cases = {
        {"whole", {fx.stream.size()}},
        {"1", {1}},
        {"3", {3}},
        {"188", {188}},
        {"4095", {4095}},
        {"4096", {4096}},
        {"102400", {102400}},
    };
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        remuxel_test::Rng rng(seed);
        Case c{"random" + std::to_string(seed), {}};
        for (int i = 0; i < 200; ++i) {
            // Odd seeds give small blocks, so heads and length fields are cut often; even seeds
            // give large ones that can hold many frames.
            c.sizes.push_back(1 + rng.below(seed % 2 ? 64 : 30000));
        }
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanResult r = Feed(fx.stream, c.sizes);
        ExpectFrames(fx.expected, r.frames);
    }
}

// One input, one scan.
struct OneScan {
    CLogicData input;
    TestFramedParser parser;
    // Must be declared after input, whose address it takes: members are initialised in order of
    // declaration.
    CollectingSink sink{&input};
    int answer = 0;

    explicit OneScan(const std::string& bytes)
    {
        EXPECT_EQ(LQ_SUCCESS, input.InputData(reinterpret_cast<const uint8_t*>(bytes.data()),
                                              static_cast<int>(bytes.size())));
        answer = parser.ParseData(&input, &sink);
    }
    std::string Remain()
    {
        uint8_t* data = nullptr;
        int length = 0;
        EXPECT_EQ(LQ_SUCCESS, input.GetRemainData(&data, &length));
        // Built with an explicit length, because the remainder can hold zero bytes from a length
        // field.
        return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    }
};

TEST(StreamParseBaseScan, WhatAScanKeepsForTheNextInput)
{
    struct Case {
        const char* name;
        std::string bytes;
        size_t frames;
        int answer;
        std::string remain;
    };
    const std::string known = std::string("LQFD\0\0\0\2", 8) + "yz";
    // Strings with zeros in them are given their length. The literal is split after \x09 because
    // a, b and c are hex digits and would otherwise be read as part of the escape.
    const Case cases[] = {
        {"no head: the last four bytes", "abcdefgh", 0, LQ_SUCCESS, "efgh"},
        {"head cut by the end", "abcdefLQF", 0, LQ_SUCCESS, "fLQF"},
        {"incomplete frame: from its head", std::string("xyLQFV\0\0\0\x09" "abc", 13), 0, LQ_SUCCESS,
         std::string("LQFV\0\0\0\x09" "abc", 11)},
        {"open frame without its end: from its head", "xyzLQFUabcdefgh", 0, LQ_SUCCESS, "LQFUabcdefgh"},
        {"frame at the very end: nothing", "ab" + known, 1, LQ_SUCCESS, ""},
        {"frame then two bytes: those bytes only", known + "ab", 1, LQ_SUCCESS, "ab"},
        {"frame then five bytes: the last four", known + "abcde", 1, LQ_SUCCESS, "bcde"},
        // Fewer than four bytes are all kept: they may begin a head.
        {"three bytes", "LQF", 0, LQ_SUCCESS, "LQF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneScan scan(c.bytes);
        EXPECT_EQ(c.frames, scan.sink.frames.size());
        EXPECT_EQ(c.answer, scan.answer);
        EXPECT_EQ(c.remain, scan.Remain());
    }
}

// The open frame starts at 2 and has 4 head and 7 body bytes, so 16 - 2 - 3 = 11. The head that
// ends it is not used up: it starts the data frame at 13, whose single body byte lies at 21.
TEST(StreamParseBaseScan, FrameOfUnknownLengthEndsBeforeTheNextHead)
{
    // The end code's last byte is at e = 16; the frame is e - start - 3 long.
    OneScan scan(std::string("xxLQFUabcdefgLQFD\0\0\0\1\0", 23));
    ASSERT_EQ(2u, scan.sink.frames.size());
    EXPECT_EQ(11, scan.sink.frames[0].frameLength);
    EXPECT_EQ(2, scan.sink.frames[0].frameFilePos);
    EXPECT_EQ(FRAME_TYPE_DATA, scan.sink.frames[1].type);
    EXPECT_EQ(13, scan.sink.frames[1].frameFilePos);
    EXPECT_EQ(std::vector<uint8_t>{0}, scan.sink.frames[1].body);
}

TEST(StreamParseBaseScan, NullArgumentsAnswer6)
{
    CLogicData input;
    TestFramedParser parser;
    CollectingSink sink(&input);
    EXPECT_EQ(LQ_BAD_PARAMETER, parser.ParseData(nullptr, &sink));
    EXPECT_EQ(LQ_BAD_PARAMETER, parser.ParseData(&input, nullptr));
}

TEST(FrameHelper, KeyFrameParametersCarryToTheFramesAfterIt)
{
    CFrameHelper helper;
    FrameRecord p{};
    p.frameType = FRAME_TYPE_VIDEO;
    p.subType = FRAME_SUBTYPE_P;
    p.width = 99;
    helper.ApplyKeyFrameInfo(&p);
    // The 99 set above is replaced, so a frame's own width does not survive when there is no key
    // frame to take it from.
    EXPECT_EQ(0, p.width);  // before any key frame
    EXPECT_EQ(0, p.rate);

    FrameRecord key{};
    key.frameType = FRAME_TYPE_VIDEO;
    key.subType = FRAME_SUBTYPE_I;
    key.encodeType = 4;
    key.width = 704;
    key.height = 576;
    key.deinterlace = 1;
    helper.ApplyKeyFrameInfo(&key);
    // The key frame came with rate 0 and is given 25 itself; the checks below show that the same
    // value is carried to the later frame.
    EXPECT_EQ(25, key.rate);

    helper.ApplyKeyFrameInfo(&p);
    EXPECT_EQ(4, p.encodeType);
    EXPECT_EQ(704, p.width);
    EXPECT_EQ(576, p.height);
    EXPECT_EQ(1, p.deinterlace);
    EXPECT_EQ(25, p.rate);
}

}  // namespace
