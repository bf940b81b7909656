// Shared by the tests of the MPEG-2 system-layer parsers: a sink that keeps
// what matters of every frame, and feeding a stream into a parser in blocks
// of a given size, at random cuts, or as packets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CLogicData.h"
#include "IFrameCallBack.h"
#include "IStreamAnalzyer.h"
#include "Memory/CPacket.h"
#include "TestSupport.h"

namespace mpeg2test {

using Bytes = std::vector<uint8_t>;
using Tavemo::Lindqual::FrameRecord;

// What a test compares of one frame; the body itself is kept so that tests
// can check it against the elementary stream.
struct Frame {
    int frameType;
    int encodeType;
    int subType;
    int timestamp;
    int compositionOffset;
    int streamType;
    int validity;
    int markFlag;
    int sequence;
    int width;
    int height;
    int rate;
    int samplespersec;
    int channels;
    int bitspersample;
    int programnumber;
    int programcount;
    int matotalchannels;
    int macurchannel;
    int lostFrames;
    int date[7];
    Bytes body;
    int frameLength;

    // The fields that must not depend on how the input was cut.
    std::string Key() const
    {
        std::ostringstream s;
        s << frameType << '/' << encodeType << '/' << subType << '/' << timestamp << '/' << validity << '/'
          << rate << '/' << width << 'x' << height << '/' << samplespersec << '/' << channels << '/' << date[0]
          << '-' << date[1] << '-' << date[2] << ' ' << date[3] << ':' << date[4] << ':' << date[5] << '.'
          << date[6] << '/' << Fnv(body);
        return s.str();
    }

    static uint64_t Fnv(const Bytes& b)
    {
        uint64_t h = 1469598103934665603ull;
        for (uint8_t c : b) {
            h = (h ^ c) * 1099511628211ull;
        }
        return h ^ b.size();
    }
};

class CollectingSink : public Tavemo::Lindqual::IFrameCallBack {
public:
    int OnFrame(FrameRecord* r, Tavemo::Lindqual::FrameExtRecord*) override
    {
        Frame f{};
        f.frameType = r->frameType;
        f.encodeType = r->encodeType;
        f.subType = r->subType;
        f.timestamp = r->timestamp;
        f.compositionOffset = r->compositionOffset;
        f.streamType = r->streamType;
        f.validity = r->validity;
        f.markFlag = r->markFlag;
        f.sequence = r->sequence;
        f.width = r->width;
        f.height = r->height;
        f.rate = r->rate;
        f.samplespersec = r->samplespersec;
        f.channels = r->channels;
        f.bitspersample = r->bitspersample;
        f.programnumber = r->programnumber;
        f.programcount = r->programcount;
        f.matotalchannels = r->matotalchannels;
        f.macurchannel = r->macurchannel;
        f.lostFrames = r->lostFrames;
        const int date[7] = {r->year, r->month, r->day, r->hour, r->minute, r->second, r->millisecond};
        for (int i = 0; i < 7; ++i) {
            f.date[i] = date[i];
        }
        f.frameLength = r->frameLength;
        if (r->packets != nullptr) {
            for (uint32_t i = 0; i < r->packetCount; ++i) {
                const uint8_t* p = r->packets[i].getBuffer();
                f.body.insert(f.body.end(), p, p + r->packets[i].size());
            }
            delete[] r->packets;
            r->packets = nullptr;
        } else if (r->body != nullptr && r->bodyLength > 0) {
            f.body.assign(r->body, r->body + r->bodyLength);
        }
        if (r->frame != nullptr && r->frameLength > 0) {
            // Reading the whole span proves it lies in memory we may read.
            uint32_t sum = 0;
            for (int i = 0; i < r->frameLength; ++i) {
                sum += r->frame[i];
            }
            spanSum += sum;
        }
        frames.push_back(std::move(f));
        return 0;
    }

