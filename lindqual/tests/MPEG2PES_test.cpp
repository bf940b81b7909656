// PES reading and the video frame assemblers shared by the program and
// transport stream parsers: header fields against hand-made packets, and the
// assemblers' frame decisions on ffmpeg-made and hand-made H.264.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MPEG2TestSupport.h"
#include "StreamAnalzyer/MPEG-2/CESFrameAssembler.h"
#include "StreamAnalzyer/MPEG-2/ESFrameStart.h"
#include "StreamAnalzyer/MPEG-2/CESPacketAssembler.h"
#include "StreamAnalzyer/MPEG-2/CPESParser.h"
#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2FrameTimes.h"

using namespace Tavemo::Lindqual;
using namespace mpeg2test;

namespace {

// A heap copy of exactly the bytes given, so that reading one byte past
// them is caught.
std::unique_ptr<uint8_t[]> Exact(const Bytes& b)
{
    std::unique_ptr<uint8_t[]> p(new uint8_t[b.size()]);
    std::memcpy(p.get(), b.data(), b.size());
    return p;
}

// ---- PTS and header summary ---------------------------------------------------

TEST(PesHeader, PtsKeepsBit32InTheSecondWord)
{
    const int64_t pts = (int64_t(1) << 32) + 12345;
    const Bytes pes = Pes(0xE0, Bytes(20, 0xAA), pts);
    uint32_t words[2] = {0, 0};
    ASSERT_TRUE(CPESParser::GetPTS(pes.data(), static_cast<int>(pes.size()), words));
    EXPECT_EQ(words[0], 12345u);
    EXPECT_EQ(words[1], 1u);
    PESHeaderSummary summary{};
    ASSERT_EQ(CPESParser::GetHeaderSummary(pes.data(), static_cast<int>(pes.size()), &summary), 0);
    EXPECT_EQ(summary.pts, 12345u);
    EXPECT_EQ(summary.startCode, 0x1E0u);
    EXPECT_EQ(summary.payloadOffset, 14u);
    EXPECT_EQ(summary.totalLength, pes.size());
    EXPECT_EQ(summary.payloadLength, 20u);
}

TEST(PesHeader, NoPtsCases)
{
    const Bytes without = Pes(0xC0, Bytes(20, 0x11), -1);
    uint32_t words[2] = {7, 7};
    EXPECT_FALSE(CPESParser::GetPTS(without.data(), static_cast<int>(without.size()), words));
    Bytes shortHeader = Pes(0xC0, Bytes(20, 0x11), 1000);
    shortHeader[8] = 4;  // PES_header_data_length too small for a PTS
    EXPECT_FALSE(CPESParser::GetPTS(shortHeader.data(), static_cast<int>(shortHeader.size()), words));
    EXPECT_FALSE(CPESParser::GetPTS(shortHeader.data(), 8, words));
    EXPECT_FALSE(CPESParser::GetPTS(nullptr, 100, words));
}

struct SummaryCase {
    const char* name;
    Bytes bytes;
    int answer;
};

// The summary reads the PTS from bytes 9..13: it needs all fourteen, and
// never reads past what it is given.
TEST(PesHeader, SummaryNeedsTheBytesItReads)
{
    const Bytes withPts = Pes(0xE0, Bytes(4, 0), 90000);
    const Bytes noPts = Pes(0xE0, Bytes(4, 0), -1);
    const std::vector<SummaryCase> cases = {
        {"pts_12_bytes", Bytes(withPts.begin(), withPts.begin() + 12), 6},
        {"pts_13_bytes", Bytes(withPts.begin(), withPts.begin() + 13), 6},
        {"pts_14_bytes", Bytes(withPts.begin(), withPts.begin() + 14), 0},
        {"no_pts_9_bytes", Bytes(noPts.begin(), noPts.begin() + 9), 0},
        {"no_pts_8_bytes", Bytes(noPts.begin(), noPts.begin() + 8), 6},
        {"no_start_code", Bytes{0, 0, 2, 0xE0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}, 6},
    };
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto exact = Exact(c.bytes);
        PESHeaderSummary summary{};
        EXPECT_EQ(CPESParser::GetHeaderSummary(exact.get(), static_cast<int>(c.bytes.size()), &summary), c.answer);
    }
    PESHeaderSummary summary{};
    EXPECT_EQ(CPESParser::GetHeaderSummary(nullptr, 20, &summary), 16);
}

TEST(PesHeader, SummaryOfAnUnboundedVideoPes)
{
    Bytes pes = Pes(0xE0, Bytes(100, 1), 3000);
    pes[4] = 0;
    pes[5] = 0;
    PESHeaderSummary summary{};
    ASSERT_EQ(CPESParser::GetHeaderSummary(pes.data(), static_cast<int>(pes.size()), &summary), 0);
    EXPECT_EQ(summary.totalLength, 0u);
    EXPECT_EQ(summary.payloadLength, 0u);
    EXPECT_EQ(summary.pts, 3000u);
}

