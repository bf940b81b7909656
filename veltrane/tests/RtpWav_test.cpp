// The RTP and WAV target converters: packets checked header by header, WAV
// files judged by soxi and ffprobe, and the RTP option names as a table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "LindqualAPI.h"
#include "VeltraneTestSupport.h"
#include "rtp/CRtpStreamConv.h"
#include "rtp/RtpOptions.h"
#include "wav/CWAVStreamConv.h"

namespace {

using remuxel_test::TempDir;
using Tavemo::Lindqual::LQFrameInfo;
using Tavemo::Veltrane::CRtpStreamConv;
using Tavemo::Veltrane::CWAVStreamConv;
using namespace veltrane_test;

// ---------------------------------------------------------------- WAV

struct WavCase {
    const char* name;
    // Handed unchanged to the converter through AudioFrame; it is what tells the formats apart,
    // since the 8-bit PCM and A-law rows agree in rate, channels and sample size.
    int32_t encodeType;
    int32_t rate;
    int32_t channels;
    int32_t bytesPerSample;  // per channel
    int frames;
    // Counted per channel, so a row lasts frames * samplesPerFrame / rate whatever its channel
    // count: 25 * 320 / 8000 is 1 s, 30 * 640 / 16000 is 1.2 s.
    int samplesPerFrame;
    const char* ffprobeCodec;
};

const WavCase kWavCases[] = {
    {"pcm16-8k-mono", 16, 8000, 1, 2, 25, 320, "pcm_s16le"},
    {"pcm16-16k-stereo", 16, 16000, 2, 2, 30, 640, "pcm_s16le"},
    {"pcm8-8k-mono", 7, 8000, 1, 1, 20, 400, "pcm_u8"},
    {"alaw-8k-mono", 14, 8000, 1, 1, 50, 160, "pcm_alaw"},
};

// Builds one frame of a 440 Hz tone with channels interleaved, each channel holding the same
// sample. Frame bodies differ in size by row: 640 stereo samples of 2 bytes make 2560 bytes. The
// A-law row takes the one-byte branch as well, so its bytes are not a companded tone; that is
// enough for a test that looks at format, duration and decode errors.
std::vector<uint8_t> ToneBytes(const WavCase& c, int frameIndex)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < c.samplesPerFrame; ++i) {
        // Time runs on from the frames before, so the sine has no phase jump where two frames
        // meet.
        const double t = static_cast<double>(frameIndex * c.samplesPerFrame + i) / c.rate;
        const double v = std::sin(2 * M_PI * 440 * t);
        for (int ch = 0; ch < c.channels; ++ch) {
            if (c.bytesPerSample == 2) {
                const int16_t s = static_cast<int16_t>(v * 12000);
                // Low byte first, the order pcm_s16le stands for.
                out.push_back(static_cast<uint8_t>(s & 0xFF));
                out.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
            } else {
                // Unsigned 8-bit samples have their silence at 128; the tone swings between 68 and
                // 188 and cannot leave the byte's range.
                out.push_back(static_cast<uint8_t>(128 + v * 60));
            }
        }
    }
    return out;
}

// The frame only points into body, so the caller must keep the vector alive and unresized until
// StreamConv has returned. The non-const reference also keeps a temporary from being passed.
LQFrameInfo AudioFrame(std::vector<uint8_t>& body, int32_t encodeType, int32_t rate, int32_t channels, int32_t bits)
{
    LQFrameInfo f;
    // Every field not set below is zero rather than stack garbage.
    std::memset(&f, 0, sizeof f);
    f.frameType = 2;
    f.encodeType = encodeType;
    f.body = body.data();
    f.bodyLength = static_cast<int32_t>(body.size());
    f.samplespersec = rate;
    f.channels = channels;
    f.bitspersample = bits;
    f.validity = 1;
    return f;
}

