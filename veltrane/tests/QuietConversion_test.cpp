// What an ordinary conversion shows on the user's terminal: remux-file's own
// lines and real warnings only. The libraries' notes on the normal course of
// a conversion (the type found, the end of the source reached, a worker that
// has ended, the codecs' corrections while audio is re-encoded) go to the
// debug log.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Baskel3/Log.h"
#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

// Two seconds of H.264 with a tone of `rate` Hz coded by `audio`, in `format`.
std::string Fixture(const std::string& name, int rate, const char* audio, const char* format)
{
    return cachedFixture(name, {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                                "sine=sample_rate=" + std::to_string(rate) + ":duration=2", "-c:v", "libx264", "-bf",
                                "0", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", audio, "-f", format});
}

std::string G711Avi() { return Fixture("quiet_g711.avi", 8000, "pcm_alaw", "avi"); }
std::string AacTs() { return Fixture("quiet_aac.ts", 48000, "aac", "mpegts"); }
std::string AacMp4() { return Fixture("quiet_aac.mp4", 48000, "aac", "mp4"); }

TEST(QuietConversion, OrdinaryConversionsPrintNothing)
{
    struct Case {
        const char* name;
        std::string (*source)();
        const char* target;
    };
    // G.711 re-encoded for TS and PS; the stream road; the whole-file road.
    const Case cases[] = {
        {"G.711 AVI to TS", G711Avi, "ts"},   {"G.711 AVI to PS", G711Avi, "ps"},
        {"G.711 AVI to MP4", G711Avi, "mp4"}, {"TS to MP4", AacTs, "mp4"},
        {"TS to MVQ", AacTs, "mvq"},          {"MP4 to TS", AacMp4, "ts"},
    };
    TempDir dir("quiet");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file(std::string("out.") + c.target);
        const ProcessResult run = RunTool({c.source(), out, c.target});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
    }
}

std::mutex g_linesLock;
std::vector<std::string> g_lines;
void KeepLine(const char* line)
{
    std::lock_guard<std::mutex> guard(g_linesLock);
    g_lines.emplace_back(line);
}

// Four seconds of H.264 in a transport stream, a key picture every two.
std::vector<uint8_t> LongGopTs()
{
    return remuxel_test::readFile(cachedFixture(
        "quiet_gop50.ts", {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=4", "-c:v", "libx264", "-bf",
                           "0", "-g", "50", "-pix_fmt", "yuv420p", "-f", "mpegts"}));
}

// Every 40th packet shifted by a byte spoiled: sync lost again and again.
std::vector<uint8_t> OutOfStep()
{
    std::vector<uint8_t> ts = LongGopTs();
    for (size_t at = 188 * 40; at + 188 < ts.size(); at += 188 * 40)
        ts.erase(ts.begin() + static_cast<std::ptrdiff_t>(at + 100));
    return ts;
}

// What the parser logs on a source whose packets go out of step again and
// again: the first line of each kind and a count, not a line for every byte
// passed over; remux-file's terminal shows none of it, only its own message
// on the loss.
TEST(QuietConversion, RepeatedTroubleIsLoggedOnceWithACount)
{
    const struct {
        const char* name;
        std::vector<uint8_t> (*source)();
        const char* first;  // the first line's text
        const char* count;  // the count line's text
        int remuxStatus;
    } rows[] = {
        {"packets out of step", OutOfStep, "Ts Packet is not full", "Ts Packets out of step", 2},
    };
    TempDir dir("quietrepeat");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> bytes = row.source();
        {
            std::lock_guard<std::mutex> guard(g_linesLock);
            g_lines.clear();
        }
        const Tavemo::Baskel::PrintProc proc(&KeepLine);
        ASSERT_TRUE(Tavemo::Baskel::attachPrintProc(proc));
        const Conversion c = ConvertBytes(bytes, "ts", 102400);
        Tavemo::Baskel::detachPrintProc(proc);
        EXPECT_TRUE(c.flushed);
        EXPECT_GT(c.converted, 20);
        {
            std::lock_guard<std::mutex> guard(g_linesLock);
            int first = 0;
            int count = 0;
            for (const std::string& line : g_lines) {
                first += line.find(row.first) != std::string::npos;
                count += line.find(row.count) != std::string::npos;
            }
            EXPECT_EQ(first, 1);
            EXPECT_EQ(count, 1);
        }
        const std::string source = dir.file("source.ts");
        ASSERT_TRUE(remuxel_test::writeFile(source, bytes));
        const ProcessResult run = RunTool({source, dir.file("out.ts"), "ts"});
        EXPECT_EQ(run.exitCode, row.remuxStatus) << run.err;
        EXPECT_EQ(run.out, "");
        if (row.remuxStatus == 0) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.err.rfind("remux-file: ", 0), 0u) << run.err;
        }
    }
}

// The codecs' texts stay as they are, at debug level in the conversion's log.
TEST(QuietConversion, CodecTextsReachTheDebugLog)
{
    const std::vector<uint8_t> avi = remuxel_test::readFile(G711Avi());
    ASSERT_FALSE(avi.empty());
    const Tavemo::Baskel::PrintProc proc(&KeepLine);
    ASSERT_TRUE(Tavemo::Baskel::attachPrintProc(proc));
    const int level = Tavemo::Baskel::getPrintLevel();
    Tavemo::Baskel::setPrintLevel(Tavemo::Baskel::LOG_DEBUG);
    testing::internal::CaptureStderr();
    const Conversion c = ConvertBytes(avi, "ts", 102400);
    const std::string err = testing::internal::GetCapturedStderr();
    Tavemo::Baskel::setPrintLevel(level);
    Tavemo::Baskel::detachPrintProc(proc);
    EXPECT_TRUE(c.flushed);
    EXPECT_FALSE(c.output.empty());
    EXPECT_EQ(err, "");
    std::lock_guard<std::mutex> guard(g_linesLock);
    int resample = 0;
    for (const std::string& line : g_lines) {
        if (line.find("The inputting raw-pcm should resampled:-14!!!\n") == std::string::npos)
            continue;
        ++resample;
        EXPECT_NE(line.find("[VELTRANE]"), std::string::npos) << line;
        EXPECT_NE(line.find(" debug "), std::string::npos) << line;
    }
    EXPECT_GE(resample, 1);
}

}  // namespace