    std::vector<Frame> frames;
    uint64_t spanSum = 0;
};

// Cut points of a stream: fixed blocks, or random ones from a seed.
inline std::vector<size_t> FixedCuts(size_t total, size_t block)
{
    std::vector<size_t> sizes;
    for (size_t pos = 0; pos < total; pos += block) {
        sizes.push_back(std::min(block, total - pos));
    }
    return sizes;
}

inline std::vector<size_t> RandomCuts(size_t total, uint64_t seed, size_t largest = 5000)
{
    remuxel_test::Rng rng(seed);
    std::vector<size_t> sizes;
    for (size_t pos = 0; pos < total;) {
        const size_t n = std::min<size_t>(total - pos, 1 + rng.below(largest));
        sizes.push_back(n);
        pos += n;
    }
    return sizes;
}

// Feeds the stream in pieces of the given sizes (as packets when asked),
// parsing after each one, then flushes.
inline std::vector<Frame> Feed(Tavemo::Lindqual::IStreamAnalzyer& parser, const Bytes& stream,
                               const std::vector<size_t>& sizes, bool packets = false, bool flush = true)
{
    CollectingSink sink;
    Tavemo::Lindqual::CLogicData input;
    size_t pos = 0;
    for (size_t n : sizes) {
        if (packets) {
            Tavemo::Memory::CPacket packet(n, 0);
            packet.resize(0);
            packet.putBuffer(stream.data() + pos, n);
            input.InputPacket(packet);
        } else {
            input.InputData(stream.data() + pos, static_cast<int>(n));
        }
        parser.ParseData(&input, &sink);
        pos += n;
    }
    if (flush) {
        parser.Flush(&input, &sink);
    }
    return sink.frames;
}

inline std::vector<std::string> Keys(const std::vector<Frame>& frames)
{
    std::vector<std::string> keys;
    for (const Frame& f : frames) {
        keys.push_back(f.Key());
    }
    return keys;
}

// The frames of one kind; marks of lost frames are no frames.
inline std::vector<Frame> OfType(const std::vector<Frame>& frames, int frameType)
{
    std::vector<Frame> out;
    for (const Frame& f : frames) {
        if (f.frameType == frameType && f.validity != Tavemo::Lindqual::FRAME_LOST_MARK) {
            out.push_back(f);
        }
    }
    return out;
}

// How many marks of lost frames of one kind the parser gave.
inline size_t LostMarks(const std::vector<Frame>& frames, int frameType)
{
    size_t count = 0;
    for (const Frame& f : frames) {
        count += f.frameType == frameType && f.validity == Tavemo::Lindqual::FRAME_LOST_MARK ? 1 : 0;
    }
    return count;
}

// How many frames of one kind the marks of lost frames count.
inline int64_t LostFrames(const std::vector<Frame>& frames, int frameType)
{
    int64_t count = 0;
    for (const Frame& f : frames) {
        if (f.frameType == frameType && f.validity == Tavemo::Lindqual::FRAME_LOST_MARK) {
            count += std::max(f.lostFrames, 1);
        }
    }
    return count;
}

// ---- Hand-made transport streams -------------------------------------

// One 188-byte packet; a short payload is preceded by adaptation stuffing.
inline Bytes TsPacket(uint16_t pid, bool unitStart, uint8_t counter, const Bytes& payload)
{
    Bytes p = {0x47, static_cast<uint8_t>((unitStart ? 0x40 : 0) | (pid >> 8)), static_cast<uint8_t>(pid & 0xFF)};
    const size_t room = 184;
    if (payload.size() >= room) {
        p.push_back(static_cast<uint8_t>(0x10 | (counter & 0x0F)));
        p.insert(p.end(), payload.begin(), payload.begin() + room);
        return p;
    }
    p.push_back(static_cast<uint8_t>(0x30 | (counter & 0x0F)));
    const size_t adaptation = room - payload.size() - 1;
    p.push_back(static_cast<uint8_t>(adaptation));
    if (adaptation > 0) {
        p.push_back(0x00);
        p.insert(p.end(), adaptation - 1, 0xFF);
    }
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

inline uint32_t MpegCrc32(const uint8_t* data, size_t length) { return remuxel_test::mpegCrc32(data, length); }

// A whole PSI section (table_id to CRC_32) of the given version, with a
// correct CRC.
inline Bytes PsiSection(uint8_t tableId, uint16_t extension, const Bytes& body, uint8_t version = 0)
{
    const size_t sectionLength = 5 + body.size() + 4;
    Bytes section = {tableId, static_cast<uint8_t>(0xB0 | (sectionLength >> 8)), static_cast<uint8_t>(sectionLength & 0xFF),
                     static_cast<uint8_t>(extension >> 8), static_cast<uint8_t>(extension & 0xFF),
                     static_cast<uint8_t>(0xC1 | ((version & 0x1F) << 1)), 0x00, 0x00};
    section.insert(section.end(), body.begin(), body.end());
    const uint32_t crc = MpegCrc32(section.data(), section.size());
    section.insert(section.end(), {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                                   static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)});
    return section;
}

// A PSI section in one packet (pointer_field 0).
inline Bytes PsiPacket(uint16_t pid, uint8_t counter, uint8_t tableId, uint16_t extension, const Bytes& body)
{
    Bytes payload = {0x00};
    const Bytes section = PsiSection(tableId, extension, body);
    payload.insert(payload.end(), section.begin(), section.end());
    payload.resize(184, 0xFF);
    return TsPacket(pid, true, counter, payload);
}

struct PatProgram {
    uint16_t number;
    uint16_t pmtPid;
};
inline Bytes PatPacket(uint8_t counter, const std::vector<PatProgram>& programs)
{
    Bytes body;
    for (const PatProgram& p : programs) {
        body.insert(body.end(), {static_cast<uint8_t>(p.number >> 8), static_cast<uint8_t>(p.number & 0xFF),
                                 static_cast<uint8_t>(0xE0 | (p.pmtPid >> 8)), static_cast<uint8_t>(p.pmtPid & 0xFF)});
    }
    return PsiPacket(0, counter, 0x00, 1, body);
}

struct PmtStream {
    uint8_t streamType;
    uint16_t pid;
};
inline Bytes PmtPacket(uint16_t pmtPid, uint8_t counter, uint16_t program, uint16_t pcrPid,
                       const std::vector<PmtStream>& streams, const Bytes& programDescriptors = {})
{
    Bytes body = {static_cast<uint8_t>(0xE0 | (pcrPid >> 8)), static_cast<uint8_t>(pcrPid & 0xFF),
                  static_cast<uint8_t>(0xF0 | (programDescriptors.size() >> 8)),
                  static_cast<uint8_t>(programDescriptors.size() & 0xFF)};
    body.insert(body.end(), programDescriptors.begin(), programDescriptors.end());
    for (const PmtStream& s : streams) {
        body.insert(body.end(), {s.streamType, static_cast<uint8_t>(0xE0 | (s.pid >> 8)),
                                 static_cast<uint8_t>(s.pid & 0xFF), 0xF0, 0x00});
    }
    return PsiPacket(pmtPid, counter, 0x02, program, body);
}

// A PES packet; pts < 0 writes none. Video PES of more than 65535 bytes
// carry length 0 (unbounded).
inline Bytes Pes(uint8_t streamId, const Bytes& payload, int64_t pts, const Bytes& extraHeader = {},
                 uint8_t flags6 = 0x80)
{
    Bytes header;
    if (pts >= 0) {
        const uint64_t v = static_cast<uint64_t>(pts);
        header = {static_cast<uint8_t>(0x21 | ((v >> 29) & 0x0E)), static_cast<uint8_t>(v >> 22),
                  static_cast<uint8_t>(((v >> 14) & 0xFE) | 1), static_cast<uint8_t>(v >> 7),
                  static_cast<uint8_t>(((v << 1) & 0xFE) | 1)};
    }
    header.insert(header.end(), extraHeader.begin(), extraHeader.end());
    const size_t length = 3 + header.size() + payload.size();
    const size_t field = length > 0xFFFF ? 0 : length;
    Bytes p = {0x00, 0x00, 0x01, streamId, static_cast<uint8_t>(field >> 8), static_cast<uint8_t>(field & 0xFF),
               flags6, static_cast<uint8_t>(pts >= 0 ? 0x80 : 0x00), static_cast<uint8_t>(header.size())};
    p.insert(p.end(), header.begin(), header.end());
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// A PES cut into the packets of one PID, continuity counted in `counter`.
inline void AppendPesPackets(Bytes* ts, uint16_t pid, uint8_t* counter, const Bytes& pes)
{
    for (size_t pos = 0; pos < pes.size(); pos += 184) {
        const Bytes part(pes.begin() + pos, pes.begin() + std::min(pes.size(), pos + 184));
        const Bytes packet = TsPacket(pid, pos == 0, (*counter)++, part);
        ts->insert(ts->end(), packet.begin(), packet.end());
    }
}

inline void Append(Bytes* to, const Bytes& from)
{
    to->insert(to->end(), from.begin(), from.end());
}

// ---- Hand-made program streams -------------------------------------------

// One access unit of an elementary stream and whether it is a key picture.
struct AccessUnit {
    Bytes bytes;
    bool key;
};


// MPEG-2 pack header (14 bytes, no stuffing) with the given SCR.
inline Bytes PackHeader(uint64_t scr, const Bytes& stuffing = {})
{
    Bytes p = {0x00, 0x00, 0x01, 0xBA,
               static_cast<uint8_t>(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 0x03)),
               static_cast<uint8_t>(scr >> 20),
               static_cast<uint8_t>(((scr >> 12) & 0xF8) | 0x04 | ((scr >> 13) & 0x03)),
               static_cast<uint8_t>(scr >> 5),
               static_cast<uint8_t>(((scr << 3) & 0xF8) | 0x04),
               0x01, 0x01, 0x89, 0xC3, static_cast<uint8_t>(0xF8 | stuffing.size())};
    p.insert(p.end(), stuffing.begin(), stuffing.end());
    return p;
}

struct MapEntry {
    uint8_t streamType;
    uint8_t streamId;
    Bytes descriptors;
};

// Program stream map; the CRC is not checked and left as zero bytes.
inline Bytes StreamMap(const std::vector<MapEntry>& entries, const Bytes& programDescriptors = {})
{
    Bytes es;
    for (const MapEntry& e : entries) {
        es.insert(es.end(), {e.streamType, e.streamId, static_cast<uint8_t>(e.descriptors.size() >> 8),
                             static_cast<uint8_t>(e.descriptors.size() & 0xFF)});
        es.insert(es.end(), e.descriptors.begin(), e.descriptors.end());
    }
    const size_t length = 2 + 2 + programDescriptors.size() + 2 + es.size() + 4;
    Bytes m = {0x00, 0x00, 0x01, 0xBC, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF),
               0x80, 0x01, static_cast<uint8_t>(programDescriptors.size() >> 8),
               static_cast<uint8_t>(programDescriptors.size() & 0xFF)};
    m.insert(m.end(), programDescriptors.begin(), programDescriptors.end());
    m.insert(m.end(), {static_cast<uint8_t>(es.size() >> 8), static_cast<uint8_t>(es.size() & 0xFF)});
    m.insert(m.end(), es.begin(), es.end());
    m.insert(m.end(), 4, 0x00);
    return m;
}

