// The conversion manager's handle table and operations, and the key check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include <sys/stat.h>

#include "CStreamConvManager.h"
#include "TestSupport.h"
#include "VeltraneTestSupport.h"

using namespace Tavemo::Veltrane;
using remuxel_test::TempDir;
using namespace veltrane_test;

namespace {

CStreamConvManager& M() { return CStreamConvManager::instance(); }

int NewStreamHandle(int32_t target)
{
    int handle = 0;
    EXPECT_EQ(M().CreateStreamToStream(0, target, nullptr, nullptr, nullptr, &handle), 0);
    return handle;
}

TEST(HandleTable, LowestFreeNumberFirst)
{
    const int first = NewStreamHandle(ConvTargetTS);
    const int second = NewStreamHandle(ConvTargetTS);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(M().Close(first), 0);
    EXPECT_EQ(NewStreamHandle(ConvTargetPS), 1) << "a closed number is handed out again";
    EXPECT_EQ(M().Close(1), 0);
    EXPECT_EQ(M().Close(1), 0) << "a handle without entry";
    EXPECT_EQ(M().Close(second), 0);
}

TEST(HandleTable, FullTableRefusesAndLeavesNothing)
{
    std::vector<int> handles;
    for (int i = 1; i < CStreamConvManager::kMaxHandles; ++i) {
        int handle = 0;
        ASSERT_EQ(M().CreateStreamToStream(0, ConvTargetMVQStream, nullptr, nullptr, nullptr, &handle), 0) << i;
        handles.push_back(handle);
    }
    int handle = -5;
    EXPECT_NE(M().CreateStreamToStream(0, ConvTargetMVQStream, nullptr, nullptr, nullptr, &handle), 0);
    EXPECT_EQ(handle, -5) << "the out argument is left alone";
    EXPECT_EQ(M().Close(77), 0);
    EXPECT_EQ(NewStreamHandle(ConvTargetMVQStream), 77);
    for (int h : handles)
        EXPECT_EQ(M().Close(h), 0);
    EXPECT_EQ(NewStreamHandle(ConvTargetMVQStream), 1) << "every parser and converter went with its handle";
    M().Close(1);
}

struct CodeCase {
    const char* name;
    int handle;
    int expected;
};

TEST(HandleTable, HandleArgumentsAreChecked)
{
    const CodeCase cases[] = {{"zero", 0, 15}, {"negative", -1, 1}, {"past the table", 4096, 1}, {"free slot", 4000, 1}};
    const uint8_t byte = 0x47;
    SVOutputData header{};
    int64_t value = 0;
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(M().InputData(c.handle, &byte, 1), c.expected);
        EXPECT_EQ(M().Stop(c.handle), c.expected);
        EXPECT_EQ(M().GetHeader(c.handle, &header), c.expected);
        EXPECT_EQ(M().SetIntParam(c.handle, "x", 1), c.expected);
        EXPECT_EQ(M().GetIntParam(c.handle, "x", &value), c.expected);
        EXPECT_EQ(M().GetFileCount(c.handle, "filecount"), c.expected);
        EXPECT_EQ(M().Close(c.handle), c.handle == 4000 ? 0 : c.expected);
    }
}

TEST(Manager, CreateRefusals)
{
    TempDir dir("create");
    int handle = 0;
    EXPECT_EQ(M().CreateStreamToStream(0, 0, nullptr, nullptr, nullptr, nullptr), 15);
    EXPECT_EQ(M().CreateStreamToFile(0, ConvTargetMVQPacket, dir.file("a").c_str(), &handle, 0), 15);
    EXPECT_EQ(M().CreateStreamToFile(0, ConvTargetQXTS, dir.file("a").c_str(), &handle, 0), 15);
    EXPECT_EQ(M().CreateStreamToFile(0, ConvTargetTS, nullptr, &handle, 0), 15);
    auto sink = [](const uint8_t*, int, int64_t, int64_t, void*) {};
    EXPECT_EQ(M().CreateStreamToProc(0, ConvTargetRaw, sink, nullptr, &handle, 0), 2) << "raw frames need no converter";
    EXPECT_EQ(M().CreateStreamToProc(0, ConvTargetTS, nullptr, nullptr, &handle, 0), 15);
    EXPECT_EQ(M().CreateStreamToStream(0, -1, nullptr, nullptr, nullptr, &handle), 2);
    EXPECT_EQ(M().CreateStreamToFile(0, ConvTargetTS, (dir.path() + "/no/such/dir/x.ts").c_str(), &handle, 0), 5);
    EXPECT_EQ(handle, 0);
}

