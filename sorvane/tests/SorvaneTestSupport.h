// Test-side helpers of the packaging library's tests: a receiver that collects
// what a packager emits, an independent transport stream reader, and a cutter
// that takes ffmpeg-made elementary streams apart at the offsets ffprobe
// reports (so the library's own splitting code never judges itself).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "SorvaneAPI.h"
#include "TestSupport.h"

namespace sorvane_test {

// Collects every block handed to the output callbacks.
struct Receiver {
    struct Block {
        std::vector<uint8_t> bytes;
        uint32_t offsetType = 0;
        int64_t offset = 0;
        // True when the block came through OutputEx; only then does info hold anything but zeros.
        bool viaEx = false;
        SVOutputInfo info{};
    };
    std::vector<Block> blocks;

    // Copies the bytes out of the callback's block and checks that offset32 is the low 32 bits of
    // offset: an offset of 0x100000005 must come with 5.
    static int32_t Output(const SVOutputData* block, void* user)
    {
        auto* self = static_cast<Receiver*>(user);
        Block b;
        b.bytes.assign(block->data, block->data + block->length);
        b.offsetType = block->offset_type;
        b.offset = block->offset;
        EXPECT_EQ(block->size, sizeof(SVOutputData));
        EXPECT_EQ(block->offset32, static_cast<uint32_t>(block->offset));
        self->blocks.push_back(std::move(b));
        return 0;
    }
    static int32_t OutputEx(const SVOutputData* block, const SVOutputInfo* info, void* user)
    {
        // Output must run first, because it appends the block that the lines below complete
        // through back().
        Output(block, user);
        auto* self = static_cast<Receiver*>(user);
        self->blocks.back().viaEx = true;
        self->blocks.back().info = *info;
        return 0;
    }
    // With withEx false only the plain callback is offered, so a test can exercise either route.
    // The Receiver's address goes into user, so it must not move or be destroyed while callbacks
    // can arrive.
    SVCreateParam Param(bool withEx = true)
    {
        SVCreateParam p{};
        p.size = sizeof(SVCreateParam);
        p.user = this;
        p.output = &Output;
        p.outputEx = withEx ? &OutputEx : nullptr;
        return p;
    }
    // Everything emitted, laid out at the offsets given (append-only writers).
    std::vector<uint8_t> File() const
    {
        std::vector<uint8_t> out;
        for (const Block& b : blocks) {
            EXPECT_EQ(b.offsetType, 0u);
            // Each block must begin where the previous one ended, so a writer that goes back to
            // patch earlier bytes fails here instead of yielding a wrong file.
            EXPECT_EQ(b.offset, static_cast<int64_t>(out.size())) << "offsets grow without gaps";
            out.insert(out.end(), b.bytes.begin(), b.bytes.end());
        }
        return out;
    }
};

// A frame description with the fields the stream writers read.
inline SVFrameInfo MakeFrame(int32_t type, int32_t subType, int32_t encodetype, const std::vector<uint8_t>& payload,
                             uint32_t timestamp)
{
    SVFrameInfo f{};
    f.size = sizeof(SVFrameInfo);
    f.frame_type = type;
    f.frame_sub_type = subType;
    f.encodetype = encodetype;
    // Only the address is stored, so the payload vector must outlive the frame's use and must not
    // be resized meanwhile.
    f.frame_pointer = payload.data();
    f.frame_size = static_cast<uint32_t>(payload.size());
    f.timestamp = timestamp;
    return f;
}

// One packager driven through the C interface, collecting its output.
struct Session {
    // Lives in the Session because the handle is created with its address. Members are destroyed
    // after the destructor body, so output emitted during SV_DestroyHandle still finds it alive.
    Receiver receiver;
    SVHandle handle = nullptr;

