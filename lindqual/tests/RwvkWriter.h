// Test-side writer of RWVK frames: a 24-byte header ("RWVK", kind, sub kind,
// sequence, length, packed date, timestamp, area length, check byte), the
// extension area of tagged records, the payload and the 8-byte trailer
// ("rwvk", length again), all little-endian, field by field.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "VendorFormatWriters.h"

namespace rwvktest {

using Bytes = std::vector<uint8_t>;
using vendortest::PutLE;
using vendortest::SourceFrame;

struct FrameFields {
    uint8_t kind = 0xFD;
    uint8_t subKind = 0;
    uint32_t sequence = 1;
    uint32_t date = 0;
    uint16_t timestamp = 0;
    Bytes area;
    Bytes payload;
};

// Second bits 0-5, minute 6-11, hour 12-16, day 17-21, month 22-25, year - 2000 26-31.
inline uint32_t PackDate(int year, int month, int day, int hour, int minute, int second)
{
    return uint32_t(second) | uint32_t(minute) << 6 | uint32_t(hour) << 12 | uint32_t(day) << 17 |
           uint32_t(month) << 22 | uint32_t(year - 2000) << 26;
}

inline uint8_t HeaderSum(const Bytes& h)
{
    uint8_t sum = 0;
    for (int i = 0; i < 23; ++i)
        sum = static_cast<uint8_t>(sum + h[static_cast<size_t>(i)]);
    return sum;
}

inline Bytes Frame(const FrameFields& s)
{
    const uint32_t total = static_cast<uint32_t>(24 + s.area.size() + s.payload.size() + 8);
    Bytes f(24);
    vendortest::PutText(f, 0, "RWVK");
    f[4] = s.kind;
    f[5] = s.subKind;
    PutLE(f, 8, s.sequence, 4);
    PutLE(f, 12, total, 4);
    PutLE(f, 16, s.date, 4);
    PutLE(f, 20, s.timestamp, 2);
    f[22] = static_cast<uint8_t>(s.area.size());
    f[23] = HeaderSum(f);
    vendortest::Append(f, s.area);
    vendortest::Append(f, s.payload);
    vendortest::PutText(f, f.size(), "rwvk");
    PutLE(f, f.size(), total, 4);
    return f;
}

// Sets the header check byte again after a header field was changed.
inline void Resum(Bytes& stream, size_t frameAt)
{
    Bytes h(stream.begin() + static_cast<std::ptrdiff_t>(frameAt),
            stream.begin() + static_cast<std::ptrdiff_t>(frameAt + 24));
    stream[frameAt + 23] = HeaderSum(h);
}

inline Bytes Record(std::initializer_list<uint8_t> bytes)
{
    return Bytes(bytes);
}

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        vendortest::Append(out, p);
    return out;
}

// Video codec byte and frame rate.
inline Bytes VideoFormat(uint8_t codec, uint8_t rate)
{
    return Record({0x81, 0, codec, rate});
}

inline Bytes Picture(uint8_t scanMode, uint16_t width, uint16_t height)
{
    Bytes r = {0x82, scanMode};
    PutLE(r, 4, width, 2);
    PutLE(r, 6, height, 2);
    return r;
}

inline Bytes AudioFormat(uint8_t channels, uint8_t codec, uint8_t rateIndex)
{
    return Record({0x83, channels, codec, rateIndex});
}

inline Bytes BodyCheck(uint32_t value, uint8_t type)
{
    Bytes r = {0x88};
    PutLE(r, 1, value, 4);
    r.resize(8);
    r[7] = type;
    return r;
}

inline Bytes EncryptSpan(uint8_t kind, uint16_t offset, uint32_t length)
{
    Bytes r = {0x95, kind};
    PutLE(r, 2, offset, 2);
    PutLE(r, 4, length, 4);
    return r;
}

// CRC-32 of IEEE 802.3, bit by bit.
inline uint32_t Crc32(const Bytes& data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : data) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Video frames (H.264, 96x64, 25 per second) and G.711 A-law audio frames
// in the order given, each kind numbered from 1 and 40 ms apart; key frames
// carry the picture records, P frames none; every video frame carries a
// CRC-32 check of its payload when `checks` is set.
inline Bytes WriteStream(const std::vector<SourceFrame>& frames, bool checks = true)
{
    Bytes out;
    uint32_t video = 0;
    uint32_t audio = 0;
    for (const SourceFrame& f : frames) {
        FrameFields s;
        s.payload = f.payload;
        if (f.video) {
            s.kind = f.key ? 0xFD : 0xFC;
            s.sequence = ++video;
            s.timestamp = static_cast<uint16_t>((video - 1) * 40);
            s.date = PackDate(2024, 5, 6, 7, 8, static_cast<int>(9 + (video - 1) / 25));
            if (f.key)
                s.area = Cat({VideoFormat(2, 25), Picture(2, 96, 64)});
            if (checks)
                vendortest::Append(s.area, BodyCheck(Crc32(f.payload), 2));
        } else {
            s.kind = 0xF0;
            s.sequence = ++audio;
            s.timestamp = static_cast<uint16_t>((audio - 1) * 40);
            s.date = PackDate(2024, 5, 6, 7, 8, static_cast<int>(9 + (audio - 1) / 25));
            s.area = AudioFormat(1, 14, 0);
        }
        vendortest::Append(out, Frame(s));
    }
    return out;
}

}  // namespace rwvktest
