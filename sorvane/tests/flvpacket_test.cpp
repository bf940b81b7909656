// FLV writer: tag layout, counted time stamps (video by frames, AAC and G.711
// by durations with the fraction carried, PCM by bytes), the 32-bit time
// stamp across the extension byte, ADTS checks, blocks larger than the
// starting work buffer, and the rewrite of header and metadata at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "PatchingTestSupport.h"
#include "SorvaneAPI.h"
#include "TestSupport.h"

using patch_test::AnnexB;
using patch_test::FlvFile;
using patch_test::FlvTag;
using patch_test::ReadFlv;
using patch_test::ReadMetaData;
using patch_test::TagsOf;
using patch_test::BE16;
using patch_test::BE24;
using patch_test::BE32;
using patch_test::ImageReceiver;
using patch_test::MakeAdts;

namespace {

// ------------------------------------------------------------------- driving

const std::vector<uint8_t> kSps = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9, 0x40, 0x50};
const std::vector<uint8_t> kPps = {0x68, 0xEB, 0xE3, 0xCB};

std::vector<uint8_t> KeyPicture(size_t sliceBytes = 40)
{
    std::vector<uint8_t> idr(sliceBytes, 0x5A);
    idr[0] = 0x65;
    return AnnexB({kSps, kPps, idr});
}

std::vector<uint8_t> InterPicture(size_t sliceBytes = 20)
{
    std::vector<uint8_t> p(sliceBytes, 0x3C);
    p[0] = 0x41;
    return AnnexB({p});
}

struct FlvSession {
    ImageReceiver receiver;
    SVHandle handle = nullptr;
    explicit FlvSession(SVPackageType kind = SV_PACKAGE_FLV, SVAllocCallback alloc = nullptr,
                        SVFreeCallback release = nullptr)
    {
        SVCreateParam p = receiver.Param();
        p.alloc = alloc;
        p.free = release;
        handle = SV_CreateHandle(kind, &p);
        EXPECT_NE(handle, nullptr);
        EXPECT_EQ(SV_CreateHeader(handle, nullptr), SV_OK);
    }
    ~FlvSession() { SV_DestroyHandle(handle); }
    FlvSession(const FlvSession&) = delete;
    FlvSession& operator=(const FlvSession&) = delete;

    SVResult Video(const std::vector<uint8_t>& bytes, bool key, uint32_t rate = 25, int32_t codec = 2)
    {
        SVFrameInfo f = sorvane_test::MakeFrame(1, key ? 0 : 1, codec, bytes, 0);
        f.frame_rate = rate;
        f.width = 320;
        f.height = 240;
        return SV_InputFrame(handle, &f);
    }
    SVResult Audio(const std::vector<uint8_t>& bytes, int32_t codec, int32_t rate, int32_t bits = 16,
                   int32_t channels = 1, uint8_t channel = 0, uint32_t time = 0)
    {
        SVFrameInfo f = sorvane_test::MakeFrame(2, 0, codec, bytes, time);
        f.samplespersec = rate;
        f.bitspersample = bits;
        f.channels = channels;
        f.macurchannel = channel;
        return SV_InputFrame(handle, &f);
    }
    FlvFile File() const { return ReadFlv(receiver.image); }
};

std::vector<uint32_t> Stamps(const std::vector<FlvTag>& tags)
{
    std::vector<uint32_t> out;
    for (const FlvTag& t : tags)
        out.push_back(t.timestamp);
    return out;
}

// ---------------------------------------------------------------------- tests

