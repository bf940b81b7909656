// Test-side reading of MPEG program streams: a walker that moves from one
// structure to the next by the lengths the stream declares (as a demuxer
// does), PES header fields, and the MPEG-2 CRC-32 computed here, apart from
// the library's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SorvaneAPI.h"
#include "SorvaneTestSupport.h"

namespace ps_test {

constexpr uint32_t kPackCode = 0xBA;
constexpr uint32_t kSystemCode = 0xBB;
constexpr uint32_t kMapCode = 0xBC;

inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t Be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// CRC-32 of ISO/IEC 13818-1 sections: 0x04C11DB7, most significant bit first,
// initial all ones, no final inversion.
inline uint32_t MpegCrc(const uint8_t* data, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= uint32_t(data[i]) << 24;
        for (int k = 0; k < 8; ++k)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    }
    return c;
}

// One structure of the stream: a pack header, system header, map or PES packet.
struct PsUnit {
    uint8_t code = 0;  // the byte after 00 00 01
    size_t at = 0;
    std::vector<uint8_t> bytes;
};

// Walks the stream by declared lengths. Every unit must start with a start
// code exactly where the previous one ended.
inline std::vector<PsUnit> WalkPs(const std::vector<uint8_t>& ps)
{
    std::vector<PsUnit> units;
    size_t at = 0;
    while (at < ps.size()) {
        if (at + 6 > ps.size() || ps[at] != 0 || ps[at + 1] != 0 || ps[at + 2] != 1) {
            ADD_FAILURE() << "no start code at " << at;
            break;
        }
        PsUnit u;
        u.code = ps[at + 3];
        u.at = at;
        size_t len;
        if (u.code == kPackCode) {
            if (at + 14 > ps.size()) {
                ADD_FAILURE() << "short pack header at " << at;
                break;
            }
            len = 14 + (ps[at + 13] & 7);
        } else {
            len = 6 + Be16(&ps[at + 4]);
        }
        if (at + len > ps.size()) {
            ADD_FAILURE() << "unit at " << at << " runs past the end";
            break;
        }
        u.bytes.assign(ps.begin() + static_cast<long>(at), ps.begin() + static_cast<long>(at + len));
        units.push_back(std::move(u));
        at += len;
    }
    return units;
}

inline std::string Codes(const std::vector<PsUnit>& units)
{
    std::string s;
    for (const PsUnit& u : units) {
        char b[4];
        snprintf(b, sizeof b, "%02X", u.code);
        if (!s.empty())
            s += ' ';
        s += b;
    }
    return s;
}

// The SCR base of a pack header.
inline uint64_t PackScr(const std::vector<uint8_t>& h)
{
    return (uint64_t((h[4] >> 3) & 7) << 30) | (uint64_t(h[4] & 3) << 28) | (uint64_t(h[5]) << 20) |
           (uint64_t(h[6] >> 3) << 15) | (uint64_t(h[6] & 3) << 13) | (uint64_t(h[7]) << 5) | (h[8] >> 3);
}

struct PesFields {
    uint8_t streamId = 0;
    bool hasPts = false, hasDts = false;
    uint64_t pts = 0, dts = 0;
    size_t headerLength = 0;
    std::vector<uint8_t> payload;
};

inline PesFields ReadPesUnit(const PsUnit& u)
{
    PesFields f;
    const std::vector<uint8_t>& b = u.bytes;
    f.streamId = u.code;
    EXPECT_GE(b.size(), 9u);
    uint8_t flags = b[7];
    f.headerLength = 9 + b[8];
    EXPECT_LE(f.headerLength, b.size());
    f.hasPts = (flags & 0x80) != 0;
    f.hasDts = (flags & 0x40) != 0;
    if (f.hasPts)
        f.pts = sorvane_test::ReadTimeField(&b[9]);
    if (f.hasDts)
        f.dts = sorvane_test::ReadTimeField(&b[14]);
    f.payload.assign(b.begin() + static_cast<long>(f.headerLength), b.end());
    return f;
}

inline std::vector<PsUnit> OfCode(const std::vector<PsUnit>& units, uint8_t code)
{
    std::vector<PsUnit> out;
    for (const PsUnit& u : units)
        if (u.code == code)
            out.push_back(u);
    return out;
}

// A video frame of the stream writers' tests.
inline SVFrameInfo VideoFrame(int32_t encodetype, int32_t subType, const std::vector<uint8_t>& payload,
                              uint32_t timestamp, uint32_t frameRate = 25)
{
    SVFrameInfo f = sorvane_test::MakeFrame(SV_FRAME_VIDEO, subType, encodetype, payload, timestamp);
    f.frame_rate = frameRate;
    f.width = 1920;
    f.height = 1080;
    return f;
}

inline SVFrameInfo AudioFrame(int32_t encodetype, const std::vector<uint8_t>& payload, uint32_t timestamp,
                              int32_t rate = 16000, int32_t channels = 1)
{
    SVFrameInfo f = sorvane_test::MakeFrame(SV_FRAME_AUDIO, 0, encodetype, payload, timestamp);
    f.samplespersec = rate;
    f.channels = channels;
    f.bitspersample = 16;
    return f;
}

// A handle of one kind that collects what it emits.
struct PsWriter {
    sorvane_test::Receiver rx;
    SVHandle h = nullptr;
    explicit PsWriter(SVPackageType kind)
    {
        SVCreateParam p = rx.Param();
        h = SV_CreateHandle(kind, &p);
        EXPECT_NE(h, nullptr);
        EXPECT_EQ(SV_CreateHeader(h, nullptr), SV_OK);
    }
    ~PsWriter() { SV_DestroyHandle(h); }
    PsWriter(const PsWriter&) = delete;
    PsWriter& operator=(const PsWriter&) = delete;

    // Feeds one frame; on success answers the units of the block it produced.
    SVResult Put(const SVFrameInfo& f, std::vector<PsUnit>* units = nullptr)
    {
        size_t before = rx.blocks.size();
        SVResult r = SV_InputFrame(h, &f);
        if (r == SV_OK) {
            EXPECT_EQ(rx.blocks.size(), before + 1) << "one block per frame";
            if (units && rx.blocks.size() > before)
                *units = WalkPs(rx.blocks.back().bytes);
        } else {
            EXPECT_EQ(rx.blocks.size(), before) << "a refused frame emits nothing";
        }
        return r;
    }
};

}  // namespace ps_test
