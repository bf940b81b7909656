// Test-side helpers for the writers that go back and overwrite what they
// handed out (FLV, AVI, ASF): receivers that lay every block at its absolute
// offset, a receiver that keeps only the small blocks (headers, indexes) of
// files too large to hold, ffmpeg-made audio/video fixtures cut into frames,
// and the outside judges (ffprobe, ffmpeg framemd5, mediainfo).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "SorvaneAPI.h"
#include "SorvaneTestSupport.h"
#include "TestSupport.h"

namespace patch_test {

// Every block laid at its offset into one image, later blocks overwriting
// earlier bytes, as a file receiver that seeks and writes does.
struct ImageReceiver {
    struct Block {
        int64_t offset = 0;
        uint32_t length = 0;
    };
    std::vector<uint8_t> image;
    std::vector<Block> blocks;

    static int32_t Output(const SVOutputData* block, void* user)
    {
        auto* self = static_cast<ImageReceiver*>(user);
        EXPECT_EQ(block->size, sizeof(SVOutputData));
        EXPECT_EQ(block->offset_type, 0u);
        EXPECT_EQ(block->offset32, static_cast<uint32_t>(block->offset));
        EXPECT_GE(block->offset, 0);
        size_t end = static_cast<size_t>(block->offset) + block->length;
        if (self->image.size() < end)
            self->image.resize(end);
        std::copy(block->data, block->data + block->length, self->image.begin() + block->offset);
        self->blocks.push_back({block->offset, block->length});
        return 0;
    }
    SVCreateParam Param()
    {
        SVCreateParam p{};
        p.size = sizeof(SVCreateParam);
        p.user = this;
        p.output = &Output;
        return p;
    }
};

// Tracks where every block goes but keeps the bytes of small blocks only
// (headers, chunk headers, indexes): a writer can be driven far past what
// memory holds and its structures still read back.
struct SparseReceiver {
    struct Block {
        int64_t offset = 0;
        uint32_t length = 0;
        std::vector<uint8_t> bytes;  // empty for a dropped large block
    };
    uint32_t keepLimit = 1 << 20;
    std::vector<Block> blocks;
    uint64_t end = 0;  // highest offset + length seen

    static int32_t Output(const SVOutputData* block, void* user)
    {
        auto* self = static_cast<SparseReceiver*>(user);
        EXPECT_EQ(block->offset_type, 0u);
        EXPECT_EQ(block->offset32, static_cast<uint32_t>(block->offset));
        Block b;
        b.offset = block->offset;
        b.length = block->length;
        if (block->length <= self->keepLimit)
            b.bytes.assign(block->data, block->data + block->length);
        self->end = std::max<uint64_t>(self->end, uint64_t(block->offset) + block->length);
        self->blocks.push_back(std::move(b));
        return 0;
    }
    SVCreateParam Param()
    {
        SVCreateParam p{};
        p.size = sizeof(SVCreateParam);
        p.user = this;
        p.output = &Output;
        return p;
    }
    // The bytes at [offset, offset + n) as the last block covering each byte
    // left them; fails the test when a byte lies in a dropped block or nowhere.
    std::vector<uint8_t> Read(uint64_t offset, size_t n) const
    {
        std::vector<uint8_t> out(n, 0);
        std::vector<bool> known(n, false);
        size_t missing = n;
        for (auto it = blocks.rbegin(); it != blocks.rend() && missing; ++it) {
            uint64_t from = std::max<uint64_t>(offset, it->offset);
            uint64_t to = std::min<uint64_t>(offset + n, uint64_t(it->offset) + it->length);
            for (uint64_t at = from; at < to; ++at) {
                size_t i = static_cast<size_t>(at - offset);
                if (known[i])
                    continue;
                known[i] = true;
                --missing;
                if (it->bytes.empty()) {
                    ADD_FAILURE() << "byte " << at << " lies in a block that was not kept";
                    return out;
                }
                out[i] = it->bytes[static_cast<size_t>(at - it->offset)];
            }
        }
        EXPECT_EQ(missing, 0u) << "bytes at " << offset << " never written";
        return out;
    }
};

// Writes each block at its offset into a file (pwrite), for outputs too large
// to hold in memory.
struct FileReceiver {
    int fd = -1;
    uint64_t end = 0;
    explicit FileReceiver(const std::string& path) { fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0666); }
    ~FileReceiver()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FileReceiver(const FileReceiver&) = delete;
    FileReceiver& operator=(const FileReceiver&) = delete;

