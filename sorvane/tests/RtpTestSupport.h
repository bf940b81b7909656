// Test-side RTP reading: output units split into custom data, length field
// and packet; the RTP header (RFC 3550); and depacketisers written from the
// payload format RFCs (H.264 6184, H.265 7798, JPEG 2435, AAC 3640, MPEG
// audio 2250) that rebuild the stream the packets carry.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "SorvaneAPI.h"

namespace rtp_test {

// Turns the packetiser's output blocks back into the streams they carry, so tests can compare them
// with what went in. Sink gathers blocks through the C output callback, Units or Bare turns them
// into Packet records by way of ParseRtp, and the depacketiser for the payload format walks those
// records to rebuild NAL units, JPEG frames or audio units. ParseRtp and SplitUnits report broken
// framing by returning false, while the later stages record non-fatal gtest failures and carry on.
// The depacketisers neither sort nor look at sequence numbers, so packets must be passed in
// sending order.
struct Packet {
    std::vector<uint8_t> custom;
    // True for units cut by SplitUnits, which reads a length field; Bare leaves it false.
    bool hadLength = false;
    uint8_t version = 0;
    bool padding = false, extension = false, marker = false;
    uint8_t csrcCount = 0;
    uint8_t payloadType = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    uint16_t extensionProfile = 0;
    std::vector<uint8_t> extensionData;  // as carried, whole words
    std::vector<uint8_t> payload;
    size_t unitLength = 0;  // custom + length field + packet
};

// Reads multi-byte fields high byte first. Fields are stored as they are read, so a false return,
// for instance on fewer than 12 bytes or an extension running past n, can leave out partly filled.
// CSRC entries are stepped over, not kept.
inline bool ParseRtp(const uint8_t* p, size_t n, Packet* out)
{
    if (n < 12)
        return false;
    out->version = p[0] >> 6;
    out->padding = (p[0] & 0x20) != 0;
    out->extension = (p[0] & 0x10) != 0;
    out->csrcCount = p[0] & 0x0F;
    out->marker = (p[1] & 0x80) != 0;
    out->payloadType = p[1] & 0x7F;
    out->sequence = static_cast<uint16_t>(p[2] << 8 | p[3]);
    out->timestamp = uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
    out->ssrc = uint32_t(p[8]) << 24 | uint32_t(p[9]) << 16 | uint32_t(p[10]) << 8 | p[11];
    // The fixed header takes 12 bytes and each CSRC entry 4, so two entries put the extension or
    // the payload at byte 20.
    size_t at = 12 + 4u * out->csrcCount;
    if (out->extension) {
        if (at + 4 > n)
            return false;
        out->extensionProfile = static_cast<uint16_t>(p[at] << 8 | p[at + 1]);
        // The count is in 32-bit words and leaves out the extension's own 4-byte header: a count
        // of 2 means 8 data bytes and moves the payload on by 12.
        size_t words = static_cast<size_t>(p[at + 2] << 8 | p[at + 3]);
        if (at + 4 + words * 4 > n)
            return false;
        out->extensionData.assign(p + at + 4, p + at + 4 + words * 4);
        at += 4 + words * 4;
    }
    size_t end = n;
    if (out->padding) {
        // The last byte holds the padding size and counts itself. In a 100-byte packet with a
        // 12-byte header and a last byte of 4, the payload is bytes 12 to 95.
        if (p[n - 1] > n - at)
            return false;
        end -= p[n - 1];
    }
    if (at > end)
        return false;
    out->payload.assign(p + at, p + end);
    return true;
}

// Splits a run of units [custom][length][packet]; false on a broken unit.
inline bool SplitUnits(const std::vector<uint8_t>& bytes, size_t customLength, std::vector<Packet>* out)
{
    // Nothing in the bytes marks the custom data, so customLength must equal what was really
    // written in front of each unit. Empty input gives true and no units; after a false return,
    // the units read before the broken one are still in out.
    size_t at = 0;
    while (at < bytes.size()) {
        Packet pk;
        if (at + customLength + 2 > bytes.size())
            return false;
        pk.custom.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + customLength));
        at += customLength;
        // The length covers the RTP packet alone. With 4 custom bytes and a field of 00 64, the
        // packet is 100 bytes and unitLength becomes 106.
        size_t length = static_cast<size_t>(bytes[at] << 8 | bytes[at + 1]);
        at += 2;
        if (at + length > bytes.size() || !ParseRtp(bytes.data() + at, length, &pk))
            return false;
        pk.hadLength = true;
        pk.unitLength = customLength + 2 + length;
        at += length;
        out->push_back(std::move(pk));
    }
    return true;
}

