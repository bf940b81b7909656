// Transport stream writer: program tables, PES packetisation and the time
// line, as golden bytes and tables of frame sequences.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Baskel3/Log.h"
#include "CPackage.h"
#include "Memory/CPacket.h"
#include "SorvaneTestSupport.h"
#include "TestSupport.h"

using remuxel_test::hex;
using remuxel_test::unhex;
using sorvane_test::MakeFrame;
using sorvane_test::MakeHeader;
using sorvane_test::PesView;
using sorvane_test::ReadPes;
using sorvane_test::ReadTs;
using sorvane_test::Session;
using sorvane_test::TsPacketView;

namespace {

constexpr uint16_t kPmtPid = 0x10;
constexpr uint16_t kVideoPid = 0x12;
constexpr uint16_t kAudioPid = 0x13;
constexpr uint64_t k2pow33 = uint64_t(1) << 33;

const std::vector<uint8_t> kIdr = unhex("00000001658888aabbccdd");
// One ADTS frame (AAC LC, 48000 Hz, mono) of 16 bytes: 1024 samples, 1920 ticks.
const std::vector<uint8_t> kAdts = unhex("fff14c40021ffc" "112233445566778899");

std::string Fill(size_t from, size_t to) { return std::string((to - from) * 2, 'f'); }

TEST(SVTsTables, PatAndPmtGolden)
{
    Session s(SV_PACKAGE_TS);
    SVHeaderInfo h = MakeHeader(8, 26);
    ASSERT_EQ(s.Header(&h), SV_OK);
    ASSERT_EQ(s.Push(MakeFrame(1, 0, 8, kIdr, 1000)), SV_OK);
    std::vector<TsPacketView> packets = ReadTs(s.Output());
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(hex(packets[0].raw), "47400010" "00" "00b00d0001c100000001e010" "76f144d1" + Fill(21, 188));
    EXPECT_EQ(hex(packets[1].raw),
              "47401010" "00" "02b0170001c10000e012f000" "1be012f000" "0fe013f000" "213cb94d" + Fill(31, 188));
    EXPECT_EQ(packets[2].pid, kVideoPid);
}

// The PMT version steps when the declared pair of stream types changes.
TEST(SVTsTables, PmtVersionBump)
{
    Session s(SV_PACKAGE_TS);
    ASSERT_EQ(s.Header(nullptr), SV_OK);
    ASSERT_EQ(s.Push(MakeFrame(1, 0, 8, kIdr, 1000)), SV_OK);
    std::vector<uint8_t> audio = kAdts;
    SVFrameInfo a = MakeFrame(2, 0, 26, audio, 1000);
    a.samplespersec = 48000;
    ASSERT_EQ(s.Push(a), SV_OK);
    ASSERT_EQ(s.Push(MakeFrame(1, 0, 8, kIdr, 1040)), SV_OK);
    ASSERT_EQ(s.Push(MakeFrame(1, 0, 12, kIdr, 1080)), SV_OK);  // the video codec changes
    struct Pmt {
        int version;
        std::string section;
    };
    std::vector<Pmt> pmts;
    for (const TsPacketView& p : ReadTs(s.Output())) {
        if (p.pid != kPmtPid)
            continue;
        EXPECT_EQ(p.cc, pmts.size() % 16);
        int length = ((p.payload[2] & 0x0F) << 8) | p.payload[3];
        pmts.push_back({(p.payload[6] >> 1) & 0x1F, hex(p.payload.data() + 1, static_cast<size_t>(length) + 3)});
    }
    ASSERT_EQ(pmts.size(), 4u);
    EXPECT_EQ(pmts[0].version, 0);
    EXPECT_EQ(pmts[0].section, "02b0120001c10000e012f0001be012f0003f70f2a6") << "video only";
    EXPECT_EQ(pmts[1].version, 1);
    EXPECT_EQ(pmts[1].section, "02b0170001c30000e012f0001be012f0000fe013f0000e9adbf7") << "audio joined";
    EXPECT_EQ(pmts[2].version, 1);
    EXPECT_EQ(pmts[3].version, 2);
    EXPECT_EQ(pmts[3].section.substr(24, 2), "24") << "H.265 stream type";
    // Readers keep the codec a PID began with: the H.265 pictures go out on a
    // PID of their own (the next free after the audio's), also the PCR's.
    EXPECT_EQ(pmts[3].section.substr(26, 4), "e014") << "a PID of its own";
    EXPECT_EQ(pmts[3].section.substr(16, 4), "e014") << "PCR PID";
    EXPECT_EQ(ReadTs(s.Output()).back().pid, 0x14);
}

// What one frame put out, packet by packet: the PID of each, a PMT as its
// version, PCR PID and entries ("pmt v2 pcr 12: 1b@12 04@14").
std::string Described(const std::vector<uint8_t>& bytes)
{
    std::string out;
    char text[32];
    for (const TsPacketView& p : ReadTs(bytes)) {
        out += out.empty() ? "" : " ";
        if (p.pid != kPmtPid) {
            std::snprintf(text, sizeof text, "%x", p.pid);
            out += text;
            continue;
        }
        const uint8_t* section = p.payload.data() + 1 + p.payload[0];
        const size_t length = static_cast<size_t>(((section[1] & 0x0F) << 8) | section[2]);
        std::snprintf(text, sizeof text, "pmt v%d pcr %x:", (section[5] >> 1) & 0x1F,
                      ((section[8] & 0x1F) << 8) | section[9]);
        out += text;
        for (size_t at = 12; at + 5 <= 3 + length - 4; at += 5) {
            std::snprintf(text, sizeof text, " %02x@%x", section[at], ((section[at + 1] & 0x1F) << 8) | section[at + 2]);
            out += text;
        }
    }
    return out;
}

// Readers keep the codec a PID began with: frames of a new codec, sound or
// pictures, go out on the next PID above both streams' (never one used
// before), and the PMT of the next version that lists it in place of the
// old comes with the first of them. Sound whose codec stays carries the
// tables every tenth frame only.
TEST(SVTsTables, ACodecChangeMovesTheStreamToTheNextFreePid)
{
    Session s(SV_PACKAGE_TS);
    ASSERT_EQ(s.Header(nullptr), SV_OK);
    const std::vector<uint8_t> mp2(96, 0x55);
    struct Step {
        SVFrameInfo frame;
        const char* packets;
    };
    auto audio = [](int32_t encodetype, const std::vector<uint8_t>& payload, uint32_t timestamp) {
        SVFrameInfo a = MakeFrame(2, 0, encodetype, payload, timestamp);
        a.samplespersec = 48000;
        return a;
    };
    const Step steps[] = {
        {MakeFrame(1, 0, 8, kIdr, 1000), "0 pmt v0 pcr 12: 1b@12 12"},
        {audio(26, kAdts, 1000), "0 pmt v1 pcr 12: 1b@12 0f@13 13"},
        {audio(26, kAdts, 1021), "13"},
        {audio(31, mp2, 1042), "0 pmt v2 pcr 12: 1b@12 04@14 14"},
        {audio(31, mp2, 1066), "14"},
        {MakeFrame(1, 0, 12, kIdr, 1080), "0 pmt v3 pcr 15: 24@15 04@14 15"},
        {audio(26, kAdts, 1090), "0 pmt v4 pcr 15: 24@15 0f@16 16"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.packets);
        const size_t before = s.Output().size();
        ASSERT_EQ(s.Push(step.frame), SV_OK);
        const std::vector<uint8_t> all = s.Output();
        EXPECT_EQ(Described(std::vector<uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end())),
                  step.packets);
    }
}

