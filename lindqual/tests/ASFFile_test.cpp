// The ASF file front end against ffprobe: ffmpeg-made ASF files and the ASF
// files our own writer makes give the frames ffprobe sees (payloads of one
// media object joined), and damaged packets or headers end the walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FileAnalzyer/ASF/ASFDataObject.h"
#include "FileAnalzyer/ASF/ASFFile.h"
#include "FileAnalzyer/FileParserTable.h"
#include "FileRoadTestSupport.h"
#include "SorvaneAPI.h"
#include "StreamTypeCode.h"
#include "VendorFormatWriters2.h"
#include "VendorTestSources.h"

namespace {

using namespace lqtest;

std::string Fixture(const std::string& name, const std::vector<std::string>& ffmpegArgs)
{
    return rt::cachedFixture(name, ffmpegArgs);
}

std::vector<std::string> Sources(double seconds)
{
    const std::string d = std::to_string(seconds);
    return {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=" + d, "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=48000:duration=" + d};
}

struct Indexed {
    LQIndexEntry entry;
    FrameSummary frame;
    int32_t timestamp;
};

class Sink : public IIndexCallBack {
public:
    int OnIndex(LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord*) override
    {
        frames.push_back({*entry, Summarise(*frame), frame->timestamp});
        return 0;
    }
    int OnParseEnd(LQFileStatistics* s) override
    {
        statistics = *s;
        ++ends;
        return 0;
    }
    std::vector<Indexed> frames;
    LQFileStatistics statistics{};
    int ends = 0;
};

struct Parsed {
    int result = -1;
    Sink sink;
    std::unique_ptr<CASFFile> frontEnd = std::make_unique<CASFFile>();
};

std::unique_ptr<Parsed> ParsePath(const std::string& path)
{
    auto p = std::make_unique<Parsed>();
    LQFileHolder file = LQFileHolder::FromPath(path.c_str(), 0);
    p->result = p->frontEnd->ParseFile(file, &p->sink);
    return p;
}

struct Packet {
    int64_t pts;
    int64_t size;
    bool key;
};

// ffprobe's packets per stream kind.
std::map<std::string, std::vector<Packet>> ProbePackets(const std::string& path)
{
    std::map<std::string, std::vector<Packet>> out;
    const nlohmann::json j =
        rt::ffprobeJson({"-show_packets", "-show_entries", "packet=codec_type,dts,size,flags", path});
    for (const auto& p : j.value("packets", nlohmann::json::array()))
        out[p.value("codec_type", "")].push_back({p.contains("dts") ? p["dts"].get<int64_t>() : -1,
                                                  std::stoll(p.value("size", "0")),
                                                  p.value("flags", "").find('K') != std::string::npos});
    return out;
}

struct Recipe {
    const char* name;
    std::vector<std::string> args;
    int videoEncode;
    int audioEncode;
    int rate;  // the frame rate the front end estimates from the object times; 0 without video
};

const std::vector<Recipe>& Recipes()
{
    static const std::vector<Recipe> recipes = {
        {"asf-h264-aac.asf",
         Join(Sources(2), {"-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "asf"}),
         4, 26, 25},
        {"asf-mpeg4-mp3.wmv",
         Join(Sources(2), {"-c:v", "mpeg4", "-vtag", "MP4S", "-q:v", "3", "-g", "25", "-c:a", "libmp3lame", "-f", "asf"}),
         1, 33, 25},
        // Large key frames span several packets: their payloads are joined.
        {"asf-h264-big.asf",
         Join(Sources(1), {"-c:v", "libx264", "-bf", "0", "-g", "5", "-qp", "0", "-pix_fmt", "yuv420p", "-c:a", "aac",
                           "-packet_size", "1000", "-f", "asf"}),
         4, 26, 25},
        // 12 frames a second: objects 83 or 84 ms apart, 1000 / d rounded gives 12 either way.
        {"asf-h264-12fps.asf",
         {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=12:duration=2", "-c:v", "libx264", "-bf", "0", "-g", "12",
          "-pix_fmt", "yuv420p", "-f", "asf"},
         4, 0, 12},
        // Sound alone: every payload an audio frame, no rate and no duration.
        {"asf-aac-only.asf",
         {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:a", "aac", "-f", "asf"}, 0, 26,
         0},
    };
    return recipes;
}

void ExpectIndexEqualsFfprobe(const std::string& path, const Parsed& parsed, const Recipe& r)
{
    const int videoEncode = r.videoEncode, audioEncode = r.audioEncode;
    std::map<std::string, std::vector<Packet>> probed = ProbePackets(path);
    std::vector<const Indexed*> video, audio;
    for (const Indexed& f : parsed.sink.frames)
        (f.frame.frameType == 1 ? video : audio).push_back(&f);
    ASSERT_EQ(probed["video"].size(), video.size());
    ASSERT_EQ(probed["audio"].size(), audio.size());
    EXPECT_EQ(1, parsed.sink.ends);
    EXPECT_EQ(video.size(), parsed.sink.statistics.videoFrameCount);
    EXPECT_EQ(audio.size(), parsed.sink.statistics.audioFrameCount);
    // The duration in whole seconds: video frames over the estimated rate.
    EXPECT_EQ(r.rate > 0 ? video.size() / static_cast<size_t>(r.rate) : 0u, parsed.sink.statistics.duration);
    const int64_t videoStart = video.empty() ? 0 : probed.at("video")[0].pts;
    for (size_t i = 0; i < video.size(); ++i) {
        SCOPED_TRACE("video " + std::to_string(i));
        const Packet& p = probed.at("video")[i];
        const Indexed& f = *video[i];
        EXPECT_EQ(p.key, f.frame.subType == 0);
        EXPECT_EQ(videoEncode, f.frame.encodeType);
        EXPECT_EQ(r.rate, f.frame.rate);
        EXPECT_EQ(9, f.frame.streamType);
        EXPECT_EQ(p.pts - videoStart, f.timestamp - video[0]->timestamp);
        // Key frames may carry the stream header's parameter sets in front.
        if (f.frame.subType == 0) {
            EXPECT_GE(static_cast<int64_t>(f.frame.frame.size()), p.size);
        } else {
            EXPECT_EQ(p.size, static_cast<int64_t>(f.frame.frame.size()));
        }
    }
    for (size_t i = 0; i < audio.size(); ++i) {
        SCOPED_TRACE("audio " + std::to_string(i));
        const Packet& p = probed.at("audio")[i];
        const Indexed& f = *audio[i];
        EXPECT_EQ(audioEncode, f.frame.encodeType);
        const int64_t header = audioEncode == 26 ? 7 : 0;
        EXPECT_EQ(p.size + header, static_cast<int64_t>(f.frame.frame.size()));
        if (header != 0) {
            EXPECT_EQ(0xFF, f.frame.frame[0]);
        }
    }
    // Frames read back by index equal those indexed.
    for (size_t i = 0; i < parsed.sink.frames.size(); i += 5) {
        SCOPED_TRACE(i);
        FrameRecord fr{};
        ASSERT_EQ(0, parsed.frontEnd->GetFrameByIndex(&parsed.sink.frames[i].entry, &fr, nullptr));
        EXPECT_EQ(parsed.sink.frames[i].frame.frame, CopyOf(fr.frame, fr.frameLength));
    }
}

class AsfRecipes : public ::testing::TestWithParam<size_t> {};

TEST_P(AsfRecipes, IndexEqualsFfprobe)
{
    const Recipe& r = Recipes()[GetParam()];
    SCOPED_TRACE(r.name);
    const std::string path = Fixture(r.name, r.args);
    ASSERT_FALSE(path.empty());
    std::unique_ptr<Parsed> parsed = ParsePath(path);
    ASSERT_EQ(0, parsed->result);
    ExpectIndexEqualsFfprobe(path, *parsed, r);
    int percent = 0;
    EXPECT_EQ(0, parsed->frontEnd->GetProgress(&percent));
    EXPECT_EQ(100, percent);
}

INSTANTIATE_TEST_SUITE_P(Files, AsfRecipes, ::testing::Range<size_t>(0, Recipes().size()));

// Our ASF writer's output into `file`.
SVCreateParam IntoBytes(Bytes* file)
{
    SVCreateParam param{};
    param.size = sizeof(param);
    param.user = file;
    param.output = [](const SVOutputData* block, void* user) -> int32_t {
        Bytes* out = static_cast<Bytes*>(user);
        if (block->offset_type == 0 && block->offset >= 0 && static_cast<size_t>(block->offset) < out->size()) {
            // Headers patched at the end land where they belong.
            const size_t at = static_cast<size_t>(block->offset);
            if (out->size() < at + block->length)
                out->resize(at + block->length);
            std::memcpy(out->data() + at, block->data, block->length);
            return 0;
        }
        out->insert(out->end(), block->data, block->data + block->length);
        return 0;
    };
    return param;
}

// An ASF file of our own writer holding the given H.264 frames, 40 ms apart.
Bytes WriteOwnAsf(const std::vector<Bytes>& units, const std::vector<bool>& keys)
{
    Bytes file;
    const SVCreateParam param = IntoBytes(&file);
    SVHandle h = SV_CreateHandle(SV_PACKAGE_ASF, &param);
    if (h == nullptr || SV_CreateHeader(h, nullptr) != SV_OK)
        return {};
    for (size_t i = 0; i < units.size(); ++i) {
        SVFrameInfo f = QcifPicture(units[i], i, keys[i]);
        if (SV_InputFrame(h, &f) != SV_OK) {
            SV_DestroyHandle(h);
            return {};
        }
    }
    SV_DestroyHandle(h);
    return file;
}

// Our own ASF writer's files: the frames we put in come back.
TEST(AsfFile, OurWritersFilesGiveBackTheirFrames)
{
    rt::TempDir dir("asfown");
    const std::string h264 = dir.file("v.h264");
    ASSERT_TRUE(rt::ffmpeg(Join(VideoSource(2.0), {"-c:v", "libx264", "-g", "10", "-bf", "0", "-y", h264})));
    const Bytes stream = rt::readFile(h264);
    const nlohmann::json j = rt::ffprobeJson({"-show_packets", "-show_entries", "packet=pos,size,flags", h264});
    std::vector<Bytes> units;
    std::vector<bool> keys;
    for (const auto& p : j.value("packets", nlohmann::json::array())) {
        const size_t pos = std::stoul(p.value("pos", "0"));
        const size_t size = std::stoul(p.value("size", "0"));
        ASSERT_LE(pos + size, stream.size());
        units.emplace_back(stream.begin() + static_cast<long>(units.empty() ? 0 : pos),
                           stream.begin() + static_cast<long>(pos + size));
        keys.push_back(p.value("flags", "").find('K') != std::string::npos);
    }
    ASSERT_FALSE(units.empty());
    const Bytes file = WriteOwnAsf(units, keys);
    ASSERT_FALSE(file.empty());
    const std::string path = dir.file("own.asf");
    ASSERT_TRUE(rt::writeFile(path, file));
    std::unique_ptr<Parsed> parsed = ParsePath(path);
    ASSERT_EQ(0, parsed->result);
    ASSERT_EQ(units.size(), parsed->sink.frames.size());
    for (size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(i);
        const Indexed& f = parsed->sink.frames[i];
        EXPECT_EQ(keys[i] ? 0 : 1, f.frame.subType);
        EXPECT_EQ(4, f.frame.encodeType);
        // Key frames may get the header's parameter sets in front.
        ASSERT_GE(f.frame.frame.size(), units[i].size());
        EXPECT_TRUE(std::equal(units[i].rbegin(), units[i].rend(), f.frame.frame.rbegin()));
    }
    EXPECT_EQ(units.size(), parsed->sink.statistics.videoFrameCount);
}

// The vendor forms carried in ASF: our writer's file with each picture in the
// form, its compression code then patched from "H264" to the vendor's.
TEST(AsfFile, VendorFormsAreUnpacked)
{
    std::vector<vendortest::SourceFrame> pictures = vendortest::Frames(12, false);
    ASSERT_GE(pictures.size(), 6u);
    enum class Form { HikPs, HikPrivate, N264 };
    struct FormCase {
        const char* name;
        Form form;
        const char* code;
    };
    const FormCase cases[] = {
        {"HIK program stream", Form::HikPs, "HKH4"},
        {"HIK private", Form::HikPrivate, "HKH4"},
        {"N264", Form::N264, "N264"},
    };
    rt::TempDir dir("asfvendor");
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> units;
        std::vector<bool> keys;
        for (size_t i = 0; i < pictures.size(); ++i) {
            const vendortest::SourceFrame& f = pictures[i];
            const int index = static_cast<int>(i);
            units.push_back(c.form == Form::HikPs        ? vendortest::HikPsFrame(f.payload, index, f.key)
                            : c.form == Form::HikPrivate ? vendortest::HikGroup(f, nullptr, index)
                                                         : vendortest::Svh4Frame(f.payload));
            keys.push_back(f.key);
        }
        Bytes file = WriteOwnAsf(units, keys);
        const Bytes h264 = {'H', '2', '6', '4'};
        const auto code = std::search(file.begin(), file.end(), h264.begin(), h264.end());
        ASSERT_NE(file.end(), code);
        std::copy(c.code, c.code + 4, code);
        const std::string path = dir.file(std::string(c.code) + std::to_string(static_cast<int>(c.form)) + ".asf");
        ASSERT_TRUE(rt::writeFile(path, file));

        std::unique_ptr<Parsed> parsed = ParsePath(path);
        ASSERT_EQ(0, parsed->result);
        ASSERT_EQ(pictures.size(), parsed->sink.frames.size());
        for (size_t i = 0; i < pictures.size(); ++i) {
            SCOPED_TRACE(i);
            const FrameSummary& got = parsed->sink.frames[i].frame;
            EXPECT_EQ(FRAME_TYPE_VIDEO, got.frameType);
            EXPECT_EQ(pictures[i].key ? 0 : 1, got.subType);
            switch (c.form) {
            case Form::HikPs:
                EXPECT_EQ(pictures[i].payload, got.body) << "the picture inside the pack";
                EXPECT_EQ(units[i], got.frame) << "the frame as it lies in the file";
                break;
            case Form::HikPrivate: {
                const Bytes group = vendortest::HikGroup(pictures[i], nullptr, static_cast<int>(i));
                EXPECT_EQ(Bytes(group.begin() + 48, group.end()), got.body);
                EXPECT_EQ(129, got.encodeType);
                break;
            }
            case Form::N264:
                EXPECT_EQ(4, got.encodeType);
                EXPECT_EQ(STREAM_TYPE_ASF, got.streamType);
                EXPECT_EQ(units[i], got.frame);
                if (!pictures[i].key) {
                    EXPECT_EQ(vendortest::Rebuilt(pictures[i].payload), got.body);
                }
                break;
            }
        }

        // Read back by index: the same picture.
        const size_t probe = pictures.size() - 1;
        LQIndexEntry entry = parsed->sink.frames[probe].entry;
        FrameRecord record{};
        ASSERT_EQ(0, parsed->frontEnd->GetFrameByIndex(&entry, &record, nullptr));
        EXPECT_EQ(parsed->sink.frames[probe].frame.body, CopyOf(record.body, record.bodyLength));
    }
}

// ------------------------------------------------------- packets by hand

struct Payloads : IASFDataObjectListener {
    int OnPayload(const ASFPayloadInfo* p) override
    {
        seen.push_back(*p);
        return 0;
    }
    std::vector<ASFPayloadInfo> seen;
};

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Le32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

Bytes DataObject(const std::vector<Bytes>& packets, uint64_t objectSize, uint64_t totalPackets)
{
    Bytes b(kAsfDataObjectGuid, kAsfDataObjectGuid + 16);
    for (int i = 0; i < 8; ++i)
        b.push_back(uint8_t(objectSize >> (8 * i)));
    b.insert(b.end(), 16, 0);  // file ID
    for (int i = 0; i < 8; ++i)
        b.push_back(uint8_t(totalPackets >> (8 * i)));
    b.push_back(1);
    b.push_back(1);
    for (const Bytes& p : packets)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// A multiple-payload packet: no error correction, padding length a byte,
// payload lengths two bytes, 8 bytes of replicated data per payload.
Bytes MultiPacket(size_t packetSize, const std::vector<std::pair<uint8_t, size_t>>& payloads, bool compressedSecond = false)
{
    Bytes b = {0x82, 0, 0, 0x09 /* multiple, padding byte */, 0x5D, 0 /* padding */, 0, 0, 0, 0, 0, 0};
    b.push_back(static_cast<uint8_t>(0x80 | payloads.size()));
    for (size_t i = 0; i < payloads.size(); ++i) {
        b.push_back(payloads[i].first);  // stream
        b.push_back(static_cast<uint8_t>(i));  // media object
        const Bytes offset = Le32(0);
        b.insert(b.end(), offset.begin(), offset.end());
        if (compressedSecond && i == 1) {
            b.push_back(1);
            break;
        }
        b.push_back(8);
        const Bytes size = Le32(static_cast<uint32_t>(payloads[i].second));
        const Bytes time = Le32(static_cast<uint32_t>(100 + i));
        b.insert(b.end(), size.begin(), size.end());
        b.insert(b.end(), time.begin(), time.end());
        b.push_back(static_cast<uint8_t>(payloads[i].second));
        b.push_back(static_cast<uint8_t>(payloads[i].second >> 8));
        b.insert(b.end(), payloads[i].second, static_cast<uint8_t>(0xA0 + i));
    }
    b.resize(packetSize, 0);
    b[5] = static_cast<uint8_t>(packetSize - std::min(packetSize, b.size()));
    return b;
}

TEST(AsfPackets, WalkReportsPayloadsAndEndsAtTheDataObject)
{
    rt::TempDir dir("asfpackets");
    const size_t size = 200;
    const Bytes p1 = MultiPacket(size, {{1, 10}, {0x82, 20}, {1, 30}});
    const Bytes p2 = MultiPacket(size, {{1, 5}, {2, 6}, {1, 7}}, true);
    struct Case {
        const char* name;
        Bytes file;
        int64_t packetSize;
        int result;
        size_t payloads;
    };
    const Bytes garbage(1000, 0x77);  // an index object behind the data
    const Bytes two = DataObject({p1, p2}, 50 + 2 * size, 2);
    Bytes withTail = two;
    withTail.insert(withTail.end(), garbage.begin(), garbage.end());
    Bytes noCount = DataObject({p1, p2}, 50 + 2 * size, 0);
    noCount.insert(noCount.end(), garbage.begin(), garbage.end());
    const Case cases[] = {
        {"three payloads, then a compressed one ends the packet", two, size, 0, 4},
        {"bytes behind the Data Object are not packets", noCount, size, 0, 4},
        {"the packet count ends the walk", withTail, size, 0, 4},
        {"packet size 0 is refused", two, 0, -1, 0},
        {"not a Data Object", Bytes(100, 0), size, 9, 0},
        {"short Data Object header", Bytes(20, 0), size, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("data.bin");
        ASSERT_TRUE(rt::writeFile(path, c.file));
        LQFileHolder file = LQFileHolder::FromPath(path.c_str(), 0);
        Payloads listener;
        ASFDataObjectReader reader;
        reader.SetListener(&listener);
        EXPECT_EQ(c.result, reader.ParseDataObject(file.Get(), 0, c.packetSize, static_cast<int64_t>(c.file.size())));
        ASSERT_EQ(c.payloads, listener.seen.size());
        if (c.payloads == 4) {
            const size_t lengths[] = {10, 20, 30, 5};
            for (size_t i = 0; i < 4; ++i) {
                EXPECT_EQ(lengths[i], listener.seen[i].payloadLength);
                EXPECT_EQ(0xA0 + (i % 3), c.file[static_cast<size_t>(listener.seen[i].position)]);
            }
            EXPECT_EQ(2, listener.seen[1].streamNumber);
            EXPECT_EQ(1, listener.seen[1].keyFrame);
            EXPECT_EQ(101u, listener.seen[1].presentationTime);
        }
    }
}

// A file that ends inside a data packet (a recording cut short): the payload
// it ends in is reported marked cut, with the bytes there are of it; where it
// ends inside a payload's header or the packet's own, no payload can be told
// and the reader says so; where it ends in the padding, every payload is
// whole. The packet: 13 header bytes, three payloads of 17 header bytes and
// 10, 20 and 30 data bytes, padding from byte 124 to 200.
TEST(AsfPackets, TheEndOfTheFileCutsThePayloadItEndsIn)
{
    rt::TempDir dir("asfcutpackets");
    const size_t size = 200;
    const Bytes whole = DataObject({MultiPacket(size, {{1, 10}, {0x82, 20}, {1, 30}})}, 50 + size, 1);
    struct Case {
        const char* name;
        size_t keep;  // bytes of the packet the file holds
        std::vector<uint32_t> lengths;
        bool lastCut;
        bool unread;
    };
    const Case cases[] = {
        {"inside the packet header", 5, {}, false, true},
        {"inside the first payload's data", 35, {5}, true, false},
        {"at the start of the first payload's data", 30, {0}, true, false},
        {"inside the second payload's header", 45, {10}, false, true},
        {"inside the third payload's data", 100, {10, 20, 6}, true, false},
        {"inside the padding", 150, {10, 20, 30}, false, false},
        {"not at all", size, {10, 20, 30}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file(whole.begin(), whole.begin() + long(50 + c.keep));
        const std::string path = dir.file("cut.bin");
        ASSERT_TRUE(rt::writeFile(path, file));
        LQFileHolder holder = LQFileHolder::FromPath(path.c_str(), 0);
        Payloads listener;
        ASFDataObjectReader reader;
        reader.SetListener(&listener);
        EXPECT_EQ(0, reader.ParseDataObject(holder.Get(), 0, size, static_cast<int64_t>(file.size())));
        ASSERT_EQ(c.lengths.size(), listener.seen.size());
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            EXPECT_EQ(c.lengths[i], listener.seen[i].payloadLength) << i;
            EXPECT_EQ(c.lastCut && i + 1 == c.lengths.size(), listener.seen[i].cut != 0) << i;
            EXPECT_LE(static_cast<size_t>(listener.seen[i].position + listener.seen[i].payloadLength), file.size());
        }
        EXPECT_EQ(c.unread, reader.EndsInUnreadPayload());
    }
}

// A walk over a stretch cut out of the packets (a damaged recording): it
// goes on at the first packet after the cut, tells the loss once, and tells
// no payload whose bytes the cut touched. Every payload wholly before the
// cut is told, but for at most the one before it (whose end the walk cannot
// tell from bytes of after the cut); every payload of the packets after the
// cut is told. The packets: two streams, objects numbered one by one in
// each, of sizes that put payload and packet boundaries everywhere; an
// object that does not fit a packet goes on in the next.
struct Walked : IASFDataObjectListener {
    int OnPayload(const ASFPayloadInfo* p) override
    {
        seen.push_back(*p);
        return 0;
    }
    void OnLoss() override { lossesAt.push_back(seen.size()); }
    std::vector<ASFPayloadInfo> seen;
    std::vector<size_t> lossesAt;
};

struct Laid {
    uint8_t stream;
    uint8_t object;
    uint32_t offset;
    size_t at;  // in the data object
    size_t length;
};

// Packets of `size` bytes filled with objects of stream 1 (sizes 150 to 400)
// and stream 2 (40 to 80) in turn, each byte of an object's data naming it.
Bytes StreamPackets(size_t size, size_t count, std::vector<Laid>* laid)
{
    Bytes data;
    uint8_t objects[3] = {0, 1, 1};
    uint32_t left = 0, offset = 0, objectSize = 0;
    uint8_t stream = 1;
    size_t n = 0;
    for (size_t k = 0; k < count; ++k) {
        Bytes p = {0x82, 0, 0, 0x09, 0x5D, 0 /* padding */};
        const Bytes send = Le32(static_cast<uint32_t>(40 * k));
        p.insert(p.end(), send.begin(), send.end());
        p.insert(p.end(), {0, 0, 0x80 /* payload count, 2-byte lengths */});
        int payloads = 0;
        while (payloads < 63) {
            if (left == 0) {
                stream = n % 3 == 2 ? 2 : 1;
                objectSize = static_cast<uint32_t>(stream == 1 ? 150 + (n * 97) % 250 : 40 + (n * 13) % 40);
                left = objectSize;
                offset = 0;
                ++objects[stream];
                ++n;
            }
            const size_t head = 17;
            if (p.size() + head + 1 > size)
                break;
            const uint32_t take = std::min<uint32_t>(left, static_cast<uint32_t>(size - p.size() - head));
            p.push_back(stream);
            p.push_back(objects[stream]);
            p = Cat({p, Le32(offset), {8}, Le32(objectSize), Le32(static_cast<uint32_t>(40 * n)),
                     {static_cast<uint8_t>(take), static_cast<uint8_t>(take >> 8)}});
            laid->push_back({stream, objects[stream], offset, 50 + data.size() + p.size(), take});
            p.insert(p.end(), take, static_cast<uint8_t>(stream * 100 + objects[stream]));
            offset += take;
            left -= take;
            ++payloads;
            // A packet ends with padding now and then.
            if (left == 0 && n % 5 == 0)
                break;
        }
        p[12] = static_cast<uint8_t>(0x80 | payloads);
        p[5] = static_cast<uint8_t>(size - p.size());
        p.resize(size, 0);
        data.insert(data.end(), p.begin(), p.end());
    }
    return data;
}

TEST(AsfPackets, AWalkGoesOnAfterAStretchCutOut)
{
    rt::TempDir dir("asfcutout");
    const size_t size = 240;
    const size_t count = 40;
    std::vector<Laid> laid;
    const Bytes packets = StreamPackets(size, count, &laid);
    const Bytes whole = Cat({DataObject({}, 0, 0), packets});
    struct Case {
        const char* name;
        double from;  // the stretch cut out, in packets
        double to;
        size_t losses;  // told
    };
    const Case cases[] = {
        {"inside payload data", 5.3, 17.71, 1},
        {"inside a packet header", 5.02, 9.5, 1},
        {"less than a packet", 20.2, 20.9, 1},
        // Every packet stands where it should: the listener tells the loss
        // by the objects' numbers.
        {"whole packets", 6.0, 12.0, 0},
        {"up to the last two packets", 30.4, 37.6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t a = 50 + static_cast<size_t>(c.from * size);
        const size_t b = 50 + static_cast<size_t>(c.to * size);
        Bytes file(whole.begin(), whole.begin() + long(a));
        file.insert(file.end(), whole.begin() + long(b), whole.end());
        const std::string path = dir.file("cutout.bin");
        ASSERT_TRUE(rt::writeFile(path, file));
        LQFileHolder holder = LQFileHolder::FromPath(path.c_str(), 0);
        Walked listener;
        ASFDataObjectReader reader;
        reader.SetListener(&listener);
        std::bitset<128> streams;
        streams.set(1);
        streams.set(2);
        reader.SetExpectations(streams, 0);
        ASSERT_EQ(0, reader.ParseDataObject(holder.Get(), 0, size, static_cast<int64_t>(file.size())));
        EXPECT_EQ(listener.lossesAt.size(), c.losses);
        // Each payload told is one laid out whole, before or after the cut.
        size_t before = 0, after = 0;
        for (const ASFPayloadInfo& p : listener.seen) {
            const size_t at = static_cast<size_t>(p.position) < a ? static_cast<size_t>(p.position)
                                                                   : static_cast<size_t>(p.position) + (b - a);
            const auto it = std::find_if(laid.begin(), laid.end(), [&](const Laid& l) { return l.at == at; });
            ASSERT_NE(it, laid.end()) << "a payload at " << p.position << " was not laid out";
            EXPECT_EQ(p.streamNumber, it->stream);
            EXPECT_EQ(p.mediaObjectNumber, it->object);
            EXPECT_EQ(p.offsetIntoMediaObject, it->offset);
            EXPECT_EQ(p.payloadLength, it->length);
            EXPECT_TRUE(it->at + it->length <= a || it->at >= b) << "a payload the cut touched was told";
            (it->at < a ? before : after) += 1;
        }
        if (!listener.lossesAt.empty()) {
            EXPECT_EQ(listener.lossesAt[0], before);
        }
        size_t wholeBefore = 0, wholeAfter = 0;
        for (const Laid& l : laid) {
            wholeBefore += l.at + l.length <= a ? 1 : 0;
            // Payloads of the packets that begin after the cut.
            wholeAfter += l.at >= b + (size - (b - 50) % size) % size ? 1 : 0;
        }
        EXPECT_GE(before + 1, wholeBefore);
        EXPECT_LE(before, wholeBefore);
        EXPECT_GE(after, wholeAfter);
    }
}

// AAC media objects of several ADTS frames, as recorders write them: each
// ADTS frame is a frame of the index, 1024 samples after the one before, and
// reads back as it is. The file: the header of our writer's file (which
// declares the AAC stream), then a Data Object of our own whose packets
// carry the objects, split over packets where they do not fit one.
TEST(AsfFile, AacObjectsOfSeveralAdtsFramesGiveEachFrame)
{
    rt::TempDir dir("asfaac");
    const std::string h264 = dir.file("v.h264");
    const std::string aac = dir.file("a.aac");
    ASSERT_TRUE(rt::ffmpeg(Join(VideoSource(1.0), {"-c:v", "libx264", "-g", "25", "-bf", "0", "-y", h264})));
    ASSERT_TRUE(rt::ffmpeg(Join(AudioSource(2.0, 48000), {"-c:a", "aac", "-b:a", "96k", "-f", "adts", "-y", aac})));
    const Bytes adts = rt::readFile(aac);
    std::vector<Bytes> frames;
    for (size_t at = 0; at + 7 <= adts.size();) {
        const size_t n = ((adts[at + 3] & 3u) << 11) | (adts[at + 4] << 3) | (adts[at + 5] >> 5);
        ASSERT_GE(n, 7u);
        frames.emplace_back(adts.begin() + static_cast<long>(at),
                            adts.begin() + static_cast<long>(std::min(adts.size(), at + n)));
        at += n;
    }
    ASSERT_GT(frames.size(), 60u);

    // Our writer's header: a key picture, then one AAC frame declares audio.
    Bytes own;
    const SVCreateParam param = IntoBytes(&own);
    SVHandle h = SV_CreateHandle(SV_PACKAGE_ASF, &param);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(SV_CreateHeader(h, nullptr), SV_OK);
    const Bytes picture = rt::readFile(h264);
    SVFrameInfo v = QcifPicture(picture, 0, true);
    ASSERT_EQ(SV_InputFrame(h, &v), SV_OK);
    SVFrameInfo a = Aac48kFrame(frames[0], 0);
    ASSERT_EQ(SV_InputFrame(h, &a), SV_OK);
    ASSERT_EQ(SV_CreateTailer(h), SV_OK);
    SV_DestroyHandle(h);
    const std::string ownPath = dir.file("own.asf");
    ASSERT_TRUE(rt::writeFile(ownPath, own));
    int audioStream = -1;
    uint32_t packetSize = 0;
    {
        std::unique_ptr<Parsed> parsed = ParsePath(ownPath);
        ASSERT_EQ(0, parsed->result);
        audioStream = parsed->frontEnd->Header().audioStream;
        packetSize = parsed->frontEnd->Header().MinPacketSize();
    }
    ASSERT_GT(audioStream, 0);
    ASSERT_GT(packetSize, 100u);
    const auto data = std::search(own.begin(), own.end(), kAsfDataObjectGuid, kAsfDataObjectGuid + 16);
    ASSERT_NE(data, own.end());

    // Objects of nine frames (more than a packet holds), in packets of one
    // payload each: no error correction data, the payload length in a word.
    constexpr size_t kBundle = 9;
    const size_t room = packetSize - 30;
    std::vector<Bytes> packets;
    for (size_t f = 0, object = 0; f < frames.size(); f += kBundle, ++object) {
        Bytes bundle;
        for (size_t k = f; k < std::min(frames.size(), f + kBundle); ++k)
            bundle.insert(bundle.end(), frames[k].begin(), frames[k].end());
        const uint32_t time = static_cast<uint32_t>(f * 1024 * 1000 / 48000);
        for (size_t at = 0; at < bundle.size(); at += room) {
            const size_t n = std::min(room, bundle.size() - at);
            Bytes p = {0x82, 0, 0, 0x09, 0x5D, 0, 0, 0, 0, 0, 0, 0, 0x81, static_cast<uint8_t>(audioStream),
                       static_cast<uint8_t>(object)};
            p = Cat({p, Le32(static_cast<uint32_t>(at)), {8}, Le32(static_cast<uint32_t>(bundle.size())), Le32(time),
                     {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)}});
            p.insert(p.end(), bundle.begin() + static_cast<long>(at), bundle.begin() + static_cast<long>(at + n));
            ASSERT_LE(p.size(), packetSize);
            p[5] = static_cast<uint8_t>(packetSize - p.size());
            p.resize(packetSize, 0);
            packets.push_back(p);
        }
    }
    Bytes file(own.begin(), data);
    const Bytes body = DataObject(packets, 50 + packets.size() * packetSize, packets.size());
    file.insert(file.end(), body.begin(), body.end());
    const std::string path = dir.file("bundled.asf");
    ASSERT_TRUE(rt::writeFile(path, file));

    std::unique_ptr<Parsed> parsed = ParsePath(path);
    ASSERT_EQ(0, parsed->result);
    std::vector<const Indexed*> audio;
    for (const Indexed& f : parsed->sink.frames)
        if (f.frame.frameType == 2)
            audio.push_back(&f);
    ASSERT_EQ(audio.size(), frames.size());
    EXPECT_EQ(frames.size(), parsed->sink.statistics.audioFrameCount);
    for (size_t i = 0; i < audio.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(audio[i]->frame.frame, frames[i]);
        const double due = static_cast<double>(i) * 1024 * 1000 / 48000;
        EXPECT_NEAR(audio[i]->timestamp - audio[0]->timestamp, due, 1.0);
        FrameRecord fr{};
        ASSERT_EQ(0, parsed->frontEnd->GetFrameByIndex(&audio[i]->entry, &fr, nullptr));
        EXPECT_EQ(CopyOf(fr.frame, fr.frameLength), frames[i]);
    }

    // The file cut inside the third frame of the third object: its first two
    // frames are whole, the third is marked cut, nothing follows.
    constexpr size_t kCutFrame = 2 * kBundle + 2;
    const auto cutFrame = std::search(file.begin(), file.end(), frames[kCutFrame].begin(), frames[kCutFrame].begin() + 20);
    ASSERT_NE(cutFrame, file.end());
    const std::string cutPath = dir.file("bundled_cut.asf");
    ASSERT_TRUE(rt::writeFile(cutPath, Bytes(file.begin(), cutFrame + 10)));
    std::unique_ptr<Parsed> cut = ParsePath(cutPath);
    ASSERT_EQ(0, cut->result);
    audio.clear();
    for (const Indexed& f : cut->sink.frames)
        if (f.frame.frameType == 2)
            audio.push_back(&f);
    ASSERT_EQ(audio.size(), kCutFrame + 1);
    for (size_t i = 0; i < kCutFrame; ++i) {
        EXPECT_EQ(audio[i]->frame.validity, 0) << i;
        EXPECT_EQ(audio[i]->frame.frame, frames[i]) << i;
    }
    EXPECT_EQ(audio.back()->frame.validity, FRAME_LENGTH_UNKNOWN);
    EXPECT_EQ(audio.back()->frame.frame, Bytes(frames[kCutFrame].begin(), frames[kCutFrame].begin() + 10));
    EXPECT_NEAR(audio.back()->timestamp - audio[0]->timestamp, kCutFrame * 1024 * 1000.0 / 48000, 1.0);
}

// A file whose header has no File Properties Object has no packet size:
// refused at once instead of looping.
TEST(AsfFile, HeaderWithoutFilePropertiesIsRefused)
{
    rt::TempDir dir("asfheader");
    Bytes header(kAsfHeaderObjectGuid, kAsfHeaderObjectGuid + 16);
    const Bytes size = Le32(30);
    header.insert(header.end(), size.begin(), size.end());
    header.insert(header.end(), {0, 0, 0, 0, 0, 0, 0, 0, 1, 2});
    const Bytes file = Cat({header, DataObject({MultiPacket(200, {{1, 10}})}, 250, 1)});
    const std::string path = dir.file("nofp.asf");
    ASSERT_TRUE(rt::writeFile(path, file));
    std::unique_ptr<Parsed> parsed = ParsePath(path);
    EXPECT_EQ(LQ_BAD_FORMAT, parsed->result);
    EXPECT_TRUE(parsed->sink.frames.empty());

    // A File Properties Object whose minimum packet size is 0: the same.
    {
        Bytes fileProperties(kAsfFilePropertiesGuid, kAsfFilePropertiesGuid + 16);
        const Bytes objectSize = Le32(104);
        fileProperties.insert(fileProperties.end(), objectSize.begin(), objectSize.end());
        fileProperties.resize(104, 0);  // packet sizes at 92 and 96 stay 0
        Bytes withFp = header;
        withFp.insert(withFp.end(), fileProperties.begin(), fileProperties.end());
        const Bytes fpSize = Le32(static_cast<uint32_t>(withFp.size()));
        std::copy(fpSize.begin(), fpSize.end(), withFp.begin() + 16);
        withFp[24] = 1;  // one header object
        ASSERT_TRUE(rt::writeFile(path, Cat({withFp, DataObject({MultiPacket(200, {{1, 10}})}, 250, 1)})));
        std::unique_ptr<Parsed> zero = ParsePath(path);
        EXPECT_EQ(LQ_BAD_FORMAT, zero->result);
        EXPECT_TRUE(zero->sink.frames.empty());
    }

    // A header that claims more than the file holds is not allocated.
    Bytes huge = header;
    huge[16] = 0xF0;
    huge[17] = 0xFF;
    huge[18] = 0xFF;
    huge[19] = 0x7F;
    ASSERT_TRUE(rt::writeFile(path, huge));
    EXPECT_EQ(LQ_OUT_OF_MEMORY, ParsePath(path)->result);

    std::unique_ptr<IFileAnalzyer> fe = CreateFileObject(STREAM_TYPE_ASF);
    EXPECT_NE(nullptr, dynamic_cast<CASFFile*>(fe.get()));
}

TEST(AsfHeader, CodecMapping)
{
    const struct {
        const char* code;
        int type;
    } codes[] = {{"h264", 4}, {"X264", 4}, {"mp4s", 1}, {"MP43", 39}, {"WMV2", 41}, {"HKH4", 130}, {"h265", 12}, {"HEVC", 12},
                 // ffmpeg's tags for H.264 and H.265 copied from an MP4.
                 {"avc1", 4}, {"AVC1", 4}, {"hvc1", 12}, {"hev1", 12}, {"FMP4", 0}};
    for (const auto& c : codes) {
        char code[4];
        std::memcpy(code, c.code, 4);
        EXPECT_EQ(c.type, MapVideoCompression(code)) << c.code;
    }
    EXPECT_EQ(26, WaveFormatToEncodeType(255));
    EXPECT_EQ(14, WaveFormatToEncodeType(6));
    EXPECT_EQ(33, WaveFormatToEncodeType(85));
    EXPECT_EQ(0, WaveFormatToEncodeType(0x161));
}

}  // namespace
