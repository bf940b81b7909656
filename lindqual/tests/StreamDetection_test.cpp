// Stream type detection: containers and raw streams made by ffmpeg must be
// told apart by their content, every vendor magic must be recognised where it
// is complete and refused where it is not, and the raw elementary-stream
// statistic must decide only once enough data has arrived.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CLogicData.h"
#include "LQStreamTestSupport.h"
#include "ParserMethod/CParserCreator.h"
#include "ParserMethod/StreamParserTable.h"
#include "ParserMethod/VendorFrameChecks.h"
#include "StreamTypeCode.h"

using namespace lqtest;

namespace {

// --- byte builders ----------------------------------------------------------

Bytes Str(const std::string& s)
{
    // The length comes from std::string, so the terminating zero of a literal is not part of the
    // bytes. A field that needs a zero behind its text must add it, as the time tag below does
    // with {0}.
    return Bytes(s.begin(), s.end());
}

// The default filler is 'x' (0x78), not zero, so a run of it cannot form the 00 00 of a start code
// and a row is judged by the fields placed in it. Fields that must read as zero pass 0 explicitly.
Bytes Fill(size_t n, uint8_t value = 'x')
{
    return Bytes(n, value);
}

// Built by shifts, so the byte order does not depend on the machine: LE32(0x1001) gives 01 10 00
// 00.
Bytes LE32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

Bytes LE16(uint16_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

// Used for start codes and sync words, because the constant then reads in stream order:
// BE32(0x1BA) gives 00 00 01 BA.
Bytes BE32(uint32_t v)
{
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// A braced list among the parts becomes a Bytes of exactly those values: {14, 2} adds the two
// bytes 14 and 2, not fourteen copies of 2. Number fields therefore go through LE16, LE32 or BE32
// to get their full width.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// The unit is copied without a separator, so a unit whose length field spans exactly to its own
// end gives a linked chain.
Bytes Repeat(const Bytes& unit, int times)
{
    Bytes out;
    for (int i = 0; i < times; ++i) {
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

// A 24-byte frame header of the MVQ/RWVK family: magic, frame kind, total
// length, and the check byte (8-bit sum of bytes 0..22).
Bytes FrameHeader24(const std::string& magic, uint8_t kind, uint32_t total, bool goodCheck)
{
    // Gives 4 + 4 + 4 + 4 + 4 + 2 + 1 = 23 bytes, with the kind at offset 4, the sequence at 8 and
    // the total length at 12. The check byte is still absent here, so the loop below can sum the
    // whole vector and covers exactly bytes 0 to 22.
    Bytes h = Cat({Str(magic), {kind, 0, 0, 0}, LE32(1), LE32(total), LE32(0), LE16(0), {0}});
    uint8_t sum = 0;
    for (uint8_t b : h) {
        sum = static_cast<uint8_t>(sum + b);
    }
    // The wrong check byte is one above the right one modulo 256, so it differs for every sum,
    // also for 0xFF, where it wraps to 0.
    h.push_back(goodCheck ? sum : static_cast<uint8_t>(sum + 1));
    return h;
}

const uint8_t kAsfFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                        0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const uint8_t kAsfHeaderExtension[16] = {0x11, 0xD2, 0xD3, 0xAB, 0xBA, 0xA9, 0xCF, 0x11,
                                         0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};

// Taking the array by reference to 16 elements makes the compiler reject a table of any other
// size.
Bytes Guid(const uint8_t (&g)[16], bool exact)
{
    Bytes b(g, g + 16);
    if (!exact) {
        // Only the lowest bit of the last byte changes, 0x65 to 0x64, so a comparison that stops
        // before byte 15 would still accept the GUID and fail the near-miss row.
        b[15] ^= 1;
    }
    return b;
}

// HIK private group header (system format 0x1000, one block, the picture
// size given directly) and a video block header.
Bytes HikGroup(uint32_t baseNumber)
{
    // Makes 48 bytes: eight words, 12 zero bytes and a last word. The word at offset 16 counts the
    // blocks from 0x1000, so 0x1001 is one block. The word at offset 20 holds the picture size,
    // width in the low and height in the high 16 bits: 352 | 288 << 16 reads back as 352 x 288.
    return Cat({LE32(1), LE32(baseNumber), LE32(0), LE32(0x1000), LE32(0x1001), LE32(352 | (288u << 16)),
                LE32(0x1001), LE32(0x1000 + 25), Fill(12, 0), LE32(0)});
}

Bytes HikBlock(uint16_t type, uint32_t length)
{
    // The header has 2 + 6 + 4 + 4 + 4 = 20 bytes, with the type at offset 0 and the length of the
    // data behind it at 16. No such data is appended, so a row can state a length far beyond its
    // own bytes.
    return Cat({LE16(type), Fill(6, 0), LE32(0), Fill(4, 0), LE32(length)});
}

Bytes ImkhHeader(uint16_t system, uint16_t codec)
{
    // Makes 4 + 4 + 2 + 2 + 28 = 40 bytes, the system at offset 8 and the codec at 10. The row
    // that is cut short has 39 bytes with system 1 and must be refused, so the full 40 are needed
    // before the system field counts.
    return Cat({Str("IMKH"), Fill(4, 0), LE16(system), LE16(codec), Fill(28, 0)});
}

Bytes OldAudioFrame()
{
    // The length 4 at offset 6 counts the bytes behind the 8-byte head, so the next head is
    // expected 12 bytes on, where Repeat puts it. A chain is counted in links, not frames: 13
    // frames give the 12 links that are accepted, 12 frames only 11.
    return Cat({BE32(0x1F0), {14, 2}, LE16(4), Fill(4, 'a')});
}

Bytes PackHeader()
{
    // A 14-byte MPEG-2 pack header. The top bits 01 of 0x44 mark it as MPEG-2, and the low three
    // bits of the last byte are the stuffing length, here 0, so the next start code must follow
    // directly after these 14 bytes.
    return Cat({BE32(0x1BA), {0x44, 0, 4, 0, 4, 1, 0, 0, 3, 0xF8}});
}

// The default index -1 equals no packet number, so all packets get the right sync byte unless a
// row names one to break.
Bytes TsPackets(int count, int brokenIndex = -1)
{
    Bytes out;
    for (int i = 0; i < count; ++i) {
        // The filler 0x11 differs from the sync byte 0x47, so a sync is found at the packet starts
        // only and no other offset can pass for an alignment.
        Bytes p = Fill(188, 0x11);
        p[0] = i == brokenIndex ? 0x48 : 0x47;
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Runs one detection over the data as a single input. Creator and input are new in each call, so
// no row can see bytes or counts left by another.
int32_t Judge(const Bytes& data)
{
    CParserCreator creator;
    CLogicData input;
    input.Init(0);
    // EXPECT instead of ASSERT, because the ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(0, input.InputData(data.data(), static_cast<int>(data.size())));
    return creator.JudgeStreamType(&input);
}

// An expected code of 0 means that the type stays undetermined, which is what the near misses ask
// for.
struct MagicCase {
    const char* name;
    Bytes data;
    int32_t expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// MagicCase. Without it a failing row would be shown as a dump of the object's bytes.
void PrintTo(const MagicCase& c, std::ostream* os)
{
    *os << c.name;
}

// One row per vendor magic with its near miss beside it.
std::vector<MagicCase> MagicCases()
{
    // Put before a magic, these four bytes move it away from offset 0, which shows that the probe
    // searches the data. Magics that count only at the start are placed there directly and have a
    // second row with one byte in front.
    const Bytes x4 = Fill(4);
    // Linked rows hold a length that leads to the next tag. In the SSAV row the header takes 4 +
    // 17 + 4 = 25 bytes, so length 3 leads to offset 28, where the second tag stands, and 4 misses
    // it by one. The CREARO length counts its own 8-byte head, so 8 hits and 12 overshoots.
    // Counted tags come as the threshold and one less. The refused HIK video block is one byte
    // above 352 * 288 * 3 / 2 = 152064, the refused RWVK length one above 0xA00000.
    std::vector<MagicCase> rows = {
        {"MVQ header", Cat({FrameHeader24("QXAV", 0xFD, 40, true), Fill(40)}), STREAM_TYPE_QXAV},
        {"MVQ header, check byte wrong", Cat({FrameHeader24("QXAV", 0xFD, 40, false), Fill(40)}), 0},
        {"MVQ trailer magic with header", Cat({x4, FrameHeader24("qxav", 0xFC, 40, true), Fill(40)}),
         STREAM_TYPE_QXAV},
        {"MVQ header, frame kind unknown", Cat({FrameHeader24("QXAV", 0x70, 40, true), Fill(40)}), 0},
        {"MVQ file magic at 0", Cat({Str("QXII"), Fill(40)}), STREAM_TYPE_QXAV},
        {"MVQ file magic elsewhere", Cat({Str("xQXII"), Fill(40)}), 0},

        {"older frame chain", Cat({x4, BE32(0x1FA), LE32(4), BE32(1), BE32(0x1FB), Fill(16)}),
         STREAM_TYPE_OLD_FAMILY},
        {"older frame chain, payload not a start code",
         Cat({x4, BE32(0x1FA), LE32(4), BE32(0x12345678), BE32(0x1FB), Fill(16)}), 0},
        {"older frame at the start of the data", Cat({BE32(0x1FC), LE32(4), BE32(1), Fill(20)}),
         STREAM_TYPE_OLD_FAMILY},
        {"older frame at the start of the data cut after its head", Cat({BE32(0x1FD), LE32(4)}),
         STREAM_TYPE_OLD_FAMILY},
        {"older head at the start of the data, no start code behind any header",
         Cat({BE32(0x1FD), LE32(4), Fill(24)}), 0},
        // A recorder's 12-byte unit before a picture of a raw stream: the
        // picture's start code reads as a header's length of 0, and the
        // start code behind its three-byte delimiter stands where a 20-byte
        // header would end.
        {"recorder unit before a raw picture, a start code 20 bytes in",
         Cat({BE32(0x1FD), Fill(8, 0x5A), BE32(1), Bytes{0x46, 0x01, 0x50}, BE32(1), Bytes{0x40, 0x01}, Fill(16)}), 0},
        {"QXPT linked tags", Cat({x4, Str("QXPT"), LE32(4), Str("abcd"), Str("QXPT"), Fill(16)}),
         STREAM_TYPE_OLD_FAMILY},
        {"QXPT tags not linked", Cat({x4, Str("QXPT"), LE32(5), Str("abcd"), Str("QXPT"), Fill(16)}), 0},
        {"six HB video heads", Cat({x4, Repeat(Cat({BE32(0x1F2), Fill(12)}), 6)}), STREAM_TYPE_OLD_FAMILY},
        {"five HB video heads", Cat({x4, Repeat(Cat({BE32(0x1F2), Fill(12)}), 5)}), 0},
        {"twelve chained older audio frames", Cat({x4, Repeat(OldAudioFrame(), 13)}), STREAM_TYPE_OLD_FAMILY},
        {"eleven chained older audio frames", Cat({x4, Repeat(OldAudioFrame(), 12)}), 0},

        {"SSAV linked", Cat({Str("SSAV"), Fill(17), LE32(3), Str("abc"), Str("SSAV"), Fill(8)}), STREAM_TYPE_SSAV},
        {"SSAV not linked", Cat({Str("SSAV"), Fill(17), LE32(4), Str("abc"), Str("SSAV"), Fill(8)}), 0},
        {"three extended STAR sync words", Cat({x4, Repeat(Cat({BE32(0xFFFFFFFF), LE32(1), Fill(8)}), 3)}),
         STREAM_TYPE_STAREX},
        {"two extended STAR sync words", Cat({x4, Repeat(Cat({BE32(0xFFFFFFFF), LE32(3), Fill(8)}), 2)}), 0},

        {"program stream packs", Cat({x4, Repeat(PackHeader(), 3), Fill(8)}), STREAM_TYPE_PS},
        {"program stream pack then junk", Cat({x4, PackHeader(), Fill(24)}), 0},
        {"PES-like 0x1C7 chain is taken by the program stream walk",
         Cat({x4, Repeat(Cat({BE32(0x1C7), {0, 4}, Fill(4)}), 6), Fill(8)}), STREAM_TYPE_PS},

        {"ASF file properties GUID", Cat({x4, Guid(kAsfFileProperties, true), Fill(8)}), STREAM_TYPE_ASF},
        {"ASF GUID with one bit off", Cat({x4, Guid(kAsfFileProperties, false), Fill(8)}), 0},
        {"MP4 ftyp and mdat", Cat({x4, Str("ftyp"), Fill(8), Str("mdat"), Fill(8)}), STREAM_TYPE_MP4},
        {"MP4 ftyp alone", Cat({x4, Str("ftyp"), Fill(16)}), 0},
        {"HIK file header at 0", Cat({Str("4HKH"), Fill(40)}), STREAM_TYPE_HIKPRIV},
        {"HIK file header elsewhere", Cat({Str("x4HKH"), Fill(40)}), 0},
        {"FLV at 0", Cat({Str("FLV"), {1}, Fill(16)}), STREAM_TYPE_FLV},
        {"FLV elsewhere", Cat({Str("xFLV"), {1}, Fill(16)}), 0},
        {"LIYUAN header kind 0x10", Cat({Str("NWJK"), Fill(7), {0x10}, Fill(8)}), STREAM_TYPE_LIYUAN},
        {"LIYUAN header kind 0x11", Cat({Str("NWJK"), Fill(7), {0x11}, Fill(8)}), 0},
        {"five transport stream packets", TsPackets(5), STREAM_TYPE_TS},
        {"four transport stream packets", TsPackets(4), 0},
        {"five packets, one sync byte wrong", TsPackets(5, 2), 0},
        {"RWVK header", Cat({FrameHeader24("RWVK", 0xF0, 40, true), Fill(40)}), STREAM_TYPE_RWVK},
        {"RWVK header, length too large", Cat({FrameHeader24("RWVK", 0xF0, 0xA00001, true), Fill(40)}), 0},
        {"CREARO linked", Cat({Str("####"), BE32(8), Str("####"), Fill(8)}), STREAM_TYPE_CREARO},
        {"CREARO not linked", Cat({Str("####"), BE32(12), Str("####"), Fill(8)}), 0},
        {"six H3C words", Cat({x4, Repeat(Cat({BE32(0x57130000), Fill(4)}), 6)}), STREAM_TYPE_H3C},
        {"five H3C words", Cat({x4, Repeat(Cat({BE32(0x57130000), Fill(4)}), 5)}), 0},
        {"HUANGHE file magic at 0", Cat({Str("HHDV"), Fill(40)}), STREAM_TYPE_HUANGHE},
        {"HUANGHE file magic elsewhere", Cat({Str("xHHDV"), Fill(40)}), 0},
        {"HUANGHE frame words",
         Cat({x4, BE32(0x10B), Fill(8), LE32(0x06070809), Fill(24), LE32(0x0A0B0C0D), Fill(8)}),
         STREAM_TYPE_HUANGHE},
        {"HUANGHE frame, second word wrong",
         Cat({x4, BE32(0x10E), Fill(8), LE32(0x06070809), Fill(24), LE32(0x0A0B0C0E), Fill(8)}), 0},
        {"DALI264 tag", Cat({Str("DALI264"), Fill(16)}), STREAM_TYPE_DALI},
        {"DALI265 tag", Cat({Str("DALI265"), Fill(16)}), 0},
        {"six DALI sync words", Cat({x4, Repeat(Cat({BE32(0x55AAAA55), Fill(4)}), 6)}), STREAM_TYPE_DALI},
        {"five DALI sync words", Cat({x4, Repeat(Cat({BE32(0x55AAAA55), Fill(4)}), 5)}), 0},
        {"two LVFF tags", Cat({x4, Str("LVFF"), Fill(8), Str("lvf "), Fill(8)}), STREAM_TYPE_LVFF},
        {"one LVFF tag", Cat({x4, Str("LVFF"), Fill(16)}), 0},
        {"three pu80 tags", Cat({x4, Repeat(Cat({Str("pu80"), Fill(4)}), 3)}), STREAM_TYPE_PU8000},
        {"two pu80 tags", Cat({x4, Repeat(Cat({Str("pu80"), Fill(4)}), 2)}), 0},
        {"PU8000 frame", Cat({x4, LE32(1), LE32(1), Fill(8), LE32(4), Fill(8), LE32(1), LE32(1), Fill(8)}),
         STREAM_TYPE_PU8000},
        {"PU8000 frame, trailer wrong", Cat({x4, LE32(1), LE32(1), Fill(8), LE32(4), Fill(8), LE32(1), LE32(2)}),
         0},
        {"three STAR tags", Cat({x4, Repeat(Cat({Str("STAR"), Fill(4)}), 3)}), STREAM_TYPE_STAR},
        {"two STAR tags", Cat({x4, Repeat(Cat({Str("STAR"), Fill(4)}), 2)}), 0},
        {"two FGGF tags", Cat({x4, Repeat(Cat({Str("FGGF"), Fill(4)}), 2)}), STREAM_TYPE_STAR},
        {"one FGGF tag", Cat({x4, Str("FGGF"), Fill(8)}), 0},
        {"six JVS tags", Cat({x4, Repeat(Cat({Str("JVS1"), Fill(4)}), 6)}), STREAM_TYPE_ZWSJ},
        {"five JVS tags", Cat({x4, Repeat(Cat({Str("JVS1"), Fill(4)}), 5)}), 0},
        {"MDVRX", Cat({Str("MDVRX"), Fill(16)}), STREAM_TYPE_MDVRX},
        {"MDVR not followed by X is H.264", Cat({Str("MDVRY"), Fill(16)}), STREAM_TYPE_H264},
        {"SANLI linked", Cat({x4, BE32(0x000D5354), LE32(4), Fill(28), BE32(0x000D5354), Fill(8)}),
         STREAM_TYPE_SANLI},
        {"SANLI not linked", Cat({x4, BE32(0x000D5354), LE32(5), Fill(28), BE32(0x000D5354), Fill(8)}), 0},
        {"LAUNCHDIGITAL with 60 bytes", Cat({Str("LAUNCHDIGITAL"), Fill(47)}), STREAM_TYPE_LANGCHI},
        {"LAUNCHDIGITAL with 59 bytes", Cat({Str("LAUNCHDIGITAL"), Fill(46)}), 0},
        {"LAUNCHDIGITAX", Cat({Str("LAUNCHDIGITAX"), Fill(47)}), 0},
        {"IFV header extension GUID", Cat({x4, Guid(kAsfHeaderExtension, true), Fill(8)}), STREAM_TYPE_IFV},
        {"IFV GUID with one bit off", Cat({x4, Guid(kAsfHeaderExtension, false), Fill(8)}), 0},

        {"five DVR words", Cat({x4, Repeat(Cat({BE32(0x10000902), Fill(4)}), 5)}), STREAM_TYPE_DVR},
        {"four DVR words", Cat({x4, Repeat(Cat({BE32(0x90000902), Fill(4)}), 4)}), 0},
        {"TDWY linked", Cat({x4, BE32(2), Fill(16), LE32(4), Fill(8), Fill(4), BE32(0x11600), Fill(8)}),
         STREAM_TYPE_TDWY},
        {"TDWY not linked", Cat({x4, BE32(2), Fill(16), LE32(4), Fill(8), Fill(4), BE32(0x11601), Fill(8)}), 0},
        {"IMKH system 1", ImkhHeader(1, 0), STREAM_TYPE_HIKPRIV},
        {"IMKH system 2", ImkhHeader(2, 0), STREAM_TYPE_HIKPS},
        {"IMKH system 5", ImkhHeader(5, 0), STREAM_TYPE_MP4},
        {"IMKH system 6", ImkhHeader(6, 0), STREAM_TYPE_ASF},
        {"IMKH raw MPEG-4", ImkhHeader(0, 3), STREAM_TYPE_MPEG4},
        {"IMKH raw H.264", ImkhHeader(0, 0x100), STREAM_TYPE_H264},
        {"IMKH raw, codec unknown", ImkhHeader(0, 7), 0},
        {"IMKH system 7", ImkhHeader(7, 0), 0},
        {"IMKH header cut short", Cat({Str("IMKH"), Fill(4, 0), LE16(1), Fill(29, 0)}), 0},
        {"HIK private group and block", Cat({x4, HikGroup(0), HikBlock(0x1003, 1000), Fill(8)}),
         STREAM_TYPE_HIKPRIV},
        {"HIK private group, unknown block", Cat({x4, HikGroup(0), HikBlock(0x1006, 1000), Fill(8)}), 0},
        {"HIK private group, video block too long",
         Cat({x4, HikGroup(0), HikBlock(0x1003, 352 * 288 * 3 / 2 + 1), Fill(8)}), 0},
        {"KAER at 0", Cat({Str("KAER"), Fill(16)}), STREAM_TYPE_KAER},
        {"KAER elsewhere", Cat({Str("xKAER"), Fill(16)}), 0},

        {"ID3 at 0", Cat({Str("ID3"), {4, 0, 0, 0, 0, 0, 0}, Fill(16)}), STREAM_TYPE_MP3},
        {"ID3 elsewhere", Cat({Str("xID3"), {4, 0, 0, 0, 0, 0, 0}, Fill(16)}), 0},
        {"XGZT run of A", Fill(72, 'A'), STREAM_TYPE_XGZT},
        {"XGZT run of A too short", Fill(71, 'A'), 0},
        {"HB V3.0 text before the sync word", Cat({Str("HBGKSTREAMV30"), Fill(3), {0x68, 0, 0x62, 0xFF}, Fill(8)}),
         STREAM_TYPE_HB_V30},
        {"HB IPC text", Cat({Str("HBGKIPCB"), Fill(3), {0x68, 0, 0x62, 0xFF}, Fill(8)}), STREAM_TYPE_HB_V30},
        {"HB sync word without text", Cat({Str("HBGKSTREAMV31"), Fill(3), {0x68, 0, 0x62, 0xFF}, Fill(8)}), 0},
        {"RIFF of another form", Cat({Str("RIFF"), LE32(100), Str("XXXX"), Fill(16)}), 0},
    };
    return rows;
}

// The fixture has no state of its own. It exists so that each row runs as a separate test and a
// failing row does not hide the ones after it.
class VendorMagic : public ::testing::TestWithParam<MagicCase> {};

TEST_P(VendorMagic, JudgedCode)
{
    EXPECT_EQ(GetParam().expected, Judge(GetParam().data));
}

INSTANTIATE_TEST_SUITE_P(Rows, VendorMagic, ::testing::ValuesIn(MagicCases()),
                         [](const ::testing::TestParamInfo<MagicCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name and needs the names to be distinct, so every other
                             // character is replaced.
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 // The cast matters because isalnum is undefined for negative
                                 // values other than EOF, which a plain char can hold.
                                 if (!isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             // The index keeps names apart that become equal after the
                             // replacement; the first row is called 0_MVQ_header. It follows the
                             // row order, so a row inserted in the middle renumbers the tests
                             // behind it.
                             return std::to_string(info.index) + "_" + name;
                         });

// --- ffmpeg samples ---------------------------------------------------------

struct SampleCase {
    // Rows are filled by position and may leave out the last two members. A new member therefore
    // belongs at the end and needs a default, or the existing rows change their meaning.
    const char* name;
    std::vector<std::string> args;  // ffmpeg arguments before the output path
    int32_t expected;
    // What the test makes of ffmpeg's file before it is fed, and in blocks
    // of how many bytes.
    Bytes (*edit)(const Bytes&) = nullptr;
    // The block size decides how much one detection call sees at first. With 1024 the type has to
    // be found across several inputs, with the default a small sample arrives whole.
    size_t block = 102400;
};

// The ID3v2.3 tag a segmenter puts before each segment of packed audio of a
// live stream: one PRIV frame that gives the transport stream time.
Bytes TransportStreamTimeTag(uint64_t ticks)
{
    // The owner has 44 characters. With its closing zero and the 8-byte time the frame body is 53
    // bytes, with the frame header 63, and with the tag header 73, the size checked at the end.
    const std::string owner = "com.apple.streaming.transportStreamTimestamp";
    // The time is one 64-bit big-endian number written as two halves, high half first: 90000
    // becomes 00 00 00 00 00 01 5F 90.
    Bytes priv = Cat({Str(owner), {0}, BE32(static_cast<uint32_t>(ticks >> 32)), BE32(static_cast<uint32_t>(ticks))});
    // The size field covers the body without the 10-byte frame header. In ID3v2.3 it is a plain
    // big-endian number, unlike the tag size below.
    const Bytes frame = Cat({Str("PRIV"), BE32(static_cast<uint32_t>(priv.size())), {0, 0}, priv});
    const uint32_t n = static_cast<uint32_t>(frame.size());
    // The tag size is stored with 7 bits in each byte, so that no size byte has its top bit set
    // and looks like an MPEG sync. It leaves out the 10-byte tag header: 63 is written 00 00 00
    // 3F.
    Bytes out = Cat({Str("ID3"), {3, 0, 0},
                     {static_cast<uint8_t>((n >> 21) & 0x7F), static_cast<uint8_t>((n >> 14) & 0x7F),
                      static_cast<uint8_t>((n >> 7) & 0x7F), static_cast<uint8_t>(n & 0x7F)},
                     frame});
    EXPECT_EQ(out.size(), 73u);
    return out;
}

// Gives the length of the ADTS frame at the given offset, its header included, so adding it leads
// to the next frame. The caller must make sure that the bytes up to at + 5 exist.
size_t AdtsFrameLength(const Bytes& adts, size_t at)
{
    // The length has 13 bits: the low two of byte 3, all of byte 4 and the top three of byte 5.
    // With 0x80, 0x2F and 0xFC there, this is 0 + 47 * 8 + 7 = 383.
    return ((adts[at + 3] & 3u) << 11) | (adts[at + 4] << 3) | (adts[at + 5] >> 5);
}

// Packed audio of a live stream as a segmenter writes it: the tag, then ADTS
// frames that are large from the first one on (taken from the middle of
// ffmpeg's file, past its small priming frames).
Bytes PackedAudioSegment(const Bytes& adts)
{
    // 90000 ticks are one second on the 90 kHz clock of transport streams.
    Bytes out = TransportStreamTimeTag(90000);
    size_t at = 0;
    // Steps over ten whole frames, so the cut falls on a frame boundary. The walk ends early when
    // fewer than 7 bytes are left, the size of an ADTS header without CRC.
    for (int skipped = 0; skipped < 10 && at + 7 <= adts.size(); ++skipped) {
        at += AdtsFrameLength(adts, at);
    }
    // Guards the sample itself: at 300 bytes a frame, five frames and the tag take 73 + 1500 bytes
    // and do not fit in one block of 1024. If the encoder made smaller frames, the row would pass
    // without testing the read past the first block.
    EXPECT_GE(AdtsFrameLength(adts, at), 300u) << "a large first frame";
    out.insert(out.end(), adts.begin() + static_cast<std::ptrdiff_t>(at), adts.end());
    return out;
}

// Three such segments one after the other, as players and recorders keep
// them in one file: ffmpeg's frames cut in three, each part behind a tag.
Bytes PackedAudioSegments(const Bytes& adts)
{
    // Collects the offset of every frame, so that the parts can be cut between frames and no frame
    // is split by a tag.
    std::vector<size_t> starts;
    for (size_t at = 0; at + 7 <= adts.size(); at += AdtsFrameLength(adts, at)) {
        starts.push_back(at);
    }
    EXPECT_GT(starts.size(), 30u);
    Bytes out;
    for (size_t part = 0; part < 3; ++part) {
        // Integer division spreads the frames evenly: with 47 frames the parts begin at frames 0,
        // 15 and 31, and each ends where the next begins.
        const size_t first = starts.size() * part / 3;
        // The last part ends at the end of the data, because the index would otherwise be
        // starts.size(), one past the last entry.
        const size_t end = part == 2 ? adts.size() : starts[starts.size() * (part + 1) / 3];
        // Each frame holds 1024 samples, which at 16000 Hz is 5760 ticks. A part that begins at
        // frame 15 gets 90000 + 86400 = 176400. The rate is fixed here and has to agree with the
        // 16000 of the rows that use this function.
        const Bytes tag = TransportStreamTimeTag(90000 + first * 1024 * 90000 / 16000);
        out.insert(out.end(), tag.begin(), tag.end());
        out.insert(out.end(), adts.begin() + static_cast<std::ptrdiff_t>(starts[first]),
                   adts.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return out;
}

// The rows hold only the arguments; ffmpeg encodes each sample inside its own test, so listing the
// tests makes no files.
std::vector<SampleCase> SampleCases()
{
    const auto video = VideoSource(1.0);
    const auto audio = AudioSource(1.0);
    const auto av = Join(video, audio);
    return {
        {"mpegts", Join(av, {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}), STREAM_TYPE_TS},
        // Packets 192 bytes apart are no transport stream to the sync probe;
        // the MPEG-2 video start codes inside them decide.
        {"m2ts 192-byte packets", Join(av, {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts",
                                            "-mpegts_m2ts_mode", "1"}),
         STREAM_TYPE_MPEG2},
        {"mpeg program stream", Join(av, {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}), STREAM_TYPE_PS},
        {"vob", Join(av, {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"}), STREAM_TYPE_PS},
        {"avi", Join(av, {"-c:v", "mpeg4", "-c:a", "pcm_s16le", "-f", "avi"}), STREAM_TYPE_AVI},
        {"flv", Join(av, {"-c:v", "flv1", "-c:a", "libmp3lame", "-ar", "22050", "-f", "flv"}), STREAM_TYPE_FLV},
        {"mp4", Join(av, {"-c:v", "libx264", "-c:a", "aac", "-f", "mp4"}), STREAM_TYPE_MP4},
        {"asf", Join(av, {"-c:v", "wmv2", "-c:a", "wmav2", "-f", "asf"}), STREAM_TYPE_ASF},
        {"wav", Join(audio, {"-c:a", "pcm_s16le", "-f", "wav"}), STREAM_TYPE_WAV},
        {"mp3 with ID3", Join(audio, {"-c:a", "libmp3lame", "-f", "mp3"}), STREAM_TYPE_MP3},
        // No probe knows a bare MPEG audio stream: it stays undetermined.
        {"mp3 without ID3", Join(audio, {"-c:a", "libmp3lame", "-id3v2_version", "0", "-write_xing", "0", "-f",
                                         "mp3"}),
         0},
        {"adts", Join(audio, {"-c:a", "aac", "-f", "adts"}), STREAM_TYPE_AAC},
        // ADTS behind an ID3v2 tag is AAC, not MP3.
        {"adts behind ID3v2", Join(audio, {"-c:a", "aac", "-write_id3v2", "1", "-f", "adts"}), STREAM_TYPE_AAC},
        // Five frames of 128 kbit/s stereo behind the tag fill two blocks
        // of 1024 bytes: detection reads on past the first.
        {"adts with large first frames behind an ID3v2 tag",
         Join(AudioSource(1.0, 44100), {"-ac", "2", "-c:a", "aac", "-b:a", "128k", "-f", "adts"}), STREAM_TYPE_AAC,
         PackedAudioSegment, 1024},
        // Segments of packed audio kept in one file: the first frames decide,
        // the tag of the next segment among the frames read does not undo
        // that; whole (one block) and in blocks of 1024 bytes.
        {"segments of packed audio", Join(AudioSource(3.0, 16000), {"-c:a", "aac", "-f", "adts"}), STREAM_TYPE_AAC,
         PackedAudioSegments},
        {"segments of packed audio in small blocks", Join(AudioSource(3.0, 16000), {"-c:a", "aac", "-f", "adts"}),
         STREAM_TYPE_AAC, PackedAudioSegments, 1024},
        {"raw h264", Join(video, {"-c:v", "libx264", "-f", "h264"}), STREAM_TYPE_H264},
        {"raw hevc", Join(video, {"-c:v", "libx265", "-x265-params", "log-level=error", "-f", "hevc"}),
         STREAM_TYPE_H265},
        {"raw m4v", Join(video, {"-c:v", "mpeg4", "-f", "m4v"}), STREAM_TYPE_MPEG4},
        {"raw m2v", Join(video, {"-c:v", "mpeg2video", "-f", "mpeg2video"}), STREAM_TYPE_MPEG2},
    };
}

// Lets a failure show the row's name; the arguments alone would not say what the row is for.
void PrintTo(const SampleCase& c, std::ostream* os)
{
    *os << c.name;
}

class FfmpegSample : public ::testing::TestWithParam<SampleCase> {};

// Runs detection through the public handle functions: the sample is made, edited if the row asks
// for it, and fed block by block until a type is reported.
TEST_P(FfmpegSample, DetectedThroughTheStreamHandle)
{
    const SampleCase& c = GetParam();
    rt::TempDir dir("detect");
    Bytes data = MakeSample(dir, "sample", c.args);
    ASSERT_FALSE(data.empty());
    if (c.edit != nullptr) {
        data = c.edit(data);
    }
    // The conversion road pushes 102400-byte blocks.
    const LQHandle handle = LQ_OpenStream(1048576);
    // A handle of 0 means that opening failed, and nothing after this could work without one.
    ASSERT_NE(0u, handle);
    int type = 0;
    int result = 0;
    // The loop stops at the first type reported, so result keeps the answer of the very call that
    // decided it, which the check for unsupported types below depends on. A sample that stays
    // undetermined is fed to its end.
    for (const Bytes& block : SplitBlocks(data, c.block)) {
        result = LQ_InputData(handle, block.data(), static_cast<int>(block.size()));
        ASSERT_EQ(0, LQ_GetStreamType(handle, &type));
        if (type == 0) {
            // As long as the type is 0, the input call itself must say so, since a caller may look
            // only at the return value.
            EXPECT_EQ(LQ_TYPE_NOT_RECOGNISED, result);
        } else {
            break;
        }
    }
    // Also covers the row that expects 0: there every block has been fed and the type must still
    // be open.
    EXPECT_EQ(c.expected, type);
    if (type != 0 && !HasStreamParser(type)) {
        // A type whose parser is not part of the library: every input says so.
        EXPECT_EQ(LQ_STREAM_TYPE_UNSUPPORTED, result);
        // Detection is over by now, so even 16 bytes must bring the same refusal, and the last
        // error has to agree with the return value.
        EXPECT_EQ(LQ_STREAM_TYPE_UNSUPPORTED, LQ_InputData(handle, data.data(), 16));
        EXPECT_EQ(LQ_STREAM_TYPE_UNSUPPORTED, LQ_GetLastError(handle));
    }
    EXPECT_EQ(0, LQ_Close(handle));
}

// No index is added to these names, so the row names must stay distinct once other characters have
// become underscores.
INSTANTIATE_TEST_SUITE_P(Containers, FfmpegSample, ::testing::ValuesIn(SampleCases()),
                         [](const ::testing::TestParamInfo<SampleCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 if (!isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

TEST(CreationTable, RowsOfThisLibraryAndCodesWithoutParser)
{
    struct Row {
        int32_t code;
        int32_t parserType;  // what the parser answers; -1: no parser
    };
    const Row rows[] = {
        {STREAM_TYPE_RAW_MPEG4_ALT, STREAM_TYPE_MPEG4},
        {STREAM_TYPE_MPEG4, STREAM_TYPE_MPEG4},
        {STREAM_TYPE_MPEG2, STREAM_TYPE_MPEG2},
        {STREAM_TYPE_OLD_FAMILY, 0},  // 0 until the stream shows its variant
        {STREAM_TYPE_QXAV, STREAM_TYPE_QXAV},
        {STREAM_TYPE_PS, STREAM_TYPE_PS},
        {STREAM_TYPE_TS, STREAM_TYPE_TS},
        {STREAM_TYPE_UNKNOWN, -1},
        {STREAM_TYPE_MKV, -1},
        {STREAM_TYPE_FENGDA, -1},
        {STREAM_TYPE_NEW, -1},  // variants are made by the older-format parser only
    };
    // The trace puts the code into the failure message; otherwise the rows could not be told
    // apart.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        // The creator is a temporary that is gone after this statement, so the parser must be
        // usable without it. The unique_ptr owns the parser and frees it at the end of the row.
        std::unique_ptr<IStreamAnalzyer> parser = CParserCreator().CreateStreamObject(row.code);
        // The test is for a negative value because 0 is a real answer here, that of the older
        // family before its variant is known.
        if (row.parserType < 0) {
            EXPECT_EQ(nullptr, parser);
        } else {
            // ASSERT, since the next line dereferences the pointer.
            ASSERT_NE(nullptr, parser);
            EXPECT_EQ(row.parserType, parser->GetStreamType());
        }
    }
}

// --- thresholds of the raw statistic ----------------------------------------

// Bytes that hold no start code and no magic.
Bytes Plain(size_t n)
{
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) {
        // Every byte is a digit, so there is no zero for a start code and no letter for a tag. As
        // 7 and 10 have no common factor, the pattern runs through all ten digits (0, 7, 4, 1, 8,
        // 5, 2, 9, 6, 3) and has no run of equal bytes.
        out[i] = static_cast<uint8_t>('0' + (i * 7) % 10);
    }
    return out;
}

int RemainLength(CLogicData& data)
{
    uint8_t* p = nullptr;
    // Starts at -1, which no buffer length can be, so a call that leaves the length unset shows up
    // in the comparison.
    int length = -1;
    EXPECT_EQ(0, data.GetRemainData(&p, &length));
    return length;
}

TEST(DetectionThresholds, PlainBytesAreKeptUntil32768ThenOnlyTheLastThree)
{
    struct Row {
        size_t size;
        int kept;
    };
    // The sizes stand in pairs on both sides of a limit. At 4096 the plain bytes are judged
    // without result and still kept whole; 32767 is the last size that is kept, and from 32768 on
    // all but three bytes are dropped.
    const Row rows[] = {{4095, 4095}, {4096, 4096}, {32767, 32767}, {32768, 3}, {40000, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        CParserCreator creator;
        CLogicData input;
        input.Init(0);
        const Bytes data = Plain(row.size);
        ASSERT_EQ(0, input.InputData(data.data(), static_cast<int>(data.size())));
        EXPECT_EQ(0, creator.JudgeStreamType(&input));
        EXPECT_EQ(row.kept, RemainLength(input));
    }
}

TEST(DetectionThresholds, RawH264IsDecidedOnceFourKilobytesAreBuffered)
{
    rt::TempDir dir("h264");
    // The group size of 5 makes key frames frequent in a small picture, so the first 4096 bytes
    // hold more than one long group.
    const Bytes stream = MakeSample(dir, "small.h264",
                                    Join(VideoSource(2.0, "64x48"), {"-c:v", "libx264", "-g", "5", "-f", "h264"}));
    // The two inputs below read the bytes up to offset 4095, so a shorter sample must stop the
    // test here.
    ASSERT_GE(stream.size(), 4096u);
    CParserCreator creator;
    CLogicData input;
    input.Init(0);
    ASSERT_EQ(0, input.InputData(stream.data(), 4095));
    EXPECT_EQ(0, creator.JudgeStreamType(&input));
    // Nothing may be dropped while the type is open, or the statistic would start from an
    // incomplete buffer.
    EXPECT_EQ(4095, RemainLength(input));
    // The same creator and input go on, so this single byte brings the buffer to 4096 and is all
    // that separates the two verdicts.
    ASSERT_EQ(0, input.InputData(stream.data() + 4095, 1));
    EXPECT_EQ(STREAM_TYPE_H264, creator.JudgeStreamType(&input));
}

TEST(DetectionThresholds, FiveMegabytesWithoutMagicKeepOnlyTheLastFourBytesPastFourMegabytes)
{
    const Bytes data = Plain(5 * 1048576);
    const LQHandle handle = LQ_OpenStream(1048576);
    ASSERT_NE(0u, handle);
    size_t fed = 0;
    // Five blocks of 1048576 bytes. After the fourth, fed is exactly 4194304, which is not above
    // the limit, so everything is still kept; the fifth brings it to 5242880 and leaves four
    // bytes.
    for (const Bytes& block : SplitBlocks(data, 1048576)) {
        EXPECT_EQ(LQ_TYPE_NOT_RECOGNISED, LQ_InputData(handle, block.data(), static_cast<int>(block.size())));
        fed += block.size();
        uint8_t* remain = nullptr;
        int length = 0;
        ASSERT_EQ(0, LQ_GetRemainData(handle, &remain, &length));
        if (fed > 4194304) {
            // ASSERT, because the comparison below reads four bytes from the buffer.
            ASSERT_EQ(4, length);
            // The four bytes must be the newest ones, so that a magic split between two inputs can
            // still be completed.
            EXPECT_EQ(0, std::memcmp(remain, data.data() + fed - 4, 4));
        } else {
            EXPECT_EQ(static_cast<int>(fed), length);
        }
    }
    // Reading the remainder and the type in between succeeded and must not have cleared the error
    // of the last input.
    EXPECT_EQ(LQ_TYPE_NOT_RECOGNISED, LQ_GetLastError(handle));
    int type = -1;
    EXPECT_EQ(0, LQ_GetStreamType(handle, &type));
    EXPECT_EQ(0, type);
    EXPECT_EQ(0, LQ_Close(handle));
}

// --- header checks shared with the vendor parsers ---------------------------

TEST(VendorFrameChecks, HikGroupHeaderSizesAndFileHeaderStandard)
{
    int32_t w = 0;
    int32_t h = 0;
    Bytes group = HikGroup(0);
    // Without a file header the size can only come from the group itself, which here states it
    // directly.
    EXPECT_TRUE(HikGroupHeaderCheck(group.data(), &w, &h, nullptr));
    EXPECT_EQ(352, w);
    EXPECT_EQ(288, h);

    // A table code needs the file header's video standard.
    group = Cat({LE32(1), LE32(0), LE32(0), LE32(0x1000), LE32(0x1001), LE32(0x1003), LE32(0x1001), LE32(0x1019),
                 Fill(16, 0)});
    Bytes fileHeader = Cat({Str("4HKH"), Fill(14, 0), LE16(0x1002), Fill(20, 0)});
    // Cleared because the first check left 352 x 288 here; only then does a zero width show that
    // no size was written.
    w = h = 0;
    EXPECT_TRUE(HikGroupHeaderCheck(group.data(), &w, &h, nullptr));  // no header: passes, no size
    EXPECT_EQ(0, w);
    const Bytes zeroHeader(40, 0);
    // A header that is present but has standard 0 is refused, while a missing header passes: the
    // size code 0x1003 cannot be looked up without a known standard.
    EXPECT_FALSE(HikGroupHeaderCheck(group.data(), &w, &h, zeroHeader.data()));
    // The standard 0x1002 stands at offset 18, behind the magic and 14 bytes. Together with the
    // size code 0x1003 it selects 704 x 480.
    EXPECT_TRUE(HikGroupHeaderCheck(group.data(), &w, &h, fileHeader.data()));
    EXPECT_EQ(704, w);
    EXPECT_EQ(480, h);

    // System format 0x1001 allows six blocks and no size is decoded.
    group = Cat({LE32(1), LE32(0), LE32(0), LE32(0x1001), LE32(0x1006), LE32(0x1006), LE32(0x2001), LE32(0x1019),
                 Fill(16, 0)});
    // The zero header that was refused above does no harm here, since no size has to be looked up
    // for this system format.
    EXPECT_TRUE(HikGroupHeaderCheck(group.data(), &w, &h, zeroHeader.data()));
    // Changes the low byte of the little-endian word at offset 16 from 0x1006 to 0x1007, one block
    // more than allowed.
    group[16] = 0x07;  // 0x1007 blocks
    EXPECT_FALSE(HikGroupHeaderCheck(group.data(), &w, &h, nullptr));

    // The length limits are tested at the last accepted and the first refused value: 1024 and 1025
    // for type 0x1001, 5120 and 5121 for 0x3003.
    EXPECT_TRUE(HikBlockCheck(HikBlock(0x1001, 1024).data(), 0, 0));
    EXPECT_FALSE(HikBlockCheck(HikBlock(0x1001, 1025).data(), 0, 0));
    // With both last arguments 0 a block of type 0x1003 is refused even at length 1, while the
    // detection row above accepts 1000 bytes behind a group of 352 x 288.
    EXPECT_FALSE(HikBlockCheck(HikBlock(0x1003, 1).data(), 0, 0));
    EXPECT_TRUE(HikBlockCheck(HikBlock(0x3003, 5120).data(), 0, 0));
    EXPECT_FALSE(HikBlockCheck(HikBlock(0x3003, 5121).data(), 0, 0));
}

}  // namespace
