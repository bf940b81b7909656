// RTP packetiser: ffmpeg-made H.264, H.265, JPEG, AAC, MPEG audio, G.711 and
// PCM streams go through it and come back whole through a depacketiser
// written here from the payload format RFCs; sequence numbers, timestamps,
// markers and unit sizes are checked packet by packet. Then the settings
// block, the refusals that keep the cutting finite, custom and extension
// data, the 3 MiB area, and the SSRCs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "PatchingTestSupport.h"
#include "RtpTestSupport.h"
#include "SorvaneAPI.h"
#include "SorvaneTestSupport.h"
#include "TestSupport.h"

using rtp_test::Packet;
using rtp_test::Sink;

namespace {

// Owns one packetiser handle together with the sink that collects its output. The destructor body
// runs before the members go, so the handle is destroyed while the sink still exists. Copying is
// deleted because two copies would destroy the same handle.
struct RtpSession {
    Sink sink;
    SVHandle handle = nullptr;
    RtpSession()
    {
        SVCreateParam p = sink.Param();
        handle = SV_CreateHandle(SV_PACKAGE_RTP, &p);
        EXPECT_NE(handle, nullptr);
    }
    ~RtpSession() { EXPECT_EQ(SV_DestroyHandle(handle), SV_OK); }
    RtpSession(const RtpSession&) = delete;
    RtpSession& operator=(const RtpSession&) = delete;