TEST(PesHeader, SummaryPartWithClearedMarkerCountsZero)
{
    Bytes pes = Pes(0xE0, Bytes(10, 1), (int64_t(5) << 30) | (int64_t(3) << 15) | 7);
    pes[11] &= 0xFE;  // marker of bits 29..15
    PESHeaderSummary summary{};
    ASSERT_EQ(CPESParser::GetHeaderSummary(pes.data(), static_cast<int>(pes.size()), &summary), 0);
    EXPECT_EQ(summary.pts, (uint32_t(5) << 30) | 7u);
}

// ---- Payload ---------------------------------------------------------------------

struct PayloadCase {
    const char* name;
    Bytes data;
    bool packetInput;
    int skip;
    int offset;
    int length;
    uint8_t marker;
    bool damaged;
};

TEST(PesPayload, BoundsMarksAndDamage)
{
    const Bytes plain = Pes(0xE0, Bytes(50, 0x42), 1000);
    const Bytes marked = Pes(0xE0, Bytes(50, 0x42), 1000, {0xFD});  // a header byte past the PTS
    Bytes tooLong = Pes(0xE0, Bytes(50, 0x42), 1000);
    tooLong[5] = static_cast<uint8_t>(tooLong[5] + 40);
    Bytes next = Pes(0xC0, Bytes(10, 0x11), 2000);
    Bytes tooLongThenNext = tooLong;
    Append(&tooLongThenNext, next);
    Bytes tooShort = Pes(0xE0, Bytes(50, 0x42), 1000);
    tooShort[4] = 0;
    tooShort[5] = 4;  // less than its own header
    Bytes farStream(300, 0x55);
    const Bytes farHead = Pes(0xE0, {}, 1000);
    std::copy(farHead.begin(), farHead.end(), farStream.begin());
    farStream[4] = 0x10;  // 4096 bytes claimed
    farStream[5] = 0x00;
    std::copy(next.begin(), next.begin() + 4, farStream.begin() + 250);
    const std::vector<PayloadCase> cases = {
        {"whole", plain, false, static_cast<int>(plain.size()), 14, 50, 0, false},
        {"marker_byte", marked, false, static_cast<int>(marked.size()), 15, 50, 0x81, false},
        {"length_past_data_byte_input", tooLongThenNext, false, static_cast<int>(tooLong.size()), 14, 50, 0,
         true},
        {"length_past_data_none_after", tooLong, false, static_cast<int>(tooLong.size()), 14, 50, 0, true},
        {"length_shorter_than_header", tooShort, false, static_cast<int>(tooShort.size()), 14, 50, 0, true},
        // Packet input looks for the next stream id in the first 200 bytes only.
        {"next_id_beyond_200_packet_input", farStream, true, 300, 14, 286, 0, true},
        {"next_id_beyond_200_byte_input", farStream, false, 250, 14, 236, 0, true},
    };
    for (const PayloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto exact = Exact(c.data);
        PESPayload payload{};
        int offset = -1;
        const int skip = CPESParser::GetPayloadWithParse(exact.get(), static_cast<int>(c.data.size()), &payload,
                                                         &offset, c.packetInput);
        EXPECT_EQ(skip, c.skip);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(payload.length, c.length);
        EXPECT_EQ(payload.data, exact.get() + c.offset);
        EXPECT_EQ(payload.marker, c.marker);
        EXPECT_EQ(payload.damaged != 0, c.damaged);
    }
}

TEST(PesPayload, UnusableHeaders)
{
    const Bytes headerOnly = Pes(0xE0, {}, 1000);
    PESPayload payload{};
    int offset = 0;
    EXPECT_EQ(CPESParser::GetPayloadWithParse(headerOnly.data(), static_cast<int>(headerOnly.size()), &payload,
                                              &offset, false),
              4);
    EXPECT_TRUE(payload.damaged);
    EXPECT_EQ(CPESParser::GetPayloadWithParse(headerOnly.data(), 8, &payload, &offset, false), 4);
    EXPECT_EQ(CPESParser::GetPayloadWithParse(nullptr, 100, &payload, &offset, false), 4);
}

TEST(PesPayload, SmallReaders)
{
    const Bytes pes = Pes(0xC0, Bytes(30, 0x33), 1000);
    const int n = static_cast<int>(pes.size());
    EXPECT_EQ(CPESParser::GetPESLength(pes.data(), n), n);
    EXPECT_EQ(CPESParser::GetPESLength(pes.data(), n - 1), 4);
    EXPECT_EQ(CPESParser::GetDeclaredPESLength(pes.data(), n - 1), n);
    DataSpan span;
    EXPECT_EQ(CPESParser::GetPayloadSpan(pes.data(), n - 10, &span), n);
    EXPECT_EQ(span.length, 20);
    EXPECT_TRUE(CPESParser::GetPayloadForOnePES(pes.data(), n, &span));
    EXPECT_EQ(span.length, 30);
    Bytes two = pes;
    Append(&two, Pes(0xE0, {1}, -1));
    EXPECT_EQ(CPESParser::NextStreamId(two.data(), static_cast<int>(two.size()), 1), n);
    EXPECT_TRUE(CPESParser::IsAudioStream(0x1C5));
    EXPECT_TRUE(CPESParser::IsVideoStream(0x1EF));
    EXPECT_FALSE(CPESParser::IsVideoStream(0x1F0));
    EXPECT_TRUE(CPESParser::IsPrivateStream1(0x1BD));
    // ADTS: 44.1 kHz (index 4), two channels.
    const uint8_t adts[7] = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC};
    FrameRecord r{};
    EXPECT_EQ(CPESParser::GetADTSInfo(adts, 7, &r), 0);
    EXPECT_EQ(r.samplespersec, 44100);
    EXPECT_EQ(r.channels, 2);
    EXPECT_EQ(CPESParser::GetADTSInfo(adts, 6, &r), 6);
    const Bytes units = {0x11, 0x00, 0x00, 0x00, 0x01, 0x67, 0x42};
    EXPECT_EQ(CPESParser::FindParameterSetUnit(units.data(), static_cast<int>(units.size()), 4), 1);
    EXPECT_EQ(CPESParser::FindParameterSetUnit(units.data(), static_cast<int>(units.size()), 9), -1);
}

