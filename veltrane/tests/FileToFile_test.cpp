// The whole-file component: its worker against the push road, stop and
// restart, the file road of the parsing library, and its option names.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "Baskel3/CThread.h"
#include "CStreamConvManager.h"
#include "IFileToFile.h"
#include "VeltraneTestSupport.h"

namespace {

using remuxel_test::TempDir;
using Tavemo::Veltrane::IFileToFile;
using namespace veltrane_test;

// Two seconds of H.264 and AAC in a program stream made by our own PS writer
// from an ffmpeg transport stream.
std::string PsSource()
{
    const std::string dir = std::string(REMUXEL_SCRATCH_DIR) + "/fixtures";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/f2f-source-" + std::to_string(getpid()) + ".ps";
    if (std::filesystem::exists(path))
        return path;
    const std::string ts = TsSource({"f2f-h264-aac", "libx264", "aac"});
    if (ts.empty())
        return std::string();
    const Conversion ps = ConvertBytes(remuxel_test::readFile(ts), "ps", 65536);
    if (ps.output.empty() || !remuxel_test::writeFile(path, ps.output))
        return std::string();
    return path;
}

// The same content in MP4, which only the parsing library's file side reads.
std::string Mp4Source()
{
    return cachedFixture("f2f-source.mp4",
                         {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-bf", "0", "-g", "25",
                          "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-f", "mp4"});
}

TComPtr<IFileToFile> MakeFileToFile(const char* target, const char* source = "UNKNOWN")
{
    return MakeComponent<IFileToFile>("FileToFile", source, target);
}

// Polls until the worker reports the end; a bound guards against a hang.
bool WaitForEnd(IFileToFile& conv)
{
    for (int i = 0; i < 60000; ++i) {
        int percent = -1;
        conv.getProgress(&percent);
        if (percent == 100)
            return true;
        Tavemo::Baskel::CThread::sleepMs(1);
    }
    return false;
}

// What StreamToFile makes of the same bytes pushed in the worker's block size.
std::vector<uint8_t> StreamToFileReference(const std::string& source, const char* target, const TempDir& dir)
{
    const std::vector<uint8_t> bytes = remuxel_test::readFile(source);
    TComPtr<IStreamToFile> conv = MakeStreamToFile(target);
    EXPECT_TRUE(conv);
    const std::string out = dir.file(std::string("reference.") + target);
    EXPECT_TRUE(conv->openToFile(out.c_str()));
    for (size_t at = 0; at < bytes.size(); at += 10240)
        conv->inputData(bytes.data() + at, static_cast<int>(std::min<size_t>(10240, bytes.size() - at)));
    EXPECT_TRUE(conv->close());
    return remuxel_test::readFile(out);
}

TEST(FileToFile, PsToTsEqualsTheStreamToFileOutput)
{
    TempDir dir("f2f");
    const std::string source = PsSource();
    ASSERT_FALSE(source.empty());
    const std::vector<uint8_t> reference = StreamToFileReference(source, "ts", dir);
    ASSERT_GT(reference.size(), 1000u);

    TComPtr<IFileToFile> conv = MakeFileToFile("ts");
    ASSERT_TRUE(conv);
    const std::string out = dir.file("out.ts");
    ASSERT_TRUE(conv->openToFile(source.c_str(), out.c_str()));
    int percent = -1;
    EXPECT_TRUE(conv->getProgress(&percent));
    EXPECT_EQ(percent, 0);
    ASSERT_TRUE(conv->start(Tavemo::Veltrane::StatusProc()));
    ASSERT_TRUE(WaitForEnd(*conv.operator->())) << "the worker never reached the end";
    // The worker ended by itself and finished the container; stop closes
    // the handle without a second trailer.
    EXPECT_TRUE(conv->stop());
    EXPECT_FALSE(conv->stop()) << "no handle any more";
    EXPECT_EQ(remuxel_test::readFile(out), reference);
    int64_t count = -1;
    EXPECT_TRUE(conv->getParam("filecount", &count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
}

TEST(FileToFile, StopWhileRunningThenRestart)
{
    TempDir dir("f2f");
    const std::string source = PsSource();
    ASSERT_FALSE(source.empty());
    const std::vector<uint8_t> reference = StreamToFileReference(source, "ts", dir);
    TComPtr<IFileToFile> conv = MakeFileToFile("ts");
    ASSERT_TRUE(conv);
    const std::string out = dir.file("out.ts");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(conv->openToFile(source.c_str(), out.c_str()));
        ASSERT_TRUE(conv->start(Tavemo::Veltrane::StatusProc()));
        EXPECT_TRUE(conv->stop());
        int percent = -1;
        conv->getProgress(&percent);
        EXPECT_EQ(percent, 100);
        int64_t count = -1;
        EXPECT_TRUE(conv->getParam("filecount", &count));
        EXPECT_EQ(count, 0);
        // What was converted before the stop is a finished stream.
        const std::vector<uint8_t> partial = remuxel_test::readFile(out);
        EXPECT_EQ(partial.size() % 188, 0u);
        EXPECT_LE(partial.size(), reference.size());
    }
    // The same object converts the whole file afterwards.
    ASSERT_TRUE(conv->openToFile(source.c_str(), out.c_str()));
    ASSERT_TRUE(conv->start(Tavemo::Veltrane::StatusProc()));
    ASSERT_TRUE(WaitForEnd(*conv.operator->()));
    EXPECT_TRUE(conv->stop());
    EXPECT_EQ(remuxel_test::readFile(out), reference);
}

TEST(FileToFile, DestroyedWhileRunningEndsItsWorker)
{
    TempDir dir("f2f");
    const std::string source = PsSource();
    ASSERT_FALSE(source.empty());
    for (int round = 0; round < 3; ++round) {
        TComPtr<IFileToFile> conv = MakeFileToFile("ts");
        ASSERT_TRUE(conv);
        ASSERT_TRUE(conv->openToFile(source.c_str(), dir.file("out.ts").c_str()));
        ASSERT_TRUE(conv->start(Tavemo::Veltrane::StatusProc()));
    }
    SUCCEED();
}

// MP4 is a type only the parsing library's file side reads. When that side
// cannot parse the file, the worker still ends: the progress reaches 100 and
// stop closes cleanly.
TEST(FileToFile, FileRoadEndsWhenTheParseCannotRun)
{
    TempDir dir("f2f");
    const std::string source = Mp4Source();
    ASSERT_FALSE(source.empty());
    Tavemo::Veltrane::CStreamConvManager& manager = Tavemo::Veltrane::CStreamConvManager::instance();
    EXPECT_EQ(manager.ProbeSourceFile(source.c_str()), 2);
    EXPECT_EQ(manager.ProbeSourceFile((dir.path() + "/missing").c_str()), 0) << "capability of type 0";
    int handle = 0;
    ASSERT_EQ(manager.CreateFileToFile(0, 0, dir.file("direct.ts").c_str(), source.c_str(), &handle, 0), 0);
    int mode = -1;
    EXPECT_EQ(manager.GetParseMode(handle, &mode), 0);
    EXPECT_EQ(mode, 2);
    int percent = -1;
    EXPECT_EQ(manager.GetFileParseProgress(handle, &percent), 0);
    EXPECT_EQ(manager.EndFileParse(handle), 0) << "nothing started yet";
    EXPECT_EQ(manager.Close(handle), 0);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        TComPtr<IFileToFile> conv = MakeFileToFile("ts");
        ASSERT_TRUE(conv);
        const std::string out = dir.file("out.ts");
        ASSERT_TRUE(conv->openToFile(source.c_str(), out.c_str()));
        ASSERT_TRUE(conv->start(Tavemo::Veltrane::StatusProc()));
        if (round == 0) {
            ASSERT_TRUE(WaitForEnd(*conv.operator->()));
        }
        EXPECT_TRUE(conv->stop());
        conv->getProgress(&percent);
        EXPECT_EQ(percent, 100);
        EXPECT_EQ(remuxel_test::readFile(out).size() % 188, 0u);
    }
}

TEST(FileToFile, RefusalsAndOptions)
{
    TempDir dir("f2f");
    const std::string source = PsSource();
    ASSERT_FALSE(source.empty());
    TComPtr<IFileToFile> conv = MakeFileToFile("ts");
    ASSERT_TRUE(conv);
    EXPECT_FALSE(conv->start(Tavemo::Veltrane::StatusProc())) << "nothing open";
    EXPECT_FALSE(conv->stop());
    EXPECT_FALSE(conv->openToProc(source.c_str(), Tavemo::Veltrane::DataProc())) << "empty proc";
    EXPECT_FALSE(conv->openToFile(nullptr, dir.file("x.ts").c_str()));
    EXPECT_FALSE(conv->openToFile((dir.path() + "/missing.mpg").c_str(), dir.file("x.ts").c_str()));
    // A target that is the source itself would be emptied before it is read.
    const std::vector<uint8_t> bytes = remuxel_test::readFile(source);
    const std::string own = WriteScratch(dir, "own.mpg", bytes);
    std::filesystem::create_hard_link(own, dir.file("link.mpg"));
    for (const std::string& target : {own, dir.path() + "/./own.mpg", dir.file("link.mpg")}) {
        SCOPED_TRACE(target);
        Tavemo::Baskel::setThreadError(0);
        EXPECT_FALSE(conv->openToFile(own.c_str(), target.c_str()));
        EXPECT_EQ(Tavemo::Baskel::getThreadError(), 5);
        EXPECT_EQ(remuxel_test::readFile(own), bytes);
    }

    struct Case {
        const char* name;
        int64_t value;
        bool answer;
    };
    const Case cases[] = {
        {"convertmode", 0, true},      {"convertmode", 1, true},       {"convertmode", 2, false},
        {"convertratereset", 1, true}, {"convertratereset", -1, false}, {"preheaderlen", 4096, true},
        {"write_enable", 1, false},    {"package_rtp_ssrc", 1, false},  {"filecount", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(conv->setParam(c.name, c.value), c.answer);
    }
    EXPECT_FALSE(conv->setParam(nullptr, 0));
    const uint8_t key[16] = {1};
    EXPECT_TRUE(conv->setParamData("encryptkey_aes", key, 16));
    EXPECT_TRUE(conv->setParamData("encryptkey_aes_decrypt", key, 16));
    EXPECT_TRUE(conv->setParamData("encryptkey_aes256_decrypt", key, 16));
    EXPECT_FALSE(conv->setParamData("package_rtp_custom_data", key, 16));
    int64_t value = 7;
    EXPECT_TRUE(conv->getParam("filecount", &value));
    EXPECT_EQ(value, 0) << "no conversion ran yet";
    EXPECT_TRUE(conv->getParam("anything", &value));
    EXPECT_EQ(value, 0);
    // Reserved slots keep the interface's own answer.
    Tavemo::Baskel::setThreadError(0);
    EXPECT_FALSE(conv->reserved20());
    EXPECT_EQ(static_cast<uint32_t>(Tavemo::Baskel::getThreadError()), 0x10030010u);
}

TEST(FileToFile, OpenToProcDeliversTheSameBytes)
{
    TempDir dir("f2f");
    const std::string source = PsSource();
    ASSERT_FALSE(source.empty());
    const std::vector<uint8_t> reference = StreamToFileReference(source, "ts", dir);
    struct Sink {
        std::vector<uint8_t> bytes;
        bool offsetsInOrder = true;
        void take(Tavemo::Component::PropertyMap& values, IVeltraneData& data)
        {
            const int64_t offset = values["fileoffset"];
            if (offset >= 0 && static_cast<size_t>(offset) != bytes.size() && values["offsettype"] == 0)
                offsetsInOrder = false;
            bytes.insert(bytes.end(), data.getData(), data.getData() + data.getSize());
        }
    } sink;
    TComPtr<IFileToFile> conv = MakeFileToFile("ts");
    ASSERT_TRUE(conv);
    ASSERT_TRUE(conv->openToProc(source.c_str(), Tavemo::Veltrane::DataProc(&Sink::take, &sink)));
    ASSERT_TRUE(conv->start(Tavemo::Veltrane::StatusProc()));
    ASSERT_TRUE(WaitForEnd(*conv.operator->()));
    EXPECT_TRUE(conv->stop());
    EXPECT_EQ(sink.bytes, reference);
}

}  // namespace
