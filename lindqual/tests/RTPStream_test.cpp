// The RTP depacketiser: packets made by our own RTP packetiser from ffmpeg's
// H.264 pictures and ADTS frames come back as the frames that went in; lost
// packets mark or drop the frame they belong to and never merge two
// pictures; timestamps from both clocks; malformed packets are refused and
// consumed.
#include <gtest/gtest.h>

#include <functional>

#include "FileRoadTestSupport.h"
#include "StreamAnalzyer/RTPStream/CRTPStream.h"

namespace {

using namespace lqtest;

// NAL units of an Annex B byte string, without their start codes.
std::vector<Bytes> NalUnits(const Bytes& b)
{
    std::vector<Bytes> out;
    size_t i = 0;
    size_t start = std::string::npos;
    while (i + 3 <= b.size()) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            if (start != std::string::npos) {
                size_t end = i;
                while (end > start && b[end - 1] == 0) {
                    --end;
                }
                out.emplace_back(b.begin() + start, b.begin() + end);
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != std::string::npos) {
        out.emplace_back(b.begin() + start, b.end());
    }
    return out;
}

// Feeds packets one per input block, as a caller of the stream handle does.
class RtpFeeder {
public:
    explicit RtpFeeder(const std::vector<std::pair<const char*, int64_t>>& options)
    {
        input.Init(0);
        for (const auto& o : options) {
            EXPECT_TRUE(parser.SetParam(o.first, o.second));
        }
    }
    int Feed(const Bytes& packet)
    {
        EXPECT_EQ(0, input.InputData(packet.data(), static_cast<int>(packet.size())));
        return parser.ParseData(&input, &sink);
    }
    CRTPStream parser;
    CLogicData input;
    FrameCollector sink;
    std::vector<int32_t> timestamps;
};

class TimedCollector : public FrameCollector {
public:
    int OnFrame(FrameRecord* frame, FrameExtRecord* ext) override
    {
        timestamps.push_back(frame->timestamp);
        return FrameCollector::OnFrame(frame, ext);
    }
    std::vector<int32_t> timestamps;
};

int32_t CollectPackets(const SVOutputData* block, void* user)
{
    auto* packets = static_cast<std::vector<Bytes>*>(user);
    // Each unit is the 16-bit length of the RTP packet, then the packet.
    packets->emplace_back(block->data + 2, block->data + block->length);
    return 0;
}

TEST(RTPStream, OwnPacketiserRoundTripsH264AndAac)
{
    rt::TempDir dir("rtp");
    const std::string h264 = dir.file("v.h264");
    const std::string aac = dir.file("a.aac");
    std::vector<Bytes> pictures;
    std::vector<bool> keys;
    ASSERT_TRUE(rt::ffmpeg(Join(VideoSource(2), {"-c:v", "libx264", "-g", "10", "-bf", "0", "-y", h264})));
    ASSERT_TRUE(CutAccessUnits(h264, &pictures, &keys));
    ASSERT_TRUE(rt::ffmpeg(Join(AudioSource(2, 48000), {"-c:a", "aac", "-f", "adts", "-y", aac})));
    std::vector<Bytes> adts;
    std::vector<bool> unused;
    ASSERT_TRUE(CutAccessUnits(aac, &adts, &unused));

    std::vector<Bytes> packets;
    SVCreateParam param{};
    param.size = sizeof(param);
    param.user = &packets;
    param.output = &CollectPackets;
    SVHandle h = SV_CreateHandle(SV_PACKAGE_RTP, &param);
    ASSERT_NE(nullptr, h);
    SVHeaderInfo info{};
    info.size = sizeof(info);
    ASSERT_EQ(SV_OK, SV_CreateHeader(h, &info));
    SVRtpParam rtp{};
    uint32_t size = sizeof(rtp);
    ASSERT_EQ(SV_OK, SV_GetParam(h, 0, &rtp, &size));
    rtp.max_rtp_packet_length = 1000;
    rtp.rtp_payload_type = 96;
    rtp.rtp_audio_payload_type = 97;
    rtp.rtp_audio_sample = 48000;
    ASSERT_EQ(SV_OK, SV_SetParam(h, 0, &rtp, sizeof(rtp)));
    for (size_t i = 0; i < pictures.size(); ++i) {
        SVFrameInfo f{};
        f.size = sizeof(f);
        f.frame_pointer = pictures[i].data();
        f.frame_size = static_cast<uint32_t>(pictures[i].size());
        f.frame_type = SV_FRAME_VIDEO;
        f.frame_sub_type = keys[i] ? 0 : 1;
        f.encodetype = 4;
        f.timestamp = static_cast<uint32_t>(i * 40);
        f.width = 176;
        f.height = 144;
        f.frame_rate = 25;
        ASSERT_EQ(SV_OK, SV_InputFrame(h, &f));
        if (i < adts.size()) {
            SVFrameInfo a{};
            a.size = sizeof(a);
            a.frame_pointer = adts[i].data();
            a.frame_size = static_cast<uint32_t>(adts[i].size());
            a.frame_type = SV_FRAME_AUDIO;
            a.encodetype = 26;
            a.samplespersec = 48000;
            a.channels = 1;
            a.bitspersample = 16;
            a.timestamp = static_cast<uint32_t>(i * 1024 * 1000 / 48000);
            ASSERT_EQ(SV_OK, SV_InputFrame(h, &a));
        }
    }
    SV_DestroyHandle(h);
    ASSERT_GT(packets.size(), pictures.size());

    RtpFeeder feed({{"rtp_encode_type", 4},
                    {"rtp_audio_encode_type", 26},
                    {"rtp_payload_type", 96},
                    {"rtp_audio_payload_type", 97},
                    {"rtp_audio_sample", 48000},
                    {"rtp_audio_channels", 1}});
    TimedCollector sink;
    for (const Bytes& p : packets) {
        ASSERT_EQ(0, feed.input.InputData(p.data(), static_cast<int>(p.size())));
        ASSERT_EQ(0, feed.parser.ParseData(&feed.input, &sink));
    }
    std::vector<FrameSummary> video;
    std::vector<FrameSummary> audio;
    std::vector<int32_t> videoTimes;
    for (size_t i = 0; i < sink.frames.size(); ++i) {
        EXPECT_EQ(STREAM_TYPE_RTP, sink.frames[i].streamType);
        EXPECT_EQ(0, sink.frames[i].validity);
        if (sink.frames[i].frameType == FRAME_TYPE_VIDEO) {
            video.push_back(sink.frames[i]);
            videoTimes.push_back(sink.timestamps[i]);
        } else {
            audio.push_back(sink.frames[i]);
        }
    }
    ASSERT_EQ(pictures.size(), video.size());
    for (size_t i = 0; i < video.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(NalUnits(pictures[i]), NalUnits(video[i].body));
        EXPECT_EQ(keys[i] ? 0 : 1, video[i].subType);
        EXPECT_EQ(4, video[i].encodeType);
        EXPECT_EQ(static_cast<int32_t>(i * 40), videoTimes[i]);
        EXPECT_EQ(176, video[i].width);
    }
    ASSERT_EQ(std::min(adts.size(), pictures.size()), audio.size());
    for (size_t i = 0; i < audio.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(26, audio[i].encodeType);
        // The ADTS header is rebuilt: the same fields, the same raw data.
        ASSERT_EQ(adts[i].size(), audio[i].body.size());
        EXPECT_EQ(Bytes(adts[i].begin() + 7, adts[i].end()), Bytes(audio[i].body.begin() + 7, audio[i].body.end()));
        EXPECT_EQ(Bytes(adts[i].begin(), adts[i].begin() + 6), Bytes(audio[i].body.begin(), audio[i].body.begin() + 6));
    }
}

// A hand-made RTP packet.
Bytes Packet(int pt, bool marker, uint16_t sequence, uint32_t timestamp, const Bytes& payload)
{
    Bytes p = {0x80, static_cast<uint8_t>(pt | (marker ? 0x80 : 0)), static_cast<uint8_t>(sequence >> 8),
               static_cast<uint8_t>(sequence), static_cast<uint8_t>(timestamp >> 24),
               static_cast<uint8_t>(timestamp >> 16), static_cast<uint8_t>(timestamp >> 8),
               static_cast<uint8_t>(timestamp), 1, 2, 3, 4};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x33};
const Bytes kSlice = {0x41, 0x9A, 0x02, 0x03};

TEST(RTPStream, LostPacketsMarkOrDropTheirFrameAndNeverMergePictures)
{
    struct Case {
        const char* what;
        bool discard;
        std::vector<Bytes> packets;
        std::vector<std::pair<Bytes, int32_t>> frames;  // body and validity
    };
    const Bytes idrBody = [] {
        Bytes b = {0, 0, 0, 1};
        b.insert(b.end(), kIdr.begin(), kIdr.end());
        return b;
    }();
    const Bytes sliceBody = [] {
        Bytes b = {0, 0, 0, 1};
        b.insert(b.end(), kSlice.begin(), kSlice.end());
        return b;
    }();
    const Case cases[] = {
        {"whole", false, {Packet(96, true, 1, 0, kIdr), Packet(96, true, 2, 3600, kSlice)}, {{idrBody, 0}, {sliceBody, 0}}},
        {"marker lost: the next picture ends it", false,
         {Packet(96, false, 1, 0, kIdr), Packet(96, true, 3, 3600, kSlice)}, {{idrBody, 3}, {sliceBody, 0}}},
        {"gap inside a picture marks it", false,
         {Packet(96, false, 1, 0, kIdr), Packet(96, true, 3, 0, kSlice)},
         {{[&] { Bytes b = idrBody; b.insert(b.end(), sliceBody.begin(), sliceBody.end()); return b; }(), 3}}},
        {"gap with the discard flag drops it", true,
         {Packet(96, false, 1, 0, kIdr), Packet(96, true, 3, 0, kSlice), Packet(96, true, 4, 3600, kSlice)},
         {{sliceBody, 0}}},
        {"parameter sets alone wait for the slice", false,
         {Packet(96, true, 1, 0, {0x67, 0x42, 0x00, 0x0A}), Packet(96, true, 2, 0, kIdr)},
         {{Bytes{0, 0, 0, 1, 0x67, 0x42, 0x00, 0x0A, 0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33}, 0}}},
        {"FU-A fragments", false,
         {Packet(96, false, 1, 0, {0x7C, 0x85, 0x88, 0x84}), Packet(96, false, 2, 0, {0x7C, 0x05, 0x00}),
          Packet(96, true, 3, 0, {0x7C, 0x45, 0x33})},
         {{Bytes{0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33}, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RtpFeeder feed({{"rtp_encode_type", 4}, {"rtp_payload_type", 96}, {"rtp_discard_flag", c.discard ? 1 : 0}});
        for (const Bytes& p : c.packets) {
            EXPECT_EQ(0, feed.Feed(p));
        }
        ASSERT_EQ(c.frames.size(), feed.sink.frames.size());
        for (size_t i = 0; i < c.frames.size(); ++i) {
            EXPECT_EQ(c.frames[i].first, feed.sink.frames[i].body) << i;
            EXPECT_EQ(c.frames[i].second, feed.sink.frames[i].validity) << i;
        }
    }
}

TEST(RTPStream, AudioClocksPcmAndMalformedPackets)
{
    {
        // G.711 at 8000 Hz stamped in samples, then a sender on a 90 kHz clock.
        for (uint32_t step : {160u, 1800u}) {
            RtpFeeder feed({{"rtp_audio_encode_type", 14}, {"rtp_audio_payload_type", 8}, {"rtp_audio_sample", 8000}});
            TimedCollector sink;
            for (uint16_t i = 0; i < 3; ++i) {
                const Bytes p = Packet(8, false, static_cast<uint16_t>(i + 1), i * step, Bytes(160, 0xD5));
                feed.input.InputData(p.data(), static_cast<int>(p.size()));
                EXPECT_EQ(0, feed.parser.ParseData(&feed.input, &sink));
            }
            EXPECT_EQ((std::vector<int32_t>{0, 20, 40}), sink.timestamps) << step;
        }
    }
    {
        // 16-bit PCM in network order; an odd packet waits for the next.
        RtpFeeder feed({{"rtp_audio_encode_type", 16}, {"rtp_audio_payload_type", 0}, {"rtp_audio_sample", 8000}});
        EXPECT_EQ(0, feed.Feed(Packet(0, false, 1, 0, {0x01, 0x02, 0x03})));
        EXPECT_EQ(0u, feed.sink.frames.size());
        EXPECT_EQ(0, feed.Feed(Packet(0, false, 2, 2, {0x04})));
        ASSERT_EQ(1u, feed.sink.frames.size());
        EXPECT_EQ((Bytes{0x02, 0x01, 0x04, 0x03}), feed.sink.frames[0].body);
    }
    {
        // AAC: ADTS header with the frame length of the access unit.
        RtpFeeder feed({{"rtp_audio_encode_type", 26}, {"rtp_audio_payload_type", 97}, {"rtp_audio_sample", 44100},
                        {"rtp_audio_channels", 2}});
        EXPECT_EQ(0, feed.Feed(Packet(97, true, 1, 0, {0x00, 0x10, 0x00, 0x28, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE})));
        ASSERT_EQ(1u, feed.sink.frames.size());
        const Bytes& b = feed.sink.frames[0].body;
        ASSERT_EQ(12u, b.size());
        EXPECT_EQ(12, ((b[3] & 3) << 11) | (b[4] << 3) | (b[5] >> 5));
        EXPECT_EQ(4, (b[2] >> 2) & 0x0F);
    }
    {
        // Malformed packets answer 6 and do not stay in the input.
        RtpFeeder feed({{"rtp_encode_type", 4}, {"rtp_payload_type", 96}});
        EXPECT_EQ(6, feed.Feed(Bytes(11, 0x80)));
        EXPECT_EQ(6, feed.Feed(Packet(96, true, 1, 0, kIdr) = Bytes(20, 0x40)));
        EXPECT_EQ(6, feed.Feed(Packet(100, true, 1, 0, kIdr)));
        Bytes extension = Packet(96, true, 1, 0, {});
        extension[0] |= 0x10 | 0x02;  // two CSRCs and an extension of 255 words
        extension.insert(extension.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0xBE, 0xDE, 0x00, 0xFF, 0x65, 0x01});
        EXPECT_EQ(0, feed.Feed(extension));
        Bytes padded = Packet(96, true, 2, 0, kIdr);
        padded[0] |= 0x20;
        padded.back() = 200;  // more padding than packet
        EXPECT_EQ(0, feed.Feed(padded));
        EXPECT_EQ(0u, feed.sink.frames.size());
        int64_t value = 0;
        EXPECT_TRUE(feed.parser.GetParam("rtp_payload_type", &value));
        EXPECT_EQ(96, value);
        EXPECT_EQ(6, feed.parser.ParseData(nullptr, &feed.sink));
    }
}

}  // namespace