// ---- Dates ---------------------------------------------------------------------

// The 90 kHz clock counts modulo 2^33; a program's times are counted on
// across its wrap, each placed nearest the one before, so that a PTS that
// wrapped ahead of its DTS, or audio still before the wrap, fall on one line.
TEST(Mpeg2ClockLine, CountsOnAcrossTheWrap)
{
    constexpr uint64_t kWrap = uint64_t(1) << 33;
    EXPECT_EQ(Mpeg2ClockDifference(100, kWrap - 100), 200);
    EXPECT_EQ(Mpeg2ClockDifference(kWrap - 100, 100), -200);
    EXPECT_EQ(Mpeg2ClockDifference(5, 5), 0);
    struct Step {
        uint64_t ticks;
        uint64_t expected;
    };
    const Step steps[] = {
        {kWrap - 7200, kWrap - 7200},  // the first time stays as it is
        {1800, kWrap + 1800},          // a PTS past the wrap
        {kWrap - 3600, kWrap - 3600},  // a DTS (or audio) not yet past it
        {kWrap + 5400, kWrap + 5400},  // taken modulo 2^33
        {90000, kWrap + 90000},
    };
    Mpeg2ClockLine line;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.ticks);
        EXPECT_EQ(line.Unwrap(s.ticks), s.expected);
    }
    // A line that starts at 0 starts kLift on: a time just below the wrap
    // keeps its place before the start, the others their distance from it.
    constexpr uint64_t kLift = Mpeg2ClockLine::kLift;
    Mpeg2ClockLine low;
    EXPECT_EQ(low.Unwrap(3600), kLift + 3600);
    EXPECT_EQ(low.Unwrap(kWrap - 3600), kLift - 3600);
    EXPECT_EQ(low.Unwrap(7200), kLift + 7200);
    EXPECT_EQ(low.Unwrap(uint64_t(1) << 32), kLift + (uint64_t(1) << 32));
    // The lift is one turn of the clock in whole milliseconds: a lifted time
    // is, modulo 2^33, the stamp as it stood (less than a third of a
    // millisecond on), so that it compares with a pack clock as it stood.
    EXPECT_EQ(kLift % 90, 0u);
    const int64_t own = Mpeg2ClockDifference(low.Unwrap(10800), 10800);
    EXPECT_GE(own, 0);
    EXPECT_LT(own, 30);
    // One that starts later keeps its times, and a time further before its
    // start than that (below 0) stays as it is.
    Mpeg2ClockLine later;
    EXPECT_EQ(later.Unwrap(90000), 90000u);
    EXPECT_EQ(later.Unwrap(kWrap - 3600), kWrap - 3600);
    EXPECT_EQ(later.Unwrap(93600), 93600u);
    // A clock set back by 16 hours (nearer forward across the wrap), or
    // thrown 10 hours back by damage, is no wrap: it stays in the line's turn
    // of the clock.
    constexpr uint64_t kHour = 3600 * 90000;
    Mpeg2ClockLine restarted;
    EXPECT_EQ(restarted.Unwrap(17 * kHour), 17 * kHour);
    EXPECT_EQ(restarted.Unwrap(kHour), kHour);
    EXPECT_EQ(restarted.Unwrap(kHour + 3600), kHour + 3600);
    EXPECT_EQ(line.Unwrap(16 * kHour), kWrap + 16 * kHour);
}

// A break of the clock that the muxer flagged (a PCR's discontinuity
// indicator) to a clock just below its wrap: the new clock's times count on
// from the turn after the line's start, so that its wrap goes on forward;
// without the flag such a time stays as it is and the line does not move.
TEST(Mpeg2ClockLine, FlaggedBreakBelowTheStartGoesOnAcrossItsWrap)
{
    constexpr uint64_t kWrap = uint64_t(1) << 33;
    const uint64_t times[] = {kWrap - 108000, kWrap - 104400, 1800, 5400};
    Mpeg2ClockLine flagged;
    EXPECT_EQ(flagged.Unwrap(540000), 540000u);
    flagged.NoteBreak();
    for (const uint64_t t : times) {
        SCOPED_TRACE(t);
        EXPECT_EQ(flagged.Unwrap(t), t < kWrap / 2 ? kWrap + t : t);
    }
    Mpeg2ClockLine plain;
    EXPECT_EQ(plain.Unwrap(540000), 540000u);
    EXPECT_EQ(plain.Unwrap(kWrap - 108000), kWrap - 108000);
    EXPECT_EQ(plain.Unwrap(1800), 1800u);
    // The flag serves the first time after it only.
    Mpeg2ClockLine passed;
    EXPECT_EQ(passed.Unwrap(540000), 540000u);
    passed.NoteBreak();
    EXPECT_EQ(passed.Unwrap(543600), 543600u);
    EXPECT_EQ(passed.Unwrap(kWrap - 108000), kWrap - 108000);
    EXPECT_EQ(passed.Unwrap(547200), 547200u);
}