class WavTest : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavTest, SoxiAndFfprobeReadRateChannelsAndDuration)
{
    const WavCase& c = GetParam();
    TempDir dir("wav");
    const std::string out = dir.file(std::string(c.name) + ".wav");
    {
        // The enclosing block ends the converter's life before soxi and ffprobe open the file.
        CWAVStreamConv conv(20);
        ASSERT_EQ(conv.SetOutput(out.c_str(), 0), 0);
        for (int i = 0; i < c.frames; ++i) {
            std::vector<uint8_t> body = ToneBytes(c, i);
            // Bits are per channel as well: 2 bytes give 16 for mono and stereo alike.
            LQFrameInfo f = AudioFrame(body, c.encodeType, c.rate, c.channels, c.bytesPerSample * 8);
            ASSERT_EQ(conv.StreamConv(nullptr, nullptr, &f), 0);
        }
        EXPECT_EQ(conv.Finish(), 0);
    }
    const double seconds = static_cast<double>(c.frames) * c.samplesPerFrame / c.rate;
    const remuxel_test::ProcessResult rate = remuxel_test::runProcess({"soxi", "-r", out});
    const remuxel_test::ProcessResult channels = remuxel_test::runProcess({"soxi", "-c", out});
    const remuxel_test::ProcessResult duration = remuxel_test::runProcess({"soxi", "-D", out});
    // Stops here when soxi fails, because std::stoi throws on text that holds no number.
    ASSERT_EQ(rate.exitCode, 0) << rate.err;
    EXPECT_EQ(std::stoi(rate.out), c.rate);
    EXPECT_EQ(std::stoi(channels.out), c.channels);
    // One millisecond is 8 samples at 8 kHz, far less than one frame of any row, so a lost or
    // doubled frame shows.
    EXPECT_NEAR(std::stod(duration.out), seconds, 1e-3);

    const nlohmann::json probe = remuxel_test::ffprobeJson({"-show_streams", "-show_format", out});
    ASSERT_TRUE(probe.contains("streams"));
    ASSERT_EQ(probe["streams"].size(), 1u);
    const nlohmann::json& s = probe["streams"][0];
    EXPECT_EQ(s["codec_name"], c.ffprobeCodec);
    // ffprobe's JSON gives sample_rate and duration as strings but channels as a number, hence the
    // conversion for some fields only.
    EXPECT_EQ(std::stoi(s["sample_rate"].get<std::string>()), c.rate);
    EXPECT_EQ(s["channels"], c.channels);
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), seconds, 1e-3);
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
}

INSTANTIATE_TEST_SUITE_P(Formats, WavTest, ::testing::ValuesIn(kWavCases),
                         [](const ::testing::TestParamInfo<WavCase>& info) {
                             // GoogleTest allows only letters, digits and underscores in such
                             // names, so pcm16-8k-mono becomes pcm16_8k_mono.
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (ch == '-')
                                     ch = '_';
                             return n;
                         });

// All cases run in order through one converter, so the AAC frame at the end also shows that the
// two refusals before it leave the output usable.
TEST(WavTarget, FramesItDoesNotCarry)
{
    TempDir dir("wav");
    const std::string out = dir.file("out.wav");
    CWAVStreamConv conv(20);
    ASSERT_EQ(conv.SetOutput(out.c_str(), 0), 0);
    std::vector<uint8_t> body(320, 0x55);
    struct Case {
        const char* name;
        int32_t frameType;
        int32_t encodeType;
        // 0 is the answer both for a frame left out and for one written; only the file size
        // checked at the end tells these apart.
        int answer;
    };
    const Case cases[] = {
        {"video", 1, 1, 0},        // left out, nothing written
        {"opus", 2, 39, 2},         // not a WAV payload
        {"mp2", 2, 31, 2},
        {"aac", 2, 26, 0},          // carried as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LQFrameInfo f = AudioFrame(body, c.encodeType, 8000, 1, 16);
        // AudioFrame marks every frame as audio; the video row needs its own type put back.
        f.frameType = c.frameType;
        EXPECT_EQ(conv.StreamConv(nullptr, nullptr, &f), c.answer);
    }
    // The size is read after Finish. It must be 44 + 320 = 364 bytes; one more body written would
    // make it 684.
    EXPECT_EQ(conv.Finish(), 0);
    // The header and the one AAC frame: nothing of the video frame.
    EXPECT_EQ(remuxel_test::readFile(out).size(), 44u + body.size());
    // The folder does not exist, so the file cannot be created. A converter of its own keeps the
    // finished one out of this check.
    EXPECT_EQ(CWAVStreamConv(20).SetOutput((dir.path() + "/missing/x.wav").c_str(), 0), -1);
}