TEST(SVFlv, NothingLeavesBeforeTheFirstKeyPicture)
{
    struct Case {
        const char* name;
        SVPackageType kind;
        uint8_t flags;
    };
    for (const Case& c : {Case{"file", SV_PACKAGE_FLV, 1}, Case{"stream", SV_PACKAGE_FLV_STREAM, 5}}) {
        SCOPED_TRACE(c.name);
        FlvSession s(c.kind);
        ASSERT_EQ(s.Video(InterPicture(), false), SV_OK);
        ASSERT_EQ(s.Audio(MakeAdts(std::vector<uint8_t>(50, 1)), 26, 44100, 16, 1, 3), SV_OK);
        EXPECT_TRUE(s.receiver.blocks.empty());
        ASSERT_EQ(s.Video(KeyPicture(), true), SV_OK);
        ASSERT_EQ(s.receiver.blocks.size(), 1u);
        FlvFile f = s.File();
        EXPECT_EQ(f.flags, c.flags);
        // The key picture itself waits for the sound that may play before it.
        ASSERT_EQ(f.tags.size(), 2u);
        EXPECT_EQ(f.tags[0].type, 18);
        std::map<std::string, double> meta = ReadMetaData(f.tags[0]);
        EXPECT_EQ(meta.size(), 12u);
        EXPECT_EQ(meta["width"], 320);
        EXPECT_EQ(meta["videocodecid"], 7);
        // AVC sequence header: profile, compatibility and level from the SPS.
        const std::vector<uint8_t>& seq = f.tags[1].data;
        ASSERT_EQ(seq.size(), 16 + kSps.size() + kPps.size());
        EXPECT_EQ(remuxel_test::hex(std::vector<uint8_t>(seq.begin(), seq.begin() + 11)),
                  "1700000000016400" "1fffe1");
        // The audio frame before the key picture chose no channel: channel 0 now counts.
        ASSERT_EQ(s.Audio(MakeAdts(std::vector<uint8_t>(50, 1)), 26, 44100, 16, 1, 0), SV_OK);
        EXPECT_EQ(TagsOf(s.File(), 8).size(), 2u);
        EXPECT_EQ(TagsOf(s.File(), 9).size(), 2u) << "the key picture, at the sound's time, goes first";
        ASSERT_EQ(s.Audio(MakeAdts(std::vector<uint8_t>(50, 1)), 26, 44100, 16, 1, 3), SV_OK);
        EXPECT_EQ(TagsOf(s.File(), 8).size(), 2u) << "other channels are dropped";
    }
}

TEST(SVFlv, VideoTimeStampsCountFrames)
{
    struct Case {
        std::vector<uint32_t> rates;  // each picture's, the first a key picture
        std::vector<uint32_t> stamps;
    };
    for (const Case& c : {Case{{25, 25, 25, 25}, {0, 40, 80, 120}}, Case{{30, 30, 30, 30}, {0, 33, 66, 100}},
                          Case{{0, 0, 0, 0}, {0, 0, 0, 0}},
                          // A recorder that changes its rate: the count goes on at the new one from
                          // where it stands (2 pictures at 13 end at 153 ms).
                          Case{{13, 13, 25, 25, 13, 13}, {0, 76, 153, 193, 233, 309}}}) {
        SCOPED_TRACE(c.rates[0]);
        FlvSession s;
        for (size_t i = 0; i < c.rates.size(); ++i)
            ASSERT_EQ(i == 0 ? s.Video(KeyPicture(), true, c.rates[i]) : s.Video(InterPicture(), false, c.rates[i]),
                      SV_OK);
        std::vector<FlvTag> video = TagsOf(s.File(), 9);
        video.erase(video.begin());  // sequence header
        EXPECT_EQ(Stamps(video), c.stamps);
        EXPECT_EQ(video[0].data[0], 0x17);
        EXPECT_EQ(video[1].data[0], 0x27);
    }
}

