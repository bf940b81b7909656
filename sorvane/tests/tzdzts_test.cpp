// Transport stream package with separate PCR packets: its PIDs, the PCR
// packet after every 100th transport packet, tables before audio frames and
// before every first, second or third dependent video frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// These numbers also stand spelled out in the PMT bytes that TablesAndPids expects (e023, e021,
// e022), so a change here has to be made there too.
constexpr uint16_t kPmtPid = 0x20;
constexpr uint16_t kVideoPid = 0x21;
constexpr uint16_t kAudioPid = 0x22;
constexpr uint16_t kPcrPid = 0x23;

// Eleven bytes: a four-byte start code, then a NAL unit whose header 0x65 gives type 5, an IDR
// slice.
const std::vector<uint8_t> kIdr = unhex("00000001658888aabbccdd");
// A 7-byte ADTS header and 9 bytes of data. The header's own length field says 16, and its rate
// index 3 means 48000 Hz, which is what Audio() puts in samplespersec.
const std::vector<uint8_t> kAdts = unhex("fff14c40021ffc" "112233445566778899");

// sub 0 makes a key frame and 1 a dependent one. Codec 8 is declared in the PMT as stream type
// 0x1b, H.264. The stamps are milliseconds, 90 ticks each in the stream.
SVFrameInfo Video(int32_t sub, uint32_t ts, uint32_t rate, const std::vector<uint8_t>& payload = kIdr)
{
    SVFrameInfo f = MakeFrame(1, sub, 8, payload, ts);
    f.frame_rate = rate;
    return f;
}

SVFrameInfo Audio(uint32_t ts)
{
    SVFrameInfo f = MakeFrame(2, 0, 26, kAdts, ts);
    f.samplespersec = 48000;
    return f;
}

// Mixes 25 fps video, a key frame every 25 frames, with audio, then walks all packets in order.
// Each pair gives at least 12 packets (9 video, PAT, PMT and audio), so 300 pairs make 3600 or
// more and at least 36 PCR packets, well above the 25 asked for below.
TEST(SVTzdz, PcrPacketAfterEveryHundredthPacket)
{
    Session s(SV_PACKAGE_TZDZTS);
    std::vector<uint8_t> big(1500, 0x42);  // 9 packets a frame
    for (uint32_t i = 0; i < 300; ++i) {
        ASSERT_EQ(s.Push(Video(i % 25 ? 1 : 0, 1000 + 40 * i, 25, big)), SV_OK);
        ASSERT_EQ(s.Push(Audio(1000 + 40 * i)), SV_OK);
    }
    std::vector<TsPacketView> packets = ReadTs(s.Output());
    std::vector<uint64_t> bases;
    // Counts the packets on other PIDs since the last PCR packet. The first PCR packet also needs
    // a full hundred before it.
    size_t sinceLast = 0;
    for (const TsPacketView& p : packets) {
        if (p.pid != kPcrPid) {
            ++sinceLast;
            EXPECT_FALSE(p.hasPcr) << "no PCR outside the PCR packets";
            continue;
        }
        EXPECT_EQ(sinceLast, 100u);
        sinceLast = 0;
        EXPECT_EQ(p.afc, 2) << "adaptation field only";
        // 188 bytes less the 4-byte header and the length byte itself: the adaptation field fills
        // the whole packet.
        EXPECT_EQ(p.afLength, 183);
        ASSERT_TRUE(p.hasPcr);
        EXPECT_EQ(p.pcrExt, 0u);
        EXPECT_EQ(p.cc, 0) << "packets without payload keep their counter";
        bases.push_back(p.pcrBase);
    }
    ASSERT_GT(bases.size(), 25u);
    EXPECT_EQ(bases[0], 90000u - 900u + 2700u) << "first video PTS - 900, one 30 ms step on";
    size_t longSteps = 0, lastLong = 0;
    for (size_t i = 1; i < bases.size(); ++i) {
        uint64_t step = bases[i] - bases[i - 1];
        // The clock moves by packet count, not by frame stamps: 30 ms (2700 ticks) a step, with a
        // 31 ms step (2790) after every 12 or 13 PCR packets.
        ASSERT_TRUE(step == 2700 || step == 2790) << step;
        if (step == 2790) {
            if (longSteps) {
                EXPECT_TRUE(i - lastLong == 12 || i - lastLong == 13) << i;
            }
            ++longSteps;
            lastLong = i;
        }
    }
    EXPECT_GE(longSteps, 1u);
}

// Audio stamps from 5000 ms would give a base near 450000. The clock stays at zero instead and the
// first PCR packet shows just one 2700 step.
TEST(SVTzdz, AudioOnlyNeverStartsThePcr)
{
    Session s(SV_PACKAGE_TZDZTS);
    for (uint32_t i = 0; i < 60; ++i)
        ASSERT_EQ(s.Push(Audio(5000 + 21 * i)), SV_OK);
    std::vector<uint64_t> bases;
    for (const TsPacketView& p : ReadTs(s.Output()))
        if (p.pid == kPcrPid)
            bases.push_back(p.pcrBase);
    ASSERT_EQ(bases.size(), 1u);  // 60 x (PAT, PMT, PES) = 180 packets
    EXPECT_EQ(bases[0], 2700u);
}

