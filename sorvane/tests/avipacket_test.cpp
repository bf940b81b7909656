// AVI writer: the fixed-size header list, chunk and index layout, AAC as raw
// frames from checked ADTS payloads, and the OpenDML road past 1 GiB, driven
// through a receiver that keeps only the small blocks (headers, chunk headers,
// indexes) so that the file structure reads back without holding gigabytes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "PatchingTestSupport.h"
#include "SorvaneAPI.h"
#include "TestSupport.h"
#include "avipacket/CAviPacket.h"

using patch_test::AnnexB;
using patch_test::ImageReceiver;
using patch_test::LE16;
using patch_test::LE32;
using patch_test::LE64;
using patch_test::MakeAdts;
using patch_test::SparseReceiver;
using patch_test::Text;

namespace {

constexpr uint64_t kMoviList = 4116;
constexpr uint64_t kMoviFourcc = 4124;

// -------------------------------------------------------- test-side reading

struct Chunk {
    std::string id;
    std::string listType;  // for "LIST" and "RIFF"
    size_t offset = 0;     // of the chunk header
    uint32_t size = 0;
};

// The chunks in [from, to) of a byte string, one level deep.
std::vector<Chunk> Chunks(const std::vector<uint8_t>& b, size_t from, size_t to)
{
    std::vector<Chunk> out;
    size_t at = from;
    while (at + 8 <= to) {
        Chunk c;
        c.offset = at;
        c.id = Text(&b[at], 4);
        c.size = LE32(&b[at + 4]);
        if (c.id == "LIST" || c.id == "RIFF")
            c.listType = Text(&b[at + 8], 4);
        out.push_back(c);
        at += 8 + c.size + (c.size & 1);
    }
    EXPECT_EQ(at, to) << "chunks overrun their list";
    return out;
}

const Chunk* Find(const std::vector<Chunk>& chunks, const std::string& id, const std::string& listType = "")
{
    for (const Chunk& c : chunks)
        if (c.id == id && c.listType == listType)
            return &c;
    return nullptr;
}

struct StreamList {
    std::string type;     // "vids" / "auds"
    std::string handler;  // fccHandler as text
    uint32_t scale = 0, rate = 0, start = 0, length = 0, sampleSize = 0;
    std::vector<uint8_t> strf;
    std::string indexId;  // "JUNK" or "indx"
    uint32_t indexEntries = 0;
    std::vector<uint8_t> index;  // the 1024 data bytes
};

struct Hdrl {
    uint32_t size = 0;
    uint32_t totalFrames = 0, streams = 0, width = 0, height = 0, usPerFrame = 0;
    std::vector<StreamList> strl;
    bool odml = false;
    uint32_t odmlFrames = 0;
    uint32_t junk = 0;
};

Hdrl ReadHdrl(const std::vector<uint8_t>& b)
{
    // b holds the header list from its "LIST".
    Hdrl h;
    EXPECT_EQ(Text(&b[0], 4), "LIST");
    EXPECT_EQ(Text(&b[8], 4), "hdrl");
    h.size = LE32(&b[4]) + 8;
    for (const Chunk& c : Chunks(b, 12, 12 + LE32(&b[4]) - 4)) {
        const uint8_t* d = &b[c.offset + 8];
        if (c.id == "avih") {
            EXPECT_EQ(c.size, 56u);
            h.usPerFrame = LE32(d);
            EXPECT_EQ(LE32(d + 12), 0x810u);
            h.totalFrames = LE32(d + 16);
            h.streams = LE32(d + 24);
            h.width = LE32(d + 32);
            h.height = LE32(d + 36);
        } else if (c.id == "LIST" && c.listType == "strl") {
            StreamList s;
            for (const Chunk& sc : Chunks(b, c.offset + 12, c.offset + 8 + c.size)) {
                const uint8_t* p = &b[sc.offset + 8];
                if (sc.id == "strh") {
                    s.type = Text(p, 4);
                    s.handler = Text(p + 4, 4);
                    s.scale = LE32(p + 20);
                    s.rate = LE32(p + 24);
                    s.start = LE32(p + 28);
                    s.length = LE32(p + 32);
                    s.sampleSize = LE32(p + 44);
                } else if (sc.id == "strf") {
                    s.strf.assign(p, p + sc.size);
                } else {
                    EXPECT_EQ(sc.size, 1024u) << sc.id;
                    s.indexId = sc.id;
                    s.indexEntries = LE32(p + 4);
                    s.index.assign(p, p + sc.size);
                }
            }
            h.strl.push_back(s);
        } else if (c.id == "LIST" && c.listType == "odml") {
            h.odml = true;
            EXPECT_EQ(c.size, 260u);
            EXPECT_EQ(Text(d + 4, 4), "dmlh");
            h.odmlFrames = LE32(d + 12);
        } else if (c.id == "JUNK") {
            h.junk = c.size;
        } else {
            ADD_FAILURE() << "unexpected chunk " << c.id << " in hdrl";
        }
    }
    return h;
}

// ------------------------------------------------------------------- driving

const std::vector<uint8_t> kSps = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9, 0x40, 0x50};
const std::vector<uint8_t> kPps = {0x68, 0xEB, 0xE3, 0xCB};

