// Test-side writers of the recorder vendors' frame formats: each wraps
// elementary frames (H.264 access units, G.711 frames) in the format's
// headers, start codes and trailers, field by field.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vendortest {

using Bytes = std::vector<uint8_t>;

struct SourceFrame {
    bool video = true;
    bool key = false;
    Bytes payload;
};

inline void PutLE(Bytes& b, size_t at, uint64_t v, int n)
{
    if (b.size() < at + static_cast<size_t>(n)) {
        b.resize(at + static_cast<size_t>(n));
    }
    for (int i = 0; i < n; ++i) {
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}

inline void PutBE(Bytes& b, size_t at, uint64_t v, int n)
{
    if (b.size() < at + static_cast<size_t>(n)) {
        b.resize(at + static_cast<size_t>(n));
    }
    for (int i = 0; i < n; ++i) {
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
    }
}

inline void PutText(Bytes& b, size_t at, const char* text)
{
    const size_t n = std::strlen(text);
    if (b.size() < at + n) {
        b.resize(at + n);
    }
    std::memcpy(b.data() + at, text, n);
}

inline void Append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// A header of `size` bytes filled with a byte that forms no start code.
inline Bytes Header(size_t size)
{
    return Bytes(size, 0xA5);
}

// What the writer of a format puts around the frames.
struct VendorWriter {
    const char* name;
    int32_t streamType;
    bool hasAudio;
    Bytes (*prefix)();
    // index counts the frames of the same kind from 0.
    Bytes (*video)(const SourceFrame& f, int index);
    Bytes (*audio)(const SourceFrame& f, int index);  // null without audio
    Bytes (*suffix)();
};

inline Bytes Nothing()
{
    return Bytes();
}

// ---- DALI (H.264 mode) ----
inline Bytes DaliPrefix()
{
    Bytes b;
    PutText(b, 0, "DALI264");
    return b;
}
inline Bytes DaliVideo(const SourceFrame& f, int index)
{
    Bytes h = Header(24);
    PutBE(h, 0, 0x55AAAA55u, 4);
    h[14] = f.key ? 1 : 0;
    h[15] = static_cast<uint8_t>(index * 4);        // tens of ms
    PutBE(h, 16, 1700000000u + static_cast<uint32_t>(index / 25), 4);
    PutBE(h, 20, f.payload.size(), 4);
    Append(h, f.payload);
    return h;
}

// ---- DVR ----
inline Bytes DvrVideo(const SourceFrame& f, int index)
{
    Bytes h = Header(16);
    PutBE(h, 0, (index % 2) ? 0x90000902u : 0x10000902u, 4);
    PutLE(h, 4, f.payload.size(), 4);
    Append(h, f.payload);
    return h;
}

// ---- HENGYI ----
inline Bytes HengyiPrefix()
{
    Bytes h = Header(19);
    PutBE(h, 0, 0x1C6, 4);
    PutLE(h, 10, 25, 2);
    PutLE(h, 12, 8000, 2);
    return h;
}
inline Bytes HengyiFrame(const SourceFrame& f, int kind)
{
    Bytes h = Header(22);
    PutBE(h, 0, 0x1C7, 4);
    h[4] = static_cast<uint8_t>(kind);
    PutLE(h, 14, f.payload.size() + 4, 4);
    Append(h, f.payload);
    return h;
}
inline Bytes HengyiVideo(const SourceFrame& f, int)
{
    return HengyiFrame(f, f.key ? 1 : 2);
}
inline Bytes HengyiAudio(const SourceFrame& f, int)
{
    return HengyiFrame(f, 8);
}

// ---- HUANGHE ----
inline Bytes HuangheVideo(const SourceFrame& f, int index)
{
    Bytes h = Header(44);
    PutBE(h, 0, f.key ? 0x10Bu : 0x10Eu, 4);
    PutLE(h, 4, f.payload.size() + 32, 4);
    PutLE(h, 12, 0x06070809u, 4);
    PutLE(h, 22, 96, 2);
    PutLE(h, 24, 64, 2);
    PutLE(h, 28, 30, 2);
    PutLE(h, 36, 40u * static_cast<uint32_t>(index), 4);
    PutLE(h, 40, 0x0A0B0C0Du, 4);
    Append(h, f.payload);
    return h;
}

// ---- LANGCHI ----
inline Bytes LangchiVideo(const SourceFrame& f, int index)
{
    Bytes h = Header(88);
    PutBE(h, 0, 0x1B3, 4);
    PutLE(h, 4, 40u * static_cast<uint32_t>(index), 4);
    PutLE(h, 12, 1, 4);
    PutLE(h, 20, f.payload.size(), 4);
    PutLE(h, 24, 0, 4);
    PutText(h, 28, "LAUNCHDIGITAL");
    PutText(h, 48, "H264");
    PutLE(h, 56, 96, 2);
    PutLE(h, 58, 64, 2);
    Append(h, f.payload);
    return h;
}
inline Bytes LangchiAudio(const SourceFrame& f, int index)
{
    Bytes h = Header(28);
    PutBE(h, 0, 0x1B3, 4);
    PutLE(h, 4, 40u * static_cast<uint32_t>(index), 4);
    PutLE(h, 12, 16, 4);
    PutLE(h, 20, 0, 4);
    PutLE(h, 24, f.payload.size(), 4);
    Append(h, f.payload);
    return h;
}

// ---- LVFF ----
inline Bytes LvffPrefix()
{
    Bytes b;
    PutText(b, 0, "LVFFLVFF");
    return b;
}
inline Bytes LvffVideo(const SourceFrame& f, int index)
{
    Bytes h = Header(16);
    PutText(h, 0, "00dc");
    PutLE(h, 4, f.payload.size() + 8, 4);
    PutLE(h, 8, 40u * static_cast<uint32_t>(index), 4);
    PutLE(h, 14, 25, 2);
    Append(h, f.payload);
    return h;
}

// ---- MDVRX ----
inline Bytes MdvrxPrefix()
{
    Bytes b;
    PutText(b, 0, "MDVRX...");
    return b;
}
inline Bytes MdvrxVideo(const SourceFrame& f, int)
{
    Bytes h = Header(f.key ? 168 : 64);
    PutText(h, 0, f.key ? "00dc" : "01dc");
    PutText(h, 4, "H264");
    Append(h, f.payload);
    return h;
}
inline Bytes MdvrxSuffix()
{
    Bytes b;
    PutText(b, 0, "03wb");
    return b;
}

// ---- PU8000 ----
inline Bytes Pu8000Frame(const SourceFrame& f, int kind)
{
    Bytes h = Header(24);
    PutLE(h, 0, 1, 4);
    PutLE(h, 4, 1, 4);
    PutLE(h, 16, f.payload.size(), 4);
    h[21] = static_cast<uint8_t>(kind);
    Append(h, f.payload);
    return h;
}
inline Bytes Pu8000Video(const SourceFrame& f, int)
{
    return Pu8000Frame(f, f.key ? 5 : 8);
}
inline Bytes Pu8000Audio(const SourceFrame& f, int)
{
    return Pu8000Frame(f, 0);
}

// ---- SANLI ----
inline Bytes SanliVideo(const SourceFrame& f, int)
{
    Bytes h = Header(32);
    PutBE(h, 0, 0x000D5354u, 4);
    PutLE(h, 4, f.payload.size(), 4);
    h[15] = 1;
    Append(h, f.payload);
    return h;
}

// ---- TDWY ----
inline Bytes TdwyVideo(const SourceFrame& f, int index)
{
    Bytes h = Header(32);
    PutBE(h, 0, 2, 4);
    PutLE(h, 12, 100u + static_cast<uint32_t>(index), 4);
    PutLE(h, 16, 40u * static_cast<uint32_t>(index), 4);
    PutLE(h, 20, f.payload.size(), 4);
    Append(h, f.payload);
    return h;
}
inline Bytes TdwyAudio(const SourceFrame& f, int)
{
    Bytes h = Header(4);
    PutBE(h, 0, 0x0001A000u, 4);
    Bytes p = f.payload;
    p.resize(320);
    Append(h, p);
    return h;
}
inline Bytes TdwySuffix()
{
    Bytes b;
    PutText(b, 0, "FEOF");
    return b;
}

// ---- ZWSJ ----
inline Bytes ZwsjVideo(const SourceFrame& f, int)
{
    Bytes h = Header(8);
    PutText(h, 0, "JVS1");
    Append(h, f.payload);
    return h;
}
inline Bytes ZwsjSuffix()
{
    Bytes b;
    PutText(b, 0, "JVS1");
    b.resize(8, 0xA5);
    return b;
}

inline const std::vector<VendorWriter>& StartCodeWriters()
{
    static const std::vector<VendorWriter> writers = {
        {"DALI", 133, false, DaliPrefix, DaliVideo, nullptr, Nothing},
        {"DVR", 139, false, Nothing, DvrVideo, nullptr, Nothing},
        {"HENGYI", 129, true, HengyiPrefix, HengyiVideo, HengyiAudio, Nothing},
        {"HUANGHE", 130, false, Nothing, HuangheVideo, nullptr, Nothing},
        {"LANGCHI", 131, true, Nothing, LangchiVideo, LangchiAudio, Nothing},
        {"LVFF", 134, false, LvffPrefix, LvffVideo, nullptr, Nothing},
        {"MDVRX", 137, false, MdvrxPrefix, MdvrxVideo, nullptr, MdvrxSuffix},
        {"PU8000", 138, true, Nothing, Pu8000Video, Pu8000Audio, Nothing},
        {"SANLI", 143, false, Nothing, SanliVideo, nullptr, Nothing},
        {"TDWY", 132, true, Nothing, TdwyVideo, TdwyAudio, TdwySuffix},
        {"ZWSJ", 142, false, Nothing, ZwsjVideo, nullptr, ZwsjSuffix},
    };
    return writers;
}

// The stream of a writer: audio frames (where the format has them) after
// every video frame.
inline Bytes WriteStream(const VendorWriter& w, const std::vector<SourceFrame>& frames)
{
    Bytes out = w.prefix();
    int v = 0;
    int a = 0;
    for (const SourceFrame& f : frames) {
        if (f.video) {
            Append(out, w.video(f, v++));
        } else if (w.audio != nullptr) {
            Append(out, w.audio(f, a++));
        }
    }
    Append(out, w.suffix());
    return out;
}

}  // namespace vendortest

