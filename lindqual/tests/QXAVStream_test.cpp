// The MVQ frame parser over frames that this test builds itself, byte by byte
// from the format (24-byte header, tagged extension records, payload, 8-byte
// trailer), not through the library's writer: one fixture per validity code,
// crafted frames whose lengths point outside the frame, the extension records,
// decryption with keys given and keys carried in the stream, and block splits.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CLogicData.h"
#include "LQErrorCode.h"
#include "LQFileAPI.h"
#include "LindqualAPI.h"
#include "ParserMethod/StreamParserTable.h"
#include "StreamAnalzyer/CQXAVStream.h"
#include "TestSupport.h"
#include "Utils/MVQLayout.h"

using namespace Tavemo::Lindqual;
using remuxel_test::hex;
using remuxel_test::unhex;

namespace {

using Bytes = std::vector<uint8_t>;

// ------------------------------------------------------------ generator

void Put16(Bytes& b, size_t at, uint32_t v)
{
    // Low byte first. The two bytes must already exist, because this writes in place and does not
    // grow the vector; callers size the record before they patch it.
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Built from two Put16 calls, low half first, so 0x12345678 is stored as 78 56 34 12. The four
// bytes from `at` must already exist.
void Put32(Bytes& b, size_t at, uint32_t v)
{
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// Joins the parts in the order given into a new vector. The order matters to the callers:
// extension records are laid out in the order in which they are listed.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Sum of the bytes read as little-endian 32-bit words, modulo 2^32, with a short last word taken
// as if padded with zeros. For 01 02 03 04 05 it is 0x04030201 + 5 = 0x04030206. The place of a
// byte within its word is counted from `from`, not from the start of the vector.
uint32_t RefWordSum(const Bytes& b, size_t from = 0, size_t n = SIZE_MAX)
{
    // Cuts the length to what is left, so the default SIZE_MAX means "to the end". `from` must not
    // be larger than the vector's size, or the subtraction would wrap to a huge count.
    n = std::min(n, b.size() - from);
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += uint32_t(b[from + i]) << (8 * (i % 4));
    return sum;
}

// The common reflected CRC-32, one bit at a time and without a table, so that the check values
// here do not come from the library under test.
uint32_t RefCrc32(const uint8_t* p, size_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // `0u - (crc & 1)` is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// 2021-06-15 10:20:30 packed: second, minute << 6, hour << 12, day << 17,
// month << 22, year - 2000 << 26.
constexpr uint32_t kDate = 30u | 20u << 6 | 10u << 12 | 15u << 17 | 6u << 22 | 21u << 26;

// Describes one frame for Frame() to write out. The defaults give a well-formed video key frame;
// the damage fields change what is written into the length, sum and trailer fields, while the
// number of bytes in the frame stays what the records and payload make it.
struct Gen {
    uint8_t type = 0xFD;  // video key frame
    uint8_t sub = 0;
    uint32_t sequence = 1;
    uint32_t date = kDate;
    uint16_t timestamp = 0;
    Bytes ext;
    Bytes payload;
    // Damage.
    int totalDelta = 0;        // header total length
    int extLengthDelta = 0;    // header byte 22
    bool badSum = false;
    bool badTrailerMagic = false;
    int trailerLengthDelta = 0;
};

// Lays out header, extension area, payload and trailer. The header fields are filled in before the
// sum is taken, so a frame with a wrong total length still has a right header sum and reaches the
// parser's later checks.
Bytes Frame(const Gen& g)
{
    Bytes f(24, 0);
    f[0] = 'Q';
    f[1] = 'X';
    f[2] = 'A';
    f[3] = 'V';
    f[4] = g.type;
    f[5] = g.sub;
    f[6] = 1;
    Put32(f, 8, g.sequence);
    const uint32_t total = static_cast<uint32_t>(24 + g.ext.size() + g.payload.size() + 8);
    // Only the header's copy of the length takes totalDelta. The trailer is written from the
    // undamaged total, so the two copies then disagree.
    Put32(f, 12, total + g.totalDelta);
    Put32(f, 16, g.date);
    Put16(f, 20, g.timestamp);
    // A single byte holds the area's length, so the records of one frame must stay within 255
    // bytes; a longer area would be written with a wrapped length.
    f[22] = static_cast<uint8_t>(g.ext.size() + g.extLengthDelta);
    uint8_t sum = 0;
    // Sum of bytes 0 to 22 modulo 256. Byte 23 holds the result and is not part of it, so this has
    // to come after the last change to the other header bytes.
    for (int i = 0; i < 23; ++i)
        sum = static_cast<uint8_t>(sum + f[i]);
    f[23] = static_cast<uint8_t>(sum + (g.badSum ? 1 : 0));
    f.insert(f.end(), g.ext.begin(), g.ext.end());
    f.insert(f.end(), g.payload.begin(), g.payload.end());
    // Four magic letters and then a 32-bit length that counts the whole frame, header and trailer
    // included. For a 3-byte payload without records it is 24 + 3 + 8 = 35.
    Bytes t = {'q', 'x', 'a', static_cast<uint8_t>(g.badTrailerMagic ? 'w' : 'v'), 0, 0, 0, 0};
    Put32(t, 4, total + g.trailerLengthDelta);
    f.insert(f.end(), t.begin(), t.end());
    return f;
}

// Records, from the format's table.
Bytes RecCheck(uint32_t value, uint8_t type)
{
    // The value sits unaligned in bytes 1 to 4 and the kind of check in the last byte. The tests
    // pair kind 0 with RefWordSum and kind 2 with RefCrc32.
    Bytes r = {0x88, 0, 0, 0, 0, 0, 0, type};
    Put32(r, 1, value);
    return r;
}
Bytes RecPicture(uint8_t deinterlaceCode, int width, int height)
{
    // Width and height are stored in units of 8 pixels, one byte for each, so 352 x 288 becomes 44
    // and 36. Sizes must be multiples of 8 and at most 2040; larger pictures use the 0x82 record
    // with 16-bit sizes.
    return {0x80, deinterlaceCode, static_cast<uint8_t>(width / 8), static_cast<uint8_t>(height / 8)};
}
Bytes RecVideoFormat(uint8_t codec, uint8_t rate)
{
    return {0x81, 0, codec, rate};
}
Bytes RecEncrypt(uint8_t algorithm, uint16_t offset, uint32_t length)
{
    // The span is counted from the start of the body: a 16-bit offset and a 32-bit length. The
    // length can therefore name far more than a frame holds, which the decryption failure test
    // makes use of.
    Bytes r = {0x95, algorithm, 0, 0, 0, 0, 0, 0};
    Put16(r, 2, offset);
    Put32(r, 4, length);
    return r;
}
Bytes RecAes256(uint8_t kind, uint32_t offset, uint32_t length, const Bytes& keyId, uint16_t keyInfo, const Bytes& iv)
{
    // Offset and length take three bytes each, low byte first. The parts add up to the 44 stored
    // in the second byte: 9 leading bytes, a 16-byte key id, 2 bytes of key check value, a 16-byte
    // IV and one closing byte. keyId and iv must each be 16 bytes for that to hold.
    Bytes r = {0xB5, 44, kind, static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
               static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
               static_cast<uint8_t>(length >> 16)};
    r.insert(r.end(), keyId.begin(), keyId.end());
    r.push_back(static_cast<uint8_t>(keyInfo));
    r.push_back(static_cast<uint8_t>(keyInfo >> 8));
    r.insert(r.end(), iv.begin(), iv.end());
    r.push_back(0);  // to the record's 44 bytes
    return r;
}

// A video key frame with a check record over its payload.
Gen KeyFrame(uint32_t sequence, const Bytes& payload)
{
    Gen g;
    g.sequence = sequence;
    g.payload = payload;
    // These records take 4 + 4 + 8 = 16 bytes, a number that the length arithmetic in other tests
    // relies on. Tests that need other records replace the whole area, and with it the check
    // record.
    g.ext = Cat({RecPicture(2, 352, 288), RecVideoFormat(8, 25), RecCheck(RefWordSum(payload), 0)});
    return g;
}

// Starts as a key frame and then swaps the type and the records. The picture and format records
// are dropped on purpose: a dependent frame gets its size, codec and rate from the key frame
// before it.
Gen PFrame(uint32_t sequence, const Bytes& payload)
{
    Gen g = KeyFrame(sequence, payload);
    g.type = 0xFC;
    g.ext = RecCheck(RefWordSum(payload), 0);
    return g;
}

// ------------------------------------------------------------ feeding

struct Got {
    // The two records are copied as they are, pointers included. Parse's input is gone by the time
    // a test looks at them, so the contents are compared through the vectors below, and data
    // pointers from a finished Parse serve for null checks.
    FrameRecord fr{};
    FrameExtRecord ext{};
    Bytes frame;
    Bytes body;
    Bytes custom, user, signature;
};

class Sink : public IFrameCallBack {
public:
    std::vector<Got> frames;
    int OnFrame(FrameRecord* fr, FrameExtRecord* ext) override
    {
        Got g;
        g.fr = *fr;
        g.ext = *ext;
        // Copies the bytes during the callback, while the parser's pointers still hold. A null
        // pointer or a length of zero or less leaves the vector empty.
        if (fr->frame && fr->frameLength > 0)
            g.frame.assign(fr->frame, fr->frame + fr->frameLength);
        if (fr->body && fr->bodyLength > 0)
            g.body.assign(fr->body, fr->body + fr->bodyLength);
        // customKind is the number of bytes here, not customLength: in the ExtensionRecords test
        // customLength is 0x1122 while the data is the two bytes "xy".
        if (ext->customData)
            g.custom.assign(ext->customData, ext->customData + ext->customKind);
        if (ext->userData)
            g.user.assign(ext->userData, ext->userData + ext->userDataLength);
        if (ext->digtalsignatureencdecptr)
            g.signature.assign(ext->digtalsignatureencdecptr,
                               ext->digtalsignatureencdecptr + ext->digtalsignatureencdeclen);
        frames.push_back(std::move(g));
        return 0;
    }
};

// Feeds the stream in pieces of the given lengths (the rest in one piece).
std::vector<Got> Parse(CQXAVStream& parser, const Bytes& stream, const std::vector<size_t>& pieces = {})
{
    // The input lives for this one call, while the parser belongs to the caller. Keys set on the
    // parser beforehand therefore apply to the whole stream.
    CLogicData input;
    Sink sink;
    size_t at = 0;
    // Runs the parser after every piece, so a frame cut between two pieces has to be kept in
    // `input` until the rest of it arrives.
    auto feed = [&](size_t n) {
        EXPECT_EQ(input.InputData(stream.data() + at, static_cast<int>(n)), 0);
        at += n;
        parser.ParseData(&input, &sink);
    };
    // A piece that would run past the end is passed over, not shortened. What is left after the
    // list goes in as one last piece, so callers may give lengths that add up to more than the
    // stream.
    for (size_t p : pieces)
        if (at + p <= stream.size())
            feed(p);
    if (at < stream.size())
        feed(stream.size() - at);
    return sink.frames;
}

// Uses a fresh parser without keys, for streams that need neither decryption nor state from an
// earlier call.
std::vector<Got> Parse(const Bytes& stream)
{
    CQXAVStream parser;
    return Parse(parser, stream);
}

std::vector<int> Validities(const std::vector<Got>& frames)
{
    std::vector<int> v;
    for (const Got& g : frames)
        v.push_back(g.fr.validity);
    return v;
}

// Enciphers with the openssl program, so the expected bytes come from outside the library. Padding
// is off: the output is as long as the input, and in the block modes ECB and CBC the input must be
// a multiple of 16 bytes. OFB takes any length.
Bytes OpensslEnc(const std::string& cipher, const Bytes& in, const Bytes& key, const Bytes& iv = {})
{
    remuxel_test::TempDir dir("enc");
    remuxel_test::writeFile(dir.file("in"), in);
    std::vector<std::string> argv = {"openssl", "enc", "-" + cipher, "-nopad", "-K", hex(key)};
    // ECB has no IV, so an empty one leaves the option out.
    if (!iv.empty())
        argv.insert(argv.end(), {"-iv", hex(iv)});
    argv.insert(argv.end(), {"-in", dir.file("in"), "-out", dir.file("out")});
    auto r = remuxel_test::runProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return remuxel_test::readFile(dir.file("out"));
}

// Builds the 16-bit value that ties a content key to its key id: the CRC-16 of the SHA-256 digest
// over marker, separator, key id, separator and key. With a 16-byte id and a 32-byte key that
// block is 51 bytes long.
uint16_t CheckValueOf(const Bytes& keyId, const Bytes& key)
{
    namespace L = Tavemo::Utils::MvqLayout;
    Bytes block = {L::kKeyCheckMarker, L::kKeyCheckSeparator};
    block.insert(block.end(), keyId.begin(), keyId.end());
    block.push_back(L::kKeyCheckSeparator);
    block.insert(block.end(), key.begin(), key.end());
    remuxel_test::TempDir dir("kcv");
    remuxel_test::writeFile(dir.file("b"), block);
    // The digest comes back as hexadecimal text. The CRC runs over its 32 raw bytes, so it is
    // turned back into binary first.
    const Bytes digest = unhex(remuxel_test::sha256sumOf(dir.file("b")));
    uint16_t crc = 0;  // CRC-16/ARC, bit by bit
    for (uint8_t b : digest) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

// A fixed seed gives the same bytes on each run. The 300 bytes are a whole number of 32-bit words,
// and together with KeyFrame's 16 bytes of records they make a frame of 24 + 16 + 300 + 8 = 348
// bytes.
const Bytes kPayload = remuxel_test::Rng(1).bytes(300);

// Exposes the frame check, to run it on frames whose bytes changed after
// they were read.
class CheckableParser : public CQXAVStream {
public:
    using CQXAVStream::BuildFrame;
    using CQXAVStream::FillFrameInfo;
};

// Data frames enciphered with the AES-256 scheme, read back by index through
// the file front end: the span is counted from the stored body (ahead of the
// data prefix, which the index entry points past), and once deciphered the
// body moves past the prefix again: each frame reads back as the indexing
// saw it.
TEST(QXAVFileRoad, EncipheredDataFramesReadBackPastTheirPrefix)
{
    if (!remuxel_test::haveProgram("openssl"))
        GTEST_SKIP();
    // The generator hands out its bytes in call order, so key, id, IV and payloads depend on the
    // order of the calls below.
    remuxel_test::Rng rng(33);
    const Bytes contentKey = rng.bytes(32);
    const Bytes keyId = rng.bytes(16);
    const Bytes bodyIv = rng.bytes(16);
    const uint16_t check = CheckValueOf(keyId, contentKey);
    struct Case {
        uint8_t sub;   // header sub byte: 18 gives sub type 21, 17 gives 22
        Bytes prefix;  // 21: its length in the first byte; 22: in the first 16-bit word
    };
    const Case cases[] = {
        {18, {4, 0x11, 0x22, 0x33}},
        {17, {12, 0, 1, 0, 2, 0, 3, 0, 0, 0, 5, 0}},
    };
    Bytes stream = Frame(KeyFrame(1, kPayload));
    std::vector<Bytes> payloads;
    for (const Case& c : cases) {
        const Bytes payload = rng.bytes(200);
        const Bytes plain = Cat({c.prefix, payload});
        // Everything after a 14-byte clear head, enciphered AES-256-OFB.
        const Bytes tail = OpensslEnc("aes-256-ofb", Bytes(plain.begin() + 14, plain.end()), contentKey, bodyIv);
        Gen g;
        g.type = 0xF1;
        g.sub = c.sub;
        g.sequence = 1;
        // The 14 clear bytes cover both prefixes, of 4 and 12 bytes, so the prefix can be read
        // before anything is deciphered. The bodies are 204 and 212 bytes long, which leaves 190
        // and 198 enciphered.
        g.payload = Cat({Bytes(plain.begin(), plain.begin() + 14), tail});
        // The CRC is taken over the plain body with its prefix, while the span in the encryption
        // record starts at 14, counted from the stored body and not from the end of the prefix.
        g.ext = Cat({RecCheck(RefCrc32(plain.data(), plain.size()), 2),
                     RecAes256(1, 14, static_cast<uint32_t>(tail.size()), keyId, check, bodyIv)});
        stream = Cat({stream, Frame(g)});
        payloads.push_back(payload);
    }
    remuxel_test::TempDir dir("qxavfile");
    const std::string path = dir.file("data.mvq");
    ASSERT_TRUE(remuxel_test::writeFile(path, stream));

    // Shared between the callback and the test's thread. The callback fills the vectors under the
    // lock and sets `ended` last; once the test has seen that atomic flag it reads the vectors
    // without the lock, as the store and load put the earlier writes before its reads.
    struct Seen {
        std::mutex lock;
        std::vector<LQIndexEntry> entries;
        std::vector<Bytes> bodies;
        std::vector<int> subTypes;
        std::atomic<bool> ended{false};
    } seen;
    auto onFrame = [](void*, LQFrameInfo* info, LQIndexEntry* entry, int, void* user) -> int {
        Seen* s = static_cast<Seen*>(user);
        // A null info marks the end of the indexing. It has to be handled before anything is read
        // through `info` or `entry`.
        if (info == nullptr) {
            s->ended = true;
            return 0;
        }
        std::lock_guard<std::mutex> guard(s->lock);
        if (info->frameType == FRAME_TYPE_DATA) {
            // The entry is copied, because it is handed back to LQ_GetFrameByIndex after this
            // callback has returned.
            s->entries.push_back(*entry);
            s->bodies.emplace_back(info->body, info->body + std::max(info->bodyLength, 0));
            s->subTypes.push_back(info->subType);
        }
        return 0;
    };
    auto onEnd = [](void*, LQFileStatistics*, void*) -> int { return 0; };
    // Key record layout: a leading 1, the 16-byte key id and the 32-byte key, 49 bytes in all.
    Bytes keyRecord = {1};
    keyRecord.insert(keyRecord.end(), keyId.begin(), keyId.end());
    keyRecord.insert(keyRecord.end(), contentKey.begin(), contentKey.end());
    const LQHandle h = LQ_OpenFileDeferred(0, path.c_str());
    ASSERT_NE(0u, h);
    ASSERT_EQ(0, LQ_SetFileKey(h, KEY_TYPE_AES256_KEYID, keyRecord.data(), static_cast<int>(keyRecord.size())));
    ASSERT_EQ(0, LQ_SetFileCallbacks(h, onFrame, onEnd, &seen));
    while (!seen.ended)
        std::this_thread::yield();
    // Fatal on a mismatch, because the loop below indexes the entries, bodies and sub types by the
    // payload's position.
    ASSERT_EQ(seen.entries.size(), payloads.size());
    for (size_t i = 0; i < payloads.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen.subTypes[i], i == 0 ? 21 : 22);
        EXPECT_EQ(seen.bodies[i], payloads[i]) << "indexed";
        LQFrameInfo info{};
        ASSERT_EQ(0, LQ_GetFrameByIndex(h, &seen.entries[i], &info));
        // A deciphered frame is expected to read back as not encrypted, while the indexing pass
        // already gave the plain body.
        EXPECT_EQ(info.encrypttype, 0);
        EXPECT_EQ(Bytes(info.body, info.body + std::max(info.bodyLength, 0)), payloads[i]) << "read back";
    }
    // Closed while `seen` is still in scope, since the handle was given its address as the
    // callback's user pointer.
    EXPECT_EQ(0, LQ_Close(h));
}

}  // namespace

// ------------------------------------------------------------ validity codes

TEST(QXAVStream, OneFixturePerValidityCode)
{
    Gen gap5 = KeyFrame(5, kPayload);
    Gen gap8 = PFrame(8, kPayload);

    // The check value is one too high and everything else is right, so the frame is read whole and
    // fails at its body check.
    Gen badCheck = KeyFrame(1, kPayload);
    badCheck.ext = Cat({RecPicture(2, 352, 288), RecCheck(RefWordSum(kPayload) + 1, 0)});

    // The frame really has 24 + 60 + 8 = 92 bytes but its header says 52, less than header, area
    // and trailer need. The header sum is taken after the damage and is right, so it is the length
    // that gets the frame refused.
    Gen shortTotal = KeyFrame(1, kPayload);  // total smaller than header + area + trailer
    shortTotal.ext = Bytes(60, 0x84);
    shortTotal.payload = {};
    shortTotal.totalDelta = -40;

    Bytes jpeg(40, 0x33);
    // The body starts with a 12-byte prefix: the letters JPEG, a CRC-32 of the picture data and
    // its length of 40. One flipped bit in the CRC leaves the frame's own fields right and gives
    // code 8 instead of 2 or 4.
    Gen badPrefix;
    badPrefix.type = 0xF1;
    badPrefix.sub = 6;
    badPrefix.payload = Cat({{'J', 'P', 'E', 'G', 0, 0, 0, 0, 0, 0, 0, 0}, jpeg});
    Put32(badPrefix.payload, 4, RefCrc32(jpeg.data(), jpeg.size()) ^ 1);
    Put32(badPrefix.payload, 8, 40);

    Gen wrongTrailerMagic = KeyFrame(1, kPayload);
    wrongTrailerMagic.badTrailerMagic = true;
    Gen wrongTrailerLength = KeyFrame(1, kPayload);
    wrongTrailerLength.trailerLengthDelta = 8;
    Gen wrongSum = KeyFrame(1, kPayload);
    wrongSum.badSum = true;

    struct Case {
        const char* name;
        Bytes stream;
        std::vector<int> validities;
    };
    // A frame that is refused gives one record of 4 bytes, and the search goes on behind it. If
    // the trailer's magic is intact, the search then meets it where a frame should start and
    // reports 5. With the magic itself damaged there is nothing to find, so that row ends after
    // the single 2.
    const std::vector<Case> cases = {
        {"0 valid", Frame(KeyFrame(1, kPayload)), {0}},
        {"2 header sum wrong: 4 bytes skipped, the orphaned trailer follows", Frame(wrongSum), {2, 5}},
        {"2 trailer magic wrong", Frame(wrongTrailerMagic), {2}},
        {"2 trailer length wrong", Frame(wrongTrailerLength), {2, 5}},
        {"2 total shorter than header, area and trailer", Frame(shortTotal), {2, 5}},
        {"4 body check value", Frame(badCheck), {4}},
        {"5 a trailer where a frame belongs", Cat({{'q', 'x', 'a', 'v'}, Frame(KeyFrame(1, kPayload))}), {5, 0}},
        {"7 gap in the video sequence", Cat({Frame(gap5), Frame(gap8)}), {0, 7, 0}},
        // A number that goes back begins a recording joined on: no gap.
        {"0 the sequence begins again", Cat({Frame(gap8), Frame(KeyFrame(1, kPayload))}), {0, 0}},
        {"8 data prefix", Frame(badPrefix), {8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Got> frames = Parse(c.stream);
        EXPECT_EQ(Validities(frames), c.validities);
        // These records stand for the 4 bytes at the place of the fault, not for the whole damaged
        // frame; the bytes up to the next magic get no record of their own.
        for (const Got& g : frames)
            if (g.fr.validity == 2 || g.fr.validity == 5) {
                EXPECT_EQ(g.fr.frameLength, 4);
            }
    }

    // The gap is a record of its own, between the two frames. It carries the number of the last
    // missing picture, 7, and the count 8 - 5 - 1 = 2, and its date is filled in like a frame's.
    const std::vector<Got> gap = Parse(Cat({Frame(gap5), Frame(gap8)}));
    ASSERT_EQ(gap.size(), 3u);
    EXPECT_EQ(gap[1].fr.sequence, 7);
    // Pictures 6 and 7 were lost.
    EXPECT_EQ(gap[1].fr.lostFrames, 2);
    EXPECT_EQ(gap[1].fr.frameType, FRAME_TYPE_VIDEO);
    EXPECT_EQ(gap[1].fr.year, 2021);
    EXPECT_EQ(gap[2].fr.sequence, 8);
}

TEST(QXAVStream, FrameCheckCodesOfFramesChangedAfterReading)
{
    // The stream road never hands out 3 or 11 (a wrong header sum or trailer
    // length already fails the frame's reading with 2); the frame check gives
    // them for frames whose bytes changed after they were read.
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        int validity;
    };
    // The offsets follow the frame's layout: byte 23 is the header sum, the last 8 bytes are the
    // trailer, so size - 8 is the first magic letter and size - 1 the top byte of the trailer's
    // length.
    const Case cases[] = {
        {"3 header check byte", [](Bytes& f) { f[23] ^= 0x40; }, 3},
        {"11 trailer length", [](Bytes& f) { f[f.size() - 1] ^= 1; }, 11},
        {"2 trailer magic", [](Bytes& f) { f[f.size() - 8] = 'Q'; }, 2},
        {"0 untouched", [](Bytes&) {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes frame = Frame(KeyFrame(1, kPayload));
        CLogicData input;
        ASSERT_EQ(input.InputData(frame.data(), static_cast<int>(frame.size())), 0);
        CheckableParser parser;
        FrameRecord fr{};
        FrameExtRecord ext{};
        // The first reading must succeed with validity 0, so that the code seen after the damage
        // comes from the second check alone.
        ASSERT_TRUE(parser.BuildFrame(&input, 0, &fr, &ext));
        ASSERT_EQ(fr.validity, 0);
        Bytes bytes(fr.frame, fr.frame + fr.frameLength);
        c.damage(bytes);
        // The damage is made on a copy and written back through fr.frame. The length stays the
        // same, so the frame's place in the input does not move.
        std::memcpy(fr.frame, bytes.data(), bytes.size());
        parser.FillFrameInfo(&input, 0, &fr, &ext);
        EXPECT_EQ(fr.validity, c.validity);
    }
}

TEST(QXAVStream, DecryptionFailureIs13AndWritesNothing)
{
    if (!remuxel_test::haveProgram("openssl"))
        GTEST_SKIP();
    // A 16-byte key selects AES-128, and the 64 bytes of plain text are four whole blocks, so the
    // first case deciphers the complete body.
    const Bytes key = remuxel_test::Rng(2).bytes(16);
    const Bytes plain = remuxel_test::Rng(4).bytes(64);
    const Bytes cipher = OpensslEnc("aes-128-ecb", plain, key);

    struct Case {
        const char* name;
        uint16_t offset;
        uint32_t length;
        int validity;
    };
    // The body is 64 bytes long. 0 + 64 just fits, 16 + 64 = 80 runs 16 bytes past it, and the
    // last two rows put the length or the offset far outside. A span that does not fit is refused
    // as a whole, not cut down to the part inside.
    const Case cases[] = {
        {"span inside the body", 0, 64, 0},
        {"span past the body's end", 16, 64, 13},
        {"span far past the frame", 0, 0x100000, 13},
        {"offset past the body", 200, 16, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gen g = KeyFrame(1, cipher);
        // There is no check record here, so the validity shows the result of the decryption and
        // nothing else.
        g.ext = Cat({RecPicture(2, 352, 288), RecEncrypt(0, c.offset, c.length)});
        const Bytes frame = Frame(g);
        // A second frame lies directly behind the first in the same input. Deciphering past the
        // body's end would change its bytes, which the comparison with `next` below would show.
        const Bytes next = Frame(PFrame(2, kPayload));
        CQXAVStream parser;
        ASSERT_EQ(parser.SetKey(KEY_TYPE_LQ_AES, key.data(), 16), 0);
        const std::vector<Got> frames = Parse(parser, Cat({frame, next}));
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].fr.validity, c.validity);
        EXPECT_EQ(frames[0].fr.encrypttype, KEY_TYPE_LQ_AES);
        if (c.validity == 0) {
            EXPECT_EQ(frames[0].body, plain);
            EXPECT_EQ(frames[0].fr.decrypted, 1);
            // 24 bytes of header and 4 of picture record come first, so index 29 is the algorithm
            // byte of the encryption record. Its change to 0xFF keeps the frame from being
            // deciphered a second time when it is read again.
            EXPECT_EQ(frames[0].frame[24 + 4 + 1], 0xFF) << "the record now reads as not encrypted";
        } else {
            EXPECT_EQ(frames[0].frame, frame) << "not one byte written";
            EXPECT_EQ(frames[0].fr.decrypted, 0);
        }
        EXPECT_EQ(frames[1].frame, next);
        EXPECT_EQ(frames[1].fr.validity, 0);
    }
}

// ------------------------------------------------------------ crafted lengths

TEST(QXAVStream, RecordsThatDoNotFitTheAreaAreIgnored)
{
    const Bytes check = RecCheck(RefWordSum(kPayload), 0);
    struct Case {
        const char* name;
        Bytes record;  // placed last in the area
        std::function<void(const Got&)> expect;
    };
    // Each record claims more than the area has left. The signature's length bytes 58 02 mean 600,
    // the user data says 90 with five bytes there, and a 4 x 4 block table would need 256 bytes at
    // the 16 per entry seen in ExtensionRecords. The fields must stay at zero or null, not point
    // into the payload.
    const std::vector<Case> cases = {
        {"signature claiming 600 bytes", Bytes{0x9C, 1, 0, 0, 0x58, 0x02, 0, 0, 1, 2, 3},
         [](const Got& g) {
             EXPECT_EQ(g.ext.digtalsignatureencdecptr, nullptr);
             EXPECT_EQ(g.ext.digtalsignaturesamplelen, 0);
         }},
        {"custom data claiming 200 bytes", Bytes{0xB0, 8, 0, 0, 0, 0, 0, 200},
         [](const Got& g) { EXPECT_EQ(g.ext.customData, nullptr); }},
        {"user data longer than the area", Bytes{0xB1, 90, 1, 2, 3},
         [](const Got& g) {
             EXPECT_EQ(g.ext.userData, nullptr);
             EXPECT_EQ(g.ext.userDataLength, 0);
         }},
        {"block table of 4 x 4 entries", Bytes{0x99, 4, 4, 0x40, 1, 0xF0, 0, 0},
         [](const Got& g) {
             EXPECT_EQ(g.ext.n_slice, 0);
             EXPECT_EQ(g.ext.blockTableLength, 0);
         }},
        {"grid of 10 x 10 cells", Bytes{0xB4, 4, 10, 10},
         [](const Got& g) {
             EXPECT_EQ(g.ext.gridLength, 0);
             EXPECT_EQ(g.ext.gridOffset, 0);
         }},
        {"picture record cut by the area's end", Bytes{0x82, 0, 0, 0, 0x80},
         [](const Got& g) { EXPECT_EQ(g.fr.width, 352); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gen g = KeyFrame(1, kPayload);
        // The faulty record goes last, so what it claims would reach into the payload. The picture
        // record ahead of it supplies the width of 352 that the last case expects to survive.
        g.ext = Cat({RecPicture(2, 352, 288), check, c.record});
        const std::vector<Got> frames = Parse(Frame(g));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].fr.validity, 0);
        c.expect(frames[0]);
    }

    // A record that fits keeps working after one that was ignored.
    Gen g = KeyFrame(1, kPayload);
    // The refused grid record gives its own size as 4 bytes, so reading has to go on directly
    // behind it and still find the rotation record and the check record.
    g.ext = Cat({RecPicture(2, 352, 288), Bytes{0xB4, 4, 10, 10}, Bytes{0x8B, 90, 0, 0}, check});
    const std::vector<Got> frames = Parse(Frame(g));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].fr.rotationangle, 90);
    EXPECT_EQ(frames[0].fr.validity, 0);
}

TEST(QXAVStream, BodyPrefixesAndInBandKeysStayInsideTheBody)
{
    struct Case {
        const char* name;
        uint8_t sub;  // data kind byte
        Bytes payload;
        int validity;
    };
    // A prefix that does not fit makes the frame invalid with 2, because the body's start cannot
    // be placed. Key material that does not fit leaves the frame valid: the frame itself is sound
    // and just its keys cannot be taken. In the row with the entry of 200 bytes, AA BB is the
    // companion data and a single byte follows the entry's head.
    const std::vector<Case> cases = {
        {"21: prefix of 200 in a body of 10", 18, {200, 1, 2, 3, 0, 0, 0, 0, 0, 0}, 2},
        {"21: body shorter than the parameters", 18, {2, 1}, 2},
        {"21: prefix inside", 18, {6, 1, 2, 3, 9, 9, 'a', 'b'}, 0},
        {"22: prefix of 0x4000", 17, {0x00, 0x40, 1, 0, 2, 0, 3, 0, 0, 0, 5, 0, 0, 0}, 2},
        {"22: 20-byte prefix in 14 bytes", 17, {20, 0, 1, 0, 2, 0, 3, 0, 0, 0, 5, 0, 0, 0}, 2},
        {"22: prefix inside", 17, {12, 0, 1, 0, 2, 0, 3, 0, 0, 0, 5, 0, 'x'}, 0},
        {"25: key material longer than the body", 22, {3, 0xFF, 0x7F, 0, 1, 2, 3}, 0},
        {"25: key block entry longer than the body", 22, {4, 2, 60, 0, 1, 0, 0, 0, 0xAA, 0xBB, 1, 200, 0}, 0},
        {"25: key block list shorter than its head", 22, {4, 40}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gen g;
        g.type = 0xF1;
        g.sub = c.sub;
        g.payload = c.payload;
        CQXAVStream parser;
        const std::vector<Got> frames = Parse(parser, Frame(g));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].fr.validity, c.validity);
        // The prefix length counts its own bytes: 6 drops the first six of the eight bytes and
        // leaves "ab".
        if (c.validity == 0 && c.sub == 18) {
            EXPECT_EQ(frames[0].body, (Bytes{'a', 'b'}));
            EXPECT_EQ(frames[0].fr.prefix21A, 1);
            EXPECT_EQ(frames[0].fr.prefix21C, 3);
        }
        // The prefix is read as little-endian 16-bit words, 12 1 2 3 0 5. The first is its length
        // and the body starts at byte 12 with the "x".
        if (c.validity == 0 && c.sub == 17) {
            EXPECT_EQ(frames[0].body, Bytes{'x'});
            EXPECT_EQ(frames[0].fr.prefix22A, 1);
            EXPECT_EQ(frames[0].fr.prefix22B, 2);
            EXPECT_EQ(frames[0].fr.prefix22D, 3);
            EXPECT_EQ(frames[0].fr.prefix22E, 5);
        }
    }
}

// ------------------------------------------------------------ records

TEST(QXAVStream, ExtensionRecords)
{
    // The second half must be read even though the block starts with tag 0x91: tag 0x9A stands at
    // byte 8, with the circle's centre and radius as 16-bit values behind it.
    Bytes fisheye(16, 0);  // one 16-byte block read as records 0x91 and 0x9A
    fisheye[0] = 0x91;
    fisheye[1] = 7;
    fisheye[2] = 8;
    fisheye[3] = 2;
    fisheye[8] = 0x9A;
    fisheye[9] = 3;
    Put16(fisheye, 10, 960);
    Put16(fisheye, 12, 540);
    Put16(fisheye, 14, 500);
    // Two by one entries of 320 x 180, followed by 32 bytes of table, which makes 16 bytes per
    // entry.
    Bytes blocks = {0x99, 2, 1, 0x40, 0x01, 0xB4, 0x00, 0};
    blocks.resize(8 + 32, 0x11);
    // The records differ in size and some give it in their second byte. The check record is added
    // last, so a wrong step over one of these would put the reading out of place for those behind
    // it.
    Bytes ext = Cat({Bytes{0x82, 1, 0, 0, 0x80, 0x07, 0x38, 0x04},  // 1920 x 1080, deinterlace 1
                     RecVideoFormat(12, 30), fisheye, Bytes{0x8B, 90, 0, 0}, Bytes{0x92, 0, 0x34, 0x12, 40, 0, 0, 0},
                     Bytes{0x93, 1, 2, 3, 4, 0, 0, 0}, Bytes{0x96, 4, 2, 0}, Bytes{0x9B, 16, 9, 4, 3, 0, 0, 0},
                     Bytes{0xA0, 0, 0xE7, 0x03}, Bytes{0xA1, 0x81, 0, 0}, Bytes{0xB1, 5, 'a', 'b', 'c'},
                     Bytes{0xB0, 10, 0x22, 0x11, 0, 0, 0, 2, 'x', 'y'}, Bytes{0xB3, 8, 0x02, 0x01, 9, 8, 0x04, 0x03},
                     Bytes{0x9C, 0x10, 0x20, 0, 3, 0, 0, 1, 'S', 'I', 'G'}, blocks,
                     Bytes{0xB4, 12, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8}, Bytes{0x85, 1, 4, 2},
                     Bytes{0xB2, 4, 0x03, 0x00}, Bytes{0xC0, 6, 0, 0, 0, 0}, Bytes{0x07, 1, 2, 3}});
    Gen g = KeyFrame(10, kPayload);
    g.ext = Cat({ext, RecCheck(RefCrc32(kPayload.data(), kPayload.size()), 2)});
    // The area comes to 180 bytes. The header keeps its length in one byte, so records added here
    // must not take it past 255.
    ASSERT_LE(g.ext.size(), 255u);
    const std::vector<Got> frames = Parse(Frame(g));
    ASSERT_EQ(frames.size(), 1u);
    const Got& f = frames[0];
    EXPECT_EQ(f.fr.validity, 0);
    EXPECT_EQ(f.fr.streamType, STREAM_TYPE_QXAV);
    EXPECT_EQ(f.fr.width, 1920);
    EXPECT_EQ(f.fr.height, 1080);
    EXPECT_EQ(f.fr.deinterlace, 1);
    EXPECT_EQ(f.fr.encodeType, 12);
    EXPECT_EQ(f.fr.rate, 30);
    EXPECT_EQ(f.ext.fisheyegain, 7);
    EXPECT_EQ(f.ext.fisheyedenoiselevel, 8);
    EXPECT_EQ(f.ext.fishinstallstyle, 2);
    EXPECT_EQ(f.ext.fisheyecorrectmode, 3);
    EXPECT_EQ(f.ext.fisheyecircle_x, 960);
    EXPECT_EQ(f.ext.fisheyecircle_y, 540);
    EXPECT_EQ(f.ext.fisheyeradius, 500);
    EXPECT_EQ(f.fr.rotationangle, 90);
    EXPECT_EQ(f.fr.tpcompanytype, 0x1234);
    EXPECT_EQ(f.fr.tpstreamheaderlen, 40);
    EXPECT_EQ(f.ext.fogPresent, 1);
    EXPECT_EQ(f.ext.fogairlightintension, 4);
    EXPECT_EQ(f.fr.matotalchannels, 4);
    EXPECT_EQ(f.fr.macurchannel, 2);
    EXPECT_EQ(f.ext.ratiowidth, 16);
    EXPECT_EQ(f.ext.ratioencodeheight, 3);
    EXPECT_EQ(f.fr.millisecond, 999);
    // The record holds 0x81, and just the top bit is handed on.
    EXPECT_EQ(f.fr.markFlag, 0x80);
    EXPECT_EQ(f.user, (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(f.custom, (Bytes{'x', 'y'}));
    EXPECT_EQ(f.ext.customLength, 0x1122);
    // Put together from two 16-bit words: bytes 2 and 3 give the low half 0x0102, bytes 6 and 7
    // the high half 0x0304. The 9 between them goes to extByteA.
    EXPECT_EQ(f.ext.extValue, 0x03040102);
    EXPECT_EQ(f.ext.extByteA, 9);
    EXPECT_EQ(f.signature, (Bytes{'S', 'I', 'G'}));
    EXPECT_EQ(f.ext.digtalsignaturesamplelen, 0x2010);
    EXPECT_EQ(f.ext.digestAlgorithm, 1);
    EXPECT_EQ(f.ext.encryptAlgorithm, 0);
    EXPECT_EQ(f.ext.n_slice, 2);
    EXPECT_EQ(f.ext.m_slice, 1);
    EXPECT_EQ(f.ext.sliceWidth, 320);
    EXPECT_EQ(f.ext.sliceHeight, 180);
    EXPECT_EQ(f.ext.blockTableLength, 32);
    // Table and grid are given as offsets from the start of the frame, not of the extension area
    // or the record.
    EXPECT_EQ(f.frame[f.ext.blockTableOffset], 0x11);
    EXPECT_EQ(f.ext.gridCountA, 1);
    EXPECT_EQ(f.ext.gridLength, 8);
    EXPECT_EQ(f.frame[f.ext.gridOffset], 1);
    EXPECT_EQ(f.ext.customchangetype, 1);
    EXPECT_EQ(f.ext.custonchangelen, 4);
    // Counted back from the frame's own number: sequence 10 less the 3 stored in the 0xB2 record
    // gives 7.
    EXPECT_EQ(f.ext.referenceDelta, 7);
    EXPECT_EQ(f.fr.year, 2021);
    EXPECT_EQ(f.fr.month, 6);
    EXPECT_EQ(f.fr.day, 15);
    EXPECT_EQ(f.fr.hour, 10);
    EXPECT_EQ(f.fr.minute, 20);
    EXPECT_EQ(f.fr.second, 30);
    EXPECT_EQ(f.fr.sequence, 10);
    EXPECT_EQ(f.ext.ownerSequence, 10);
}

TEST(QXAVStream, AudioRecordsAndRateIndexes)
{
    struct Case {
        const char* name;
        Bytes ext;
        int encodeType, channels, rate, bits, bitsPerSec;
    };
    // The 0x83 record holds channels, codec code and rate index. Indexes 2, 4, 8 and 9 give 8000,
    // 16000, 44100 and 48000, and 14 falls back to 8000. The bit rate stays 0 unless the codec
    // implies it or a 0x8C record follows, whose index 14 means 128000.
    const std::vector<Case> cases = {
        {"A-law 8 kHz mono", {0x83, 1, 14, 2}, 14, 1, 8000, 16, 0},
        {"code 10 is mu-law", {0x83, 1, 10, 2}, 22, 1, 8000, 16, 0},
        {"rate index 14 reads as 8000", {0x83, 2, 26, 14}, 26, 2, 8000, 16, 0},
        {"8-bit PCM", {0x83, 1, 7, 4}, 7, 1, 16000, 8, 0},
        {"bit rate implied by code 28", {0x83, 1, 28, 9}, 28, 1, 48000, 16, 32000},
        {"with bit rate record", {0x83, 2, 26, 8, 0x8C, 8, 2, 26, 8, 14, 0, 0}, 26, 2, 44100, 16, 128000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gen g;
        g.type = 0xF0;
        g.payload = {1, 2, 3, 4};
        g.ext = c.ext;
        const std::vector<Got> frames = Parse(Frame(g));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].fr.frameType, FRAME_TYPE_AUDIO);
        EXPECT_EQ(frames[0].fr.encodeType, c.encodeType);
        EXPECT_EQ(frames[0].fr.channels, c.channels);
        EXPECT_EQ(frames[0].fr.samplespersec, c.rate);
        EXPECT_EQ(frames[0].fr.bitspersample, c.bits);
        EXPECT_EQ(frames[0].fr.bitspersec, c.bitsPerSec);
    }
}

TEST(QXAVStream, FrameTypesAndDataKinds)
{
    struct Case {
        uint8_t type, sub;
        int frameType, subType;
    };
    // Columns are header type, header sub byte, expected frame type and expected sub type. The sub
    // byte is mapped, not copied: with 0xF1, 0 gives 15 and 5 gives 7. Type 0x55 hands it on as it
    // is, except that 0 becomes 256. Unknown types give frame type 0.
    const Case cases[] = {
        {0xFD, 0, 1, 0},  {0xFD, 1, 1, 18},  {0xFD, 2, 1, 20}, {0xFC, 0, 1, 1},   {0xFC, 1, 1, 19},
        {0xFE, 0, 1, 2},  {0xFB, 0, 1, 8},   {0xF0, 0, 2, 0},  {0xF1, 0, 3, 15},  {0xF1, 5, 3, 7},
        {0xF1, 14, 3, 11}, {0xF1, 15, 3, 0}, {0xF2, 25, 3, 28}, {0xF1, 26, 3, 0}, {0x55, 0, 3, 256},
        {0x55, 40, 3, 40}, {0x00, 0, 0, 0},  {0x42, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.type) << " " << int(c.sub));
        Gen g;
        g.type = c.type;
        g.sub = c.sub;
        // The rows leave out the data kinds 17, 18 and 22, for which these bytes would be read as
        // a prefix or as key material.
        g.payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
        const std::vector<Got> frames = Parse(Frame(g));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].fr.frameType, c.frameType);
        EXPECT_EQ(frames[0].fr.subType, c.subType);
    }
}

