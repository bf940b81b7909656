// The object mode: "mvq_packet" StreamToStream objects fed with packets, the
// pipeline routines of the manager, and the frames they produce judged
// against the handle road's "mvq" output of the same source.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Baskel3/Error.h"
#include "CStreamConvManager.h"
#include "LindqualAPI.h"
#include "Memory/CPacket.h"
#include "ObjectMode/ConvObjectPipeline.h"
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

}  // namespace