TEST(Manager, RawHandleHasNoConverter)
{
    const int handle = NewStreamHandle(ConvTargetRaw);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(M().Stop(handle), 0);
    SVOutputData header{};
    EXPECT_EQ(M().GetHeader(handle, &header), 1);
    EXPECT_EQ(M().GetFileCount(handle, "filecount"), 1);
    EXPECT_EQ(M().SetIntParam(handle, "write_enable", 1), 4);
    const uint8_t key[4] = {1, 2, 3, 4};
    EXPECT_EQ(M().SetKey(handle, 1, key, 4), 0);
    M().Close(handle);
}

TEST(Manager, HeadersCountsAndOptions)
{
    const int ts = NewStreamHandle(ConvTargetTS);
    const int ps = NewStreamHandle(ConvTargetPS);
    SVOutputData header{};
    EXPECT_EQ(M().GetHeader(ps, &header), 0);
    EXPECT_EQ(header.data, nullptr);
    EXPECT_EQ(M().GetFileCount(ts, "filecount"), 0);
    EXPECT_EQ(M().GetFileCount(ts, "other"), 0);
    // An MP4 target counts its files under "filecount" alone.
    TempDir dir("filecount");
    int mp4 = 0;
    ASSERT_EQ(M().CreateStreamToFile(0, ConvTargetMP4, dir.file("a.mp4").c_str(), &mp4, 0), 0);
    EXPECT_EQ(M().GetFileCount(mp4, "filecount"), 1);
    for (const char* other : {"other", "FileCount", "filecount ", ""}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(M().GetFileCount(mp4, other), 0);
    }
    EXPECT_EQ(M().Close(mp4), 0);
    EXPECT_EQ(M().Stop(ts), 0);
    EXPECT_EQ(M().Stop(ts), 0) << "Stop may be called again";

    int64_t value = 77;
    EXPECT_EQ(M().GetIntParam(ts, "package_ts_timestamp_base", &value), 0);
    EXPECT_EQ(value, -1) << "no base set";
    EXPECT_EQ(M().SetIntParam(ts, "package_ts_timestamp_base", 5000), 0);
    EXPECT_EQ(M().GetIntParam(ts, "package_ts_timestamp_base", &value), 0);
    EXPECT_EQ(value, 5000);
    value = 77;
    EXPECT_EQ(M().GetIntParam(ps, "package_ts_timestamp_base", &value), 0);
    EXPECT_EQ(value, 77) << "only the TS converter answers";
    EXPECT_EQ(M().SetIntParam(ps, "no such option", 1), 0);
    EXPECT_EQ(M().SetDataParam(ps, "package_rtp_custom_data", "abc", 3), 0);
    EXPECT_EQ(M().GetIntParam(ps, kOptionFramesConverted, &value), 0);
    EXPECT_EQ(value, 0);
    M().Close(ts);
    M().Close(ps);
}

TEST(Manager, SetKeyArguments)
{
    const int handle = NewStreamHandle(ConvTargetTS);
    const uint8_t key[16] = {1};
    EXPECT_EQ(M().SetKey(handle, 0, key, 16), 15);
    EXPECT_EQ(M().SetKey(handle, 1, key, 0), 15);
    EXPECT_EQ(M().SetKey(handle, 1, nullptr, 16), 15);
    EXPECT_EQ(M().SetKey(0, 1, key, 16), 15);
    EXPECT_EQ(M().SetKey(handle, 1, key, 16), 0);
    EXPECT_EQ(M().SetKey(handle, 1, key, 8), 0) << "a second key replaces the first";
    M().Close(handle);
}

TEST(Crc32, PublishedCheckValue)
{
    // The CRC-32 of IEEE 802.3 of "123456789" is 0xCBF43926.
    const char* text = "123456789";
    EXPECT_EQ(CStreamConvManager::Crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
    EXPECT_EQ(CStreamConvManager::Crc32(nullptr, 0), 0u);
}

TEST(ToUpperAscii, LettersOnly)
{
    uint8_t text[] = "az09AZ{}`@\xE1";
    CStreamConvManager::ToUpperAscii(text, sizeof text - 1);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "AZ09AZ{}`@\xE1");
    CStreamConvManager::ToUpperAscii(nullptr, 5);
}

struct StatusLog {
    std::vector<int> statuses;
    static void Proc(int status, void* user) { static_cast<StatusLog*>(user)->statuses.push_back(status); }
};

