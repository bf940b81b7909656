// Matroska writer: the file layout (reserved seek and info areas, clusters of
// one second, cues per key picture, the sizes patched at the end), Annex-B
// payloads with both start-code forms, key flags by picture kind, AAC blocks,
// positions past 4 GiB, more clusters than a fixed table would hold, and
// ffmpeg-made streams judged by mkvmerge, mkvinfo and ffmpeg's decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "MkvTestSupport.h"
#include "PatchingTestSupport.h"
#include "SVTime.h"
#include "SorvaneAPI.h"
#include "SorvaneTestSupport.h"
#include "TestSupport.h"

using patch_test::AnnexB;
using patch_test::ImageReceiver;
using patch_test::MakeAdts;
using patch_test::SparseReceiver;

namespace {

// These IDs keep the length marker bits that EBML stores in them, so they match both a parsed
// element's id and the raw big-endian bytes of the file, as where
// PositionsPastFourGiBKeepTheirHighBits reads four bytes at a cluster.
constexpr uint32_t kIdInfo = 0x1549A966;
constexpr uint32_t kIdTracks = 0x1654AE6B;
constexpr uint32_t kIdCues = 0x1C53BB6B;
constexpr uint32_t kIdCluster = 0x1F43B675;
constexpr uint32_t kIdSeekHead = 0x114D9B74;
constexpr uint32_t kIdVoid = 0xEC;

// Both parameter sets stand without start codes: AnnexB() adds those, and the tests compare the
// bare bytes with what the file stores. The low five bits of the first byte give the NAL type,
// 0x67 & 0x1F = 7 for the SPS and 0x68 & 0x1F = 8 for the PPS.
const std::vector<uint8_t> kSps = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9, 0x40, 0x50};
const std::vector<uint8_t> kPps = {0x68, 0xEB, 0xE3, 0xCB};

// 2021-06-01T00:00:00Z: DateUTC is then (t - 978307200) s after 2001.
int64_t FixedClock() { return 1622505600; }

// Holds the writer's clock at FixedClock for as long as it lives and hands it back with nullptr,
// so that a later test is not left with the fixed time. DateUTC depends on this clock, and so does
// any byte-by-byte comparison of two files.
struct ClockFixer {
    ClockFixer() { Tavemo::Sorvane::SetClockForTest(&FixedClock); }
    ~ClockFixer() { Tavemo::Sorvane::SetClockForTest(nullptr); }
};

// `bytes` must be at least 1, since the type overwrites the first byte. The fill should not be 0:
// a run of zeros could merge with the start code of the NAL behind it and move the cut between the
// two.
std::vector<uint8_t> Slice(uint8_t type, size_t bytes, uint8_t fill)
{
    std::vector<uint8_t> s(bytes, fill);
    s[0] = type;
    return s;
}

// 0x65 is NAL type 5, an IDR slice, and 0x41 is type 1, a slice of a dependent picture. The fill
// lets a test give its inter pictures different bytes.
std::vector<uint8_t> KeyPicture() { return AnnexB({kSps, kPps, Slice(0x65, 40, 0x5A)}); }
std::vector<uint8_t> InterPicture(uint8_t fill = 0x3C) { return AnnexB({Slice(0x41, 20, fill)}); }

// Every picture carries the same time of 0, so the block times the tests expect come from the
// frame rate and the number of pictures before, not from the input. Encodetype 2 is H.264 and 1 is
// MPEG-4; a rate of 0 stands for an unknown one.
SVFrameInfo Video(const std::vector<uint8_t>& payload, int32_t subType, int32_t encodetype = 2, uint32_t rate = 25)
{
    SVFrameInfo f = sorvane_test::MakeFrame(SV_FRAME_VIDEO, subType, encodetype, payload, 0);
    f.width = 320;
    f.height = 240;
    f.frame_rate = rate;
    return f;
}

// Encodetype 26 is AAC. As with Video(), the time stays 0, and block times follow from the samples
// counted at `rate`; a rate of 0 is refused with SV_ERR_PARAM.
SVFrameInfo Audio(const std::vector<uint8_t>& payload, int32_t rate = 48000)
{
    SVFrameInfo f = sorvane_test::MakeFrame(SV_FRAME_AUDIO, 0, 26, payload, 0);
    f.samplespersec = rate;
    f.channels = 1;
    f.bitspersample = 16;
    return f;
}

// One MKV writer with its header already written, so a test can push frames at once. The order of
// the members matters: the clock is fixed before the handle exists, and the destructor destroys
// the handle while the receiver and the fixed clock are still there.
struct MkvSession {
    ClockFixer clock;
    ImageReceiver receiver;
    SVHandle handle = nullptr;
    MkvSession()
    {
        SVCreateParam p = receiver.Param();
        handle = SV_CreateHandle(SV_PACKAGE_MKV, &p);
        EXPECT_NE(handle, nullptr);
        EXPECT_EQ(SV_CreateHeader(handle, nullptr), SV_OK);
    }
    ~MkvSession() { EXPECT_EQ(SV_DestroyHandle(handle), SV_OK); }
    // A copy would destroy the same handle a second time.
    MkvSession(const MkvSession&) = delete;
    MkvSession& operator=(const MkvSession&) = delete;

    SVResult Push(const SVFrameInfo& f) { return SV_InputFrame(handle, &f); }
    // The tailer has to come before the parsing, since the cues and the patched sizes are in the
    // image only after it. Afterwards the handle refuses frames until SV_CreateHeader is called
    // again.
    mkv_test::File Finish()
    {
        EXPECT_EQ(SV_CreateTailer(handle), SV_OK);
        return mkv_test::Parse(receiver.image);
    }
};

