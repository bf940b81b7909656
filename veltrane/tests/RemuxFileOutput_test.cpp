// remux-file's destination: an earlier file survives a failed run, a full
// disk fails the run with the system's reason, names stay in a dotted
// folder, a pipe source converts without hanging, and SIGINT and SIGTERM
// leave a playable file under the destination's name.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "VeltraneTestSupport.h"

#ifdef REMUXEL_REMUX_FILE

namespace {

using remuxel_test::ChildProcess;
using remuxel_test::PipeWriter;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;
using namespace veltrane_test;

const SourceRecipe kSource = {"h264_aac", "libx264", "aac"};
const char* const kTargets[] = {"ts", "ps", "mvq", "mp4", "flv", "avi", "asf"};
constexpr const char* kEarlier = "an earlier file\n";

std::string TextOf(const std::string& path)
{
    const std::vector<uint8_t> bytes = remuxel_test::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The names in a folder, so that a leftover temporary file shows.
std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

bool HasPartial(const std::string& folder)
{
    for (const std::string& name : Names(folder))
        if (name.find(".part-") != std::string::npos)
            return true;
    return false;
}

// A failed run leaves the file that was at the destination as it was; a run
// that succeeds replaces it. Neither leaves a temporary file.
TEST(RemuxFileOutput, AFailedRunKeepsTheEarlierDestination)
{
    TempDir dir("earlier");
    remuxel_test::Rng rng(7);
    const std::string unknown = WriteScratch(dir, "unknown.bin", rng.bytes(200000));
    const std::string empty = WriteScratch(dir, "empty.ts", {});
    const std::string good = TsSource(kSource);
    const struct {
        const char* name;
        std::string source;
        int exitCode;
        std::vector<std::string> targets;
    } cases[] = {
        {"unknown bytes", unknown, 1, {std::begin(kTargets), std::end(kTargets)}},
        {"an empty source", empty, 1, {"ts", "mp4"}},
        {"a missing source", dir.file("missing.ts"), 1, {"ts", "mp4"}},
        {"a good source", good, 0, {"ts", "mp4", "avi"}},
    };
    for (const auto& c : cases) {
        for (const std::string& target : c.targets) {
            SCOPED_TRACE(std::string(c.name) + " to " + target);
            const std::string folder = dir.file(std::string("out-") + std::to_string(&c - cases) + "-" + target);
            std::filesystem::create_directory(folder);
            const std::string destination = folder + "/k." + target;
            ASSERT_TRUE(remuxel_test::writeFile(destination, std::string(kEarlier)));
            const ProcessResult r = RunTool({c.source, destination, target});
            EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
            EXPECT_EQ(Names(folder), std::set<std::string>({"k." + target})) << "no temporary file is left";
            if (c.exitCode == 1) {
                EXPECT_EQ(TextOf(destination), kEarlier);
            } else {
                EXPECT_EQ(ProbeCounts(destination).videoFrames, 50);
            }
        }
    }
}

// A destination without an extension in a dated folder: the output and every
// name derived from it stay in that folder.
TEST(RemuxFileOutput, NamesStayInADottedFolder)
{
    TempDir dir("dotted");
    const std::string folder = dir.file("2026.12.14");
    std::filesystem::create_directory(folder);
    for (const char* target : {"mp4", "ts"}) {
        SCOPED_TRACE(target);
        const std::string destination = folder + "/cam1";
        const ProcessResult r = RunTool({TsSource(kSource), destination, target});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Names(folder), std::set<std::string>({"cam1"}));
        EXPECT_EQ(Names(dir.path()), std::set<std::string>({"2026.12.14"}));
        EXPECT_EQ(ProbeCounts(destination).videoFrames, 50);
    }
}

// The system's full device takes nothing: every target fails with the
// system's reason, and the device stays.
TEST(RemuxFileOutput, AFullDeviceFailsEveryTarget)
{
    struct stat st {};
    if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode))
        GTEST_SKIP() << "no /dev/full";
    for (const char* target : kTargets) {
        SCOPED_TRACE(target);
        const ProcessResult r = RunTool({TsSource(kSource), "/dev/full", target});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
        EXPECT_TRUE(::stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode));
    }
}

