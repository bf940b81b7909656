// End to end through remux-file, as a user runs it: ffmpeg-made transport
// streams and our own writers' program streams and MVQ files, converted to
// every stream target; pause and resume; sources that cannot be converted.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {


const SourceRecipe kRecipes[] = {
    {"h264_aac", "libx264", "aac"},
    {"h264_mp2", "libx264", "mp2"},
    {"h265_aac", "libx265", "aac"},
    {"h265_mp2", "libx265", "mp2"},
};

struct Reference {
    StreamCounts counts;
    std::vector<std::string> md5s;
};

// What ffprobe and ffmpeg find in the ffmpeg-made source.
const Reference& ReferenceOf(const SourceRecipe& recipe)
{
    static std::mutex lock;
    static std::map<std::string, Reference> cache;
    std::lock_guard<std::mutex> guard(lock);
    auto found = cache.find(recipe.name);
    if (found != cache.end())
        return found->second;
    const std::string path = TsSource(recipe);
    Reference r;
    r.counts = ProbeCounts(path);
    r.md5s = VideoFrameMd5s(path);
    EXPECT_EQ(r.counts.videoFrames, 50);
    EXPECT_EQ(r.md5s.size(), 50u);
    return cache.emplace(recipe.name, r).first->second;
}

// The source in the form a case asks for: the ffmpeg-made transport stream,
// or what our program stream or MVQ writer makes of it.
std::string SourceInForm(const SourceRecipe& recipe, const std::string& form, const TempDir& dir)
{
    const std::string ts = TsSource(recipe);
    if (form == "ts")
        return ts;
    const std::string path = dir.file(std::string("source.") + form);
    const ProcessResult made = RunTool({ts, path, form});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return path;
}

struct EndToEndCase {
    size_t recipe;
    const char* form;
    const char* target;
};

void PrintTo(const EndToEndCase& c, std::ostream* os)
{
    *os << kRecipes[c.recipe].name << " " << c.form << " to " << c.target;
}

class EndToEnd : public ::testing::TestWithParam<EndToEndCase> {};

TEST_P(EndToEnd, EveryVideoFrameArrivesAndDecodes)
{
    const EndToEndCase c = GetParam();
    const SourceRecipe& recipe = kRecipes[c.recipe];
    const Reference& reference = ReferenceOf(recipe);
    TempDir dir("e2e");
    const std::string source = SourceInForm(recipe, c.form, dir);
    const std::string out = dir.file(std::string("out.") + c.target);
    const ProcessResult run = RunTool({source, out, c.target});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    std::string judged = out;
    if (std::string(c.target) == "mvq") {
        // ffmpeg does not read MVQ: our parser reads it back into a stream ffmpeg reads.
        judged = dir.file("back.ts");
        const ProcessResult back = RunTool({out, judged, "ts"});
        ASSERT_EQ(back.exitCode, 0) << back.err;
        if (std::string(c.form) == "mvq") {
            EXPECT_EQ(remuxel_test::readFile(out), remuxel_test::readFile(source)) << "MVQ to MVQ is byte-identical";
        }
    }
    const StreamCounts counts = ProbeCounts(judged);
    EXPECT_EQ(counts.videoCodec, reference.counts.videoCodec);
    EXPECT_EQ(counts.videoFrames, reference.counts.videoFrames);
    EXPECT_EQ(counts.audioCodec, reference.counts.audioCodec);
    EXPECT_EQ(counts.audioPackets, reference.counts.audioPackets);
    EXPECT_EQ(VideoFrameMd5s(judged), reference.md5s);
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(judged), "");
}

std::vector<EndToEndCase> AllCases()
{
    std::vector<EndToEndCase> cases;
    for (size_t recipe = 0; recipe < sizeof kRecipes / sizeof kRecipes[0]; ++recipe)
        for (const char* form : {"ts", "ps", "mvq"})
            for (const char* target : {"ts", "ps", "mvq"})
                cases.push_back({recipe, form, target});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(SourcesAndTargets, EndToEnd, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<EndToEndCase>& info) {
                             return std::string(kRecipes[info.param.recipe].name) + "_" + info.param.form + "_to_" +
                                    info.param.target;
                         });

