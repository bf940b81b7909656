// The object mode: "mvq_packet" StreamToStream objects fed with packets, the
// pipeline routines of the manager, and the frames they produce judged
// against the handle road's "mvq" output of the same source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Baskel3/Error.h"
#include "CStreamConvManager.h"
#include "LindqualAPI.h"
#include "Memory/CPacket.h"
#include "ConvFrameMapping.h"
#include "ObjectMode/ConvObjectPipeline.h"
#include "PS/CPSStreamConv.h"
#include "TS/CTSStreamConv.h"
#include "VeltraneTestSupport.h"

using namespace Tavemo::Veltrane;
using namespace veltrane_test;
using Tavemo::Memory::CPacket;

namespace {

const SourceRecipe kSource{"h264_aac", "libx264", "aac"};

// What identifies a frame after a trip through MVQ: its kind, its time stamp
// and its bytes.
struct ParsedFrame {
    int32_t frameType;
    int32_t subType;
    int32_t encodeType;
    int32_t timestamp;
    std::vector<uint8_t> body;

    // The components name H.264 with one code where the parser has three
    // (2, 4 and 8), so a trip through them may change which one a frame has.
    static int32_t Codec(int32_t frameType, int32_t code)
    {
        return frameType == 1 && (code == 4 || code == 8) ? 2 : code;
    }
    bool operator==(const ParsedFrame& o) const
    {
        return frameType == o.frameType && subType == o.subType &&
               Codec(frameType, encodeType) == Codec(o.frameType, o.encodeType) &&
               timestamp == o.timestamp && body == o.body;
    }
};

std::ostream& operator<<(std::ostream& os, const ParsedFrame& f)
{
    return os << "{type " << f.frameType << ", sub " << f.subType << ", codec " << f.encodeType << ", ts "
              << f.timestamp << ", " << f.body.size() << " bytes}";
}

std::vector<ParsedFrame> ParseStream(const std::vector<uint8_t>& data)
{
    std::vector<ParsedFrame> frames;
    LQHandle parser = LQ_OpenStream(2 * 1024 * 1024);
    EXPECT_NE(parser, LQHandle(0));
    if (!parser)
        return frames;
    auto drain = [&] {
        Tavemo::Lindqual::LQFrameInfo f;
        for (;;) {
            std::memset(&f, 0, sizeof f);
            if (LQ_GetFrame(parser, &f) != 0)
                break;
            if (f.frameType != 1 && f.frameType != 2)
                continue;
            EXPECT_EQ(f.validity, 0) << "frame " << frames.size();
            ParsedFrame p{f.frameType, f.subType, f.encodeType, f.timestamp, {}};
            if (f.body && f.bodyLength > 0)
                p.body.assign(f.body, f.body + f.bodyLength);
            frames.push_back(std::move(p));
        }
    };
    if (!data.empty())
        LQ_InputData(parser, data.data(), static_cast<int>(data.size()));
    drain();
    LQ_FlushStream(parser);
    drain();
    LQ_Close(parser);
    return frames;
}

// The packet proc of a test: keeps every packet's bytes and description.
struct PacketSink {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<SVPacketFrameInfo> infos;