// ------------------------------------------------------------------- layout

TEST(MkvLayout, AreasClustersCuesAndSeekEntries)
{
    MkvSession s;
    // 60 pictures at 25 fps, a key picture every 12.
    for (int i = 0; i < 60; ++i) {
        // Using i as the fill makes neighbouring inter pictures differ. It is never 0 here,
        // because picture 0 is a key picture.
        std::vector<uint8_t> payload = i % 12 == 0 ? KeyPicture() : InterPicture(static_cast<uint8_t>(i));
        ASSERT_EQ(s.Push(Video(payload, i % 12 == 0 ? 0 : 1)), SV_OK);
    }
    mkv_test::File f = s.Finish();
    const std::vector<uint8_t>& image = s.receiver.image;

    EXPECT_EQ(f.docType, "matroska");
    EXPECT_EQ(f.segmentDataStart + f.segmentSize, image.size()) << "Segment size covers the rest of the file";
    EXPECT_EQ(f.muxingApp, std::string("Remuxel ") + SV_GetVersion());
    EXPECT_EQ(f.writingApp, f.muxingApp);

    // Seek area, info area (Info, Tracks, Void), then clusters from +1000.
    ASSERT_GE(f.level1.size(), 6u);
    EXPECT_EQ(f.level1[0].id, kIdSeekHead);
    EXPECT_EQ(f.level1[1].id, kIdVoid);
    // The Void element takes up whatever the seek entries leave of the first 500 bytes, so the
    // Info element starts at +500 however long the entries are. A second Void does the same for
    // Info and Tracks up to +1000.
    EXPECT_EQ(f.level1[1].End(), f.segmentDataStart + 500);
    EXPECT_EQ(f.level1[2].id, kIdInfo);
    EXPECT_EQ(f.level1[2].offset, f.segmentDataStart + 500);
    EXPECT_EQ(f.level1[3].id, kIdTracks);
    EXPECT_EQ(f.level1[4].id, kIdVoid);
    EXPECT_EQ(f.level1[4].End(), f.segmentDataStart + 1000);
    EXPECT_EQ(f.level1[5].id, kIdCluster);
    // The cues come last because they hold cluster and block positions that are known only once
    // the clusters are written.
    EXPECT_EQ(f.level1.back().id, kIdCues);

    // Every seek entry names where its element starts.
    for (uint32_t id : {kIdInfo, kIdTracks, kIdCues}) {
        SCOPED_TRACE(id);
        // The count is checked first, since indexing a map with an absent id would add an entry of
        // 0 and the test would then read the element at the segment's start. Seek positions count
        // from the first data byte of the Segment, not from the start of the file.
        ASSERT_EQ(f.seek.count(id), 1u);
        mkv_test::Element e;
        ASSERT_TRUE(mkv_test::ReadElement(image, f.segmentDataStart + f.seek[id], image.size(), &e));
        EXPECT_EQ(e.id, id);
    }

    // DateUTC: nanoseconds from 2001-01-01 to the fixed clock.
    std::vector<mkv_test::Element> info = mkv_test::Children(image, f.level1[2].dataOffset, f.level1[2].End());
    const mkv_test::Element* date = mkv_test::Find(info, 0x4461);
    ASSERT_NE(date, nullptr);
    // Worked out: 1622505600 - 978307200 = 644198400 seconds, so the element holds
    // 644198400000000000. The product needs 64 bits.
    EXPECT_EQ(mkv_test::Uint(image, *date), uint64_t(FixedClock() - 978307200) * 1000000000ull);

    ASSERT_EQ(f.tracks.size(), 1u);
    // The writer stores the video codec ID with a closing zero byte, which counts as part of the
    // parsed string. A comparison with the bare literal would fail; the audio ID A_AAC has no such
    // byte.
    EXPECT_EQ(f.tracks[0].codecId, std::string("V_MPEG4/ISO/AVC") + '\0');
    // The default duration is in nanoseconds: 1000000000 / 25 = 40000000.
    EXPECT_EQ(f.tracks[0].defaultDuration, 40000000u);
    EXPECT_EQ(f.tracks[0].width, 320u);
    EXPECT_EQ(f.tracks[0].height, 240u);

    // Clusters of 25 pictures at 0, 1000, 2000 ms; blocks 40 ms apart.
    ASSERT_EQ(f.clusters.size(), 3u);
    const size_t perCluster[] = {25, 25, 10};
    for (size_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(f.clusters[c].time, c * 1000);
        ASSERT_EQ(f.clusters[c].blocks.size(), perCluster[c]);
        for (size_t i = 0; i < perCluster[c]; ++i) {
            const mkv_test::Block& b = f.clusters[c].blocks[i];
            // Picture numbers run on across clusters, so a key picture need not open one. Picture
            // 36, for example, is block 11 of cluster 1: relative time 440, absolute time 1440 =
            // 36 * 40, and flags 0x80.
            const size_t picture = c * 25 + i;
            EXPECT_EQ(b.relative, static_cast<int16_t>(i * 40));
            EXPECT_EQ(b.flags, picture % 12 == 0 ? 0x80 : 0x00) << picture;
        }
    }

    // One cue per key picture, pointing at its cluster and its block.
    std::vector<mkv_test::Block> blocks = mkv_test::BlocksOf(f, 1);
    // The key pictures are 0, 12, 24, 36 and 48, so cue k belongs to block k * 12 of the track.
    ASSERT_EQ(f.cues.size(), 5u);
    for (size_t k = 0; k < f.cues.size(); ++k) {
        SCOPED_TRACE(k);
        const mkv_test::CuePoint& cue = f.cues[k];
        const mkv_test::Block& key = blocks[k * 12];
        EXPECT_EQ(cue.track, 1u);
        EXPECT_EQ(cue.time, static_cast<uint64_t>(key.time));
        mkv_test::Element cluster;
        ASSERT_TRUE(mkv_test::ReadElement(image, f.segmentDataStart + cue.clusterPosition, image.size(), &cluster));
        EXPECT_EQ(cluster.id, kIdCluster);
        // The relative position counts from the first data byte of the cluster, behind its ID and
        // size. Cue 1 (picture 12, 480 ms) thus names the same cluster as cue 0, and only this
        // field tells their blocks apart.
        EXPECT_EQ(cluster.dataOffset + cue.relative, key.offset);
    }
}

