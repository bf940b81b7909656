// ASF writer: fixed-size data packets and their payload fields, the simple
// index (one entry per second of video), the 768-byte header that keeps its
// size when it is rewritten at the end, audio time and channel choice, the
// stream mode's one-time header (which waits for the audio it describes),
// MPEG-4 headers moved into the codec data, and frames larger than the
// starting output buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PatchingTestSupport.h"
#include "SorvaneAPI.h"
#include "TestSupport.h"

using patch_test::ImageReceiver;
using patch_test::LE16;
using patch_test::LE32;
using patch_test::LE64;
using patch_test::MakeAdts;

namespace {

// Feeds pictures and sound to the ASF writer and reads the result back with a small reader that
// shares no code with it. AsfSession opens a handle and sends the header, its Video and Audio
// methods push frames, and the receiver joins the blocks into one image. ReadHeader then walks the
// header and the data object's head, and ReadPackets cuts out the packets after them. Final totals
// and the index exist only once SV_CreateTailer has run, so tests that check them call it first.
constexpr size_t kHeader = 768;
// The 768 header bytes plus the 50-byte head of the data object: GUID 16, size 8, file id 16,
// packet count 8, two reserved bytes.
constexpr size_t kDataStart = 818;
// 28 bytes of packet and payload fields, then 2048 bytes shared by payload and padding.
constexpr size_t kPacket = 2076;

// GUIDs as they lie in the file.
const char* kHeaderGuid = "3026b2758e66cf11a6d900aa0062ce6c";
const char* kDataGuid = "3626b2758e66cf11a6d900aa0062ce6c";
const char* kSimpleIndexGuid = "90080033b1e5cf1189f400a0c90349cb";
const char* kFilePropertiesGuid = "a1dcab8c47a9cf118ee400c00c205365";
const char* kStreamPropertiesGuid = "9107dcb7b7a9cf118ee600c00c205365";
const char* kHeaderExtensionGuid = "b503bf5f2ea9cf118ee300c00c205365";
const char* kAudioMediaGuid = "409e69f84d5bcf11a8fd00805f5c442b";
const char* kFileId = "928c60dfea71fe43810422" "51d394f39d";

// Gives 16 bytes as 32 hex digits in file order, the form of the constants above. The range is not
// checked: at + 16 must lie within f.
std::string Guid(const std::vector<uint8_t>& f, size_t at)
{
    return remuxel_test::hex(std::vector<uint8_t>(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + 16)));
}

// ------------------------------------------------------------ test-side reading

struct AsfObject {
    std::string guid;
    size_t offset = 0;
    uint64_t size = 0;
};

// streamProperties holds whole objects from their GUID on, so offsets into them count from the
// object's start: 78 is the 24-byte object head plus 54 bytes of stream fields.
struct AsfFile {
    std::vector<AsfObject> headerObjects;
    uint32_t headerCount = 0;
    uint64_t fileSize = 0, packetsCount = 0, playDuration = 0, creation = 0;
    uint32_t flags = 0;
    uint64_t dataSize = 0, dataPackets = 0;
    std::vector<std::vector<uint8_t>> streamProperties;
};

// Walks the top-level objects by their sizes and keeps the fields the tests compare. The
// expectations inside are not fatal, so a wrong value is reported and reading goes on; f must hold
// at least the first 818 bytes.
AsfFile ReadHeader(const std::vector<uint8_t>& f)
{
    AsfFile a;
    EXPECT_EQ(Guid(f, 0), kHeaderGuid);
    EXPECT_EQ(LE64(&f[16]), kHeader);
    a.headerCount = LE32(&f[24]);
    // Past the header object's own head: GUID 16, size 8, object count 4, two reserved bytes.
    size_t at = 30;
    while (at + 24 <= kHeader) {
        AsfObject o{Guid(f, at), at, LE64(&f[at + 16])};
        a.headerObjects.push_back(o);
        if (o.guid == kFilePropertiesGuid) {
            EXPECT_EQ(Guid(f, at + 24), kFileId);
            a.fileSize = LE64(&f[at + 40]);
            a.creation = LE64(&f[at + 48]);
            a.packetsCount = LE64(&f[at + 56]);
            a.playDuration = LE64(&f[at + 64]);
            a.flags = LE32(&f[at + 88]);
            EXPECT_EQ(LE32(&f[at + 92]), kPacket);
            EXPECT_EQ(LE32(&f[at + 96]), kPacket);
        } else if (o.guid == kStreamPropertiesGuid) {
            a.streamProperties.emplace_back(f.begin() + static_cast<long>(at),
                                            f.begin() + static_cast<long>(at + o.size));
        }
        // No object is shorter than its 24-byte GUID and size. Leaving here keeps a zero size from
        // looping for ever, and the check after the loop then reports it.
        if (o.size < 24)
            break;
        at += o.size;
    }
    EXPECT_EQ(at, kHeader) << "objects fill the header exactly";
    EXPECT_EQ(Guid(f, kHeader), kDataGuid);
    a.dataSize = LE64(&f[kHeader + 16]);
    a.dataPackets = LE64(&f[kHeader + 40]);
    EXPECT_EQ(LE16(&f[kHeader + 48]), 0x0101u);
    return a;
}