    void OnPacket(const SVPacketFrameInfo& info, CPacket& packet)
    {
        packets.emplace_back(packet.getBuffer(), packet.getBuffer() + packet.size());
        infos.push_back(info);
    }
    std::vector<uint8_t> Joined() const
    {
        std::vector<uint8_t> all;
        for (const auto& p : packets)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }
};

// Cuts `data` into packets of the given sizes, repeated until it is used up.
std::vector<CPacket> ToPackets(const std::vector<uint8_t>& data, const std::vector<size_t>& sizes)
{
    std::vector<CPacket> packets;
    size_t at = 0;
    for (size_t i = 0; at < data.size(); ++i) {
        const size_t n = std::min(sizes[i % sizes.size()], data.size() - at);
        CPacket p(n, 0);
        EXPECT_TRUE(p.valid());
        std::memcpy(p.getBuffer(), data.data() + at, n);
        packets.push_back(p);
        at += n;
    }
    return packets;
}

struct PacketRun {
    PacketSink sink;
    bool allAccepted = true;
    bool flushed = false;
};

PacketRun RunMvqPacket(const std::vector<CPacket>& packets)
{
    PacketRun run;
    TComPtr<IStreamToStream> conv = MakeStreamToStream("mvq_packet");
    EXPECT_TRUE(conv);
    if (!conv)
        return run;
    EXPECT_TRUE(conv->attachPacketProc(PacketProc(&PacketSink::OnPacket, &run.sink)));
    for (CPacket p : packets) {
        if (!conv->inputPacket(p)) {
            run.allAccepted = false;
            ADD_FAILURE() << "refused with last error " << Tavemo::Baskel::getThreadError();
        }
    }
    run.flushed = conv->setParam(kOptionFlush, 1);
    Tavemo::Memory::TSharedPtr<IVeltraneData> block;
    EXPECT_FALSE(conv->getOutput(block)) << "packets leave through the proc only";
    return run;
}

struct SourceCase {
    const char* name;
    const char* form;  // the handle road's target that turns the TS source into it, or "" for the TS itself
};

class MvqPacketRoad : public ::testing::TestWithParam<SourceCase> {};

TEST_P(MvqPacketRoad, GivesOnePacketPerFrameEqualToTheHandleRoad)
{
    const std::string ts = TsSource(kSource);
    ASSERT_FALSE(ts.empty());
    std::vector<uint8_t> source = remuxel_test::readFile(ts);
    if (*GetParam().form)
        source = ConvertBytes(source, GetParam().form, 102400).output;
    ASSERT_FALSE(source.empty());

    // The handle road's MVQ stream of the same source is the reference.
    const std::vector<ParsedFrame> reference = ParseStream(ConvertBytes(source, "mvq", 102400).output);
    ASSERT_GT(reference.size(), 50u);

    for (const std::vector<size_t>& sizes :
         std::vector<std::vector<size_t>>{{102400}, {188 * 7, 1, 4093}, {source.size()}}) {
        SCOPED_TRACE("first packet size " + std::to_string(sizes[0]));
        const PacketRun run = RunMvqPacket(ToPackets(source, sizes));
        EXPECT_TRUE(run.allAccepted);
        EXPECT_TRUE(run.flushed);
        ASSERT_EQ(run.sink.packets.size(), reference.size()) << "one packet per frame";
        for (size_t i = 0; i < run.sink.packets.size(); ++i) {
            const std::vector<uint8_t>& p = run.sink.packets[i];
            ASSERT_GE(p.size(), 32u);
            EXPECT_EQ(std::string(p.begin(), p.begin() + 4), "QXAV") << "packet " << i;
            EXPECT_EQ(Le32(&p[12]), p.size()) << "each packet is exactly one MVQ frame";
            const SVPacketFrameInfo& info = run.sink.infos[i];
            EXPECT_EQ(info.frame_type, reference[i].frameType == 1 ? uint32_t('V') : uint32_t('A')) << i;
        }
        const std::vector<ParsedFrame> frames = ParseStream(run.sink.Joined());
        ASSERT_EQ(frames.size(), reference.size());
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_TRUE(frames[i] == reference[i])
                << "frame " << i << ": " << frames[i] << ", the handle road's " << reference[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, MvqPacketRoad,
                         ::testing::Values(SourceCase{"ts", ""}, SourceCase{"ps", "ps"}, SourceCase{"mvq", "mvq"}),
                         [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

TEST(MvqPacketRoad, RefusalsAndTheirCodes)
{
    TComPtr<IStreamToStream> conv = MakeStreamToStream("mvq_packet");
    ASSERT_TRUE(conv);
    CPacket empty;
    EXPECT_FALSE(conv->inputPacket(empty)) << "a packet without storage";
    const uint8_t bytes[4] = {0, 0, 1, 0xBA};
    Tavemo::Baskel::setThreadError(0);
    EXPECT_FALSE(conv->inputData(bytes, 4));
    EXPECT_EQ(Tavemo::Baskel::getThreadError(), ConvErrorHandle) << "the pipeline is no conversion handle";

    // Bytes that are no stream at all: kept while the type may still be
    // judged, refused at the end.
    remuxel_test::Rng rng(11);
    CPacket noise(4096, 0);
    const std::vector<uint8_t> random = rng.bytes(4096);
    std::memcpy(noise.getBuffer(), random.data(), random.size());
    PacketSink sink;
    ASSERT_TRUE(conv->attachPacketProc(PacketProc(&PacketSink::OnPacket, &sink)));
    EXPECT_TRUE(conv->inputPacket(noise));
    Tavemo::Baskel::setThreadError(0);
    EXPECT_FALSE(conv->setParam(kOptionFlush, 1));
    EXPECT_EQ(Tavemo::Baskel::getThreadError(), ConvErrorInput);
    EXPECT_TRUE(sink.packets.empty());

    // Packets go to "mvq_packet" only.
    TComPtr<IStreamToStream> other = MakeStreamToStream("ts_new");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->inputPacket(noise));
    Tavemo::Memory::TSharedPtr<IVeltraneData> block;
    EXPECT_FALSE(other->getOutput(block));
}

TEST(MvqPacketRoad, WithoutAProcThePacketsAreDropped)
{
    const std::vector<uint8_t> source = remuxel_test::readFile(TsSource(kSource));
    TComPtr<IStreamToStream> conv = MakeStreamToStream("mvq_packet");
    ASSERT_TRUE(conv);
    for (CPacket p : ToPackets(source, {102400}))
        EXPECT_TRUE(conv->inputPacket(p));
    // A proc attached half way receives the frames from then on.
    PacketSink sink;
    ASSERT_TRUE(conv->attachPacketProc(PacketProc(&PacketSink::OnPacket, &sink)));
    EXPECT_TRUE(conv->setParam(kOptionFlush, 1));
    EXPECT_LE(sink.packets.size(), 2u) << "only what the flush hands over";
}

TEST(ObjectPipeline, CreationByTarget)
{
    CStreamConvManager& manager = CStreamConvManager::instance();
    struct Row {
        int32_t target;
        int answer;
    };
    for (const Row& row : {Row{ConvTargetTSObject, 0}, Row{ConvTargetPSObject, 0}, Row{ConvTargetMVQPacket, 0},
                           Row{ConvTargetMP4, 4}, Row{ConvTargetMVQStream, 4}, Row{99, 4}}) {
        SCOPED_TRACE(row.target);
        ConvObjectPipeline* pipeline = nullptr;
        EXPECT_EQ(manager.CreateObjectPipeline(row.target, &pipeline), row.answer);
        if (row.answer != 0) {
            EXPECT_EQ(pipeline, nullptr);
            continue;
        }
        ASSERT_NE(pipeline, nullptr);
        EXPECT_EQ(pipeline->ready, ConvObjectPipeline::kReady);
        EXPECT_EQ(pipeline->targetType, row.target);
        EXPECT_TRUE(pipeline->parser);
        EXPECT_TRUE(pipeline->packager);
        ASSERT_TRUE(pipeline->converter);
        EXPECT_EQ(manager.DestroyObjectPipeline(pipeline), 0);
    }
    EXPECT_EQ(manager.CreateObjectPipeline(ConvTargetMVQPacket, nullptr), ConvErrorParam);
    EXPECT_EQ(manager.DestroyObjectPipeline(nullptr), ConvErrorHandle);
}

TEST(ObjectPipeline, ByteRoutinesOfTheTsAndPsTargets)
{
    CStreamConvManager& manager = CStreamConvManager::instance();
    const std::vector<uint8_t> source = remuxel_test::readFile(TsSource(kSource));
    ConvObjectPipeline* pipeline = nullptr;
    ASSERT_EQ(manager.CreateObjectPipeline(ConvTargetTSObject, &pipeline), 0);
    EXPECT_EQ(manager.InputObjectData(nullptr, source.data(), 10), ConvErrorParam);
    EXPECT_EQ(manager.InputObjectData(pipeline, source.data(), 0), ConvErrorParam);
    EXPECT_EQ(manager.InputObjectData(pipeline, source.data(), static_cast<int>(source.size())), 0);
    EXPECT_EQ(pipeline->inputBuffer->size(), source.size());
    CPacket out(1 << 20, 0);
    ASSERT_TRUE(out.valid());
    EXPECT_EQ(manager.ConvertObjectFrames(pipeline, &out), 0);
    EXPECT_EQ(pipeline->inputBuffer->size(), 0u) << "the bytes are handed to the parser once";
    EXPECT_EQ(manager.ConvertObjectFrames(nullptr, &out), ConvErrorParam);
    pipeline->ready = 0;
    EXPECT_EQ(manager.InputObjectData(pipeline, source.data(), 10), ConvErrorMode);
    EXPECT_EQ(manager.ConvertObjectFrames(pipeline, &out), ConvErrorMode);
    EXPECT_EQ(manager.InputPacket(pipeline, out), ConvErrorMode);
    EXPECT_EQ(manager.DestroyObjectPipeline(pipeline), 0);
}

// The parsing component's audio codes as the library's encode types.
TEST(ObjectPipeline, AudioCodeMap)
{
    const std::pair<int32_t, int32_t> rows[] = {{1, 1},   {2, 2},   {3, 3},   {21, 7},  {27, 13}, {28, 14}, {30, 16},
                                                {31, 22}, {33, 26}, {38, 31}, {39, 32}, {40, 33}, {0, 0},   {4, 0},
                                                {22, 0},  {29, 0},  {32, 0},  {34, 0},  {41, 0},  {-1, 0}};
    for (const auto& [component, encodeType] : rows)
        EXPECT_EQ(ConvAudioCodeMap(component), encodeType) << component;
}

namespace {

// An audio frame description of the library's own codes.
Tavemo::Lindqual::LQFrameInfo AudioFrame(int32_t code, int32_t rate, std::vector<uint8_t>& body)
{
    Tavemo::Lindqual::LQFrameInfo f;
    std::memset(&f, 0, sizeof f);
    f.frameType = 2;
    f.encodeType = code;
    f.samplespersec = rate;
    f.channels = 1;
    f.bitspersample = code == 16 ? 16 : 8;
    f.body = body.data();
    f.bodyLength = static_cast<int32_t>(body.size());
    f.frameLength = f.bodyLength;
    return f;
}

}  // namespace

// The converters of "ts_new" and "ps_new" re-encode audio into the caller's
// buffer: layer II frames from G.711 and PCM (8 kHz comes out at 16 kHz,
// layer II has no lower rate); AAC, layer II and video are not theirs; a
// buffer too small for the encoded frames is refused, never overrun.
TEST(ObjectPipeline, ConvertersReencodeAudioIntoTheBuffer)
{
    struct Row {
        int32_t target;
        int32_t code;
        int32_t rate;
        int32_t outRate;
    };
    // The two converters share the re-encoding; the codes are tried on one.
    for (const Row& row : {Row{ConvTargetTSObject, 14, 8000, 16000}, Row{ConvTargetTSObject, 22, 8000, 16000},
                           Row{ConvTargetTSObject, 16, 16000, 16000}, Row{ConvTargetPSObject, 14, 8000, 16000}}) {
        const int32_t target = row.target;
        {
            SCOPED_TRACE(std::to_string(target) + " code " + std::to_string(row.code));
            std::unique_ptr<IStreamConv> conv(target == ConvTargetTSObject
                                                  ? static_cast<IStreamConv*>(new CTSStreamConv(target))
                                                  : static_cast<IStreamConv*>(new CPSStreamConv(target)));
            std::vector<uint8_t> out(64 * 1024, 0xEE);
            std::vector<uint8_t> encoded;
            int calls = 0;
            for (int i = 0; i < 8; ++i) {
                // 160 ms of a tone per frame.
                const int32_t samples = row.rate * 16 / 100;
                std::vector<uint8_t> body(static_cast<size_t>(samples) * (row.code == 16 ? 2 : 1));
                for (int32_t n = 0; n < samples; ++n) {
                    const double v = 8000 * std::sin(2 * 3.14159265358979 * 440 * (i * samples + n) / row.rate);
                    if (row.code == 16) {
                        const int16_t s = static_cast<int16_t>(v);
                        body[2 * n] = static_cast<uint8_t>(s & 0xFF);
                        body[2 * n + 1] = static_cast<uint8_t>((s >> 8) & 0xFF);
                    } else {
                        // Any byte is a valid G.711 sample.
                        body[n] = static_cast<uint8_t>(static_cast<int>(v) >> 8);
                    }
                }
                Tavemo::Lindqual::LQFrameInfo f = AudioFrame(row.code, row.rate, body);
                std::fill(out.begin(), out.end(), 0xEE);
                int length = static_cast<int>(out.size());
                ASSERT_EQ(conv->StreamConv(out.data(), &length, &f), 0);
                ASSERT_GE(length, 0);
                if (length > 0) {
                    ++calls;
                    EXPECT_EQ(f.encodeType, 31);
                    EXPECT_EQ(f.samplespersec, row.outRate);
                    EXPECT_EQ(out[0], 0xFF) << "a layer II frame begins with its sync";
                    encoded.insert(encoded.end(), out.begin(), out.begin() + length);
                    EXPECT_EQ(out[static_cast<size_t>(length)], 0xEE);
                }
            }
            EXPECT_GT(calls, 3);
            remuxel_test::TempDir dir("objre");
            const std::string path = dir.file("re.mp2");
            remuxel_test::writeFile(path, encoded);
            EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(path, {"-xerror"}), "");
            const auto j = remuxel_test::ffprobeJson({"-show_streams", path});
            ASSERT_TRUE(j.contains("streams") && !j["streams"].empty());
            EXPECT_EQ(j["streams"][0].value("codec_name", ""), "mp2");
            EXPECT_EQ(j["streams"][0].value("sample_rate", ""), std::to_string(row.outRate));

            // A buffer without room for the frames.
            std::vector<uint8_t> body(3200, 0x55);
            Tavemo::Lindqual::LQFrameInfo f = AudioFrame(row.code, row.rate, body);
            uint8_t tiny[8];
            int length = sizeof tiny;
            const int r = conv->StreamConv(tiny, &length, &f);
            EXPECT_TRUE(r == 7 || (r == 0 && length == 0)) << r;
        }
        std::unique_ptr<IStreamConv> conv(target == ConvTargetTSObject
                                              ? static_cast<IStreamConv*>(new CTSStreamConv(target))
                                              : static_cast<IStreamConv*>(new CPSStreamConv(target)));
        std::vector<uint8_t> body(400, 0x11), out(4096);
        struct Refusal {
            int32_t frameType, code, rate, answer;
        };
        for (const Refusal& r : {Refusal{2, 26, 48000, 2}, Refusal{2, 31, 48000, 2}, Refusal{1, 2, 0, 2}, Refusal{2, 14, 0, 4}}) {
            Tavemo::Lindqual::LQFrameInfo f = AudioFrame(r.code, r.rate, body);
            f.frameType = r.frameType;
            int length = static_cast<int>(out.size());
            EXPECT_EQ(conv->StreamConv(out.data(), &length, &f), r.answer) << r.code;
            EXPECT_EQ(length, 0);
        }
    }
}

namespace {

// The MPEG audio elementary stream in the bytes one frame was packed into:
// the payload of its audio PES packet (stream id 0xC0), found in a program
// stream pack or collected from the transport packets of its PID.
std::vector<uint8_t> AudioPayload(const uint8_t* p, size_t n, bool ts)
{
    std::vector<uint8_t> pes;
    if (!ts) {
        for (size_t i = 0; i + 9 < n; ++i)
            if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xC0) {
                pes.assign(p + i, p + std::min(n, i + 6 + ((p[i + 4] << 8) | p[i + 5])));
                break;
            }
    } else {
        int pid = -1;
        for (size_t at = 0; at + 188 <= n && p[at] == 0x47; at += 188) {
            const uint8_t* t = p + at;
            const int thisPid = ((t[1] & 0x1F) << 8) | t[2];
            size_t start = 4;
            if (t[3] & 0x20)
                start += 1 + t[4];
            if (!(t[3] & 0x10) || start >= 188)
                continue;
            const bool unitStart = (t[1] & 0x40) != 0;
            if (pid < 0 && unitStart && t[start] == 0 && t[start + 1] == 0 && t[start + 2] == 1 && t[start + 3] == 0xC0)
                pid = thisPid;
            if (thisPid == pid) {
                if (unitStart && !pes.empty())
                    break;
                pes.insert(pes.end(), t + start, t + 188);
            }
        }
        if (pes.size() >= 6)
            pes.resize(std::min(pes.size(), static_cast<size_t>(6 + ((pes[4] << 8) | pes[5]))));
    }
    if (pes.size() < 9 || pes.size() < 9u + pes[8])
        return {};
    return std::vector<uint8_t>(pes.begin() + 9 + pes[8], pes.end());
}

}  // namespace

// Through the byte road of "ts_new" and "ps_new": a G.711 WAV recording
// parsed by the parsing component is re-encoded without a failure on both;
// the TS packager writes each frame into the packet (the packet holds the
// last frame packed by each call), where it is found as layer II that ffmpeg
// decodes, at 16 kHz and as long as the recording.
TEST(ObjectPipeline, ByteRoadReencodesG711AsLayerTwo)
{
    const std::string wav = cachedFixture("object_alaw8k.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=2",
                                                                "-c:a", "pcm_alaw", "-f", "wav"});
    ASSERT_FALSE(wav.empty());
    const std::vector<uint8_t> source = remuxel_test::readFile(wav);
    CStreamConvManager& manager = CStreamConvManager::instance();
    for (int32_t target : {ConvTargetPSObject, ConvTargetTSObject}) {
        SCOPED_TRACE(target);
        ConvObjectPipeline* pipeline = nullptr;
        ASSERT_EQ(manager.CreateObjectPipeline(target, &pipeline), 0);
        CPacket out(1 << 16, 0);
        ASSERT_TRUE(out.valid());
        std::vector<uint8_t> stream;
        int packed = 0;
        for (size_t at = 0; at < source.size(); at += 300) {
            const size_t n = std::min<size_t>(300, source.size() - at);
            ASSERT_EQ(manager.InputObjectData(pipeline, source.data() + at, static_cast<int>(n)), 0);
            std::memset(out.getBuffer(), 0, out.size());
            ASSERT_EQ(manager.ConvertObjectFrames(pipeline, &out), 0);
            ASSERT_EQ(out.size(), static_cast<size_t>(1 << 16)) << "a re-encoding failed";
            const std::vector<uint8_t> mp2 = AudioPayload(out.getBuffer(), out.size(), target == ConvTargetTSObject);
            if (mp2.empty())
                continue;
            ++packed;
            stream.insert(stream.end(), mp2.begin(), mp2.end());
        }
        EXPECT_EQ(manager.DestroyObjectPipeline(pipeline), 0);
        if (target == ConvTargetPSObject)
            continue;  // the PS packager hands its bytes to no packet
        // The WAV parser gives frames of 4096 samples.
        EXPECT_GE(packed, 3);
        remuxel_test::TempDir dir("objbr");
        const std::string path = dir.file("road.mp2");
        remuxel_test::writeFile(path, stream);
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(path, {"-xerror"}), "");
        const auto j = remuxel_test::ffprobeJson({"-show_streams", path});
        ASSERT_TRUE(j.contains("streams") && !j["streams"].empty());
        EXPECT_EQ(j["streams"][0].value("codec_name", ""), "mp2");
        EXPECT_EQ(j["streams"][0].value("sample_rate", ""), "16000");
        EXPECT_GT(std::stod(j["streams"][0].value("duration", "0")), 1.5);
    }
}

}  // namespace
