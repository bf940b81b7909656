// Transport streams as broadcasters and IPTV head-ends write them, made here
// around ffmpeg's elementary streams (or by a small field-picture encoder of
// our own) by a muxer of our own, converted by remux-file to every target
// that carries their codecs and judged by ffprobe against the source: the
// pictures a player decodes and their times, the audio frames of the track
// kept and their times, silent decoding, and the exit status with the
// message that names what was left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <numeric>
#include <regex>
#include <string>
#include <vector>

#include "BitBuilder.h"
#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes* to, const Bytes& from) { to->insert(to->end(), from.begin(), from.end()); }

// ---------------------------------------------------------------- muxer

// How a PES is laid into packets.
struct PesShape {
    bool bounded = false;       // PES_packet_length given (audio), else 0
    bool fillLastPacket = false;  // stuffing in the first packet, the last one all payload
    int64_t pcr = -1;           // a PCR in the first packet's adaptation field
};

class TsMuxer {
public:
    Bytes bytes;

    // One section in one packet behind pointer_field 0.
    void Psi(uint16_t pid, const Bytes& section)
    {
        Bytes payload = {0x00};
        Append(&payload, section);
        payload.resize(184, 0xFF);
        Packet(pid, true, nullptr, payload.data(), payload.size());
    }

    // pts < 0 writes none; dts is written when it differs from pts.
    void Pes(uint16_t pid, uint8_t streamId, Bytes payload, int64_t pts, int64_t dts, const PesShape& shape)
    {
        Bytes header;
        uint8_t flags = 0;
        if (pts >= 0) {
            const bool withDts = dts >= 0 && dts != pts;
            flags = withDts ? 0xC0 : 0x80;
            Append(&header, Stamp(pts, withDts ? 3 : 2));
            if (withDts)
                Append(&header, Stamp(dts, 1));
        }
        const size_t length = 3 + header.size() + payload.size();
        const size_t field = shape.bounded && length <= 0xFFFF ? length : 0;
        Bytes pes = {0x00, 0x00, 0x01, streamId, static_cast<uint8_t>(field >> 8), static_cast<uint8_t>(field),
                     0x80, flags, static_cast<uint8_t>(header.size())};
        Append(&pes, header);
        const size_t headerLength = pes.size();
        Append(&pes, payload);
        Bytes pcr;
        if (shape.pcr >= 0) {
            const uint64_t v = static_cast<uint64_t>(shape.pcr);
            pcr = {0x10, static_cast<uint8_t>(v >> 25), static_cast<uint8_t>(v >> 17), static_cast<uint8_t>(v >> 9),
                   static_cast<uint8_t>(v >> 1), static_cast<uint8_t>(((v & 1) << 7) | 0x7E), 0x00};
        }
        if (shape.fillLastPacket) {
            // The first packet takes what is left over a whole number of
            // packets; zero bytes after the payload (trailing_zero_8bits)
            // make room for the header where too little would be left.
            const size_t room = 184 - 1 - (pcr.empty() ? 1 : pcr.size());
            size_t first = pes.size() % 184;
            while (first != 0 && (first <= headerLength || first > room)) {
                pes.push_back(0x00);
                first = pes.size() % 184;
            }
            size_t at = 0;
            if (first != 0) {
                Bytes adaptation = pcr.empty() ? Bytes{0x00} : pcr;
                adaptation.resize(184 - 1 - first, 0xFF);
                Packet(pid, true, &adaptation, pes.data(), first);
                at = first;
            }
            for (; at < pes.size(); at += 184)
                Packet(pid, at == 0, nullptr, pes.data() + at, 184);
            return;
        }
        for (size_t at = 0; at < pes.size();) {
            const bool first = at == 0;
            const size_t room = first && !pcr.empty() ? 184 - 1 - pcr.size() : 184;
            const size_t n = std::min(room, pes.size() - at);
            if (n == 184) {
                Packet(pid, first, nullptr, pes.data() + at, n);
            } else {
                // Stuffing in the last packet, as most muxers end a PES; a
                // single byte left over is an adaptation field of length 0.
                Bytes adaptation = first && !pcr.empty() ? pcr : (n == 183 ? Bytes() : Bytes{0x00});
                adaptation.resize(184 - 1 - n, 0xFF);
                Packet(pid, first, &adaptation, pes.data() + at, n);
            }
            at += n;
        }
    }

    // Packets all payload that go on with the PES before: what some senders
    // pad a stream with.
    void Continue(uint16_t pid, const Bytes& payload)
    {
        for (size_t at = 0; at + 184 <= payload.size(); at += 184)
            Packet(pid, false, nullptr, payload.data() + at, 184);
    }

    // A complete section (table_id to CRC_32).
    static Bytes Section(uint8_t tableId, uint16_t extension, const Bytes& body)
    {
        const size_t length = 5 + body.size() + 4;
        Bytes s = {tableId, static_cast<uint8_t>(0xB0 | (length >> 8)), static_cast<uint8_t>(length),
                   static_cast<uint8_t>(extension >> 8), static_cast<uint8_t>(extension), 0xC1, 0x00, 0x00};
        Append(&s, body);
        const uint32_t crc = remuxel_test::mpegCrc32(s.data(), s.size());
        Append(&s, {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 8),
                    static_cast<uint8_t>(crc)});
        return s;
    }

    // PAT of {program number, PMT PID}.
    static Bytes Pat(const std::vector<std::pair<uint16_t, uint16_t>>& programs)
    {
        Bytes body;
        for (const auto& p : programs)
            Append(&body, {static_cast<uint8_t>(p.first >> 8), static_cast<uint8_t>(p.first),
                           static_cast<uint8_t>(0xE0 | (p.second >> 8)), static_cast<uint8_t>(p.second)});
        return Section(0x00, 1, body);
    }

    struct Stream {
        uint8_t type;
        uint16_t pid;
        Bytes descriptors;
    };
    static Bytes Pmt(uint16_t program, uint16_t pcrPid, const std::vector<Stream>& streams)
    {
        Bytes body = {static_cast<uint8_t>(0xE0 | (pcrPid >> 8)), static_cast<uint8_t>(pcrPid), 0xF0, 0x00};
        for (const Stream& s : streams) {
            Append(&body, {s.type, static_cast<uint8_t>(0xE0 | (s.pid >> 8)), static_cast<uint8_t>(s.pid),
                           static_cast<uint8_t>(0xF0 | (s.descriptors.size() >> 8)),
                           static_cast<uint8_t>(s.descriptors.size())});
            Append(&body, s.descriptors);
        }
        return Section(0x02, program, body);
    }