TEST(CheckFrameKey, AgainstIndependentVectors)
{
    // RFC 1321: MD5("abc") = 900150983cd24fb0d6963f7d28e17f72.
    EXPECT_EQ(remuxel_test::md5sumOf(std::vector<uint8_t>{'a', 'b', 'c'}), "900150983cd24fb0d6963f7d28e17f72");
    const int handle = NewStreamHandle(ConvTargetTS);
    StatusLog log;
    M().SetStatusCallback(&StatusLog::Proc, &log, handle);

    Tavemo::Lindqual::LQFrameInfo frame;
    std::memset(&frame, 0, sizeof frame);
    frame.extByteA = 0x12;
    frame.extByteB = 0xEF;
    const uint32_t good = veltrane_test::ExpectedKeyCheckValue("abc", 0x12, 0xEF);
    frame.extValue = static_cast<int32_t>(good);
    EXPECT_EQ(M().CheckFrameKey(handle, &frame), 0) << "no key set: nothing to check";
    EXPECT_EQ(M().SetKey(handle, 1, "abc", 3), 0);
    EXPECT_EQ(M().CheckFrameKey(handle, &frame), 0);
    EXPECT_TRUE(log.statuses.empty());

    frame.extValue = static_cast<int32_t>(good ^ 1);
    EXPECT_EQ(M().CheckFrameKey(handle, &frame), 14);
    EXPECT_EQ(log.statuses, std::vector<int>{14});

    frame.extValue = 0;
    EXPECT_EQ(M().CheckFrameKey(handle, &frame), 0) << "a frame without check value is not checked";
    EXPECT_EQ(M().CheckFrameKey(0, &frame), 15);
    EXPECT_EQ(M().CheckFrameKey(handle, nullptr), 15);

    const uint32_t other = veltrane_test::ExpectedKeyCheckValue("a longer key of 32 bytes, really", 0x00, 0x80);
    EXPECT_EQ(M().SetKey(handle, 1, "a longer key of 32 bytes, really", 32), 0);
    frame.extByteA = 0x00;
    frame.extByteB = 0x80;
    frame.extValue = static_cast<int32_t>(other);
    EXPECT_EQ(M().CheckFrameKey(handle, &frame), 0);
    M().Close(handle);
}

}  // namespace

namespace {

// A file image built from offset data blocks, as a caller writing them to a
// file would.
struct OffsetImage {
    std::vector<uint8_t> bytes;
    int frames = 0;
    static void Take(const uint8_t* data, int length, int64_t offset, int64_t offsetType, void* user)
    {
        auto* self = static_cast<OffsetImage*>(user);
        const size_t at = offsetType == 0 ? static_cast<size_t>(offset) : self->bytes.size();
        if (self->bytes.size() < at + static_cast<size_t>(length))
            self->bytes.resize(at + static_cast<size_t>(length));
        std::memcpy(self->bytes.data() + at, data, static_cast<size_t>(length));
    }
    static void TakeFrame(const ConvFrameRecord*, const uint8_t*, int length, void* user)
    {
        if (length > 0)
            ++static_cast<OffsetImage*>(user)->frames;
    }
};

void PushAll(int handle, const std::vector<uint8_t>& source)
{
    for (size_t at = 0; at < source.size(); at += 65536) {
        const int n = static_cast<int>(std::min<size_t>(65536, source.size() - at));
        ASSERT_EQ(M().InputData(handle, source.data() + at, n), 0);
    }
    EXPECT_EQ(M().Stop(handle), 0);
    EXPECT_EQ(M().Close(handle), 0);
}

}  // namespace