// Pause and resume: each pause closes the destination and keeps the
// converters; the next run appends from the byte reached.
std::string LongSource()
{
    // Several 102400-byte blocks: about 1 MB of 640x480 for four seconds.
    return cachedFixture("h264_aac_vga_qp18.ts",
                         {"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=4", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=48000:duration=4", "-c:v", "libx264", "-bf", "0", "-g", "25",
                          "-qp", "18", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-f", "mpegts"});
}

struct PauseCase {
    const char* name;
    std::vector<int64_t> pauses;  // negative: counted back from the end of the source
};

class PauseResume : public ::testing::TestWithParam<const char*> {};

TEST_P(PauseResume, OutputEqualsTheUninterruptedOne)
{
    const std::string target = GetParam();
    TempDir dir("pause");
    const std::string source = LongSource();
    const int64_t size = static_cast<int64_t>(std::filesystem::file_size(source));
    ASSERT_GT(size, 3 * 102400);
    const std::string whole = dir.file("whole." + target);
    const ProcessResult run = RunTool({source, whole, target});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto comparable = [&](const std::string& path) {
        std::vector<uint8_t> bytes = remuxel_test::readFile(path);
        return target == "mvq" ? MaskMvqClock(bytes) : bytes;
    };

    const PauseCase cases[] = {
        {"one pause", {250000}},
        {"several pauses", {1, 102400, 204801, 350000, 777777}},
        {"two in one block", {110000, 120000}},
        {"at the very end", {-0}},
        {"past the end", {size * 2}},
    };
    for (const PauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (int64_t p : c.pauses) {
            args.push_back("--pause-at");
            args.push_back(std::to_string(p > 0 ? p : size + p));
        }
        const std::string paused = dir.file("paused." + target);
        args.insert(args.end(), {source, paused, target});
        const ProcessResult r = RunTool(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(comparable(paused), comparable(whole));
    }
    if (target == "ts") {
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(whole), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, PauseResume, ::testing::Values("ts", "ps", "mvq"));

TEST(PauseResumeMvq, MvqSourceToMvqStaysByteIdentical)
{
    TempDir dir("pausemvq");
    const std::string mvq = dir.file("source.mvq");
    ASSERT_EQ(RunTool({LongSource(), mvq, "mvq"}).exitCode, 0);
    const std::string out = dir.file("out.mvq");
    const ProcessResult r = RunTool({"--pause-at", "150000", "--pause-at", "300000", mvq, out, "MVQ"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(remuxel_test::readFile(out), remuxel_test::readFile(mvq));
}

// Sources that cannot be converted end with a clear message and status 1.
struct BadSourceCase {
    const char* name;
    const char* expectedMessage;
};

TEST(BadSources, ClearErrorNoCrashNoHang)
{
    TempDir dir("bad");
    const std::string ts = TsSource(kRecipes[0]);
    const std::vector<uint8_t> tsBytes = remuxel_test::readFile(ts);
    remuxel_test::Rng rng(99);
    WriteScratch(dir, "empty.ts", {});
    WriteScratch(dir, "random.bin", rng.bytes(300000));
    const std::string mvq = dir.file("whole.mvq");
    ASSERT_EQ(RunTool({ts, mvq, "mvq"}).exitCode, 0);
    const std::vector<uint8_t> mvqBytes = remuxel_test::readFile(mvq);
    WriteScratch(dir, "cut.mvq", std::vector<uint8_t>(mvqBytes.begin(), mvqBytes.begin() + mvqBytes.size() / 2));

    // Status 1: the run failed; 2: the output was written with losses.
    const struct {
        const char* file;
        const char* message;
        int exitCode;
    } cases[] = {
        {"empty.ts", "is empty", 1},
        {"missing.ts", "cannot open", 1},
        {"random.bin", "no frame", 1},
        {"cut.mvq", "could not be converted", 2},
    };
    for (const auto& c : cases) {
        for (const char* target : {"ts", "ps", "mvq"}) {
            SCOPED_TRACE(std::string(c.file) + " to " + target);
            const ProcessResult r = RunTool({dir.file(c.file), dir.file(std::string("out.") + target), target});
            EXPECT_EQ(r.exitCode, c.exitCode);
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("remux-file: "), std::string::npos);
        }
    }

    // A transport stream cut inside a packet: no crash, no hang, and what it
    // holds in full comes out.
    WriteScratch(dir, "cut.ts", std::vector<uint8_t>(tsBytes.begin(), tsBytes.begin() + 30077));
    const ProcessResult cut = RunTool({dir.file("cut.ts"), dir.file("cut_out.ts"), "ts"});
    EXPECT_TRUE(cut.exitCode == 0 || cut.exitCode == 2) << cut.exitCode;
    EXPECT_GT(ProbeCounts(dir.file("cut_out.ts")).videoFrames, 20);
}

TEST(Arguments, DestinationThatIsTheSourceIsRefused)
{
    TempDir dir("same");
    const std::vector<uint8_t> source = remuxel_test::readFile(TsSource(kRecipes[0]));
    const std::string path = WriteScratch(dir, "src.ts", source);
    std::filesystem::create_hard_link(path, dir.file("hard.ts"));
    std::filesystem::create_symlink(path, dir.file("soft.ts"));
    for (const std::string& destination : {path, dir.path() + "/./src.ts", dir.file("hard.ts"), dir.file("soft.ts")}) {
        for (const char* target : {"ts", "mp4"}) {
            SCOPED_TRACE(destination + " as " + target);
            const ProcessResult r = RunTool({path, destination, target});
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.err.find("is the source itself"), std::string::npos) << r.err;
            EXPECT_EQ(remuxel_test::readFile(path), source) << "the source is untouched";
        }
    }
}

TEST(Arguments, UsageErrors)
{
    TempDir dir("args");
    const std::string ts = TsSource(kRecipes[0]);
    const std::vector<std::vector<std::string>> bad = {
        {},
        {ts, dir.file("o.ts")},
        {ts, dir.file("o.mkv"), "mkv"},
        {"--pause-at", "abc", ts, dir.file("o.ts"), "ts"},
        {"--pause-at", "0", ts, dir.file("o.ts"), "ts"},
        {"--pause-at"},
        {"--speed", ts, dir.file("o.ts"), "ts"},
        {ts, dir.file("o.ts"), "ts", "extra"},
    };
    for (const auto& args : bad) {
        const ProcessResult r = RunTool(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("usage: remux-file"), std::string::npos) << r.err;
    }
    const ProcessResult upper = RunTool({ts, dir.file("o.ts"), "Ts"});
    EXPECT_EQ(upper.exitCode, 0) << upper.err;
    EXPECT_EQ(remuxel_test::readFile(dir.file("o.ts")), remuxel_test::readFile([&] {
                  const std::string plain = dir.file("p.ts");
                  RunTool({ts, plain, "ts"});
                  return plain;
              }()));
}

}  // namespace