struct Packet {
    uint32_t padding = 0, sendTime = 0;
    uint8_t stream = 0, object = 0;
    uint32_t offset = 0, objectSize = 0, presentation = 0;
    std::vector<uint8_t> payload;
};

// Reads a packet with a single payload; the flag bytes checked first fix the offsets and widths of
// the later fields. The stream byte holds the stream number, with 0x80 added for a key frame: 0x81
// is a key picture of stream 1, 0x01 any other picture, 0x82 sound.
Packet ReadPacket(const std::vector<uint8_t>& f, size_t at)
{
    Packet p;
    EXPECT_EQ(f[at], 0x82);
    EXPECT_EQ(f[at + 3], 0x90);
    EXPECT_EQ(f[at + 4], 0x5D);
    p.padding = LE16(&f[at + 5]);
    p.sendTime = LE32(&f[at + 7]);
    p.stream = f[at + 13];
    p.object = f[at + 14];
    p.offset = LE32(&f[at + 15]);
    EXPECT_EQ(f[at + 19], 8);
    p.objectSize = LE32(&f[at + 20]);
    p.presentation = LE32(&f[at + 24]);
    EXPECT_LE(p.padding, 2048u);
    p.payload.assign(f.begin() + static_cast<long>(at + 28), f.begin() + static_cast<long>(at + 28 + 2048 - p.padding));
    return p;
}

// Stops at the last packet that lies whole in f, so a truncated image gives fewer packets than
// count and no read past its end.
std::vector<Packet> ReadPackets(const std::vector<uint8_t>& f, uint64_t count)
{
    std::vector<Packet> out;
    for (uint64_t i = 0; i < count && kDataStart + (i + 1) * kPacket <= f.size(); ++i)
        out.push_back(ReadPacket(f, kDataStart + i * kPacket));
    return out;
}

// ------------------------------------------------------------------- driving

std::vector<uint8_t> Picture(size_t n, uint8_t fill)
{
    // n must be at least 4. The NAL byte is 0x65, that of a key picture, even when the frame is
    // pushed as a non-key one, so the key mark tested in the packets follows the frame record and
    // not these bytes.
    std::vector<uint8_t> v(n, fill);
    v[0] = 0;
    v[1] = 0;
    v[2] = 1;
    v[3] = 0x65;
    return v;
}

// One writer and the image it builds. The header is already sent when a test gets the session. The
// destructor's body closes the handle while receiver still exists, and copying is off because two
// sessions would destroy the same handle.
struct AsfSession {
    ImageReceiver receiver;
    SVHandle handle = nullptr;
    explicit AsfSession(SVPackageType kind = SV_PACKAGE_ASF, const SVHeaderInfo* header = nullptr)
    {
        SVCreateParam p = receiver.Param();
        handle = SV_CreateHandle(kind, &p);
        EXPECT_NE(handle, nullptr);
        EXPECT_EQ(SV_CreateHeader(handle, header), SV_OK);
    }
    ~AsfSession() { SV_DestroyHandle(handle); }
    AsfSession(const AsfSession&) = delete;
    AsfSession& operator=(const AsfSession&) = delete;

    // With ms left at 0 for a run of frames, the writer still spaces the pictures 40 ms apart,
    // from the rate of 25.
    SVResult Video(const std::vector<uint8_t>& bytes, bool key, uint32_t ms = 0, int32_t codec = 2)
    {
        SVFrameInfo f = sorvane_test::MakeFrame(1, key ? 0 : 1, codec, bytes, ms);
        f.frame_rate = 25;
        f.width = 320;
        f.height = 240;
        return SV_InputFrame(handle, &f);
    }
    SVResult Audio(const std::vector<uint8_t>& bytes, int32_t codec, uint32_t ms, int32_t rate = 8000,
                   int32_t channels = 1, uint8_t channel = 0)
    {
        SVFrameInfo f = sorvane_test::MakeFrame(2, 0, codec, bytes, ms);
        f.samplespersec = rate;
        f.bitspersample = codec == 16 ? 16 : 8;
        f.channels = channels;
        f.macurchannel = channel;
        return SV_InputFrame(handle, &f);
    }
};