TEST(MkvLayout, AnnexBWithBothStartCodesBecomesLengthPrefixed)
{
    MkvSession s;
    const std::vector<uint8_t> idr = Slice(0x65, 30, 0x11);
    // The first start code has four bytes and the next two have three. A cutter that knew only the
    // long form would take the whole payload for one NAL.
    std::vector<uint8_t> key = {0, 0, 0, 1};
    key.insert(key.end(), kSps.begin(), kSps.end());
    key.insert(key.end(), {0, 0, 1});
    key.insert(key.end(), kPps.begin(), kPps.end());
    key.insert(key.end(), {0, 0, 1});
    key.insert(key.end(), idr.begin(), idr.end());
    std::vector<uint8_t> inter = {0, 0, 1, 0x41, 0x22, 0x33, 0, 0, 1, 0x41, 0x44};
    ASSERT_EQ(s.Push(Video(key, 0)), SV_OK);
    ASSERT_EQ(s.Push(Video(inter, 1)), SV_OK);
    mkv_test::File f = s.Finish();

    // Builds the expected block: each NAL behind a four-byte big-endian length. Only the lowest
    // length byte is filled in, so it serves for NALs of up to 255 bytes; the 30-byte IDR slice
    // gets 00 00 00 1E.
    auto lengthForm = [](const std::vector<std::vector<uint8_t>>& nals) {
        std::vector<uint8_t> out;
        for (const auto& n : nals) {
            out.insert(out.end(), {0, 0, 0, static_cast<uint8_t>(n.size())});
            out.insert(out.end(), n.begin(), n.end());
        }
        return out;
    };
    std::vector<mkv_test::Block> blocks = mkv_test::BlocksOf(f, 1);
    ASSERT_EQ(blocks.size(), 2u);
    // The parameter sets stay in the key picture's block although the track's codec private data
    // holds them too. MPEG-4 headers, by contrast, are taken out of the picture.
    EXPECT_EQ(blocks[0].payload, lengthForm({kSps, kPps, idr}));
    EXPECT_EQ(blocks[1].payload, lengthForm({{0x41, 0x22, 0x33}, {0x41, 0x44}}));

    // The AVC decoder configuration record: version 1, then profile, compatibility and level
    // copied from bytes 1 to 3 of the SPS. 0xFF is six reserved bits and 3, for NAL lengths of
    // four bytes; 0xE1 is three reserved bits and a count of one SPS. A 16-bit length stands
    // before each parameter set.
    std::vector<uint8_t> record = {1, kSps[1], kSps[2], kSps[3], 0xFF, 0xE1, 0, static_cast<uint8_t>(kSps.size())};
    record.insert(record.end(), kSps.begin(), kSps.end());
    record.insert(record.end(), {1, 0, static_cast<uint8_t>(kPps.size())});
    record.insert(record.end(), kPps.begin(), kPps.end());
    ASSERT_EQ(f.tracks.size(), 1u);
    EXPECT_EQ(f.tracks[0].codecPrivate, record);
}

TEST(MkvLayout, KeyFlagOnlyOnKeyPictures)
{
    struct Case {
        int32_t subType;
        bool written;
        uint8_t flags;
    };
    // 0, 18 and 20 are key kinds; 1 P, 2 B and 19 dependent; 8 writes no block but takes its time.
    const Case cases[] = {{0, true, 0x80}, {1, true, 0}, {2, true, 0}, {18, true, 0x80},
                          {19, true, 0},   {20, true, 0x80}, {8, false, 0}, {2, true, 0}};
    MkvSession s;
    // Kinds 18 and 20 are pushed with the bytes of an inter picture and must still be flagged as
    // key, so the flag follows the kind the caller declares and not the NAL types in the payload.
    for (const Case& c : cases)
        ASSERT_EQ(s.Push(Video(c.subType == 0 ? KeyPicture() : InterPicture(static_cast<uint8_t>(c.subType)),
                               c.subType)),
                  SV_OK);
    mkv_test::File f = s.Finish();
    std::vector<mkv_test::Block> blocks = mkv_test::BlocksOf(f, 1);
    size_t next = 0;
    // `i` walks through the pushed pictures and `next` through the blocks written. Kind 8 at index
    // 6 moves on only `i`, so the last picture is block 6 but has the time 7 * 40 = 280 ms.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        if (!cases[i].written)
            continue;
        ASSERT_LT(next, blocks.size());
        EXPECT_EQ(blocks[next].flags, cases[i].flags);
        EXPECT_EQ(blocks[next].time, static_cast<int64_t>(i * 40)) << "every picture takes its place in time";
        ++next;
    }
    EXPECT_EQ(next, blocks.size());
    // One cue each for the kinds 0, 18 and 20.
    EXPECT_EQ(f.cues.size(), 3u);
}