// Collects what the RTP packetiser hands out, one block per call.
struct Sink {
    std::vector<std::vector<uint8_t>> blocks;
    // Static so that it fits a C callback; the Sink comes back through user. The bytes are copied,
    // so a recorded block does not depend on the caller's buffer after the return.
    static int32_t Output(const SVOutputData* block, void* user)
    {
        EXPECT_EQ(block->size, sizeof(SVOutputData));
        EXPECT_EQ(block->offset_type, 1u);
        EXPECT_EQ(block->offset, 0);
        EXPECT_EQ(block->offset32, 0u);
        static_cast<Sink*>(user)->blocks.emplace_back(block->data, block->data + block->length);
        return 0;
    }
    // The parameters carry this Sink's address, so the Sink must stay alive and in place for as
    // long as the callback can run.
    SVCreateParam Param()
    {
        SVCreateParam p{};
        p.size = sizeof(SVCreateParam);
        p.user = this;
        p.output = &Output;
        return p;
    }
    // Every block as one unit with a length field.
    std::vector<Packet> Units(size_t customLength = 0) const
    {
        std::vector<Packet> out;
        for (const auto& b : blocks) {
            std::vector<Packet> one;
            EXPECT_TRUE(SplitUnits(b, customLength, &one));
            // Block boundaries are part of the check: two good units handed out in a single block
            // would parse, but fail here.
            EXPECT_EQ(one.size(), 1u) << "one unit per block";
            out.insert(out.end(), one.begin(), one.end());
        }
        return out;
    }
    // Every block as one bare RTP packet.
    std::vector<Packet> Bare() const
    {
        std::vector<Packet> out;
        for (const auto& b : blocks) {
            Packet pk;
            EXPECT_TRUE(ParseRtp(b.data(), b.size(), &pk));
            // There is no custom data or length field in this form, so the unit is just the
            // packet.
            pk.unitLength = b.size();
            out.push_back(std::move(pk));
        }
        return out;
    }
};

// ------------------------------------------------------------- NAL streams

// The NAL units of an Annex-B stream (3- or 4-byte start codes), written
// apart from the library's own scanner.
inline std::vector<std::vector<uint8_t>> SplitAnnexB(const std::vector<uint8_t>& s)
{
    // The two lists run in parallel: NAL unit k spans starts[k] to codes[k + 1], and the last one
    // runs to the end of the stream. Both are needed because a start code may be 3 or 4 bytes
    // long.
    std::vector<size_t> starts;  // first byte after each start code
    std::vector<size_t> codes;   // first byte of each start code
    for (size_t i = 0; i + 2 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            // A zero just before 00 00 01 counts as part of a 4-byte code, otherwise it would be
            // left on the tail of the previous NAL unit. In AA 00 00 00 01 65 the match is at
            // index 2, the code begins at 1 and the NAL unit at 5.
            codes.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
            starts.push_back(i + 3);
            i += 2;
        }
    }
    std::vector<std::vector<uint8_t>> nals;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? codes[k + 1] : s.size();
        nals.emplace_back(s.begin() + static_cast<long>(starts[k]), s.begin() + static_cast<long>(end));
    }
    return nals;
}

// Puts a 4-byte start code before each unit whatever the source used, so splitting and rejoining a
// stream brings mixed start codes to one form that can be compared byte for byte.
inline std::vector<uint8_t> JoinAnnexB(const std::vector<std::vector<uint8_t>>& nals)
{
    std::vector<uint8_t> out;
    for (const auto& n : nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), n.begin(), n.end());
    }
    return out;
}

// RFC 6184: single NAL unit packets and FU-A; the NAL header of a fragmented
// unit is rebuilt from the FU indicator (F, NRI) and the FU header (type).
inline std::vector<std::vector<uint8_t>> DepacketiseH264(const std::vector<Packet>& packets)
{
    std::vector<std::vector<uint8_t>> nals;
    // Holds the unit being rebuilt across packets; it is meaningful only while inFu is set.
    std::vector<uint8_t> fu;
    bool inFu = false;
    for (const Packet& p : packets) {
        if (p.payload.empty()) {
            ADD_FAILURE() << "empty payload";
            continue;
        }
        uint8_t type = p.payload[0] & 0x1F;
        if (type >= 1 && type <= 23) {
            EXPECT_FALSE(inFu) << "single NAL unit inside a fragmented one";
            nals.push_back(p.payload);
        } else if (type == 28) {
            EXPECT_GE(p.payload.size(), 3u);
            uint8_t header = p.payload[1];
            bool start = (header & 0x80) != 0, end = (header & 0x40) != 0;
            EXPECT_EQ(header & 0x20, 0) << "reserved bit";
            if (start) {
                EXPECT_FALSE(inFu);
                // The fragmented unit's own header byte is not sent, so it is put together here.
                // Indicator 0x7C and FU header 0x85 give 0x60 | 0x05 = 0x65, a type 5 unit with
                // its NRI bits kept.
                fu.assign(1, static_cast<uint8_t>((p.payload[0] & 0xE0) | (header & 0x1F)));
                inFu = true;
            }
            EXPECT_TRUE(inFu) << "fragment without a start";
            // The indicator and the FU header are packet framing and are left out; the start
            // fragment has already supplied the real header byte.
            fu.insert(fu.end(), p.payload.begin() + 2, p.payload.end());
            if (end) {
                nals.push_back(fu);
                inFu = false;
            }
        } else {
            ADD_FAILURE() << "unexpected NAL type " << int(type);
        }
    }
    EXPECT_FALSE(inFu) << "unfinished fragmented unit";
    return nals;
}