namespace vendortest {

// ---- HIK private: a "4HKH" file header, then one group per video frame
// holding the video block and, where given, one audio block.
inline Bytes HikFileHeader()
{
    Bytes h(40, 0);
    PutText(h, 0, "4HKH");
    PutLE(h, 8, 0x20020301u, 4);   // not the fixed-resolution version
    PutLE(h, 18, 0x1001, 2);       // first height of the resolution table
    PutLE(h, 20, 0x1001, 2);       // one channel
    PutLE(h, 22, 16, 2);
    PutLE(h, 24, 8000, 4);
    PutLE(h, 32, 0x7111, 2);       // G.711 A-law
    return h;
}

inline Bytes HikBlock(uint16_t type, const Bytes& payload, bool progressive)
{
    Bytes b(20, 0);
    PutLE(b, 0, type, 2);
    PutLE(b, 8, progressive ? 0x20 : 0, 4);
    PutLE(b, 16, payload.size(), 4);
    Append(b, payload);
    return b;
}

// Packed date: 2024-05-06 07:08:09.
constexpr uint32_t kHikPackedDate = (24u << 26) | (5u << 22) | (6u << 17) | (7u << 12) | (8u << 6) | 9u;

inline Bytes HikGroup(const SourceFrame& video, const SourceFrame* audio, int index)
{
    Bytes g(48, 0);
    PutLE(g, 0, 1, 4);
    PutLE(g, 4, 0x1000 + 2 * static_cast<uint32_t>(index) + 2, 4);  // never 1 (another format's mark)
    PutLE(g, 12, 0x1000, 4);
    PutLE(g, 16, 0x1000 + (audio != nullptr ? 2 : 1), 4);
    PutLE(g, 20, 96u | (64u << 16), 4);  // the picture size itself
    PutLE(g, 24, 0x1001, 4);
    PutLE(g, 28, 0x1000 + 25, 4);
    PutLE(g, 44, kHikPackedDate, 4);
    Append(g, HikBlock(video.key ? 0x1003 : 0x1004, video.payload, true));
    if (audio != nullptr) {
        Append(g, HikBlock(0x1001, audio->payload, true));
    }
    return g;
}

inline Bytes WriteHik(const std::vector<SourceFrame>& frames, bool fileHeader = true)
{
    Bytes out = fileHeader ? HikFileHeader() : Bytes();
    int index = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!frames[i].video) {
            continue;
        }
        const SourceFrame* audio = (i + 1 < frames.size() && !frames[i + 1].video) ? &frames[i + 1] : nullptr;
        Append(out, HikGroup(frames[i], audio, index++));
    }
    // A group is taken once 28 bytes more than its blocks are there: what
    // follows in a recording.
    out.resize(out.size() + 28, 0);
    return out;
}

}  // namespace vendortest