std::vector<uint8_t> KeyPicture(size_t n = 40)
{
    std::vector<uint8_t> idr(n, 0x5A);
    idr[0] = 0x65;
    return AnnexB({kSps, kPps, idr});
}

template <typename Receiver>
struct AviSession {
    Receiver receiver;
    SVHandle handle = nullptr;
    uint32_t stamp = 0;  // the time stamp of the frames given next
    uint32_t rate = 25;  // the rate the pictures given next state
    int32_t composition = 0;  // how long after its decoding the picture given next is shown
    explicit AviSession(const SVHeaderInfo* header = nullptr)
    {
        SVCreateParam p = receiver.Param();
        handle = SV_CreateHandle(SV_PACKAGE_AVI, &p);
        EXPECT_NE(handle, nullptr);
        EXPECT_EQ(SV_CreateHeader(handle, header), SV_OK);
    }
    ~AviSession() { SV_DestroyHandle(handle); }
    AviSession(const AviSession&) = delete;
    AviSession& operator=(const AviSession&) = delete;

    SVResult Video(const uint8_t* bytes, uint32_t size, int32_t subType, int32_t codec = 2)
    {
        SVFrameInfo f{};
        f.size = sizeof f;
        f.frame_type = 1;
        f.frame_sub_type = subType;
        f.encodetype = codec;
        f.frame_pointer = bytes;
        f.frame_size = size;
        f.frame_rate = rate;
        f.width = 320;
        f.height = 240;
        f.timestamp = stamp;
        f.composition_offset = composition;
        return SV_InputFrame(handle, &f);
    }
    SVResult Video(const std::vector<uint8_t>& bytes, int32_t subType, int32_t codec = 2)
    {
        return Video(bytes.data(), static_cast<uint32_t>(bytes.size()), subType, codec);
    }
    SVResult Audio(const std::vector<uint8_t>& bytes, int32_t codec, int32_t rate = 44100, int32_t bits = 16,
                   int32_t channels = 2)
    {
        SVFrameInfo f = sorvane_test::MakeFrame(2, 0, codec, bytes, stamp);
        f.samplespersec = rate;
        f.bitspersample = bits;
        f.channels = channels;
        return SV_InputFrame(handle, &f);
    }
};

using ImageSession = AviSession<ImageReceiver>;

// The data chunks of the first movi list and the idx1 entries after it.
struct FirstRiff {
    std::vector<Chunk> movi;
    std::vector<std::vector<uint32_t>> idx1;  // id as number, flags, offset, size
};

FirstRiff ReadFirstRiff(const std::vector<uint8_t>& f)
{
    FirstRiff r;
    EXPECT_EQ(Text(&f[0], 4), "RIFF");
    EXPECT_EQ(Text(&f[8], 4), "AVI ");
    std::vector<Chunk> top = Chunks(f, 12, 8 + LE32(&f[4]));
    EXPECT_EQ(top.size(), 3u);
    const Chunk* movi = Find(top, "LIST", "movi");
    EXPECT_NE(movi, nullptr);
    if (!movi)
        return r;
    EXPECT_EQ(movi->offset, kMoviList);
    r.movi = Chunks(f, movi->offset + 12, movi->offset + 8 + movi->size);
    const Chunk* idx1 = Find(top, "idx1");
    EXPECT_NE(idx1, nullptr);
    if (!idx1)
        return r;
    for (size_t at = idx1->offset + 8; at < idx1->offset + 8 + idx1->size; at += 16)
        r.idx1.push_back({LE32(&f[at]), LE32(&f[at + 4]), LE32(&f[at + 8]), LE32(&f[at + 12])});
    return r;
}

uint32_t Id(const char* s) { return LE32(reinterpret_cast<const uint8_t*>(s)); }

// ---------------------------------------------------------------------- tests

TEST(SVAvi, HeaderListIsAlways4104Bytes)
{
    SVHeaderInfo announced = sorvane_test::MakeHeader(2, 14, -1, 25);
    announced.video_width = 320;
    announced.video_height = 240;
    announced.audio_channels = 1;
    announced.audio_bitspersample = 8;
    announced.audio_samplespersec = 8000;
    struct Case {
        const char* name;
        const SVHeaderInfo* header;
        int32_t audioCodec;  // 0: none
        uint32_t streams;
        uint32_t junk;
    };
    const Case cases[] = {
        {"h264_only", nullptr, 0, 1, 4020 - 1156},
        {"h264_aac", nullptr, 26, 2, 4020 - 1156 - 1136},
        {"h264_pcm", nullptr, 16, 2, 4020 - 1156 - 1134},
        {"announced_h264_alaw", &announced, 14, 2, 4020 - 1156 - 1134},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageSession s(c.header);
        // Before any frame the list is already laid out at its full size.
        ASSERT_GE(s.receiver.image.size(), kMoviFourcc + 4);
        EXPECT_EQ(ReadHdrl(std::vector<uint8_t>(s.receiver.image.begin() + 12, s.receiver.image.end())).size, 4104u);
        ASSERT_EQ(s.Video(KeyPicture(), 0), SV_OK);
        if (c.audioCodec == 26) {
            ASSERT_EQ(s.Audio(MakeAdts(std::vector<uint8_t>(30, 1)), 26), SV_OK);
        } else if (c.audioCodec) {
            ASSERT_EQ(s.Audio(std::vector<uint8_t>(320, 0x55), c.audioCodec, 8000, c.audioCodec == 16 ? 16 : 8, 1),
                      SV_OK);
        }
        ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
        const std::vector<uint8_t>& f = s.receiver.image;
        EXPECT_EQ(Text(&f[kMoviList], 4), "LIST");
        EXPECT_EQ(Text(&f[kMoviFourcc], 4), "movi");
        EXPECT_EQ(LE32(&f[4]) + 8, f.size()) << "RIFF size";
        Hdrl h = ReadHdrl(std::vector<uint8_t>(f.begin() + 12, f.begin() + kMoviList));
        EXPECT_EQ(h.size, 4104u);
        EXPECT_EQ(h.streams, c.streams);
        EXPECT_EQ(h.junk, c.junk);
        EXPECT_FALSE(h.odml);
        ASSERT_EQ(h.strl.size(), c.streams);
        EXPECT_EQ(h.strl[0].handler, "H264");
        EXPECT_EQ(Text(&h.strl[0].strf[16], 4), "H264") << "compression";
        EXPECT_EQ(h.strl[0].indexId, "JUNK") << "super index placeholder";
        EXPECT_EQ(h.usPerFrame, 40000u);
    }
}

