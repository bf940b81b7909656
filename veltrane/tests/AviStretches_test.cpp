// AVI sources with B pictures whose time line holds a stretch of a slower
// rate (5 or 12.5 pictures a second in a file of 25: the frame intervals no
// picture was coded for are empty chunks), up to a key picture or to the end
// of the file, and AVI sources cut short in the middle of a picture. An AVI
// times its chunks in decoding order: each picture is shown at the chunk
// time of the picture decoded at its display place, which after a stretch
// lies some empty chunks further on. Each source is converted by remux-file
// into all seven targets (MVQ judged through our TS of it, FLV left out for
// MPEG-4 part 2, which it does not carry), and every picture ffmpeg decodes
// from the output is shown at the time the encoder gave it: as the transport
// stream of the same recipe shows it (of the whole recording, for a cut
// one), after one constant shift. ffmpeg gives the last pictures of a
// reordered AVI or ASF, which leave its decoder at the end, no time: those
// are not judged there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

// Pictures 21 to 39 of 25 a second left out but every fifth (second): a
// stretch of 5 (12.5) a second, which a key picture (the 40th) ends.
const std::vector<std::string> kSlowTo5 = {"-vf", "select='not(between(n\\,21\\,39))+not(mod(n\\,5))'"};
const std::vector<std::string> kSlowTo12 = {"-vf", "select='not(between(n\\,21\\,39))+not(mod(n\\,2))'"};
// From the 30th picture on every fifth (second) only, to the end.
const std::vector<std::string> kSlowEnd5 = {"-vf", "select='lt(n\\,30)+not(mod(n\\,5))'"};
const std::vector<std::string> kSlowEnd12 = {"-vf", "select='lt(n\\,30)+not(mod(n\\,2))'"};
const std::vector<std::string> kPassthrough = {"-fps_mode", "passthrough"};
const std::vector<std::string> kKeyAt40 = {"-force_key_frames", "0,1.6"};

std::vector<std::string> X264(const char* bPictures, const char* gop)
{
    return X264Video(gop, bPictures, {"-sc_threshold", "0"});
}

const std::vector<std::string> kMpeg4B2 = {"-c:v", "mpeg4", "-bf", "2"};

struct Row {
    const char* source;  // the AVI's name; the reference is the same recipe as a transport stream
    std::vector<std::string> video;  // filters and encoder
    const char* seconds;
    // The AVI is cut in the middle of this video chunk (the pictures before
    // it stay whole); 0 keeps it whole.
    size_t cutInChunk;
    std::vector<const char*> targets;
};

const std::vector<const char*> kAll = {"ts", "ps", "mp4", "flv", "avi", "asf", "mvq"};
const std::vector<const char*> kAllButFlv = {"ts", "ps", "mp4", "avi", "asf", "mvq"};

const Row kRows[] = {
    {"stretch5_key_b2.avi", Cat({kSlowTo5, kPassthrough, X264("2", "100"), kKeyAt40}), "3", 0, kAll},
    {"stretch5_key_b3.avi", Cat({kSlowTo5, kPassthrough, X264("3", "100"), kKeyAt40}), "3", 0, kAll},
    {"stretch12_key_b2.avi", Cat({kSlowTo12, kPassthrough, X264("2", "100"), kKeyAt40}), "3", 0, kAll},
    {"stretch12_key_b3.avi", Cat({kSlowTo12, kPassthrough, X264("3", "100"), kKeyAt40}), "3", 0, kAll},
    {"stretch5_key_mpeg4.avi", Cat({kSlowTo5, kPassthrough, kMpeg4B2, {"-g", "100"}, kKeyAt40}), "3", 0, kAllButFlv},
    // The last pictures shown, which no chunk after them times, follow on
    // the stretch's step.
    {"stretch5_end_b2.avi", Cat({kSlowEnd5, kPassthrough, X264("2", "25")}), "2", 0, kAll},
    {"stretch12_end_b3.avi", Cat({kSlowEnd12, kPassthrough, X264("3", "25")}), "2", 0, kAll},
    {"stretch5_end_mpeg4.avi", Cat({kSlowEnd5, kPassthrough, kMpeg4B2, {"-g", "25"}}), "2", 0, kAllButFlv},
    // Cut in a B picture decoded after a reference picture that is shown
    // after it: the pictures lost keep their places before that one.
    {"cut_b2.avi", X264("2", "25"), "2", 45, kAll},
    {"cut_b3.avi", X264("3", "25"), "2", 45, kAll},
    {"cut_mpeg4.avi", Cat({kMpeg4B2, {"-g", "25"}}), "2", 35, kAllButFlv},
};

std::vector<std::string> Recipe(const Row& row, const char* format)
{
    return Cat({LavfiPicture(row.seconds), row.video, {"-f", format}});
}

std::string ReferencePath(const Row& row)
{
    const std::string name(row.source);
    return cachedFixture("stretches_" + name.substr(0, name.size() - 4) + ".ts", Recipe(row, "mpegts"));
}

