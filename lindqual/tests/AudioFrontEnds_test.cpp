// The ADTS AAC and MP3 file front ends over ffmpeg-made files: the index
// equals ffprobe's packets (count, position, size), frames read back equal
// the file's bytes, timestamps count the frames' samples without drift; leading junk,
// ID3v2 tags (or none) before the frames of either and between them, ID3v1
// tags after them, cut files and damaged headers end cleanly without hanging.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "FrontEndTestSupport.h"

namespace {

using namespace lqtest;

struct AudioCase {
    const char* name;
    int32_t streamType;
    std::vector<std::string> args;  // output arguments
    int rate;
    int64_t frameSamples;  // samples of each channel in one frame
    // The first frame's start: packed audio of live streams states it in an
    // ID3v2 PRIV frame (90 kHz).
    int32_t startMs;
};

const std::vector<AudioCase>& Cases()
{
    static const std::vector<AudioCase> cases = {
        {"adts_44100", STREAM_TYPE_AAC, {"-c:a", "aac", "-f", "adts"}, 44100, 1024, 0},
        {"adts_8000", STREAM_TYPE_AAC, {"-c:a", "aac", "-f", "adts"}, 8000, 1024, 0},
        {"adts_id3v2", STREAM_TYPE_AAC, {"-c:a", "aac", "-write_id3v2", "1", "-f", "adts"}, 44100, 1024, 0},
        {"mp3_id3", STREAM_TYPE_MP3, {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-f", "mp3"}, 44100, 1152, 0},
        {"mp3_no_id3",
         STREAM_TYPE_MP3,
         {"-c:a", "libmp3lame", "-write_xing", "0", "-id3v2_version", "0", "-write_id3v1", "1", "-f", "mp3"},
         48000,
         1152,
         0},
        {"mp3_mpeg2_22050", STREAM_TYPE_MP3, {"-c:a", "libmp3lame", "-write_xing", "0", "-f", "mp3"}, 22050, 576, 0},
        // As an HLS segment of packed audio: the transport stream time 90000
        // (1 s) in the tag.
        {"adts_hls_packed",
         STREAM_TYPE_AAC,
         {"-c:a", "aac", "-write_id3v2", "1", "-metadata",
          "id3v2_priv.com.apple.streaming.transportStreamTimestamp=\\x00\\x00\\x00\\x00\\x00\\x01\\x5f\\x90", "-f",
          "adts"},
         48000,
         1024,
         1000},
    };
    return cases;
}

const std::string& AudioFile(const AudioCase& c)
{
    static rt::TempDir dir("audiofiles");
    static std::mutex lock;
    static std::map<std::string, std::string> made;
    std::lock_guard<std::mutex> guard(lock);
    auto found = made.find(c.name);
    if (found != made.end()) {
        return found->second;
    }
    const std::string path = dir.file(c.name);
    EXPECT_TRUE(rt::ffmpeg(Join(Join(AudioSource(3, c.rate), c.args), {"-y", path})));
    return made.emplace(c.name, path).first->second;
}

class AudioFiles : public ::testing::TestWithParam<size_t> {};

TEST_P(AudioFiles, IndexEqualsFfprobeAndReadsBackTheFilesBytes)
{
    const AudioCase& c = Cases()[GetParam()];
    const std::string& path = AudioFile(c);
    const Bytes file = rt::readFile(path);
    std::unique_ptr<FrontEndRun> run = ParseWholeFile(c.streamType, path);
    ASSERT_EQ(0, run->result);
    const std::vector<ProbePacket> probe = ProbePackets(path);
    ASSERT_GT(probe.size(), 20u);
    ASSERT_EQ(probe.size(), run->index.entries.size());
    for (size_t i = 0; i < probe.size(); ++i) {
        SCOPED_TRACE(i);
        const FrameRecord& r = run->index.records[i];
        EXPECT_EQ(probe[i].pos, run->index.entries[i].frameFilePos);
        EXPECT_EQ(probe[i].size, r.frameLength);
        EXPECT_EQ(Slice(file, probe[i].pos, probe[i].size), run->index.frames[i].body);
        EXPECT_EQ(c.streamType, r.streamType);
        EXPECT_EQ(c.streamType == STREAM_TYPE_AAC ? 26 : 33, r.encodeType);
        EXPECT_EQ(c.rate, r.samplespersec);
        EXPECT_EQ(static_cast<int32_t>(i + 1), r.sequence);
        // Each frame is stamped with the end of its duration, counted in
        // samples and rounded to the millisecond (no drift of whole-
        // millisecond durations: at 44.1 kHz an AAC frame lasts 23.22 ms).
        const int64_t end = (static_cast<int64_t>(i + 1) * c.frameSamples * 1000 + c.rate / 2) / c.rate;
        EXPECT_EQ(c.startMs + end, r.timestamp);
    }
    EXPECT_EQ(run->index.frames, ReadBack(*run));
    EXPECT_EQ(1, run->index.endCalls);
    EXPECT_EQ(probe.size(), run->index.statistics.audioFrameCount);
    int count = 0;
    EXPECT_EQ(0, run->frontEnd->GetIndexCount(-1, &count));
    EXPECT_EQ(static_cast<int>(probe.size()), count);
    int progress = 0;
    EXPECT_EQ(0, run->frontEnd->GetProgress(&progress));
    EXPECT_EQ(100, progress);

    // By number: the indexed entry, nothing read.
    LQIndexEntry entry{};
    FrameRecord record{};
    ASSERT_EQ(0, run->frontEnd->GetFrameByNumber(3, &entry, &record, nullptr));
    EXPECT_EQ(probe[3].pos, entry.frameFilePos);
    EXPECT_EQ(nullptr, record.body);
    EXPECT_NE(0, run->frontEnd->GetFrameByNumber(static_cast<int>(probe.size()), &entry, &record, nullptr));
}

INSTANTIATE_TEST_SUITE_P(Files, AudioFiles, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& i) { return std::string(Cases()[i.param].name); });

// Frames the damaged copy indexes, as positions and lengths (and, when asked,
// their validity codes).
std::vector<std::pair<int64_t, int32_t>> Walk(int32_t type, const rt::TempDir& dir, const Bytes& bytes, int* result,
                                              std::vector<int32_t>* validity = nullptr)
{
    const std::string path = dir.file("damaged");
    EXPECT_TRUE(rt::writeFile(path, bytes));
    std::unique_ptr<FrontEndRun> run = ParseWholeFile(type, path);
    *result = run->result;
    std::vector<std::pair<int64_t, int32_t>> out;
    for (size_t i = 0; i < run->index.entries.size(); ++i) {
        out.emplace_back(run->index.entries[i].frameFilePos, run->index.records[i].frameLength);
        if (validity != nullptr) {
            validity->push_back(run->index.records[i].validity);
        }
    }
    const std::vector<FrameSummary> back = ReadBack(*run);
    EXPECT_EQ(run->index.entries.size(), back.size());
    // Every frame reads back as the bytes of the file it was indexed from.
    for (size_t i = 0; i < back.size() && i < out.size(); ++i) {
        EXPECT_EQ(Slice(bytes, out[i].first, out[i].second), back[i].body) << i;
    }
    return out;
}

TEST(AudioFrontEnds, JunkCutsAndDamagedLengths)
{
    rt::TempDir dir("audiodamage");
    for (size_t which : {size_t(0), size_t(3)}) {
        const AudioCase& c = Cases()[which];
        SCOPED_TRACE(c.name);
        const Bytes file = rt::readFile(AudioFile(c));
        int result = -1;
        const auto clean = Walk(c.streamType, dir, file, &result);
        ASSERT_EQ(0, result);
        ASSERT_GT(clean.size(), 20u);

        // Leading junk is skipped: the same frames, 1000 bytes later.
        Bytes junk(1000, 0x00);
        junk.insert(junk.end(), file.begin(), file.end());
        auto shifted = Walk(c.streamType, dir, junk, &result);
        EXPECT_EQ(0, result);
        ASSERT_EQ(clean.size(), shifted.size());
        EXPECT_EQ(clean[5].first + 1000, shifted[5].first);

        // A file cut inside a frame: the frames before it, and a clean end.
        const Bytes cut(file.begin(), file.begin() + clean[10].first + 5);
        EXPECT_EQ(10u, Walk(c.streamType, dir, cut, &result).size());
        EXPECT_EQ(0, result);

        // A file cut inside the body of its last frame: every whole frame as
        // before; the ADTS front end also indexes the bytes of the cut one,
        // marked as a frame of unknown length (2), the MP3 front end leaves
        // it out.
        const int32_t kept = clean[10].second / 2;
        ASSERT_GT(kept, 12);
        const Bytes bodyCut(file.begin(), file.begin() + clean[10].first + kept);
        std::vector<int32_t> validity;
        const auto short10 = Walk(c.streamType, dir, bodyCut, &result, &validity);
        EXPECT_EQ(0, result);
        const bool adts = c.streamType == STREAM_TYPE_AAC;
        ASSERT_EQ(adts ? 11u : 10u, short10.size());
        for (size_t i = 0; i < 10; ++i) {
            EXPECT_EQ(clean[i], short10[i]) << i;
            EXPECT_EQ(0, validity[i]) << i;
        }
        if (adts) {
            EXPECT_EQ(clean[10].first, short10[10].first);
            EXPECT_EQ(kept, short10[10].second);
            EXPECT_EQ(FRAME_LENGTH_UNKNOWN, validity[10]);
        }

        // A header whose length field is damaged (0 or below a header) does
        // not stop the walk forever: the walk resynchronises on the next
        // frame.
        Bytes zero = file;
        const size_t at = static_cast<size_t>(clean[7].first);
        if (c.streamType == STREAM_TYPE_AAC) {
            zero[at + 3] &= 0xFC;
            zero[at + 4] = 0;
            zero[at + 5] &= 0x1F;
        } else {
            zero[at + 2] &= 0x0F;  // bit-rate index 0: no length to go by
        }
        const auto mended = Walk(c.streamType, dir, zero, &result);
        EXPECT_EQ(0, result);
        EXPECT_EQ(clean.size() - 1, mended.size());

        // Tags around the frames: ID3v2 tags before them (two here, the
        // second with a footer), an ID3v1 tag after them whose title looks
        // like a frame header.
        Bytes tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
        tagged.resize(30, 0x20);
        const Bytes footed = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 6};
        tagged.insert(tagged.end(), footed.begin(), footed.end());
        tagged.resize(tagged.size() + 16, 0x20);
        const size_t front = tagged.size();
        tagged.insert(tagged.end(), file.begin(), file.end());
        Bytes v1 = {'T', 'A', 'G'};
        Bytes fake(file.begin() + clean[1].first, file.begin() + clean[1].first + 12);
        if (c.streamType == STREAM_TYPE_AAC) {
            // A 20-byte frame.
            fake[3] = static_cast<uint8_t>(fake[3] & 0xFC);
            fake[4] = 20 >> 3;
            fake[5] = static_cast<uint8_t>((fake[5] & 0x1F) | ((20 & 7) << 5));
        } else {
            fake = {0xFF, 0xFB, 0x14, 0xC4};  // 32 kbit/s at 48 kHz: a 96-byte frame
        }
        v1.insert(v1.end(), fake.begin(), fake.end());
        v1.resize(128, 0xFF);
        tagged.insert(tagged.end(), v1.begin(), v1.end());
        const auto inTags = Walk(c.streamType, dir, tagged, &result);
        EXPECT_EQ(0, result);
        ASSERT_EQ(clean.size(), inTags.size());
        for (size_t i = 0; i < clean.size(); ++i) {
            EXPECT_EQ(clean[i].first + static_cast<int64_t>(front), inTags[i].first) << i;
            EXPECT_EQ(clean[i].second, inTags[i].second) << i;
        }

        // Tags between frames, as packed audio of live streams begins each
        // segment with one: stepped over, every frame kept in order, none
        // made of the tag's bytes (the first holds a copy of a frame's head,
        // the second has a footer).
        Bytes segmented(file.begin(), file.begin() + clean[10].first);
        Bytes head(file.begin() + clean[1].first, file.begin() + clean[1].first + 12);
        const Bytes between = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, static_cast<uint8_t>(4 + head.size())};
        segmented.insert(segmented.end(), between.begin(), between.end());
        segmented.insert(segmented.end(), {'P', 'R', 'I', 'V'});
        segmented.insert(segmented.end(), head.begin(), head.end());
        segmented.insert(segmented.end(), file.begin() + clean[10].first, file.begin() + clean[20].first);
        segmented.insert(segmented.end(), footed.begin(), footed.end());
        segmented.resize(segmented.size() + 16, 0x20);
        segmented.insert(segmented.end(), file.begin() + clean[20].first, file.end());
        const auto inSegments = Walk(c.streamType, dir, segmented, &result);
        EXPECT_EQ(0, result);
        ASSERT_EQ(clean.size(), inSegments.size());
        for (size_t i = 0; i < clean.size(); ++i) {
            const int64_t shift = i < 10 ? 0 : i < 20 ? 26 : 26 + 26;
            EXPECT_EQ(clean[i].first + shift, inSegments[i].first) << i;
            EXPECT_EQ(clean[i].second, inSegments[i].second) << i;
        }

        // No frame at all.
        EXPECT_EQ(0u, Walk(c.streamType, dir, Bytes(5000, 0x41), &result).size());
        EXPECT_EQ(9, result);
    }
}

}  // namespace