TEST(SVAvi, ChunksIdx1AndPadding)
{
    ImageSession s;
    ASSERT_EQ(s.Audio(std::vector<uint8_t>(100, 1), 16), SV_OK);  // before video: dropped
    ASSERT_EQ(s.Video(std::vector<uint8_t>(30, 1), 1), SV_OK);    // before a key frame: dropped
    std::vector<uint8_t> key = KeyPicture(41);                     // odd length
    ASSERT_EQ(key.size() % 2, 1u);
    ASSERT_EQ(s.Video(key, 0), SV_OK);
    ASSERT_EQ(s.Video(std::vector<uint8_t>(11, 2), 1), SV_OK);
    ASSERT_EQ(s.Video(std::vector<uint8_t>(12, 3), 2), SV_OK);  // B frame
    ASSERT_EQ(s.Audio(std::vector<uint8_t>(320, 4), 22, 8000, 8, 1), SV_OK);
    ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
    const std::vector<uint8_t>& f = s.receiver.image;
    FirstRiff r = ReadFirstRiff(f);
    ASSERT_EQ(r.movi.size(), 4u);
    EXPECT_EQ(r.movi[0].id, "00dc");
    EXPECT_EQ(r.movi[0].size, key.size());
    EXPECT_EQ(f[r.movi[0].offset + 8 + key.size()], 0) << "pad byte";
    EXPECT_EQ(r.movi[1].offset, r.movi[0].offset + 8 + key.size() + 1);
    EXPECT_EQ(r.movi[3].id, "01wb");
    const std::vector<std::vector<uint32_t>> idx1 = {
        {Id("00dc"), 0x10, 4, static_cast<uint32_t>(key.size())},
        {Id("00dc"), 0, static_cast<uint32_t>(r.movi[1].offset - kMoviFourcc), 11},
        {Id("00dc"), 0, static_cast<uint32_t>(r.movi[2].offset - kMoviFourcc), 12},
        {Id("01wb"), 0x10, static_cast<uint32_t>(r.movi[3].offset - kMoviFourcc), 320},
    };
    EXPECT_EQ(r.idx1, idx1);
    Hdrl h = ReadHdrl(std::vector<uint8_t>(f.begin() + 12, f.begin() + kMoviList));
    EXPECT_EQ(h.totalFrames, 3u);
    ASSERT_EQ(h.strl.size(), 2u);
    EXPECT_EQ(h.strl[0].length, 3u);
    // G.711 mu-law mono: one byte per sample, 8000 samples per second.
    EXPECT_EQ(LE16(&h.strl[1].strf[0]), 7u);
    EXPECT_EQ(LE16(&h.strl[1].strf[12]), 1u) << "block align";
    EXPECT_EQ(h.strl[1].sampleSize, 1u);
    EXPECT_EQ(h.strl[1].rate / h.strl[1].scale, 8000u);
    EXPECT_EQ(h.strl[1].length, 320u) << "samples";
}