// ---------------------------------------------------------------------- tests

TEST(SVAsf, A5000ByteFrameFillsThreePackets)
{
    AsfSession s;
    std::vector<uint8_t> frame = Picture(5000, 0x42);
    ASSERT_EQ(s.Video(frame, true), SV_OK);
    ASSERT_EQ(s.receiver.blocks.size(), 1u);
    EXPECT_EQ(s.receiver.blocks[0].length, kDataStart + 3 * kPacket) << "header and packets in one block";
    std::vector<Packet> packets = ReadPackets(s.receiver.image, 3);
    ASSERT_EQ(packets.size(), 3u);
    // 5000 = 2048 + 2048 + 904, so the last packet is padded with 2048 - 904 = 1144 bytes.
    const uint32_t paddings[] = {0, 0, 1144};
    std::vector<uint8_t> joined;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(packets[i].padding, paddings[i]);
        EXPECT_EQ(packets[i].stream, 0x81);
        EXPECT_EQ(packets[i].object, 1);
        EXPECT_EQ(packets[i].offset, 2048u * i);
        EXPECT_EQ(packets[i].objectSize, 5000u);
        EXPECT_EQ(packets[i].presentation, 0u);
        joined.insert(joined.end(), packets[i].payload.begin(), packets[i].payload.end());
    }
    EXPECT_EQ(joined, frame);
    // The padding is zeros up to the fixed packet size.
    EXPECT_EQ(s.receiver.image.size(), kDataStart + 3 * kPacket);
    EXPECT_EQ(s.receiver.image[kDataStart + 3 * kPacket - 1], 0);
}

TEST(SVAsf, OneIndexEntryPerSecondOfVideo)
{
    AsfSession s;
    // 25 fps, a key frame every 25 frames (one second), frames of 3000 bytes (2 packets).
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(s.Video(Picture(3000, uint8_t(i)), i % 25 == 0), SV_OK);
    ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
    const std::vector<uint8_t>& f = s.receiver.image;
    AsfFile a = ReadHeader(f);
    // 60 pictures of two packets each, as 3000 bytes do not fit one payload of 2048.
    EXPECT_EQ(a.dataPackets, 120u);
    EXPECT_EQ(a.packetsCount, 120u);
    // Counted in units of 100 ns: 60 pictures of 40 ms are 2.4 s, or 24000000.
    EXPECT_EQ(a.playDuration, 60u * 40 * 10000) << "to the end of the last frame";
    std::vector<Packet> packets = ReadPackets(f, 120);
    EXPECT_EQ(packets[2].presentation, 40u);
    EXPECT_EQ(packets[2].stream, 0x01);
    EXPECT_EQ(packets[50].stream, 0x81) << "frame 25 is a key frame";

    const size_t index = kDataStart + 120 * kPacket;
    // The index ends the file: a 56-byte head and 6 bytes an entry, 74 bytes for three entries.
    ASSERT_EQ(f.size(), index + 56 + 6 * 3);
    EXPECT_EQ(a.fileSize, f.size());
    EXPECT_EQ(Guid(f, index), kSimpleIndexGuid);
    EXPECT_EQ(LE64(&f[index + 16]), 56u + 18);
    EXPECT_EQ(Guid(f, index + 24), kFileId);
    EXPECT_EQ(LE64(&f[index + 40]), 10000000u);
    EXPECT_EQ(LE32(&f[index + 52]), 3u);
    // Added with frame 1 (40 ms), frame 26 (1040 ms) and frame 51 (2040 ms):
    // each names the last key frame's first packet and its packet count.
    const uint32_t expected[3][2] = {{0, 2}, {50, 2}, {100, 2}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(LE32(&f[index + 56 + 6 * i]), expected[i][0]) << i;
        EXPECT_EQ(LE16(&f[index + 60 + 6 * i]), expected[i][1]) << i;
    }
}