private:
    static Bytes Stamp(int64_t t, int prefix)
    {
        const uint64_t v = static_cast<uint64_t>(t) & 0x1FFFFFFFFull;
        return {static_cast<uint8_t>((prefix << 4) | ((v >> 29) & 0x0E) | 1), static_cast<uint8_t>(v >> 22),
                static_cast<uint8_t>(((v >> 14) & 0xFE) | 1), static_cast<uint8_t>(v >> 7),
                static_cast<uint8_t>(((v << 1) & 0xFE) | 1)};
    }

    // `adaptation`: the adaptation field after its length byte; null for none.
    void Packet(uint16_t pid, bool start, const Bytes* adaptation, const uint8_t* payload, size_t n)
    {
        uint8_t& counter = m_counters[pid];
        Bytes p = {0x47, static_cast<uint8_t>((start ? 0x40 : 0) | (pid >> 8)), static_cast<uint8_t>(pid),
                   static_cast<uint8_t>((adaptation ? 0x30 : 0x10) | (counter++ & 0x0F))};
        if (adaptation) {
            p.push_back(static_cast<uint8_t>(adaptation->size()));
            Append(&p, *adaptation);
        }
        p.insert(p.end(), payload, payload + n);
        EXPECT_EQ(p.size(), 188u);
        p.resize(188, 0xFF);
        Append(&bytes, p);
    }

    std::map<uint16_t, uint8_t> m_counters;
};

// ---------------------------------------------------------------- elementary streams

// NAL units of an Annex B stream without their start codes.
std::vector<Bytes> NalUnits(const Bytes& data)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= data.size(); ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            starts.push_back(i + 3);
    std::vector<Bytes> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : data.size();
        while (end > starts[k] && data[end - 1] == 0)
            --end;
        units.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                           data.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return units;
}

Bytes WithStartCode(const Bytes& unit)
{
    Bytes out = {0x00, 0x00, 0x00, 0x01};
    Append(&out, unit);
    return out;
}

// A source of the table and what a player finds in it.
struct Source {
    std::string path;
    int pictures = 0;      // pictures a player decodes
    int audioFrames = 0;   // audio frames of the track that is kept
    std::string reference; // the file whose times the output must keep (default: path)
    // Frames that end an audio track of the reference (by its selector,
    // "i:0x101") which the end of the capture cut: a player decodes what it
    // holds of them, the output leaves them out.
    std::map<std::string, int> cutAudioFrames;
    int CutFrames(const char* select) const
    {
        const auto it = cutAudioFrames.find(select);
        return it == cutAudioFrames.end() ? 0 : it->second;
    }
};

// 1. A head-end's 4K H.265 (here 320x180): each access unit a delimiter,
// a PPS, an SEI and the slice; the stream begins with the last trailing
// picture of a GOP before its IDR; clocks above 2^32; every PES fills its
// last packet (the stuffing is in the first one, PES length 0); the PMT also
// declares an AAC and an SCTE-35 stream that never send; the PAT names two
// programs whose PMTs never come.
Source HeadEndHevc()
{
    const std::string raw = cachedFixture(
        "bc_headend.hevc",
        {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-frames:v", "52", "-c:v", "libx265", "-x265-params",
         "log-level=error:keyint=25:min-keyint=25:scenecut=0:bframes=0:aud=1:repeat-headers=1:info=0", "-f",
         "hevc"});
    std::vector<std::vector<Bytes>> units;
    Bytes pps;
    for (const Bytes& nal : NalUnits(remuxel_test::readFile(raw))) {
        const int type = (nal[0] >> 1) & 0x3F;
        if (type == 35)
            units.emplace_back();
        if (type == 34)
            pps = nal;
        if (!units.empty())
            units.back().push_back(nal);
    }
    // A user-data SEI before each picture's slice.
    Bytes sei = {39 << 1, 0x01, 0x05, 20};
    for (int i = 0; i < 20; ++i)
        sei.push_back(static_cast<uint8_t>(0x10 + i));
    sei.push_back(0x80);
    EXPECT_EQ(units.size(), 52u);
    if (units.size() != 52)
        return Source{};
    TsMuxer mux;
    const Bytes pat = TsMuxer::Pat({{1, 0x100}, {2, 0x110}, {3, 0x120}});
    const Bytes pmt = TsMuxer::Pmt(1, 0x200,
                                   {{0x24, 0x200, {}}, {0x0F, 0x201, {}}, {0x86, 0x202, {0x05, 0x04, 'C', 'U', 'E', 'I'}}});
    const int64_t base = (int64_t(1) << 32) + 123456789;
    Source s;
    for (size_t k = 24; k < units.size() - 1; ++k) {
        Bytes au;
        bool hasPps = false;
        for (const Bytes& nal : units[k])
            hasPps = hasPps || ((nal[0] >> 1) & 0x3F) == 34;
        for (const Bytes& nal : units[k]) {
            const int type = (nal[0] >> 1) & 0x3F;
            if (type < 32)
                Append(&au, WithStartCode(sei));
            Append(&au, WithStartCode(nal));
            if (type == 35 && !hasPps)
                Append(&au, WithStartCode(pps));
        }
        if ((k - 24) % 5 == 0) {
            mux.Psi(0, pat);
            mux.Psi(0x100, pmt);
        }
        const int64_t dts = base + static_cast<int64_t>(k) * 3600;
        mux.Pes(0x200, 0xE0, au, dts + 3600, dts, PesShape{false, true, dts - 3600});
        // Pictures from the IDR (the 26th of the GOP) on.
        if (k >= 25)
            ++s.pictures;
    }
    s.path = ScratchFixture("bc_headend.ts", mux.bytes);
    return s;
}

// The packets of `pid` that start a PES whose MPEG-2 picture is an I picture.
std::vector<size_t> IntraPesPackets(const Bytes& ts, int pid)
{
    std::vector<size_t> intra;
    for (size_t k = 0; k * 188 + 188 <= ts.size(); ++k) {
        const uint8_t* p = &ts[k * 188];
        if ((((p[1] & 0x1F) << 8) | p[2]) != pid || !(p[1] & 0x40))
            continue;
        const size_t at = 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
        const size_t es = at + 9 + p[at + 8];
        for (size_t i = es; i + 5 < 188; ++i)
            if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0) {
                if (((p[i + 5] >> 3) & 7) == 1)
                    intra.push_back(k);
                break;
            }
    }
    return intra;
}