// Players start every stream at the file's start whatever its header's
// start says: pictures that start after the sound are preceded by empty
// chunks, one per picture (they repeat no picture before the first), up to
// the first picture's time in the nearest whole picture, and start at 0.
// Sound that starts after the pictures is preceded by silence in the
// nearest whole unit of the stream (AAC frames, samples) from the first
// picture's time, which those players show at the file's start also where
// it is decoded earlier (B pictures); what is less than half a frame stays in
// the header's start, and so does the first picture's decoding ahead of its
// time, for readers that take the header's start and show the picture that
// much after the file's start.
TEST(SVAvi, ALateStreamIsPrecededByEmptyChunksOrSilence)
{
    struct Case {
        const char* name;
        uint32_t videoMs, audioMs;
        int32_t audioCodec;
        int32_t composition;  // of the first picture
        size_t emptyPictures;
        size_t silentChunks;   // ahead of the sound's own
        uint32_t silentBytes;  // in all of them
        uint32_t audioStart;
    };
    const Case cases[] = {
        {"together", 1000, 1000, 14, 0, 0, 0, 0, 0},
        {"A-law half a second after the pictures", 1000, 1500, 14, 0, 0, 1, 4000, 0},
        {"pictures a second after the AAC", 2000, 1000, 26, 0, 25, 0, 0, 0},
        {"AAC 128 ms after the pictures: six frames", 0, 128, 26, 0, 0, 6, 0, 0},
        {"AAC 118 ms after the pictures: the nearest frame", 0, 118, 26, 0, 0, 6, 0, 0},
        {"AAC 10 ms after the pictures: the header's start", 0, 10, 26, 0, 0, 0, 0, 0},
        {"AAC 150 ms after the pictures: seven frames", 0, 150, 26, 0, 0, 7, 0, 0},
        {"pictures 21 ms after the AAC: the nearest picture", 1021, 1000, 26, 0, 1, 0, 0, 0},
        {"pictures 19 ms after the AAC: the nearest picture", 1019, 1000, 26, 0, 0, 0, 0, 0},
        // Shown 80 ms after its decoding: the header's start holds the 80 ms
        // (3.75 AAC frames at 48 kHz, 640 samples of A-law).
        {"AAC with the picture shown after its decoding", 1080, 1080, 26, 80, 0, 0, 0, 4},
        {"AAC 128 ms after the picture shown after its decoding", 1080, 1208, 26, 80, 0, 6, 0, 4},
        {"A-law half a second after the picture shown after its decoding", 1080, 1580, 14, 80, 0, 1, 4000, 640},
    };
    const std::vector<uint8_t> aac = MakeAdts(std::vector<uint8_t>(30, 1));
    const std::vector<uint8_t> alaw(320, 0x55);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageSession s;
        s.stamp = c.videoMs;
        s.composition = c.composition;
        ASSERT_EQ(s.Video(KeyPicture(), 0), SV_OK);
        s.stamp = c.audioMs;
        if (c.audioCodec == 26) {
            ASSERT_EQ(s.Audio(aac, 26, 48000), SV_OK);
        } else {
            ASSERT_EQ(s.Audio(alaw, c.audioCodec, 8000, 8, 1), SV_OK);
        }
        ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
        const std::vector<uint8_t>& f = s.receiver.image;
        Hdrl h = ReadHdrl(std::vector<uint8_t>(f.begin() + 12, f.begin() + kMoviList));
        ASSERT_EQ(h.strl.size(), 2u);
        EXPECT_EQ(h.strl[0].start, 0u);
        EXPECT_EQ(h.strl[1].start, c.audioStart);
        const FirstRiff r = ReadFirstRiff(f);
        size_t empty = 0;
        while (empty < r.movi.size() && r.movi[empty].id == "00dc" && r.movi[empty].size == 0)
            ++empty;
        EXPECT_EQ(empty, c.emptyPictures);
        std::vector<const Chunk*> sound;
        for (const Chunk& chunk : r.movi)
            if (chunk.id == "01wb")
                sound.push_back(&chunk);
        ASSERT_EQ(sound.size(), c.silentChunks + 1);
        // The sound's own chunk comes last, as it came.
        EXPECT_EQ(sound.back()->size, c.audioCodec == 26 ? uint32_t(aac.size() - 7) : 320u);
        uint32_t silentBytes = 0;
        for (size_t i = 0; i + 1 < sound.size(); ++i) {
            const Chunk& chunk = *sound[i];
            silentBytes += chunk.size;
            const uint8_t* payload = &f[chunk.offset + 8];
            if (c.audioCodec == 14) {
                // A-law silence: 0xD5 in every sample.
                EXPECT_EQ(std::count(payload, payload + chunk.size, uint8_t(0xD5)), long(chunk.size));
            } else {
                // Frames of AAC silence, all alike, none of them the sound's own.
                EXPECT_EQ(chunk.size, sound.front()->size);
                EXPECT_NE(std::vector<uint8_t>(payload, payload + chunk.size),
                          std::vector<uint8_t>(aac.begin() + 7, aac.end()));
            }
        }
        if (c.audioCodec == 14) {
            EXPECT_EQ(silentBytes, c.silentBytes);
        }
        // The header counts the silence with the sound.
        EXPECT_EQ(h.strl[1].length, c.audioCodec == 26 ? uint32_t(c.silentChunks + 1) : c.silentBytes + 320u);
    }
}