// Pictures come in decoding order, one frame interval apart; a block's time
// is when its picture is shown (I0 P3 B1 B2 P6 B4, shown two intervals late).
TEST(MkvLayout, BlockTimesArePresentationTimes)
{
    struct Case {
        int32_t subType;
        int32_t compositionOffset;
        int64_t blockTime;
    };
    // Block time is the picture's place in decoding order times 40 ms plus its composition offset:
    // picture 1 gives 40 + 160 = 200, picture 2 gives 80 + 40 = 120. Block times may therefore go
    // backwards from one block to the next.
    const Case cases[] = {{0, 80, 80}, {1, 160, 200}, {2, 40, 120}, {2, 40, 160}, {1, 160, 320}, {2, 40, 240}};
    const std::vector<uint8_t> key = KeyPicture();
    const std::vector<uint8_t> inter = InterPicture();
    MkvSession s;
    for (const Case& c : cases) {
        SVFrameInfo f = Video(c.subType == 0 ? key : inter, c.subType);
        f.composition_offset = c.compositionOffset;
        ASSERT_EQ(s.Push(f), SV_OK);
    }
    mkv_test::File f = s.Finish();
    const std::vector<mkv_test::Block> blocks = mkv_test::BlocksOf(f, 1);
    ASSERT_EQ(blocks.size(), std::size(cases));
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(blocks[i].time, cases[i].blockTime) << i;
    ASSERT_EQ(f.cues.size(), 1u);
    EXPECT_EQ(f.cues[0].time, 80u) << "a key picture is found at the time it is shown";
}

TEST(MkvLayout, AudioWaitsForVideoAndLosesItsAdtsHeaders)
{
    MkvSession s;
    // The three raw frames differ in length and content, so a block that holds the wrong frame, or
    // has ADTS header bytes left in it, cannot compare equal.
    const std::vector<uint8_t> raw1(100, 0x21), raw2(90, 0x42), raw3(80, 0x63);
    std::vector<uint8_t> early = MakeAdts(raw1, false, false, 1, 3, 1);
    ASSERT_EQ(s.Push(Audio(early)), SV_OK);  // dropped: no video track yet
    ASSERT_EQ(s.Push(Video(KeyPicture(), 0)), SV_OK);
    // The same payload again, now that a video track exists. It becomes the first audio block at
    // time 0, which shows that the dropped one took no time on the audio track.
    ASSERT_EQ(s.Push(Audio(early)), SV_OK);
    // Two ADTS frames in one payload (one with a CRC) become two blocks.
    std::vector<uint8_t> two = MakeAdts(raw2, false, true, 1, 3, 1);
    std::vector<uint8_t> second = MakeAdts(raw3, false, false, 1, 3, 1);
    two.insert(two.end(), second.begin(), second.end());
    ASSERT_EQ(s.Push(Audio(two)), SV_OK);
    ASSERT_EQ(s.Push(Video(InterPicture(), 1)), SV_OK);
    mkv_test::File f = s.Finish();

    ASSERT_EQ(f.tracks.size(), 2u);
    EXPECT_EQ(f.tracks[1].codecId, "A_AAC");
    // AAC LC (object type 2), sampling index 3 (48000 Hz), one channel.
    EXPECT_EQ(f.tracks[1].codecPrivate, (std::vector<uint8_t>{0x11, 0x88}));
    EXPECT_EQ(f.tracks[1].samplingFrequency, 48000.0);
    EXPECT_EQ(f.tracks[1].channels, 1u);
    EXPECT_EQ(f.tracks[1].bitDepth, 16u);

    std::vector<mkv_test::Block> audio = mkv_test::BlocksOf(f, 2);
    ASSERT_EQ(audio.size(), 3u);
    EXPECT_EQ(audio[0].payload, raw1);
    EXPECT_EQ(audio[1].payload, raw2);
    EXPECT_EQ(audio[2].payload, raw3);
    // 1024 samples at 48 kHz: 0, 21, 42 ms.
    EXPECT_EQ(audio[0].time, 0);
    // Times are cut down to whole milliseconds: 1024 / 48 = 21.33 gives 21 and 2048 / 48 = 42.67
    // gives 42, where rounding to the nearest would give 43.
    EXPECT_EQ(audio[1].time, 21);
    EXPECT_EQ(audio[2].time, 42);
    for (const mkv_test::Block& b : audio)
        EXPECT_EQ(b.flags, 0x80);
}

TEST(MkvLayout, ConfigurationTooLargeForTheInfoAreaWidensIt)
{
    // MPEG-4 key picture: VOS, VO, VOL with 800 bytes of user data, then a VOP.
    std::vector<uint8_t> headers = {0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB5, 0x09, 0, 0, 1, 0x00, 0, 0, 1, 0x20, 0x08};
    headers.insert(headers.end(), {0, 0, 1, 0xB2});
    // The filler has no zero byte, so no start code can appear inside the user data. With it the
    // headers come to 823 bytes, more than the 500 of the info area, and all of them go into the
    // codec private data.
    headers.insert(headers.end(), 800, 'u');
    std::vector<uint8_t> vop = {0, 0, 1, 0xB6, 0x10, 0x20, 0x30};
    std::vector<uint8_t> key = headers;
    key.insert(key.end(), vop.begin(), vop.end());

    MkvSession s;
    ASSERT_EQ(s.Push(Video(key, 0, 1)), SV_OK);
    ASSERT_EQ(s.Push(Video({0, 0, 1, 0xB6, 0x50, 0x60}, 1, 1)), SV_OK);
    ASSERT_EQ(s.Push(Audio(MakeAdts(std::vector<uint8_t>(50, 7), false, false, 1, 3, 1))), SV_OK);
    mkv_test::File f = s.Finish();

    ASSERT_EQ(f.tracks.size(), 2u);
    EXPECT_EQ(f.tracks[0].codecId, std::string("V_MPEG4/ISO/ASP") + '\0');
    EXPECT_EQ(f.tracks[0].codecPrivate, headers);
    std::vector<mkv_test::Block> video = mkv_test::BlocksOf(f, 1);
    ASSERT_EQ(video.size(), 2u);
    EXPECT_EQ(video[0].payload, vop) << "the headers leave the picture";
    // The entries did not fit 500 bytes: the clusters start behind the wider area.
    ASSERT_GE(f.level1.size(), 6u);
    EXPECT_EQ(f.level1[4].id, kIdVoid);
    EXPECT_EQ(f.level1[5].id, kIdCluster);
    // The area grows at its end: Info and Tracks keep their order, a Void still closes the area,
    // and the first cluster begins right where that Void ends.
    EXPECT_GT(f.level1[5].offset, f.segmentDataStart + 1000);
    EXPECT_EQ(f.level1[5].offset, f.level1[4].End());
}

