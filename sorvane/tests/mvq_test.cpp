// The MVQ writer: golden frames written out byte by byte, the extension
// records and their 255-byte rule, check types, times and dates, the
// enciphered span (checked against openssl), data frames, the packet modes,
// and the frames it must refuse rather than write wrongly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <vector>

#include "Memory/CPacket.h"
#include "Memory/PacketInternal.h"
#include "SVTime.h"
#include "SorvaneAPI.h"
#include "SorvaneTestSupport.h"
#include "mvqpacket/CMvqPacket.h"

using remuxel_test::hex;
using remuxel_test::unhex;
using Tavemo::Memory::CPacket;
using Tavemo::Sorvane::CMvqPacket;
using Tavemo::Sorvane::SVPackageSetup;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int64_t kNow = 1609556645;            // 2021-01-02 03:04:05 UTC
// Packed dates hold, from the top bit down, the years since 2000 in 6 bits, the month in 4, the
// day in 5, the hour in 5, the minute in 6 and the second in 6. This value splits into 21, 1, 2,
// 3, 4, 5. It states the same instant as kNow, so the two must change together.
constexpr uint32_t kNowPacked = 0x54443105;
constexpr uint32_t kFrameTime = 1584362096;     // 2020-03-16 12:34:56 UTC
constexpr uint32_t kFrameTimePacked = 0x50E0C8B8;

// Time stands still under this clock, so a date that moves on within a test comes from the frames'
// time stamps and not from the machine.
int64_t FixedClock() { return kNow; }

// Pins the two outside inputs that could change a frame's bytes, the clock and the time zone, so
// that whole frames can be compared with constants.
class MvqWriter : public testing::Test {
protected:
    void SetUp() override
    {
        // The expected date fields are in UTC; on a machine in another zone a conversion to local
        // time would shift them. tzset makes the C library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        Tavemo::Sorvane::SetClockForTest(&FixedClock);
    }
    // Takes FixedClock out again, so that it does not stay installed for tests that run later in
    // the same process.
    void TearDown() override { Tavemo::Sorvane::SetClockForTest(nullptr); }
};

// The frames handed to the output callbacks, one block per frame.
struct Frames {
    // frames[i] and infos[i] come from the same callback call, so the tests can use one index for
    // both.
    std::vector<Bytes> frames;
    std::vector<SVOutputInfo> infos;
    // Static because the API takes a plain function pointer; the Frames object comes back through
    // user. The two offset checks hold the writer to plain appending, with no seeking back to
    // patch a length. Bytes and description are copied, so the tests can look at them after the
    // call has returned.
    static int32_t OutputEx(const SVOutputData* block, const SVOutputInfo* info, void* user)
    {
        auto* self = static_cast<Frames*>(user);
        EXPECT_EQ(block->offset_type, static_cast<uint32_t>(SV_OFFSET_CURRENT));
        EXPECT_EQ(block->offset, 0);
        self->frames.emplace_back(block->data, block->data + block->length);
        self->infos.push_back(*info);
        return 0;
    }
};

// Drives one writer through the C API and collects its output. The handle is given the address of
// out, so a Writer must stay where it was built; a copy would also destroy the same handle a
// second time.
struct Writer {
    Frames out;
    SVHandle handle = nullptr;
    explicit Writer(SVPackageType kind = SV_PACKAGE_MVQ)
    {
        SVCreateParam p{};
        p.size = sizeof p;
        p.user = &out;
        p.outputEx = &Frames::OutputEx;
        handle = SV_CreateHandle(kind, &p);
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // creation is recorded here and the test runs on.
        EXPECT_NE(handle, nullptr);
    }
    // The body runs before the members are destroyed, so out still exists if closing the handle
    // calls back.
    ~Writer() { SV_DestroyHandle(handle); }
    SVResult Push(const SVFrameInfo& f) { return SV_InputFrame(handle, &f); }
};

// Sub type 0 is a key frame; the tests pass 1 for a P frame and 2 for a B frame. The default size
// divided by 8 gives 240 and 135, which fit the short picture record, and 25 frames a second puts
// counted time stamps 40 ms apart.
SVFrameInfo Video(const Bytes& payload, int32_t sub = 0, int32_t width = 1920, int32_t height = 1080)
{
    SVFrameInfo f = sorvane_test::MakeFrame(SV_FRAME_VIDEO, sub, 4, payload, 0);
    f.width = width;
    f.height = height;
    f.frame_rate = 25;
    return f;
}

// The defaults come out as the record 83 01 0E 02: one channel, codec 14, rate index 2.
SVFrameInfo Audio(const Bytes& payload, int32_t encodetype = 14, int32_t rate = 8000)
{
    SVFrameInfo f = sorvane_test::MakeFrame(SV_FRAME_AUDIO, 0, encodetype, payload, 0);
    f.samplespersec = rate;
    f.channels = 1;
    f.bitspersample = 16;
    return f;
}

SVFrameInfo Data(const Bytes& payload, int32_t sub)
{
    return sorvane_test::MakeFrame(SV_FRAME_EXTENSION, sub, 0, payload, 0);
}

// Does no range check: the caller must make sure that four bytes exist from at. The casts come
// before the shifts because a byte promoted to int and shifted by 24 could reach the sign bit.
uint32_t LE32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A frame taken apart by the layout: header fields, records by tag, payload.
struct Parsed {
    uint8_t type = 0, sub = 0, channel = 0;
    uint32_t sequence = 0, total = 0, date = 0;
    uint16_t timestamp = 0;
    uint8_t extLength = 0;
    std::vector<std::pair<uint8_t, Bytes>> records;
    Bytes payload;
    // Returns the first record with the tag, its tag byte included, or null if there is none. The
    // pointer leads into this Parsed, so a test that keeps it must keep the Parsed in a variable
    // too; used on a temporary it holds until the end of that statement.
    const Bytes* record(uint8_t tag) const
    {
        for (const auto& r : records)
            if (r.first == tag)
                return &r.second;
        return nullptr;
    }
};