TEST(SVFlv, TimeStampsPastTwoPow24KeepTheirHighByte)
{
    // At one frame per second the 16778th frame lies past 2^24 ms (4.66 h).
    remuxel_test::TempDir dir("flvext");
    FlvSession s;
    ASSERT_EQ(s.Video(KeyPicture(), true, 1), SV_OK);
    const std::vector<uint8_t> p = InterPicture(8);
    const uint32_t frames = 16800;
    for (uint32_t i = 1; i < frames; ++i)
        ASSERT_EQ(s.Video(p, false, 1), SV_OK);
    ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
    std::vector<FlvTag> video = TagsOf(s.File(), 9);
    ASSERT_EQ(video.size(), frames + 2);  // sequence header and end of sequence
    EXPECT_EQ(video[frames].timestamp, (frames - 1) * 1000);
    EXPECT_EQ(video[frames].data[0] >> 4, 2);
    EXPECT_EQ(video[frames + 1].timestamp, frames * 1000) << "end of sequence";

    // ffmpeg reads the same 32-bit time stamps.
    std::string path = dir.file("ext.flv");
    ASSERT_TRUE(remuxel_test::writeFile(path, s.receiver.image));
    nlohmann::json j = remuxel_test::ffprobeJson({"-show_entries", "packet=pts", "-select_streams", "v", path});
    ASSERT_GE(j["packets"].size(), size_t(frames));
    EXPECT_EQ(j["packets"][frames - 1]["pts"].get<int64_t>(), int64_t(frames - 1) * 1000);
}

TEST(SVFlv, AacTimeStampsCarryTheMillisecondFraction)
{
    FlvSession s;
    ASSERT_EQ(s.Video(KeyPicture(), true), SV_OK);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(s.Audio(MakeAdts(std::vector<uint8_t>(100, uint8_t(i))), 26, 44100), SV_OK);
    // The sound after the next picture's time waits for it, or for the end.
    ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
    std::vector<FlvTag> audio = TagsOf(s.File(), 8);
    ASSERT_EQ(audio.size(), 7u);
    EXPECT_EQ(remuxel_test::hex(audio[0].data), "af001210") << "LC, 44100 Hz, 2 channels";
    audio.erase(audio.begin());
    // 1024 samples at 44100 Hz are 23.22 ms: steps 23, 23, 23, 23, 24.
    EXPECT_EQ(Stamps(audio), (std::vector<uint32_t>{0, 23, 46, 69, 92, 116}));
    EXPECT_EQ(audio[0].data.size(), 102u) << "sound byte, packet type, raw frame";
}

TEST(SVFlv, PcmTimeStampsFollowTheBytesWrittenAcrossVideoTags)
{
    FlvSession s;
    ASSERT_EQ(s.Video(KeyPicture(), true), SV_OK);
    // 2200 bytes of 16-bit mono at 11000 Hz are 100 ms; video tags in between
    // must not set the audio time back.
    const std::vector<uint8_t> pcm(2200, 0x10);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(s.Audio(pcm, 16, 11000), SV_OK);
        ASSERT_EQ(s.Video(InterPicture(), false), SV_OK);
        ASSERT_EQ(s.Video(InterPicture(), false), SV_OK);
    }
    ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
    std::vector<FlvTag> audio = TagsOf(s.File(), 8);
    EXPECT_EQ(Stamps(audio), (std::vector<uint32_t>{0, 100, 200, 300, 400}));
    EXPECT_EQ(audio[0].data[0], 0x36) << "PCM, 11 kHz, 16 bits, mono";
}