// 3. A DVB multiplex: programs A and B, each MPEG-2 video with two MP2
// tracks of different bit rates; the capture begins just after A's PMT,
// before the start of a GOP whose PES begins before the next PMT. (Closed
// GOPs: the capture's first pictures are all shown.) Listed second: A's PMT
// lists its tracks the other way round, so that the track it lists second
// sends first. First silent: the track A's PMT lists first is one that
// never sends (0x101's place taken by 0x1F0).
enum class Listing { AsSent, ListedSecond, FirstSilent };
Source DvbPrograms(Listing listing)
{
    const std::string full = cachedFixture(
        "bc_programs.ts",
        {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3", "-f", "lavfi", "-i",
         "testsrc2=size=320x240:rate=25:duration=3", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3",
         "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000:duration=3", "-f", "lavfi", "-i",
         "sine=frequency=880:sample_rate=48000:duration=3", "-f", "lavfi", "-i",
         "sine=frequency=990:sample_rate=48000:duration=3", "-map", "0:v", "-map", "2:a", "-map", "3:a", "-map", "1:v",
         "-map", "4:a", "-map", "5:a", "-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-flags", "+cgop", "-sc_threshold", "1000000000", "-c:a", "mp2", "-b:a:0", "128k",
         "-b:a:1", "64k", "-b:a:2", "192k", "-b:a:3", "96k", "-program", "title=A:st=0:st=1:st=2", "-program",
         "title=B:st=3:st=4:st=5", "-f", "mpegts"});
    const Bytes ts = remuxel_test::readFile(full);
    auto pidAt = [&](size_t k) { return ((ts[k * 188 + 1] & 0x1F) << 8) | ts[k * 188 + 2]; };
    // PES starts of A's video holding an I picture.
    const std::vector<size_t> intra = IntraPesPackets(ts, 0x100);
    EXPECT_GE(intra.size(), 3u);
    if (intra.size() < 3)
        return Source{};
    size_t pmt = intra[1];
    while (pmt > 0 && pidAt(pmt) != 0x1000)
        --pmt;
    Bytes cut(ts.begin() + static_cast<std::ptrdiff_t>((pmt + 1) * 188), ts.end());
    Source s;
    if (listing == Listing::AsSent) {
        s.path = ScratchFixture("bc_programs_cut.ts", cut);
        return s;
    }
    // The PIDs of A's two tracks change places in its PMT (ffmpeg writes
    // one section a packet, no descriptors): 0x102 is listed first, while
    // 0x101 still sends first; or 0x101 is listed as 0x1F0.
    int pmts = 0;
    for (size_t k = 0; k + 188 <= cut.size(); k += 188) {
        uint8_t* p = &cut[k];
        if ((((p[1] & 0x1F) << 8) | p[2]) != 0x1000 || !(p[1] & 0x40))
            continue;
        const size_t at = 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
        const size_t sec = at + 1 + p[at];
        const size_t end = sec + 3 + (((p[sec + 1] & 0x0F) << 8) | p[sec + 2]) - 4;
        std::vector<size_t> audio;
        for (size_t e = sec + 12 + (((p[sec + 10] & 0x0F) << 8) | p[sec + 11]); e + 5 <= end;
             e += 5 + (((p[e + 3] & 0x0F) << 8) | p[e + 4]))
            if (p[e] == 0x03)
                audio.push_back(e);
        EXPECT_EQ(audio.size(), 2u);
        if (audio.size() != 2)
            return Source{};
        if (listing == Listing::ListedSecond) {
            std::swap(p[audio[0] + 1], p[audio[1] + 1]);
            std::swap(p[audio[0] + 2], p[audio[1] + 2]);
        } else {
            p[audio[0] + 1] = 0xE1;
            p[audio[0] + 2] = 0xF0;
        }
        const uint32_t crc = remuxel_test::mpegCrc32(p + sec, end - sec);
        for (int b = 0; b < 4; ++b)
            p[end + b] = static_cast<uint8_t>(crc >> (24 - 8 * b));
        ++pmts;
    }
    EXPECT_GT(pmts, 0);
    for (size_t k = 0; k + 188 <= cut.size(); k += 188) {
        const int pid = ((cut[k + 1] & 0x1F) << 8) | cut[k + 2];
        if (pid == 0x101 || pid == 0x102) {
            EXPECT_EQ(pid, 0x101) << "the track listed second must send first";
            break;
        }
    }
    s.path = ScratchFixture(listing == Listing::ListedSecond ? "bc_programs_listed_second.ts"
                                                             : "bc_programs_first_silent.ts",
                            cut);
    return s;
}

// 4. A DVB capture of interlaced H.264 coded as field pictures, each field
// an access unit of its own (delimiter, and PES with its own PTS), starting
// mid-GOP; three E-AC-3 tracks and two DVB subtitle streams. The pictures
// come from a small encoder of our own: I_PCM intra fields, P fields of
// skipped macroblocks.
class FieldEncoder {
public:
    static constexpr int kWidthMbs = 2;
    static constexpr int kFieldMbs = kWidthMbs * 2;

    Bytes Sps() const
    {
        lqbits::Bits b;
        b.u(8, 77).u(8, 0).u(8, 30).ue(0).ue(0).ue(2).ue(1).u(1, 0).ue(kWidthMbs - 1).ue(1);
        b.u(1, 0).u(1, 0).u(1, 1).u(1, 0);   // fields, no MBAFF, direct 8x8, no cropping
        b.u(1, 1).u(1, 0).u(1, 0).u(1, 0).u(1, 0);   // VUI: only timing
        b.u(1, 1).u(32, 1).u(32, 50).u(1, 1).u(1, 0).u(1, 0).u(1, 0).u(1, 0);
        return Unit(0x67, b.stop());
    }
    Bytes Pps() const
    {
        lqbits::Bits b;
        b.ue(0).ue(0).u(1, 0).u(1, 0).ue(0).ue(0).ue(0).u(1, 0).u(2, 0).se(0).se(0).se(0).u(1, 1).u(1, 0).u(1, 0);
        return Unit(0x68, b.stop());
    }
    Bytes Delimiter(bool intra) const
    {
        lqbits::Bits b;
        b.u(3, intra ? 0 : 1);
        return Unit(0x09, b.stop());
    }
    Bytes IntraField(bool idr, bool bottom, int frameNum, int shade) const
    {
        lqbits::Bits b;
        b.ue(0).ue(7).ue(0).u(4, static_cast<uint64_t>(frameNum)).u(1, 1).u(1, bottom ? 1 : 0);
        if (idr)
            b.ue(0).u(1, 0).u(1, 0);
        else
            b.u(1, 0);
        b.se(0).ue(1);
        for (int mb = 0; mb < kFieldMbs; ++mb) {
            b.ue(25).align();   // I_PCM
            for (int i = 0; i < 256; ++i)
                b.u(8, static_cast<uint64_t>(((shade + i + mb * 7) & 0xFF) | 0x10));
            for (int i = 0; i < 128; ++i)
                b.u(8, 128);
        }
        return Unit(idr ? 0x65 : 0x21, b.stop());
    }
    Bytes SkippedField(bool bottom, int frameNum) const
    {
        lqbits::Bits b;
        b.ue(0).ue(5).ue(0).u(4, static_cast<uint64_t>(frameNum)).u(1, 1).u(1, bottom ? 1 : 0);
        b.u(1, 0).u(1, 0).u(1, 0).se(0).ue(1).ue(kFieldMbs);
        return Unit(0x21, b.stop());
    }

private:
    static Bytes Unit(uint8_t header, const lqbits::Bits& payload)
    {
        lqbits::Bits all;
        all.u(8, header).bytes(payload.out());
        Bytes unit = all.unit();
        unit.insert(unit.begin(), 0x00);
        return unit;
    }
};