// RFC 7798: single NAL unit packets and FU (type 49) with a 3-byte header.
inline std::vector<std::vector<uint8_t>> DepacketiseH265(const std::vector<Packet>& packets)
{
    std::vector<std::vector<uint8_t>> nals;
    std::vector<uint8_t> fu;
    bool inFu = false;
    for (const Packet& p : packets) {
        if (p.payload.size() < 2) {
            ADD_FAILURE() << "short payload";
            continue;
        }
        // H.265 has a 2-byte NAL header with the type in bits 1 to 6 of the first byte, hence the
        // shift before the mask.
        uint8_t type = (p.payload[0] >> 1) & 0x3F;
        if (type == 49) {
            EXPECT_GE(p.payload.size(), 4u);
            uint8_t header = p.payload[2];
            bool start = (header & 0x80) != 0, end = (header & 0x40) != 0;
            if (start) {
                EXPECT_FALSE(inFu);
                uint8_t realType = header & 0x3F;
                // Bits 0 and 7 of the first byte are kept and the type between them is replaced;
                // the second byte passes through unchanged. A first byte of 0x62 with FU header
                // 0x93 gives type 19 and a rebuilt first byte of 0x26.
                fu = {static_cast<uint8_t>((p.payload[0] & 0x81) | (realType << 1)), p.payload[1]};
                inFu = true;
            }
            EXPECT_TRUE(inFu);
            fu.insert(fu.end(), p.payload.begin() + 3, p.payload.end());
            if (end) {
                nals.push_back(fu);
                inFu = false;
            }
        } else {
            EXPECT_LT(type, 48) << "aggregation packets are not sent";
            EXPECT_FALSE(inFu);
            nals.push_back(p.payload);
        }
    }
    EXPECT_FALSE(inFu);
    return nals;
}

// ------------------------------------------------------------------- JPEG

struct JpegFrame {
    // Header bytes as sent. Width and height are in units of 8 pixels, so 80 and 60 mean 640 by
    // 480.
    uint8_t type = 0, q = 0, width8 = 0, height8 = 0;
    bool restart = false;
    uint16_t restartInterval = 0;
    // Precision and tables are filled only when q is 128 or more; otherwise they stay zero and
    // empty.
    uint8_t precision = 0;
    std::vector<uint8_t> tables;
    std::vector<uint8_t> scan;
};

// RFC 2435: main header, restart header for types 64-127, quantization
// table header in the packet at offset 0 when Q is 128 or more; the scan
// fragments placed at their offsets. One frame per marker bit.
inline std::vector<JpegFrame> DepacketiseJpeg(const std::vector<Packet>& packets)
{
    std::vector<JpegFrame> frames;
    JpegFrame cur;
    bool open = false;
    for (const Packet& p : packets) {
        const std::vector<uint8_t>& b = p.payload;
        if (b.size() < 8) {
            ADD_FAILURE() << "short JPEG payload";
            continue;
        }
        // A 24-bit position within the scan data, headers not counted. Zero also serves as the
        // sign that a new frame begins.
        size_t offset = size_t(b[1]) << 16 | size_t(b[2]) << 8 | b[3];
        size_t at = 8;
        if (offset == 0) {
            EXPECT_FALSE(open) << "a new frame before the marker";
            cur = JpegFrame();
            cur.type = b[4];
            cur.q = b[5];
            cur.width8 = b[6];
            cur.height8 = b[7];
            open = true;
        }
        EXPECT_TRUE(open);
        // Type and Q must repeat unchanged in each fragment, since they decide which extra headers
        // follow the first 8 bytes.
        EXPECT_EQ(b[4], cur.type);
        EXPECT_EQ(b[5], cur.q);
        // Unlike the table header, this one is expected in every fragment, so its 4 bytes must be
        // skipped each time or they would land in the scan.
        if (b[4] >= 64 && b[4] < 128) {
            EXPECT_GE(b.size(), at + 4);
            cur.restart = true;
            cur.restartInterval = static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
            EXPECT_EQ(b[at + 2], 0xFF);
            EXPECT_EQ(b[at + 3], 0xFF);
            at += 4;
        }
        if (offset == 0 && b[5] >= 128) {
            EXPECT_EQ(b[at], 0) << "MBZ";
            cur.precision = b[at + 1];
            size_t length = size_t(b[at + 2]) << 8 | b[at + 3];
            at += 4;
            EXPECT_LE(at + length, b.size());
            cur.tables.assign(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + length));
            at += length;
        }
        EXPECT_EQ(offset, cur.scan.size()) << "fragments in order without gaps";
        cur.scan.insert(cur.scan.end(), b.begin() + static_cast<long>(at), b.end());
        if (p.marker) {
            frames.push_back(cur);
            open = false;
        }
    }
    EXPECT_FALSE(open);
    return frames;
}