TEST(QXAVStream, DependentFramesTakeTheKeyFrameOfTheirLayer)
{
    // The third byte is the layer's number. It decides which of the two key frames a dependent
    // frame takes its values from.
    auto layer = [](uint8_t order) { return Bytes{0x94, 2, order, 0}; };
    Gen key0 = KeyFrame(1, kPayload);
    key0.ext = Cat({RecPicture(2, 704, 576), RecVideoFormat(8, 25), layer(0)});
    // The two key frames differ in size, codec and rate, so a value taken from the wrong layer
    // shows up in the checks below.
    Gen key1 = KeyFrame(2, kPayload);
    key1.ext = Cat({RecPicture(2, 352, 288), RecVideoFormat(1, 12), layer(1), Bytes{0xB1, 4, 'u', 'd'}});
    Gen p0 = PFrame(3, kPayload);
    p0.ext = layer(0);
    Gen p1 = PFrame(4, kPayload);
    p1.ext = Cat({layer(1), RecVideoFormat(1, 15)});  // a rate of its own
    Gen p19 = PFrame(5, kPayload);
    p19.sub = 1;  // sub type 19 takes the key frame's extension record
    p19.ext = Cat({layer(1), Bytes{0xB2, 4, 2, 0}});
    const Bytes stream = Cat({Frame(key0), Frame(key1), Frame(p0), Frame(p1), Frame(p19)});

    for (bool split : {false, true}) {
        SCOPED_TRACE(split ? "each frame its own input" : "one input");
        CQXAVStream parser;
        std::vector<size_t> pieces;
        // The four lengths cover every frame but p19, which Parse feeds as the remainder.
        if (split)
            for (const Gen* g : {&key0, &key1, &p0, &p1})
                pieces.push_back(Frame(*g).size());
        const std::vector<Got> frames = Parse(parser, stream, pieces);
        ASSERT_EQ(frames.size(), 5u);
        EXPECT_EQ(frames[0].fr.streamType, STREAM_TYPE_SVC);
        EXPECT_EQ(frames[2].fr.width, 704);
        // Format code 8 is handed on as encode type 4, whereas code 1 stays 1.
        EXPECT_EQ(frames[2].fr.encodeType, 4);
        EXPECT_EQ(frames[2].fr.rate, 25);
        EXPECT_EQ(frames[3].fr.width, 352);
        EXPECT_EQ(frames[3].fr.encodeType, 1);
        // The size comes from the key frame of layer 1, but the frame's own format record
        // overrides that key frame's rate of 12.
        EXPECT_EQ(frames[3].fr.rate, 15);
        EXPECT_EQ(frames[4].fr.subType, 19);
        EXPECT_EQ(frames[4].fr.rate, 12);
        EXPECT_EQ(frames[4].ext.ownerSubType, 19);
        EXPECT_EQ(frames[4].ext.ownerSequence, 5);
        // Own sequence 5 less the 2 in its 0xB2 record. The owner fields name this frame too,
        // although it took over the key frame's extension record.
        EXPECT_EQ(frames[4].ext.referenceDelta, 3);
        // The key frame's user data is a copy that lives as long as its input.
        if (split) {
            EXPECT_EQ(frames[4].ext.userData, nullptr);
        } else {
            EXPECT_EQ(frames[4].user, (Bytes{'u', 'd'}));
        }
    }
}