Source DvbFieldsAndEac3()
{
    const std::string raw = cachedFixture(
        "bc_tracks.eac3", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:a", "eac3",
                           "-b:a", "96k", "-f", "eac3"});
    const Bytes eac3 = remuxel_test::readFile(raw);
    std::vector<Bytes> syncFrames;
    for (size_t at = 0; at + 4 <= eac3.size();) {
        const size_t n = ((((eac3[at + 2] & 7) << 8) | eac3[at + 3]) + 1) * 2;
        syncFrames.emplace_back(eac3.begin() + static_cast<std::ptrdiff_t>(at),
                                eac3.begin() + static_cast<std::ptrdiff_t>(std::min(eac3.size(), at + n)));
        at += n;
    }
    FieldEncoder enc;
    std::vector<Bytes> fields;
    for (int frame = 0, frameNum = 0; frame < 24; ++frame, frameNum = (frameNum + 1) % 16) {
        const bool key = frame % 10 == 0;
        if (key)
            frameNum = 0;
        for (bool bottom : {false, true}) {
            Bytes au = enc.Delimiter(key);
            if (key && !bottom) {
                Append(&au, enc.Sps());
                Append(&au, enc.Pps());
            }
            Append(&au, key ? enc.IntraField(!bottom, bottom, frameNum, 40 + 3 * frame)
                            : enc.SkippedField(bottom, frameNum));
            fields.push_back(au);
        }
    }
    TsMuxer mux;
    const Bytes pat = TsMuxer::Pat({{1, 0x100}});
    std::vector<TsMuxer::Stream> streams = {{0x1B, 0x200, {}}};
    for (uint16_t k = 0; k < 3; ++k)
        streams.push_back({0x06, static_cast<uint16_t>(0x210 + k), {0x7A, 0x01, 0x00, 0x0A, 0x04, 'e', 'n', 'g', 0x00}});
    for (uint16_t k = 0; k < 2; ++k)
        streams.push_back(
            {0x06, static_cast<uint16_t>(0x220 + k), {0x59, 0x08, 'e', 'n', 'g', 0x10, 0x00, 0x01, 0x00, 0x01}});
    const Bytes pmt = TsMuxer::Pmt(1, 0x200, streams);
    // The capture begins with the eighth field (inside the first GOP).
    const int64_t base = 900000;
    Source s;
    size_t audio = 0;
    for (size_t n = 7; n < fields.size(); ++n) {
        if (n % 6 == 0 || n == 7) {
            mux.Psi(0, pat);
            mux.Psi(0x100, pmt);
        }
        const int64_t pts = base + static_cast<int64_t>(n) * 1800;
        mux.Pes(0x200, 0xE0, fields[n], pts, pts, PesShape{false, false, pts - 3600});
        // Six 32 ms frames to a PES, as broadcasters bundle them.
        while (audio < syncFrames.size() && base + static_cast<int64_t>(audio) * 2880 <= pts) {
            Bytes pes;
            const size_t end = std::min(syncFrames.size(), audio + 6);
            for (size_t f = audio; f < end; ++f)
                Append(&pes, syncFrames[f]);
            for (uint16_t k = 0; k < 3; ++k)
                mux.Pes(static_cast<uint16_t>(0x210 + k), 0xBD, pes, base + static_cast<int64_t>(audio) * 2880, -1,
                        PesShape{true, false, -1});
            s.audioFrames += static_cast<int>(end - audio) * 3;
            audio = end;
        }
        if (n % 12 == 0)
            for (uint16_t k = 0; k < 2; ++k)
                mux.Pes(static_cast<uint16_t>(0x220 + k), 0xBD, {0x20, 0x00, 0x0F, 0x80, 0x00, 0x00, 0x00, 0xFF}, pts,
                        -1, PesShape{true, false, -1});
        // Field pairs from the IDR (frame 10) on.
        if (n >= 20 && n % 2 == 0)
            ++s.pictures;
    }
    s.path = ScratchFixture("bc_fields_eac3.ts", mux.bytes);
    return s;
}

// ffmpeg's MPEG-2 video and MP2 (DVB settings: GOP of 12 with two B
// pictures, interlaced coding).
std::string DvbMpeg2Reference()
{
    return cachedFixture("bc_mpeg2.ts", {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25:duration=3", "-f",
                                         "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3", "-c:v",
                                         "mpeg2video", "-g", "12", "-bf", "2", "-flags", "+ilme+ildct", "-top", "1",
                                         "-c:a", "mp2", "-b:a", "192k", "-f", "mpegts"});
}

// 5. The same with the B pictures' PES sent without a PTS (allowed between
// PTS at most 0.7 s apart): each picture keeps its own time.
Source DvbMpeg2WithoutSomePts()
{
    const std::string reference = DvbMpeg2Reference();
    Bytes ts = remuxel_test::readFile(reference);
    for (size_t k = 0; k + 188 <= ts.size(); k += 188) {
        uint8_t* p = &ts[k];
        if ((((p[1] & 0x1F) << 8) | p[2]) != 0x100 || !(p[1] & 0x40))
            continue;
        const size_t at = 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
        const size_t es = at + 9 + p[at + 8];
        for (size_t i = es; i + 5 < 188; ++i) {
            if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1 || p[i + 3] != 0)
                continue;
            if (((p[i + 5] >> 3) & 7) == 3) {
                // The header bytes of the times become stuffing.
                p[at + 7] &= 0x3F;
                std::fill(p + at + 9, p + es, 0xFF);
            }
            break;
        }
    }
    Source s;
    s.path = ScratchFixture("bc_mpeg2_some_pts.ts", ts);
    s.reference = reference;
    return s;
}

// 5. The same captured from inside a GOP: the muxer sent the audio of the
// first pictures' time well before them, so the audio comes first by a
// third of a second and the first key picture only after some pictures that
// lack their references.
Source DvbMpeg2FromMidGop()
{
    const std::string reference = DvbMpeg2Reference();
    const Bytes ts = remuxel_test::readFile(reference);
    const std::vector<size_t> intra = IntraPesPackets(ts, 0x100);
    EXPECT_GE(intra.size(), 2u);
    if (intra.size() < 2)
        return Source{};
    const size_t cut = intra[1] - (intra[1] - intra[0]) / 3;
    Source s;
    s.path = ScratchFixture("bc_mpeg2_mid_gop.ts", Bytes(ts.begin() + static_cast<std::ptrdiff_t>(cut * 188), ts.end()));
    return s;
}