TEST(SVFlv, AudioFollowsItsOwnTimesOnlyOverAGap)
{
    // G.711 at 8000 Hz: `bytes` samples a frame, each frame at the time
    // `at(i)` gives; the tags are counted by the durations and follow the
    // frames' times only where they part by more than a frame and a half.
    struct Case {
        const char* name;
        size_t bytes;
        int frames;
        uint32_t (*at)(int);
        std::vector<uint32_t> stamps;  // of the first frames, or of the last where `last`
        bool last;
    };
    const Case cases[] = {
        // Times wobbling by up to a frame and a quarter stay counted.
        {"jitter", 160, 6, [](int i) { return uint32_t(i * 20 + (i % 2 ? 25 : 0)); }, {0, 20, 40, 60, 80, 100}, false},
        // Half a second lost: the frames after it keep their times.
        {"gap", 160, 6, [](int i) { return uint32_t(i * 20 + (i >= 3 ? 500 : 0)); }, {0, 20, 40, 560, 580, 600}, false},
        // One frame lost: the frames after it keep their times.
        {"one lost", 160, 6, [](int i) { return uint32_t(i * 20 + (i >= 3 ? 20 : 0)); }, {0, 20, 40, 80, 100, 120}, false},
        // A pause of 20 s is a gap the frames after it keep; a clock set
        // 11 minutes on, or a second back, is a new clock, not a gap.
        {"long pause", 160, 4, [](int i) { return uint32_t(i * 20 + (i >= 2 ? 20000 : 0)); }, {0, 20, 20040, 20060},
         false},
        {"new clock", 160, 4, [](int i) { return uint32_t(i * 20 + (i >= 2 ? 660000 : 0)); }, {0, 20, 40, 60}, false},
        {"clock set back", 160, 5, [](int i) { return uint32_t(1000 + i * 20 - (i >= 2 ? 1000 : 0)); },
         {0, 20, 40, 60, 80}, false},
        // A clock running slower than the samples (frames 20 ms long stamped
        // 10 ms apart) is followed back once it parts by more than a frame
        // and a half, never to or before the frame before.
        {"slow clock", 160, 6, [](int i) { return uint32_t(i * 10); }, {0, 20, 40, 60, 61, 62}, false},
        // Frames of half a millisecond share counted places: 400 of them
        // last 200 ms, and the last starts at 199.5 ms, not later.
        {"short frames", 4, 400, [](int i) { return uint32_t(i / 2); }, {199}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlvSession s;
        ASSERT_EQ(s.Video(KeyPicture(), true), SV_OK);
        const std::vector<uint8_t> g711(c.bytes, 0xD5);
        for (int i = 0; i < c.frames; ++i)
            ASSERT_EQ(s.Audio(g711, 14, 8000, 16, 1, 0, c.at(i)), SV_OK);
        ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
        std::vector<uint32_t> stamps = Stamps(TagsOf(s.File(), 8));
        ASSERT_EQ(stamps.size(), size_t(c.frames));
        if (c.last)
            stamps.erase(stamps.begin(), stamps.end() - 1);
        EXPECT_EQ(stamps, c.stamps);
    }
}

TEST(SVFlv, AdtsPayloadsAreCheckedBeforeTheirHeaderIsDropped)
{
    const std::vector<uint8_t> raw(100, 0xA5);
    std::vector<uint8_t> two = MakeAdts(raw);
    std::vector<uint8_t> second = MakeAdts(std::vector<uint8_t>(60, 0x5A));
    two.insert(two.end(), second.begin(), second.end());
    std::vector<uint8_t> longField = MakeAdts(raw);
    longField.pop_back();  // the length field now points past the payload
    std::vector<uint8_t> layer = MakeAdts(raw);
    layer[1] |= 0x02;  // layer 01 is MPEG audio, not ADTS
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        SVResult result;
        std::vector<size_t> rawSizes;  // of the raw tags written
    };
    const Case cases[] = {
        {"mpeg4", MakeAdts(raw), SV_OK, {100}},
        {"mpeg2_ff_f9", MakeAdts(raw, true), SV_OK, {100}},
        {"with_crc", MakeAdts(raw, false, true), SV_OK, {100}},
        {"two_frames", two, SV_OK, {100, 60}},
        {"five_bytes", {0xFF, 0xF1, 0x50, 0x80, 0x00}, SV_ERR_PARAM, {}},
        {"header_only", MakeAdts({}), SV_ERR_PARAM, {}},
        {"length_past_payload", longField, SV_ERR_PARAM, {}},
        {"not_adts", layer, SV_ERR_PARAM, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlvSession s;
        ASSERT_EQ(s.Video(KeyPicture(), true), SV_OK);
        size_t blocks = s.receiver.blocks.size();
        EXPECT_EQ(s.Audio(c.payload, 26, 44100), c.result);
        std::vector<FlvTag> audio = TagsOf(s.File(), 8);
        if (c.rawSizes.empty()) {
            EXPECT_EQ(s.receiver.blocks.size(), blocks) << "nothing emitted";
            continue;
        }
        ASSERT_EQ(audio.size(), c.rawSizes.size() + 1);
        for (size_t i = 0; i < c.rawSizes.size(); ++i) {
            EXPECT_EQ(audio[i + 1].data.size(), c.rawSizes[i] + 2);
            EXPECT_EQ(audio[i + 1].data[2], i == 0 ? 0xA5 : 0x5A) << "raw data starts after the header";
        }
        if (c.rawSizes.size() == 2) {
            EXPECT_EQ(audio[2].timestamp, 23u);
        }
    }
}

TEST(SVFlv, LargePicturesGrowTheWorkBufferOrAreRefused)
{
    FlvSession s;
    // A key picture of 5 MiB, more than the 2 MiB the writer starts with.
    std::vector<uint8_t> big = KeyPicture(5 << 20);
    ASSERT_EQ(s.Video(big, true), SV_OK);
    // A tag holds at most 2^24 - 1 bytes of data.
    size_t blocks = s.receiver.blocks.size();
    EXPECT_EQ(s.Video(InterPicture(17 << 20), false), SV_ERR_PARAM);
    EXPECT_EQ(s.receiver.blocks.size(), blocks);
    EXPECT_EQ(s.Video(InterPicture(), false), SV_OK);
    std::vector<FlvTag> video = TagsOf(s.File(), 9);
    ASSERT_EQ(video.size(), 3u);
    EXPECT_EQ(video[1].data.size(), 5 + big.size()) << "three 4-byte start codes become lengths";
    EXPECT_EQ(std::vector<uint8_t>(video[1].data.end() - 100, video[1].data.end()),
              std::vector<uint8_t>(big.end() - 100, big.end()));
}

TEST(SVFlv, EveryNalUnitIsKeptWhateverTheStartCodes)
{
    // 300 slices behind 3-byte start codes: each grows by one byte.
    std::vector<uint8_t> au = KeyPicture();
    std::vector<uint8_t> expected;
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> slice = {0x01, uint8_t(i), 0x77, 0x66};
        au.insert(au.end(), {0, 0, 1});
        au.insert(au.end(), slice.begin(), slice.end());
    }
    FlvSession s;
    ASSERT_EQ(s.Video(au, true), SV_OK);
    ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
    std::vector<FlvTag> video = TagsOf(s.File(), 9);
    ASSERT_EQ(video.size(), 3u) << "sequence header, picture, end of sequence";
    EXPECT_EQ(video[1].data.size(), 5 + au.size() + 300);
    // The last length-prefixed unit is the last slice.
    EXPECT_EQ(remuxel_test::hex(std::vector<uint8_t>(video[1].data.end() - 8, video[1].data.end())), "000000040"
                                                                                                   "12b7766");
}