    // The tests start from this block and change single fields, so whatever they don't touch goes
    // back to Set with the value the packetiser already had.
    SVRtpParam Get()
    {
        SVRtpParam p{};
        uint32_t size = sizeof p;
        EXPECT_EQ(SV_GetParam(handle, 0, &p, &size), SV_OK);
        return p;
    }
    // Hands the result back unchecked, because several tests expect a refusal.
    SVResult Set(const SVRtpParam& p) { return SV_SetParam(handle, 0, &p, sizeof p); }
    SVResult Push(const SVFrameInfo& f) { return SV_InputFrame(handle, &f); }
};

// With the default timestamp of 0 the packetiser advances its clock from frame_rate instead, as
// VideoClockWithoutFrameTimestamps shows. The frame refers to the payload through frame_pointer,
// so keep the vector alive until the push is done.
SVFrameInfo VideoFrame(const std::vector<uint8_t>& payload, int32_t encodetype, uint32_t rate = 25,
                       uint32_t timestamp = 0)
{
    SVFrameInfo f = sorvane_test::MakeFrame(SV_FRAME_VIDEO, 0, encodetype, payload, timestamp);
    f.frame_rate = rate;
    f.width = 320;
    f.height = 240;
    return f;
}

// Mono by construction. The rate given here is not enough for the packetiser: rtp_audio_sample has
// to be set in the session too, or the frame is refused.
SVFrameInfo AudioFrame(const std::vector<uint8_t>& payload, int32_t encodetype, int32_t rate, int32_t bits,
                       uint32_t timestamp = 0)
{
    SVFrameInfo f = sorvane_test::MakeFrame(SV_FRAME_AUDIO, 0, encodetype, payload, timestamp);
    f.samplespersec = rate;
    f.bitspersample = bits;
    f.channels = 1;
    return f;
}

// Checks what every stream of packets owes RFC 3550: version 2, one SSRC,
// sequence numbers one apart from `first`, payload type, and the units
// within the maximum packet length.
void CheckStream(const std::vector<Packet>& packets, uint16_t first, uint8_t payloadType, size_t maxUnit)
{
    // The loop below compares with packets[0], and without this an empty stream would pass
    // unnoticed.
    ASSERT_FALSE(packets.empty());
    for (size_t k = 0; k < packets.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(packets[k].version, 2);
        EXPECT_EQ(packets[k].ssrc, packets[0].ssrc);
        // The cast makes the expectation wrap as the 16-bit field does: with first = 65531, packet
        // 4 has 65535 and packet 5 has 0.
        EXPECT_EQ(packets[k].sequence, static_cast<uint16_t>(first + k));
        EXPECT_EQ(packets[k].payloadType, payloadType);
        EXPECT_LE(packets[k].unitLength, maxUnit);
        EXPECT_FALSE(packets[k].padding);
        EXPECT_EQ(packets[k].csrcCount, 0);
    }
}

// Packets of each frame: one timestamp per frame, advancing by `step(i)`,
// and the marker on its last packet only.
void CheckFrames(const std::vector<Packet>& packets, const std::vector<size_t>& perFrame, uint32_t base,
                 const std::vector<uint32_t>& offsets)
{
    // k runs through the whole packet list while i and j walk the frames, so perFrame must hold
    // the packet count of each pushed frame in push order.
    size_t k = 0;
    for (size_t i = 0; i < perFrame.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        // A frame that produced no packets would otherwise shift nothing and go unseen.
        ASSERT_GT(perFrame[i], 0u);
        for (size_t j = 0; j < perFrame[i]; ++j, ++k) {
            ASSERT_LT(k, packets.size());
            // Unsigned addition wraps like the RTP field: base 0xFFFFF000 lies 4096 below the
            // wrap, so offset 7200 expects 7200 - 4096 = 3104.
            EXPECT_EQ(packets[k].timestamp, base + offsets[i]);
            EXPECT_EQ(packets[k].marker, j + 1 == perFrame[i]);
        }
    }
    // Packets left over after the last frame are a failure as well.
    EXPECT_EQ(k, packets.size());
}

// ------------------------------------------------------------ RFC 2435 rebuild

// The standard Huffman tables of ITU-T T.81 Annex K, which an RTP/JPEG
// receiver puts into the frame it rebuilds (RFC 2435 appendix B).
const uint8_t kLumDcCodelens[] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kLumDcSymbols[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const uint8_t kLumAcCodelens[] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const uint8_t kLumAcSymbols[] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const uint8_t kChmDcCodelens[] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const uint8_t kChmDcSymbols[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const uint8_t kChmAcCodelens[] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const uint8_t kChmAcSymbols[] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Appends one JPEG marker segment. The big-endian length counts its own two bytes but not the
// marker: a table body of 65 bytes is written as 67. The body can therefore hold at most 65533
// bytes.
void Segment(std::vector<uint8_t>& out, uint8_t marker, const std::vector<uint8_t>& body)
{
    out.insert(out.end(), {0xFF, marker, static_cast<uint8_t>((body.size() + 2) >> 8),
                           static_cast<uint8_t>(body.size() + 2)});
    out.insert(out.end(), body.begin(), body.end());
}

// Writes one DHT segment: the class and id byte, the sixteen counts of codes per length, then the
// symbols. The counts have to add up to B, or a decoder misreads the segment. A and B come from
// the array types, so the call sites pass no sizes.
template <size_t A, size_t B>
void Huffman(std::vector<uint8_t>& out, uint8_t classAndId, const uint8_t (&lens)[A], const uint8_t (&symbols)[B])
{
    std::vector<uint8_t> body = {classAndId};
    body.insert(body.end(), lens, lens + A);
    body.insert(body.end(), symbols, symbols + B);
    Segment(out, 0xC4, body);
}

// The JPEG frame an RFC 2435 receiver makes from what the packets carried.
std::vector<uint8_t> RebuildJpeg(const rtp_test::JpegFrame& f)
{
    std::vector<uint8_t> out = {0xFF, 0xD8};
    size_t at = 0;
    // f.tables is the tables laid end to end without ids. Bit `id` of precision says whether that
    // table has 16-bit entries (128 bytes) or 8-bit ones (64), and the order of the tables gives
    // them their ids 0, 1 and so on.
    for (uint8_t id = 0; at < f.tables.size(); ++id) {
        size_t size = (f.precision >> id) & 1 ? 128 : 64;
        // The high nibble of this byte is the entry size, the low nibble the table id: 0x01 is an
        // 8-bit table 1, 0x11 a 16-bit one.
        std::vector<uint8_t> body = {static_cast<uint8_t>(((size == 128) << 4) | id)};
        body.insert(body.end(), f.tables.begin() + static_cast<long>(at),
                    f.tables.begin() + static_cast<long>(at + size));
        Segment(out, 0xDB, body);
        at += size;
    }
    if (f.restart)
        Segment(out, 0xDD, {static_cast<uint8_t>(f.restartInterval >> 8), static_cast<uint8_t>(f.restartInterval)});
    // RTP/JPEG carries the size in units of 8 pixels, so 40 by 30 becomes 320 by 240. A source
    // size that is no multiple of 8 could not come back exactly.
    const uint16_t w = static_cast<uint16_t>(f.width8 * 8), h = static_cast<uint16_t>(f.height8 * 8);
    // The mask drops bit 64, which marks restart markers, so type 65 is treated like type 1. Type
    // 0 gives luma 2x1 (4:2:2), the others 2x2 (4:2:0).
    const uint8_t lumaSampling = (f.type & 0x3F) == 0 ? 0x21 : 0x22;
    // One table serves all three components; with two, chroma takes the second.
    const uint8_t chromaTable = f.tables.size() > 128 || (f.tables.size() == 128 && f.precision == 0) ? 1 : 0;
    // SOF0 has height before width. The table choice just above needs precision, since 128 bytes
    // can be two 8-bit tables or a single 16-bit one, and only in the first case is there a table
    // 1 for chroma to use.
    Segment(out, 0xC0, {8, static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h), static_cast<uint8_t>(w >> 8),
                        static_cast<uint8_t>(w), 3, 1, lumaSampling, 0, 2, 0x11, chromaTable, 3, 0x11, chromaTable});
    // The ids match the scan header below: component 1 decodes with DC and AC table 0, components
    // 2 and 3 with table 1 of each class.
    Huffman(out, 0x00, kLumDcCodelens, kLumDcSymbols);
    Huffman(out, 0x10, kLumAcCodelens, kLumAcSymbols);
    Huffman(out, 0x01, kChmDcCodelens, kChmDcSymbols);
    Huffman(out, 0x11, kChmAcCodelens, kChmAcSymbols);
    Segment(out, 0xDA, {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
    // No EOI is added, because the scan data already runs to the end of the source frame and
    // brings its own.
    out.insert(out.end(), f.scan.begin(), f.scan.end());
    return out;
}

// The quantization tables and scan data of a source JPEG, read apart from
// the packetiser's own parser.
struct JpegParts {
    std::vector<uint8_t> tables;
    std::vector<uint8_t> scan;
    uint16_t width = 0, height = 0;
};

// Walks the marker segments from just after SOI up to the scan. It takes only what RTP/JPEG has to
// preserve, in the layout DepacketiseJpeg uses, so both results can be compared directly.
JpegParts ReadJpeg(const std::vector<uint8_t>& j)
{
    JpegParts parts;
    size_t i = 2;
    while (i + 4 <= j.size()) {
        EXPECT_EQ(j[i], 0xFF);
        uint8_t m = j[i + 1];
        // The length includes its own two bytes but not the marker, hence the steps of 2 + len to
        // the next segment.
        size_t len = size_t(j[i + 2]) << 8 | j[i + 3];
        if (m == 0xDB) {
            // One DQT segment may hold several tables, each behind its own byte for size and id.
            // With two 8-bit tables len is 2 + 2 * 65 = 132 and the loop runs twice; the id bytes
            // are not copied.
            for (size_t t = i + 4; t < i + 2 + len;) {
                size_t size = (j[t] >> 4) ? 128 : 64;
                parts.tables.insert(parts.tables.end(), j.begin() + static_cast<long>(t + 1),
                                    j.begin() + static_cast<long>(t + 1 + size));
                t += 1 + size;
            }
        } else if (m == 0xC0) {
            // Byte i + 4 is the sample precision, so the height starts at i + 5.
            parts.height = static_cast<uint16_t>(j[i + 5] << 8 | j[i + 6]);
            parts.width = static_cast<uint16_t>(j[i + 7] << 8 | j[i + 8]);
        } else if (m == 0xDA) {
            // Entropy-coded data has no length field, so the rest of the frame, EOI included,
            // counts as scan and the walk ends here.
            parts.scan.assign(j.begin() + static_cast<long>(i + 2 + len), j.end());
            break;
        }
        i += 2 + len;
    }
    return parts;
}

// ------------------------------------------------------------------- video

enum class VideoCodec { H264, H265, Jpeg420 };

// The encodetype is the number the packetiser knows the codec by; codec selects the ffmpeg options
// and the depacketiser in the test. The two have to agree within a row.
struct VideoCase {
    const char* name;
    VideoCodec codec;
    int32_t encodetype;
    bool lengthField;  // units carry the 2-byte length (no custom data here)
};

class RtpVideo : public ::testing::TestWithParam<VideoCase> {};

// Encodes 20 pictures, pushes them one by one, checks the RTP headers, and rebuilds the stream
// from the payloads alone to compare it with what ffmpeg wrote.
TEST_P(RtpVideo, PacketsRebuildTheSourceStream)
{
    const VideoCase& c = GetParam();
    remuxel_test::TempDir dir("rtp");
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v", "20"};
    std::string path;
    switch (c.codec) {
    case VideoCodec::H264:
        args.insert(args.end(), {"-c:v", "libx264", "-g", "10", "-pix_fmt", "yuv420p"});
        path = dir.file("v.h264");
        break;
    case VideoCodec::H265:
        args.insert(args.end(), {"-c:v", "libx265", "-x265-params", "log-level=error:keyint=10", "-pix_fmt", "yuv420p"});
        path = dir.file("v.hevc");
        break;
    case VideoCodec::Jpeg420:
        // RTP/JPEG does not transmit Huffman tables and the receiver assumes the standard ones.
        // Without "-huffman default" the encoder could use tables of its own, and the rebuilt
        // frames would not decode to the same pictures.
        args.insert(args.end(), {"-c:v", "mjpeg", "-huffman", "default", "-q:v", "3", "-pix_fmt", "yuvj420p", "-f",
                                 "mjpeg"});
        path = dir.file("v.mjpeg");
        break;
    }
    args.push_back(path);
    ASSERT_TRUE(remuxel_test::ffmpeg(args));
    std::vector<sorvane_test::EsFrame> frames;
    if (c.encodetype == 3) {
        // Raw MJPEG: each frame from its SOI marker to the next one.
        std::vector<uint8_t> all = remuxel_test::readFile(path);
        std::vector<size_t> starts;
        // Inside a scan a data byte 0xFF is followed by a stuffed 0x00, so FF D8 FF does not turn
        // up in the picture data and marks a real frame start.
        for (size_t i = 0; i + 2 < all.size(); ++i)
            if (all[i] == 0xFF && all[i + 1] == 0xD8 && all[i + 2] == 0xFF)
                starts.push_back(i);
        for (size_t k = 0; k < starts.size(); ++k) {
            size_t end = k + 1 < starts.size() ? starts[k + 1] : all.size();
            sorvane_test::EsFrame f;
            f.bytes.assign(all.begin() + static_cast<long>(starts[k]), all.begin() + static_cast<long>(end));
            frames.push_back(std::move(f));
        }
    } else {
        frames = sorvane_test::CutFrames(path);
    }
    ASSERT_EQ(frames.size(), 20u);

    RtpSession s;
    SVRtpParam p = s.Get();
    EXPECT_EQ(p.max_rtp_packet_length, 1000);
    // The packetiser counts up before it writes, so the first packet carries 65531 and the sixth
    // one 0.
    p.rtp_sequence_number = 65530;  // the sequence number wraps on the way
    p.rtp_timestamp = 0xFFFFF000u;  // and so does the timestamp
    p.rtp_payload_type = 96;
    ASSERT_EQ(s.Set(p), SV_OK);

    std::vector<size_t> perFrame;
    for (const auto& f : frames) {
        // With the output-all flag off each block holds one packet, so the growth of the sink is
        // the number of packets this frame became.
        size_t before = s.sink.blocks.size();
        ASSERT_EQ(s.Push(VideoFrame(f.bytes, c.encodetype)), SV_OK);
        perFrame.push_back(s.sink.blocks.size() - before);
    }
    // Units expects the 2-byte length in front of each packet, Bare takes a block as the packet
    // itself. Choosing the wrong one shifts the fields that CheckStream reads.
    std::vector<Packet> packets = c.lengthField ? s.sink.Units() : s.sink.Bare();
    CheckStream(packets, 65531, 96, 1000);
    std::vector<uint32_t> offsets;
    // The frames were pushed without time stamps, so these steps come from frame_rate 25 alone.
    for (size_t i = 0; i < frames.size(); ++i)
        offsets.push_back(static_cast<uint32_t>(i * 3600));  // 40 ms at 90 kHz
    CheckFrames(packets, perFrame, 0xFFFFF000u, offsets);
    EXPECT_GT(packets.size(), frames.size()) << "large pictures were fragmented";

    const std::vector<uint8_t> source = remuxel_test::readFile(path);
    switch (c.codec) {
    case VideoCodec::H264:
        // RTP carries the units without start codes, so whether one had three or four bytes is
        // lost. Splitting the source and joining it again gives both sides the same form.
        EXPECT_EQ(rtp_test::JoinAnnexB(rtp_test::DepacketiseH264(packets)),
                  rtp_test::JoinAnnexB(rtp_test::SplitAnnexB(source)));
        break;
    case VideoCodec::H265: {
        // Compared unit by unit, so that a failure names the index and both sizes instead of
        // printing the whole stream.
        std::vector<std::vector<uint8_t>> got = rtp_test::DepacketiseH265(packets), want = rtp_test::SplitAnnexB(source);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], want[i]) << i << " " << got[i].size() << " " << want[i].size();
        break;
    }
    default: {
        std::vector<rtp_test::JpegFrame> got = rtp_test::DepacketiseJpeg(packets);
        ASSERT_EQ(got.size(), frames.size());
        std::vector<uint8_t> rebuilt;
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            JpegParts src = ReadJpeg(frames[i].bytes);
            EXPECT_EQ(got[i].type, 1) << "4:2:0";
            // A Q of 128 or more tells the receiver that the quantization tables travel in the
            // packets, and RebuildJpeg depends on that.
            EXPECT_EQ(got[i].q, 128);
            EXPECT_EQ(got[i].precision, 0);
            EXPECT_EQ(got[i].tables, src.tables);
            EXPECT_EQ(got[i].scan, src.scan);
            EXPECT_EQ(got[i].width8 * 8, src.width);
            EXPECT_EQ(got[i].height8 * 8, src.height);
            std::vector<uint8_t> j = RebuildJpeg(got[i]);
            rebuilt.insert(rebuilt.end(), j.begin(), j.end());
        }
        // The receiver's frames decode to the source pictures.
        ASSERT_TRUE(remuxel_test::writeFile(dir.file("rebuilt.mjpeg"), rebuilt));
        // Equal bytes above prove the transport; equal picture hashes also prove that the type,
        // size and tables from the RTP headers are enough to decode.
        EXPECT_EQ(patch_test::FrameHashes(dir.file("rebuilt.mjpeg"), "v", {"-f", "mjpeg"}),
                  patch_test::FrameHashes(path, "v", {"-f", "mjpeg"}));
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, RtpVideo,
                         ::testing::Values(VideoCase{"H264_FU_A", VideoCodec::H264, 2, true},
                                           VideoCase{"H265_FU", VideoCodec::H265, 12, false},
                                           VideoCase{"JPEG", VideoCodec::Jpeg420, 3, false}),
                         [](const ::testing::TestParamInfo<VideoCase>& info) { return info.param.name; });

// ------------------------------------------------------------------- audio

struct AudioCase {
    const char* name;
    int32_t encodetype;
    int rate;
    int bits;
    std::vector<std::string> codec;  // ffmpeg output options
    size_t chunk;                    // 0: cut by ffprobe's packets
    // The fraction stays exact where milliseconds do not: 1024 samples at 48 kHz are 64/3 ms.
    uint32_t durationNum, durationDen;  // frame duration in ms as a fraction
};

class RtpAudio : public ::testing::TestWithParam<AudioCase> {};

// The audio counterpart of the video test. Custom data is set throughout, so every payload is also
// checked behind a 3-byte prefix.
TEST_P(RtpAudio, PacketsRebuildTheSourceStream)
{
    const AudioCase& c = GetParam();
    remuxel_test::TempDir dir("rtpa");
    const std::string path = dir.file("a.bin");
    std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                                     "-ar", std::to_string(c.rate), "-ac", "1"};
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    args.push_back(path);
    ASSERT_TRUE(remuxel_test::ffmpeg(args));
    const std::vector<uint8_t> source = remuxel_test::readFile(path);
    std::vector<std::vector<uint8_t>> frames;
    if (c.chunk == 0) {
        for (auto& f : sorvane_test::CutFrames(path))
            frames.push_back(std::move(f.bytes));
    } else {
        // A tail shorter than one chunk is dropped, which is why the G.711 and PCM results are
        // compared with the pushed frames and not with the file.
        for (size_t at = 0; at + c.chunk <= source.size(); at += c.chunk)
            frames.emplace_back(source.begin() + static_cast<long>(at), source.begin() + static_cast<long>(at + c.chunk));
    }
    ASSERT_GT(frames.size(), 10u);

    RtpSession s;
    SVRtpParam p = s.Get();
    // Audio is refused while this is unset, whatever rate the frame itself states.
    p.rtp_audio_sample = c.rate;
    p.rtp_audio_payload_type = 97;
    p.rtp_audio_sequence_number = 100;
    p.rtp_audio_timestamp = 5000;
    const uint8_t custom[] = {0xA1, 0xA2, 0xA3};
    p.rtp_audio_custom_data = custom;
    p.rtp_audio_custom_data_length = 3;
    ASSERT_EQ(s.Set(p), SV_OK);

    std::vector<size_t> perFrame;
    for (const auto& f : frames) {
        size_t before = s.sink.blocks.size();
        ASSERT_EQ(s.Push(AudioFrame(f, c.encodetype, c.rate, c.bits)), SV_OK);
        perFrame.push_back(s.sink.blocks.size() - before);
    }
    // The argument is the number of custom bytes in front of each unit; it has to equal
    // rtp_audio_custom_data_length.
    std::vector<Packet> packets = s.sink.Units(3);
    CheckStream(packets, 101, 97, 1000);
    for (const Packet& pk : packets)
        EXPECT_EQ(pk.custom, std::vector<uint8_t>(custom, custom + 3));
    // Whole milliseconds of the frames so far, the fractions carried.
    std::vector<uint32_t> offsets;
    // Dividing after the multiplication keeps the remainder. For AAC frames 1, 2 and 3 start at
    // 21, 42 and 64 ms, which at 48 ticks per ms gives 1008, 2016 and 3072.
    for (size_t i = 0; i < frames.size(); ++i)
        offsets.push_back(static_cast<uint32_t>(i * c.durationNum / c.durationDen) * static_cast<uint32_t>(c.rate / 1000));
    CheckFrames(packets, perFrame, 5000, offsets);

    std::vector<uint8_t> rebuilt;
    std::vector<uint8_t> expected;
    for (const auto& f : frames)
        expected.insert(expected.end(), f.begin(), f.end());
    switch (c.encodetype) {
    case 26: {
        // The units are the raw blocks; wrapped in the source's own ADTS
        // headers they give the source file again.
        std::vector<std::vector<uint8_t>> units = rtp_test::DepacketiseAac(packets);
        ASSERT_EQ(units.size(), frames.size());
        for (size_t i = 0; i < units.size(); ++i) {
            // The seven header bytes of the source frame are reused, but the 13-bit frame length
            // is written anew from what arrived, so a lost or added byte cannot hide. It spans
            // three bytes: for a 200-byte unit the length 207 puts 0 in byte 3, 25 in byte 4 and 7
            // in the top bits of byte 5.
            std::vector<uint8_t> header(frames[i].begin(), frames[i].begin() + 7);
            size_t length = units[i].size() + 7;
            header[3] = static_cast<uint8_t>((header[3] & 0xFC) | (length >> 11));
            header[4] = static_cast<uint8_t>(length >> 3);
            header[5] = static_cast<uint8_t>((header[5] & 0x1F) | ((length & 7) << 5));
            rebuilt.insert(rebuilt.end(), header.begin(), header.end());
            rebuilt.insert(rebuilt.end(), units[i].begin(), units[i].end());
        }
        EXPECT_EQ(rebuilt, source);
        break;
    }
    case 31:
        for (const auto& f : rtp_test::DepacketiseMpegAudio(packets))
            rebuilt.insert(rebuilt.end(), f.begin(), f.end());
        EXPECT_EQ(rebuilt, source);
        break;
    default:
        for (const Packet& pk : packets)
            rebuilt.insert(rebuilt.end(), pk.payload.begin(), pk.payload.end());
        if (c.encodetype == 16) {
            // Network order on the wire; back to the file's little-endian samples.
            for (size_t i = 0; i + 1 < rebuilt.size(); i += 2)
                std::swap(rebuilt[i], rebuilt[i + 1]);
        }
        EXPECT_EQ(rebuilt, expected);
        break;
    }
}

// Chunk and duration belong together: 320 bytes are 320 samples or 40 ms of G.711, but 160 samples
// or 20 ms of 16-bit PCM.
INSTANTIATE_TEST_SUITE_P(
    Codecs, RtpAudio,
    ::testing::Values(AudioCase{"AAC", 26, 48000, 16, {"-c:a", "aac", "-b:a", "64k", "-f", "adts"}, 0, 64, 3},
                      AudioCase{"MPEG_audio_layer_2", 31, 48000, 16, {"-c:a", "mp2", "-b:a", "128k", "-f", "mp2"}, 0, 24, 1},
                      AudioCase{"G711_A_law", 14, 8000, 8, {"-c:a", "pcm_alaw", "-f", "alaw"}, 320, 40, 1},
                      AudioCase{"PCM_16", 16, 8000, 16, {"-c:a", "pcm_s16le", "-f", "s16le"}, 320, 20, 1}),
    [](const ::testing::TestParamInfo<AudioCase>& info) { return info.param.name; });

// ---------------------------------------------------------- edge behaviour

std::vector<uint8_t> Nal(uint8_t header, size_t bytes)
{
    // Neighbouring bytes of the pattern differ by 7, so no start code can arise inside the unit,
    // while a lost or swapped fragment changes the content. The header replaces byte 0, so `bytes`
    // has to be at least 1.
    std::vector<uint8_t> n(bytes);
    for (size_t i = 0; i < bytes; ++i)
        n[i] = static_cast<uint8_t>(i * 7 + 1);
    n[0] = header;
    return n;
}

// A unit of 1000 bytes leaves 1000 - 2 length - 12 header = 986 for the payload and 984 after the
// two FU bytes. The 2999 bytes behind the NAL header thus need three full fragments and one of 47.
TEST(RtpEdges, LargeH264UnitBecomesFuAPacketsOfAtMost998Bytes)
{
    RtpSession s;
    const std::vector<uint8_t> big = Nal(0x65, 3000), small = Nal(0x06, 30);
    ASSERT_EQ(s.Push(VideoFrame(patch_test::AnnexB({small, big}), 2)), SV_OK);
    std::vector<Packet> packets = s.sink.Units();
    ASSERT_EQ(packets.size(), 5u);  // the small unit alone, then 2999 bytes in 4 fragments
    EXPECT_EQ(packets[0].payload, small);
    EXPECT_FALSE(packets[0].marker);
    for (size_t k = 1; k < packets.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_LE(packets[k].payload.size() + 12, 998u);
        // The FU indicator keeps the upper three bits of the NAL header and puts type 28 in place
        // of its own: 0x65 becomes 0x7C. The original type 5 moves to the FU header.
        EXPECT_EQ(packets[k].payload[0], (0x65 & 0xE0) | 28);
        // Start bit on the first fragment, end bit on the last, so the four headers are 0x85,
        // 0x05, 0x05 and 0x45.
        const uint8_t expectedHeader = static_cast<uint8_t>((k == 1 ? 0x80 : 0) | (k == 4 ? 0x40 : 0) | 5);
        EXPECT_EQ(packets[k].payload[1], expectedHeader);
        EXPECT_EQ(packets[k].marker, k == 4);
    }
    EXPECT_EQ(packets[1].unitLength, 1000u) << "fragments fill the units";
    EXPECT_EQ(rtp_test::DepacketiseH264(packets), (std::vector<std::vector<uint8_t>>{small, big}));
}

TEST(RtpEdges, VideoClockWithoutFrameTimestamps)
{
    struct Case {
        uint32_t rate;
        std::vector<uint32_t> steps;
    };
    // At 30 frames a second a picture lasts 33 1/3 ms. Whole milliseconds with the rest carried
    // give 33, 33 and 34, so three steps add up to 9000 ticks or exactly 100 ms. Rate 0 is
    // expected to behave like 25.
    const Case cases[] = {{25, {3600, 3600, 3600, 3600}}, {30, {2970, 2970, 3060, 2970, 2970, 3060}}, {0, {3600, 3600}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        RtpSession s;
        const std::vector<uint8_t> frame = patch_test::AnnexB({Nal(0x41, 20)});
        // One frame more than there are steps, since a step is the distance between two frames.
        for (size_t i = 0; i <= c.steps.size(); ++i)
            ASSERT_EQ(s.Push(VideoFrame(frame, 2, c.rate)), SV_OK);
        std::vector<Packet> packets = s.sink.Units();
        ASSERT_EQ(packets.size(), c.steps.size() + 1);
        for (size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(packets[i + 1].timestamp - packets[i].timestamp, c.steps[i]) << i;
    }
}

TEST(RtpEdges, FrameTimestampsAndTheirSixteenBitWrap)
{
    RtpSession s;
    const std::vector<uint8_t> frame = patch_test::AnnexB({Nal(0x41, 20)});
    // Only the low 16 bits of the difference may count: 4 - 65500 is 40 modulo 65536, so the step
    // at the wrap is 3600 ticks like the others.
    const uint32_t stamps[] = {65460, 65500, 4, 44};  // 40 ms apart across the wrap
    for (uint32_t t : stamps)
        ASSERT_EQ(s.Push(VideoFrame(frame, 2, 25, t)), SV_OK);
    std::vector<Packet> packets = s.sink.Units();
    ASSERT_EQ(packets.size(), 4u);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(packets[i].timestamp - packets[i - 1].timestamp, 3600u) << i;
}

TEST(RtpEdges, AudioAndVideoClocksStartFromEachOther)
{
    RtpSession s;
    SVRtpParam p = s.Get();
    p.rtp_audio_sample = 8000;
    p.rtp_audio_timestamp = 16000;  // 2 s of 8 kHz
    ASSERT_EQ(s.Set(p), SV_OK);
    ASSERT_EQ(s.Push(AudioFrame(std::vector<uint8_t>(320, 0xD5), 14, 8000, 8)), SV_OK);
    ASSERT_EQ(s.Push(AudioFrame(std::vector<uint8_t>(320, 0xD5), 14, 8000, 8)), SV_OK);
    ASSERT_EQ(s.Push(VideoFrame(patch_test::AnnexB({Nal(0x65, 20)}), 2)), SV_OK);
    std::vector<Packet> packets = s.sink.Units();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].timestamp, 16000u);
    EXPECT_EQ(packets[1].timestamp, 16320u) << "40 ms of G.711 at 8 kHz";
    // The second audio packet stands at 16320 / 8 = 2040 ms, so the first video packet expects
    // 2040 * 90 = 183600. The audio has to be pushed first for this.
    EXPECT_EQ(packets[2].timestamp, 16320u / 8 * 90) << "video starts where the audio stands";
    EXPECT_NE(packets[2].ssrc, packets[0].ssrc);
}

TEST(RtpEdges, OutputAllFlagHandsOutTheWholeFrameAtOnce)
{
    RtpSession s;
    SVRtpParam p = s.Get();
    p.rtp_packet_output_all_flag = 1;
    ASSERT_EQ(s.Set(p), SV_OK);
    ASSERT_EQ(s.Push(VideoFrame(patch_test::AnnexB({Nal(0x65, 2500), Nal(0x06, 10)}), 2)), SV_OK);
    // Has to be an ASSERT, because blocks[0] is read next.
    ASSERT_EQ(s.sink.blocks.size(), 1u);
    std::vector<Packet> packets;
    ASSERT_TRUE(rtp_test::SplitUnits(s.sink.blocks[0], 0, &packets));
    // The first NAL has 2499 bytes after its header and takes three fragments of at most 984; the
    // small one makes the fourth packet.
    EXPECT_EQ(packets.size(), 4u);
    EXPECT_TRUE(packets.back().marker);
}

TEST(RtpEdges, CustomAndExtensionDataShapeEveryUnit)
{
    struct Case {
        const char* name;
        int32_t encodetype;
        std::vector<uint8_t> custom;
        std::vector<uint8_t> extension;
        bool lengthField;
    };
    // H.264 units carry the length field in each of these rows, H.265 ones only where custom data
    // is set. lengthField tells the test which way to read the blocks.
    const std::vector<Case> cases = {
        {"H.264 with custom data", 2, {1, 2, 3, 4, 5}, {}, true},
        {"H.264 with an extension", 2, {}, {9, 8, 7, 6, 5}, true},
        {"H.265 bare", 12, {}, {}, false},
        {"H.265 with custom data", 12, {0xEE}, {}, true},
        {"H.265 with both", 12, {0xEE, 0xEF}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RtpSession s;
        SVRtpParam p = s.Get();
        // data() of an empty vector may be any pointer, so absent data is passed as an explicit
        // null with length 0.
        p.rtp_custom_data = c.custom.empty() ? nullptr : c.custom.data();
        p.rtp_custom_data_length = static_cast<int32_t>(c.custom.size());
        p.rtp_extension_data = c.extension.empty() ? nullptr : c.extension.data();
        p.rtp_extension_data_length = static_cast<int32_t>(c.extension.size());
        ASSERT_EQ(s.Set(p), SV_OK);
        // One unit large enough to be fragmented and one tiny one, so both ways of packing meet
        // the extra data. H.265 needs two header bytes, H.264 one.
        std::vector<std::vector<uint8_t>> nals = {c.encodetype == 12 ? Nal(0x26, 2600) : Nal(0x65, 2600),
                                                  c.encodetype == 12 ? std::vector<uint8_t>{0x02, 0x01, 5, 6}
                                                                     : std::vector<uint8_t>{0x41, 5, 6}};
        ASSERT_EQ(s.Push(VideoFrame(patch_test::AnnexB(nals), c.encodetype)), SV_OK);
        std::vector<Packet> packets = c.lengthField ? s.sink.Units(c.custom.size()) : s.sink.Bare();
        ASSERT_GT(packets.size(), 3u);
        for (const Packet& pk : packets) {
            EXPECT_LE(pk.unitLength, 1000u);
            EXPECT_EQ(pk.custom, c.custom);
            EXPECT_EQ(pk.extension, !c.extension.empty());
            if (!c.extension.empty()) {
                std::vector<uint8_t> padded = c.extension;
                // An RTP extension is counted in 32-bit words, so it arrives filled up with zeros:
                // 5 bytes come back as 8, and 9 as 12.
                padded.resize((padded.size() + 3) / 4 * 4, 0);
                EXPECT_EQ(pk.extensionData, padded);
                EXPECT_EQ(pk.extensionProfile, 0);
            }
        }
        // The custom, length and extension bytes count towards the limit; the payload shrinks to
        // make room and the first fragment still fills the unit.
        EXPECT_EQ(packets.front().unitLength, 1000u);
        std::vector<std::vector<uint8_t>> back =
            c.encodetype == 12 ? rtp_test::DepacketiseH265(packets) : rtp_test::DepacketiseH264(packets);
        EXPECT_EQ(back, nals);
    }
}

TEST(RtpEdges, PacketLengthsThatLeaveNoRoomAreRefused)
{
    RtpSession s;
    SVRtpParam p = s.Get();
    const std::vector<uint8_t> custom(100, 0xCC);
    const std::vector<uint8_t> extension(40, 0xEE);
    p.rtp_custom_data = custom.data();
    p.rtp_custom_data_length = 100;
    p.rtp_extension_data = extension.data();
    p.rtp_extension_data_length = 40;
    // Unit: 100 custom + 2 length + 12 header + 44 extension = 158 before any payload.
    struct Case {
        int32_t length;
        SVResult expected;
    };
    // The limit lies at 158 + 16: 173 leaves 15 bytes and is refused, 174 leaves 16 and passes.
    // The accepted row has to stay last, because the refused ones expect the session still at its
    // defaults.
    const Case cases[] = {{158, SV_ERR_PARAM}, {150, SV_ERR_PARAM}, {173, SV_ERR_PARAM}, {-5, SV_ERR_PARAM},
                          {70000, SV_ERR_PARAM}, {174, SV_OK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        p.max_rtp_packet_length = c.length;
        // Changed along with the length, so that a refused block which was applied in part would
        // show up below.
        p.rtp_sequence_number = 7;
        EXPECT_EQ(s.Set(p), c.expected);
        SVRtpParam now = s.Get();
        if (c.expected != SV_OK) {
            EXPECT_EQ(now.max_rtp_packet_length, 1000) << "a refused block changes nothing";
            EXPECT_EQ(now.rtp_custom_data_length, 0);
            EXPECT_EQ(now.rtp_sequence_number, 0u);
        } else {
            EXPECT_EQ(now.max_rtp_packet_length, c.length);
        }
    }
    // At the smallest length every kind still moves forward.
    const std::vector<uint8_t> nal = Nal(0x65, 500);
    // At 174 a unit has 16 bytes for the payload and 14 after the two FU bytes, so even this NAL
    // of 500 bytes needs many fragments.
    ASSERT_EQ(s.Push(VideoFrame(patch_test::AnnexB({nal}), 2)), SV_OK);
    std::vector<Packet> packets = s.sink.Units(100);
    for (const Packet& pk : packets)
        EXPECT_LE(pk.unitLength, 174u);
    EXPECT_EQ(rtp_test::DepacketiseH264(packets), (std::vector<std::vector<uint8_t>>{nal}));
    // A longer extension set later would leave no room: refused, the old one stays.
    const std::vector<uint8_t> longer(60, 1);
    p.rtp_extension_data = longer.data();
    p.rtp_extension_data_length = 60;
    // 60 bytes plus the 4-byte extension header are 64, and 100 + 2 + 12 + 64 = 178 is more than
    // the whole unit of 174.
    EXPECT_EQ(s.Set(p), SV_ERR_PARAM);
    EXPECT_EQ(s.Get().rtp_extension_data_length, 40);
}

// Places refused frames between two good ones. A refusal has to leave no output and no trace in
// the sequence number or the clock, so the good frames must look like neighbours.
TEST(RtpEdges, FramesLargerThanTheAreaFailWholeAndLeaveTheSequenceAlone)
{
    RtpSession s;
    ASSERT_EQ(s.Push(VideoFrame(patch_test::AnnexB({Nal(0x65, 100)}), 2)), SV_OK);
    // 3.2 MB of slice data needs more than the 3 MiB area once headers are added.
    const std::vector<uint8_t> huge = patch_test::AnnexB({Nal(0x65, 3200000)});
    ASSERT_EQ(s.Push(VideoFrame(huge, 2)), SV_ERR_PARAM);
    // The same refusal for audio and MPEG-4 video cut as they lie.
    const std::vector<uint8_t> plain(3200000, 0x5A);
    SVFrameInfo mpeg4 = VideoFrame(plain, 1);
    ASSERT_EQ(s.Push(mpeg4), SV_ERR_PARAM);
    EXPECT_EQ(s.sink.blocks.size(), 1u) << "nothing of the refused frames went out";
    ASSERT_EQ(s.Push(VideoFrame(patch_test::AnnexB({Nal(0x41, 100)}), 2)), SV_OK);
    std::vector<Packet> packets = s.sink.Units();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[1].sequence, static_cast<uint16_t>(packets[0].sequence + 1));
    EXPECT_EQ(packets[1].timestamp - packets[0].timestamp, 3600u) << "the refused frames took no time";
}

// Builds the frame by hand, so that the table bytes, the restart interval and the scan are known
// exactly and every offset in the payload header can be worked out.
TEST(RtpEdges, JpegWithRestartMarkersAndTwoTableSegments)
{
    // SOI, two DQT segments of one table each, DRI, SOF0 4:2:0, SOS, scan, EOI.
    std::vector<uint8_t> j = {0xFF, 0xD8};
    // Each body is one byte for size and id followed by 64 entries; the bytes 0 are overwritten
    // below with ids 0 and 1.
    std::vector<uint8_t> t0(65, 0x10), t1(65, 0x20);
    t0[0] = 0x00;
    t1[0] = 0x01;
    Segment(j, 0xDB, t0);
    Segment(j, 0xDB, t1);
    Segment(j, 0xDD, {0x00, 0x08});
    // The size reads 0 * 256 + 240 = 240 high and 1 * 256 + 64 = 320 wide. The component bytes
    // give luma 0x22 and chroma 0x11, with table 1 for chroma.
    Segment(j, 0xC0, {8, 0, 240, 1, 64, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
    Segment(j, 0xDA, {3, 1, 0, 2, 0x11, 3, 0x11, 0, 63, 0});
    std::vector<uint8_t> scan(2500);
    // Values stop at 250, so no 0xFF can look like a marker before the EOI appended below.
    for (size_t i = 0; i < scan.size(); ++i)
        scan[i] = static_cast<uint8_t>(i % 251);
    scan.insert(scan.end(), {0xFF, 0xD9});
    j.insert(j.end(), scan.begin(), scan.end());

    RtpSession s;
    ASSERT_EQ(s.Push(VideoFrame(j, 3)), SV_OK);
    std::vector<Packet> packets = s.sink.Bare();
    ASSERT_GE(packets.size(), 3u);
    for (size_t k = 0; k < packets.size(); ++k) {
        SCOPED_TRACE(k);
        // Bytes 4 to 7 of the RTP/JPEG main header are type, Q, width and height in units of 8.
        // Restart markers add 64 to the type, so 1 becomes 65.
        EXPECT_EQ(packets[k].payload[4], 65) << "type 1 with restart markers";
        EXPECT_EQ(packets[k].payload[5], 128);
        EXPECT_EQ(packets[k].payload[6], 320 / 8);
        EXPECT_EQ(packets[k].payload[7], 240 / 8);
        EXPECT_EQ(packets[k].marker, k + 1 == packets.size());
    }
    std::vector<rtp_test::JpegFrame> frames = rtp_test::DepacketiseJpeg(packets);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].restartInterval, 8);
    // The id byte of each segment is skipped, since only the entries travel.
    std::vector<uint8_t> tables(t0.begin() + 1, t0.end());
    tables.insert(tables.end(), t1.begin() + 1, t1.end());
    EXPECT_EQ(frames[0].tables, tables) << "one table header of 128 bytes, both tables in order";
    EXPECT_EQ(frames[0].precision, 0);
    EXPECT_EQ(frames[0].scan, scan);
    // Full packets; the table header stands in the first one only.
    EXPECT_EQ(packets[0].payload.size(), 988u);
    EXPECT_EQ(packets[1].payload.size(), 988u);
    // Bytes 1 to 3 are the fragment offset into the scan. The first packet spent 8 bytes on the
    // main header, 4 on the restart header, 4 on the table header and 128 on tables, so the second
    // starts at 844.
    EXPECT_EQ(packets[1].payload[1] << 16 | packets[1].payload[2] << 8 | packets[1].payload[3], 988 - 12 - 4 - 128);
}

// Uses 16 by 16 pictures without DQT segments, so one packet holds the whole frame and the
// expected width and height bytes are 2.
TEST(RtpEdges, JpegTypeFollowsTheSampling)
{
    struct Case {
        const char* name;
        uint8_t luma, chroma;
        uint8_t type;
    };
    // 4:2:2 with chroma sampled once (type 0), 4:2:0 (type 1); what the
    // format cannot name keeps type 1.
    const Case cases[] = {{"4:2:2", 0x21, 0x11, 0}, {"4:2:0", 0x22, 0x11, 1}, {"chroma 1x2", 0x22, 0x12, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> j = {0xFF, 0xD8};
        Segment(j, 0xC0, {8, 0, 16, 0, 16, 3, 1, c.luma, 0, 2, c.chroma, 0, 3, c.chroma, 0});
        Segment(j, 0xDA, {3, 1, 0, 2, 0x11, 3, 0x11, 0, 63, 0});
        j.insert(j.end(), {1, 2, 3, 0xFF, 0xD9});
        RtpSession s;
        ASSERT_EQ(s.Push(VideoFrame(j, 3)), SV_OK);
        std::vector<Packet> packets = s.sink.Bare();
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0].payload[4], c.type);
        EXPECT_EQ(packets[0].payload[5], 0) << "no tables in the frame";
        EXPECT_EQ(packets[0].payload[6], 2);
        EXPECT_EQ(packets[0].payload[7], 2);
    }
}

TEST(RtpEdges, RefusedFrames)
{
    RtpSession s;
    const std::vector<uint8_t> bytes(100, 1);
    struct Case {
        const char* name;
        SVFrameInfo frame;
        SVResult expected;
    };
    // Each row is a frame that differs from an ordinary one in the named respect. The frames point
    // into `bytes` and `noScan`, which therefore have to live until the loop has pushed them.
    std::vector<Case> cases;
    cases.push_back({"null payload", VideoFrame(bytes, 2), SV_ERR_PARAM});
    cases.back().frame.frame_pointer = nullptr;
    cases.push_back({"zero length", VideoFrame(bytes, 2), SV_ERR_PARAM});
    cases.back().frame.frame_size = 0;
    cases.push_back({"MPEG-2 video", VideoFrame(bytes, 9), SV_ERR_UNSUPPORTED});
    cases.push_back({"extension data", VideoFrame(bytes, 2), SV_ERR_UNSUPPORTED});
    cases.back().frame.frame_type = SV_FRAME_EXTENSION;
    // The payload is 100 bytes of value 1, so no 00 00 01 can be found in it.
    cases.push_back({"H.264 without a start code", VideoFrame(bytes, 2), SV_ERR_UNSUPPORTED});
    const std::vector<uint8_t> noScan = {0xFF, 0xD8, 0xFF, 0xD9};
    cases.push_back({"JPEG without a start of scan", VideoFrame(noScan, 3), SV_ERR_PARAM});
    // The frame says 8000 Hz, but the session's rtp_audio_sample is not yet set, and that is what
    // counts. This row has to run before the Set below.
    cases.push_back({"audio without a sample rate", AudioFrame(bytes, 14, 8000, 8), SV_ERR_PARAM});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s.Push(c.frame), c.expected);
    }
    SVRtpParam p = s.Get();
    p.rtp_audio_sample = 8000;
    ASSERT_EQ(s.Set(p), SV_OK);
    // The 1493 bytes and the 7-byte ADTS header make 1500. The sizes matter for the expected code:
    // audio that is too long answers SV_ERR_MEMORY, where the odd PCM length answers SV_ERR_PARAM.
    const std::vector<uint8_t> odd(101, 1), aac = patch_test::MakeAdts(std::vector<uint8_t>(1493, 1)),
                               mpa(1496, 1);
    std::vector<Case> audio;
    audio.push_back({"odd PCM length", AudioFrame(odd, 16, 8000, 16), SV_ERR_PARAM});
    audio.push_back({"AAC of 1500 bytes", AudioFrame(aac, 26, 8000, 16), SV_ERR_MEMORY});
    audio.push_back({"MPEG audio of 1496 bytes", AudioFrame(mpa, 31, 8000, 16), SV_ERR_MEMORY});
    for (const Case& c : audio) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s.Push(c.frame), c.expected);
    }
    // Covers both loops: not one of the refusals let a packet out.
    EXPECT_TRUE(s.sink.blocks.empty());
    EXPECT_EQ(SV_InputFrame(s.handle, nullptr), SV_ERR_PARAM);

    // No header to write, no tailer to end: both answer 3, delivered packets stay.
    EXPECT_EQ(SV_CreateHeader(s.handle, nullptr), SV_ERR_PARAM);
    SVHeaderInfo header{};
    EXPECT_EQ(SV_CreateHeader(s.handle, &header), SV_OK);
    EXPECT_EQ(SV_CreateTailer(s.handle), SV_ERR_PARAM);

    const SVCapacityEntry* list = nullptr;
    int32_t count = 0;
    ASSERT_EQ(SV_GetPacketCapacity(s.handle, SV_CAPACITY_VIDEO, &list, &count), SV_OK);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(list[1].encodetype, 12u);
    ASSERT_EQ(SV_GetPacketCapacity(s.handle, SV_CAPACITY_AUDIO, &list, &count), SV_OK);
    ASSERT_EQ(count, 5);
    EXPECT_EQ(list[4].encodetype, 7u);
    // A kind other than video or audio is refused and does not return an empty list.
    EXPECT_EQ(SV_GetPacketCapacity(s.handle, 5, &list, &count), SV_ERR_PARAM);
}