// A payload cut into PES packets of at most `largest` bytes; only the first
// carries the PTS.
inline Bytes PesPackets(uint8_t streamId, const Bytes& payload, int64_t pts, size_t largest = 65000)
{
    Bytes out;
    for (size_t pos = 0; pos < payload.size(); pos += largest) {
        const Bytes part(payload.begin() + static_cast<std::ptrdiff_t>(pos),
                         payload.begin() + static_cast<std::ptrdiff_t>(std::min(payload.size(), pos + largest)));
        Append(&out, Pes(streamId, part, pos == 0 ? pts : -1));
    }
    return out;
}

constexpr int64_t kPsFirstPts = 90000;
constexpr int64_t kPsVideoStep = 3600;
constexpr int64_t kPsAudioStep = 2160;

struct PsLayout {
    int64_t firstPts = kPsFirstPts;  // written modulo 2^33
    uint8_t videoStreamType = 0x1B;  // 0: no map at all
    uint8_t audioStreamType = 0x03;
    Bytes videoDescriptors;
    Bytes audioDescriptors;
    Bytes programDescriptors;
    size_t firstVideo = 0;
    size_t videoPesLargest = 65000;
    bool packPerUnit = true;         // false: one pack header for the whole stream
    size_t repeat = 1;               // the pictures again, later in time
    int64_t audioLead = 0;           // the sound starts this much before the pictures
};