// The first pictures' records state rates from the steps between pictures
// decoded one after another, which pictures reordered for display (or a
// clock that wobbles) make anything; the pictures come 40 ms apart. The
// rate settles once, on 25, and no picture is counted at another: the file
// holds each picture in one chunk, no empty chunk among them, and the sound
// between them as it came.
TEST(SVAvi, PicturesWaitForTheRateToSettle)
{
    const uint32_t stated[] = {25, 12, 6, 25, 8, 50, 25, 3};
    for (uint32_t pictures : {20u, 100u}) {  // within the settling window, and past it
        SCOPED_TRACE(pictures);
        ImageSession s;
        for (uint32_t n = 0; n < pictures; ++n) {
            s.stamp = 1000 + 40 * n;
            s.rate = stated[n % 8];
            ASSERT_EQ(s.Video(n % 10 == 0 ? KeyPicture() : std::vector<uint8_t>(30, uint8_t(n)), n % 10 == 0 ? 0 : 1),
                      SV_OK);
            if (n % 2 == 0) {  // the sound starts with the pictures
                ASSERT_EQ(s.Audio(std::vector<uint8_t>(640, uint8_t(n)), 14, 8000, 8, 1), SV_OK);
            }
        }
        ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
        const std::vector<uint8_t>& f = s.receiver.image;
        const FirstRiff r = ReadFirstRiff(f);
        ASSERT_EQ(r.movi.size(), pictures + pictures / 2);
        for (size_t i = 0; i < r.movi.size(); ++i) {
            EXPECT_EQ(r.movi[i].id, i % 3 == 1 ? "01wb" : "00dc") << "chunk " << i;
            EXPECT_NE(r.movi[i].size, 0u) << "chunk " << i;
        }
        const Hdrl h = ReadHdrl(std::vector<uint8_t>(f.begin() + 12, f.begin() + kMoviList));
        ASSERT_EQ(h.strl.size(), 2u);
        EXPECT_EQ(h.strl[0].rate, 25u);
        EXPECT_EQ(h.strl[0].scale, 1u);
        EXPECT_EQ(h.strl[0].length, pictures);
    }
}

TEST(SVAvi, AacChunksAreRawFramesFromCheckedAdts)
{
    const std::vector<uint8_t> raw(100, 0xA5);
    std::vector<uint8_t> two = MakeAdts(raw, true);
    std::vector<uint8_t> second = MakeAdts(std::vector<uint8_t>(51, 0x5A), true);
    two.insert(two.end(), second.begin(), second.end());
    std::vector<uint8_t> shortened = MakeAdts(raw);
    shortened.pop_back();
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        SVResult result;
        std::vector<uint32_t> chunkSizes;
    };
    const Case cases[] = {
        {"mpeg4", MakeAdts(raw), SV_OK, {100}},
        {"mpeg2_ff_f9", MakeAdts(raw, true), SV_OK, {100}},
        {"with_crc", MakeAdts(raw, false, true), SV_OK, {100}},
        {"two_frames", two, SV_OK, {100, 51}},
        {"six_bytes", {0xFF, 0xF1, 0x50, 0x80, 0x00, 0xDF}, SV_ERR_PARAM, {}},
        {"length_past_payload", shortened, SV_ERR_PARAM, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageSession s;
        ASSERT_EQ(s.Video(KeyPicture(), 0), SV_OK);
        EXPECT_EQ(s.Audio(c.payload, 26), c.result);
        ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
        const std::vector<uint8_t>& f = s.receiver.image;
        FirstRiff r = ReadFirstRiff(f);
        ASSERT_EQ(r.movi.size(), 1 + c.chunkSizes.size());
        for (size_t i = 0; i < c.chunkSizes.size(); ++i) {
            EXPECT_EQ(r.movi[i + 1].id, "01wb");
            EXPECT_EQ(r.movi[i + 1].size, c.chunkSizes[i]);
            EXPECT_EQ(f[r.movi[i + 1].offset + 8], i == 0 ? 0xA5 : 0x5A) << "raw data, no header";
        }
        Hdrl h = ReadHdrl(std::vector<uint8_t>(f.begin() + 12, f.begin() + kMoviList));
        if (c.chunkSizes.empty()) {
            EXPECT_EQ(h.streams, 1u) << "a refused frame configures nothing";
            continue;
        }
        ASSERT_EQ(h.strl.size(), 2u);
        const std::vector<uint8_t>& wf = h.strl[1].strf;
        ASSERT_EQ(wf.size(), 20u);
        EXPECT_EQ(LE16(&wf[0]), 0xFFu);
        EXPECT_EQ(LE16(&wf[16]), 2u);
        EXPECT_EQ(remuxel_test::hex(std::vector<uint8_t>(wf.begin() + 18, wf.end())), "1210")
            << "LC, 44100 Hz, 2 channels";
        EXPECT_EQ(h.strl[1].scale, 1024u);
        EXPECT_EQ(h.strl[1].rate, 44100u);
        EXPECT_EQ(h.strl[1].sampleSize, 0u);
        EXPECT_EQ(h.strl[1].length, c.chunkSizes.size()) << "one chunk per AAC frame";
    }
}

TEST(SVAvi, AnnouncedAacTakesItsConfigurationFromTheFirstFrame)
{
    SVHeaderInfo h = sorvane_test::MakeHeader(2, 26, -1, 25);
    h.audio_channels = 1;
    h.audio_bitspersample = 16;
    h.audio_samplespersec = 48000;
    ImageSession s(&h);
    ASSERT_EQ(s.Audio(MakeAdts(std::vector<uint8_t>(20, 1), false, false, 1, 3, 1), 26, 48000, 16, 1), SV_OK);
    ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
    Hdrl hdrl = ReadHdrl(std::vector<uint8_t>(s.receiver.image.begin() + 12, s.receiver.image.begin() + kMoviList));
    ASSERT_EQ(hdrl.strl.size(), 2u);
    EXPECT_EQ(remuxel_test::hex(std::vector<uint8_t>(hdrl.strl[1].strf.begin() + 18, hdrl.strl[1].strf.end())),
              "1188");
}