// ---------------------------------------------------------------- RTP

struct RtpPacket {
    uint8_t payloadType;
    uint16_t sequence;
    uint32_t timestamp;
    uint32_t ssrc;
    bool marker;
    // The whole block, including the 2-byte length in front of the packet.
    size_t length;
};

struct PacketSink {
    std::vector<RtpPacket> packets;
    // Starts true and is only ever cleared, so it stays true when no packet arrives; a test must
    // also check that packets is not empty.
    bool allVersion2 = true;
    // Answers 0 even for a malformed block: the fault is kept in allVersion2 and judged after the
    // run.
    static int Take(const uint8_t* data, int length, void* user)
    {
        PacketSink* self = static_cast<PacketSink*>(user);
        // Each block is one packet behind a 2-byte big-endian length (no
        // custom data is set here).
        if (length < 14 || ((data[0] << 8) | data[1]) != length - 2) {
            // 14 is the 2-byte length plus the 12-byte fixed RTP header, so the field reads below
            // stay inside the block. A 100-byte packet must come as 102 bytes starting 00 64. The
            // flag therefore reports bad framing too, not just a wrong version.
            self->allVersion2 = false;
            return 0;
        }
        data += 2;
        if ((data[0] >> 6) != 2)
            self->allVersion2 = false;
        RtpPacket p;
        // The second byte shares marker and payload type: 0xE0 is the marker bit with type 96.
        p.marker = (data[1] & 0x80) != 0;
        p.payloadType = data[1] & 0x7F;
        p.sequence = static_cast<uint16_t>((data[2] << 8) | data[3]);
        // The top byte is widened to unsigned first; as a promoted int, a value of 0x80 or more
        // shifted by 24 would not fit.
        p.timestamp = (uint32_t(data[4]) << 24) | (data[5] << 16) | (data[6] << 8) | data[7];
        p.ssrc = (uint32_t(data[8]) << 24) | (data[9] << 16) | (data[10] << 8) | data[11];
        p.length = static_cast<size_t>(length);
        self->packets.push_back(p);
        return 0;
    }
};

// Frames of the shared H.264 + AAC transport stream, as the stream parser
// hands them out.
void FeedParsedFrames(Tavemo::Veltrane::IStreamConv& conv, int* videoFrames, int* audioFrames)
{
    const std::string ts = TsSource({"rtp-h264-aac", "libx264", "aac"});
    // A failed ASSERT leaves only this helper, and the calling test goes on; its own check of the
    // video count then fails as well.
    ASSERT_FALSE(ts.empty());
    const std::vector<uint8_t> bytes = remuxel_test::readFile(ts);
    const LQHandle parser = LQ_OpenStream(1048576);
    ASSERT_NE(parser, 0u);
    // Empties the parser until LQ_GetFrame answers other than 0. The counters tell frames offered,
    // not frames accepted: StreamConv's answer is not looked at, as the converter may refuse the
    // audio.
    auto drain = [&]() {
        LQFrameInfo f;
        while (LQ_GetFrame(parser, &f) == 0) {
            if (f.frameType == 1)
                ++*videoFrames;
            else if (f.frameType == 2)
                ++*audioFrames;
            conv.StreamConv(nullptr, nullptr, &f);
        }
    };
    // Feeds 64 KiB pieces, the last one shorter: 150000 bytes go in as 65536, 65536 and 18928.
    for (size_t at = 0; at < bytes.size(); at += 65536) {
        LQ_InputData(parser, bytes.data() + at, static_cast<int>(std::min<size_t>(65536, bytes.size() - at)));
        drain();
    }
    // The second drain collects what the flush releases, and must come before the handle is
    // closed.
    LQ_FlushStream(parser);
    drain();
    LQ_Close(parser);
}