TEST(MkvLayout, UnknownFrameRateCountsTwentyFivePerSecond)
{
    MkvSession s;
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(s.Push(Video(i == 0 ? KeyPicture() : InterPicture(), i == 0 ? 0 : 1, 2, 0)), SV_OK);
    mkv_test::File f = s.Finish();
    ASSERT_EQ(f.tracks.size(), 1u);
    EXPECT_EQ(f.tracks[0].defaultDuration, 40000000u);
    // With 40 ms assumed for each picture, 25 of them fill the first second and the other 5 open a
    // cluster at 1000 ms.
    ASSERT_EQ(f.clusters.size(), 2u);
    EXPECT_EQ(f.clusters[0].blocks.size(), 25u);
    EXPECT_EQ(f.clusters[1].time, 1000u);
    EXPECT_EQ(f.clusters[0].blocks[24].relative, 960);
}

TEST(MkvLayout, SecondFileAfterTheTailerIsWrittenAfresh)
{
    auto write = [](MkvSession& s) {
        EXPECT_EQ(s.Push(Video(KeyPicture(), 0)), SV_OK);
        EXPECT_EQ(s.Push(Video(InterPicture(), 1)), SV_OK);
        EXPECT_EQ(SV_CreateTailer(s.handle), SV_OK);
    };
    MkvSession s;
    write(s);
    std::vector<uint8_t> first = s.receiver.image;
    // The image is emptied so that the second file is received on its own and can be compared from
    // its first byte.
    s.receiver.image.clear();
    ASSERT_EQ(SV_CreateHeader(s.handle, nullptr), SV_OK);
    write(s);
    // Equality holds only if nothing of the first file lives on in the writer, such as cues,
    // picture counts or positions. It also needs the session's fixed clock, as DateUTC would
    // otherwise change between the two files.
    EXPECT_EQ(s.receiver.image, first);
}

// ----------------------------------------------------------------- limits