// An allocator that refuses large requests, to see the writer stop cleanly.
uint32_t gAllocLimit = 0;
void* LimitedAlloc(int32_t n) { return uint32_t(n) > gAllocLimit ? nullptr : new uint8_t[static_cast<size_t>(n)]; }
void LimitedFree(void* p) { delete[] static_cast<uint8_t*>(p); }

TEST(SVFlv, ABlockThatCannotBeHadIsRefusedAndTheFileGoesOn)
{
    gAllocLimit = 3 << 20;
    FlvSession s(SV_PACKAGE_FLV, &LimitedAlloc, &LimitedFree);
    ASSERT_EQ(s.Video(KeyPicture(), true), SV_OK);
    size_t blocks = s.receiver.blocks.size();
    EXPECT_EQ(s.Video(InterPicture(4 << 20), false), SV_ERR_MEMORY);
    EXPECT_EQ(s.receiver.blocks.size(), blocks) << "nothing emitted for it";
    EXPECT_EQ(s.Video(InterPicture(), false), SV_OK);
    ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
    std::vector<FlvTag> video = TagsOf(s.File(), 9);
    EXPECT_EQ(Stamps(video), (std::vector<uint32_t>{0, 0, 40, 80}));
}

TEST(SVFlv, TheFileEndRewritesFlagsAndMetadataInPlace)
{
    struct Case {
        const char* name;
        SVPackageType kind;
        uint8_t flags;
        bool rewritten;
    };
    for (const Case& c : {Case{"file", SV_PACKAGE_FLV, 5, true}, Case{"stream", SV_PACKAGE_FLV_STREAM, 5, false}}) {
        SCOPED_TRACE(c.name);
        FlvSession s(c.kind);
        ASSERT_EQ(s.Video(KeyPicture(), true), SV_OK);
        for (int i = 0; i < 9; ++i) {
            ASSERT_EQ(s.Audio(MakeAdts(std::vector<uint8_t>(80, 2)), 26, 44100, 16, 2), SV_OK);
            ASSERT_EQ(s.Video(InterPicture(), false), SV_OK);
        }
        size_t before = s.receiver.image.size();
        ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
        FlvFile f = s.File();
        EXPECT_EQ(f.flags, c.flags);
        std::map<std::string, double> meta = ReadMetaData(f.tags[0]);
        if (!c.rewritten) {
            EXPECT_EQ(s.receiver.image.size(), before);
            EXPECT_EQ(meta["duration"], 0);
            continue;
        }
        EXPECT_EQ(meta["duration"], 10 / 25.0);
        EXPECT_EQ(meta["filesize"], double(s.receiver.image.size()));
        EXPECT_EQ(meta["audiocodecid"], 10);
        EXPECT_EQ(meta["audiosamplerate"], 44100);
        EXPECT_EQ(meta["stereo"], 1);
        EXPECT_EQ(s.receiver.image.size(), before + 20);
        EXPECT_EQ(remuxel_test::hex(std::vector<uint8_t>(s.receiver.image.end() - 20, s.receiver.image.end())),
                  "0900000500019000000000" "1702000000" "00000010");
        EXPECT_EQ(s.receiver.blocks.back().offset, 0) << "header and metadata again at offset 0";
    }
    // A file that never saw a key picture has nothing to finish.
    FlvSession empty;
    ASSERT_EQ(empty.Video(InterPicture(), false), SV_OK);
    ASSERT_EQ(SV_CreateTailer(empty.handle), SV_OK);
    EXPECT_TRUE(empty.receiver.blocks.empty());
}