// Reads 24 header bytes, the extension area, the payload and an 8-byte trailer, and checks the
// fixed parts on the way, so each test that parses a frame also tests its framing. It uses EXPECT
// because a function that returns a value cannot use ASSERT.
Parsed Parse(const Bytes& f)
{
    Parsed p;
    EXPECT_GE(f.size(), 32u);
    // 32 bytes are the header and trailer with nothing between them. Anything shorter would be
    // read out of range below, so an empty result goes back after the failure is recorded.
    if (f.size() < 32)
        return p;
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 4), (Bytes{'Q', 'X', 'A', 'V'}));
    p.type = f[4];
    p.sub = f[5];
    p.channel = f[6];
    EXPECT_EQ(f[7], 0);
    p.sequence = LE32(f, 8);
    p.total = LE32(f, 12);
    p.date = LE32(f, 16);
    p.timestamp = static_cast<uint16_t>(f[20] | f[21] << 8);
    p.extLength = f[22];
    uint8_t sum = 0;
    // The header sum is the low byte of the sum of bytes 0 to 22. In the golden key frame they add
    // up to 1332, or 0x534, so byte 23 holds 0x34.
    for (int i = 0; i < 23; ++i)
        sum = static_cast<uint8_t>(sum + f[i]);
    EXPECT_EQ(f[23], sum) << "header sum";
    EXPECT_EQ(p.total, f.size());
    EXPECT_EQ(Bytes(f.end() - 8, f.end() - 4), (Bytes{'q', 'x', 'a', 'v'}));
    EXPECT_EQ(LE32(f, f.size() - 4), p.total) << "trailer length";
    // Records have no common length field, so a reader must know the size from the tag. A new kind
    // of record needs an entry here, or the walk below stops at it.
    const std::map<uint8_t, size_t> sizes = {{0x80, 4}, {0x81, 4}, {0x82, 8}, {0x83, 4}, {0x8C, 8},
                                             {0x88, 8}, {0x91, 8}, {0x9A, 8}, {0x95, 8}, {0x8B, 4},
                                             {0x92, 8}, {0x96, 4}, {0x94, 4}};
    for (size_t at = 24; at < 24u + p.extLength;) {
        const uint8_t tag = f[at];
        size_t size = 0;
        // Two records have a variable size. 0x99 has 8 bytes and then 16 for each cell of its
        // grid, so 3 by 4 gives 8 + 16 * 12 = 200. 0xB1 states its whole size in its second byte,
        // tag and size byte included.
        if (tag == 0x99)
            size = 8 + 16 * f[at + 1] * f[at + 2];
        else if (tag == 0xB1)
            size = f[at + 1];
        else if (sizes.count(tag))
            size = sizes.at(tag);
        // Without a size the next record cannot be found, and adding 0 would keep the loop on the
        // same byte for good.
        EXPECT_GT(size, 0u) << "unknown tag " << int(tag);
        if (size == 0)
            break;
        p.records.emplace_back(tag, Bytes(f.begin() + at, f.begin() + at + size));
        at += size;
    }
    // The payload's start depends on the area's length byte, so a wrong length shows up as a
    // shifted payload even where the records look right.
    p.payload.assign(f.begin() + 24 + p.extLength, f.end() - 8);
    return p;
}