TEST(QXAVStream, PictureSizeFromTheBitstream)
{
    if (!remuxel_test::haveProgram("ffmpeg"))
        GTEST_SKIP();
    remuxel_test::TempDir dir("pic");
    ASSERT_TRUE(remuxel_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v", "1",
                                      "-c:v", "libx264", dir.file("a.h264")}));
    const Bytes h264 = remuxel_test::readFile(dir.file("a.h264"));
    Gen g = KeyFrame(1, h264);
    // The picture record says 704 x 576 on purpose, while the H.264 data holds 320 x 240. The size
    // in the bitstream has to win.
    g.ext = Cat({RecPicture(2, 704, 576), RecVideoFormat(8, 25)});
    const std::vector<Got> frames = Parse(Frame(g));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].fr.width, 320);
    EXPECT_EQ(frames[0].fr.height, 240);
}

// ------------------------------------------------------------ decryption

TEST(QXAVStream, OwnAesSpanAgainstOpenssl)
{
    if (!remuxel_test::haveProgram("openssl"))
        GTEST_SKIP();
    const Bytes key = remuxel_test::Rng(9).bytes(32);
    // A span of 100 bytes at offset 8: six whole blocks enciphered, the last
    // 4 bytes of the span in the clear.
    const Bytes plain = kPayload;
    Bytes stored = plain;
    const Bytes blocks(plain.begin() + 8, plain.begin() + 8 + 96);
    const Bytes cipher = OpensslEnc("aes-256-ecb", blocks, key);
    std::copy(cipher.begin(), cipher.end(), stored.begin() + 8);
    Gen g = KeyFrame(1, stored);
    // The check value covers the 96 enciphered bytes as they are stored, not the whole body.
    // Without the key it is held against the complete stored body and does not match, hence the 4
    // in the second block.
    g.ext = Cat({RecPicture(2, 352, 288), RecCheck(RefWordSum(cipher), 0), RecEncrypt(0, 8, 100)});

    {
        SCOPED_TRACE("with the key");
        CQXAVStream parser;
        ASSERT_EQ(parser.SetKey(KEY_TYPE_LQ_AES, key.data(), 32), 0);
        const std::vector<Got> frames = Parse(parser, Frame(g));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].body, plain);
        EXPECT_EQ(frames[0].fr.validity, 0);
        EXPECT_EQ(frames[0].fr.decrypted, 1);
        EXPECT_EQ(frames[0].fr.encryptoffset, 8);
        // The length stays the 100 of the record, not the 96 bytes that were deciphered.
        EXPECT_EQ(frames[0].fr.encryptlen, 100);
    }
    {
        SCOPED_TRACE("without a key the check value over the enciphered blocks fails");
        const std::vector<Got> frames = Parse(Frame(g));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].body, stored);
        EXPECT_EQ(frames[0].fr.validity, 4);
    }
    CQXAVStream parser;
    // 20 is no AES key length (16, 24 or 32 bytes), and an SM4 key has 16 bytes, so both are
    // refused when the key is set and not at the first frame.
    EXPECT_EQ(parser.SetKey(KEY_TYPE_LQ_AES, key.data(), 20), LQ_BAD_PARAMETER);
    EXPECT_EQ(parser.SetKey(KEY_TYPE_SM4_OFB, key.data(), 32), LQ_BAD_PARAMETER);
    EXPECT_EQ(parser.SetKey(KEY_TYPE_AES256_WRAPPED, nullptr, 32), LQ_BAD_PARAMETER);
    EXPECT_EQ(parser.SetKey(KEY_TYPE_AES256_WRAPPED, key.data(), 8), LQ_BAD_PARAMETER)
        << "shorter than a key block's leading fields";
}