TEST(SVAvi, AnnouncedMp3CountsFramesAndHoldsAGapWithSilentFrames)
{
    // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, joint stereo, with a CRC:
    // frames of 417 bytes, 1152 samples (26.1 ms).
    std::vector<uint8_t> frame(417, 0x11);
    const uint8_t header[4] = {0xFF, 0xFA, 0x90, 0x64};
    std::copy(header, header + 4, frame.begin());
    SVHeaderInfo h = sorvane_test::MakeHeader(2, 33, -1, 25);
    h.audio_channels = 2;
    h.audio_bitspersample = 16;
    h.audio_samplespersec = 44100;
    ImageSession s(&h);
    ASSERT_EQ(s.Video(KeyPicture(), 1), SV_OK);
    for (uint32_t i = 0; i < 6; ++i) {
        // Half a second of sound lost before the sixth frame: 20 frames.
        s.stamp = i * 26 + (i == 5 ? 522 : 0);
        ASSERT_EQ(s.Audio(frame, 33, 44100, 16, 2), SV_OK);
    }
    ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
    const std::vector<uint8_t>& f = s.receiver.image;
    Hdrl hdrl = ReadHdrl(std::vector<uint8_t>(f.begin() + 12, f.begin() + kMoviList));
    ASSERT_EQ(hdrl.strl.size(), 2u);
    EXPECT_EQ(hdrl.strl[1].scale, 1152u) << "the stream counts frames";
    EXPECT_EQ(hdrl.strl[1].rate, 44100u);
    EXPECT_EQ(hdrl.strl[1].length, 26u);
    std::vector<std::string> audio;
    for (const Chunk& c : ReadFirstRiff(f).movi)
        if (c.id == "01wb")
            audio.push_back(remuxel_test::hex(std::vector<uint8_t>(f.begin() + long(c.offset) + 8,
                                                                   f.begin() + long(c.offset) + 8 + c.size)));
    ASSERT_EQ(audio.size(), 26u);
    // The same header without CRC and padding, nothing but zeros after it.
    const std::string zeros(2 * 413, '0');
    for (size_t i = 5; i < 24; ++i)
        EXPECT_EQ(audio[i], "fffb9064" + zeros) << i;
    // The last one ends with the last 511 bytes of main data (the bytes
    // after the side information, 379 a frame), which the frame after the
    // gap may still point into: at 192 kbit/s (626 bytes) they fit.
    ASSERT_EQ(audio[24].size(), 2u * 626);
    EXPECT_EQ(audio[24].substr(0, 8), "fffbb064");
    EXPECT_EQ(audio[24].substr(8, 2 * (622 - 511)), std::string(2 * (622 - 511), '0'));
    EXPECT_EQ(audio[24].substr(8 + 2 * (622 - 511)), remuxel_test::hex(std::vector<uint8_t>(511, 0x11)));
    EXPECT_EQ(audio[25], audio[0]);
}

TEST(SVAvi, EveryMjpegPictureIsAKeyFrame)
{
    // MJPEG pictures are coded on their own; MVQ and MP4 sources mark them
    // with sub type 8. Without the index's key flag a player cannot seek.
    const struct {
        const char* name;
        int32_t subType;
    } rows[] = {{"I", 0}, {"picture coded on its own", 8}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ImageSession s;
        const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xD9};
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(s.Video(jpeg, row.subType, 3), SV_OK);
        ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
        const FirstRiff r = ReadFirstRiff(s.receiver.image);
        ASSERT_EQ(r.idx1.size(), 3u);
        for (const std::vector<uint32_t>& entry : r.idx1)
            EXPECT_EQ(entry[1], 0x10u) << "AVIIF_KEYFRAME";
    }
}

TEST(SVAvi, RefusalsAndCapacity)
{
    ImageSession s;
    const std::vector<uint8_t> payload(16, 1);
    EXPECT_EQ(s.Video(payload, 0, 9), SV_ERR_UNSUPPORTED) << "MPEG-2 video";
    EXPECT_EQ(s.Audio(payload, 31), SV_ERR_UNSUPPORTED) << "MPEG audio";
    SVFrameInfo f = sorvane_test::MakeFrame(1, 0, 2, payload, 0);
    f.frame_pointer = nullptr;
    EXPECT_EQ(SV_InputFrame(s.handle, &f), SV_OK) << "no payload: ignored";
    const SVCapacityEntry* list = nullptr;
    int32_t count = 0;
    ASSERT_EQ(SV_GetPacketCapacity(s.handle, 0, &list, &count), SV_OK);
    EXPECT_EQ(count, 4);
    ASSERT_EQ(SV_GetPacketCapacity(s.handle, 1, &list, &count), SV_OK);
    ASSERT_EQ(count, 5);
    EXPECT_EQ(list[2].encodetype, 26u);
    EXPECT_EQ(SV_GetPacketCapacity(s.handle, 7, &list, &count), SV_ERR_PARAM);
    // After the tailer the next file needs its header first.
    ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
    EXPECT_EQ(s.Video(KeyPicture(), 0), SV_ERR_PARAM);
    s.receiver = ImageReceiver();
    ASSERT_EQ(SV_CreateHeader(s.handle, nullptr), SV_OK);
    ASSERT_EQ(s.Video(KeyPicture(), 0), SV_OK);
    ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
    EXPECT_EQ(ReadFirstRiff(s.receiver.image).idx1.size(), 1u) << "the second file starts afresh";
}

// -------------------------------------------------------------- past 1 GiB