// The common reflected CRC-32: start with all ones, work from the low bit, invert at the end. 0u -
// (crc & 1) is all ones when the low bit is set and 0 otherwise, so it selects the polynomial
// without a branch. It shares no code with the writer, which makes it a separate check on the
// writer's values.
uint32_t RefCrc32(const Bytes& b)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t v : b) {
        crc ^= v;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Enciphers with the openssl program as an outside reference. The input must be a whole number of
// 16-byte blocks, because -nopad turns padding off. The key's length picks the cipher: 16 bytes
// give aes-128.
Bytes OpensslEcb(const Bytes& in, const Bytes& key)
{
    remuxel_test::TempDir dir("ecb");
    remuxel_test::writeFile(dir.file("in"), in);
    auto r = remuxel_test::runProcess({"openssl", "enc", "-aes-" + std::to_string(key.size() * 8) + "-ecb", "-nopad",
                                       "-K", hex(key), "-in", dir.file("in"), "-out", dir.file("out")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return remuxel_test::readFile(dir.file("out"));
}

// Five bytes make one full 32-bit word and a tail of one byte, so the check values also cover how
// a short last word is handled.
const Bytes kFive = {1, 2, 3, 4, 5};

}  // namespace

// ------------------------------------------------------------ golden frames

TEST_F(MvqWriter, GoldenKeyFrame)
{
    Writer w;
    SVFrameInfo f = Video(kFive);
    f.time = kFrameTime;
    ASSERT_EQ(w.Push(f), SV_OK);
    ASSERT_EQ(w.out.frames.size(), 1u);
    // The total 0x35 is 24 + 16 + 5 + 8 = 53, and it appears again at the end of the trailer. The
    // extension length 0x10 is 4 + 4 + 8 for the three records. Numbers are little-endian: the
    // date 0x50E0C8B8 is stored as b8 c8 e0 50.
    EXPECT_EQ(hex(w.out.frames[0]),
              "51584156fd00010001000000350000" "00b8c8e050" "0000" "10" "34"  // header
              "8002f087" "81000819" "8806020304000000"                        // picture, format, check
              "0102030405" "7178617635000000");                               // payload, trailer
    const SVOutputInfo& info = w.out.infos[0];
    EXPECT_EQ(info.valid, 1);
    EXPECT_EQ(info.one, 1);
    EXPECT_EQ(info.encodetype, 4);
    EXPECT_EQ(info.u.video.width, 1920);
    EXPECT_EQ(info.u.video.frame_rate, 25);
    // The description gives the date as separate bytes, with the year counted from 2000.
    EXPECT_EQ(Bytes(info.u.video.date, info.u.video.date + 6), (Bytes{20, 3, 16, 12, 34, 56}));
}

TEST_F(MvqWriter, CheckTypes)
{
    struct Case {
        const char* name;
        uint8_t extCheckType;  // check type + 1; 0 keeps the default
        uint8_t disabled;
        bool present;
        uint8_t type;
        uint32_t value;
    };
    // The payload 01 02 03 04 05 is read as the little-endian words 0x04030201 and 0x00000005, the
    // tail filled up with zeros. Their sum is 0x04030206 and their exclusive or 0x04030204. An
    // unknown type is still written to the record, with the value 0.
    const Case cases[] = {
        {"default: word sum", 0, 0, true, 0, 0x04030206},
        {"type 0: word sum", 1, 0, true, 0, 0x04030206},
        {"type 1: word xor", 2, 0, true, 1, 0x04030204},
        {"type 2: CRC-32", 3, 0, true, 2, 0x470B99F4},
        {"another type: 0", 6, 0, true, 5, 0},
        {"switched off", 0, 1, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Writer w;
        SVHeaderInfo h{};
        h.size = sizeof h;
        h.ext_check_type = c.extCheckType;
        h.ext_check_disabled = c.disabled;
        ASSERT_EQ(SV_CreateHeader(w.handle, &h), SV_OK);
        ASSERT_EQ(w.Push(Video(kFive)), SV_OK);
        ASSERT_EQ(w.out.frames.size(), 1u);
        const Parsed p = Parse(w.out.frames[0]);
        const Bytes* check = p.record(0x88);
        ASSERT_EQ(check != nullptr, c.present);
        // Switching the check off removes its 8-byte record altogether instead of writing a zero:
        // 53 - 8 = 45.
        EXPECT_EQ(w.out.frames[0].size(), c.present ? 53u : 45u);
        if (check) {
            EXPECT_EQ(LE32(*check, 1), c.value);
            EXPECT_EQ((*check)[7], c.type);
        }
    }
    EXPECT_EQ(RefCrc32(kFive), 0x470B99F4u) << "the table's CRC-32 value, computed bit by bit";
}

TEST_F(MvqWriter, ExtensionAreaStaysWithin255Bytes)
{
    // Twelve entries match the 3 by 4 grid set below, which is what makes the block record 200
    // bytes long.
    std::vector<SVBlockEntry> blocks(12, SVBlockEntry{1, 2, 3, 4, 5, 0});
    const Bytes custom1 = {'A'};
    const Bytes custom2 = {'A', 'B'};
    struct Case {
        const char* name;
        const Bytes* custom;
        size_t area;
        bool customRecord;
    };
    // picture 4 + format 4 + fisheye 16 + check 8 + blocks 200 + rotation 4 +
    // vendor 8 + channels 4 + layers 4 = 252; custom data adds L = n + 2.
    const Case cases[] = {
        {"one byte of custom data fills the area to 255", &custom1, 255, true},
        {"two bytes would pass 255: that record is left out", &custom2, 252, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Writer w;
        SVFrameInfo f = Video(kFive);
        f.fisheye_install_style = 1;
        f.block_list_present = 1;
        f.n_slice = 3;
        f.m_slice = 4;
        f.block_list = blocks.data();
        f.rotationangle = 90;
        f.tpcompanytype = 7;
        f.matotalchannels = 2;
        f.ext_value1 = 1;
        f.custom_data = c.custom->data();
        // This record's size is the data plus two bytes for tag and size: one byte of data gives
        // 252 + 3 = 255, two give 252 + 4 = 256, which the header's single length byte cannot
        // hold.
        f.custom_data_length = static_cast<uint32_t>(c.custom->size());
        ASSERT_EQ(w.Push(f), SV_OK);
        const Parsed p = Parse(w.out.frames.at(0));
        EXPECT_EQ(p.extLength, c.area);
        EXPECT_EQ(p.record(0xB1) != nullptr, c.customRecord);
        EXPECT_NE(p.record(0x99), nullptr);
        // Leaving a record out must also leave it out of the area's length; otherwise the payload
        // would be cut at the wrong place.
        EXPECT_EQ(p.payload, kFive);
    }
    {
        SCOPED_TRACE("a record that does not fit is skipped, later ones still go in");
        Writer w;
        std::vector<SVBlockEntry> many(15, SVBlockEntry{});
        SVFrameInfo f = Video(kFive);
        f.fisheye_install_style = 1;  // 32 bytes so far
        f.block_list_present = 1;
        f.n_slice = 15;
        f.m_slice = 1;  // 248 bytes: does not fit
        f.block_list = many.data();
        f.rotationangle = 90;
        ASSERT_EQ(w.Push(f), SV_OK);
        // The 32 bytes and the 248 of the block record would make 280. The push still succeeds,
        // and the 4-byte rotation record, which comes later, finds room.
        const Parsed p = Parse(w.out.frames.at(0));
        EXPECT_EQ(p.record(0x99), nullptr);
        EXPECT_NE(p.record(0x8B), nullptr);
    }
}

// ------------------------------------------------------------ behaviour

TEST_F(MvqWriter, KindsThreeAndNineteenWriteTheSameBytes)
{
    // Both writers get the same frames in the same order under the fixed clock, so sequence
    // numbers, time stamps and dates must agree as well as the records.
    Writer a(SV_PACKAGE_MVQ), b(SV_PACKAGE_MVQ2);
    for (Writer* w : {&a, &b}) {
        ASSERT_EQ(w->Push(Video(kFive)), SV_OK);
        ASSERT_EQ(w->Push(Video(kFive, 1)), SV_OK);
        ASSERT_EQ(w->Push(Audio(kFive)), SV_OK);
    }
    EXPECT_EQ(a.out.frames, b.out.frames);
}

TEST_F(MvqWriter, VideoSequenceTimestampsAndPictureRecords)
{
    Writer w;
    // A refused frame must not use up a sequence number: the key frame that follows is checked to
    // be number 1.
    EXPECT_EQ(w.Push(Video(kFive, 1)), SV_ERR_PARAM) << "a P frame before any key frame";
    EXPECT_TRUE(w.out.frames.empty());
    ASSERT_EQ(w.Push(Video(kFive)), SV_OK);
    ASSERT_EQ(w.Push(Video(kFive, 1)), SV_OK);
    SVFrameInfo p30 = Video(kFive, 1);
    p30.frame_rate = 30;
    ASSERT_EQ(w.Push(p30), SV_OK);
    SVFrameInfo b = Video(kFive, 2);
    ASSERT_EQ(w.Push(b), SV_OK);
    ASSERT_EQ(w.out.frames.size(), 4u);

    // Without a time stamp of its own a frame gets (sequence - 1) * 1000 / rate, so the four
    // frames at 25 a second stand at 0, 40, 80 and 120 ms.
    const Parsed key = Parse(w.out.frames[0]);
    EXPECT_EQ(key.type, 0xFD);
    EXPECT_EQ(key.sequence, 1u);
    EXPECT_EQ(key.timestamp, 0);
    EXPECT_EQ(key.channel, 1);
    EXPECT_EQ(key.date, kNowPacked) << "no own time: the clock";
    // The short picture record holds width and height divided by 8: 1920 / 8 = 240 and 1080 / 8 =
    // 135.
    EXPECT_EQ(*key.record(0x80), (Bytes{0x80, 2, 240, 135}));
    EXPECT_EQ(*key.record(0x81), (Bytes{0x81, 0, 8, 25}));

    const Parsed p = Parse(w.out.frames[1]);
    EXPECT_EQ(p.type, 0xFC);
    EXPECT_EQ(p.timestamp, 40);
    EXPECT_EQ(p.record(0x81), nullptr);

    const Parsed p2 = Parse(w.out.frames[2]);
    // A P frame with a different rate carries a format record with its own 30, but the counted
    // times go on in steps of 40 ms.
    EXPECT_EQ(p2.timestamp, 80) << "the stored rate stays 25";
    ASSERT_NE(p2.record(0x81), nullptr);
    EXPECT_EQ(*p2.record(0x81), (Bytes{0x81, 0, 8, 30}));
    EXPECT_EQ(p2.record(0x80), nullptr);

    const Parsed bFrame = Parse(w.out.frames[3]);
    EXPECT_EQ(bFrame.type, 0xFE);
    EXPECT_EQ(bFrame.timestamp, 120);

    // Sizes that are not multiples of 8 below 2048 take the 8-byte record.
    for (auto size : {std::pair<int, int>{2048, 1536}, std::pair<int, int>{1366, 768}}) {
        SCOPED_TRACE(size.first);
        Writer w2;
        ASSERT_EQ(w2.Push(Video(kFive, 0, size.first, size.second)), SV_OK);
        const Parsed q = Parse(w2.out.frames.at(0));
        ASSERT_NE(q.record(0x82), nullptr);
        // 2048 / 8 = 256 no longer fits a byte, and 1366 / 8 is not whole, so the short record
        // could hold neither. This one stores the full sizes as 16-bit little-endian numbers in
        // bytes 4 to 7.
        const Bytes& r = *q.record(0x82);
        EXPECT_EQ(r[4] | r[5] << 8, size.first);
        EXPECT_EQ(r[6] | r[7] << 8, size.second);
        EXPECT_EQ(q.record(0x80), nullptr);
    }

    // The 16-bit time stamp wraps after 65536 ms; the description keeps the
    // frame's own time stamp.
    Writer w3;
    SVFrameInfo late = Video(kFive);
    late.sequence = 1640;  // (1640 - 1) * 40 = 65560
    ASSERT_EQ(w3.Push(late), SV_OK);
    // 65560 - 65536 = 24.
    EXPECT_EQ(Parse(w3.out.frames.at(0)).timestamp, 24);
    SVFrameInfo own = Video(kFive, 1);
    own.timestamp = 70000;
    ASSERT_EQ(w3.Push(own), SV_OK);
    // The header keeps the low 16 bits, 4464, while the description below still reports 70000. The
    // sequence goes on from the 1640 that the frame before had set.
    EXPECT_EQ(Parse(w3.out.frames.at(1)).timestamp, 70000 - 65536);
    EXPECT_EQ(Parse(w3.out.frames.at(1)).sequence, 1641u);
    EXPECT_EQ(w3.out.infos.at(1).pts, 70000);
}

TEST_F(MvqWriter, FrameTypeBytes)
{
    struct Case {
        int32_t sub, encodetype;
        uint8_t type, subByte;
    };
    const Case cases[] = {
        {0, 4, 0xFD, 0}, {18, 4, 0xFD, 1}, {20, 4, 0xFD, 2}, {1, 4, 0xFC, 0}, {19, 4, 0xFC, 1},
        {2, 4, 0xFE, 0}, {8, 4, 0x00, 0},  {3, 4, 0x00, 0},  {1, 3, 0xFB, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sub << "/" << c.encodetype);
        Writer w;
        // A P or B frame is refused before a key frame, so a key frame goes first and the frame
        // under test is the second one written.
        ASSERT_EQ(w.Push(Video(kFive)), SV_OK);
        SVFrameInfo f = Video(kFive, c.sub);
        f.encodetype = c.encodetype;
        ASSERT_EQ(w.Push(f), SV_OK);
        const Parsed p = Parse(w.out.frames.at(1));
        EXPECT_EQ(p.type, c.type);
        EXPECT_EQ(p.sub, c.subByte);
    }
}

TEST_F(MvqWriter, AudioRecords)
{
    struct Case {
        const char* name;
        int32_t encodetype, rate, bitrate;
        Bytes record;
    };
    // The fourth byte of a 0x83 record is an index into a table of sample rates, 0 for a rate that
    // is not listed; such a frame is still written. With a bit rate the expected bytes hold two
    // records in a row: four bytes of 0x83, then eight of 0x8C, which repeat channels, codec and
    // rate index.
    const std::vector<Case> cases = {
        {"A-law 8 kHz mono", 14, 8000, 0, {0x83, 1, 14, 2}},
        {"mu-law is written as 10", 22, 8000, 0, {0x83, 1, 10, 2}},
        {"12 kHz is not in the table", 14, 12000, 0, {0x83, 1, 14, 0}},
        {"64 kHz is the last entry", 26, 64000, 0, {0x83, 1, 26, 13}},
        {"with a bit rate", 26, 48000, 128000, {0x83, 1, 26, 9, 0x8C, 8, 1, 26, 9, 14, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Writer w;
        SVFrameInfo f = Audio(kFive, c.encodetype, c.rate);
        f.bitrate = c.bitrate;
        ASSERT_EQ(w.Push(f), SV_OK);
        const Parsed p = Parse(w.out.frames.at(0));
        EXPECT_EQ(p.type, 0xF0);
        EXPECT_EQ(*p.record(0x83), Bytes(c.record.begin(), c.record.begin() + 4));
        if (c.bitrate) {
            EXPECT_EQ(*p.record(0x8C), Bytes(c.record.begin() + 4, c.record.end()));
        }
        EXPECT_EQ(w.out.infos[0].u.audio.bitspersample, 16);
    }
}

TEST_F(MvqWriter, DatesAndSystemTime)
{
    Writer w;
    SVHeaderInfo h{};
    h.size = sizeof h;
    // With this set, a frame's own time is left out of both the header's date and the date bytes
    // of the description.
    h.use_system_time = 1;
    ASSERT_EQ(SV_CreateHeader(w.handle, &h), SV_OK);
    const Bytes x = {'x'};
    SVFrameInfo data = Data(x, 0);
    ASSERT_EQ(w.Push(data), SV_OK);
    SVFrameInfo video = Video(kFive);
    video.time = kFrameTime;  // ignored: the clock rules
    ASSERT_EQ(w.Push(video), SV_OK);
    SVFrameInfo audio = Audio(kFive);
    ASSERT_EQ(w.Push(audio), SV_OK);
    ASSERT_EQ(w.out.frames.size(), 3u);
    EXPECT_EQ(Parse(w.out.frames[0]).date, kNowPacked) << "data: the first reading of the clock";
    EXPECT_EQ(Parse(w.out.frames[1]).date, kNowPacked);
    EXPECT_EQ(Parse(w.out.frames[2]).date, kNowPacked) << "audio follows the video's reading";
    EXPECT_EQ(w.out.infos[1].u.video.date[0], 0) << "no own time, no date bytes";

    Writer own;
    SVFrameInfo a = Audio(kFive);
    a.time = kFrameTime;
    ASSERT_EQ(own.Push(a), SV_OK);
    EXPECT_EQ(Parse(own.out.frames.at(0)).date, kFrameTimePacked);
    EXPECT_EQ(Bytes(own.out.infos[0].u.audio.date, own.out.infos[0].u.audio.date + 6),
              (Bytes{20, 3, 16, 12, 34, 56}));
}

// Frames without a time of their own are dated by the first clock reading
// and their times on the stream's clock after it, so that a reader can count
// the turns of the 16-bit times from the dates: across a recording longer
// than a turn, across a jump of the clock by 43 s (more than half a turn),
// across the wrap of the 32-bit times and with the system's time asked for.
TEST_F(MvqWriter, DatesWithoutOwnTimeFollowTheStreamsClock)
{
    enum Kind { kVideo, kAudio, kData };
    struct Step {
        Kind kind;
        // 0 stands for no time stamp, in which case the writer works out the frame's place itself.
        uint32_t timestamp;  // 0: none
        uint32_t time;       // the frame's own time, 0: none
        int64_t seconds;     // its date: seconds past the clock's reading, or the own time when it counts
    };
    constexpr uint32_t kStart = 4294966000u;  // 1296 ms before the 32-bit times wrap
    const struct {
        const char* name;
        bool systemTime;
        // Dates count whole seconds from the stream's first time stamp. In the first row that is
        // 5000, so 5960 is 960 ms on and still second 0, while 6000 is second 1 and 82960 is 77.96
        // s, so 77. A frame with its own time does not move the base: 140010 after it gives 135.
        // Across the 32-bit wrap, 704 is 1296 + 704 = 2000 ms after the start, so 2.
        std::vector<Step> steps;
    } rows[] = {
        {"a recording longer than a turn, with a 43 s jump",
         false,
         {{kData, 0, 0, 0},
          {kVideo, 5000, 0, 0},
          {kAudio, 5020, 0, 0},
          {kVideo, 5960, 0, 0},
          {kVideo, 6000, 0, 1},
          {kAudio, 0, 0, 1},  // where the pictures stand
          {kVideo, 40000, 0, 35},
          {kVideo, 83000, 0, 78},  // 43 s on
          {kVideo, 82960, 0, 77},  // a picture shown before the one decoded before it
          {kAudio, 83010, 0, 78},
          {kVideo, 140000, kFrameTime, kFrameTime},
          {kData, 140010, 0, 135},
          {kVideo, 140040, 0, 135}}},
        {"the 32-bit times wrap", false, {{kVideo, kStart, 0, 0}, {kVideo, 704, 0, 2}, {kAudio, 65000, 0, 66}}},
        {"the system's time", true,
         {{kVideo, 1000, kFrameTime, 0}, {kVideo, 45000, 0, 44}, {kAudio, 70000, kFrameTime, 69}}},
        {"times only counted from the rate", false, {{kVideo, 0, 0, 0}, {kData, 5000, 0, 5}, {kVideo, 0, 0, 0}}},
    };
    const Bytes x = {'x'};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Writer w;
        if (row.systemTime) {
            SVHeaderInfo h{};
            h.size = sizeof h;
            h.use_system_time = 1;
            ASSERT_EQ(SV_CreateHeader(w.handle, &h), SV_OK);
        }
        for (const Step& s : row.steps) {
            SVFrameInfo f = s.kind == kVideo ? Video(kFive) : s.kind == kAudio ? Audio(kFive) : Data(x, 0);
            f.timestamp = s.timestamp;
            f.time = s.time;
            ASSERT_EQ(w.Push(f), SV_OK);
        }
        ASSERT_EQ(w.out.frames.size(), row.steps.size());
        for (size_t i = 0; i < row.steps.size(); ++i) {
            const Step& s = row.steps[i];
            // kFrameTime in the seconds column marks an absolute date; other values are added to
            // the clock's reading. The two cannot be confused, as the offsets in the table stay
            // far below it.
            const int64_t date = s.seconds == kFrameTime ? kFrameTime : kNow + s.seconds;
            EXPECT_EQ(Parse(w.out.frames[i]).date, Tavemo::Sorvane::PackDateTime(date)) << "frame " << i;
        }
    }
}

TEST_F(MvqWriter, DataFrames)
{
    const Bytes text = {'h', 'e', 'l', 'l', 'o'};
    struct Case {
        int32_t sub;
        uint8_t kind;
        const char* name;  // content name of kind 6, empty for none
    };
    // Sub types 4 to 6 share kind 6 and are told apart by the name in front of the content. Those
    // without a kind of their own, 0 and 24 here, are written as kind 0 and not refused.
    const Case cases[] = {{4, 6, "TEXT"}, {5, 6, "JPEG"}, {6, 6, "BMP "}, {7, 5, ""}, {11, 15, ""}, {0, 0, ""}, {24, 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sub);
        Writer w;
        ASSERT_EQ(w.Push(Data(text, c.sub)), SV_OK);
        const Parsed p = Parse(w.out.frames.at(0));
        EXPECT_EQ(p.type, 0xF1);
        EXPECT_EQ(p.sub, c.kind);
        EXPECT_EQ(w.out.infos[0].valid, 0);
        Bytes expected = text;
        if (*c.name) {
            // The prefix is 12 bytes: the name, the CRC-32 of the content and the content's
            // length, both little-endian. CRC and length leave the prefix itself out, unlike the
            // check record, which covers it.
            Bytes prefix(c.name, c.name + 4);
            prefix.resize(12);
            const uint32_t crc = RefCrc32(text);
            for (int i = 0; i < 4; ++i) {
                prefix[4 + i] = static_cast<uint8_t>(crc >> (8 * i));
                prefix[8 + i] = static_cast<uint8_t>(text.size() >> (8 * i));
            }
            expected.insert(expected.begin(), prefix.begin(), prefix.end());
        }
        EXPECT_EQ(p.payload, expected);
        // Shifting byte i by 8 * (i % 4) adds up little-endian words with a zero-filled tail, the
        // writer's default check, without building the words.
        uint32_t sum = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            sum += uint32_t(expected[i]) << (8 * (i % 4));
        EXPECT_EQ(LE32(*p.record(0x88), 1), sum) << "check over the payload as stored, prefix included";
    }

    // A picture of 50000 bytes is written whole (it used to be dropped past
    // 4084 bytes while the call answered success).
    Writer w;
    const Bytes jpeg = remuxel_test::Rng(8).bytes(50000);
    ASSERT_EQ(w.Push(Data(jpeg, 5)), SV_OK);
    const Parsed p = Parse(w.out.frames.at(0));
    ASSERT_EQ(p.payload.size(), 50012u);
    EXPECT_EQ(Bytes(p.payload.begin() + 12, p.payload.end()), jpeg);
    EXPECT_EQ(LE32(p.payload, 4), RefCrc32(jpeg));
    EXPECT_EQ(LE32(p.payload, 8), 50000u);
}

TEST_F(MvqWriter, CustomDataIsKeptForLaterKeyFrames)
{
    Writer w;
    const Bytes custom = {'o', 's', 'd'};
    SVFrameInfo key = Video(kFive);
    key.custom_data = custom.data();
    key.custom_data_length = 3;
    ASSERT_EQ(w.Push(key), SV_OK);
    ASSERT_EQ(w.Push(Video(kFive, 1)), SV_OK);
    ASSERT_EQ(w.Push(Video(kFive)), SV_OK);
    ASSERT_EQ(w.out.frames.size(), 3u);
    // The size byte 5 is three bytes of data plus the tag and the size byte.
    EXPECT_EQ(*Parse(w.out.frames[0]).record(0xB1), (Bytes{0xB1, 5, 'o', 's', 'd'}));
    EXPECT_EQ(Parse(w.out.frames[1]).record(0xB1), nullptr);
    EXPECT_EQ(*Parse(w.out.frames[2]).record(0xB1), (Bytes{0xB1, 5, 'o', 's', 'd'}));

    // Data of 254 or 255 bytes does not fit its length byte: refused, nothing
    // written, nothing counted.
    const Bytes big(254, 'x');
    // 254 + 2 = 256 would wrap to 0 in the record's size byte, so the longest data that can be
    // described is 253 bytes.
    SVFrameInfo tooBig = Video(kFive);
    tooBig.custom_data = big.data();
    tooBig.custom_data_length = 254;
    EXPECT_EQ(w.Push(tooBig), SV_ERR_PARAM);
    tooBig.custom_data_length = 255;
    EXPECT_EQ(w.Push(tooBig), SV_ERR_PARAM);
    EXPECT_EQ(w.out.frames.size(), 3u);
    ASSERT_EQ(w.Push(Video(kFive)), SV_OK);
    // Three frames were written before the two refusals, so this one must be number 4. It must
    // also still carry the first data: a refused frame may not replace what is stored.
    EXPECT_EQ(Parse(w.out.frames.back()).sequence, 4u);
    EXPECT_EQ(*Parse(w.out.frames.back()).record(0xB1), (Bytes{0xB1, 5, 'o', 's', 'd'}));

    // The on-screen-display reservation reuses the stored bytes.
    Writer osd;
    SVHeaderInfo h{};
    h.osd_len_present = 1;
    h.osd_len = 6;
    ASSERT_EQ(SV_CreateHeader(osd.handle, &h), SV_OK);
    ASSERT_EQ(osd.Push(Video(kFive)), SV_OK);
    // The reserved length of 6 counts tag and size byte, which leaves four bytes of data. Nothing
    // has been stored in this new writer, so they are zero.
    EXPECT_EQ(*Parse(osd.out.frames.at(0)).record(0xB1), (Bytes{0xB1, 6, 0, 0, 0, 0}));
}

TEST_F(MvqWriter, EncipheredSpan)
{
    if (!remuxel_test::haveProgram("openssl"))
        GTEST_SKIP();
    const Bytes key = remuxel_test::Rng(12).bytes(16);
    struct Case {
        const char* name;
        size_t payload;
        uint16_t offset;
        uint32_t length;
        uint32_t recorded;  // span length in the record; 0: no record
        uint32_t enciphered;
    };
    // The span is first cut to the payload and to 65535, and that length is recorded; whole
    // 16-byte blocks of it are then enciphered. At offset 10 of 100 bytes, 90 are recorded and 80
    // enciphered, so the last 10 stay plain. A reader must do the same rounding. If no block fits,
    // the frame goes out plain and without the record.
    const Case cases[] = {
        {"40 bytes at 0: two blocks", 100, 0, 40, 40, 32},
        {"span cut at the payload's end", 100, 10, 1000, 90, 80},
        {"span cut to 16 bits", 120000, 0, 100000, 65535, 65520},
        {"span shorter than a block", 100, 0, 15, 0, 0},
        {"offset past the payload", 100, 100, 50, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Writer w;
        ASSERT_EQ(SV_SetEncryptKey(w.handle, 0, key.data(), 16), SV_OK);
        const Bytes plain = remuxel_test::Rng(c.payload).bytes(c.payload);
        SVFrameInfo f = Video(plain);
        f.encrypt_offset = c.offset;
        f.encrypt_length = c.length;
        ASSERT_EQ(w.Push(f), SV_OK);
        const Parsed p = Parse(w.out.frames.at(0));
        const Bytes* record = p.record(0x95);
        ASSERT_EQ(record != nullptr, c.recorded != 0);
        Bytes expected = plain;
        if (record) {
            // Bytes 2 and 3 hold the offset and bytes 4 and 5 the recorded length, both
            // little-endian.
            EXPECT_EQ(*record, (Bytes{0x95, 0, static_cast<uint8_t>(c.offset), static_cast<uint8_t>(c.offset >> 8),
                                      static_cast<uint8_t>(c.recorded), static_cast<uint8_t>(c.recorded >> 8), 0, 0}));
            const Bytes blocks(plain.begin() + c.offset, plain.begin() + c.offset + c.enciphered);
            const Bytes cipher = OpensslEcb(blocks, key);
            std::copy(cipher.begin(), cipher.end(), expected.begin() + c.offset);
            // The check value covers the enciphered blocks only.
            uint32_t sum = 0;
            // Words are counted from the start of the span, not of the payload. At offset 10 the
            // two would fall differently and give another sum.
            for (size_t i = 0; i < cipher.size(); ++i)
                sum += uint32_t(cipher[i]) << (8 * (i % 4));
            EXPECT_EQ(LE32(*p.record(0x88), 1), sum);
        }
        EXPECT_EQ(p.payload, expected);
    }

    Writer w;
    EXPECT_EQ(SV_SetEncryptKey(w.handle, 0, key.data(), 20), SV_ERR_PARAM) << "a key of the wrong length";
    EXPECT_EQ(SV_SetEncryptKey(w.handle, 1, key.data(), 16), SV_ERR_PARAM) << "another key type";
    EXPECT_EQ(SV_SetEncryptKey(w.handle, 0, nullptr, 16), SV_OK) << "no key: enciphering off";
    const Bytes sevens(64, 7);
    SVFrameInfo f = Video(sevens);
    f.encrypt_length = 64;
    ASSERT_EQ(w.Push(f), SV_OK);
    // Without a key the frame's request to encipher is passed over: it is accepted, its payload
    // stays plain and no record claims otherwise.
    EXPECT_EQ(Parse(w.out.frames.at(0)).payload, Bytes(64, 7));
    EXPECT_EQ(Parse(w.out.frames.at(0)).record(0x95), nullptr);
}

TEST_F(MvqWriter, PacketAndListModes)
{
    SVPackageSetup setup;
    setup.kind = SV_PACKAGE_MVQ;
    Frames calls;
    // The writers below share this setup, so their callback output lands in the same list. The
    // tests therefore look at its last entry or compare its size before and after.
    setup.user = &calls;
    setup.outputEx = &Frames::OutputEx;
    const Bytes payload = remuxel_test::Rng(3).bytes(1001);

    CMvqPacket reference(setup);
    const SVFrameInfo frame = Video(payload);
    ASSERT_EQ(reference.InputData(&frame), SV_OK);
    ASSERT_EQ(calls.frames.size(), 1u);
    // A copy, not a reference: later callbacks append to calls.frames and may move its elements.
    const Bytes expected = calls.frames[0];

    {
        SCOPED_TRACE("packet mode");
        // A new writer starts at sequence 1 again. One that had already written a frame would give
        // other header bytes than the reference.
        CMvqPacket writer(setup);
        Bytes room(expected.size() - 1);
        CPacket small(room.data(), room.size(), Tavemo::Memory::PacketReleaseProc());
        const SVFrameInfo f = Video(payload);
        // One byte too few must be refused before anything is counted, because the same writer
        // then has to produce the reference frame with sequence 1.
        EXPECT_EQ(writer.InputData(&f, small), SV_ERR_PARAM) << "a packet too small is not written past";
        // 287 is the most that a frame can add to its payload: 24 header bytes, 255 of extension
        // area and 8 of trailer. On success the packet's size becomes that of the frame, here 24 +
        // 16 + 1001 + 8 = 1049.
        CPacket out(payload.size() + 287, 0);
        ASSERT_EQ(writer.InputData(&f, out), SV_OK);
        EXPECT_EQ(Bytes(out.getBuffer(), out.getBuffer() + out.size()), expected);
        EXPECT_EQ(calls.frames.back(), expected) << "the callback sees the packet's bytes";
    }
    {
        SCOPED_TRACE("list mode: words run across the packets");
        CMvqPacket writer(setup);
        const size_t before = calls.frames.size();
        std::deque<CPacket> list;
        // The pieces of 3, 498 and 500 bytes break at 3 and 501, neither a multiple of 4. A check
        // that started a new word with each packet would give another sum than the reference.
        for (auto range : {std::pair<size_t, size_t>{0, 3}, {3, 498}, {501, 500}}) {
            CPacket piece(range.second, 0);
            std::memcpy(piece.getBuffer(), payload.data() + range.first, range.second);
            list.push_back(piece);
        }
        SVFrameInfo f = Video(payload);
        // The payload comes from the list in this mode, so the frame needs no pointer; its
        // frame_size must still match the 1001 bytes of the pieces.
        f.frame_pointer = nullptr;
        CPacket out(payload.size() + 287, 0);
        ASSERT_EQ(writer.InputDataEx(list, &f, out), SV_OK);
        EXPECT_EQ(Bytes(out.getBuffer(), out.getBuffer() + out.size()), expected);
        EXPECT_EQ(calls.frames.size(), before) << "no callback in list mode";
        f.frame_size = 1000;
        EXPECT_EQ(writer.InputDataEx(list, &f, out), SV_ERR_PARAM) << "frame_size must equal the packets";
    }
}

TEST_F(MvqWriter, RefusedFramesAndDescriptions)
{
    Writer w;
    SVFrameInfo f = Video(kFive);
    f.encodetype = 5;
    EXPECT_EQ(w.Push(f), SV_ERR_UNSUPPORTED);
    SVFrameInfo a = Audio(kFive, 0);
    EXPECT_EQ(w.Push(a), SV_ERR_UNSUPPORTED);
    SVFrameInfo empty = Video({});
    EXPECT_EQ(w.Push(empty), SV_ERR_PARAM);
    SVFrameInfo other = Video(kFive);
    other.frame_type = 4;
    EXPECT_EQ(w.Push(other), SV_ERR_UNSUPPORTED);
    // None of the four refusals may leave output behind, not even a header.
    EXPECT_TRUE(w.out.frames.empty());

    const SVCapacityEntry* list = nullptr;
    int32_t count = 0;
    ASSERT_EQ(SV_GetPacketCapacity(w.handle, SV_CAPACITY_VIDEO, &list, &count), SV_OK);
    ASSERT_EQ(count, 8);
    EXPECT_EQ(list[0].encodetype, 4u);
    EXPECT_EQ(list[7].encodetype, 11u);
    ASSERT_EQ(SV_GetPacketCapacity(w.handle, SV_CAPACITY_AUDIO, &list, &count), SV_OK);
    ASSERT_EQ(count, 15);
    EXPECT_EQ(list[1].encodetype, 22u);
    EXPECT_EQ(SV_GetPacketCapacity(w.handle, 2, &list, &count), SV_ERR_PARAM);

    SVPackageSetup setup;
    setup.kind = SV_PACKAGE_MVQ;
    // This setup has no callback, yet the pushes below succeed; the frame is then looked at
    // through GetFrameInfo.
    CMvqPacket writer(setup);
    ASSERT_EQ(writer.GetPacketCapacityCPP(SV_CAPACITY_AUDIO, &list, &count), SV_OK);
    EXPECT_EQ(list[0].encodetype, 28u);
    SVFrameInfo audio = Audio(kFive);
    audio.time = kFrameTime;
    ASSERT_EQ(writer.InputData(&audio), SV_OK);
    SVPacketFrameInfo info{};
    ASSERT_EQ(writer.GetFrameInfo(&info), SV_OK);
    EXPECT_EQ(info.frame_type, uint32_t('A'));
    // The C++ side numbers codecs differently: the frame pushed with encode type 14 is reported as
    // 28, the same number as the first entry of its capacity list. The year is given in full here,
    // not counted from 2000.
    EXPECT_EQ(info.encode_type, 28u);
    EXPECT_EQ(info.bitspersample, 16u);
    EXPECT_EQ(info.samplespersec, 8000u);
    EXPECT_EQ(info.year, 2020u);
    EXPECT_EQ(info.second, 56u);
    EXPECT_EQ(info.status, 1u);
    const SVFrameInfo data = Data(kFive, 0);
    ASSERT_EQ(writer.InputData(&data), SV_OK);
    SVPacketFrameInfo dataInfo{};
    ASSERT_EQ(writer.GetFrameInfo(&dataInfo), SV_OK);
    // GetFrameInfo follows the latest frame, and a data frame clears the status that the audio
    // frame had set to 1.
    EXPECT_EQ(dataInfo.status, 0u);
}