TEST(SVAsf, HeaderKeepsItsSizeWhenRewrittenAtTheEnd)
{
    AsfSession s;
    ASSERT_EQ(s.Audio(std::vector<uint8_t>(320, 1), 14, 500), SV_OK);
    EXPECT_TRUE(s.receiver.blocks.empty()) << "audio before the first key frame";
    ASSERT_EQ(s.Video(Picture(1000, 7), true, 1000), SV_OK);
    const AsfFile first = ReadHeader(s.receiver.image);
    EXPECT_EQ(first.streamProperties.size(), 1u);
    EXPECT_EQ(first.headerCount, 3u);
    for (int i = 1; i < 50; ++i) {
        ASSERT_EQ(s.Video(Picture(900, 8), false, 1000 + 40 * i), SV_OK);
        ASSERT_EQ(s.Audio(std::vector<uint8_t>(320, uint8_t(i)), 14, 1000 + 40 * i), SV_OK);
    }
    // Taken before the tailer, which adds to the end and rewrites the front; the bytes in between
    // must stay as they are.
    const std::vector<uint8_t> packetsBefore(s.receiver.image.begin() + kDataStart, s.receiver.image.end());
    ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
    // The last block goes back to offset 0 and covers the header and the data object's head, where
    // the packet count lies. A longer block would overwrite packets.
    const ImageReceiver::Block& last = s.receiver.blocks.back();
    EXPECT_EQ(last.offset, 0);
    EXPECT_EQ(last.length, kDataStart);
    const std::vector<uint8_t>& f = s.receiver.image;
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + kDataStart, f.begin() + static_cast<long>(kDataStart + packetsBefore.size())),
              packetsBefore)
        << "the packets never move";
    AsfFile a = ReadHeader(f);
    EXPECT_EQ(a.flags, 2u);
    EXPECT_EQ(a.creation, first.creation);
    EXPECT_EQ(a.headerCount, 4u);
    ASSERT_EQ(a.streamProperties.size(), 2u) << "the audio stream joined in place of padding";
    const std::vector<uint8_t>& audio = a.streamProperties[1];
    EXPECT_EQ(audio.size(), 116u);
    EXPECT_EQ(Guid(audio, 24), kAudioMediaGuid);
    EXPECT_EQ(LE16(&audio[78]), 6u) << "A-law";
    EXPECT_EQ(LE32(&audio[82]), 8000u);
    // 50 pictures and 49 sound frames, a packet each; the sound sent before the key frame was
    // accepted but is not among them.
    EXPECT_EQ(a.dataPackets, 99u);
    EXPECT_EQ(a.dataSize, 50 + 99 * kPacket);
    EXPECT_EQ(Guid(f, a.headerObjects[1].offset), kHeaderExtensionGuid);
    EXPECT_EQ(a.fileSize, f.size());

    // A-law at 8000 Hz: 320 bytes are 40 ms; the first audio frame lies 0 ms
    // after the first video frame (its stamp 1040 minus 1000 is 40 ms).
    std::vector<Packet> packets = ReadPackets(f, 99);
    std::vector<uint32_t> audioTimes;
    for (const Packet& p : packets)
        if (p.stream == 0x82)
            audioTimes.push_back(p.presentation);
    ASSERT_EQ(audioTimes.size(), 49u);
    EXPECT_EQ(audioTimes[0], 40u);
    EXPECT_EQ(audioTimes[1], 80u);
    EXPECT_EQ(audioTimes[48], 40u * 49);
}

TEST(SVAsf, AudioOfOtherChannelsAdvancesTimeButIsNotWritten)
{
    AsfSession s;
    ASSERT_EQ(s.Video(Picture(100, 1), true, 0), SV_OK);
    // Channels alternate 0, 1, 0, 1, and 160 bytes at 8000 Hz last 20 ms. Channel 0 therefore
    // starts at 0, 40 and 80 ms, while channel 1 fills the gaps without using up object numbers.
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(s.Audio(std::vector<uint8_t>(160, uint8_t(i)), 22, 0, 8000, 1, uint8_t(i % 2)), SV_OK);
    ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
    std::vector<Packet> packets = ReadPackets(s.receiver.image, ReadHeader(s.receiver.image).dataPackets);
    std::vector<uint32_t> times;
    std::vector<uint8_t> objects;
    for (const Packet& p : packets)
        if (p.stream == 0x82) {
            times.push_back(p.presentation);
            objects.push_back(p.object);
        }
    EXPECT_EQ(times, (std::vector<uint32_t>{0, 40, 80})) << "20 ms per frame received";
    EXPECT_EQ(objects, (std::vector<uint8_t>{1, 2, 3}));
    // The sound written last ends after the picture: the presentation lasts to its end.
    EXPECT_EQ(ReadHeader(s.receiver.image).playDuration, 100u * 10000);
}

