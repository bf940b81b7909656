// The RTP depacketiser: packets made by our own RTP packetiser from ffmpeg's
// H.264 pictures and ADTS frames come back as the frames that went in; lost
// packets mark or drop the frame they belong to and never merge two
// pictures; timestamps from both clocks; malformed packets are refused and
// consumed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
        SVFrameInfo f = QcifPicture(pictures[i], i, keys[i]);
        ASSERT_EQ(SV_OK, SV_InputFrame(h, &f));
        if (i < adts.size()) {
            SVFrameInfo a = Aac48kFrame(adts[i], static_cast<uint32_t>(i * 1024 * 1000 / 48000));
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

// A UDP socket on a free port of the loopback address, to catch what
// ffmpeg's RTP muxer sends; the packets wait in its receive buffer.
class RtpCatcher {
public:
    RtpCatcher()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        const int buffer = 8 << 20;
        setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(a);
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
            return;
        }
        m_port = ntohs(a.sin_port);
    }
    ~RtpCatcher()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    RtpCatcher(const RtpCatcher&) = delete;
    RtpCatcher& operator=(const RtpCatcher&) = delete;
    int Port() const { return m_port; }
    std::vector<Bytes> Packets()
    {
        std::vector<Bytes> out;
        Bytes buffer(65536);
        for (;;) {
            const ssize_t n = recv(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n <= 0) {
                return out;
            }
            out.emplace_back(buffer.begin(), buffer.begin() + n);
        }
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// ffmpeg sends the elementary stream of `source` (stream copy) as RTP; the
// packets it sent.
std::vector<Bytes> FfmpegRtp(const std::string& source)
{
    RtpCatcher catcher;
    EXPECT_NE(0, catcher.Port());
    const rt::ProcessResult r = rt::runProcess(
        {"ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-i", source, "-c", "copy", "-f", "rtp",
         "rtp://127.0.0.1:" + std::to_string(catcher.Port()) + "?pkt_size=1200"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    return catcher.Packets();
}

// AAC at a sample rate: ffmpeg's RTP packets come back as the ADTS frames
// that went in (the sampling index of the rebuilt headers included).
void CheckFfmpegRtpAac(const rt::TempDir& dir, int rate)
{
    // ffmpeg puts several access units into one packet. Its RTP muxer takes
    // AAC with a global header, so the tone goes through MP4 first.
    const std::string m4a = dir.file("a" + std::to_string(rate) + ".m4a");
    const std::string aac = dir.file("a" + std::to_string(rate) + ".aac");
    ASSERT_TRUE(rt::ffmpeg(Join(AudioSource(1, rate), {"-c:a", "aac", "-y", m4a})));
    ASSERT_TRUE(rt::ffmpeg({"-i", m4a, "-c", "copy", "-f", "adts", "-y", aac}));
    std::vector<Bytes> adts;
    std::vector<bool> unused;
    ASSERT_TRUE(CutAccessUnits(aac, &adts, &unused));
    const std::vector<Bytes> audioPackets = FfmpegRtp(m4a);
    ASSERT_GT(audioPackets.size(), 0u);
    RtpFeeder audio({{"rtp_audio_encode_type", 26},
                     {"rtp_audio_payload_type", audioPackets[0][1] & 0x7F},
                     {"rtp_audio_sample", rate},
                     {"rtp_audio_channels", 1}});
    for (const Bytes& p : audioPackets) {
        EXPECT_EQ(0, audio.Feed(p));
    }
    Bytes joined;
    for (const FrameSummary& f : audio.sink.frames) {
        joined.insert(joined.end(), f.body.begin(), f.body.end());
    }
    // The ADTS frames as ffmpeg wrote them, but for the buffer fullness,
    // which the receiver cannot know.
    Bytes expected;
    for (const Bytes& f : adts) {
        expected.insert(expected.end(), f.begin(), f.end());
    }
    // ffmpeg's muxer sends whole packets of five units and leaves the last
    // few units of the file unsent: what came is the start of the file.
    ASSERT_LE(joined.size(), expected.size());
    ASSERT_GE(joined.size() * 10, expected.size() * 8) << adts.size() << " units in, " << audioPackets.size()
                                                       << " packets";
    for (size_t at = 0; at + 7 <= joined.size();) {
        const int length = ((joined[at + 3] & 3) << 11) | (joined[at + 4] << 3) | (joined[at + 5] >> 5);
        ASSERT_GE(length, 7);
        ASSERT_LE(at + static_cast<size_t>(length), joined.size());
        EXPECT_EQ(Bytes(expected.begin() + at, expected.begin() + at + 5), Bytes(joined.begin() + at, joined.begin() + at + 5));
        EXPECT_EQ(Bytes(expected.begin() + at + 7, expected.begin() + at + length),
                  Bytes(joined.begin() + at + 7, joined.begin() + at + length));
        at += static_cast<size_t>(length);
    }
}

TEST(RTPStream, FfmpegRtpH264AndAacComeBackAsTheFramesThatWentIn)
{
    rt::TempDir dir("ffrtp");
    const std::string h264 = dir.file("v.h264");
    ASSERT_TRUE(rt::ffmpeg(Join(VideoSource(1), {"-c:v", "libx264", "-g", "10", "-bf", "0", "-y", h264})));
    std::vector<Bytes> pictures;
    std::vector<bool> keys;
    ASSERT_TRUE(CutAccessUnits(h264, &pictures, &keys));
    const std::vector<Bytes> videoPackets = FfmpegRtp(h264);
    ASSERT_GT(videoPackets.size(), pictures.size());
    RtpFeeder video({{"rtp_encode_type", 4}, {"rtp_payload_type", videoPackets[0][1] & 0x7F}});
    for (const Bytes& p : videoPackets) {
        EXPECT_EQ(0, video.Feed(p));
    }
    ASSERT_EQ(pictures.size(), video.sink.frames.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(NalUnits(pictures[i]), NalUnits(video.sink.frames[i].body)) << i;
        EXPECT_EQ(keys[i] ? 0 : 1, video.sink.frames[i].subType) << i;
    }

    // AAC, at a rate of the short list the parser once knew and at one it
    // wrote the 8000 Hz index for.
    for (const int rate : {44100, 24000}) {
        SCOPED_TRACE(rate);
        CheckFfmpegRtpAac(dir, rate);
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
        // 20 ms packets stamped in samples, then by a sender on a 90 kHz
        // clock: a step longer than the packet plays tells the clock, and a
        // packet of several channels plays its samples once for all of them.
        struct ClockCase {
            const char* name;
            int64_t encodeType;
            int payloadType;
            int64_t rate;
            int64_t channels;
            size_t packetBytes;
            uint32_t step;
        };
        const std::vector<ClockCase> cases = {
            {"G.711 mono, sample clock", 14, 8, 8000, 1, 160, 160},
            {"G.711 mono, 90 kHz clock", 14, 8, 8000, 1, 160, 1800},
            {"PCM stereo 48 kHz, sample clock", 16, 0, 48000, 2, 3840, 960},
            {"PCM stereo 48 kHz, 90 kHz clock", 16, 0, 48000, 2, 3840, 1800},
        };
        for (const ClockCase& c : cases) {
            SCOPED_TRACE(c.name);
            RtpFeeder feed({{"rtp_audio_encode_type", c.encodeType},
                            {"rtp_audio_payload_type", c.payloadType},
                            {"rtp_audio_sample", c.rate},
                            {"rtp_audio_channels", c.channels}});
            TimedCollector sink;
            for (uint16_t i = 0; i < 3; ++i) {
                const Bytes p =
                    Packet(c.payloadType, false, static_cast<uint16_t>(i + 1), i * c.step, Bytes(c.packetBytes, 0xD5));
                feed.input.InputData(p.data(), static_cast<int>(p.size()));
                EXPECT_EQ(0, feed.parser.ParseData(&feed.input, &sink));
            }
            EXPECT_EQ((std::vector<int32_t>{0, 20, 40}), sink.timestamps);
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

namespace {

// As a caller of the flat interface runs it: the type named, the options in
// the parameter block, one packet per input call.
TEST(RTPStream, ThroughAStreamHandleOnePacketPerInput)
{
    const LQHandle h = LQ_OpenStreamWithType(STREAM_TYPE_RTP, 1048576);
    ASSERT_NE(0u, h);
    LQRtpParams params{};
    params.rtp_encode_type = 4;
    params.rtp_payload_type = 96;
    params.rtp_audio_encode_type = 14;
    params.rtp_audio_payload_type = 8;
    params.rtp_audio_sample = 8000;
    params.rtp_audio_channels = 1;
    ASSERT_EQ(0, LQ_SetParamBlock(h, LQ_PARAMBLOCK_RTP, &params, sizeof(params)));
    const std::vector<Bytes> packets = {Packet(96, true, 1, 0, kIdr), Packet(8, false, 1, 0, Bytes(160, 0xD5)),
                                        Packet(96, true, 2, 3600, kSlice), Packet(8, false, 2, 160, Bytes(160, 0xD5))};
    const HandleRun run = FeedHandle(h, packets);
    EXPECT_EQ(0, LQ_Close(h));
    ASSERT_EQ(4u, run.frames.size());
    EXPECT_EQ(FRAME_TYPE_VIDEO, run.frames[0].frameType);
    EXPECT_EQ(0, run.frames[0].subType);
    EXPECT_EQ(FRAME_TYPE_AUDIO, run.frames[1].frameType);
    EXPECT_EQ(160u, run.frames[1].body.size());
    EXPECT_EQ(1, run.frames[2].subType);
    EXPECT_EQ(160u, run.frames[3].body.size());
}

}  // namespace