TEST(QXAVStream, Aes256FramesWithKeysGivenAndCarried)
{
    if (!remuxel_test::haveProgram("openssl"))
        GTEST_SKIP();
    remuxel_test::Rng rng(21);
    const Bytes contentKey = rng.bytes(32);
    const Bytes keyId = rng.bytes(16);
    const Bytes bodyIv = rng.bytes(16);
    const Bytes plain = rng.bytes(333);
    const uint16_t check = CheckValueOf(keyId, contentKey);
    // The whole body after an 11-byte clear head, enciphered AES-256-OFB.
    const Bytes tail = OpensslEnc("aes-256-ofb", Bytes(plain.begin() + 11, plain.end()), contentKey, bodyIv);
    const Bytes stored = Cat({Bytes(plain.begin(), plain.begin() + 11), tail});

    // Builds the same enciphered picture with a chosen key check value, so a frame can name the
    // right key id and still not match the key. The CRC is taken over the plain body and can be
    // met just by a deciphered one.
    auto encrypted = [&](uint32_t sequence, uint16_t keyInfo) {
        Gen g = KeyFrame(sequence, stored);
        g.ext = Cat({RecPicture(2, 352, 288), RecCheck(RefCrc32(plain.data(), plain.size()), 2),
                     RecAes256(1, 11, static_cast<uint32_t>(tail.size()), keyId, keyInfo, bodyIv)});
        return Frame(g);
    };
    Bytes keyRecord = {1};
    keyRecord.insert(keyRecord.end(), keyId.begin(), keyId.end());
    keyRecord.insert(keyRecord.end(), contentKey.begin(), contentKey.end());

    {
        SCOPED_TRACE("kind 8, key given");
        CQXAVStream parser;
        ASSERT_EQ(parser.SetKey(KEY_TYPE_AES256_KEYID, keyRecord.data(), static_cast<int>(keyRecord.size())), 0);
        // The second frame's check value differs in two bits. The key id matches, but the key must
        // be refused and the body left as it was stored.
        const std::vector<Got> frames = Parse(parser, Cat({encrypted(1, check), encrypted(2, check ^ 0x0101)}));
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].fr.validity, 0);
        EXPECT_EQ(frames[0].fr.encrypttype, KEY_TYPE_AES256_KEYID);
        EXPECT_EQ(frames[0].fr.decrypted, 1);
        EXPECT_EQ(frames[0].body, plain);
        // encryptRecordPos1 is the record's offset within the frame, and its third byte is the
        // kind that RecAes256 wrote as 1.
        EXPECT_EQ(frames[0].frame[frames[0].fr.encryptRecordPos1 + 2], 0) << "kind byte cleared";
        EXPECT_EQ(frames[1].fr.validity, 13) << "key check value does not match";
        EXPECT_EQ(frames[1].body, stored);
    }
    {
        SCOPED_TRACE("kind 8 without a key: handed out as stored");
        const std::vector<Got> frames = Parse(encrypted(1, check));
        ASSERT_EQ(frames.size(), 1u);
        // The stored CRC belongs to the plain body and cannot match the enciphered one, so a
        // validity of 0 means that the check is left out while the frame is still encrypted.
        EXPECT_EQ(frames[0].fr.validity, 0);
        EXPECT_EQ(frames[0].fr.encrypttype, KEY_TYPE_AES256_KEYID);
        EXPECT_EQ(frames[0].fr.encryptoffset, 11);
        EXPECT_EQ(frames[0].fr.encryptlen, static_cast<int>(tail.size()));
        EXPECT_EQ(hex(frames[0].fr.keyId1, 16), hex(keyId));
        EXPECT_EQ(frames[0].fr.keyInfo1, check);
        EXPECT_EQ(frames[0].body, stored);
    }
    {
        SCOPED_TRACE("kind 8, key material carried in a sub-type-25 frame");
        Gen keys;
        keys.type = 0xF1;
        keys.sub = 22;
        // Key material of type 3: the 16-bit length that follows is 50, the zero byte ahead of the
        // record plus its 49 bytes. The frame comes before the picture, because the key has to be
        // known when the picture is read.
        keys.payload = {3, static_cast<uint8_t>(keyRecord.size() + 1), 0, 0};
        keys.payload.insert(keys.payload.end(), keyRecord.begin(), keyRecord.end());
        CQXAVStream parser;
        const std::vector<Got> frames = Parse(parser, Cat({Frame(keys), encrypted(1, check)}));
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].fr.subType, 25);
        EXPECT_EQ(frames[1].body, plain);
        EXPECT_EQ(frames[1].fr.validity, 0);
    }
    {
        SCOPED_TRACE("kind 9, wrapped key carried in a key block list, wrapping key given");
        const Bytes wrappingKey = rng.bytes(32);
        const Bytes wrapIv = rng.bytes(16);
        const Bytes wrapped = OpensslEnc("aes-256-cbc", contentKey, wrappingKey, wrapIv);
        const Bytes companion = {0xC1, 0xC2, 0xC3};
        // The length byte counts what follows it: 1 for the unwrapping mode, 16 for the key id, 16
        // for the IV and 32 for the wrapped key, 65 in all. With the type and the length byte the
        // entry takes 67 bytes.
        Bytes entry = {1, 33 + 32, CLQDecrypt::UNWRAP_CBC};
        entry.insert(entry.end(), keyId.begin(), keyId.end());
        entry.insert(entry.end(), wrapIv.begin(), wrapIv.end());
        entry.insert(entry.end(), wrapped.begin(), wrapped.end());
        Bytes list = {4, static_cast<uint8_t>(companion.size()), 0, 0, 1 /* scheme: current wrapping key */, 0, 0, 0};
        // The list's length covers both entries, 67 + 4 = 71 bytes, but not the 8-byte head or the
        // companion data. The 4-byte entry of another type has to be stepped over by its own
        // length to reach the one that counts.
        Put16(list, 2, static_cast<uint32_t>(entry.size() + 4));
        list.insert(list.end(), companion.begin(), companion.end());
        list.insert(list.end(), {7, 2, 0xEE, 0xEE});  // an entry of another type first
        list.insert(list.end(), entry.begin(), entry.end());
        Gen keys;
        keys.type = 0xF1;
        keys.sub = 22;
        keys.payload = list;

        // Mirrors the key block that SetKey reads for this key type, so the order and widths of
        // the fields matter. It holds a pointer to the wrapping key, not the key itself, and
        // wrappingKey stays alive until the parsing is done.
        struct {
            const uint8_t* key;
            int32_t keyLength;
            const uint8_t* companion;
            int32_t companionLength;
            uint8_t rest[40];
        } block{wrappingKey.data(), 32, nullptr, 0, {}};
        CQXAVStream parser;
        ASSERT_EQ(parser.SetKey(KEY_TYPE_AES256_WRAPPED, &block, sizeof block), 0);
        const std::vector<Got> frames = Parse(parser, Cat({Frame(keys), encrypted(1, check)}));
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[1].fr.encrypttype, KEY_TYPE_AES256_WRAPPED) << "an in-band key block was seen";
        EXPECT_EQ(frames[1].fr.decrypted, 1);
        EXPECT_EQ(frames[1].body, plain);
        EXPECT_EQ(frames[1].fr.validity, 0) << "kind 9 decrypted: the check value is not judged";
    }
}