// The decoding times of one stream's frames, as its PES headers (or FLV
// tags) give them. A PES with a presentation time only is decoded when it is
// shown until the stream states an earlier decoding time, which then stands
// (GStreamer's muxers write no DTS where it equals the PTS, and none before
// 0); a PES without one in a stream that states them elsewhere hands on its
// presentation time as it stands (the conversion's decoding time line
// derives the decoding times a stream leaves out), and the next DTS the
// stream states stands; FLV tags state every decoding time, and one behind
// the frame before is damage: moved just after it.
TEST(Mpeg2FrameTimes, DecodingTimesOfPesWithAndWithoutDts)
{
    constexpr int64_t kNone = -1;  // a PES with a PTS only
    struct Stamp {
        int64_t pts;  // ms after the start
        int64_t dts;
    };
    struct Case {
        const char* name;
        bool tags;  // FLV tags: every frame states its decoding time
        std::vector<Stamp> stamps;
        std::vector<int64_t> decoding;  // ms after the start, frame by frame
    };
    // H.264 with three B pictures, two of them references: each picture is
    // decoded 40 ms after the one before, the first two 80 ms before shown.
    const Case cases[] = {
        {"the first two PES without a DTS, the third's steps back",
         false,
         {{0, kNone}, {160, kNone}, {80, 0}, {40, kNone}, {120, 80}, {320, 120}, {240, 160}, {200, kNone}, {280, 240}},
         {0, 160, 0, 40, 80, 120, 160, 200, 240}},
        {"a reference picture's PES without its DTS",
         false,
         {{80, 0}, {240, 40}, {160, 80}, {120, kNone}, {200, 160}, {400, 200}, {320, 240}, {280, kNone}, {360, 320},
          {560, kNone}, {480, 400}, {440, kNone}, {520, 480}},
         {0, 40, 80, 120, 160, 200, 240, 280, 320, 560, 400, 440, 480}},
        {"FLV tags that step back", true, {{0, 0}, {160, 160}, {80, 0}, {40, 40}}, {0, 160, 161, 162}},
    };
    // Ten seconds on, off the clock's start.
    constexpr uint64_t kStart = 10 * 90000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.stamps.size(), c.decoding.size());
        Mpeg2FrameTimes times;
        for (size_t i = 0; i < c.stamps.size(); ++i) {
            SCOPED_TRACE(i);
            const Stamp& s = c.stamps[i];
            uint64_t pts = kStart + uint64_t(s.pts) * 90;
            uint64_t decoding = s.dts == kNone ? pts : kStart + uint64_t(s.dts) * 90;
            if (c.tags) {
                ASSERT_TRUE(times.TakeStated(&pts, &decoding, true, false));
            } else {
                PESHeaderSummary t{};
                t.hasPts = true;
                t.hasDts = s.dts != kNone;
                t.ptsMinusDts = static_cast<int32_t>(pts - decoding);
                SetFullPts(&t, pts);
                ASSERT_TRUE(times.Open(&t, false));
                pts = FullPts(t);
                decoding = pts - static_cast<uint64_t>(static_cast<int64_t>(t.ptsMinusDts));
            }
            EXPECT_EQ(int64_t(decoding - kStart) / 90, c.decoding[i]);
            EXPECT_GE(pts, decoding);
        }
    }
}

