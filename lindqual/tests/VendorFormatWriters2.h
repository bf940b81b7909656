// Test-side writers of the vendor formats that index (STAR), frame (LIYUAN,
// KAER), wrap (SSAV, CREARO) or piece (XGZT, DONGYANG) their frames: each
// wraps H.264 access units and G.711 frames in the format's headers, field
// by field. Nested payloads (HIK program stream, HIK private, MVQ) come from
// the writers of those formats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MPEG2TestSupport.h"
#include "VendorFormatWriters.h"

namespace vendortest {

// The NAL units of an Annex B access unit, without their start codes.
inline std::vector<Bytes> NalUnits(const Bytes& au)
{
    std::vector<size_t> starts;  // first byte behind each start code
    for (size_t i = 0; i + 3 <= au.size(); ++i) {
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    std::vector<Bytes> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : au.size();
        while (end > starts[k] && au[end - 1] == 0) {
            --end;  // the zero byte of a four-byte code belongs to the next
        }
        units.emplace_back(au.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                           au.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return units;
}

// The pieces of an access unit cut in front of every start code (each piece
// with its own start code bytes); joined they give the unit again.
inline std::vector<Bytes> StartCodePieces(const Bytes& au)
{
    std::vector<size_t> cuts;
    for (size_t i = 0; i + 3 <= au.size(); ++i) {
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            cuts.push_back(i > 0 && au[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    cuts.push_back(au.size());
    std::vector<Bytes> pieces;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        pieces.emplace_back(au.begin() + static_cast<std::ptrdiff_t>(cuts[k]),
                            au.begin() + static_cast<std::ptrdiff_t>(cuts[k + 1]));
    }
    return pieces;
}

inline const Bytes& Code4()
{
    static const Bytes code = {0, 0, 0, 1};
    return code;
}

// The units of the given NAL types, each behind a four-byte start code: what
// the rebuilding readers make of an access unit.
inline Bytes Rebuilt(const Bytes& au, std::vector<int> types = {1, 5, 7, 8})
{
    Bytes out;
    for (const Bytes& u : NalUnits(au)) {
        if (std::find(types.begin(), types.end(), u[0] & 0x1F) != types.end()) {
            Append(out, Code4());
            Append(out, u);
        }
    }
    return out;
}

// ---- MVQ frame: header, picture and codec records on key frames, trailer.
inline Bytes MvqFrame(const Bytes& payload, bool key, uint32_t sequence)
{
    Bytes ext;
    if (key) {
        ext = {0x80, 2, 96 / 8, 64 / 8, 0x81, 0, 8, 25};  // picture 96x64, codec H.264 at 25 fps
    }
    const uint32_t total = static_cast<uint32_t>(24 + ext.size() + payload.size() + 8);
    Bytes f(24, 0);
    PutText(f, 0, "QXAV");
    f[4] = key ? 0xFD : 0xFC;
    f[6] = 1;
    PutLE(f, 8, sequence, 4);
    PutLE(f, 12, total, 4);
    f[22] = static_cast<uint8_t>(ext.size());
    uint8_t sum = 0;
    for (int i = 0; i < 23; ++i) {
        sum = static_cast<uint8_t>(sum + f[i]);
    }
    f[23] = sum;
    Append(f, ext);
    Append(f, payload);
    PutText(f, f.size(), "qxav");
    PutLE(f, f.size(), total, 4);
    return f;
}

// ---- HIK program stream: one pack, a map before key pictures (with the
// maker's video descriptor: 96x64, 3600 ticks a picture), the unit in PES
// packets of 500 bytes. The PTS is the picture's time in milliseconds
// (by default 40 ms a picture).
inline Bytes HikPsFrame(const Bytes& au, int index, bool key, int64_t timeMs = -1)
{
    const int64_t pts = 90 * (timeMs >= 0 ? timeMs : 1000 + 40 * static_cast<int64_t>(index));
    Bytes out = mpeg2test::PackHeader(static_cast<uint64_t>(index) * 3600);
    if (key) {
        const Bytes video = {0x42, 14, 0, 0, 0, 0, 0, 96, 0, 64, 0, 0, 0, 0, 3600 >> 7, (3600 & 0x7F) << 1};
        Append(out, mpeg2test::StreamMap({{0x1B, 0xE0, video}}));
    }
    // The maker marks whole pictures (not field parts) with the PES priority.
    for (size_t at = 0; at < au.size(); at += 500) {
        const Bytes part(au.begin() + static_cast<std::ptrdiff_t>(at),
                         au.begin() + static_cast<std::ptrdiff_t>(std::min(au.size(), at + 500)));
        Append(out, mpeg2test::Pes(0xE0, part, at == 0 ? pts : -1, {}, 0x88));
    }
    return out;
}

// ---- "SVH4": every unit behind four bytes holding its length (the start
// code included) where the reader looks for it.
inline Bytes Svh4Frame(const Bytes& au)
{
    Bytes out;
    for (const Bytes& u : NalUnits(au)) {
        const int type = u[0] & 0x1F;
        const size_t length = 4 + u.size();
        Bytes prefix(4, 0);
        if ((type == 1 || type == 5) && u.size() > 1 && u[1] <= 0x80) {
            PutLE(prefix, 1, length - 1, 2);
        } else {
            PutLE(prefix, 0, length, 2);
        }
        Append(out, prefix);
        Append(out, Code4());
        Append(out, u);
    }
    return out;
}

// ---- STAR: one index table per group of frames, then the frames.
enum class StarNest { Plain, HikPs, HikPrivate, Mvq, Svh4 };

struct StarFrame {
    SourceFrame source;
    StarNest nest = StarNest::Plain;
};

inline const char* StarFourcc(StarNest nest)
{
    switch (nest) {
    case StarNest::HikPs:
    case StarNest::HikPrivate:
        return "hkh4";  // compared in upper case
    case StarNest::Mvq:
        return "QXH4";
    case StarNest::Svh4:
        return "SVH4";
    default:
        return "H264";
    }
}

constexpr uint32_t kStarTimeBase = 5000;

inline int64_t StarTime(int video)
{
    return kStarTimeBase + 40 * (video + 1);
}

// A file header, then `perTable` frames under each table; video kinds 3 (key) and 2, audio 1;
// entry times 40 ms apart per video frame, from 40 on.
inline Bytes WriteStar(const std::vector<StarFrame>& frames, size_t perTable = 6, bool fileHeader = true)
{
    // The file opens with a header naming the format (the reader skips it).
    Bytes out;
    if (fileHeader) {
        PutText(out, 0, "STAR");
        out.resize(32, 0);
    }
    int video = 0;
    for (size_t first = 0; first < frames.size(); first += perTable) {
        const size_t last = std::min(frames.size(), first + perTable);
        Bytes table(20, 0);
        PutText(table, 0, "FGGF");
        PutLE(table, 8, kStarTimeBase, 4);
        PutLE(table, 16, last - first, 2);
        Bytes payloads;
        for (size_t i = first; i < last; ++i) {
            const StarFrame& f = frames[i];
            Bytes bytes;
            if (!f.source.video) {
                bytes = f.source.payload;
            } else if (f.nest == StarNest::HikPs) {
                bytes = HikPsFrame(f.source.payload, video, f.source.key, StarTime(video));
            } else if (f.nest == StarNest::HikPrivate) {
                bytes = HikGroup(f.source, nullptr, video);
            } else if (f.nest == StarNest::Mvq) {
                bytes = MvqFrame(f.source.payload, f.source.key, static_cast<uint32_t>(video + 1));
            } else if (f.nest == StarNest::Svh4) {
                bytes = Svh4Frame(f.source.payload);
            } else {
                bytes = f.source.payload;
            }
            Bytes e(20, 0);
            PutLE(e, 0, bytes.size(), 4);
            PutLE(e, 4, 40u * static_cast<uint32_t>(f.source.video ? video + 1 : std::max(video, 1)), 4);
            PutText(e, 8, f.source.video ? StarFourcc(f.nest) : "G711");
            PutLE(e, 14, 96, 2);
            PutLE(e, 16, 64, 2);
            PutLE(e, 18, f.source.video ? (f.source.key ? 3 : 2) : 1, 2);
            Append(table, e);
            Append(payloads, bytes);
            if (f.source.video) {
                ++video;
            }
        }
        Append(out, table);
        Append(out, payloads);
    }
    return out;
}

// ---- STAR extended: FF FF FF FF, kind, three bytes, then every unit
// behind its 4-byte little-endian length (start code included).
inline Bytes StarExFrame(const Bytes& au, bool key)
{
    Bytes out = {0xFF, 0xFF, 0xFF, 0xFF, static_cast<uint8_t>(key ? 3 : 1), 0, 0, 0};
    for (const Bytes& u : NalUnits(au)) {
        PutLE(out, out.size(), 4 + u.size(), 4);
        Append(out, Code4());
        Append(out, u);
    }
    return out;
}

inline Bytes WriteStarEx(const std::vector<SourceFrame>& frames)
{
    Bytes out;
    for (const SourceFrame& f : frames) {
        if (f.video) {
            Append(out, StarExFrame(f.payload, f.key));
        }
    }
    return out;
}

// ---- LIYUAN: "NWJK", length, rate or counter byte 9, kind 11, word 12,
// payload, "nwjk".
enum class LiyuanLayout { LengthFields, Counted, Pieces, Unnamed };

inline Bytes LiyuanFrame(int kind, const Bytes& payload, uint8_t byte9, uint32_t word12)
{
    Bytes h(16, 0);
    PutText(h, 0, "NWJK");
    PutLE(h, 4, payload.size(), 4);
    h[9] = byte9;
    h[11] = static_cast<uint8_t>(kind);
    PutLE(h, 12, word12, 4);
    Append(h, payload);
    PutText(h, h.size(), "nwjk");
    return h;
}

// The 0x40 payload with 4-byte length fields: FF FF FF FF, four bytes, then
// every unit behind its length (start code included).
inline Bytes LiyuanLengthFields(const Bytes& au)
{
    Bytes out = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    for (const Bytes& u : NalUnits(au)) {
        PutLE(out, out.size(), 4 + u.size(), 4);
        Append(out, Code4());
        Append(out, u);
    }
    return out;
}

// The counted 0x40 payload: FF FF FF FF, the unit count, then every unit
// without start code behind its length, padded to four bytes.
inline Bytes LiyuanCounted(const Bytes& au)
{
    const std::vector<Bytes> units = NalUnits(au);
    Bytes out = {0xFF, 0xFF, 0xFF, 0xFF};
    PutLE(out, 4, units.size(), 4);
    for (const Bytes& u : units) {
        PutLE(out, out.size(), u.size(), 4);
        Append(out, u);
        out.resize((out.size() + 3) & ~size_t(3), 0);
    }
    return out;
}

// Video frames only; frame rate 25 and sequences from 1 as the layout puts
// them. Pieces: every unit cut in two frames before its last start code.
inline Bytes WriteLiyuan(const std::vector<SourceFrame>& frames, LiyuanLayout layout)
{
    Bytes out;
    uint32_t n = 0;
    for (const SourceFrame& f : frames) {
        if (!f.video) {
            continue;
        }
        ++n;
        switch (layout) {
        case LiyuanLayout::LengthFields:
            Append(out, LiyuanFrame(0x40, LiyuanLengthFields(f.payload), static_cast<uint8_t>(n), 25));
            break;
        case LiyuanLayout::Counted:
            Append(out, LiyuanFrame(0x40, LiyuanCounted(f.payload), 25, 1000 + n));
            break;
        case LiyuanLayout::Pieces: {
            const std::vector<Bytes> pieces = StartCodePieces(f.payload);
            Bytes head;
            for (size_t i = 0; i + 1 < pieces.size(); ++i) {
                Append(head, pieces[i]);
            }
            Append(out, LiyuanFrame(0x62, head, 25, n));
            Append(out, LiyuanFrame(0x62, pieces.back(), 25, n));
            break;
        }
        case LiyuanLayout::Unnamed:
            Append(out, LiyuanFrame(0x51, f.payload, 30, n));
            break;
        }
    }
    return out;
}

// ---- KAER: a "KAER" file header, then blocks; a video unit in blocks of at
// most `piece` bytes (the later ones with 4 more header bytes), audio in
// one block. Time bytes step by 4 hundredths per video frame.
inline Bytes KaerBlock(uint16_t id, uint8_t time, uint8_t flags, const Bytes& data)
{
    Bytes h(12, 0);
    PutLE(h, 0, id, 2);
    h[8] = time;
    h[9] = flags;
    PutLE(h, 10, data.size(), 2);
    Append(h, data);
    return h;
}

// One video unit (starting with 00 00 00 01) as the blocks of frame `id`.
inline void AppendKaerVideo(Bytes& out, uint16_t id, uint8_t time, const Bytes& unit, size_t piece)
{
    for (size_t at = 0; at < unit.size(); at += piece) {
        const Bytes part(unit.begin() + static_cast<std::ptrdiff_t>(at),
                         unit.begin() + static_cast<std::ptrdiff_t>(std::min(unit.size(), at + piece)));
        if (at == 0) {
            Append(out, KaerBlock(id, time, 0x00, part));  // begins with its own 00 00 00 01
        } else {
            Bytes data = Code4();
            Append(data, part);
            Append(out, KaerBlock(id, time, 0x80, data));
        }
    }
}

// With `loneUnits`, each picture's access unit delimiter goes alone (a 6-byte
// unit of its own frame id), and so do a key picture's SEI and parameter
// sets, as some recorders send them.
inline Bytes WriteKaer(const std::vector<SourceFrame>& frames, size_t piece = 700, bool loneUnits = false)
{
    Bytes out;
    PutText(out, 0, "KAER");
    out.resize(16, 0);
    uint16_t id = 10;
    int video = 0;
    for (const SourceFrame& f : frames) {
        ++id;
        const uint8_t time = static_cast<uint8_t>((4 * video) % 100);
        if (!f.video) {
            Bytes data = Code4();
            Append(data, f.payload);
            Append(out, KaerBlock(id, time, 0x50, data));
            continue;
        }
        if (!loneUnits) {
            AppendKaerVideo(out, id, time, f.payload, piece);
            ++video;
            continue;
        }
        Bytes settings, picture;
        for (const Bytes& u : NalUnits(f.payload)) {
            const int type = u[0] & 0x1F;
            if (type == 9) {
                Bytes delimiter = Code4();
                Append(delimiter, u);
                AppendKaerVideo(out, id++, time, delimiter, piece);
                continue;
            }
            Bytes& to = (type == 1 || type == 5) ? picture : settings;
            Append(to, Code4());
            Append(to, u);
        }
        if (!settings.empty()) {
            AppendKaerVideo(out, id++, time, settings, piece);
        }
        AppendKaerVideo(out, id, time, picture, piece);
        ++video;
    }
    return out;
}

// ---- SSAV: a kind-1 frame with an "IMKH" header naming the HIK layout,
// then one frame per HIK group (private) or pack (program stream).
inline Bytes SsavFrame(uint8_t kind, const Bytes& payload)
{
    Bytes h(25, 0);
    PutText(h, 0, "SSAV");
    h[4] = kind;
    PutLE(h, 21, payload.size(), 4);
    Append(h, payload);
    return h;
}

inline Bytes ImkhHeader(uint16_t system)
{
    Bytes h(40, 0);
    PutText(h, 0, "IMKH");
    PutLE(h, 8, system, 2);
    PutLE(h, 10, 0x100, 2);  // H.264
    PutLE(h, 12, 0x7111, 2); // G.711 A-law, one channel of 16 bits at 8000 Hz
    h[14] = 1;
    h[15] = 16;
    PutLE(h, 16, 8000, 4);
    return h;
}

inline Bytes WriteSsav(const std::vector<SourceFrame>& frames, bool programStream)
{
    Bytes out = SsavFrame(1, ImkhHeader(programStream ? 2 : 1));
    int index = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!frames[i].video) {
            continue;
        }
        const SourceFrame* audio = (!programStream && i + 1 < frames.size() && !frames[i + 1].video) ? &frames[i + 1]
                                                                                                      : nullptr;
        Append(out, SsavFrame(2, programStream ? HikPsFrame(frames[i].payload, index, frames[i].key)
                                               : HikGroup(frames[i], audio, index)));
        ++index;
    }
    // What follows in a recording: the last group is taken once more bytes
    // follow it, and the last frame once a header follows it.
    Append(out, SsavFrame(2, Bytes(28, 0)));
    Append(out, SsavFrame(2, programStream ? Bytes{0, 0, 1, 0xB9} : Bytes()));
    return out;
}

// ---- CREARO: "####", big-endian frame length, five bytes, body, 40 40 40 40.
inline Bytes CrearoFrame(const Bytes& body)
{
    Bytes h(13, 0x11);
    PutText(h, 0, "####");
    PutBE(h, 4, 17 + body.size(), 4);
    Append(h, body);
    PutText(h, h.size(), "@@@@");
    return h;
}

inline Bytes WriteCrearo(const std::vector<SourceFrame>& frames)
{
    Bytes out;
    for (const SourceFrame& f : frames) {
        if (f.video) {
            Append(out, CrearoFrame(f.payload));
        }
    }
    return out;
}

// ---- XGZT: one piece per NAL unit (with its own start code bytes); a
// trailing delimiter piece ends the last picture.
inline Bytes XgztPiece(const Bytes& payload, uint32_t kind = 0, uint32_t trailer = 0xFFFFFFFFu)
{
    Bytes h(72, 0x22);
    PutText(h, 0, "AAAAAAAA");
    PutLE(h, 24, kind, 4);
    PutLE(h, 64, payload.size(), 8);
    Append(h, payload);
    PutLE(h, h.size(), trailer, 4);
    return h;
}

inline Bytes WriteXgzt(const std::vector<SourceFrame>& frames)
{
    Bytes out;
    for (const SourceFrame& f : frames) {
        if (f.video) {
            for (const Bytes& p : StartCodePieces(f.payload)) {
                Append(out, XgztPiece(p));
            }
        }
    }
    Append(out, XgztPiece(Bytes{0, 0, 0, 1, 9, 0x10}));
    return out;
}

// ---- DONGYANG: every unit (its own start code bytes included) behind its
// 16-bit length and two bytes, which are 0 before a four-byte code and
// 01 00 before a three-byte one.
inline Bytes WriteDongYang(const std::vector<SourceFrame>& frames)
{
    Bytes out;
    for (const SourceFrame& f : frames) {
        if (!f.video) {
            continue;
        }
        for (const Bytes& p : StartCodePieces(f.payload)) {
            const bool four = p.size() > 3 && p[2] == 0;
            PutLE(out, out.size(), p.size(), 2);
            out.push_back(four ? 0 : 1);
            out.push_back(0);
            Append(out, p);
        }
    }
    return out;
}

}  // namespace vendortest