// Where the payload of the AVI's video chunk `index` (counted from 0) is
// halfway; 0 when it has no such chunk.
size_t VideoChunkMiddle(const std::vector<uint8_t>& avi, size_t index)
{
    const std::string movi = "movi";
    size_t at = static_cast<size_t>(std::search(avi.begin(), avi.end(), movi.begin(), movi.end()) - avi.begin()) + 4;
    for (size_t seen = 0; at + 8 <= avi.size();) {
        const size_t size = Le32(&avi[at + 4]);
        if (avi[at + 2] == 'd' && (avi[at + 3] == 'c' || avi[at + 3] == 'b') && seen++ == index)
            return size >= 2 && at + 8 + size <= avi.size() ? at + 8 + size / 2 : 0;
        at += 8 + size + (size & 1);
    }
    return 0;
}

std::string SourcePath(const Row& row)
{
    static remuxel_test::MadeOnce sources;
    return sources.get(row.source, [&] {
        const std::string name(row.source);
        const std::string whole = cachedFixture("stretches_" + name, Recipe(row, "avi"));
        if (whole.empty() || row.cutInChunk == 0)
            return whole;
        std::vector<uint8_t> bytes = remuxel_test::readFile(whole);
        const size_t cut = VideoChunkMiddle(bytes, row.cutInChunk);
        EXPECT_GT(cut, 0u) << name;
        if (cut == 0)
            return std::string();
        bytes.resize(cut);
        return ScratchFixture("stretches_" + name, bytes);
    });
}

// The pictures ffmpeg decodes from the file, in the order shown, each at the
// time the file states (its clock kept, each picture once).
std::vector<TimedPicture> ShownPictures(const std::string& path)
{
    const ProcessResult r = remuxel_test::ffmpegDecodedOutput(
        path, {"-copyts", "-map", "0:v:0", "-fps_mode", "passthrough", "-enc_time_base", "-1", "-f", "framemd5"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return TimedPicturesOf(r.out);
}

// How many of the last pictures ffmpeg shows ffprobe gives no time.
size_t UntimedAtTheEnd(const std::string& path)
{
    const remuxel_test::FfprobeAnswer a = remuxel_test::ffprobeAnswer(
        {"-select_streams", "v:0", "-show_entries", "frame=best_effort_timestamp_time", path});
    const auto& frames = a.json.value("frames", nlohmann::json::array());
    size_t untimed = 0;
    for (auto it = frames.rbegin(); it != frames.rend() && it->value("best_effort_timestamp_time", "N/A") == "N/A";
         ++it)
        ++untimed;
    return untimed;
}

using Case = RowTarget<Row>;

class AviStretches : public ::testing::TestWithParam<Case> {};

TEST_P(AviStretches, EveryPictureAtItsSourceTime)
{
    const Case& c = GetParam();
    const std::string source = SourcePath(*c.row);
    const std::string reference = ReferencePath(*c.row);
    ASSERT_FALSE(source.empty());
    ASSERT_FALSE(reference.empty());
    TempDir dir("avistretches");
    const std::string out = dir.file("out." + c.target);
    const ProcessResult run = RunTool({source, out, c.target});
    if (c.row->cutInChunk == 0) {
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
    } else {
        // The pictures the cut took are named as missing.
        ASSERT_EQ(run.exitCode, 2) << run.err;
        EXPECT_GT(CountSaid(run.err, "video"), 0) << run.err;
    }
    const std::string judged = FfmpegReadable(out, c.target, dir.file("back.ts"));
    ASSERT_FALSE(judged.empty());

    const std::vector<TimedPicture> want = ShownPictures(reference);
    const std::vector<TimedPicture> got = ShownPictures(judged);
    // Every picture of the source (before the cut: each one whose chunk it
    // holds whole), the same as the encoder made it, in the same order.
    ASSERT_EQ(got.size(), c.row->cutInChunk == 0 ? want.size() : c.row->cutInChunk);
    std::vector<size_t> match;
    for (size_t i = 0, w = 0; i < got.size(); ++i, ++w) {
        while (w < want.size() && want[w].md5 != got[i].md5)
            ++w;
        ASSERT_LT(w, want.size()) << "picture " << i << " is none of the source's, or out of its order";
        match.push_back(w);
    }
    const bool decodingTimesOnly = c.target == "avi" || c.target == "asf";
    const size_t judgedCount = got.size() - (decodingTimesOnly ? UntimedAtTheEnd(judged) : 0);
    const double shift = got[0].time - want[match[0]].time;
    for (size_t i = 0; i < judgedCount; ++i) {
        EXPECT_NEAR(got[i].time - shift, want[match[i]].time, 0.0015)
            << "picture " << i << " (" << (got[i].time - got[0].time) * 1000 << " ms after the first, the source's "
            << (want[match[i]].time - want[match[0]].time) * 1000 << " ms)";
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, AviStretches, ::testing::ValuesIn(CasesOfRows(kRows)), RowTargetName());

}  // namespace