TEST(Mpeg2Date, MillisecondsCarryThroughTheCalendar)
{
    struct Case {
        Mpeg2DateTime base;
        uint64_t ms;
        Mpeg2DateTime want;
    };
    const std::vector<Case> cases = {
        {{2023, 12, 31, 23, 59, 59, 999}, 1, {2024, 1, 1, 0, 0, 0, 0}},
        {{2024, 2, 28, 23, 59, 59, 500}, 600, {2024, 2, 29, 0, 0, 0, 100}},
        {{2023, 2, 28, 23, 59, 59, 500}, 600, {2023, 3, 1, 0, 0, 0, 100}},
        {{1900, 2, 28, 12, 0, 0, 0}, 86400000, {1900, 3, 1, 12, 0, 0, 0}},
        {{2000, 2, 28, 12, 0, 0, 0}, 86400000, {2000, 2, 29, 12, 0, 0, 0}},
        {{2024, 4, 30, 10, 0, 0, 0}, 3 * 86400000ull + 1500, {2024, 5, 3, 10, 0, 1, 500}},
        {{2024, 1, 1, 0, 0, 0, 0}, 0, {2024, 1, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Mpeg2DateTime d = Mpeg2AddMilliseconds(c.base, c.ms);
        EXPECT_EQ(std::vector<int>({d.year, d.month, d.day, d.hour, d.minute, d.second, d.millisecond}),
                  std::vector<int>({c.want.year, c.want.month, c.want.day, c.want.hour, c.want.minute,
                                    c.want.second, c.want.millisecond}));
    }
}

// ---- Frame assemblers -------------------------------------------------------------

// Hand-made H.264 for the field cases: an SPS of a field-coded stream and
// intra slices of one field each.
class BitPacker {
public:
    void Bits(int n, uint32_t v)
    {
        for (int i = n - 1; i >= 0; --i) {
            bits.push_back((v >> i) & 1);
        }
    }
    void UE(uint32_t v)
    {
        const uint32_t x = v + 1;
        int n = 0;
        while ((x >> n) > 1) {
            ++n;
        }
        Bits(n, 0);
        Bits(n + 1, x);
    }
    Bytes Rbsp()
    {
        bits.push_back(1);
        while (bits.size() % 8) {
            bits.push_back(0);
        }
        Bytes out;
        for (size_t i = 0; i < bits.size(); i += 8) {
            uint8_t b = 0;
            for (int k = 0; k < 8; ++k) {
                b = static_cast<uint8_t>(b << 1 | bits[i + k]);
            }
            out.push_back(b);
        }
        return out;
    }
    std::vector<int> bits;
};

Bytes Nal(uint8_t header, const Bytes& rbsp)
{
    Bytes n = {0, 0, 0, 1, header};
    n.insert(n.end(), rbsp.begin(), rbsp.end());
    return n;
}

Bytes FieldSps()
{
    BitPacker b;
    b.Bits(8, 77);  // main profile
    b.Bits(8, 0);
    b.Bits(8, 30);
    b.UE(0);        // sps id
    b.UE(0);        // log2_max_frame_num_minus4
    b.UE(2);        // pic_order_cnt_type
    b.UE(1);        // max_num_ref_frames
    b.Bits(1, 0);
    b.UE(5);        // 96 wide
    b.UE(1);        // 2 map units of field pairs: 64 high
    b.Bits(1, 0);   // frame_mbs_only_flag: fields
    b.Bits(1, 0);   // mb_adaptive_frame_field_flag
    b.Bits(1, 1);
    b.Bits(1, 0);   // no cropping
    b.Bits(1, 0);   // no VUI
    return Nal(0x67, b.Rbsp());
}

Bytes Pps()
{
    BitPacker b;
    b.UE(0);
    b.UE(0);
    b.Bits(1, 0);
    b.Bits(1, 0);
    b.UE(0);
    b.UE(0);
    b.UE(0);
    b.Bits(1, 0);
    b.Bits(2, 0);
    b.Bits(7, 0);
    b.Bits(3, 0);
    return Nal(0x68, b.Rbsp());
}

Bytes FieldSlice(bool bottom)
{
    BitPacker b;
    b.UE(0);        // first_mb_in_slice
    b.UE(7);        // I
    b.UE(0);        // pps id
    b.Bits(4, 0);   // frame_num
    b.Bits(1, 1);   // field_pic_flag
    b.Bits(1, bottom ? 1 : 0);
    b.UE(0);        // idr_pic_id
    for (int i = 0; i < 40; ++i) {
        b.Bits(8, 0x5A);
    }
    return Nal(0x65, b.Rbsp());
}

class FrameList : public IFrameCallBack {
public:
    int OnFrame(FrameRecord* r, FrameExtRecord*) override
    {
        Frame f{};
        f.subType = r->subType;
        f.encodeType = r->encodeType;
        f.validity = r->validity;
        f.markFlag = r->markFlag;
        f.streamType = r->streamType;
        f.width = r->width;
        f.height = r->height;
        if (r->packets != nullptr) {
            for (uint32_t i = 0; i < r->packetCount; ++i) {
                f.body.insert(f.body.end(), r->packets[i].getBuffer(),
                              r->packets[i].getBuffer() + r->packets[i].size());
            }
            delete[] r->packets;
            r->packets = nullptr;
        } else {
            f.body.assign(r->body, r->body + r->bodyLength);
        }
        frames.push_back(f);
        const StartCodeList& list = r->startCodes;
        listed.push_back(list.data != nullptr && list.data == r->body &&
                         list.length == static_cast<uint32_t>(r->bodyLength));
        startCodes.emplace_back(list.at, list.at + std::min<uint32_t>(list.count, START_CODE_LIST_CAPACITY));
        return 0;
    }
    std::vector<Frame> frames;
    // Whether each frame came with its start codes, and their offsets.
    std::vector<bool> listed;
    std::vector<std::vector<uint32_t>> startCodes;
};

// Every 00 00 01 of the bytes, each with its three bytes inside them.
std::vector<uint32_t> PlainStartCodes(const Bytes& b)
{
    std::vector<uint32_t> at;
    for (size_t i = 0; i + 3 <= b.size(); ++i) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            at.push_back(static_cast<uint32_t>(i));
        }
    }
    return at;
}

struct Payload {
    Bytes bytes;
    uint8_t marker;
};