TEST(MkvLimits, PositionsPastFourGiBKeepTheirHighBits)
{
    ClockFixer clock;
    // About 5 GiB goes through the writer here, so the test reads back small windows at chosen
    // offsets instead of parsing a whole image as MkvSession does.
    SparseReceiver receiver;
    SVCreateParam p = receiver.Param();
    SVHandle h = SV_CreateHandle(SV_PACKAGE_MKV, &p);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(SV_CreateHeader(h, nullptr), SV_OK);
    // MPEG-4 pictures of 32 MiB: a key picture each second, 5.4 GB in all.
    std::vector<uint8_t> picture(32u << 20, 0x77);
    const uint8_t vop[] = {0, 0, 1, 0xB6};
    std::copy(std::begin(vop), std::end(vop), picture.begin());
    const int pictures = 160;
    for (int i = 0; i < pictures; ++i) {
        SVFrameInfo f = Video(picture, i % 25 == 0 ? 0 : 1, 1);
        ASSERT_EQ(SV_InputFrame(h, &f), SV_OK);
    }
    ASSERT_EQ(SV_CreateTailer(h), SV_OK);
    ASSERT_EQ(SV_DestroyHandle(h), SV_OK);
    // 160 pictures of 32 MiB make 5120 MiB. Unless the file really passes 4096 MiB, the position
    // checks below would prove nothing.
    ASSERT_GT(receiver.end, uint64_t(1) << 32);

    std::vector<uint8_t> head = receiver.Read(0, 64);
    mkv_test::Element ebml;
    ASSERT_TRUE(mkv_test::ReadElement(head, 0, head.size(), &ebml));
    // The Segment element runs past this window; read its head alone.
    std::vector<uint8_t> segHead = receiver.Read(ebml.End(), 12);
    EXPECT_EQ(patch_test::BE32(segHead.data()), 0x18538067u);
    const uint64_t dataStart = ebml.End() + 12;
    // The Segment head is a four-byte ID and an eight-byte size. Byte 4 holds only the marker for
    // that length, so the value is the seven bytes from 5 to 11.
    uint64_t segmentSize = 0;
    for (int i = 5; i < 12; ++i)
        segmentSize = segmentSize << 8 | segHead[i];
    EXPECT_EQ(dataStart + segmentSize, receiver.end);

    std::vector<uint8_t> seekArea = receiver.Read(dataStart, 500);
    mkv_test::Element seekHead;
    ASSERT_TRUE(mkv_test::ReadElement(seekArea, 0, seekArea.size(), &seekHead));
    std::map<uint32_t, uint64_t> seek;
    // Each seek entry is read by the order of its children, the element's ID first and its
    // position second, so a writer that swapped them would fail here.
    for (const mkv_test::Element& e : mkv_test::Children(seekArea, seekHead.dataOffset, seekHead.End())) {
        std::vector<mkv_test::Element> parts = mkv_test::Children(seekArea, e.dataOffset, e.End());
        seek[static_cast<uint32_t>(mkv_test::Uint(seekArea, parts[0]))] = mkv_test::Uint(seekArea, parts[1]);
    }
    // Were there no entry for the cues, the index would yield 0 and stop the test here, before the
    // reads that rely on it.
    ASSERT_GT(seek[kIdCues], uint64_t(1) << 32);
    const uint64_t cuesAt = dataStart + seek[kIdCues];
    std::vector<uint8_t> cuesBytes = receiver.Read(cuesAt, static_cast<size_t>(receiver.end - cuesAt));
    mkv_test::Element cues;
    ASSERT_TRUE(mkv_test::ReadElement(cuesBytes, 0, cuesBytes.size(), &cues));
    EXPECT_EQ(cues.id, kIdCues);
    EXPECT_EQ(cues.End(), cuesBytes.size());

    std::vector<mkv_test::Element> points = mkv_test::Children(cuesBytes, cues.dataOffset, cues.End());
    // Every 25th of the 160 pictures is a key picture, from 0 to 150, which makes seven cues one
    // second apart.
    ASSERT_EQ(points.size(), 7u);
    uint64_t previous = 0;
    for (size_t k = 0; k < points.size(); ++k) {
        SCOPED_TRACE(k);
        std::vector<mkv_test::Element> fields = mkv_test::Children(cuesBytes, points[k].dataOffset, points[k].End());
        EXPECT_EQ(mkv_test::Uint(cuesBytes, fields[0]), k * 1000);
        // The second field of a cue point holds the track positions, and its second child is the
        // cluster position, counted like the seek entries from the Segment's data.
        std::vector<mkv_test::Element> pos = mkv_test::Children(cuesBytes, fields[1].dataOffset, fields[1].End());
        const uint64_t cluster = mkv_test::Uint(cuesBytes, pos[1]);
        EXPECT_GT(cluster, previous);
        previous = cluster;
        EXPECT_EQ(patch_test::BE32(receiver.Read(dataStart + cluster, 4).data()), kIdCluster);
    }
    // Picture 150 begins behind 150 * 32 = 4800 MiB of pictures, past the 4096 MiB a 32-bit
    // position can reach, while picture 125 at 4000 MiB is still below it. A position cut to 32
    // bits would also break the rising order checked in the loop.
    EXPECT_GT(previous, uint64_t(1) << 32) << "the last clusters lie past 4 GiB";
}

TEST(MkvLimits, MoreClustersThanAFixedTableWouldHold)
{
    MkvSession s;
    // One picture per second, each a key picture: a cluster and a cue each.
    const int pictures = 110000;
    // Five bytes a picture keep the image small in spite of the 110000 clusters. At a rate of 1
    // each picture lasts 1000 ms, so the next one always opens a new cluster.
    const std::vector<uint8_t> vop = {0, 0, 1, 0xB6, 0x01};
    for (int i = 0; i < pictures; ++i)
        ASSERT_EQ(s.Push(Video(vop, 0, 1, 1)), SV_OK);
    mkv_test::File f = s.Finish();
    ASSERT_EQ(f.clusters.size(), static_cast<size_t>(pictures));
    ASSERT_EQ(f.cues.size(), static_cast<size_t>(pictures));
    EXPECT_EQ(f.clusters.back().time, uint64_t(pictures - 1) * 1000);
    EXPECT_EQ(f.cues.back().time, uint64_t(pictures - 1) * 1000);
    // The last cue must lead to the last cluster; comparing the counts alone would not show
    // entries that point to the wrong place.
    EXPECT_EQ(f.segmentDataStart + f.cues.back().clusterPosition, f.clusters.back().offset);
}

// ----------------------------------------------------------------- refusals