// ------------------------------------------------------------ blocks

TEST(QXAVStream, SameFramesHoweverTheStreamIsCut)
{
    Bytes stream;
    remuxel_test::Rng rng(77);
    for (uint32_t i = 1; i <= 40; ++i) {
        // Payloads have at least one byte and differ in length, so frame borders fall at uneven
        // places.
        const Bytes payload = rng.bytes(1 + rng.below(3000));
        // Frame 25 is numbered 27, so the numbers jump ahead and then go back to 26; both must be
        // treated the same however the stream is cut.
        Gen g = i % 10 == 1 ? KeyFrame(i, payload) : PFrame(i == 25 ? 27 : i, payload);
        if (i % 7 == 0) {
            g.type = 0xF0;
            // Every seventh frame becomes audio, with its own records and a fresh check value. At
            // 21 this replaces a key frame.
            g.ext = Cat({Bytes{0x83, 1, 14, 2}, RecCheck(RefWordSum(payload), 0)});
        }
        if (i == 13)
            g.badSum = true;
        stream = Cat({stream, Frame(g)});
        if (i == 30)
            stream = Cat({stream, Bytes{'q', 'x', 'a', 'v', 0, 1, 2}});
    }
    // Turns a frame into one line of text that can be compared and printed. Width and validity are
    // in it, so state carried over from earlier frames is compared too; the body goes in as a
    // hash, which is enough for comparing within one run.
    auto summary = [](const std::vector<Got>& frames) {
        std::vector<std::string> s;
        for (const Got& g : frames)
            s.push_back(std::to_string(g.fr.frameType) + "/" + std::to_string(g.fr.subType) + "/" +
                        std::to_string(g.fr.sequence) + "/" + std::to_string(g.fr.validity) + "/" +
                        std::to_string(g.fr.width) + "/" +
                        std::to_string(std::hash<std::string>()(std::string(g.body.begin(), g.body.end()))));
        return s;
    };
    CQXAVStream whole;
    const std::vector<std::string> expected = summary(Parse(whole, stream));
    // The other cuts are compared with this run, so it must hold at least as many records as there
    // are frames; otherwise empty results could agree with each other.
    ASSERT_GE(expected.size(), 40u);

    for (uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        remuxel_test::Rng cut(seed);
        std::vector<size_t> pieces;
        for (size_t total = 0; total < stream.size();) {
            // Seed 1 cuts pieces of a few bytes, shorter than the 24-byte header, so headers,
            // records and magics are split as well. The other seeds give pieces that can hold more
            // than a whole frame.
            const size_t n = 1 + cut.below(seed == 1 ? 7 : 5000);
            pieces.push_back(n);
            total += n;
        }
        CQXAVStream parser;
        EXPECT_EQ(summary(Parse(parser, stream, pieces)), expected);
    }
    CQXAVStream blocks;
    EXPECT_EQ(summary(Parse(blocks, stream, std::vector<size_t>(stream.size() / 102400 + 1, 102400))), expected);
}