// The metadata's duration is the end of the track that ends last: the
// pictures' (a picture lasts one frame), or the sound's where it runs on
// after the last picture (its last tag's time and length).
TEST(SVFlv, DurationIsTheEndOfTheTrackThatEndsLast)
{
    struct Case {
        const char* name;
        int audioFrames;
        int32_t codec;
        std::vector<uint8_t> frame;
        double duration;
    };
    const std::vector<uint8_t> aac = MakeAdts(std::vector<uint8_t>(80, 2));  // 1024 samples at 44100 Hz
    const std::vector<uint8_t> alaw(800, 0xD5);                               // 100 ms at 8000 Hz
    for (const Case& c : {Case{"pictures end last", 9, 26, aac, 10 / 25.0},
                          // 40 frames of 23.22 ms: the last tag at 905 ms.
                          Case{"AAC runs on", 40, 26, aac, 0.928},
                          Case{"G.711 runs on", 7, 14, alaw, 0.7}}) {
        SCOPED_TRACE(c.name);
        FlvSession s;
        for (int i = 0; i < std::max(c.audioFrames, 10); ++i) {
            if (i < 10) {
                ASSERT_EQ(s.Video(i == 0 ? KeyPicture() : InterPicture(), i == 0), SV_OK);
            }
            if (i < c.audioFrames) {
                ASSERT_EQ(s.Audio(c.frame, c.codec, c.codec == 26 ? 44100 : 8000, 16, c.codec == 26 ? 2 : 1), SV_OK);
            }
        }
        ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
        EXPECT_DOUBLE_EQ(ReadMetaData(s.File().tags[0])["duration"], c.duration);
    }
}