using SparseSession = AviSession<SparseReceiver>;

struct Segment {
    uint64_t start = 0;
    uint32_t size = 0;
    std::string form;  // "AVI " or "AVIX"
};

std::vector<Segment> Segments(const SparseReceiver& r)
{
    std::vector<Segment> out;
    uint64_t at = 0;
    while (at < r.end) {
        std::vector<uint8_t> h = r.Read(at, 12);
        if (Text(&h[0], 4) != "RIFF") {
            ADD_FAILURE() << "no RIFF at " << at;
            break;
        }
        out.push_back({at, LE32(&h[4]), Text(&h[8], 4)});
        at += 8 + out.back().size;
    }
    EXPECT_EQ(at, r.end) << "segments cover the file";
    return out;
}

struct SuperEntry {
    uint64_t position;
    uint32_t length;
    uint32_t count;
};

std::vector<SuperEntry> SuperEntries(const StreamList& s)
{
    std::vector<SuperEntry> out;
    for (uint32_t i = 0; i < s.indexEntries; ++i) {
        const uint8_t* e = &s.index[24 + 16 * i];
        out.push_back({LE64(e), LE32(e + 8), LE32(e + 12)});
    }
    return out;
}

// Checks a standard index against the chunks it points at; answers its entry count.
uint32_t CheckStdIndex(const SparseReceiver& r, const SuperEntry& e, const char* fourcc, const char* chunkId,
                       uint64_t segmentStart)
{
    std::vector<uint8_t> h = r.Read(e.position, 32);
    EXPECT_EQ(Text(&h[0], 4), fourcc);
    EXPECT_EQ(LE32(&h[4]) + 8, e.length);
    EXPECT_EQ(LE16(&h[8]), 2u);
    EXPECT_EQ(h[11], 1) << "index of chunks";
    uint32_t n = LE32(&h[12]);
    EXPECT_EQ(n, e.count);
    EXPECT_EQ(Text(&h[16], 4), chunkId);
    uint64_t base = LE64(&h[20]);
    EXPECT_EQ(base, segmentStart == 0 ? kMoviFourcc : segmentStart + 20);
    std::vector<uint8_t> entries = r.Read(e.position + 32, 8 * size_t(n));
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t offset = LE32(&entries[8 * i]);
        uint32_t size = LE32(&entries[8 * i + 4]) & 0x7FFFFFFF;
        if (segmentStart == 0 && i == 0 && std::string(chunkId) == "00dc") {
            EXPECT_EQ(offset, 12u) << "first data offset";
        }
        std::vector<uint8_t> ch = r.Read(base + offset - 8, 8);
        EXPECT_EQ(Text(&ch[0], 4), chunkId);
        EXPECT_EQ(LE32(&ch[4]), size);
    }
    return n;
}

TEST(SVAvi, PastOneGibTheFileTurnsOpenDml)
{
    // 70 video frames of 16 MiB - 1 with two AAC frames after each: the first
    // RIFF closes after the frame that takes it past 1 GiB, an AVIX takes the rest.
    const uint32_t frameSize = (16u << 20) - 1;
    std::vector<uint8_t> big(frameSize, 0x11);
    const std::vector<uint8_t> aac = MakeAdts(std::vector<uint8_t>(200, 0x22));
    SparseSession s;
    const uint32_t frames = 70;
    for (uint32_t i = 0; i < frames; ++i) {
        ASSERT_EQ(s.Video(big.data(), frameSize, i % 12 ? 1 : 0), SV_OK);
        ASSERT_EQ(s.Audio(aac, 26), SV_OK);
        ASSERT_EQ(s.Audio(aac, 26), SV_OK);
    }
    ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
    const SparseReceiver& r = s.receiver;

    std::vector<Segment> seg = Segments(r);
    ASSERT_EQ(seg.size(), 2u);
    EXPECT_EQ(seg[0].form, "AVI ");
    EXPECT_EQ(seg[1].form, "AVIX");
    EXPECT_GT(seg[0].size, 0x40000000u);

    // First RIFF: hdrl, movi (with ix00/ix01 at its end), idx1 after it.
    std::vector<uint8_t> moviHead = r.Read(kMoviList, 12);
    uint32_t moviSize = LE32(&moviHead[4]);
    std::vector<uint8_t> idx1 = r.Read(kMoviList + 8 + moviSize, 8);
    EXPECT_EQ(Text(&idx1[0], 4), "idx1");
    const uint32_t idx1Entries = LE32(&idx1[4]) / 16;
    std::vector<uint8_t> firstIdx1 = r.Read(kMoviList + 16 + moviSize, 16);
    EXPECT_EQ(LE32(&firstIdx1[8]), 4u) << "first chunk 4 bytes after the movi FourCC";
    EXPECT_EQ(kMoviList + 16 + moviSize + 16ull * idx1Entries, seg[0].size + 8ull) << "idx1 ends the first RIFF";
    std::vector<uint8_t> avix = r.Read(seg[1].start, 24);
    EXPECT_EQ(Text(&avix[12], 4), "LIST");
    EXPECT_EQ(Text(&avix[20], 4), "movi");
    EXPECT_EQ(LE32(&avix[16]) + 20ull, seg[1].size + 8ull) << "the AVIX movi list fills its segment";

    Hdrl h = ReadHdrl(r.Read(12, 4104));
    EXPECT_EQ(h.size, 4104u);
    ASSERT_TRUE(h.odml);
    EXPECT_EQ(h.odmlFrames, frames);
    EXPECT_EQ(h.totalFrames, frames);
    ASSERT_EQ(h.strl.size(), 2u);
    uint32_t counted[2] = {0, 0};
    for (int st = 0; st < 2; ++st) {
        EXPECT_EQ(h.strl[st].indexId, "indx");
        std::vector<SuperEntry> entries = SuperEntries(h.strl[st]);
        ASSERT_EQ(entries.size(), 2u);
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_GT(entries[i].position, seg[i].start);
            EXPECT_LT(entries[i].position, seg[i].start + 8 + seg[i].size);
            counted[st] += CheckStdIndex(r, entries[i], st ? "ix01" : "ix00", st ? "01wb" : "00dc", seg[i].start);
        }
    }
    EXPECT_EQ(counted[0], frames);
    EXPECT_EQ(counted[1], 2 * frames);
    // The video frame that passes 1 GiB is the first RIFF's last chunk; its audio goes on in the AVIX.
    const uint32_t firstRiffFrames = counted[0] - SuperEntries(h.strl[0])[1].count;
    EXPECT_EQ(idx1Entries, 3 * firstRiffFrames - 2) << "idx1 lists the first RIFF";
}