// The headers' date `ms` milliseconds after 2021-06-15 10:00:00, in whole
// seconds.
uint32_t DateAfter(int64_t ms)
{
    // Minutes and hours are carried from the seconds, so 3,660,040 ms becomes 11:01:00. The day is
    // fixed: `ms` must not be negative and must stay below 14 hours.
    const uint32_t s = static_cast<uint32_t>(ms / 1000);
    return (s % 60) | (s / 60 % 60) << 6 | (10 + s / 3600) << 12 | 15u << 17 | 6u << 22 | 21u << 26;
}

// The headers' 16-bit millisecond times, as the frames come (decoding order),
// against the times handed on; with the frames' dates where a row gives them.
TEST(QXAVStream, TimesAreCountedOnAcrossTheirWraps)
{
    struct Row {
        const char* name;
        std::vector<uint16_t> in;
        std::vector<int32_t> out;
        std::vector<uint32_t> dates = {};  // none: no date (0)
    };
    // 30 pictures a second with B pictures (I P B B order) over four wraps.
    Row steady{"four wraps with B pictures", {}, {}};
    // 9000 pictures at 30 a second last 300 seconds, and a turn of the 16-bit counter is 65.536
    // seconds, hence four wraps. The third picture in a group is shown before the second, so times
    // step back by 66 or 67 ms within it.
    for (int32_t n = 0; n < 9000; n += 4)
        for (const int32_t place : {n, n + 3, n + 1, n + 2}) {
            const int32_t ms = 100 + place * 1000 / 30;
            // The cast keeps the low 16 bits as the header does, while `out` keeps the full time.
            steady.in.push_back(static_cast<uint16_t>(ms));
            steady.out.push_back(ms);
        }
    // A copy of the filled row, so it has to come after the loop above.
    Row dated = steady;
    dated.name = "four wraps with B pictures, dated";
    for (const int32_t ms : steady.out)
        dated.dates.push_back(DateAfter(ms));
    // The recorder paused: 40 s (more than half a turn) after 70,000 ms.
    const std::vector<int32_t> paused = {60000, 66000, 70000, 110000, 110040};
    std::vector<uint32_t> pausedDates;
    for (const int32_t ms : paused)
        pausedDates.push_back(DateAfter(ms));
    // The times above modulo 65536: 66000 gives 464 and 110000 gives 44464. From 4464 to 44464 is
    // 40000 forward but 25536 back, so without dates the nearer reading is a step back to 44464.
    // The dates, 40 seconds apart, decide for 110000.
    const std::vector<uint16_t> pausedIn = {60000, 464, 4464, 44464, 44504};
    // In the row with the longer pause the counter moves from 4464 to 7856, just 3392 ms, while
    // the dates move 200 s. Three turns of 65536 ms make up the difference exactly: 70000 + 3392 +
    // 196608 = 270000.
    const std::vector<Row> rows = {
        {"B pictures shown before the wrap, decoded after a picture past it",
         {65400, 30, 65500, 65466, 65533, 130, 64, 97},
         {65400, 65566, 65500, 65466, 65533, 65666, 65600, 65633}},
        {"B pictures near the wrap, dated",
         {65400, 30, 65500, 65466, 65533, 130, 64, 97},
         {65400, 65566, 65500, 65466, 65533, 65666, 65600, 65633},
         {DateAfter(65400), DateAfter(65566), DateAfter(65500), DateAfter(65466), DateAfter(65533),
          DateAfter(65666), DateAfter(65600), DateAfter(65633)}},
        {"audio and video interleaved across a wrap",
         {65500, 65520, 10, 40, 65530, 60},
         {65500, 65520, 65546, 65576, 65530, 65596}},
        // A picture shown before the first one, just below 0: as it stands,
        // and the line stays where it was.
        {"a time before 0 stays as it is", {100, 65500, 133, 200}, {100, 65500, 133, 200}},
        {"the first time as it is", {65535, 0, 5}, {65535, 65536, 65541}},
        {"a pause of 40 s that the dates show", pausedIn, paused, pausedDates},
        {"a pause of three turns and more that the dates show",
         {60000, 4464, 7856, 7896},
         {60000, 70000, 270000, 270040},
         {DateAfter(60000), DateAfter(70000), DateAfter(270000), DateAfter(270040)}},
        // Nothing tells a pause of more than half a turn from a step back.
        {"a pause of 40 s without dates", pausedIn, {60000, 66000, 70000, 44464, 44504}},
        {"a pause of 40 s where only one frame is dated",
         pausedIn,
         {60000, 66000, 70000, 44464, 44504},
         {DateAfter(60000), DateAfter(66000), DateAfter(70000), 0, DateAfter(110040)}},
        // The date set an hour on while the counter runs on: the counter holds.
        {"a clock set an hour on",
         {60000, 60040, 60080},
         {60000, 60040, 60080},
         {DateAfter(60000), DateAfter(3660040), DateAfter(3660080)}},
        steady,
        dated,
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The line keeps its place between calls, so each row needs a fresh one and its times must
        // be given in decoding order.
        MvqTimeLine line;
        std::vector<int32_t> got;
        for (size_t i = 0; i < row.in.size(); ++i)
            got.push_back(line.Place(row.in[i], i < row.dates.size() ? row.dates[i] : 0));
        EXPECT_EQ(got, row.out);
    }
}