    static int32_t Output(const SVOutputData* block, void* user)
    {
        auto* self = static_cast<FileReceiver*>(user);
        EXPECT_EQ(block->offset_type, 0u);
        const uint8_t* p = block->data;
        uint64_t at = static_cast<uint64_t>(block->offset);
        size_t left = block->length;
        while (left) {
            ssize_t n = ::pwrite(self->fd, p, left, static_cast<off_t>(at));
            if (n <= 0) {
                ADD_FAILURE() << "pwrite failed at " << at;
                return 0;
            }
            p += n;
            at += static_cast<uint64_t>(n);
            left -= static_cast<size_t>(n);
        }
        self->end = std::max(self->end, at);
        return 0;
    }
    SVCreateParam Param()
    {
        SVCreateParam p{};
        p.size = sizeof(SVCreateParam);
        p.user = this;
        p.output = &Output;
        return p;
    }
};

inline uint32_t LE16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t LE32(const uint8_t* p) { return LE16(p) | LE16(p + 2) << 16; }
inline uint64_t LE64(const uint8_t* p) { return LE32(p) | uint64_t(LE32(p + 4)) << 32; }
inline uint32_t BE16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t BE24(const uint8_t* p) { return uint32_t(p[0]) << 16 | BE16(p + 1); }
inline uint32_t BE32(const uint8_t* p) { return BE16(p) << 16 | BE16(p + 2); }
inline std::string Text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// ------------------------------------------------------------- FLV reading

struct FlvTag {
    uint8_t type = 0;
    uint32_t timestamp = 0;  // with the extension byte as bits 24-31
    std::vector<uint8_t> data;
    size_t offset = 0;
};

struct FlvFile {
    uint8_t flags = 0;
    std::vector<FlvTag> tags;
};

inline FlvFile ReadFlv(const std::vector<uint8_t>& f)
{
    FlvFile out;
    if (f.size() < 13 || Text(f.data(), 3) != "FLV") {
        ADD_FAILURE() << "no FLV header";
        return out;
    }
    EXPECT_EQ(f[3], 1);
    out.flags = f[4];
    EXPECT_EQ(BE32(&f[5]), 9u);
    EXPECT_EQ(BE32(&f[9]), 0u) << "PreviousTagSize0";
    size_t at = 13;
    while (at < f.size()) {
        if (at + 11 > f.size()) {
            ADD_FAILURE() << "cut tag header at " << at;
            break;
        }
        FlvTag t;
        t.offset = at;
        t.type = f[at];
        uint32_t size = BE24(&f[at + 1]);
        t.timestamp = BE24(&f[at + 4]) | uint32_t(f[at + 7]) << 24;
        EXPECT_EQ(BE24(&f[at + 8]), 0u) << "StreamID";
        if (at + 11 + size + 4 > f.size()) {
            ADD_FAILURE() << "cut tag at " << at;
            break;
        }
        t.data.assign(f.begin() + static_cast<long>(at + 11), f.begin() + static_cast<long>(at + 11 + size));
        EXPECT_EQ(BE32(&f[at + 11 + size]), 11 + size) << "PreviousTagSize at " << at;
        at += 11 + size + 4;
        out.tags.push_back(std::move(t));
    }
    return out;
}

inline std::vector<FlvTag> TagsOf(const FlvFile& f, uint8_t type)
{
    std::vector<FlvTag> out;
    for (const FlvTag& t : f.tags)
        if (t.type == type)
            out.push_back(t);
    return out;
}

// The onMetaData array as key -> number (booleans as 0/1).
inline std::map<std::string, double> ReadMetaData(const FlvTag& tag)
{
    std::map<std::string, double> out;
    const std::vector<uint8_t>& d = tag.data;
    EXPECT_EQ(tag.type, 18);
    EXPECT_EQ(d[0], 2);
    EXPECT_EQ(Text(&d[3], BE16(&d[1])), "onMetaData");
    size_t at = 3 + BE16(&d[1]);
    EXPECT_EQ(d[at], 8);
    EXPECT_EQ(BE32(&d[at + 1]), 13u);
    at += 5;
    while (at + 3 <= d.size()) {
        uint32_t n = BE16(&d[at]);
        if (n == 0) {
            EXPECT_EQ(d[at + 2], 9) << "object end";
            EXPECT_EQ(at + 3, d.size());
            break;
        }
        std::string key = Text(&d[at + 2], n);
        at += 2 + n;
        if (d[at] == 0) {
            uint64_t bits = uint64_t(BE32(&d[at + 1])) << 32 | BE32(&d[at + 5]);
            double v;
            std::memcpy(&v, &bits, sizeof v);
            out[key] = v;
            at += 9;
        } else {
            EXPECT_EQ(d[at], 1) << key;
            out[key] = d[at + 1];
            at += 2;
        }
    }
    return out;
}