TEST(SVFlv, ReusedHandleStartsANewFile)
{
    FlvSession s;
    ASSERT_EQ(s.Video(KeyPicture(), true), SV_OK);
    ASSERT_EQ(s.Video(InterPicture(), false), SV_OK);
    ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
    s.receiver = ImageReceiver();
    ASSERT_EQ(SV_CreateHeader(s.handle, nullptr), SV_OK);
    ASSERT_EQ(s.Video(InterPicture(), false), SV_OK);
    EXPECT_TRUE(s.receiver.blocks.empty()) << "waits for a key picture again";
    ASSERT_EQ(s.Video(KeyPicture(), true), SV_OK);
    ASSERT_FALSE(s.receiver.blocks.empty());
    EXPECT_EQ(s.receiver.blocks[0].offset, 0);
    ASSERT_EQ(s.Video(InterPicture(), false), SV_OK);
    EXPECT_EQ(Stamps(TagsOf(s.File(), 9)), (std::vector<uint32_t>{0, 0, 40}));
}

// Sound that plays before the first key picture reaches the writer after
// it (the file opens with that picture): its tags go ahead of the picture's,
// so that the tags after the headers keep the order of their times, in a
// file as in a stream, whose end writes a picture still waiting.
TEST(SVFlv, SoundBeforeTheFirstPictureGoesAheadOfIt)
{
    for (SVPackageType kind : {SV_PACKAGE_FLV, SV_PACKAGE_FLV_STREAM}) {
        SCOPED_TRACE(kind);
        FlvSession s(kind);
        auto frame = [](SVFrameInfo f) {
            f.stamps_from_start = 1;
            return f;
        };
        const std::vector<uint8_t> picture = KeyPicture();
        SVFrameInfo key = frame(sorvane_test::MakeFrame(1, 0, 2, picture, 100));
        key.frame_rate = 25;
        ASSERT_EQ(SV_InputFrame(s.handle, &key), SV_OK);
        // G.711 frames of 20 ms from 40 ms on: the first three play before the picture.
        const std::vector<uint8_t> sound(160, 0xD5);
        for (uint32_t i = 0; i < 5; ++i) {
            SVFrameInfo a = frame(sorvane_test::MakeFrame(2, 0, 22, sound, 40 + 20 * i));
            a.samplespersec = 8000;
            a.bitspersample = 8;
            a.channels = 1;
            ASSERT_EQ(SV_InputFrame(s.handle, &a), SV_OK);
        }
        ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
        std::vector<uint32_t> order;
        for (const FlvTag& t : s.File().tags)
            if (t.type == 8 || (t.type == 9 && t.data.size() > 1 && t.data[1] == 1))
                order.push_back(t.type == 9 ? 1000 + t.timestamp : t.timestamp);
        EXPECT_EQ(order, (std::vector<uint32_t>{40, 60, 80, 1100, 100, 120}));
        // The decoder configuration comes first and is stamped 0, not at
        // the first picture's time: no tag after it goes back in time.
        const std::vector<FlvTag> tags = s.File().tags;
        std::vector<uint32_t> stamps;
        for (const FlvTag& t : tags)
            if (t.type == 8 || t.type == 9)
                stamps.push_back(t.timestamp);
        ASSERT_FALSE(stamps.empty());
        EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end())) << ::testing::PrintToString(stamps);
        const auto header = std::find_if(tags.begin(), tags.end(), [](const FlvTag& t) {
            return t.type == 9 && t.data.size() > 1 && t.data[1] == 0;
        });
        ASSERT_NE(header, tags.end());
        EXPECT_EQ(header->timestamp, 0u);
    }
}