TEST(SVTzdz, TablesAndPids)
{
    Session s(SV_PACKAGE_TZDZTS);
    ASSERT_EQ(s.Push(Video(0, 1000, 25)), SV_OK);
    std::vector<TsPacketView> packets = ReadTs(s.Output());
    ASSERT_EQ(packets.size(), 3u);
    // Pointer field, 12 section bytes and the CRC. The four CRC bytes are taken from the packet
    // itself, so this comparison pins the 13 bytes before them.
    EXPECT_EQ(hex(packets[0].payload.data(), 17), "0000b00d0001c100000001e020" + hex(packets[0].payload.data() + 13, 4));
    EXPECT_EQ(packets[1].pid, kPmtPid);
    // A video-only stream still declares the AAC entry; the PCR PID is its own.
    EXPECT_EQ(hex(packets[1].payload.data() + 1, 22), "02b0170001c10000e023f0001be021f0000fe022f000");
    EXPECT_EQ(packets[2].pid, kVideoPid);
    EXPECT_FALSE(packets[2].hasPcr);
    // Stuffing fills the single packet: 19 bytes of headers and the 11 of kIdr leave 183 - 30 =
    // 153.
    EXPECT_EQ(packets[2].afLength, 183 - static_cast<int>(kIdr.size() + 19));
    // No video at all: PCR PID none.
    Session a(SV_PACKAGE_TZDZTS);
    ASSERT_EQ(a.Push(Audio(1000)), SV_OK);
    std::vector<TsPacketView> ap = ReadTs(a.Output());
    ASSERT_EQ(ap.size(), 3u);
    // ffff is three reserved bits and PID 0x1FFF, which means no PCR. The section length drops
    // from 0x17 to 0x12 because the five-byte video entry is gone.
    EXPECT_EQ(hex(ap[1].payload.data() + 1, 17), "02b0120001c10000fffff0000fe022f000");
    EXPECT_EQ(ap[2].pid, kAudioPid);
}

TEST(SVTzdz, TablesBeforeDependentFramesByRate)
{
    struct Case {
        uint32_t rate;
        std::vector<bool> tables;  // for frames 1 .. 6 after the key frame
    };
    const Case cases[] = {
        {8, {true, true, true, true, true, true}},
        {15, {false, true, false, true, false, true}},
        {25, {false, false, true, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Session s(SV_PACKAGE_TZDZTS);
        ASSERT_EQ(s.Push(Video(0, 1000, c.rate)), SV_OK);
        for (uint32_t i = 1; i <= 6; ++i) {
            ASSERT_EQ(s.Push(Video(1, 1000 + i * 100, c.rate)), SV_OK);
            // Only the newest block is read, so the first packet belongs to the frame just pushed;
            // PID 0 there is a PAT. Seven small frames stay far below 100 packets, so no PCR
            // packet can come in between.
            std::vector<TsPacketView> p = ReadTs(s.receiver.blocks.back().bytes);
            EXPECT_EQ(p[0].pid == 0, c.tables[i - 1]) << i;
        }
    }
}

TEST(SVTzdz, CodecListsAndStamps)
{
    Session s(SV_PACKAGE_TZDZTS);
    EXPECT_EQ(s.Push(MakeFrame(1, 0, 1, kIdr, 1000)), SV_ERR_UNSUPPORTED) << "MPEG-4 Visual is refused";
    EXPECT_EQ(s.Push(MakeFrame(2, 0, 31, kAdts, 1000)), SV_ERR_UNSUPPORTED);
    EXPECT_EQ(s.Push(MakeFrame(2, 0, 14, kAdts, 1000)), SV_ERR_UNSUPPORTED);
    const SVCapacityEntry* list = nullptr;
    int32_t count = 0;
    ASSERT_EQ(SV_GetPacketCapacity(s.handle, 0, &list, &count), SV_OK);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(list[2].encodetype, 1u) << "listed although refused";
    EXPECT_TRUE(s.receiver.blocks.empty());

    // The header sets the time base to 5000 ms. The first accepted frame, stamped 77777, lands on
    // it (5000 x 90 = 450000) and later frames keep their distance from it: 77790 is 13 ms on,
    // 77817 is 40 ms on.
    SVHeaderInfo h = MakeHeader(8, 26, 5000);
    ASSERT_EQ(s.Header(&h), SV_OK);
    ASSERT_EQ(s.Push(Video(0, 77777, 25)), SV_OK);
    ASSERT_EQ(s.Push(Audio(77790)), SV_OK);
    ASSERT_EQ(s.Push(Video(1, 77817, 25)), SV_OK);
    std::vector<PesView> video = ReadPes(ReadTs(s.Output()), {kVideoPid});
    std::vector<PesView> audio = ReadPes(ReadTs(s.Output()), {kAudioPid});
    ASSERT_EQ(video.size(), 2u);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(video[0].pts, 450000u) << "header time base";
    EXPECT_EQ(audio[0].pts, 450000u + 13 * 90);
    EXPECT_EQ(video[1].pts, 450000u + 40 * 90);
}

}  // namespace