// Runs the payloads through the byte assembler or, as packets of an input,
// through the packet assembler; answers the last Input or Step answer.
int Assemble(bool packets, int type, const std::vector<Payload>& payloads, FrameList* sink, bool flush = true)
{
    int answer = 0;
    if (!packets) {
        CESFrameAssembler a;
        a.SetSink(sink);
        a.TakeType(type);
        for (const Payload& p : payloads) {
            Bytes copy = p.bytes;
            PESPayload record{copy.data(), static_cast<int>(copy.size()), p.marker, 1, 0, 0};
            answer = a.Input(record);
        }
        if (flush) {
            a.Flush();
        }
        return answer;
    }
    CLogicData input;
    CESPacketAssembler a;
    a.SetSink(sink);
    a.TakeType(type);
    for (const Payload& p : payloads) {
        const int position = input.GetSize();
        Tavemo::Memory::CPacket packet(p.bytes.size(), 0);
        packet.resize(0);
        packet.putBuffer(p.bytes.data(), p.bytes.size());
        input.InputPacket(packet);
        a.SetInput(&input, position, static_cast<int>(p.bytes.size()), p.marker, false, false);
        answer = a.Step();
    }
    if (flush) {
        a.Flush();
    }
    return answer;
}

class Assemblers : public ::testing::TestWithParam<bool> {};

// A frame whose second PES begins with a slice that does not start the
// picture (first_mb_in_slice not 0) stays one frame.
TEST_P(Assemblers, SlicesOfOnePictureInTwoPayloads)
{
    const std::vector<AccessUnit> units = MakeAccessUnits(
        "slices.h264", {"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25"},
        {"-t", "1", "-c:v", "libx264", "-g", "10", "-bf", "0", "-x264-params", "slices=2:scenecut=0", "-pix_fmt",
         "yuv420p"});
    ASSERT_GT(units.size(), 10u);
    std::vector<Payload> payloads;
    for (const AccessUnit& au : units) {
        // Cut before the last slice's start code.
        size_t cut = 0;
        for (size_t i = 0; i + 4 < au.bytes.size(); ++i) {
            if (au.bytes[i] == 0 && au.bytes[i + 1] == 0 && au.bytes[i + 2] == 1 && (au.bytes[i + 3] & 0x1F) <= 5) {
                cut = i;
            }
        }
        ASSERT_GT(cut, 0u);
        ASSERT_FALSE(au.bytes[cut + 4] & 0x80);  // first_mb_in_slice is not 0
        payloads.push_back({Bytes(au.bytes.begin(), au.bytes.begin() + static_cast<std::ptrdiff_t>(cut)), 0});
        payloads.push_back({Bytes(au.bytes.begin() + static_cast<std::ptrdiff_t>(cut), au.bytes.end()), 0});
    }
    FrameList sink;
    Assemble(GetParam(), 4, payloads, &sink);
    ASSERT_EQ(sink.frames.size(), units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(sink.frames[i].body, units[i].bytes);
        EXPECT_EQ(sink.frames[i].subType == 0, units[i].key);
        EXPECT_EQ(sink.frames[i].streamType, kAssembledFrameStreamType);
        EXPECT_EQ(sink.frames[i].width, 96);
    }
}

// The byte assembler hands each H.264 frame on with its start codes, found
// once in the payloads as they came: codes that a payload boundary cuts
// (before, inside or right after a 3- or 4-byte code) are in the list too,
// and a frame of three payloads has the codes of all three.
TEST(AssembledStartCodes, ListedAsAPlainScanOfTheFrameFindsThem)
{
    const std::vector<AccessUnit> units = MakeAccessUnits(
        "slices.h264", {"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25"},
        {"-t", "1", "-c:v", "libx264", "-g", "10", "-bf", "0", "-x264-params", "slices=2:scenecut=0", "-pix_fmt",
         "yuv420p"});
    ASSERT_GT(units.size(), 10u);
    bool fourByteCut = false;
    for (int shift = -1; shift <= 3; ++shift) {
        SCOPED_TRACE(shift);
        std::vector<Payload> payloads;
        for (const AccessUnit& au : units) {
            // Cuts inside the second start code (a parameter set's, in key
            // frames) and near the last slice's, whose first_mb_in_slice is
            // not 0: no payload begins a picture.
            const std::vector<uint32_t> codes = PlainStartCodes(au.bytes);
            ASSERT_GE(codes.size(), 2u);
            std::vector<size_t> cuts;
            for (const size_t code : {size_t(codes[1]), size_t(codes.back())}) {
                if (code == codes[1] && code != codes.back() && shift < 1) {
                    continue;
                }
                const size_t cut = static_cast<size_t>(static_cast<long>(code) + shift);
                if (cut > 0 && cut < au.bytes.size() && (cuts.empty() || cut > cuts.back())) {
                    cuts.push_back(cut);
                    // 00 00 | 00 01 and 00 00 00 | 01
                    fourByteCut = fourByteCut || (code > 0 && au.bytes[code - 1] == 0 && (shift == 1 || shift == 2));
                }
            }
            size_t from = 0;
            cuts.push_back(au.bytes.size());
            for (const size_t cut : cuts) {
                payloads.push_back({Bytes(au.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                          au.bytes.begin() + static_cast<std::ptrdiff_t>(cut)),
                                    0});
                from = cut;
            }
        }
        FrameList sink;
        Assemble(false, 4, payloads, &sink);
        ASSERT_EQ(sink.frames.size(), units.size());
        for (size_t i = 0; i < units.size(); ++i) {
            ASSERT_EQ(sink.frames[i].body, units[i].bytes) << i;
            ASSERT_TRUE(sink.listed[i]) << i;
            EXPECT_EQ(sink.startCodes[i], PlainStartCodes(units[i].bytes)) << i;
        }
    }
    EXPECT_TRUE(fourByteCut) << "no cut fell in a 4-byte start code";
}