    explicit Session(SVPackageType kind, bool withEx = true)
    {
        SVCreateParam p = receiver.Param(withEx);
        handle = SV_CreateHandle(kind, &p);
        EXPECT_NE(handle, nullptr);
    }
    ~Session()
    {
        if (handle) {
            EXPECT_EQ(SV_DestroyHandle(handle), SV_OK);
        }
    }
    // A copy would destroy the same handle twice, and its output would still go to the first
    // object's receiver. Declaring these also rules out moves.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    SVResult Header(const SVHeaderInfo* header) { return SV_CreateHeader(handle, header); }
    SVResult Push(const SVFrameInfo& frame) { return SV_InputFrame(handle, &frame); }
    std::vector<uint8_t> Output() const { return receiver.File(); }
};

// A header record announcing the streams (encodetype 0: none).
inline SVHeaderInfo MakeHeader(int32_t video, int32_t audio, int32_t timestampBase = -1, int32_t frameRate = 0)
{
    SVHeaderInfo h{};
    h.size = sizeof(SVHeaderInfo);
    // Presence follows from the encode type, so the two fields cannot disagree: MakeHeader(video,
    // 0) announces video alone.
    h.video_present = video != 0;
    h.video_encodetype = video;
    h.audio_present = audio != 0;
    h.audio_encodetype = audio;
    h.frame_rate = frameRate;
    h.ts_timestamp_base = timestampBase;
    return h;
}

// ---------------------------------------------------------------- TS reading

struct TsPacketView {
    uint16_t pid = 0;
    bool pusi = false;
    uint8_t cc = 0;
    uint8_t afc = 0;
    // Kept apart from 0, which is a real adaptation field made of its length byte only, with no
    // flags.
    int afLength = -1;  // -1: no adaptation field
    uint8_t afFlags = 0;
    bool hasPcr = false;
    uint64_t pcrBase = 0;
    uint32_t pcrExt = 0;
    std::vector<uint8_t> stuffing;  // adaptation field bytes after flags and PCR
    std::vector<uint8_t> payload;
    std::vector<uint8_t> raw;
};

// Cuts the stream at fixed 188-byte steps without searching for sync, so one lost byte shows up as
// sync failures from there on. A tail shorter than a packet fails the size check and is not read.
inline std::vector<TsPacketView> ReadTs(const std::vector<uint8_t>& ts)
{
    std::vector<TsPacketView> out;
    EXPECT_EQ(ts.size() % 188, 0u);
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const uint8_t* p = ts.data() + at;
        TsPacketView v;
        v.raw.assign(p, p + 188);
        EXPECT_EQ(p[0], 0x47) << "sync byte at " << at;
        v.pusi = (p[1] & 0x40) != 0;
        v.pid = static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
        v.afc = static_cast<uint8_t>((p[3] >> 4) & 3);
        v.cc = static_cast<uint8_t>(p[3] & 0x0F);
        size_t i = 4;
        // Bit 1 of afc says an adaptation field is present and bit 0 says a payload is, so 3 means
        // both, with the field first.
        if (v.afc & 2) {
            v.afLength = p[4];
            // The length does not count its own byte at index 4. A length of 7 holding flags and a
            // PCR ends at 12, leaving no stuffing and 176 payload bytes; a length of 183 fills the
            // packet.
            size_t end = 5 + static_cast<size_t>(v.afLength);
            EXPECT_LE(end, 188u);
            if (v.afLength > 0) {
                v.afFlags = p[5];
                size_t j = 6;
                if (v.afFlags & 0x10) {
                    v.hasPcr = true;
                    // The PCR base is 33 bits: four whole bytes and the top bit of the fifth. The
                    // 9-bit extension takes that byte's lowest bit and the next byte; the six bits
                    // between are skipped.
                    v.pcrBase = (uint64_t(p[6]) << 25) | (uint64_t(p[7]) << 17) | (uint64_t(p[8]) << 9) |
                                (uint64_t(p[9]) << 1) | (p[10] >> 7);
                    v.pcrExt = static_cast<uint32_t>(((p[10] & 1) << 8) | p[11]);
                    j = 12;
                }
                v.stuffing.assign(p + j, p + end);
            }
            i = end;
        }
        if (v.afc & 1)
            v.payload.assign(p + i, p + 188);
        out.push_back(std::move(v));
    }
    return out;
}

// Joins the 33-bit PTS or DTS from groups of 3, 8, 7, 8 and 7 bits, dropping the marker bits
// between them. The bytes 21 00 05 BF 21 give 2 * 32768 + 191 * 128 + 16 = 90000.
inline uint64_t ReadTimeField(const uint8_t* p)
{
    return (uint64_t((p[0] >> 1) & 7) << 30) | (uint64_t(p[1]) << 22) | (uint64_t(p[2] >> 1) << 15) |
           (uint64_t(p[3]) << 7) | (p[4] >> 1);
}