TEST(RtpTarget, SequenceContinuityAndSsrcSetByOption)
{
    CRtpStreamConv conv(2);
    PacketSink sink;
    conv.SetDataCallback(&PacketSink::Take, &sink);
    using Tavemo::Veltrane::RtpSetIntOption;
    ASSERT_EQ(RtpSetIntOption(conv, "package_rtp_ssrc", 0x12345678), 0);
    ASSERT_EQ(RtpSetIntOption(conv, "package_rtp_audio_ssrc", 0x0BADCAFE), 0);
    // Close to the 16-bit wrap so that the continuity check covers it.
    ASSERT_EQ(RtpSetIntOption(conv, "package_rtp_sequence_number", 65500), 0);
    ASSERT_EQ(RtpSetIntOption(conv, "package_rtp_payload_type", 96), 0);
    ASSERT_EQ(RtpSetIntOption(conv, "package_rtp_max_packet_length", 1200), 0);
    // Audio is packed only with its clock rate known.
    ASSERT_EQ(RtpSetIntOption(conv, "package_rtp_audio_sample", 48000), 0);
    int video = 0, audio = 0;
    FeedParsedFrames(conv, &video, &audio);
    ASSERT_GT(video, 40);
    ASSERT_FALSE(sink.packets.empty());
    EXPECT_TRUE(sink.allVersion2);

    // Packets keep their arrival order within each SSRC, which the comparisons of neighbours below
    // rely on.
    std::map<uint32_t, std::vector<RtpPacket>> bySsrc;
    for (const RtpPacket& p : sink.packets)
        bySsrc[p.ssrc].push_back(p);
    // The packetiser refuses AAC blocks of several frames (as transport
    // stream PES packets carry them); audio packets, where there are any,
    // form a stream of their own.
    for (const auto& stream : bySsrc)
        EXPECT_TRUE(stream.first == 0x12345678u || stream.first == 0x0BADCAFEu) << stream.first;
    // Checked first because operator[] would insert an empty list, on which front() is undefined.
    ASSERT_TRUE(bySsrc.count(0x12345678));
    const std::vector<RtpPacket>& v = bySsrc[0x12345678];
    EXPECT_EQ(v.front().sequence, 65501) << "the number set is the one before the first packet";
    EXPECT_GT(v.size(), static_cast<size_t>(video)) << "key frames need more than one packet";
    size_t markers = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i].payloadType, 96);
        EXPECT_LE(v[i].length, 1200u);
        if (v[i].marker)
            ++markers;
        if (i > 0) {
            // The cast wraps the sum to 16 bits: 65535 + 1 is 65536 as an int but must match 0.
            // Starting at 65501, the 36th packet is the one numbered 0, and more than 40 are
            // certain here.
            EXPECT_EQ(static_cast<uint16_t>(v[i - 1].sequence + 1), v[i].sequence);
            EXPECT_GE(v[i].timestamp - v[i - 1].timestamp, 0u);
        }
    }
    EXPECT_EQ(markers, static_cast<size_t>(video)) << "one marked packet ends each frame";
    if (bySsrc.count(0x0BADCAFE)) {
        const std::vector<RtpPacket>& a = bySsrc[0x0BADCAFE];
        for (size_t i = 1; i < a.size(); ++i)
            EXPECT_EQ(static_cast<uint16_t>(a[i - 1].sequence + 1), a[i].sequence) << i;
    }
}