// A small tmpfs of our own (in a user and mount namespace, where the system
// allows one) with a little less room than the output needs: the disk fills
// while the index or trailer goes out. The run fails with the system's
// reason, the earlier file stays and no temporary file is left.
TEST(RemuxFileOutput, ANearlyFullDiskFailsTheRunAndKeepsTheEarlierFile)
{
    TempDir dir("tmpfs");
    const std::string mount = dir.file("mnt");
    std::filesystem::create_directory(mount);
    const ProcessResult probe = remuxel_test::runProcess(
        {"unshare", "-rm", "sh", "-c", "mount -t tmpfs -o size=64k none \"$1\"", "sh", mount});
    if (probe.exitCode != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << probe.err;
    const std::string source = TsSource(kSource);
    for (const char* target : {"mp4", "flv", "avi", "asf", "ts"}) {
        SCOPED_TRACE(target);
        const std::string whole = dir.file(std::string("whole.") + target);
        ASSERT_EQ(RunTool({source, whole, target}).exitCode, 0);
        // Pages of the output; the disk holds the earlier file, two pages of
        // filling and one page less than the output.
        const uintmax_t pages = (std::filesystem::file_size(whole) + 4095) / 4096;
        const std::string list = dir.file("list");
        const std::string kept = dir.file("kept");
        const std::string script =
            "mount -t tmpfs -o size=\"$2\" none \"$1\" || exit 97\n"
            "head -c 8192 /dev/zero > \"$1/fill\"\n"
            "printf '%s' \"$3\" > \"$1/out\"\n"
            "\"$4\" \"$5\" \"$1/out\" \"$6\"; status=$?\n"
            "ls -A \"$1\" > \"$7\"; cat \"$1/out\" > \"$8\"; exit $status\n";
        const ProcessResult r = remuxel_test::runProcess(
            {"timeout", "120", "unshare", "-rm", "sh", "-c", script, "sh", mount, std::to_string((pages + 2) * 4096),
             kEarlier, REMUXEL_REMUX_FILE, source, target, list, kept});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
        EXPECT_EQ(TextOf(list), "fill\nout\n");
        EXPECT_EQ(TextOf(kept), kEarlier);
    }
}

// A pipe gives its bytes once and has no size: remux-file reads it on the
// stream road to its end. The child runs under a deadline, so that a hang
// fails the test instead of holding the suite.
TEST(RemuxFileOutput, APipeSourceConvertsWithoutHanging)
{
    TempDir dir("pipe");
    const std::vector<uint8_t> bytes = remuxel_test::readFile(TsSource(kSource));
    for (const char* target : {"ts", "mp4"}) {
        SCOPED_TRACE(target);
        const std::string pipe = dir.file(std::string("source-") + target);
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        PipeWriter writer(pipe, bytes, false);
        const std::string out = dir.file(std::string("out.") + target);
        ChildProcess child({REMUXEL_REMUX_FILE, pipe, out, target}, dir.file("log"));
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.wait(60), 0) << TextOf(dir.file("log"));
        EXPECT_EQ(ProbeCounts(out).videoFrames, 50);
    }
    // A pipe cannot be read again from a byte reached: pauses are refused
    // before the pipe is opened (no writer needed).
    const std::string pipe = dir.file("unread");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ChildProcess paused({REMUXEL_REMUX_FILE, "--pause-at", "1000", pipe, dir.file("p.ts"), "ts"}, dir.file("log"));
    EXPECT_EQ(paused.wait(60), 1);
    EXPECT_NE(TextOf(dir.file("log")).find("cannot be paused"), std::string::npos);
}

// SIGINT and SIGTERM while remux-file waits for more of a pipe: what was
// converted is finished (an MP4 with its index, every picture whole) and
// takes the destination's name, with 130 or 143. SIGKILL leaves the earlier
// file and the temporary one.
TEST(RemuxFileOutput, StopSignalsFinishWhatWasConverted)
{
    TempDir dir("signals");
    // Four seconds (100 pictures) of about 1.1 MB: more than the head that
    // remux-file reads before it creates its output.
    const std::string source =
        cachedFixture("h264_aac_vga_qp18.ts",
                      {"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=4", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=48000:duration=4", "-c:v", "libx264", "-bf", "0", "-g", "25",
                       "-qp", "18", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-f", "mpegts"});
    const std::vector<uint8_t> all = remuxel_test::readFile(source);
    ASSERT_GT(all.size(), 1100000u);
    const std::vector<uint8_t> part(all.begin(), all.begin() + 1100000);
    const struct {
        int signal;
        const char* target;
        int exitCode;  // -1: killed
    } cases[] = {{SIGTERM, "mp4", 143}, {SIGINT, "ts", 130}, {SIGTERM, "avi", 143}, {SIGKILL, "mp4", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " to " + c.target);
        const std::string folder = dir.file(std::string("run-") + std::to_string(&c - cases));
        std::filesystem::create_directory(folder);
        const std::string destination = folder + "/out." + c.target;
        ASSERT_TRUE(remuxel_test::writeFile(destination, std::string(kEarlier)));
        const std::string pipe = dir.file(std::string("pipe-") + std::to_string(&c - cases));
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        // The writer keeps the pipe open: remux-file sees no end and waits.
        PipeWriter writer(pipe, part, true);
        const std::string log = dir.file("log");
        ChildProcess child({REMUXEL_REMUX_FILE, pipe, destination, c.target}, log);
        ASSERT_TRUE(child.started());
        bool waiting = false;
        for (int i = 0; i < 6000 && !waiting && child.running(); ++i) {
            waiting = writer.drained() && HasPartial(folder);
            ::usleep(10000);
        }
        ASSERT_TRUE(waiting) << TextOf(log);
        ::usleep(300000);  // the last block read is converted meanwhile
        ASSERT_TRUE(child.signal(c.signal));
        const int status = child.wait(60);
        if (c.exitCode < 0) {
            EXPECT_EQ(status, 128 + SIGKILL);
            EXPECT_EQ(TextOf(destination), kEarlier);
            EXPECT_TRUE(HasPartial(folder));
            continue;
        }
        EXPECT_EQ(status, c.exitCode) << TextOf(log);
        EXPECT_NE(TextOf(log).find(std::string("stopped by ") + (c.signal == SIGINT ? "SIGINT" : "SIGTERM")),
                  std::string::npos)
            << TextOf(log);
        EXPECT_EQ(Names(folder), std::set<std::string>({std::string("out.") + c.target}));
        const StreamCounts counts = ProbeCounts(destination);
        EXPECT_GT(counts.videoFrames, 50);
        EXPECT_LT(counts.videoFrames, 100);
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(destination), "");
    }
}

TEST(RemuxFileOutput, HelpTellsTheStatusesAndTheSignals)
{
    const ProcessResult r = RunTool({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* text : {"usage: remux-file", "130", "143", "SIGINT", "SIGTERM", "SIGKILL", "temporary name"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

}  // namespace

#endif