TEST(MkvInterface, RefusalsAndCapacityLists)
{
    MkvSession s;
    const std::vector<uint8_t> payload = KeyPicture();
    SVFrameInfo ok = Video(payload, 0);

    struct Case {
        const char* name;
        SVFrameInfo frame;
        SVResult expected;
    };
    // Each refused case starts from a frame built like an accepted one and changes what its name
    // says, so the expected result can be put down to that change.
    std::vector<Case> cases;
    cases.push_back({"null payload", ok, SV_ERR_PARAM});
    cases.back().frame.frame_pointer = nullptr;
    cases.push_back({"zero length", ok, SV_ERR_PARAM});
    cases.back().frame.frame_size = 0;
    cases.push_back({"extension data frame", ok, SV_ERR_PARAM});
    cases.back().frame.frame_type = SV_FRAME_EXTENSION;
    cases.push_back({"H.265 video", ok, SV_ERR_UNSUPPORTED});
    cases.back().frame.encodetype = 12;
    cases.push_back({"G.711 audio", Audio(payload), SV_ERR_UNSUPPORTED});
    cases.back().frame.encodetype = 14;
    // The kind meant here is the encodetype. It is not the picture kind 8 of
    // KeyFlagOnlyOnKeyPictures, which is taken with SV_OK and only writes no block.
    cases.push_back({"H.264 of kind 8", ok, SV_ERR_UNSUPPORTED});
    cases.back().frame.encodetype = 8;
    // An accepted frame in the midst of the refusals shows that the earlier ones leave the writer
    // usable. It also creates the video track, so the audio case after it is not one of sound
    // dropped for want of video.
    cases.push_back({"key picture", ok, SV_OK});
    const std::vector<uint8_t> adts = MakeAdts(std::vector<uint8_t>(20, 1));
    cases.push_back({"AAC without a sample rate", Audio(adts, 0), SV_ERR_PARAM});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s.Push(c.frame), c.expected);
    }
    EXPECT_EQ(SV_InputFrame(s.handle, nullptr), SV_ERR_PARAM);
    EXPECT_EQ(s.receiver.blocks.size(), 5u) << "the header, then the key picture's cluster and block";

    const SVCapacityEntry* list = nullptr;
    int32_t count = 0;
    ASSERT_EQ(SV_GetPacketCapacity(s.handle, SV_CAPACITY_VIDEO, &list, &count), SV_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0].encodetype, 4u);
    EXPECT_EQ(list[1].encodetype, 1u);
    ASSERT_EQ(SV_GetPacketCapacity(s.handle, SV_CAPACITY_AUDIO, &list, &count), SV_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0].encodetype, 26u);
    EXPECT_EQ(SV_GetPacketCapacity(s.handle, 2, &list, &count), SV_ERR_PARAM);

    SVOutputData index{};
    // An arbitrary mark: if the call wrote to the record, the value would change.
    index.length = 77;
    EXPECT_EQ(SV_GetIndex(s.handle, &index), 0);
    EXPECT_EQ(index.length, 77u) << "the record is left as it is";

    // Without a header neither frames nor a tailer are taken.
    ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
    EXPECT_EQ(s.Push(ok), SV_ERR_PARAM);
    EXPECT_EQ(SV_CreateTailer(s.handle), SV_ERR_PARAM);
    ASSERT_EQ(SV_CreateHeader(s.handle, nullptr), SV_OK);
}

// ------------------------------------------------------------------- ffmpeg

enum class Codec { H264, H264WithB, Mpeg4 };

// The name becomes the last part of the test's name, where GoogleTest allows only letters, digits
// and underscores.
struct FfmpegCase {
    const char* name;
    Codec codec;
    bool audio;
};

class MkvFfmpeg : public ::testing::TestWithParam<FfmpegCase> {};

// `kind` is the letter ffprobe gives the picture type and stays 'P' where no frame matches the
// packet. `key` comes from cutting the stream, and the test looks at it first.
struct SourcePicture {
    std::vector<uint8_t> bytes;
    bool key = false;
    char kind = 'P';
};

// Encodes 60 test pictures into an elementary stream, cuts it into pictures and gives each its
// type from ffprobe. Packets come in decoding order but frames in display order, so the two are
// matched by byte position and not by index. When ffmpeg fails the result is empty, which the
// caller's count of 60 catches.
std::vector<SourcePicture> MakePictures(const remuxel_test::TempDir& dir, Codec codec, std::string* path)
{
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v", "60"};
    switch (codec) {
    case Codec::H264:
        // A key picture comes at least every 12 pictures. The pixel format is set because the RGB
        // test source would otherwise make x264 choose 4:4:4.
        args.insert(args.end(), {"-c:v", "libx264", "-bf", "0", "-g", "12", "-pix_fmt", "yuv420p"});
        *path = dir.file("v.h264");
        break;
    case Codec::H264WithB:
        args.insert(args.end(), {"-c:v", "libx264", "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p"});
        *path = dir.file("v.h264");
        break;
    case Codec::Mpeg4:
        args.insert(args.end(), {"-c:v", "mpeg4", "-bf", "0", "-g", "12", "-f", "m4v"});
        *path = dir.file("v.m4v");
        break;
    }
    args.push_back(*path);
    if (!remuxel_test::ffmpeg(args))
        return {};
    // Picture kinds by packet position, for the B pictures.
    nlohmann::json frames = remuxel_test::ffprobeJson(
        {"-show_frames", "-show_packets", "-show_entries", "frame=pict_type,pkt_pos:packet=pos", *path});
    std::map<size_t, char> kindAt;
    for (const auto& fr : frames["frames"])
        if (fr.contains("pkt_pos"))
            kindAt[std::stoul(fr["pkt_pos"].get<std::string>())] = fr["pict_type"].get<std::string>()[0];
    // The single ffprobe answer holds both lists, so this is only a second name for it. The loop
    // below takes entry i of the packets for picture i of the cut stream, which needs both to
    // split the stream alike.
    nlohmann::json& packets = frames;
    std::vector<sorvane_test::EsFrame> cut = sorvane_test::CutFrames(*path);
    std::vector<SourcePicture> out;
    for (size_t i = 0; i < cut.size(); ++i) {
        SourcePicture p;
        p.bytes = std::move(cut[i].bytes);
        p.key = cut[i].key;
        size_t pos = std::stoul(packets["packets"][i]["pos"].get<std::string>());
        p.kind = kindAt.count(pos) ? kindAt[pos] : 'P';
        out.push_back(std::move(p));
    }
    return out;
}

// The decoded pictures of the first video stream, every one of them whatever
// its time stamp: the writer's times count pictures in decoding order.
std::vector<std::string> PictureHashes(const std::string& path)
{
    remuxel_test::ProcessResult r = remuxel_test::runProcess({"ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-i",
                                                              path, "-map", "0:v:0", "-fps_mode", "passthrough", "-f",
                                                              "framemd5", "-"});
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
        // In framemd5 output the hash is the last field, behind a comma and a space, hence the 2.
        // Only the hash is kept, so differing time stamps do not count as differing pictures.
        hashes.push_back(line.substr(line.rfind(',') + 2));
    }
    return hashes;
}