// An audio-only stream: PMT with the audio PID as PCR PID, tables before
// the audio frames 0, 10, 20 ...
TEST(SVTsTables, AudioTablesEveryTenFrames)
{
    Session s(SV_PACKAGE_TS);
    std::vector<size_t> tablesBefore;
    for (uint32_t i = 0; i < 25; ++i) {
        size_t before = s.receiver.blocks.size();
        SVFrameInfo a = MakeFrame(2, 0, 26, kAdts, 1000 + i * 21);
        a.samplespersec = 48000;
        ASSERT_EQ(s.Push(a), SV_OK);
        ASSERT_EQ(s.receiver.blocks.size(), before + 1);
        std::vector<TsPacketView> packets = ReadTs(s.receiver.blocks.back().bytes);
        if (packets[0].pid == 0) {
            tablesBefore.push_back(i);
            EXPECT_EQ(packets[1].pid, kPmtPid);
            EXPECT_EQ(hex(packets[1].payload.data() + 9, 2), "e013") << "PCR on the audio PID";
        }
    }
    EXPECT_EQ(tablesBefore, (std::vector<size_t>{0, 10, 20}));
}

// PES packets end exactly at a packet end: the adaptation field absorbs the
// difference as 0xFF stuffing; the first packet carries the PCR.
TEST(SVTsPes, StuffingAtAdaptationFieldBoundaries)
{
    struct Case {
        size_t pesTotal;
        std::vector<int> afLengths;
    };
    const Case cases[] = {
        {15, {7 + 161}}, {175, {8}},     {176, {7}},        {177, {7, 182}},
        {357, {7, 2}},   {358, {7, 1}},  {359, {7, 1, 182}}, {176 + 182 * 3, {7, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pesTotal);
        Session s(SV_PACKAGE_TS);
        std::vector<uint8_t> payload(c.pesTotal - 14);
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<uint8_t>(i * 7 + 1);
        SVFrameInfo a = MakeFrame(2, 0, 31, payload, 1000);
        a.samplespersec = 48000;
        ASSERT_EQ(s.Push(a), SV_OK);
        std::vector<TsPacketView> packets = ReadTs(s.Output());
        std::vector<TsPacketView> audio;
        for (const TsPacketView& p : packets)
            if (p.pid == kAudioPid)
                audio.push_back(p);
        ASSERT_EQ(audio.size(), c.afLengths.size());
        for (size_t i = 0; i < audio.size(); ++i) {
            EXPECT_EQ(audio[i].afc, 3);
            EXPECT_EQ(audio[i].afLength, c.afLengths[i]) << "packet " << i;
            EXPECT_EQ(audio[i].pusi, i == 0);
            EXPECT_EQ(audio[i].hasPcr, i == 0);
            EXPECT_EQ(audio[i].cc, i);
            for (uint8_t b : audio[i].stuffing)
                EXPECT_EQ(b, 0xFF);
        }
        std::vector<PesView> pes = ReadPes(packets, {kAudioPid});
        ASSERT_EQ(pes.size(), 1u);
        EXPECT_EQ(pes[0].data, payload);
        EXPECT_EQ(pes[0].packetLength, c.pesTotal - 6);
        EXPECT_EQ(hex(pes[0].header), "000001c0" + hex(pes[0].header.data() + 4, 2) + "848005" + "210005bf21");
    }
}

TEST(SVTsPes, PacketLengthZeroAbove65535)
{
    struct Case {
        int32_t type;
        int32_t encodetype;
        size_t payload;
        uint16_t packetLength;
    };
    const Case cases[] = {
        {1, 8, 65522, 65535},
        {1, 8, 65523, 0},
        {1, 8, 300000, 0},
        {2, 26, 65527, 65535},
        {2, 26, 65528, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        Session s(SV_PACKAGE_TS);
        std::vector<uint8_t> payload(c.payload, 0x5A);
        SVFrameInfo f = MakeFrame(c.type, 0, c.encodetype, payload, 1000);
        f.samplespersec = 48000;
        ASSERT_EQ(s.Push(f), SV_OK);
        std::vector<PesView> pes = ReadPes(ReadTs(s.Output()), {kVideoPid, kAudioPid});
        ASSERT_EQ(pes.size(), 1u);
        EXPECT_EQ(pes[0].packetLength, c.packetLength);
        EXPECT_EQ(pes[0].data, payload);
    }
}

TEST(SVTsPes, AccessUnitDelimiter)
{
    struct Case {
        const char* name;
        int32_t encodetype;
        const char* payload;
        bool delimiter;
    };
    const Case cases[] = {
        {"h264_sps_first", 2, "0000000167aabb", true},
        {"h264_type4", 4, "0000000165aabb", true},
        {"already_delimited", 2, "0000000109f0", false},
        {"type8_never", 8, "0000000167aabb", false},
        {"three_byte_start", 2, "00000167aabbcc", false},
        {"h265", 12, "0000000140010c", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(SV_PACKAGE_TS);
        std::vector<uint8_t> payload = unhex(c.payload);
        ASSERT_EQ(s.Push(MakeFrame(1, 0, c.encodetype, payload, 40)), SV_OK);
        std::vector<PesView> pes = ReadPes(ReadTs(s.Output()), {kVideoPid});
        ASSERT_EQ(pes.size(), 1u);
        std::string expected = (c.delimiter ? std::string("0000000109f0") : std::string()) + c.payload;
        EXPECT_EQ(hex(pes[0].data), expected);
        EXPECT_EQ(pes[0].header.size(), 19u);
        EXPECT_EQ(hex(pes[0].header.data() + 6, 3), "84c00a");
    }
}

// PTS, DTS and PCR carry all 33 bits.
TEST(SVTsPes, TimeAndPcrFieldBits)
{
    struct Case {
        uint32_t timestamp;
        const char* pts;
        const char* dts;
        const char* pcr;
    };
    const Case cases[] = {
        {50000000, "3930e31a01", "1930e31a01", "861c44be7e00"},  // 4500000000 ticks: bit 32 set
        // The PCR 900 ticks before a PTS of 450 would lie below the wrap:
        // the line starts 5 ms later, the PCR at 0.
        {5, "3100010709", "1100010709", "000000007e00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timestamp);
        Session s(SV_PACKAGE_TS);
        ASSERT_EQ(s.Push(MakeFrame(1, 0, 8, kIdr, c.timestamp)), SV_OK);
        std::vector<TsPacketView> packets = ReadTs(s.Output());
        std::vector<PesView> pes = ReadPes(packets, {kVideoPid});
        ASSERT_EQ(pes.size(), 1u);
        EXPECT_EQ(hex(pes[0].header.data() + 9, 5), c.pts);
        EXPECT_EQ(hex(pes[0].header.data() + 14, 5), c.dts);
        const TsPacketView& first = packets[2];
        ASSERT_TRUE(first.hasPcr);
        EXPECT_EQ(hex(first.raw.data() + 6, 6), c.pcr);
    }
}

// ------------------------------------------------------------ time line

struct TimedFrame {
    char kind;        // 'V' video, 'A' audio
    int32_t subType;
    uint32_t timestamp;
    uint32_t sequence;
    uint8_t status;
    int result;       // expected answer of SV_InputFrame
    int64_t pts;      // expected 90 kHz PTS, -1 when nothing is written
};

struct TimeCase {
    const char* name;
    int32_t timestampBase;  // -1: no header base
    std::vector<TimedFrame> frames;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class SVTsTimeline : public ::testing::TestWithParam<TimeCase> {};

TEST_P(SVTsTimeline, Rules)
{
    const TimeCase& c = GetParam();
    Session s(SV_PACKAGE_TS);
    SVHeaderInfo h = MakeHeader(8, 26, c.timestampBase);
    ASSERT_EQ(s.Header(&h), SV_OK);
    bool pcrSeen = false;
    uint64_t lastPcr = 0;
    bool videoPacked = false;
    for (size_t i = 0; i < c.frames.size(); ++i) {
        const TimedFrame& tf = c.frames[i];
        SCOPED_TRACE(i);
        bool video = tf.kind == 'V';
        SVFrameInfo f = MakeFrame(video ? 1 : 2, tf.subType, video ? 8 : 26, video ? kIdr : kAdts, tf.timestamp);
        f.frame_rate = video ? 25 : 0;
        f.samplespersec = 48000;
        f.sequence = tf.sequence;
        f.status = tf.status;
        size_t before = s.receiver.blocks.size();
        EXPECT_EQ(s.Push(f), tf.result);
        if (tf.pts < 0) {
            EXPECT_EQ(s.receiver.blocks.size(), before);
            continue;
        }
        ASSERT_EQ(s.receiver.blocks.size(), before + 1);
        const std::vector<TsPacketView> packets = ReadTs(s.receiver.blocks.back().bytes);
        std::vector<PesView> pes = ReadPes(packets, {video ? kVideoPid : kAudioPid});
        ASSERT_EQ(pes.size(), 1u);
        EXPECT_EQ(pes[0].pts, static_cast<uint64_t>(tf.pts));
        EXPECT_EQ(pes[0].hasDts, video);
        if (video) {
            EXPECT_EQ(pes[0].dts, pes[0].pts);
        }
        // The header declares video: its PID is the PCR PID, and only it
        // carries the clock, 10 ms before the time of the frame it goes with
        // (in a packet of its own before the first picture), held where that
        // would step back. A stretch of more than 0.1 s (up to 5 s) since
        // the last PCR is bridged first, in packets of their own, 0.1 s apart.
        size_t pcrs = 0;
        const uint64_t own = (pes[0].pts + k2pow33 - 900) % k2pow33;
        auto ahead = [&] { return (own - lastPcr + k2pow33) % k2pow33; };
        for (const TsPacketView& p : packets) {
            if (!p.hasPcr)
                continue;
            EXPECT_EQ(p.pid, kVideoPid) << "a PCR off the PCR PID";
            if (pcrSeen && ahead() > 9000 && ahead() <= 450000) {
                EXPECT_EQ(p.pcrBase, (lastPcr + 9000) % k2pow33);
                EXPECT_TRUE(p.payload.empty());
                lastPcr = p.pcrBase;
                continue;
            }
            ++pcrs;
            uint64_t want = own;
            // Behind the last by less than half the range of 2^33 (a value
            // just below 0 wraps to the top of it).
            if (pcrSeen && (lastPcr - want + k2pow33) % k2pow33 < k2pow33 / 2)
                want = lastPcr;
            EXPECT_EQ(p.pcrBase, want);
            EXPECT_EQ(p.payload.empty(), !video) << "a packet of its own only with audio";
            pcrSeen = true;
            lastPcr = p.pcrBase;
        }
        EXPECT_EQ(pcrs, video || !videoPacked ? 1u : 0u);
        if (pcrSeen) {
            EXPECT_TRUE(ahead() <= 9000 || ahead() > 450000) << "a stretch left without a PCR";
        }
        videoPacked = videoPacked || video;
        EXPECT_EQ(s.receiver.blocks.back().info.pts, tf.pts / 90);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SVTsTimeline,
    ::testing::Values(
        TimeCase{"video_first_anchors_at_its_stamp", -1,
                 {{'V', 0, 1000, 1, 0, 0, 90000}, {'V', 1, 1040, 2, 0, 0, 93600}, {'A', 0, 1010, 0, 0, 0, 90900}}},
        TimeCase{"audio_within_128ms_follows_video", -1,
                 {{'V', 0, 1000, 1, 0, 0, 90000}, {'A', 0, 1127, 0, 0, 0, 101430}}},
        TimeCase{"audio_a_second_later_keeps_its_distance", -1,
                 {{'V', 0, 1000, 1, 0, 0, 90000}, {'V', 1, 1040, 2, 0, 0, 93600}, {'A', 0, 2040, 0, 0, 0, 183600}}},
        TimeCase{"video_a_second_later_keeps_its_distance", -1,
                 {{'A', 0, 1000, 0, 0, 0, 90000}, {'V', 0, 2000, 1, 0, 0, 180000}}},
        TimeCase{"audio_ten_seconds_away_takes_base_time", -1,
                 {{'V', 0, 1000, 1, 0, 0, 90000}, {'A', 0, 11000, 0, 0, 0, 90000}}},
        TimeCase{"audio_without_stamp_takes_base_time", -1,
                 {{'V', 0, 1000, 1, 0, 0, 90000}, {'A', 0, 0, 0, 0, 0, 90000}}},
        TimeCase{"video_after_audio_below_its_stamp", -1,
                 {{'A', 0, 1000, 0, 0, 0, 90000}, {'V', 0, 980, 1, 0, 0, 88200}}},
        TimeCase{"video_below_audio_clamps_at_zero", 0,
                 {{'A', 0, 5000, 0, 0, 0, 0}, {'V', 0, 4990, 1, 0, 0, 0}}},
        TimeCase{"header_time_base", 5000,
                 {{'V', 0, 123456, 1, 0, 0, 450000}, {'V', 1, 123496, 2, 0, 0, 453600}}},
        TimeCase{"backward_video_stamp_steps_one_frame", -1,
                 {{'V', 0, 1000, 1, 0, 0, 90000},
                  {'V', 1, 1040, 2, 0, 0, 93600},
                  {'V', 1, 1020, 3, 0, 0, 97200},
                  {'V', 1, 1060, 4, 0, 0, 100800}}},
        TimeCase{"backward_audio_stamp_steps_one_frame", -1,
                 {{'A', 0, 1000, 0, 0, 0, 90000}, {'A', 0, 990, 0, 0, 0, 91890}, {'A', 0, 1030, 0, 0, 0, 95490}}},
        TimeCase{"audio_without_stamp_adds_last_duration", -1,
                 {{'A', 0, 1000, 0, 0, 0, 90000}, {'A', 0, 0, 0, 0, 0, 91920}, {'A', 0, 0, 0, 0, 0, 93840}}},
        TimeCase{"dependent_frame_before_key_frame_refused", -1,
                 {{'V', 1, 500, 1, 0, 5, -1}, {'V', 0, 2000, 2, 0, 0, 180000}, {'V', 2, 2040, 3, 0, 0, 183600}}},
        TimeCase{"unknown_sub_type_refused_time_line_moves", -1,
                 {{'V', 0, 1000, 1, 0, 0, 90000}, {'V', 5, 1040, 2, 0, 5, -1}, {'V', 19, 1080, 3, 0, 0, 97200}}},
        TimeCase{"gap_flag_closes_up_audio_clock_jump_at_key_frame", -1,
                 {{'V', 0, 1000, 1, 0, 0, 90000},
                  {'A', 0, 1000, 0, 0, 0, 90000},
                  {'A', 0, 1064, 0, 1, 0, 95760},
                  {'V', 1, 1040, 2, 0, 0, 93600},
                  {'A', 0, 1085, 0, 0, 0, 97650},
                  {'V', 18, 1080, 3, 0, 0, 97200},
                  {'A', 0, 20000, 0, 0, 0, 97200},
                  {'A', 0, 20021, 0, 0, 0, 99090}}},
        TimeCase{"audio_after_gap_keeps_its_distance_from_key_frame", -1,
                 {{'V', 0, 1000, 1, 0, 0, 90000},
                  {'A', 0, 1000, 0, 0, 0, 90000},
                  {'A', 0, 1064, 0, 1, 0, 95760},
                  {'V', 0, 1040, 2, 0, 0, 93600},
                  {'A', 0, 1107, 0, 0, 0, 99630},
                  {'A', 0, 1128, 0, 0, 0, 101520},
                  {'V', 0, 1080, 3, 0, 0, 97200},
                  {'A', 0, 1149, 0, 1, 0, 103410},
                  {'V', 20, 1120, 4, 0, 0, 100800},
                  {'A', 0, 1110, 0, 0, 0, 99900}}},
        // (The line starts 10 ms on, so that its first PCR lies at 0.)
        TimeCase{"frames_without_stamps_step_by_sequence", -1,
                 {{'V', 0, 0, 1, 0, 0, 900},
                  {'V', 1, 0, 2, 0, 0, 4500},
                  {'V', 1, 0, 5, 0, 0, 15300},
                  {'V', 1, 0, 3, 0, 0, 18900},
                  {'V', 1, 0, 3, 0, 0, 18900}}}),
    [](const ::testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

// Frames without time stamps advance by whole ticks; the fractions of a tick
// are carried, so the average step is exact.
TEST(SVTsTimeline, ZeroStampStepCarry)
{
    struct Case {
        uint32_t rate;
        int frames;
        uint64_t lowStep, highStep, total;
    };
    const Case cases[] = {{25, 50, 3600, 3600, 180000}, {30, 60, 3000, 3000, 180000}, {7, 70, 12857, 12858, 900000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Session s(SV_PACKAGE_TS);
        uint64_t first = 0, last = 0;
        for (int i = 0; i <= c.frames; ++i) {
            SVFrameInfo f = MakeFrame(1, i == 0 ? 0 : 1, 8, kIdr, 0);
            f.frame_rate = c.rate;
            f.sequence = static_cast<uint32_t>(i + 100);
            ASSERT_EQ(s.Push(f), SV_OK);
            std::vector<PesView> pes = ReadPes(ReadTs(s.receiver.blocks.back().bytes), {kVideoPid});
            ASSERT_EQ(pes.size(), 1u);
            if (i == 0) {
                first = last = pes[0].pts;
                continue;
            }
            uint64_t step = pes[0].pts - last;
            EXPECT_GE(step, c.lowStep);
            EXPECT_LE(step, c.highStep);
            last = pes[0].pts;
        }
        EXPECT_NEAR(static_cast<double>(last - first), static_cast<double>(c.total), 1.0);
    }
}

// A long recording: the written stamps wrap at 2^33 while the time line and
// the reported milliseconds go on (the second starts a minute and a little
// before the wrap: a start closer to it is moved on, below).
TEST(SVTsTimeline, CrossesTwoPow32AndTwoPow33)
{
    struct Run {
        uint32_t start;
        uint32_t frames;
    };
    for (const Run r : {Run{47721800u, 10}, Run{95383500u, 1510}}) {
        SCOPED_TRACE(r.start);
        Session s(SV_PACKAGE_TS);
        for (uint32_t i = 0; i < r.frames; ++i) {
            uint32_t ts = r.start + i * 40;
            ASSERT_EQ(s.Push(MakeFrame(1, i == 0 ? 0 : 1, 8, kIdr, ts)), SV_OK);
            SVFrameInfo a = MakeFrame(2, 0, 26, kAdts, ts + 5);
            a.samplespersec = 48000;
            ASSERT_EQ(s.Push(a), SV_OK);
        }
        std::vector<TsPacketView> packets = ReadTs(s.Output());
        std::vector<PesView> pes = ReadPes(packets, {kVideoPid, kAudioPid});
        ASSERT_EQ(pes.size(), 2u * r.frames);
        size_t v = 0, a = 0;
        bool wrapped = false;
        for (const PesView& p : pes) {
            uint64_t ms = p.pid == kVideoPid ? r.start + 40 * v++ : r.start + 40 * a++ + 5;
            EXPECT_EQ(p.pts, (ms * 90) % k2pow33);
            wrapped = wrapped || ms * 90 >= k2pow33;
            // Only the PCR PID, the video's, carries the clock.
            EXPECT_EQ(p.firstHasPcr, p.pid == kVideoPid);
            if (p.firstHasPcr) {
                EXPECT_EQ(p.firstPcr, (ms * 90 - 900) % k2pow33);
            }
        }
        EXPECT_EQ(wrapped, r.start > 90000000u);
        const auto& blocks = s.receiver.blocks;
        const size_t last = 2 * (r.frames - 1);
        EXPECT_EQ(blocks[last].info.pts, r.start + (r.frames - 1) * 40) << "milliseconds keep counting";
        EXPECT_EQ(blocks[last + 1].info.pts, r.start + (r.frames - 1) * 40 + 5);
        EXPECT_EQ(blocks[last + 1].info.dts, -1);
    }
}

// A recording whose first PCR, 10 ms ahead of its first decoding time, would
// lie below the wrap (a clock that starts within a minute of it, or at 0):
// readers take such a time at the start for one before 0, some for one 26.5
// hours on. The written clock starts where that PCR lies at 0; every frame
// keeps its distance from the first. A start clear of the wrap is kept.
TEST(SVTsTimeline, StartsWhereNoStampLiesBelowZero)
{
    struct Case {
        uint32_t start;      // ms, the first picture; the sound 5 ms after each
        uint64_t firstPts;   // written
    };
    for (const Case c : {Case{95443600u, 928}, Case{95443718u - 20u, 928}, Case{5u, 900}, Case{0u, 900},
                         Case{95383500u, (95383500ull * 90) % k2pow33}, Case{100000u, 9000000}}) {
        SCOPED_TRACE(c.start);
        Session s(SV_PACKAGE_TS);
        for (uint32_t i = 0; i < 10; ++i) {
            ASSERT_EQ(s.Push(MakeFrame(1, i == 0 ? 0 : 1, 8, kIdr, c.start + i * 40)), SV_OK);
            SVFrameInfo a = MakeFrame(2, 0, 26, kAdts, c.start + i * 40 + 5);
            a.samplespersec = 48000;
            ASSERT_EQ(s.Push(a), SV_OK);
        }
        std::vector<PesView> pes = ReadPes(ReadTs(s.Output()), {kVideoPid, kAudioPid});
        ASSERT_EQ(pes.size(), 20u);
        size_t v = 0, a = 0;
        for (const PesView& p : pes) {
            const uint64_t after = p.pid == kVideoPid ? 40 * v++ : 40 * a++ + 5;
            EXPECT_EQ(p.pts, c.firstPts + after * 90);
            if (p.firstHasPcr) {
                EXPECT_EQ(p.firstPcr, c.firstPts + after * 90 - 900);
            }
        }
    }
}

// ------------------------------------------------------------ packagers

TEST(SVTsKinds, CodecListsAndAudioLayout)
{
    struct Case {
        const char* name;
        SVPackageType kind;
        int32_t encodetype;
        int result;
        uint8_t streamType;
        uint8_t streamId;
        uint8_t flags6;
    };
    const Case cases[] = {
        {"std_aac", SV_PACKAGE_TS, 26, 0, 0x0F, 0xC0, 0x84},
        {"std_mp2", SV_PACKAGE_TS, 31, 0, 0x04, 0xC0, 0x84},
        {"std_g711a_refused", SV_PACKAGE_TS, 14, 5, 0, 0, 0},
        {"std_mp3_refused", SV_PACKAGE_TS, 33, 5, 0, 0, 0},
        {"cdjf_g711a", SV_PACKAGE_CDJFTS, 14, 0, 0x90, 0xC0, 0x84},
        {"cdjf_g711u", SV_PACKAGE_CDJFTS, 22, 0, 0x91, 0xC0, 0x84},
        {"qx_g711u", SV_PACKAGE_QXTS, 22, 0, 0x91, 0xBD, 0x80},
        {"qx_aac", SV_PACKAGE_QXTS, 26, 0, 0x0F, 0xBD, 0x80},
    };
    std::vector<uint8_t> payload(320, 0xD5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.kind);
        SVFrameInfo a = MakeFrame(2, 0, c.encodetype, payload, 1000);
        a.samplespersec = 8000;
        a.channels = 1;
        EXPECT_EQ(s.Push(a), c.result);
        if (c.result != 0) {
            EXPECT_TRUE(s.receiver.blocks.empty());
            continue;
        }
        std::vector<TsPacketView> packets = ReadTs(s.Output());
        ASSERT_GE(packets.size(), 3u);
        EXPECT_EQ(packets[1].payload[13], c.streamType);
        std::vector<PesView> pes = ReadPes(packets, {kAudioPid});
        ASSERT_EQ(pes.size(), 1u);
        EXPECT_EQ(pes[0].streamId, c.streamId);
        EXPECT_EQ(pes[0].flags6, c.flags6);
    }
    // Video codecs of every TS package; extension data and unknown codecs are refused.
    for (SVPackageType kind : {SV_PACKAGE_TS, SV_PACKAGE_CDJFTS, SV_PACKAGE_QXTS}) {
        for (int32_t codec : {1, 2, 4, 8, 9, 12}) {
            Session s(kind);
            EXPECT_EQ(s.Push(MakeFrame(1, 0, codec, kIdr, 40)), SV_OK) << kind << " " << codec;
        }
        Session s(kind);
        EXPECT_EQ(s.Push(MakeFrame(1, 0, 3, kIdr, 40)), 5) << "Motion JPEG";
        EXPECT_EQ(s.Push(MakeFrame(3, 0, 8, kIdr, 40)), 5) << "extension data";
    }
}

TEST(SVTsKinds, CapabilityLists)
{
    struct Case {
        SVPackageType kind;
        std::vector<uint32_t> video, audio;
    };
    const Case cases[] = {
        {SV_PACKAGE_TS, {4, 12, 1}, {26, 31}},
        {SV_PACKAGE_CDJFTS, {4, 1, 12, 9}, {14, 22, 26, 31}},
        {SV_PACKAGE_QXTS, {4, 1, 12, 9}, {14, 22, 26, 31}},
    };
    for (const Case& c : cases) {
        Session s(c.kind);
        for (int type = 0; type < 2; ++type) {
            const SVCapacityEntry* list = nullptr;
            int32_t count = 0;
            ASSERT_EQ(SV_GetPacketCapacity(s.handle, type, &list, &count), SV_OK);
            std::vector<uint32_t> codecs;
            for (int32_t i = 0; i < count; ++i)
                codecs.push_back(list[i].encodetype);
            EXPECT_EQ(codecs, type == 0 ? c.video : c.audio) << c.kind;
        }
        const SVCapacityEntry* list = nullptr;
        int32_t count = 0;
        EXPECT_EQ(SV_GetPacketCapacity(s.handle, 2, &list, &count), SV_ERR_PARAM);
        EXPECT_EQ(SV_GetPacketCapacity(s.handle, 0, nullptr, &count), SV_ERR_PARAM);
    }
}

// Continuity counters run on per PID without a gap, also around frames that
// are refused, even after program tables were already built for them.
TEST(SVTsKinds, ContinuityAcrossRefusedFrames)
{
    Session s(SV_PACKAGE_TS);
    auto* package = static_cast<Tavemo::Sorvane::CPackage*>(s.handle);
    std::vector<uint8_t> big(5000, 0x11);
    for (uint32_t i = 0; i < 40; ++i) {
        ASSERT_EQ(s.Push(MakeFrame(1, i % 5 == 0 ? 0 : 1, 8, i % 3 ? kIdr : big, 1000 + 40 * i)), SV_OK);
        if (i % 4 == 0) {
            // Room for the tables but not for the PES: refused, counters unchanged.
            Tavemo::Memory::CPacket small(400, 0);
            SVFrameInfo f = MakeFrame(1, 0, 8, big, 1000 + 40 * i);
            EXPECT_EQ(package->InputData(&f, small), SV_ERR_UNSUPPORTED);
            EXPECT_EQ(s.Push(MakeFrame(1, 7, 8, kIdr, 1000 + 40 * i)), SV_ERR_UNSUPPORTED);
        }
        SVFrameInfo a = MakeFrame(2, 0, 26, kAdts, 1000 + 40 * i);
        a.samplespersec = 48000;
        ASSERT_EQ(s.Push(a), SV_OK);
    }
    std::map<uint16_t, int> last;
    for (const TsPacketView& p : ReadTs(s.Output())) {
        auto it = last.find(p.pid);
        if (it != last.end()) {
            EXPECT_EQ(p.cc, (it->second + 1) % 16) << "PID " << p.pid;
        }
        last[p.pid] = p.cc;
    }
    EXPECT_EQ(last.size(), 4u);
}

std::vector<std::string> g_logLines;
void KeepLogLine(const char* line) { g_logLines.emplace_back(line); }

// Pictures before the first key picture are refused; a long run of them logs
// its first one and, when the key picture comes or the writer ends without
// one, their count: two lines, not one a picture.
TEST(SVTsKinds, PicturesBeforeTheFirstKeyAreLoggedOnceWithACount)
{
    const struct {
        const char* name;
        bool keyComes;
    } rows[] = {{"the key picture comes", true}, {"no key picture at all", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        g_logLines.clear();
        const Tavemo::Baskel::PrintProc proc(&KeepLogLine);
        ASSERT_TRUE(Tavemo::Baskel::attachPrintProc(proc));
        {
            Session s(SV_PACKAGE_TS);
            for (uint32_t i = 0; i < 30; ++i)
                EXPECT_EQ(s.Push(MakeFrame(1, 1, 8, kIdr, 1000 + 40 * i)), SV_ERR_UNSUPPORTED) << i;
            if (row.keyComes) {
                EXPECT_EQ(s.Push(MakeFrame(1, 0, 8, kIdr, 2200)), SV_OK);
                EXPECT_EQ(s.Push(MakeFrame(1, 1, 8, kIdr, 2240)), SV_OK);
            }
        }
        Tavemo::Baskel::detachPrintProc(proc);
        int first = 0;
        int count = 0;
        for (const std::string& line : g_logLines) {
            first += line.find("before the first key picture not support") != std::string::npos;
            count += line.find("30 pictures before the first key picture were not packed") != std::string::npos;
        }
        EXPECT_EQ(first, 1);
        EXPECT_EQ(count, 1);
    }
}

// A packet with room for the whole frame receives it, and the bytes go out.
TEST(SVTsKinds, PacksIntoCallersPacket)
{
    Session s(SV_PACKAGE_TS);
    auto* package = static_cast<Tavemo::Sorvane::CPackage*>(s.handle);
    Tavemo::Memory::CPacket packet(188 * 3, 0);
    SVFrameInfo f = MakeFrame(1, 0, 8, kIdr, 1000);
    ASSERT_EQ(package->InputData(&f, packet), SV_OK);
    EXPECT_EQ(packet.size(), 188u * 3);
    ASSERT_EQ(s.receiver.blocks.size(), 1u);
    EXPECT_EQ(s.receiver.blocks[0].bytes, std::vector<uint8_t>(packet.getBuffer(), packet.getBuffer() + 188 * 3));
}

TEST(SVTsKinds, OutputInfoRecords)
{
    Session s(SV_PACKAGE_TS);
    SVFrameInfo v = MakeFrame(1, 0, 2, kIdr, 2000);
    v.width = 704;
    v.height = 576;
    v.frame_rate = 30;
    ASSERT_EQ(s.Push(v), SV_OK);
    SVFrameInfo a = MakeFrame(2, 0, 26, kAdts, 2010);
    a.samplespersec = 48000;
    a.channels = 1;
    a.bitspersample = 16;
    a.bitrate = 64000;
    ASSERT_EQ(s.Push(a), SV_OK);
    ASSERT_EQ(s.receiver.blocks.size(), 2u);
    const SVOutputInfo& vi = s.receiver.blocks[0].info;
    EXPECT_TRUE(s.receiver.blocks[0].viaEx);
    EXPECT_EQ(vi.valid, 1);
    EXPECT_EQ(vi.frame_type, 1);
    EXPECT_EQ(vi.frame_sub_type, 0);
    EXPECT_EQ(vi.pts, 2000);
    EXPECT_EQ(vi.dts, 2000);
    EXPECT_EQ(vi.one, 1);
    EXPECT_EQ(vi.encodetype, 2);
    EXPECT_EQ(vi.u.video.width, 704);
    EXPECT_EQ(vi.u.video.height, 576);
    EXPECT_EQ(vi.u.video.frame_rate, 30);
    const SVOutputInfo& ai = s.receiver.blocks[1].info;
    EXPECT_EQ(ai.frame_type, 2);
    EXPECT_EQ(ai.pts, 2010);
    EXPECT_EQ(ai.dts, -1);
    EXPECT_EQ(ai.u.audio.channels, 1);
    EXPECT_EQ(ai.u.audio.bitspersample, 16);
    EXPECT_EQ(ai.u.audio.samplespersec, 48000);
    EXPECT_EQ(ai.u.audio.bitrate, 64000);
}

// Frame rates: a frame without one keeps the known rate, or starts at 25.
TEST(SVTsKinds, FrameRateDefaults)
{
    Session s(SV_PACKAGE_TS);
    SVFrameInfo f = MakeFrame(1, 0, 8, kIdr, 0);
    f.sequence = 1;
    ASSERT_EQ(s.Push(f), SV_OK);
    EXPECT_EQ(s.receiver.blocks.back().info.u.video.frame_rate, 25);
    f.frame_sub_type = 1;
    f.sequence = 2;
    f.frame_rate = 10;
    ASSERT_EQ(s.Push(f), SV_OK);
    EXPECT_EQ(s.receiver.blocks.back().info.u.video.frame_rate, 10);
    f.frame_rate = 0;
    f.sequence = 3;
    ASSERT_EQ(s.Push(f), SV_OK);
    EXPECT_EQ(s.receiver.blocks.back().info.u.video.frame_rate, 10);
    std::vector<PesView> pes = ReadPes(ReadTs(s.Output()), {kVideoPid});
    ASSERT_EQ(pes.size(), 3u);
    EXPECT_EQ(pes[1].pts - pes[0].pts, 9000u) << "one frame at 10 per second";
    EXPECT_EQ(pes[2].pts - pes[1].pts, 9000u);
}

}  // namespace