struct PesView {
    uint16_t pid = 0;
    uint8_t streamId = 0;
    uint16_t packetLength = 0;
    uint8_t flags6 = 0;
    bool hasPts = false, hasDts = false;
    uint64_t pts = 0, dts = 0;
    std::vector<uint8_t> header;  // the whole PES header
    std::vector<uint8_t> data;    // the elementary-stream bytes
    uint64_t firstPcr = 0;
    bool firstHasPcr = false;
};

// Reassembles the PES packets of the given PIDs in stream order.
inline std::vector<PesView> ReadPes(const std::vector<TsPacketView>& packets, const std::vector<uint16_t>& pids)
{
    std::vector<PesView> out;
    std::map<uint16_t, std::vector<uint8_t>> open;
    std::map<uint16_t, TsPacketView> firsts;
    // Parses what has been gathered for one PID and empties its buffer. A PES packet is added to
    // out when the next one starts on the same PID, so packets of different PIDs are ordered by
    // where they end.
    auto finish = [&](uint16_t pid) {
        auto it = open.find(pid);
        if (it == open.end() || it->second.empty())
            return;
        const std::vector<uint8_t>& b = it->second;
        PesView v;
        v.pid = pid;
        EXPECT_GE(b.size(), 9u);
        EXPECT_EQ(b[0], 0);
        EXPECT_EQ(b[1], 0);
        EXPECT_EQ(b[2], 1);
        v.streamId = b[3];
        v.packetLength = static_cast<uint16_t>((b[4] << 8) | b[5]);
        v.flags6 = b[6];
        uint8_t flags7 = b[7];
        // Byte 8 counts the header bytes after it: 5 for a PTS alone puts the data at 14, and 10
        // for PTS and DTS puts it at 19.
        size_t headerEnd = 9 + b[8];
        v.hasPts = (flags7 & 0x80) != 0;
        v.hasDts = (flags7 & 0x40) != 0;
        if (v.hasPts)
            v.pts = ReadTimeField(&b[9]);
        if (v.hasDts)
            v.dts = ReadTimeField(&b[14]);
        v.header.assign(b.begin(), b.begin() + static_cast<long>(headerEnd));
        v.data.assign(b.begin() + static_cast<long>(headerEnd), b.end());
        v.firstHasPcr = firsts[pid].hasPcr;
        v.firstPcr = firsts[pid].pcrBase;
        out.push_back(std::move(v));
        it->second.clear();
    };
    for (const TsPacketView& p : packets) {
        bool wanted = false;
        for (uint16_t pid : pids)
            wanted = wanted || p.pid == pid;
        if (!wanted)
            continue;
        if (p.pusi) {
            // The old packet must be finished before firsts is overwritten, since finish takes the
            // PCR from the transport packet that opened it.
            finish(p.pid);
            firsts[p.pid] = p;
        }
        auto& buf = open[p.pid];
        buf.insert(buf.end(), p.payload.begin(), p.payload.end());
    }
    // No later start closes the last packet on each PID, so it is flushed here, in the order of
    // pids.
    for (uint16_t pid : pids)
        finish(pid);
    return out;
}

// ------------------------------------------------------- elementary streams

struct EsFrame {
    std::vector<uint8_t> bytes;
    bool key = false;
};

// Cuts an elementary stream file into the packets ffprobe finds in it, at the
// byte positions ffprobe reports; bytes before the first packet join it.
inline std::vector<EsFrame> CutFrames(const std::string& path, const std::vector<std::string>& inputOptions = {})
{
    std::vector<std::string> args = inputOptions;
    // The caller's options go before the path so that they apply to the input, such as a forced
    // format.
    args.insert(args.end(), {"-show_packets", "-show_entries", "packet=pos,size,flags", path});
    nlohmann::json j = remuxel_test::ffprobeJson(args);
    std::vector<uint8_t> file = remuxel_test::readFile(path);
    std::vector<EsFrame> frames;
    for (const auto& p : j["packets"]) {
        size_t pos = std::stoul(p["pos"].get<std::string>());
        size_t size = std::stoul(p["size"].get<std::string>());
        EXPECT_LE(pos + size, file.size());
        if (pos + size > file.size())
            break;
        EsFrame f;
        // Headers in front of the first packet (an MPEG-4 VOL, say) go with it.
        size_t from = frames.empty() ? 0 : pos;
        f.bytes.assign(file.begin() + static_cast<long>(from), file.begin() + static_cast<long>(pos + size));
        f.key = p["flags"].get<std::string>().find('K') != std::string::npos;
        frames.push_back(std::move(f));
    }
    return frames;
}

}  // namespace sorvane_test