// Nothing can be observed but that the run ends normally; the count shows that frames were really
// fed.
TEST(RtpTarget, WithoutDataCallbackEveryPacketIsDropped)
{
    CRtpStreamConv conv(2);
    int video = 0, audio = 0;
    FeedParsedFrames(conv, &video, &audio);
    EXPECT_GT(video, 0);
}

TEST(RtpTarget, OptionNamesRoundTrip)
{
    using namespace Tavemo::Veltrane;
    CRtpStreamConv conv(2);
    struct Case {
        const char* setName;
        const char* getName;
        int64_t value;
        int64_t expected;  // what the query answers; -7 = left unchanged
    };
    const Case cases[] = {
        {"package_rtp_ssrc", "package_rtp_ssrc", 1234, 1234},
        {"package_rtp_ssrc", "package_rtp_ssrc", 0x1FFFFFFFFLL, 0xFFFFFFFFLL},  // low 32 bits, zero-extended
        {"package_rtp_payload_type", "package_rtp_payload_type", 97, 97},
        {"package_rtp_sequence_number", "package_rtp_sequence_number", 4321, 4321},
        {"package_rtp_timestamp", "package_rtp_timestamp", 90000, 90000},
        {"package_rtp_max_packet_length", "package_rtp_max_packet_length", 1400, 1400},
        {"package_rtp_audio_sample", "package_rtp_audio_sample", 8000, 8000},
        {"package_rtp_audio_payload_type", "package_rtp_audio_payload_type", 8, 8},
        {"package_rtp_audio_sequence_number", "package_rtp_audio_sequence_number", 77, 77},
        {"package_rtp_audio_timestamp", "package_rtp_audio_timestamp", 160, 160},
        {"package_rtp_audio_ssrc", "package_rtp_audio_ssrc", 0xCAFE, 0xCAFE},
        // The flag is set under one spelling and answered under another.
        {"package_rtp_all_output_flag", "packet_rtp_all_output_flag", 1, 1},
        {"package_rtp_all_output_flag", "package_rtp_all_output_flag", 1, -7},
        {"no_such_option", "no_such_option", 5, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setName) + " / " + c.getName);
        EXPECT_EQ(RtpSetIntOption(conv, c.setName, c.value), 0);
        // Reset for each case, so a query that writes nothing is seen even though both calls
        // answer 0 for unknown names.
        int64_t got = -7;
        EXPECT_EQ(RtpGetIntOption(conv, c.getName, &got), 0);
        EXPECT_EQ(got, c.expected);
    }
    // A maximum length that leaves no payload room is refused whole.
    EXPECT_EQ(RtpSetIntOption(conv, "package_rtp_max_packet_length", 70000), 4);
    // Starting from 0, the 1400 can only come from the query: it is the value the table set
    // earlier on this same converter.
    int64_t length = 0;
    RtpGetIntOption(conv, "package_rtp_max_packet_length", &length);
    EXPECT_EQ(length, 1400);

    // Byte blocks: the packager keeps the caller's bytes.
    static const uint8_t custom[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The array is static, so it outlasts conv, which was declared before it.
    ASSERT_EQ(RtpSetDataOption(conv, "package_rtp_custom_data", custom, 10), 0);
    uint8_t buffer[16] = {};
    // Capacity on the way in, bytes delivered on the way out. With 4 offered for 10 stored, the
    // call still answers 0, so the size alone tells the caller.
    unsigned size = 4;
    EXPECT_EQ(RtpGetDataOption(conv, "package_rtp_custom_data", buffer, &size), 0);
    EXPECT_EQ(size, 0u) << "a buffer shorter than the stored bytes gets nothing";
    // The call before left size at 0, so the capacity must be stated again.
    size = sizeof buffer;
    EXPECT_EQ(RtpGetDataOption(conv, "package_rtp_custom_data", buffer, &size), 0);
    ASSERT_EQ(size, 10u);
    EXPECT_EQ(std::memcmp(buffer, custom, 10), 0);
}

}  // namespace