// One pack per picture (with the map before each key picture) and one pack
// per audio frame, in time order.
inline Bytes BuildPs(const PsLayout& layout, const std::vector<AccessUnit>& video,
                     const std::vector<AccessUnit>& audio)
{
    Bytes ps;
    uint64_t scr = 0;
    auto pack = [&](const Bytes& content) {
        if (layout.packPerUnit || ps.empty()) {
            Append(&ps, PackHeader(scr));
        }
        scr += 300;
        Append(&ps, content);
    };
    const size_t pictures = video.size();
    size_t a = 0;
    const size_t audioTotal = audio.size() * layout.repeat;
    for (size_t n = 0; n < layout.repeat; ++n) {
        for (size_t i = (n == 0 ? layout.firstVideo : 0); i < pictures; ++i) {
            const int64_t pts = layout.firstPts + static_cast<int64_t>(n * pictures + i) * kPsVideoStep;
            Bytes content;
            if (video[i].key && layout.videoStreamType != 0) {
                Append(&content, StreamMap({{layout.videoStreamType, 0xE0, layout.videoDescriptors},
                                            {layout.audioStreamType, 0xC0, layout.audioDescriptors}},
                                           layout.programDescriptors));
            }
            Append(&content, PesPackets(0xE0, video[i].bytes, pts, layout.videoPesLargest));
            pack(content);
            const int64_t audioFirst = layout.firstPts - layout.audioLead;
            const int64_t clock = int64_t(1) << 33;
            for (; a < audioTotal && audioFirst + static_cast<int64_t>(a) * kPsAudioStep < pts + kPsVideoStep; ++a) {
                pack(Pes(0xC0, audio[a % audio.size()].bytes,
                         (audioFirst + static_cast<int64_t>(a) * kPsAudioStep + clock) % clock));
            }
        }
    }
    // A program end code closes the stream, as recorders write it.
    Append(&ps, {0x00, 0x00, 0x01, 0xB9});
    return ps;
}