TEST_P(Assemblers, TwoFieldsMakeOneFrame)
{
    Bytes first = FieldSps();
    Append(&first, Pps());
    Append(&first, FieldSlice(false));
    const Bytes second = FieldSlice(true);
    Bytes next = FieldSps();
    Append(&next, Pps());
    Append(&next, FieldSlice(false));
    FrameList sink;
    Assemble(GetParam(), 4, {{first, 0}, {second, 0}, {next, 0}}, &sink, false);
    ASSERT_EQ(sink.frames.size(), 1u);
    Bytes both = first;
    Append(&both, second);
    EXPECT_EQ(sink.frames[0].body, both);
    EXPECT_EQ(sink.frames[0].validity, 0);
    EXPECT_EQ(sink.frames[0].height, 64);
}

// New parameter sets after a lone field: the field gets no partner and is
// given up with validity 11.
TEST_P(Assemblers, LoneFieldBeforeNewParameterSets)
{
    Bytes first = FieldSps();
    Append(&first, Pps());
    Append(&first, FieldSlice(false));
    FrameList sink;
    Assemble(GetParam(), 4, {{first, 0}, {first, 0}}, &sink, false);
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.frames[0].body, first);
    EXPECT_EQ(sink.frames[0].validity, kLoneFieldValidity);
    EXPECT_EQ(sink.frames[0].markFlag, 1);
}

// Codecs without a parser rely on the recorder's marks: 0x80 a whole frame,
// 0x81 a frame that goes on, 0x82 its continuation. Flushing does not
// repeat a frame already out.
TEST_P(Assemblers, MarkedFrames)
{
    FrameList sink;
    Assemble(GetParam(), 129, {{{1, 1, 1}, 0x80}, {{2, 2}, 0x81}, {{3}, 0x82}}, &sink);
    ASSERT_EQ(sink.frames.size(), 2u);
    EXPECT_EQ(sink.frames[0].body, (Bytes{1, 1, 1}));
    EXPECT_EQ(sink.frames[1].body, (Bytes{2, 2, 3}));
    EXPECT_EQ(sink.frames[1].encodeType, 129);
    FrameList unmarked;
    Assemble(GetParam(), 129, {{{1, 1, 1}, 0}, {{2, 2}, 0}}, &unmarked);
    EXPECT_TRUE(unmarked.frames.empty());
}

TEST_P(Assemblers, TypeWithoutParserYieldsNothing)
{
    FrameList sink;
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 0xFF, 0xD9};
    EXPECT_EQ(Assemble(GetParam(), 3, {{jpeg, 0}, {jpeg, 0}}, &sink), 13);
    EXPECT_TRUE(sink.frames.empty());
}

// A frame that never ends is given up at the assembly limit instead of
// growing without bound; what follows is assembled anew.
TEST_P(Assemblers, FrameWithoutEndIsCapped)
{
    std::vector<Payload> payloads;
    const size_t each = 600000;
    const size_t count = 84;
    for (size_t i = 0; i < count; ++i) {
        payloads.push_back({Bytes(each, static_cast<uint8_t>(0x40 + (i & 0x0F))), 0});
    }
    FrameList sink;
    Assemble(GetParam(), 4, payloads, &sink);
    ASSERT_EQ(sink.frames.size(), 1u);  // what was left at the end
    const size_t kept = static_cast<size_t>(kMpeg2MaxPictureBytes) / each;
    EXPECT_EQ(sink.frames[0].body.size(), (count - kept) * each);
}

// Pictures cut inside payloads (program streams whose PES packets are cut
// by size): a picture start code whose first one, two or three bytes end a
// payload still ends the picture before it, and the picture it begins keeps
// those bytes.
TEST(SplitInsideAssembler, StartCodeAcrossPayloads)
{
    static const std::vector<AccessUnit> units =
        MakeAccessUnits("small.m1v", {"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25"},
                        {"-t", "1", "-c:v", "mpeg1video", "-threads", "1", "-g", "10", "-bf", "0"});
    ASSERT_GT(units.size(), 10u);
    Bytes stream;
    std::vector<size_t> starts;
    for (const AccessUnit& au : units) {
        starts.push_back(stream.size());
        Append(&stream, au.bytes);
    }
    for (size_t before = 0; before <= 3; ++before) {
        SCOPED_TRACE(before);
        CESFrameAssembler a;
        FrameList sink;
        a.SetSink(&sink);
        a.TakeType(ES_ENCODE_MPEG2);
        a.SetSplitInside(true);
        size_t from = 0;
        for (size_t k = 1; k <= starts.size(); ++k) {
            const size_t to = k < starts.size() ? starts[k] + before : stream.size();
            Bytes copy(stream.begin() + static_cast<std::ptrdiff_t>(from), stream.begin() + static_cast<std::ptrdiff_t>(to));
            PESPayload record{copy.data(), static_cast<int>(copy.size()), 0, 1, 0, 0};
            EXPECT_EQ(a.Input(record), 0);
            from = to;
        }
        a.Flush();
        ASSERT_EQ(sink.frames.size(), units.size());
        for (size_t i = 0; i < units.size(); ++i) {
            EXPECT_EQ(sink.frames[i].body, units[i].bytes) << i;
            EXPECT_EQ(sink.frames[i].subType == 0, units[i].key) << i;
        }
    }
}