namespace vendortest {

// ---- H3C: video frames cut into pieces of at most `piece` bytes, the last
// flagged; audio in single pieces.
inline Bytes H3cPiece(int kind, const uint8_t* p, size_t n, bool last)
{
    Bytes h(24, 0x11);
    PutBE(h, 0, 0x57130000u, 4);
    h[12] = last ? 0x80 : 0x00;
    h[17] = static_cast<uint8_t>(kind);
    PutLE(h, 18, n, 2);
    h.insert(h.end(), p, p + n);
    return h;
}

inline Bytes WriteH3c(const std::vector<SourceFrame>& frames, size_t piece = 1000)
{
    Bytes out;
    for (const SourceFrame& f : frames) {
        if (!f.video) {
            Append(out, H3cPiece(0, f.payload.data(), f.payload.size(), false));
            continue;
        }
        for (size_t at = 0; at < f.payload.size(); at += piece) {
            const size_t n = std::min(piece, f.payload.size() - at);
            Append(out, H3cPiece(6, f.payload.data() + at, n, at + n == f.payload.size()));
        }
    }
    return out;
}

// ---- HB V3.0: a stream tag, then frames; I frames carry one text block.
constexpr uint64_t kHbTime = 1700000000;  // 2023-11-14 22:13:20 UTC

inline Bytes HbFrame(const SourceFrame& f, int index, const std::string& text)
{
    Bytes info;
    Bytes texts;
    int kind = 0;
    int codec = 1;  // G.711 A-law
    if (f.video) {
        kind = f.key ? 1 : 2;
        codec = 0;  // H.264
        info.assign(24, 0x33);
        PutLE(info, 0, 24u | ((96u / 4) << 18), 4);
        PutLE(info, 4, (64u / 4) | (25u << 13), 4);
        PutLE(info, 8, 500u + static_cast<uint32_t>(index), 4);
        PutLE(info, 16, kHbTime + static_cast<uint64_t>(index), 8);
        if (f.key) {
            texts.assign(14, 0);
            PutText(texts, 14, text.c_str());
            texts.push_back(0);
            texts.resize((texts.size() + 3) & ~size_t(3), 0);
            PutLE(texts, 0, texts.size(), 4);
        }
    }
    Bytes h(16, 0x44);
    PutBE(h, 0, 0x680062FFu, 4);
    PutLE(h, 4, 16 + info.size() + texts.size(), 2);
    h[6] = static_cast<uint8_t>(kind | (codec << 3));
    h[7] = f.video && f.key ? 1 : 0;
    PutLE(h, 12, f.payload.size() | 0xEE000000u, 4);  // the top byte is not part of the length
    Append(h, info);
    Append(h, texts);
    Append(h, f.payload);
    return h;
}

inline Bytes WriteHb(const std::vector<SourceFrame>& frames, const std::string& text = "camera 7")
{
    Bytes out;
    PutText(out, 0, "HBGKSTREAMV30");
    out.resize(32, 0);
    int v = 0;
    for (const SourceFrame& f : frames) {
        Append(out, HbFrame(f, f.video ? v++ : 0, text));
    }
    return out;
}

}  // namespace vendortest