// The create operations no caller of this program uses: each one's output
// is a file ffprobe reads with every picture of the source.
TEST(Manager, DetectingAndCallbackCreatesConvertWholeStreams)
{
    const std::string source = TsSource({"manager-h264-aac", "libx264", "aac"});
    const std::vector<uint8_t> bytes = remuxel_test::readFile(source);
    ASSERT_FALSE(bytes.empty());
    TempDir dir("detect");
    const int64_t pictures = ProbeCounts(source).videoFrames;
    ASSERT_GT(pictures, 0);

    struct Case {
        const char* name;
        const char* file;
        std::function<int(OffsetImage*, int*)> create;
    };
    const Case cases[] = {
        {"proc, detected, to TS", "proc.ts",
         [](OffsetImage* image, int* h) {
             return M().CreateStreamToProcDetect(ConvTargetTS, &OffsetImage::Take, image, h, 0);
         }},
        {"proc, detected, to MP4", "proc.mp4",
         [](OffsetImage* image, int* h) {
             return M().CreateStreamToProcDetect(ConvTargetMP4, &OffsetImage::Take, image, h, 0);
         }},
        {"callbacks, to PS", "cb.ps",
         [](OffsetImage* image, int* h) {
             return M().CreateStreamToCallbacks(0, ConvTargetPS, &OffsetImage::Take, nullptr, image, h, 0);
         }},
        {"callbacks, to FLV", "cb.flv",
         [](OffsetImage* image, int* h) {
             return M().CreateStreamToCallbacks(0, ConvTargetFLVFile, &OffsetImage::Take, nullptr, image, h, 0);
         }},
        {"callbacks, to the FLV stream", "cb-stream.flv",
         [](OffsetImage* image, int* h) {
             return M().CreateStreamToCallbacks(0, ConvTargetFLVStream, &OffsetImage::Take, nullptr, image, h, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OffsetImage image;
        int handle = 0;
        ASSERT_EQ(c.create(&image, &handle), 0);
        PushAll(handle, bytes);
        const std::string out = WriteScratch(dir, c.file, image.bytes);
        EXPECT_EQ(ProbeCounts(out).videoFrames, pictures);
    }

    // To a file, detected.
    int handle = 0;
    const std::string file = dir.file("file.ps");
    ASSERT_EQ(M().CreateStreamToFileDetect(ConvTargetPS, file.c_str(), &handle, 0), 0);
    PushAll(handle, bytes);
    EXPECT_EQ(ProbeCounts(file).videoFrames, pictures);

    // Raw frames reach the frame callback.
    OffsetImage frames;
    ASSERT_EQ(M().CreateStreamToCallbacks(0, ConvTargetRaw, nullptr, &OffsetImage::TakeFrame, &frames, &handle, 0), 0);
    PushAll(handle, bytes);
    EXPECT_GE(frames.frames, pictures);
}

TEST(Manager, CallbackCreateDemandsTheCallbackItsTargetWrites)
{
    const int32_t offsetTargets[] = {ConvTargetMP4, ConvTargetFLVFile, ConvTargetASFFile, ConvTargetASFStream,
                                     ConvTargetFLVStream, ConvTargetAVI, ConvTargetAVI2, ConvTargetMOV,
                                     ConvTargetMP464, ConvTargetMOV64, ConvTargetWAV};
    auto frameSink = [](const ConvFrameRecord*, const uint8_t*, int, void*) {};
    auto offsetSink = [](const uint8_t*, int, int64_t, int64_t, void*) {};
    int handle = -3;
    for (int32_t t : offsetTargets)
        EXPECT_EQ(M().CreateStreamToCallbacks(0, t, nullptr, frameSink, nullptr, &handle, 0), 2) << t;
    EXPECT_EQ(M().CreateStreamToCallbacks(0, ConvTargetRaw, offsetSink, nullptr, nullptr, &handle, 0), 2);
    EXPECT_EQ(M().CreateStreamToCallbacks(0, ConvTargetTS, nullptr, nullptr, nullptr, &handle, 0), 15);
    EXPECT_EQ(M().CreateStreamToCallbacks(0, ConvTargetTS, offsetSink, nullptr, nullptr, nullptr, 0), 15);
    EXPECT_EQ(M().CreateStreamToProcDetect(ConvTargetTS, nullptr, nullptr, &handle, 0), 15);
    EXPECT_EQ(handle, -3);
    // Targets that hand out blocks take either callback.
    ASSERT_EQ(M().CreateStreamToCallbacks(0, ConvTargetTS, nullptr, frameSink, nullptr, &handle, 0), 0);
    EXPECT_EQ(M().Close(handle), 0);
}

TEST(DirectoryRoutines, CreateEveryMissingFolderOfAPath)
{
    TempDir dir("mkdirs");
    const std::string deep = dir.file("a.b/c/d");
    EXPECT_EQ(CreateDirectoryPath(deep.c_str()), 0);
    struct stat st;
    EXPECT_EQ(::stat(deep.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(CreateDirectoryPath((deep + "/").c_str()), 0) << "an existing path";

    // A plain file in the way stops the walk.
    ASSERT_TRUE(remuxel_test::writeFile(dir.file("file"), std::vector<uint8_t>{1}));
    EXPECT_EQ(CreateDirectoryPath(dir.file("file/x/y").c_str()), -1);
    EXPECT_NE(::stat(dir.file("file/x").c_str(), &st), 0);
    CreateDirectoryTree(dir.file("file/x/y").c_str());

    CreateDirectoryTree(dir.file("t/u/v").c_str());
    EXPECT_EQ(::stat(dir.file("t/u/v").c_str(), &st), 0);

    const std::string tooLong = dir.path() + "/" + std::string(260, 'n');
    EXPECT_EQ(CreateDirectoryPath(tooLong.c_str()), -1);
    EXPECT_EQ(CreateDirectoryPath(nullptr), -1);
}