// A damaged picture start code mended from the picture coding extension that
// follows the header, in frames that end inside or right after the
// extension's f_codes: the mend reads only the bytes the frame has, and a type
// whose sign lies past the end stays as it was.
TEST(Mpeg2PictureMend, ReadsOnlyTheFrame)
{
    struct Case {
        const char* name;
        Bytes frame;
        bool mended;
        int type;  // picture_coding_type after the mend
    };
    const Bytes intra = {0x00, 0x00, 0x01, 0xB1, 0x00, 0x00, 0xFF, 0xF8, 0x00, 0x00, 0x01, 0xB5, 0x8F};
    const Bytes other = {0x00, 0x00, 0x01, 0xB1, 0x00, 0x00, 0xFF, 0xF8, 0x80, 0x00, 0x00, 0x01, 0xB5, 0x81};
    auto more = [](Bytes b, std::initializer_list<uint8_t> tail) {
        b.insert(b.end(), tail);
        return b;
    };
    const std::vector<Case> cases = {
        {"intra ends with its forward f_code", intra, true, 1},
        {"other ends with its forward f_code", other, true, 0},
        {"other ends with its backward horizontal f_code", more(other, {0x1F}), true, 0},
        {"other with its backward vertical f_code, predicted", more(other, {0x1F, 0xF0}), true, 2},
        {"other with its backward vertical f_code, bidirectional", more(other, {0x11, 0x10}), true, 3},
        {"extension cut in its identifier", Bytes(other.begin(), other.end() - 1), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<uint8_t[]> d = Exact(c.frame);
        EXPECT_EQ(MendMpeg2PictureHeader(d.get(), static_cast<int>(c.frame.size())), c.mended);
        if (c.mended) {
            EXPECT_EQ(Bytes(d.get(), d.get() + 4), (Bytes{0x00, 0x00, 0x01, 0x00}));
        }
        EXPECT_EQ((d[5] >> 3) & 7, c.type);
        EXPECT_TRUE(std::equal(d.get() + 6, d.get() + c.frame.size(), c.frame.begin() + 6));
    }
}

INSTANTIATE_TEST_SUITE_P(ByteAndPacketInput, Assemblers, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "packets" : "bytes");
                         });

}  // namespace

// A start code after an H.264 access unit delimiter that one damaged byte
// spoiled is mended where a NAL header of a picture's unit follows it; a
// code two bytes off, or one before no such header, stays as it is.
TEST(H264DelimiterEnd, OneDamagedByteOfTheCodeAfterADelimiterIsMended)
{
    const std::vector<uint8_t> four = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x67, 0x64, 0, 0, 1, 0x65, 0x88};
    const std::vector<uint8_t> three = {0, 0, 1, 0x09, 0x10, 0, 0, 1, 0x41, 0x9A, 0x22};
    const struct {
        const char* name;
        std::vector<uint8_t> whole;
        std::vector<std::pair<size_t, uint8_t>> flips;
        bool mended;
    } rows[] = {
        {"intact", four, {}, false},
        {"a stray byte before a whole three-byte code", four, {{6, 0x20}}, false},
        {"zeros trailing the delimiter", {0, 0, 1, 0x09, 0xF0, 0, 0, 0, 0, 1, 0x01, 0x9A}, {}, false},
        {"four-byte code, second zero", four, {{7, 0x01}}, true},
        {"four-byte code, third zero", four, {{8, 0x80}}, true},
        {"four-byte code, its 01", four, {{9, 0x03}}, true},
        {"three-byte code, its 01", three, {{7, 0xFE}}, true},
        {"three-byte code, a zero", three, {{5, 0x40}}, true},
        {"two bytes of the code", four, {{8, 0x80}, {9, 0x03}}, false},
        {"no unit header after it", four, {{9, 0x03}, {10, 0x89}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> bytes = row.whole;
        for (const auto& [at, x] : row.flips) {
            bytes[at] ^= x;
        }
        const std::vector<uint8_t> damaged = bytes;
        EXPECT_EQ(MendH264DelimiterEnd(bytes.data(), bytes.size()), row.mended);
        if (row.mended) {
            // Only the code is mended: a flip in it is undone, whatever else.
            EXPECT_EQ(bytes, row.whole);
        } else {
            EXPECT_EQ(bytes, damaged);
        }
    }
}