// ---- Elementary streams made by ffmpeg -----------------------------------

// The access units of a raw elementary stream in decode order, as ffprobe
// cuts them (position and size), with its key flags.
inline std::vector<AccessUnit> SplitAccessUnits(const std::string& path)
{
    const Bytes data = remuxel_test::readFile(path);
    const nlohmann::json j = remuxel_test::ffprobeJson({"-show_packets", path});
    std::vector<AccessUnit> out;
    for (const auto& p : j["packets"]) {
        const size_t pos = std::stoul(p["pos"].get<std::string>());
        const size_t size = std::stoul(p["size"].get<std::string>());
        if (pos + size > data.size()) {
            break;
        }
        AccessUnit au;
        au.bytes.assign(data.begin() + static_cast<std::ptrdiff_t>(pos),
                        data.begin() + static_cast<std::ptrdiff_t>(pos + size));
        au.key = p["flags"].get<std::string>().find('K') != std::string::npos;
        out.push_back(std::move(au));
    }
    return out;
}

// A raw elementary stream made by ffmpeg from a lavfi source: `args` go
// between the source and the output file, whose name gives the format.
inline std::vector<AccessUnit> MakeAccessUnits(const std::string& name, const std::vector<std::string>& source,
                                               const std::vector<std::string>& args)
{
    std::vector<std::string> full = source;
    full.insert(full.end(), args.begin(), args.end());
    const std::string path = remuxel_test::cachedFixture(name, full);
    if (path.empty()) {
        return {};
    }
    return SplitAccessUnits(path);
}