// ------------------------------------------------------------- ADTS fixtures

// An ADTS frame around `raw`: MPEG-4 (ID 0) or MPEG-2 (ID 1), with or without
// CRC (the two CRC bytes are left zero; no reader here checks them).
inline std::vector<uint8_t> MakeAdts(const std::vector<uint8_t>& raw, bool mpeg2 = false, bool crc = false,
                                     int profile = 1, int samplingIndex = 4, int channels = 2)
{
    const size_t header = crc ? 9 : 7;
    const size_t length = header + raw.size();
    std::vector<uint8_t> f(header, 0);
    f[0] = 0xFF;
    f[1] = static_cast<uint8_t>(0xF0 | (mpeg2 ? 0x08 : 0) | (crc ? 0 : 1));
    f[2] = static_cast<uint8_t>((profile << 6) | (samplingIndex << 2) | ((channels >> 2) & 1));
    f[3] = static_cast<uint8_t>(((channels & 3) << 6) | ((length >> 11) & 3));
    f[4] = static_cast<uint8_t>((length >> 3) & 0xFF);
    f[5] = static_cast<uint8_t>(((length & 7) << 5) | 0x1F);
    f[6] = 0xFC;
    f.insert(f.end(), raw.begin(), raw.end());
    return f;
}

// An H.264 access unit of NAL units behind 4-byte start codes.
inline std::vector<uint8_t> AnnexB(const std::vector<std::vector<uint8_t>>& nals)
{
    std::vector<uint8_t> out;
    for (const auto& nal : nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

// ------------------------------------------------------------ media fixtures

enum class Video { None, H264, H265, Mpeg4 };
enum class Audio { None, Aac, Alaw, Mulaw, Pcm16 };

struct VideoInfo {
    const char* file;
    int32_t encodetype;
    const char* decoder;  // forced decoder name, "" when the container names the codec
};

inline VideoInfo InfoOf(Video v)
{
    switch (v) {
    case Video::H264:
        return {"v.h264", 2, ""};
    case Video::H265:
        return {"v.hevc", 12, ""};
    case Video::Mpeg4:
        return {"v.m4v", 1, ""};
    default:
        return {"", 0, ""};
    }
}

struct AudioInfo {
    const char* file;
    int32_t encodetype;
    int rate;
    int bits;
    int chunkBytes;  // 0: cut at the ADTS frames
};

// PCM at 11000 Hz is what FLV can name (it stores 11 kHz); the other
// containers take it as well.
inline AudioInfo InfoOf(Audio a)
{
    switch (a) {
    case Audio::Aac:
        return {"a.aac", 26, 44100, 16, 0};
    case Audio::Alaw:
        return {"a.alaw", 14, 8000, 8, 320};
    case Audio::Mulaw:
        return {"a.mulaw", 22, 8000, 8, 320};
    case Audio::Pcm16:
        return {"a.pcm", 16, 11000, 16, 880};
    default:
        return {"", 0, 0, 0, 0};
    }
}

// A video elementary stream of `frames` pictures at 25 fps, 320x240, key
// picture every 12, no B pictures; answers its frames cut by ffprobe's offsets.
inline std::vector<sorvane_test::EsFrame> MakeVideo(const remuxel_test::TempDir& dir, Video v, int frames = 50)
{
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v",
                                     std::to_string(frames)};
    std::vector<std::string> codec;
    switch (v) {
    case Video::H264:
        codec = {"-c:v", "libx264", "-bf", "0", "-g", "12", "-pix_fmt", "yuv420p"};
        break;
    case Video::H265:
        codec = {"-c:v", "libx265", "-x265-params", "log-level=error:bframes=0:keyint=12", "-pix_fmt", "yuv420p"};
        break;
    case Video::Mpeg4:
        codec = {"-c:v", "mpeg4", "-bf", "0", "-g", "12", "-f", "m4v"};
        break;
    default:
        return {};
    }
    args.insert(args.end(), codec.begin(), codec.end());
    // Made once for every test that asks for it and cut at the offsets ffprobe gives once.
    const std::string made = remuxel_test::cachedFixture(std::string("patch-") + InfoOf(v).file, args);
    if (made.empty() || !remuxel_test::copyFixture(made, dir.file(InfoOf(v).file)))
        return {};
    return sorvane_test::CutFrames(made);
}

// Two seconds of a mono tone in the codec; answers its frames.
inline std::vector<std::vector<uint8_t>> MakeAudio(const remuxel_test::TempDir& dir, Audio a)
{
    const AudioInfo info = InfoOf(a);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2",
                                     "-ar", std::to_string(info.rate), "-ac", "1"};
    switch (a) {
    case Audio::Aac:
        args.insert(args.end(), {"-c:a", "aac", "-b:a", "64k", "-f", "adts"});
        break;
    case Audio::Alaw:
        args.insert(args.end(), {"-c:a", "pcm_alaw", "-f", "alaw"});
        break;
    case Audio::Mulaw:
        args.insert(args.end(), {"-c:a", "pcm_mulaw", "-f", "mulaw"});
        break;
    case Audio::Pcm16:
        args.insert(args.end(), {"-c:a", "pcm_s16le", "-f", "s16le"});
        break;
    default:
        return {};
    }
    const std::string made = remuxel_test::cachedFixture(std::string("patch-") + info.file, args);
    if (made.empty() || !remuxel_test::copyFixture(made, dir.file(info.file)))
        return {};
    std::vector<std::vector<uint8_t>> frames;
    if (info.chunkBytes == 0) {
        for (sorvane_test::EsFrame& f : sorvane_test::CutFrames(made))
            frames.push_back(std::move(f.bytes));
    } else {
        std::vector<uint8_t> raw = remuxel_test::readFile(made);
        for (size_t at = 0; at + info.chunkBytes <= raw.size(); at += static_cast<size_t>(info.chunkBytes))
            frames.emplace_back(raw.begin() + static_cast<long>(at),
                                raw.begin() + static_cast<long>(at + info.chunkBytes));
    }
    return frames;
}