TEST(RtpSettings, RoundTripThroughGetAndSet)
{
    RtpSession s;
    SVRtpParam p = s.Get();
    EXPECT_EQ(p.size, sizeof(SVRtpParam));
    EXPECT_EQ(p.max_rtp_packet_length, 1000);
    EXPECT_EQ(p.rtp_custom_data, nullptr);
    const uint8_t custom[] = {1, 2, 3};
    const uint8_t ext[] = {4, 5, 6, 7, 8};
    p.max_rtp_packet_length = 1400;
    p.rtp_sequence_number = 0x12345;  // 16 bits kept
    p.rtp_timestamp = 777;
    p.rtp_ssrc = 0xCAFEBABE;
    p.rtp_audio_sample = 16000;
    p.rtp_payload_type = 96;
    p.rtp_custom_data = custom;
    p.rtp_custom_data_length = 3;
    p.rtp_extension_data = ext;
    p.rtp_extension_data_length = 5;
    p.rtp_packet_output_all_flag = 1;
    p.rtp_audio_payload_type = 8;
    p.rtp_audio_sequence_number = 9;
    p.rtp_audio_timestamp = 10;
    p.rtp_audio_ssrc = 11;
    ASSERT_EQ(s.Set(p), SV_OK);

    SVRtpParam q = s.Get();
    EXPECT_EQ(q.max_rtp_packet_length, 1400);
    EXPECT_EQ(q.rtp_sequence_number, 0x2345u);
    EXPECT_EQ(q.rtp_timestamp, 777u);
    EXPECT_EQ(q.rtp_ssrc, 0xCAFEBABEu);
    EXPECT_EQ(q.rtp_audio_sample, 16000);
    EXPECT_EQ(q.rtp_payload_type, 96);
    ASSERT_EQ(q.rtp_custom_data_length, 3);
    EXPECT_EQ(std::vector<uint8_t>(q.rtp_custom_data, q.rtp_custom_data + 3), std::vector<uint8_t>(custom, custom + 3));
    // Later tests and callers may free their buffers after Set because of this. The pointers from
    // Get lead into the packetiser, not to the caller's arrays.
    EXPECT_NE(q.rtp_custom_data, custom) << "the packetiser keeps its own copy";
    ASSERT_EQ(q.rtp_extension_data_length, 5);
    EXPECT_EQ(std::vector<uint8_t>(q.rtp_extension_data, q.rtp_extension_data + 5), std::vector<uint8_t>(ext, ext + 5));
    EXPECT_EQ(q.rtp_packet_output_all_flag, 1);
    EXPECT_EQ(q.rtp_audio_payload_type, 8);
    EXPECT_EQ(q.rtp_audio_sequence_number, 9u);
    EXPECT_EQ(q.rtp_audio_timestamp, 10u);
    EXPECT_EQ(q.rtp_audio_ssrc, 11u);

    // Setting back what Get handed out (pointers into the packetiser) keeps the bytes.
    ASSERT_EQ(s.Set(q), SV_OK);
    SVRtpParam r = s.Get();
    EXPECT_EQ(std::vector<uint8_t>(r.rtp_custom_data, r.rtp_custom_data + 3), std::vector<uint8_t>(custom, custom + 3));
    EXPECT_EQ(std::vector<uint8_t>(r.rtp_extension_data, r.rtp_extension_data + 5), std::vector<uint8_t>(ext, ext + 5));

    // Custom data of 128 bytes and audio custom data of 5 are refused; the old ones stay.
    const std::vector<uint8_t> long128(128, 1), long5(5, 1);
    r.rtp_custom_data = long128.data();
    r.rtp_custom_data_length = 128;
    r.rtp_audio_custom_data = long5.data();
    r.rtp_audio_custom_data_length = 5;
    // Unlike a length that leaves no room, oversized custom data does not fail the call: Set
    // answers SV_OK and keeps the earlier data. A caller that needs to know has to read the length
    // back.
    ASSERT_EQ(s.Set(r), SV_OK);
    EXPECT_EQ(s.Get().rtp_custom_data_length, 3);

    // Blocks too small, null blocks, other parameter types.
    uint32_t size = 71;
    EXPECT_EQ(SV_GetParam(s.handle, 0, &r, &size), SV_ERR_PARAM);
    EXPECT_EQ(SV_SetParam(s.handle, 0, &r, 71), SV_ERR_PARAM);
    EXPECT_EQ(SV_SetParam(s.handle, 0, nullptr, sizeof r), SV_ERR_PARAM);
    size = sizeof r;
    // Another parameter type is no error for Get, but the size comes back as 0. The result alone
    // does not tell whether the block was filled.
    EXPECT_EQ(SV_GetParam(s.handle, 1, &r, &size), SV_OK);
    EXPECT_EQ(size, 0u);
}

TEST(RtpSettings, SsrcsComeFromASeededGeneratorNotFromRand)
{
    // A program that seeds the C library's generator the same way in every
    // run must still get streams that differ from run to run.
    std::srand(1);
    std::set<uint32_t> fromRand;
    for (int i = 0; i < 64; ++i)
        fromRand.insert(static_cast<uint32_t>(std::rand()));
    // Seeding again replays the same sequence. If the packetiser drew from rand, the 32 SSRCs of
    // the sixteen sessions would lie within the 64 values collected above.
    std::srand(1);
    std::set<uint32_t> ssrcs;
    for (int i = 0; i < 16; ++i) {
        RtpSession s;
        SVRtpParam p = s.Get();
        ssrcs.insert(p.rtp_ssrc);
        ssrcs.insert(p.rtp_audio_ssrc);
        EXPECT_EQ(fromRand.count(p.rtp_ssrc), 0u);
    }
    // Sixteen sessions with a video and an audio SSRC each: a set of 32 means no two are equal,
    // within a session or between sessions.
    EXPECT_EQ(ssrcs.size(), 32u);
}

}  // namespace