std::vector<std::string> PacketFlags(const std::string& path, const std::vector<std::string>& inputOptions = {})
{
    std::vector<std::string> args = inputOptions;
    args.insert(args.end(), {"-select_streams", "v:0", "-show_packets", "-show_entries", "packet=flags", path});
    nlohmann::json j = remuxel_test::ffprobeJson(args);
    std::vector<std::string> flags;
    // Only the first character of the flags is kept, K for a key packet and _ for any other.
    for (const auto& p : j["packets"])
        flags.push_back(p["flags"].get<std::string>().substr(0, 1));
    return flags;
}

TEST_P(MkvFfmpeg, ToolsReadItAndDecodeTheSourcePictures)
{
    const FfmpegCase& c = GetParam();
    remuxel_test::TempDir dir("mkv");
    std::string videoPath;
    std::vector<SourcePicture> pictures = MakePictures(dir, c.codec, &videoPath);
    ASSERT_EQ(pictures.size(), 60u);
    std::vector<std::vector<uint8_t>> audio;
    if (c.audio) {
        audio = patch_test::MakeAudio(dir, patch_test::Audio::Aac);
        ASSERT_FALSE(audio.empty());
    }
    const int32_t encodetype = c.codec == Codec::Mpeg4 ? 1 : 2;
    if (c.codec == Codec::H264WithB) {
        // Without a B picture from the encoder, this case would check no more than the plain H.264
        // one.
        ASSERT_NE(std::count_if(pictures.begin(), pictures.end(), [](const SourcePicture& p) { return p.kind == 'B'; }),
                  0);
    }

    MkvSession s;
    // Interleaved by time: picture i at 40 i ms, AAC frame j at 1024 j / 44.1 ms.
    size_t v = 0, a = 0;
    while (v < pictures.size() || a < audio.size()) {
        // This is v * 40 <= a * 1024 / 44.1 in whole numbers, both sides multiplied by 441. The
        // tie at 0 goes to the picture, which matters because sound before the first picture is
        // dropped. The order begins V0, A0, A1, V1: for V1, 17640 is more than 10240 but not more
        // than 20480.
        const bool takeVideo = a >= audio.size() || (v < pictures.size() && v * 40 * 441 <= a * 10240);
        if (takeVideo) {
            const SourcePicture& p = pictures[v++];
            const int32_t subType = p.key ? 0 : p.kind == 'B' ? 2 : 1;
            ASSERT_EQ(s.Push(Video(p.bytes, subType, encodetype)), SV_OK);
        } else {
            SVFrameInfo f = Audio(audio[a++], 44100);
            ASSERT_EQ(s.Push(f), SV_OK);
        }
    }
    ASSERT_EQ(SV_CreateTailer(s.handle), SV_OK);
    const std::string out = dir.file("out.mkv");
    ASSERT_TRUE(remuxel_test::writeFile(out, s.receiver.image));

    // mkvmerge identifies it without errors or warnings.
    remuxel_test::ProcessResult merge = remuxel_test::runProcess({"mkvmerge", "-J", out});
    ASSERT_EQ(merge.exitCode, 0) << merge.out << merge.err;
    nlohmann::json id = nlohmann::json::parse(merge.out);
    EXPECT_TRUE(id["container"]["recognized"].get<bool>());
    EXPECT_TRUE(id["container"]["supported"].get<bool>());
    EXPECT_TRUE(id["errors"].empty()) << id["errors"].dump();
    EXPECT_TRUE(id["warnings"].empty()) << id["warnings"].dump();
    ASSERT_EQ(id["tracks"].size(), c.audio ? 2u : 1u);
    EXPECT_EQ(id["tracks"][0]["codec"], c.codec == Codec::Mpeg4 ? "MPEG-4p2" : "AVC/H.264/MPEG-4p10");
    if (c.audio) {
        EXPECT_EQ(id["tracks"][1]["codec"], "AAC");
    }

    // mkvinfo walks every element cleanly.
    remuxel_test::ProcessResult info = remuxel_test::runProcess({"mkvinfo", "-v", out});
    EXPECT_EQ(info.exitCode, 0) << info.out << info.err;
    EXPECT_EQ(info.err, "");
    EXPECT_EQ(info.out.find("Error"), std::string::npos);
    EXPECT_EQ(info.out.find("Warning"), std::string::npos);

    EXPECT_EQ(patch_test::ProbeErrors(out), "");
    std::vector<std::string> decoded = PictureHashes(out);
    EXPECT_EQ(decoded.size(), pictures.size());
    // Decoding the written file must give the same pictures in the same order as decoding the
    // elementary stream it was made from, which covers the change from start codes to lengths and
    // the codec private data.
    EXPECT_EQ(decoded, PictureHashes(videoPath));
    if (c.audio) {
        EXPECT_EQ(patch_test::FrameHashes(out, "a"), patch_test::FrameHashes(dir.file("a.aac"), "a"));
    }

    // Key flags follow the source picture by picture.
    std::vector<std::string> sourceFlags;
    for (const SourcePicture& p : pictures)
        sourceFlags.push_back(p.key ? "K" : "_");
    EXPECT_EQ(PacketFlags(out), sourceFlags);
}

INSTANTIATE_TEST_SUITE_P(Streams, MkvFfmpeg,
                         ::testing::Values(FfmpegCase{"H264_AAC", Codec::H264, true},
                                           FfmpegCase{"H264_B_pictures_AAC", Codec::H264WithB, true},
                                           FfmpegCase{"MPEG4_AAC", Codec::Mpeg4, true},
                                           FfmpegCase{"H264_only", Codec::H264, false}),
                         [](const ::testing::TestParamInfo<FfmpegCase>& info) { return info.param.name; });

}  // namespace