// ------------------------------------------------------------------- audio

// RFC 3640 (AAC-hbr): AU-headers-length, 16-bit AU headers (13-bit size,
// 3-bit index), then the units; a unit larger than the packet comes in
// fragments, each with the whole unit's header, the last one marked.
inline std::vector<std::vector<uint8_t>> DepacketiseAac(const std::vector<Packet>& packets)
{
    std::vector<std::vector<uint8_t>> units;
    std::vector<uint8_t> fragment;
    size_t fragmentSize = 0;
    for (const Packet& p : packets) {
        const std::vector<uint8_t>& b = p.payload;
        size_t bits = size_t(b[0]) << 8 | b[1];
        EXPECT_EQ(bits % 16, 0u);
        size_t count = bits / 16;
        std::vector<size_t> sizes;
        for (size_t i = 0; i < count; ++i) {
            // The size is in the top 13 bits: a header of 0x0C80 gives 400 bytes with index 0.
            uint16_t h = static_cast<uint16_t>(b[2 + 2 * i] << 8 | b[3 + 2 * i]);
            EXPECT_EQ(h & 7, 0) << "index and index-delta 0";
            sizes.push_back(h >> 3);
        }
        size_t at = 2 + 2 * count;
        size_t data = b.size() - at;
        size_t sum = 0;
        for (size_t s : sizes)
            sum += s;
        // One unit announced as larger than the bytes present must be a piece. A 3000-byte unit
        // sent as 1400, 1400 and 200 bytes announces 3000 each time, so the last piece also comes
        // through here and its marker closes the unit.
        if (count == 1 && sizes[0] > data) {
            // A fragment of one unit.
            if (fragment.empty())
                fragmentSize = sizes[0];
            EXPECT_EQ(sizes[0], fragmentSize);
            fragment.insert(fragment.end(), b.begin() + static_cast<long>(at), b.end());
            if (p.marker) {
                EXPECT_EQ(fragment.size(), fragmentSize);
                units.push_back(fragment);
                fragment.clear();
            }
            continue;
        }
        if (!fragment.empty()) {
            fragment.insert(fragment.end(), b.begin() + static_cast<long>(at), b.end());
            EXPECT_EQ(fragment.size(), fragmentSize);
            units.push_back(fragment);
            fragment.clear();
            EXPECT_TRUE(p.marker);
            continue;
        }
        // Whole units must fill the packet exactly, so the cuts below use up the data with no
        // bytes left over.
        EXPECT_EQ(sum, data);
        EXPECT_TRUE(p.marker) << "whole units are marked";
        for (size_t s : sizes) {
            units.emplace_back(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + s));
            at += s;
        }
    }
    EXPECT_TRUE(fragment.empty());
    return units;
}

// RFC 2250 MPEG audio: MBZ and the fragment offset, then the frame bytes.
inline std::vector<std::vector<uint8_t>> DepacketiseMpegAudio(const std::vector<Packet>& packets)
{
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> cur;
    for (const Packet& p : packets) {
        const std::vector<uint8_t>& b = p.payload;
        EXPECT_GE(b.size(), 5u);
        EXPECT_EQ(b[0], 0);
        EXPECT_EQ(b[1], 0);
        size_t offset = size_t(b[2]) << 8 | b[3];
        // The offset must equal the bytes gathered so far: if the first packet brings 1000 frame
        // bytes, the next must say 1000. Clearing cur at the marker makes the next frame start
        // from 0 again.
        EXPECT_EQ(offset, cur.size());
        cur.insert(cur.end(), b.begin() + 4, b.end());
        if (p.marker) {
            frames.push_back(cur);
            cur.clear();
        }
    }
    EXPECT_TRUE(cur.empty());
    return frames;
}

}  // namespace rtp_test