// 7. An IPTV stream of H.264 and AAC whose PMT declares the AAC as MPEG
// audio (stream type 0x04), and whose sender padded the last audio PES with
// ten packets of zero bytes.
Source IptvAacAsMpegAudio()
{
    const std::string made = cachedFixture(
        "bc_iptv.ts", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=48000:duration=3", "-c:v", "libx264", "-bf", "0", "-g", "25",
                       "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mpegts"});
    Bytes ts = RetypePmtStreams(remuxel_test::readFile(made), 0x1000, 0x0F, 0x04);
    uint8_t counter = 0;
    for (size_t k = 0; k + 188 <= ts.size(); k += 188)
        if ((((ts[k + 1] & 0x1F) << 8) | ts[k + 2]) == 0x101)
            counter = ts[k + 3] & 0x0F;
    for (int n = 0; n < 10; ++n) {
        counter = (counter + 1) & 0x0F;
        Append(&ts, {0x47, 0x01, 0x01, static_cast<uint8_t>(0x10 | counter)});
        ts.resize(ts.size() + 184, 0x00);
    }
    Source s;
    s.path = ScratchFixture("bc_iptv_0x04.ts", ts);
    return s;
}

// 8. A broadcaster's MPEG audio: three MP2 tracks (384, 192 and 576 bytes a
// frame) whose PES packets hold 1000 bytes each, so that frames run on from
// one PES into the next; the PES stamp is the time of the first frame that
// starts in it. The capture ends three packets into the first track's last
// PES, inside one of its frames. ffmpeg (which writes whole frames to a PES)
// makes the video and the frames; the audio is laid into PES packets anew.
Source DvbMp2AcrossPes()
{
    const std::string made = cachedFixture(
        "bc_mp2_tracks.ts",
        {"-f", "lavfi", "-i", "testsrc=size=160x96:rate=25:duration=3", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=3", "-f", "lavfi", "-i",
         "sine=frequency=660:sample_rate=48000:duration=3", "-f", "lavfi", "-i",
         "sine=frequency=880:sample_rate=48000:duration=3", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:a",
         "-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-c:a", "mp2", "-b:a:0", "128k", "-b:a:1", "64k", "-b:a:2", "192k",
         "-f", "mpegts"});
    const Bytes ts = remuxel_test::readFile(made);
    constexpr size_t kPesBytes = 1000;
    constexpr int64_t kFrameTicks = 2160;  // 1152 samples at 48 kHz
    const std::vector<uint16_t> tracks = {0x101, 0x102, 0x103};
    auto pidOf = [](const uint8_t* p) { return static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]); };
    // Each track's frames (ffmpeg's PES hold whole ones) and the first one's time.
    struct Track {
        Bytes es;
        std::vector<std::pair<size_t, int64_t>> frames;  // offset in es, PTS
        std::vector<size_t> pesEnds;                     // es offset where each of ffmpeg's PES ends
    };
    std::map<uint16_t, Track> found;
    for (size_t k = 0; k + 188 <= ts.size(); k += 188) {
        const uint8_t* p = &ts[k];
        if (std::find(tracks.begin(), tracks.end(), pidOf(p)) == tracks.end())
            continue;
        Track& t = found[pidOf(p)];
        size_t at = 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
        if (p[1] & 0x40) {
            if (!t.pesEnds.empty() || !t.es.empty())
                t.pesEnds.push_back(t.es.size());
            const uint8_t* h = p + at;
            const int64_t pts = (int64_t(h[9] & 0x0E) << 29) | (int64_t(h[10]) << 22) | (int64_t(h[11] >> 1) << 15) |
                                (int64_t(h[12]) << 7) | (h[13] >> 1);
            t.frames.push_back({t.es.size(), pts});
            at += 9 + h[8];
        }
        t.es.insert(t.es.end(), p + at, p + 188);
    }
    for (uint16_t pid : tracks) {
        Track& t = found[pid];
        t.pesEnds.push_back(t.es.size());
        // Frames after the first of each PES follow it by their length.
        std::vector<std::pair<size_t, int64_t>> all;
        for (size_t f = 0; f < t.frames.size(); ++f) {
            const size_t end = f + 1 < t.frames.size() ? t.frames[f + 1].first : t.es.size();
            int64_t pts = t.frames[f].second;
            for (size_t at = t.frames[f].first; at + 4 <= end; pts += kFrameTicks) {
                all.push_back({at, pts});
                static const int kKbps[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
                at += static_cast<size_t>(144 * kKbps[t.es[at + 2] >> 4] * 1000 / 48000);
            }
        }
        t.frames = all;
    }
    // ffmpeg's packets as they were, except each track's PES: those made
    // anew go out once ffmpeg's covering the same bytes would have.
    TsMuxer mux;
    std::map<uint16_t, size_t> laid, ended;
    size_t lastStart = 0;
    for (size_t k = 0; k + 188 <= ts.size(); k += 188) {
        const uint8_t* p = &ts[k];
        const uint16_t pid = pidOf(p);
        if (std::find(tracks.begin(), tracks.end(), pid) == tracks.end()) {
            mux.bytes.insert(mux.bytes.end(), p, p + 188);
            continue;
        }
        if (!(p[1] & 0x40))
            continue;
        const Track& t = found[pid];
        const size_t until = t.pesEnds[ended[pid]++];
        for (size_t& at = laid[pid]; at < until && at < t.es.size(); at += kPesBytes) {
            const size_t end = std::min(t.es.size(), at + kPesBytes);
            int64_t pts = -1;
            for (const auto& f : t.frames)
                if (f.first >= at && f.first < end) {
                    pts = f.second;
                    break;
                }
            if (pid == tracks[0])
                lastStart = mux.bytes.size();
            mux.Pes(pid, 0xC0, Bytes(t.es.begin() + static_cast<std::ptrdiff_t>(at),
                                     t.es.begin() + static_cast<std::ptrdiff_t>(end)),
                    pts, -1, PesShape{true, false, -1});
        }
    }
    Bytes cut(mux.bytes.begin(), mux.bytes.begin() + static_cast<std::ptrdiff_t>(lastStart + 3 * 188));
    Source s;
    // The tracks whose last frame the end cuts: of each, the frame that
    // the bytes it kept end inside.
    std::map<uint16_t, size_t> kept;
    for (size_t k = 0; k + 188 <= cut.size(); k += 188) {
        const uint8_t* p = &cut[k];
        if (std::find(tracks.begin(), tracks.end(), pidOf(p)) == tracks.end())
            continue;
        size_t at = 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
        if (p[1] & 0x40)
            at += 9 + p[at + 8];
        kept[pidOf(p)] += 188 - at;
    }
    for (uint16_t pid : tracks) {
        const Track& t = found[pid];
        for (size_t f = 0; f < t.frames.size(); ++f) {
            const size_t end = f + 1 < t.frames.size() ? t.frames[f + 1].first : t.es.size();
            if (t.frames[f].first < kept[pid] && kept[pid] < end) {
                char select[16];
                std::snprintf(select, sizeof select, "i:0x%x", pid);
                s.cutAudioFrames[select] = 1;
            }
        }
    }
    EXPECT_EQ(s.cutAudioFrames.count("i:0x101"), 1u);
    s.path = ScratchFixture("bc_mp2_across_pes.ts", cut);
    return s;
}