// 25 frames per second of H.264 without B pictures, a key frame every 10.
inline const std::vector<AccessUnit>& SmallH264()
{
    static const std::vector<AccessUnit> units = MakeAccessUnits(
        "small.h264", {"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25"},
        {"-t", "2", "-c:v", "libx264", "-g", "10", "-bf", "0", "-x264-params", "scenecut=0", "-pix_fmt", "yuv420p"});
    return units;
}

// MPEG-1 Layer II frames at 48 kHz.
inline const std::vector<AccessUnit>& SmallMp2()
{
    static const std::vector<AccessUnit> units =
        MakeAccessUnits("small.mp2", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"},
                        {"-t", "2", "-c:a", "mp2", "-b:a", "64k"});
    return units;
}

// The small H.264 pictures and MP2 frames read back from a container whose
// sound starts `lead` ticks before the first picture: every picture, and
// every sound frame at its own distance from the first picture, none lost.
inline void ExpectSoundAheadOfPictures(const std::vector<Frame>& frames, int64_t lead, int64_t audioStep)
{
    const std::vector<Frame> video = OfType(frames, Tavemo::Lindqual::FRAME_TYPE_VIDEO);
    const std::vector<Frame> audio = OfType(frames, Tavemo::Lindqual::FRAME_TYPE_AUDIO);
    EXPECT_EQ(LostMarks(frames, Tavemo::Lindqual::FRAME_TYPE_AUDIO), 0u);
    ASSERT_EQ(video.size(), SmallH264().size());
    ASSERT_GT(audio.size(), 10u);
    for (size_t k = 0; k < audio.size(); ++k) {
        const int64_t ticks = -lead + static_cast<int64_t>(k) * audioStep;
        EXPECT_NEAR(audio[k].timestamp - video[0].timestamp, static_cast<double>(ticks) / 90, 1) << k;
    }
}

// The small H.264 pictures and MP2 frames read back from a container that
// stamped them from firstPts in steps of the given 90 kHz ticks: every one
// whole, in order, at its own time.
inline void ExpectSmallFixtureFrames(const std::vector<Frame>& video, const std::vector<Frame>& audio,
                                     int64_t firstPts, int64_t videoStep, int64_t audioStep)
{
    ASSERT_EQ(video.size(), SmallH264().size());
    for (size_t i = 0; i < video.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(video[i].body, SmallH264()[i].bytes);
        EXPECT_EQ(video[i].subType == 0, SmallH264()[i].key);
        EXPECT_EQ(video[i].timestamp, (firstPts + static_cast<int64_t>(i) * videoStep) / 90);
        EXPECT_EQ(video[i].sequence, static_cast<int>(i) + 1);
        EXPECT_EQ(video[i].width, 96);
        EXPECT_EQ(video[i].height, 64);
    }
    ASSERT_GT(audio.size(), 60u);
    for (size_t k = 0; k < audio.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(audio[k].body, SmallMp2()[k].bytes);
        EXPECT_EQ(audio[k].encodeType, 31);
        EXPECT_EQ(audio[k].samplespersec, 48000);
        EXPECT_EQ(audio[k].timestamp, (firstPts + static_cast<int64_t>(k) * audioStep) / 90);
    }
}

}  // namespace mpeg2test