// Recordings joined end to end: the second one's numbers and times begin
// again. Its frames go on a frame after the first one's last, and nothing
// is named lost; a second recording whose times go on needs no move.
TEST(QXAVStream, JoinedRecordingsGoOnAfterEachOther)
{
    // Three pictures numbered 1 to 3 and 40 ms apart. The numbers begin again with each recording,
    // which by itself must not be reported as a gap.
    auto recording = [](uint16_t from) {
        Gen key = KeyFrame(1, kPayload);
        Gen p1 = PFrame(2, kPayload);
        Gen p2 = PFrame(3, kPayload);
        key.timestamp = from;
        p1.timestamp = static_cast<uint16_t>(from + 40);
        p2.timestamp = static_cast<uint16_t>(from + 80);
        return Cat({Frame(key), Frame(p1), Frame(p2)});
    };
    struct Row {
        const char* name;
        uint16_t secondFrom;
        std::vector<int32_t> times;
    };
    // The first recording ends at 1080. A second one starting at 1000 or 1060 would go back, so it
    // is moved to start one picture later, at 1120, and keeps its spacing. One starting at 5000 is
    // already ahead and stays where it is.
    const Row rows[] = {
        {"the clock begins again", 1000, {1000, 1040, 1080, 1120, 1160, 1200}},
        {"the clock goes back a little", 1060, {1000, 1040, 1080, 1120, 1160, 1200}},
        {"the clock goes on", 5000, {1000, 1040, 1080, 5000, 5040, 5080}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<Got> frames = Parse(Cat({recording(1000), recording(row.secondFrom)}));
        EXPECT_EQ(Validities(frames), std::vector<int>(6, 0));
        std::vector<int32_t> times;
        for (const Got& g : frames)
            times.push_back(g.fr.timestamp);
        EXPECT_EQ(times, row.times);
    }
}

TEST(QXAVStream, ShortLastFrameIsNotLeftBehind)
{
    Gen g;
    g.type = 0xF0;
    g.payload = {1, 2, 3};
    // No input follows, so the frame has to come out of the single ParseData call although it is
    // hardly longer than a header and a trailer.
    const std::vector<Got> frames = Parse(Frame(g));  // 35 bytes in all
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].body, (Bytes{1, 2, 3}));
}

