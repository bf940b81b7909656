// The IFV file front end over files built here from the format's object
// layout (header objects, index objects with their frame tables, x264
// pictures): every picture indexed with its bytes, time, key mark and
// picture size, read back by index; damaged sizes, counts and positions end
// the walk cleanly or skip the entry. The stream road's IFV parser cuts the
// same pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "FileRoadTestSupport.h"
#include "FrontEndTestSupport.h"
#include "StreamAnalzyer/IFVStream/CIfvStream.h"

namespace {

using namespace lqtest;

const uint8_t kFileGuid[16] = {0x11, 0xD2, 0xD3, 0xAB, 0xBA, 0xA9, 0xCF, 0x11,
                               0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const uint8_t kVideoGuid[16] = {0x41, 0x52, 0xD1, 0x86, 0x1D, 0x31, 0xD0, 0x11,
                                0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6};
const uint8_t kAudioGuid[16] = {0xE3, 0xCB, 0x1A, 0x4B, 0x0B, 0x10, 0xD0, 0x11,
                                0xA3, 0x9B, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6};
const uint8_t kFourthGuid[16] = {0x20, 0xDB, 0xFE, 0x4C, 0xF6, 0x75, 0xCF, 0x11,
                                 0x9C, 0x0F, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
const uint8_t kIndexGuid[16] = {0x74, 0xD4, 0x06, 0x18, 0xDF, 0xCA, 0x09, 0x45,
                                0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8};

void PutLE32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

Bytes Object(const uint8_t* guid, size_t length)
{
    Bytes o(length, 0);
    std::memcpy(o.data(), guid, 16);
    PutLE32(o, 16, static_cast<uint32_t>(length));
    return o;
}

struct IfvFile {
    Bytes bytes;
    std::vector<size_t> indexAt;  // where each index object begins
    std::vector<Bytes> pictures;
    std::vector<bool> keys;
};

struct Pictures {
    std::vector<Bytes> units;
    std::vector<bool> keys;
};

const Pictures& X264Pictures()
{
    static rt::TempDir dir("ifv");
    static Pictures p = [] {
        Pictures out;
        const std::string h264 = dir.file("v.h264");
        EXPECT_TRUE(rt::ffmpeg(Join(VideoSource(2), {"-c:v", "libx264", "-g", "10", "-bf", "0", "-y", h264})));
        EXPECT_TRUE(CutAccessUnits(h264, &out.units, &out.keys));
        return out;
    }();
    return p;
}

// Header objects, then one index object per group of pictures, each followed
// by its pictures; times in units of 10000 per millisecond, 40 ms apart.
IfvFile BuildIfv(const char* fourcc = "H264", uint32_t unitsPerMs = 10000, size_t perObject = 25)
{
    IfvFile f;
    f.pictures = X264Pictures().units;
    f.keys = X264Pictures().keys;
    Bytes fileObject = Object(kFileGuid, 68);
    Bytes video = Object(kVideoGuid, 56);
    PutLE32(video, 20, unitsPerMs);
    std::memcpy(video.data() + 36, fourcc, 4);
    Bytes audio = Object(kAudioGuid, 48);
    std::memcpy(audio.data() + 32, "PCMU", 4);
    const Bytes fourth = Object(kFourthGuid, 28);
    f.bytes = fileObject;
    f.bytes.insert(f.bytes.end(), video.begin(), video.end());
    f.bytes.insert(f.bytes.end(), audio.begin(), audio.end());
    f.bytes.insert(f.bytes.end(), fourth.begin(), fourth.end());
    for (size_t first = 0; first < f.pictures.size(); first += perObject) {
        const size_t n = std::min(perObject, f.pictures.size() - first);
        size_t data = 0;
        for (size_t i = 0; i < n; ++i) {
            data += f.pictures[first + i].size();
        }
        const size_t at = f.bytes.size();
        f.indexAt.push_back(at);
        Bytes index = Object(kIndexGuid, 48 + 28 * n + data);
        PutLE32(index, 28, static_cast<uint32_t>(n));
        index.resize(48 + 28 * n);
        size_t pos = at + index.size();
        for (size_t i = 0; i < n; ++i) {
            const size_t e = 48 + 28 * i;
            const size_t k = first + i;
            PutLE32(index, e, static_cast<uint32_t>(pos));
            PutLE32(index, e + 4, static_cast<uint32_t>(f.pictures[k].size()));
            PutLE32(index, e + 8, static_cast<uint32_t>(k * 40 * unitsPerMs));
            PutLE32(index, e + 20, f.keys[k] ? 3 : 1);
            pos += f.pictures[k].size();
        }
        f.bytes.insert(f.bytes.end(), index.begin(), index.end());
        for (size_t i = 0; i < n; ++i) {
            f.bytes.insert(f.bytes.end(), f.pictures[first + i].begin(), f.pictures[first + i].end());
        }
    }
    PutLE32(f.bytes, 60, static_cast<uint32_t>(f.bytes.size()));
    return f;
}

std::unique_ptr<FrontEndRun> Parse(const rt::TempDir& dir, const Bytes& bytes, int answer = 0)
{
    const std::string path = dir.file("f.ifv");
    EXPECT_TRUE(rt::writeFile(path, bytes));
    std::unique_ptr<FrontEndRun> run(new FrontEndRun);
    run->frontEnd = CreateFileObject(STREAM_TYPE_IFV);
    run->index.answer = answer;
    LQFileHolder file = LQFileHolder::FromPath(path.c_str(), 0);
    run->result = run->frontEnd->ParseFile(file, &run->index);
    return run;
}

TEST(IfvFile, EveryPictureIndexedWithItsBytesTimeAndKeyAndReadsBack)
{
    rt::TempDir dir("ifvfile");
    const IfvFile f = BuildIfv();
    ASSERT_EQ(50u, f.pictures.size());
    std::unique_ptr<FrontEndRun> run = Parse(dir, f.bytes);
    ASSERT_EQ(0, run->result);
    ASSERT_EQ(f.pictures.size(), run->index.entries.size());
    uint32_t keys = 0;
    for (size_t i = 0; i < f.pictures.size(); ++i) {
        SCOPED_TRACE(i);
        const FrameRecord& r = run->index.records[i];
        EXPECT_EQ(f.pictures[i], run->index.frames[i].body);
        EXPECT_EQ(FRAME_TYPE_VIDEO, r.frameType);
        EXPECT_EQ(f.keys[i] ? 0 : 1, r.subType);
        EXPECT_EQ(4, r.encodeType);
        EXPECT_EQ(STREAM_TYPE_IFV, r.streamType);
        EXPECT_EQ(static_cast<int32_t>(i * 40), r.timestamp);
        EXPECT_EQ(static_cast<int32_t>(i + 1), r.sequence);
        EXPECT_EQ(176, r.width);
        EXPECT_EQ(144, r.height);
        EXPECT_EQ(25, r.rate);
        keys += f.keys[i];
    }
    EXPECT_EQ(run->index.frames, ReadBack(*run));
    EXPECT_EQ(1, run->index.endCalls);
    EXPECT_EQ(50u, run->index.statistics.videoFrameCount);
    EXPECT_EQ(50u, run->index.statistics.frameCount);
    EXPECT_EQ(keys, run->index.statistics.keyFrameCount);
    EXPECT_EQ(2u, run->index.statistics.duration);
    EXPECT_EQ(f.bytes.size(), run->index.statistics.fileLength);
    int count = 0;
    EXPECT_EQ(0, run->frontEnd->GetIndexCount(LQ_INDEX_VIDEO_SUB0, &count));
    EXPECT_EQ(static_cast<int>(keys), count);
    LQIndexEntry entry{};
    FrameRecord record{};
    ASSERT_EQ(0, run->frontEnd->GetFrameByNumber(7, &entry, &record, nullptr));
    EXPECT_EQ(nullptr, record.body);
    EXPECT_EQ(7, entry.indexNumber);

    // A sink that declines the first frame: the rest are indexed without
    // their bytes, and still read back.
    std::unique_ptr<FrontEndRun> declined = Parse(dir, f.bytes, -1);
    ASSERT_EQ(0, declined->result);
    ASSERT_EQ(50u, declined->index.frames.size());
    EXPECT_TRUE(declined->index.frames[1].body.empty());
    EXPECT_EQ(f.pictures[9], ReadBack(*declined)[9].body);

    // Detection names the format; the stream road cuts the same pictures.
    const HandleRun handle = FeedNewHandle(SplitBlocks(f.bytes, 102400));
    EXPECT_EQ(STREAM_TYPE_IFV, handle.streamType);
    EXPECT_EQ(f.pictures.size() - 1, handle.frames.size());
    CIfvStream parser;
    EXPECT_EQ(130, parser.GetStreamType());
    CLogicData input;
    input.Init(0);
    FrameCollector sink;
    for (const Bytes& b : SplitBlocks(f.bytes, 4000)) {
        input.InputData(b.data(), static_cast<int>(b.size()));
        parser.ParseData(&input, &sink);
    }
    parser.Flush(&input, &sink);
    ASSERT_EQ(f.pictures.size(), sink.frames.size());
    EXPECT_EQ(f.pictures.back(), sink.frames.back().body);
}

TEST(IfvFile, CodecsClocksAndDamagedSizes)
{
    rt::TempDir dir("ifvdamage");
    {
        // A FOURCC the table does not name (case matters): encode type 0,
        // no picture parsing, no duration. No clock: every time 0.
        std::unique_ptr<FrontEndRun> run = Parse(dir, BuildIfv("h264", 0).bytes);
        ASSERT_EQ(0, run->result);
        ASSERT_EQ(50u, run->index.records.size());
        EXPECT_EQ(0, run->index.records[5].encodeType);
        EXPECT_EQ(0, run->index.records[5].rate);
        EXPECT_EQ(0, run->index.records[5].timestamp);
        EXPECT_EQ(0u, run->index.statistics.duration);
    }
    struct Damage {
        const char* what;
        std::function<void(IfvFile&)> apply;
        int result;
        size_t frames;
        bool ended;  // OnParseEnd came
    };
    const std::vector<Damage> damages = {
        {"index object size 0", [](IfvFile& f) { PutLE32(f.bytes, f.indexAt[1] + 16, 0); }, 9, 25, true},
        {"index object size below its header", [](IfvFile& f) { PutLE32(f.bytes, f.indexAt[0] + 16, 47); }, 9, 0,
         true},
        {"entry count beyond the object", [](IfvFile& f) { PutLE32(f.bytes, f.indexAt[1] + 28, 0x7FFFFFFF); }, 0,
         50, true},
        {"object size and entry count of 4 GiB",
         [](IfvFile& f) {
             PutLE32(f.bytes, f.indexAt[1] + 16, 0xFFFFFFF0u);
             PutLE32(f.bytes, f.indexAt[1] + 28, 0xFFFFFFFFu);
         },
         0, 50, true},
        {"entry count 0", [](IfvFile& f) { PutLE32(f.bytes, f.indexAt[0] + 28, 0); }, 0, 25, true},
        {"frame past the end of the file",
         [](IfvFile& f) { PutLE32(f.bytes, f.indexAt[0] + 48 + 28 * 3, 0xFFFFFF00u); }, 0, 49, true},
        {"frame length past the end of the file",
         [](IfvFile& f) { PutLE32(f.bytes, f.indexAt[0] + 48 + 28 * 3 + 4, 0xFFFFFFF0u); }, 0, 49, true},
        {"index GUID damaged", [](IfvFile& f) { f.bytes[f.indexAt[1]] ^= 1; }, 9, 25, true},
        {"header object GUID damaged", [](IfvFile& f) { f.bytes[68 + 3] ^= 1; }, 9, 0, false},
        {"header object size 0", [](IfvFile& f) { PutLE32(f.bytes, 68 + 16, 0); }, 9, 0, false},
        {"recorded length short", [](IfvFile& f) { PutLE32(f.bytes, 60, static_cast<uint32_t>(f.indexAt[1] - 1)); },
         0, 25, true},
        {"file cut in the second index table", [](IfvFile& f) { f.bytes.resize(f.indexAt[1] + 60); }, 0, 25, true},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        IfvFile f = BuildIfv();
        d.apply(f);
        std::unique_ptr<FrontEndRun> run = Parse(dir, f.bytes);
        EXPECT_EQ(d.result, run->result);
        if (std::string(d.what).find("entry count") != std::string::npos &&
            std::string(d.what) != "entry count 0") {
            // The table is read up to the object's end: the pictures, and
            // whatever the picture bytes read as entries, within the file.
            EXPECT_GE(run->index.entries.size(), d.frames);
            for (size_t i = 0; i < 50; ++i) {
                EXPECT_EQ(f.pictures[i], run->index.frames[i].body) << i;
            }
        } else {
            EXPECT_EQ(d.frames, run->index.entries.size());
        }
        EXPECT_EQ(d.ended ? 1 : 0, run->index.endCalls);
        EXPECT_EQ(run->index.entries.size(), ReadBack(*run).size());
    }
}

}  // namespace
