// The output files of the conversion library on a disk that fills up, and
// sources that give their bytes only once (pipes): a write, seek or close
// that failed fails the run with the system's reason, and a pipe is read
// once, by the conversion.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Baskel3/CThread.h"
#include "CStreamConvManager.h"
#include "FullDiskFileSystem.h"
#include "IFileToFile.h"
#include "VeltraneTestSupport.h"

namespace {

using remuxel_test::FullDiskFileSystem;
using remuxel_test::TempDir;
using Tavemo::Veltrane::IFileToFile;
using Tavemo::Veltrane::kOptionWriteErrno;
using namespace veltrane_test;

const SourceRecipe kSource = {"h264_aac", "libx264", "aac"};

struct FileRun {
    bool closed = false;
    int error = 0;         // the thread's last error after a failed close
    int64_t writeErrno = 0;
};

// Pushes the bytes in the program's block size into StreamToFile on path.
FileRun ConvertToFile(const std::vector<uint8_t>& bytes, const char* target, const std::string& path)
{
    FileRun run;
    TComPtr<IStreamToFile> conv = MakeStreamToFile(target);
    EXPECT_TRUE(conv && conv->openToFile(path.c_str())) << path;
    if (!conv)
        return run;
    for (size_t at = 0; at < bytes.size(); at += 102400)
        conv->inputData(bytes.data() + at, static_cast<int>(std::min<size_t>(102400, bytes.size() - at)));
    Tavemo::Baskel::setThreadError(0);
    run.closed = conv->close();
    run.error = Tavemo::Baskel::getThreadError();
    conv->getParam(kOptionWriteErrno, &run.writeErrno);
    return run;
}

// A full disk at the last byte catches the index or trailer written at the
// end (MP4's moov, AVI's idx1, the ASF and FLV header rewrites, the bytes a
// stream writer still buffers); half way catches the frames; at 0 the first
// header. Every one must fail the close with ENOSPC: a file that misses
// bytes is no finished file, whatever the frames before said.
TEST(FileTargets, AFullDiskFailsTheCloseWithTheSystemsReason)
{
    TempDir dir("fulldisk");
    const std::vector<uint8_t> source = remuxel_test::readFile(TsSource(kSource));
    ASSERT_FALSE(source.empty());
    const std::string disk = dir.file("disk/");
    ASSERT_EQ(mkdir(disk.c_str(), 0777), 0);
    const struct {
        const char* target;
        const char* extension;
    } targets[] = {{"MP464", "mp4"}, {"flv", "flv"}, {"avi", "avi"}, {"asf", "asf"},
                   {"ts", "ts"},     {"ps", "ps"},   {"mvq", "mvq"}};
    for (const auto& t : targets) {
        SCOPED_TRACE(t.target);
        // With room for everything: the whole file, which ffmpeg reads.
        const std::string whole = dir.file(std::string("whole.") + t.extension);
        const FileRun room = ConvertToFile(source, t.target, whole);
        EXPECT_TRUE(room.closed);
        EXPECT_EQ(room.writeErrno, 0);
        const int64_t size = static_cast<int64_t>(remuxel_test::readFile(whole).size());
        ASSERT_GT(size, 1000);
        if (std::string(t.extension) != "mvq") {
            EXPECT_EQ(ProbeCounts(whole).videoFrames, 50);
        }
        for (const int64_t capacity : {size - 1, size / 2, int64_t(0)}) {
            SCOPED_TRACE("disk full at byte " + std::to_string(capacity));
            FullDiskFileSystem full(disk, capacity);
            const FileRun run = ConvertToFile(source, t.target, disk + "out." + t.extension);
            EXPECT_FALSE(run.closed);
            EXPECT_EQ(run.error, Tavemo::Veltrane::ConvErrorShortWrite);
            EXPECT_EQ(run.writeErrno, ENOSPC);
        }
    }
}

// FileToFile from source to out, run to its end (a bound guards against a
// hang) and stopped: its kOptionWriteErrno, or -1 when it did not run.
int64_t RunFileToFile(const char* target, const std::string& source, const std::string& out)
{
    TComPtr<IFileToFile> conv = MakeComponent<IFileToFile>("FileToFile", "UNKNOWN", target);
    if (!conv || !conv->openToFile(source.c_str(), out.c_str()) || !conv->start(Tavemo::Veltrane::StatusProc())) {
        ADD_FAILURE() << "FileToFile did not start on " << source;
        return -1;
    }
    int percent = 0;
    for (int i = 0; i < 60000 && percent < 100; ++i) {
        conv->getProgress(&percent);
        Tavemo::Baskel::CThread::sleepMs(1);
    }
    EXPECT_EQ(percent, 100);
    conv->stop();
    int64_t writeErrno = -1;
    conv->getParam(kOptionWriteErrno, &writeErrno);
    return writeErrno;
}

// FileToFile tells the same after stop, on the parsing library's whole-file
// road (an MP4 source) and on its own reading road (a transport stream).
TEST(FileTargets, FileToFileTellsAFullDiskAfterStop)
{
    TempDir dir("fulldisk-f2f");
    const std::string ts = TsSource(kSource);
    const std::string mp4 = dir.file("source.mp4");
    ASSERT_TRUE(ConvertToFile(remuxel_test::readFile(ts), "MP464", mp4).closed);
    ASSERT_EQ(Tavemo::Veltrane::CStreamConvManager::instance().ProbeSourceFile(mp4.c_str()), 2);
    const std::string disk = dir.file("disk/");
    ASSERT_EQ(mkdir(disk.c_str(), 0777), 0);
    for (const std::string& source : {mp4, ts}) {
        for (const int64_t capacity : {int64_t(1) << 40, int64_t(20000)}) {
            SCOPED_TRACE(source + " with room for " + std::to_string(capacity) + " bytes");
            FullDiskFileSystem full(disk, capacity);
            EXPECT_EQ(RunFileToFile("MP464", source, disk + "out.mp4"), capacity > 20000 ? 0 : ENOSPC);
        }
    }
}

// A pipe gives its bytes once: the probe that picks the road must not take
// any of them, and FileToFile then converts every frame on the stream road.
TEST(FileTargets, APipeSourceIsReadOnceByTheConversion)
{
    TempDir dir("pipe");
    const std::string ts = TsSource(kSource);
    const std::vector<uint8_t> bytes = remuxel_test::readFile(ts);
    const std::string pipe = dir.file("source.pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(Tavemo::Veltrane::CStreamConvManager::instance().ProbeSourceFile(pipe.c_str()), 1)
        << "read as a stream, without opening it";

    remuxel_test::PipeWriter writer(pipe, bytes, false);
    const std::string out = dir.file("out.flv");
    EXPECT_EQ(RunFileToFile("flv", pipe, out), 0);
    EXPECT_EQ(ProbeCounts(out).videoFrames, 50);
}

}  // namespace