TEST(SVAvi, FullSuperIndexesEndTheFileCleanly)
{
    // 256 MiB frames: four close a segment; 62 segments fill the super index.
    const uint32_t frameSize = 256u << 20;
    std::vector<uint8_t> big(frameSize, 0x33);
    SparseSession s;
    uint32_t written = 0;
    SVResult last = SV_OK;
    for (uint32_t i = 0; i < 300 && last == SV_OK; ++i) {
        last = s.Video(big.data(), frameSize, i % 4 ? 1 : 0);
        if (last == SV_OK)
            ++written;
    }
    EXPECT_EQ(last, 6) << "no further segment can be listed";
    EXPECT_EQ(written, 62u * 4);
    const uint64_t end = s.receiver.end;
    EXPECT_EQ(s.Video(big.data(), frameSize, 1), 6);
    EXPECT_EQ(s.receiver.end, end) << "nothing written past the last segment";
    ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
    EXPECT_EQ(s.receiver.end, end);

    std::vector<Segment> seg = Segments(s.receiver);
    ASSERT_EQ(seg.size(), 62u);
    Hdrl h = ReadHdrl(s.receiver.Read(12, 4104));
    EXPECT_EQ(h.size, 4104u);
    ASSERT_EQ(h.strl.size(), 1u);
    std::vector<SuperEntry> entries = SuperEntries(h.strl[0]);
    ASSERT_EQ(entries.size(), 62u);
    EXPECT_EQ(h.odmlFrames, written);
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(CheckStdIndex(s.receiver, entries[i], "ix00", "00dc", seg[i].start), 4u);
}

// Pictures wait while their rate settles, and are answered as taken. A file
// that reaches its last segment (here of 16 KiB: 62 of them hold about 60
// pictures of 20 KiB) takes them before it is full: every picture answered as
// taken is in the file, the first it cannot take is refused, and the file
// ends cleanly. ffprobe reads them all.
TEST(SVAvi, PicturesThatWaitAreWrittenBeforeTheFileIsFull)
{
    ImageReceiver receiver;
    Tavemo::Sorvane::SVPackageSetup setup;
    setup.kind = SV_PACKAGE_AVI;
    setup.user = &receiver;
    setup.output = &ImageReceiver::Output;
    Tavemo::Sorvane::CAviPacket avi(setup, 16u << 10);
    ASSERT_EQ(avi.CreateHeader(nullptr, nullptr), SV_OK);
    const std::vector<uint8_t> key = KeyPicture(20u << 10);
    uint32_t taken = 0;
    int last = SV_OK;
    // 50 a second: all 90 lie within the first two seconds, where the rate settles.
    for (uint32_t n = 0; n < 90 && last == SV_OK; ++n) {
        SVFrameInfo f = sorvane_test::MakeFrame(1, 0, 2, key, 1000 + 20 * n);
        f.frame_rate = 50;
        f.width = 320;
        f.height = 240;
        last = avi.InputData(&f);
        if (last == SV_OK)
            ++taken;
    }
    EXPECT_EQ(last, Tavemo::Sorvane::kAviErrSegmentLimit) << "the file fills before the pictures end";
    EXPECT_EQ(avi.CreateTailer(nullptr, nullptr), SV_OK);

    remuxel_test::TempDir dir("avifull");
    const std::string path = dir.file("full.avi");
    ASSERT_TRUE(remuxel_test::writeFile(path, receiver.image));
    const auto j = remuxel_test::ffprobeJson({"-count_packets", "-show_streams", path});
    ASSERT_TRUE(j.contains("streams") && j["streams"].size() == 1u);
    EXPECT_EQ(j["streams"][0].value("nb_read_packets", ""), std::to_string(taken));
    const Hdrl h = ReadHdrl(std::vector<uint8_t>(receiver.image.begin() + 12, receiver.image.begin() + kMoviList));
    EXPECT_EQ(h.odmlFrames, taken);
}

}  // namespace