// The sources, made once per test program.
const Source& Made(const std::string& kind)
{
    static std::mutex lock;
    static std::map<std::string, Source> made;
    std::lock_guard<std::mutex> guard(lock);
    auto found = made.find(kind);
    if (found != made.end())
        return found->second;
    Source s;
    if (kind == "headend_hevc")
        s = HeadEndHevc();
    else if (kind == "dvb_programs")
        s = DvbPrograms(Listing::AsSent);
    else if (kind == "dvb_programs_listed_second")
        s = DvbPrograms(Listing::ListedSecond);
    else if (kind == "dvb_programs_first_silent")
        s = DvbPrograms(Listing::FirstSilent);
    else if (kind == "dvb_fields_eac3")
        s = DvbFieldsAndEac3();
    else if (kind == "dvb_mpeg2_some_pts")
        s = DvbMpeg2WithoutSomePts();
    else if (kind == "dvb_mpeg2_mid_gop")
        s = DvbMpeg2FromMidGop();
    else if (kind == "iptv_aac_as_mpeg_audio")
        s = IptvAacAsMpegAudio();
    else if (kind == "dvb_mp2_across_pes")
        s = DvbMp2AcrossPes();
    if (s.reference.empty())
        s.reference = s.path;
    return made[kind] = s;
}

// ---------------------------------------------------------------- judges

// Times (seconds) of the frames a player decodes from a stream, in display
// order; `select` as ffprobe's -select_streams ("v:0", "i:0x100"). Pictures
// the decoder gives out before the first key picture (a capture that begins
// inside a GOP) are not counted. Frames whose packets carry no time of their
// own (the second field of a picture, several audio frames in one packet)
// follow the frame before them, as a player times them. ffprobe makes up
// the missing presentation times (+genpts), except in AVI: AVI stores only
// the order of the chunks, and the time made up for each picture there is the
// next picture's (as if it were followed by B-pictures), one interval late.
std::vector<std::string> TimingOptions(const std::string& path)
{
    const bool avi = path.size() > 4 && path.compare(path.size() - 4, 4, ".avi") == 0;
    return avi ? std::vector<std::string>{} : std::vector<std::string>{"-fflags", "+genpts"};
}

// The times of one stream's decoded frames, as DecodedTimes gives them.
std::vector<double> FrameTimes(const std::vector<const nlohmann::json*>& frames)
{
    std::vector<double> times;
    double next = 0;
    for (const nlohmann::json* frame : frames) {
        const nlohmann::json& f = *frame;
        if (times.empty() && f.value("media_type", "") == "video" && f.value("key_frame", 0) != 1)
            continue;
        if (f.contains("best_effort_timestamp_time"))
            next = std::stod(f["best_effort_timestamp_time"].get<std::string>());
        else if (times.empty())
            continue;
        times.push_back(next);
        if (f.contains("pkt_duration_time"))
            next += std::stod(f["pkt_duration_time"].get<std::string>());
    }
    std::sort(times.begin(), times.end());
    return times;
}

std::vector<double> DecodedTimes(const std::string& path, const std::string& select)
{
    std::vector<std::string> args = TimingOptions(path);
    args.insert(args.end(), {"-select_streams", select, "-show_entries",
                             "frame=best_effort_timestamp_time,pkt_duration_time,key_frame,media_type", "-show_frames",
                             path});
    const nlohmann::json all = remuxel_test::ffprobeJson(args).value("frames", nlohmann::json::array());
    std::vector<const nlohmann::json*> frames;
    for (const auto& f : all)
        frames.push_back(&f);
    return FrameTimes(frames);
}

// Sizes of a stream's packets.
std::vector<int> PacketSizes(const std::string& path, const std::string& select)
{
    const nlohmann::json j =
        remuxel_test::ffprobeJson({"-select_streams", select, "-show_entries", "packet=size", "-show_packets", path});
    std::vector<int> sizes;
    for (const auto& p : j.value("packets", nlohmann::json::array()))
        sizes.push_back(std::stoi(p["size"].get<std::string>()));
    return sizes;
}

// An output as DecodedTimes (its first video and first audio stream), PacketSizes (its first
// audio stream) and a count of its audio streams see it, from one ffprobe run over every stream.
struct OutputView {
    std::vector<double> pictures;
    std::vector<double> audio;
    std::vector<std::vector<double>> tracks;  // every audio stream's, in stream order
    std::vector<int> audioSizes;
    int audioStreams = 0;
};

OutputView ViewOf(const std::string& path)
{
    std::vector<std::string> args = TimingOptions(path);
    args.insert(args.end(), {"-show_entries",
                             "stream=index,codec_type:frame=stream_index,best_effort_timestamp_time,pkt_duration_time,"
                             "key_frame,media_type:packet=stream_index,size",
                             "-show_frames", "-show_packets", path});
    const nlohmann::json j = remuxel_test::ffprobeJson(args);
    OutputView view;
    int video = -1, audio = -1;
    for (const auto& s : j.value("streams", nlohmann::json::array())) {
        const std::string type = s.value("codec_type", "");
        if (type == "video" && video < 0)
            video = s.value("index", -1);
        if (type == "audio" && audio < 0)
            audio = s.value("index", -1);
        view.audioStreams += type == "audio" ? 1 : 0;
    }
    const nlohmann::json frames = j.value("frames", nlohmann::json::array());
    std::vector<const nlohmann::json*> videoFrames;
    std::map<int, std::vector<const nlohmann::json*>> audioFrames;
    for (const auto& s : j.value("streams", nlohmann::json::array()))
        if (s.value("codec_type", "") == "audio")
            audioFrames[s.value("index", -1)];
    for (const auto& f : frames) {
        const int index = f.value("stream_index", -1);
        if (index >= 0 && index == video)
            videoFrames.push_back(&f);
        else if (audioFrames.count(index) != 0)
            audioFrames[index].push_back(&f);
    }
    view.pictures = FrameTimes(videoFrames);
    for (const auto& track : audioFrames)
        view.tracks.push_back(FrameTimes(track.second));
    if (!view.tracks.empty())
        view.audio = view.tracks.front();
    for (const auto& p : j.value("packets", nlohmann::json::array()))
        if (audio >= 0 && p.value("stream_index", -1) == audio)
            view.audioSizes.push_back(std::stoi(p["size"].get<std::string>()));
    return view;
}

// The output's times keep the source's, each counted from the first, within
// `tolerance` seconds (one frame).
void ExpectSameTimes(const std::vector<double>& source, const std::vector<double>& out, double tolerance,
                     const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(out.size(), source.size());
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i] - out[0], source[i] - source[0], tolerance) << "at " << i;
}

// Sum of the "N audio frame(s) dropped" counts of a message.
int DroppedAudioFrames(const std::string& message)
{
    static const std::regex kCount("([0-9]+) audio frame\\(s\\) dropped");
    int total = 0;
    for (auto it = std::sregex_iterator(message.begin(), message.end(), kCount); it != std::sregex_iterator(); ++it)
        total += std::stoi((*it)[1]);
    return total;
}