TEST(SVAsf, StreamHeaderDescribesTheAudioItCarries)
{
    // Says 48000 Hz while the frames pushed below are 44100 Hz, so the header shows which of the
    // two it was built from.
    SVHeaderInfo announced = sorvane_test::MakeHeader(2, 26, -1, 25);
    announced.audio_channels = 2;
    announced.audio_bitspersample = 16;
    announced.audio_samplespersec = 48000;
    SVHeaderInfo videoOnly = sorvane_test::MakeHeader(2, 0, -1, 25);
    struct Case {
        const char* name;
        const SVHeaderInfo* header;
        int audioFrames;
        bool emittedWithKeyFrame;  // the first key frame leaves at once
        uint32_t rate;             // of the declared audio stream, 0 for none
        uint16_t channels;
        const char* config;
    };
    // The configs are AAC configuration bytes: 1210 is object type 2, rate index 4 (44100) and two
    // channels; 1190 differs in rate index 3 (48000). With nothing announced, the key frame is
    // held until sound or two seconds of video settle the header.
    const Case cases[] = {
        {"from_first_frame", nullptr, 3, false, 44100, 2, "1210"},
        {"announced", &announced, 3, true, 48000, 2, "1190"},
        {"video_only_waits_two_seconds", nullptr, 0, false, 0, 0, ""},
        {"announced_video_only", &videoOnly, 0, true, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AsfSession s(SV_PACKAGE_ASF_STREAM, c.header);
        ASSERT_EQ(s.Video(Picture(100, 1), true, 0), SV_OK);
        EXPECT_EQ(s.receiver.blocks.size(), c.emittedWithKeyFrame ? 1u : 0u);
        for (int i = 0; i < c.audioFrames; ++i)
            ASSERT_EQ(s.Audio(MakeAdts(std::vector<uint8_t>(60, 2)), 26, 0, 44100, 2), SV_OK);
        for (int i = 1; i < 75; ++i)
            ASSERT_EQ(s.Video(Picture(100, 1), false, 40 * i), SV_OK);
        ASSERT_FALSE(s.receiver.blocks.empty()) << "released by 2 s of video at the latest";
        EXPECT_EQ(s.receiver.blocks[0].offset, 0);
        const size_t before = s.receiver.blocks.size();
        ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
        EXPECT_EQ(s.receiver.blocks.size(), before) << "a stream is never revisited";
        const std::vector<uint8_t>& f = s.receiver.image;
        AsfFile a = ReadHeader(f);
        EXPECT_EQ(a.flags, 3u);
        // Size, packet count and duration are unknown when the header leaves, and no later block
        // corrects them, so each holds a fixed 1.
        EXPECT_EQ(a.fileSize, 1u);
        EXPECT_EQ(a.packetsCount, 1u);
        EXPECT_EQ(a.playDuration, 1u);
        // Each frame fits one packet, so this size also proves that the pictures held back before
        // the header were not lost.
        EXPECT_EQ(f.size(), kDataStart + (75 + c.audioFrames) * kPacket) << "no index";
        ASSERT_EQ(a.streamProperties.size(), c.rate ? 2u : 1u);
        if (!c.rate)
            continue;
        const std::vector<uint8_t>& audio = a.streamProperties[1];
        EXPECT_EQ(LE16(&audio[78]), 0xFFu);
        EXPECT_EQ(LE16(&audio[80]), c.channels);
        EXPECT_EQ(LE32(&audio[82]), c.rate);
        EXPECT_EQ(remuxel_test::hex(std::vector<uint8_t>(audio.begin() + 96, audio.begin() + 98)), c.config);
    }
}

// An MPEG-4 key frame: VOS, VO and VOL headers, then a VOP.
std::vector<uint8_t> Mpeg4Key(size_t headerBytes)
{
    // The four headers take 18 bytes and are filled up to headerBytes; a value below 18 changes
    // nothing. The VOP adds 8 bytes, and the test below splits the frame at that length.
    std::vector<uint8_t> v = {0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB5, 0x09, 0, 0, 1, 0x00, 0, 0, 1, 0x20};
    while (v.size() < headerBytes)
        v.push_back(0x5A);
    std::vector<uint8_t> vop = {0, 0, 1, 0xB6, 0x10, 0x20, 0x30, 0x40};
    v.insert(v.end(), vop.begin(), vop.end());
    return v;
}

std::vector<uint8_t> VideoCodecData(const AsfFile& a)
{
    // The codec data follows 78 bytes of object head and stream fields, 11 of picture size and
    // format length, and a 40-byte bitmap header: 129 in all.
    const std::vector<uint8_t>& sp = a.streamProperties[0];
    return std::vector<uint8_t>(sp.begin() + 129, sp.end());
}

TEST(SVAsf, Mpeg4HeadersBecomeCodecDataWhenTheyFit)
{
    struct Case {
        const char* name;
        size_t headerBytes;
        bool moved;
    };
    // 192 bytes of headers still move into the codec data; at 193 they stay in the frame and the
    // codec data is empty.
    for (const Case& c : {Case{"vol", 40, true}, Case{"largest", 192, true}, Case{"too_long", 193, false}}) {
        SCOPED_TRACE(c.name);
        AsfSession s;
        std::vector<uint8_t> key = Mpeg4Key(c.headerBytes);
        ASSERT_EQ(s.Video(key, true, 0, 1), SV_OK);
        // A later key frame without headers keeps the codec data.
        std::vector<uint8_t> bare = {0, 0, 1, 0xB6, 0x00, 0x11};
        ASSERT_EQ(s.Video(bare, true, 40, 1), SV_OK);
        // Shows that the fixed 768 bytes still have room for an audio stream beside the largest
        // codec data.
        ASSERT_EQ(s.Audio(std::vector<uint8_t>(320, 1), 14, 40), SV_OK);
        ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
        AsfFile a = ReadHeader(s.receiver.image);
        ASSERT_EQ(a.streamProperties.size(), 2u) << "audio still fits";
        std::vector<Packet> packets = ReadPackets(s.receiver.image, 3);
        if (c.moved) {
            EXPECT_EQ(VideoCodecData(a), std::vector<uint8_t>(key.begin(), key.end() - 8));
            EXPECT_EQ(packets[0].payload, std::vector<uint8_t>(key.end() - 8, key.end()));
            EXPECT_EQ(packets[0].objectSize, 8u);
        } else {
            EXPECT_TRUE(VideoCodecData(a).empty());
            EXPECT_EQ(packets[0].payload, key);
        }
        EXPECT_EQ(packets[1].payload, bare);
    }
}

TEST(SVAsf, FramesLargerThanTheStartingBufferAndRefusals)
{
    AsfSession s;
    std::vector<uint8_t> big = Picture(3 << 20, 0x77);
    ASSERT_EQ(s.Video(big, true), SV_OK);
    // Rounded up; 3 MiB divide evenly into 1536 packets, so the last starts at 1535 * 2048 =
    // 3143680.
    const uint64_t packets = (big.size() + 2047) / 2048;
    ASSERT_EQ(s.receiver.image.size(), kDataStart + packets * kPacket);
    std::vector<Packet> last = ReadPackets(s.receiver.image, packets);
    EXPECT_EQ(last.back().offset, (packets - 1) * 2048);
    EXPECT_EQ(last.back().objectSize, big.size());

    EXPECT_EQ(s.Audio({0xFF, 0xF1, 0x50}, 26, 0), SV_ERR_PARAM) << "AAC without a whole ADTS frame";
    EXPECT_EQ(s.Video(big, false, 0, 9), SV_ERR_UNSUPPORTED);
    EXPECT_EQ(s.Audio(std::vector<uint8_t>(10, 1), 31, 0), SV_ERR_UNSUPPORTED);
    SVFrameInfo f = sorvane_test::MakeFrame(1, 0, 2, big, 0);
    // The pointer stays valid, so it is the zero size that is refused.
    f.frame_size = 0;
    EXPECT_EQ(SV_InputFrame(s.handle, &f), SV_ERR_PARAM);
    const SVCapacityEntry* list = nullptr;
    int32_t count = 0;
    ASSERT_EQ(SV_GetPacketCapacity(s.handle, 0, &list, &count), SV_OK);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(list[3].encodetype, 12u);
    ASSERT_EQ(SV_GetPacketCapacity(s.handle, 1, &list, &count), SV_OK);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(SV_GetPacketCapacity(s.handle, 5, &list, &count), SV_ERR_PARAM);
}

}  // namespace