// ------------------------------------------------------------ the rest

TEST(QXAVStream, ReparseAndHeaderTest)
{
    Gen g = KeyFrame(3, kPayload);
    Bytes frame = Frame(g);
    CQXAVStream parser;
    FrameRecord fr{};
    FrameExtRecord ext{};
    // Here the caller supplies the whole frame and its length in the record, without an input or a
    // sink.
    fr.frame = frame.data();
    fr.frameLength = static_cast<int>(frame.size());
    ASSERT_EQ(parser.ReparseFrame(&fr, &ext), 0);
    EXPECT_EQ(fr.frameType, FRAME_TYPE_VIDEO);
    EXPECT_EQ(fr.width, 352);
    EXPECT_EQ(fr.bodyLength, static_cast<int>(kPayload.size()));
    EXPECT_EQ(Bytes(fr.body, fr.body + fr.bodyLength), kPayload);

    // One byte less than the 24-byte header.
    fr.frameLength = 23;
    EXPECT_EQ(parser.ReparseFrame(&fr, &ext), LQ_BAD_PARAMETER);
    // Header and records need 24 + 16 = 40 bytes.
    fr.frameLength = 30;  // shorter than the extension area
    EXPECT_EQ(parser.ReparseFrame(&fr, &ext), LQ_BAD_PARAMETER);
    EXPECT_EQ(parser.ReparseFrame(nullptr, &ext), LQ_BAD_PARAMETER);
    fr.frameLength = static_cast<int>(frame.size()) - 100;  // header length larger: body cut to what is there
    ASSERT_EQ(parser.ReparseFrame(&fr, &ext), 0);
    // With 248 of the 348 bytes given, the body is 248 - 24 - 16 = 208 bytes. No trailer is taken
    // off, as the cut lies within the payload.
    EXPECT_EQ(fr.bodyLength, static_cast<int>(frame.size()) - 100 - 24 - static_cast<int>(g.ext.size()));

    EXPECT_TRUE(CQXAVStream::IsHeader(frame.data(), 24));
    frame[4] = 0xF2;
    // 0xFD to 0xF2 lowers the byte sum by 11, so the check byte goes down by the same amount. The
    // refusal then comes from the type and not from a wrong sum.
    frame[23] = static_cast<uint8_t>(frame[23] - 11);  // the sum stays right
    EXPECT_FALSE(CQXAVStream::IsHeader(frame.data(), 24)) << "0xF2 is not offered to detection";
    EXPECT_FALSE(CQXAVStream::IsHeader(frame.data(), 20));

    std::unique_ptr<IStreamAnalzyer> made = CreateStreamParser(STREAM_TYPE_QXAV);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetStreamType(), STREAM_TYPE_QXAV);
}