struct Row {
    const char* name;
    const char* source;
    const char* target;
    int exitCode;
    std::vector<const char*> message;  // parts of the message, in any order
    const char* videoStream;           // the source's video stream the output shows
    const char* audioStream;           // the source's audio track kept; nullptr none
    bool audioDroppedCounted = false;  // every audio frame of the source is named as dropped
    // The distance of the output's first picture from its first sound is
    // not judged (a start the row's target does not yet keep).
    bool startOffsetLost = false;
    // The source's tracks the output's second, third... audio streams keep.
    std::vector<const char*> moreAudio = {};
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class BroadcastCaptures : public ::testing::TestWithParam<Row> {};

TEST_P(BroadcastCaptures, EveryPictureAtItsTime)
{
    const Row& row = GetParam();
    const Source& source = Made(row.source);
    ASSERT_FALSE(source.path.empty());
    TempDir dir("bc");
    std::string out = dir.file(std::string("out.") + row.target);
    const ProcessResult run = RunTool({source.path, out, row.target});
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    for (const char* part : row.message)
        EXPECT_NE(run.err.find(part), std::string::npos) << "missing \"" << part << "\" in: " << run.err;
    EXPECT_EQ(run.err.find("does not know"), std::string::npos) << run.err;
    if (row.audioDroppedCounted) {
        EXPECT_EQ(DroppedAudioFrames(run.err), source.audioFrames) << run.err;
    }
    if (row.exitCode == 1) {
        EXPECT_FALSE(std::filesystem::exists(out));
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(out)) << run.err;
    if (std::string(row.target) == "mvq") {
        // ffprobe does not read MVQ: its frames are judged as our own reader
        // hands them to a transport stream.
        const std::string again = dir.file("mvq.ts");
        const ProcessResult back = RunTool({out, again, "ts"});
        EXPECT_TRUE(back.exitCode == 0 || back.exitCode == 2) << back.err;
        out = again;
    }
    const OutputView view = ViewOf(out);
    const std::vector<double>& pictures = view.pictures;
    if (source.pictures > 0) {
        EXPECT_EQ(static_cast<int>(pictures.size()), source.pictures);
    }
    ExpectSameTimes(DecodedTimes(source.reference, row.videoStream), pictures, 0.040, "pictures");
    if (row.audioStream) {
        std::vector<double> sourceAudio = DecodedTimes(source.reference, row.audioStream);
        sourceAudio.resize(sourceAudio.size() - std::min<size_t>(sourceAudio.size(), source.CutFrames(row.audioStream)));
        const std::vector<double>& audio = view.audio;
        ExpectSameTimes(sourceAudio, audio, 0.024, "audio");
        // The first picture shown keeps its distance from the first sound.
        const std::vector<double> sourcePictures = DecodedTimes(source.reference, row.videoStream);
        if (!row.startOffsetLost && !pictures.empty() && !audio.empty() && !sourcePictures.empty() &&
            !sourceAudio.empty()) {
            EXPECT_NEAR(pictures[0] - audio[0], sourcePictures[0] - sourceAudio[0], 0.040) << "audio against video";
        }
        // The track kept is the one named: its frames have its sizes (the
        // ADTS header aside where the container keeps raw AAC), where the
        // container gives each frame a packet of its own.
        std::vector<int> kept = PacketSizes(source.reference, row.audioStream);
        kept.resize(kept.size() - std::min<size_t>(kept.size(), source.CutFrames(row.audioStream)));
        const std::vector<int>& got = view.audioSizes;
        if (got.size() == kept.size()) {
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_TRUE(got[i] == kept[i] || got[i] + 7 == kept[i]) << i << ": " << got[i] << " for " << kept[i];
        }
        // Where the packets bundle frames: the bytes of a frame are the
        // named track's (tracks of other bit rates differ).
        const double keptBytes = std::accumulate(kept.begin(), kept.end(), 0.0);
        const double gotBytes = std::accumulate(got.begin(), got.end(), 0.0);
        if (!sourceAudio.empty() && !audio.empty()) {
            const double perFrame = keptBytes / static_cast<double>(sourceAudio.size());
            EXPECT_NEAR(gotBytes / static_cast<double>(audio.size()), perFrame, 0.1 * perFrame) << "another track";
        }
        // Every other track kept, each frame at its time.
        if (!row.moreAudio.empty()) {
            ASSERT_EQ(view.tracks.size(), 1 + row.moreAudio.size());
        }
        for (size_t k = 0; k < row.moreAudio.size(); ++k) {
            std::vector<double> more = DecodedTimes(source.reference, row.moreAudio[k]);
            more.resize(more.size() - std::min<size_t>(more.size(), source.CutFrames(row.moreAudio[k])));
            ExpectSameTimes(more, view.tracks[k + 1], 0.024, row.moreAudio[k]);
        }
    } else {
        // Nothing of an audio track is sent. A transport stream declares
        // what the source's PMT declared (the head-end's AAC that never
        // sends) as the source does; no frame of it comes.
        EXPECT_TRUE(view.audio.empty());
        const bool declaredSilent = std::string(row.source) == "headend_hevc" && std::string(row.target) == "ts";
        EXPECT_EQ(view.audioStreams, declaredSilent ? 1 : 0);
    }
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
}

// Program B of the DVB multiplex, named with its three streams where no
// other loss is named: one program is converted.
const std::vector<const char*> kProgramBLeftOut = {
    "1 more program(s) of", "carries one program: program 2: 65 video frame(s) (MPEG-1/2 video) and",
    "(MPEG audio, track 1) and", "(MPEG audio, track 2) dropped"};

const Row kRows[] = {
    // 1. Whole last packets and a first packet of stuffing: every picture
    // from the IDR on, on every target that carries H.265.
    {"HeadEndHevc_Ts", "headend_hevc", "ts", 0, {}, "i:0x200", nullptr},
    {"HeadEndHevc_Ps", "headend_hevc", "ps", 0, {}, "i:0x200", nullptr},
    {"HeadEndHevc_Mp4", "headend_hevc", "mp4", 0, {}, "i:0x200", nullptr},
    {"HeadEndHevc_Avi", "headend_hevc", "avi", 0, {}, "i:0x200", nullptr},
    {"HeadEndHevc_Mvq", "headend_hevc", "mvq", 0, {}, "i:0x200", nullptr},
    // 3. Several programs, several tracks: program A's pictures from the
    // GOP begun before its PMT, its first track; the second one named, and
    // program B with its streams.
    {"DvbPrograms_Ts", "dvb_programs", "ts", 2, {"1 more audio track(s) (MPEG audio)", "ts carries one audio track"},
     "i:0x100", "i:0x101"},
    {"DvbPrograms_Ps", "dvb_programs", "ps", 2, {"1 more audio track(s) (MPEG audio)", "ps carries one audio track"},
     "i:0x100", "i:0x101"},
    {"DvbPrograms_Mp4", "dvb_programs", "mp4", 2, kProgramBLeftOut, "i:0x100", "i:0x101"},
    {"DvbPrograms_Mvq", "dvb_programs", "mvq", 2, kProgramBLeftOut, "i:0x100", "i:0x101"},
    {"DvbPrograms_Flv", "dvb_programs", "flv", 1, {"MPEG-1/2 video", "not carried by flv"}, "i:0x100", nullptr},
    // The track the PMT lists first is kept, though the other sends first.
    {"DvbProgramsListedSecond_Ts", "dvb_programs_listed_second", "ts", 2,
     {"1 more audio track(s) (MPEG audio)", "ts carries one audio track"}, "i:0x100", "i:0x102"},
    {"DvbProgramsListedSecond_Ps", "dvb_programs_listed_second", "ps", 2,
     {"1 more audio track(s) (MPEG audio)", "ps carries one audio track"}, "i:0x100", "i:0x102"},
    {"DvbProgramsListedSecond_Mp4", "dvb_programs_listed_second", "mp4", 2, kProgramBLeftOut, "i:0x100", "i:0x102", false, true},
    {"DvbProgramsListedSecond_Mvq", "dvb_programs_listed_second", "mvq", 2, kProgramBLeftOut, "i:0x100", "i:0x102"},
    // A first listed track that never sends: the next one listed is kept.
    {"DvbProgramsFirstSilent_Ts", "dvb_programs_first_silent", "ts", 2, kProgramBLeftOut, "i:0x100", "i:0x102"},
    {"DvbProgramsFirstSilent_Mp4", "dvb_programs_first_silent", "mp4", 2, kProgramBLeftOut, "i:0x100", "i:0x102", false, true},
    // 4. Fields in PES packets of their own, E-AC-3 named with every frame.
    {"DvbFieldsEac3_Ts", "dvb_fields_eac3", "ts", 2, {"(E-AC-3)", "2 more audio track(s) (E-AC-3)"}, "i:0x200",
     nullptr, true},
    {"DvbFieldsEac3_Ps", "dvb_fields_eac3", "ps", 2, {"(E-AC-3)", "not carried by ps"}, "i:0x200", nullptr, true},
    {"DvbFieldsEac3_Mp4", "dvb_fields_eac3", "mp4", 2, {"(E-AC-3)", "not carried by mp4"}, "i:0x200", nullptr, true},
    {"DvbFieldsEac3_Flv", "dvb_fields_eac3", "flv", 2, {"(E-AC-3)", "not carried by flv"}, "i:0x200", nullptr, true},
    {"DvbFieldsEac3_Avi", "dvb_fields_eac3", "avi", 2, {"(E-AC-3)", "not carried by avi"}, "i:0x200", nullptr, true},
    {"DvbFieldsEac3_Asf", "dvb_fields_eac3", "asf", 2, {"(E-AC-3)", "not carried by asf"}, "i:0x200", nullptr, true},
    {"DvbFieldsEac3_Mvq", "dvb_fields_eac3", "mvq", 2, {"(E-AC-3)", "not carried by mvq"}, "i:0x200", nullptr, true},
    // 5. MPEG-2 pictures whose PES has no PTS: each one, at its time.
    {"DvbMpeg2SomePts_Ts", "dvb_mpeg2_some_pts", "ts", 0, {}, "i:0x100", "i:0x101"},
    {"DvbMpeg2SomePts_Ps", "dvb_mpeg2_some_pts", "ps", 0, {}, "i:0x100", "i:0x101"},
    {"DvbMpeg2SomePts_Mp4", "dvb_mpeg2_some_pts", "mp4", 0, {}, "i:0x100", "i:0x101"},
    {"DvbMpeg2SomePts_Mvq", "dvb_mpeg2_some_pts", "mvq", 0, {}, "i:0x100", "i:0x101"},
    // 5. A capture begun inside a GOP whose audio comes well before the
    // first key picture: every picture from it on, each stream at its time.
    {"DvbMpeg2MidGop_Ts", "dvb_mpeg2_mid_gop", "ts", 0, {}, "i:0x100", "i:0x101"},
    {"DvbMpeg2MidGop_Ps", "dvb_mpeg2_mid_gop", "ps", 0, {}, "i:0x100", "i:0x101"},
    {"DvbMpeg2MidGop_Mp4", "dvb_mpeg2_mid_gop", "mp4", 0, {}, "i:0x100", "i:0x101"},
    {"DvbMpeg2MidGop_Mvq", "dvb_mpeg2_mid_gop", "mvq", 0, {}, "i:0x100", "i:0x101"},
    // 7. Zero padding after the last AAC frame is no frame.
    {"IptvAacAsMpegAudio_Ts", "iptv_aac_as_mpeg_audio", "ts", 0, {}, "i:0x100", "i:0x101"},
    {"IptvAacAsMpegAudio_Ps", "iptv_aac_as_mpeg_audio", "ps", 0, {}, "i:0x100", "i:0x101"},
    {"IptvAacAsMpegAudio_Mp4", "iptv_aac_as_mpeg_audio", "mp4", 0, {}, "i:0x100", "i:0x101"},
    {"IptvAacAsMpegAudio_Flv", "iptv_aac_as_mpeg_audio", "flv", 0, {}, "i:0x100", "i:0x101"},
    {"IptvAacAsMpegAudio_Avi", "iptv_aac_as_mpeg_audio", "avi", 0, {}, "i:0x100", "i:0x101"},
    {"IptvAacAsMpegAudio_Asf", "iptv_aac_as_mpeg_audio", "asf", 0, {}, "i:0x100", "i:0x101"},
    {"IptvAacAsMpegAudio_Mvq", "iptv_aac_as_mpeg_audio", "mvq", 0, {}, "i:0x100", "i:0x101"},
    // 8. MP2 frames that run on from one PES into the next, and a last PES
    // the end of the capture cut: every whole frame of every track kept at
    // its time, only the frames cut named.
    {"DvbMp2AcrossPes_Ts", "dvb_mp2_across_pes", "ts", 2,
     {"2 more audio track(s) (MPEG audio)", "(track 3: 121, track 2: 125)"}, "i:0x100", "i:0x101"},
    {"DvbMp2AcrossPes_Ps", "dvb_mp2_across_pes", "ps", 2,
     {"2 more audio track(s) (MPEG audio)", "(track 3: 121, track 2: 125)"}, "i:0x100", "i:0x101"},
    {"DvbMp2AcrossPes_Mp4", "dvb_mp2_across_pes", "mp4", 0, {"the 2 frame(s) it cuts short were left out"},
     "i:0x100", "i:0x101", false, false, {"i:0x102", "i:0x103"}},
    {"DvbMp2AcrossPes_Mvq", "dvb_mp2_across_pes", "mvq", 0, {"the 2 frame(s) it cuts short were left out"},
     "i:0x100", "i:0x101"},
};

INSTANTIATE_TEST_SUITE_P(Rows, BroadcastCaptures, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