// ------------------------------------------------------------------- judges

// The hash column of ffmpeg's framemd5 for the selected stream ("v" or "a")
// of a file; `inputOptions` go before -i (a forced demuxer or decoder).
inline std::vector<std::string> FrameHashes(const std::string& path, const std::string& stream,
                                            const std::vector<std::string>& inputOptions = {})
{
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-nostdin", "-v", "error"};
    argv.insert(argv.end(), inputOptions.begin(), inputOptions.end());
    argv.insert(argv.end(), {"-i", path, "-map", "0:" + stream, "-f", "framemd5", "-"});
    remuxel_test::ProcessResult r = remuxel_test::runProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "") << path;
    std::vector<std::string> hashes;
    size_t at = 0;
    while (at < r.out.size()) {
        size_t nl = r.out.find('\n', at);
        std::string line = r.out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? r.out.size() : nl + 1;
        if (line.empty() || line[0] == '#')
            continue;
        size_t comma = line.rfind(',');
        std::string hash = line.substr(comma + 1);
        hash.erase(0, hash.find_first_not_of(' '));
        hashes.push_back(hash);
    }
    return hashes;
}

// The md5 of a stream's decoded audio as 16-bit samples, whatever the
// packet sizes (raw PCM and G.711 files are packetised by the demuxer).
inline std::string DecodedAudioMd5(const std::string& path, const std::vector<std::string>& inputOptions = {})
{
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-nostdin", "-v", "error"};
    argv.insert(argv.end(), inputOptions.begin(), inputOptions.end());
    argv.insert(argv.end(), {"-i", path, "-map", "0:a", "-c:a", "pcm_s16le", "-f", "md5", "-"});
    remuxel_test::ProcessResult r = remuxel_test::runProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "") << path;
    return r.out;
}

// What `ffprobe -v error` says about a file: empty for a clean file.
inline std::string ProbeErrors(const std::string& path)
{
    remuxel_test::ProcessResult r =
        remuxel_test::runProcess({"ffprobe", "-v", "error", "-show_format", "-show_streams", path});
    EXPECT_EQ(r.exitCode, 0);
    return r.err;
}

// mediainfo's JSON for a file; the "media" object's "track" list.
inline nlohmann::json MediaInfoTracks(const std::string& path)
{
    remuxel_test::ProcessResult r = remuxel_test::runProcess({"mediainfo", "--Output=JSON", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    if (j.is_discarded() || !j.contains("media") || j["media"].is_null())
        return nlohmann::json::array();
    return j["media"]["track"];
}

}  // namespace patch_test