// H.264 comes under three codes (4 and the older 2 and 8); each is written
// as AVC.
TEST(SVFlv, EveryH264CodeIsWrittenAsAvc)
{
    for (int32_t codec : {2, 4, 8}) {
        SCOPED_TRACE(codec);
        FlvSession s;
        ASSERT_EQ(s.Video(KeyPicture(), true, 25, codec), SV_OK);
        ASSERT_EQ(s.Video(InterPicture(), false, 25, codec), SV_OK);
        const std::vector<FlvTag> video = TagsOf(s.File(), 9);
        ASSERT_EQ(video.size(), 3u);  // sequence header, key picture, inter picture
        EXPECT_EQ(video[0].data[0], 0x17);
        EXPECT_EQ(video[0].data[1], 0) << "AVC sequence header";
        EXPECT_EQ(video[1].data[0], 0x17);
        EXPECT_EQ(video[2].data[0], 0x27);
        EXPECT_EQ(ReadMetaData(s.File().tags[0])["videocodecid"], 7);
    }
}

TEST(SVFlv, RefusesWhatFlvCannotCarry)
{
    struct Case {
        const char* name;
        int32_t type;
        int32_t codec;
        int32_t rate;
        int32_t bits;
        int32_t channels;
        SVResult result;
    };
    const Case cases[] = {
        {"h265", 1, 12, 0, 0, 0, SV_ERR_UNSUPPORTED},     {"mpeg4", 1, 1, 0, 0, 0, SV_ERR_UNSUPPORTED},
        {"pcm_44100", 2, 16, 44100, 16, 1, SV_ERR_UNSUPPORTED}, {"pcm_24bit", 2, 16, 44000, 24, 1, SV_ERR_UNSUPPORTED},
        {"pcm_3ch", 2, 7, 22000, 8, 3, SV_ERR_UNSUPPORTED}, {"mp2", 2, 31, 44100, 16, 2, SV_ERR_UNSUPPORTED},
        {"extension", 3, 2, 0, 0, 0, SV_ERR_UNSUPPORTED},   {"pcm_44000", 2, 16, 44000, 16, 2, SV_OK},
        {"alaw", 2, 14, 8000, 8, 1, SV_OK},
    };
    const std::vector<uint8_t> payload(64, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlvSession s;
        SVFrameInfo f = sorvane_test::MakeFrame(c.type, 0, c.codec, payload, 0);
        f.samplespersec = c.rate;
        f.bitspersample = c.bits;
        f.channels = c.channels;
        EXPECT_EQ(SV_InputFrame(s.handle, &f), c.result);
    }
    FlvSession s;
    SVFrameInfo f = sorvane_test::MakeFrame(1, 0, 2, payload, 0);
    f.frame_size = 0;
    EXPECT_EQ(SV_InputFrame(s.handle, &f), SV_ERR_PARAM);
    f.frame_size = 64;
    f.frame_pointer = nullptr;
    EXPECT_EQ(SV_InputFrame(s.handle, &f), SV_ERR_PARAM);
}

TEST(SVFlv, CapacityLists)
{
    FlvSession s;
    const SVCapacityEntry* list = nullptr;
    int32_t count = 0;
    ASSERT_EQ(SV_GetPacketCapacity(s.handle, 0, &list, &count), SV_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0].encodetype, 4u);
    ASSERT_EQ(SV_GetPacketCapacity(s.handle, 1, &list, &count), SV_OK);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(list[0].encodetype, 26u);
    EXPECT_EQ(list[1].encodetype, 7u);
    EXPECT_EQ(list[1].samplespersec, 11000u);
    EXPECT_EQ(list[2].encodetype, 16u);
    EXPECT_EQ(SV_GetPacketCapacity(s.handle, 2, &list, &count), SV_ERR_PARAM);
}

}  // namespace
