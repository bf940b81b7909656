// The frame index and the file parser base: numbering, filters, extension
// records of MVQ key frames, chunked reading with file positions across
// chunk boundaries, progress, statistics and frames read back from the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CLogicData.h"
#include "FileAnalzyer/CFileParseBase.h"
#include "FileAnalzyer/CIndexList.h"
#include "FileAnalzyer/IIndexCallBack.h"
#include "IFrameCallBack.h"
#include "LQErrorCode.h"
#include "StreamTypeCode.h"
#include "TestSupport.h"

namespace {

using namespace Tavemo::Lindqual;
namespace rt = remuxel_test;
using Bytes = std::vector<uint8_t>;

// Two layers are tested. The IndexList tests feed hand-made records straight into CIndexList and
// look them up by number, position and filter. The FileParseBase tests write generated records to
// a temporary file and let CFileParseBase run RecordParser over it, while Collector copies what
// each callback reports. Frames are then read back from the file and compared with the generated
// bytes, so a parse has to come before any read by number.
FrameRecord MakeFrame(int frameType, int subType, int validity = 0, int streamType = STREAM_TYPE_PS)
{
    FrameRecord fr{};
    fr.frameType = frameType;
    fr.subType = subType;
    fr.validity = validity;
    fr.streamType = streamType;
    fr.frameLength = 100;
    return fr;
}

// Takes the record by value, so AddFrame gets a pointer to a private copy. The body position is
// set 10 bytes after the frame position.
int Add(CIndexList& index, FrameRecord fr, int64_t pos, FrameExtRecord* ext = nullptr)
{
    LQIndexEntry entry{};
    entry.frameFilePos = pos;
    entry.bodyFilePos = pos + 10;
    return index.AddFrame(&entry, &fr, ext);
}

TEST(IndexList, EmptyIndexAndNumbersPastTheEnd)
{
    CIndexList index;
    LQIndexEntry entry{};
    FrameRecord fr{};
    // An index without frames answers LQ_LIST_EMPTY even for number 0; once one frame is in, a
    // number outside the range gives 17 instead.
    EXPECT_EQ(LQ_LIST_EMPTY, index.GetEntry(0, &entry, &fr, nullptr));
    EXPECT_EQ(LQ_LIST_EMPTY, index.GetEntryByPosition(0, &entry, &fr, nullptr));
    ASSERT_EQ(0, Add(index, MakeFrame(FRAME_TYPE_VIDEO, 0), 0));
    EXPECT_EQ(0, index.GetEntry(0, &entry, &fr, nullptr));
    EXPECT_EQ(17, index.GetEntry(1, &entry, &fr, nullptr));
    EXPECT_EQ(17, index.GetEntry(-1, &entry, &fr, nullptr));
    // Position 5 lies inside the 100-byte frame that starts at 0, yet it is not found: the lookup
    // wants the start of a frame, not a byte within it.
    EXPECT_EQ(17, index.GetEntryByPosition(5, &entry, &fr, nullptr));
    EXPECT_EQ(LQ_BAD_PARAMETER, index.GetEntry(0, nullptr, &fr, nullptr));
    EXPECT_EQ(LQ_BAD_PARAMETER, index.GetEntry(0, &entry, nullptr, nullptr));
}

TEST(IndexList, OnlyValiditiesZeroFourEightThirteenAreIndexed)
{
    CIndexList index;
    for (int v = 0; v <= 14; ++v) {
        SCOPED_TRACE(v);
        const bool kept = v == 0 || v == 4 || v == 8 || v == 13;
        EXPECT_EQ(kept ? 0 : LQ_BAD_PARAMETER, Add(index, MakeFrame(FRAME_TYPE_VIDEO, 0, v), v * 100));
    }
    // The refused frames must leave no trace: of 15 attempts just four are counted. Mask -1 has
    // all bits set and so filters nothing out.
    int count = 0;
    ASSERT_EQ(0, index.GetCount(-1, &count));
    EXPECT_EQ(4, count);
}

TEST(IndexList, GrowsPastItsFirstCapacityKeepingNumbersAndPositions)
{
    CIndexList index;
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(0, Add(index, MakeFrame(FRAME_TYPE_VIDEO, i % 3), 1000 + i * 7));
    }
    // The samples lie on both sides of 1024 and 2048 and at both ends, so an entry lost or shifted
    // around those counts would show.
    for (int i : {0, 1023, 1024, 1025, 2047, 2048, 2999}) {
        SCOPED_TRACE(i);
        LQIndexEntry entry{};
        FrameRecord fr{};
        ASSERT_EQ(0, index.GetEntry(i, &entry, &fr, nullptr));
        EXPECT_EQ(i, entry.indexNumber);
        EXPECT_EQ(1000 + i * 7, entry.frameFilePos);
        EXPECT_EQ(i % 3, fr.subType);
        // Positions rise by 7 and are therefore unique, so the lookup by position must lead back
        // to the same number; frame 1024, for example, sits at 8168.
        ASSERT_EQ(0, index.GetEntryByPosition(1000 + i * 7, &entry, &fr, nullptr));
        EXPECT_EQ(i, entry.indexNumber);
    }
}

TEST(IndexList, FiltersCountAndList)
{
    // 10 frames: 3 key frames, 4 P, 1 B, 1 audio, 1 data.
    CIndexList index;
    // Each pair is frame type and sub type. Frame i is placed at i * 100, so a listed entry can be
    // checked by number and by position.
    const int kinds[10][2] = {{1, 0}, {1, 1}, {1, 1}, {2, 0}, {1, 0}, {1, 2}, {1, 1}, {3, 4}, {1, 0}, {1, 1}};
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(0, Add(index, MakeFrame(kinds[i][0], kinds[i][1]), i * 100));
    }
    // The two counts differ when the caller's limit is smaller than the number of matches: with a
    // limit of 2 the key frame filter still counts 3 but lists 2, numbers 0 and 4.
    struct Case {
        const char* name;
        int mask;
        int maxCount;
        int passing;  // GetCount
        int count;    // GetList
        std::vector<int64_t> numbers;
    };
    const std::vector<Case> cases = {
        {"all", -1, 100, 10, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"key frames, two of three", LQ_INDEX_VIDEO_SUB0, 2, 3, 2, {0, 4}},
        {"key frames", LQ_INDEX_VIDEO_SUB0, 100, 3, 3, {0, 4, 8}},
        {"P and B", LQ_INDEX_VIDEO_SUB1 | LQ_INDEX_VIDEO_SUB2, 100, 5, 5, {1, 2, 5, 6, 9}},
        {"audio and data", LQ_INDEX_AUDIO | LQ_INDEX_DATA, 100, 2, 2, {3, 7}},
        {"nothing", 0, 100, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at -1 so that a count which was never written can't pass for the expected 0 of
        // the empty filter.
        int count = -1;
        ASSERT_EQ(0, index.GetCount(c.mask, &count));
        EXPECT_EQ(c.passing, count);
        std::vector<LQIndexEntry> entries(10);
        std::vector<FrameRecord> frames(10);
        ASSERT_EQ(0, index.GetList(c.mask, entries.data(), frames.data(), c.maxCount, &count));
        ASSERT_EQ(c.count, count);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(c.numbers[static_cast<size_t>(i)], entries[static_cast<size_t>(i)].indexNumber);
            EXPECT_EQ(c.numbers[static_cast<size_t>(i)] * 100, entries[static_cast<size_t>(i)].frameFilePos);
        }
    }
    int count = 0;
    // Without arrays nothing is copied, but the count is still reported and still capped by the
    // limit: 3 of the 10 frames.
    EXPECT_EQ(0, index.GetList(-1, nullptr, nullptr, 3, &count));
    EXPECT_EQ(3, count);
}

TEST(IndexList, PredictedMvqFramesShareTheExtensionOfTheKeyFrameBeforeThem)
{
    CIndexList index;
    FrameExtRecord key1{};
    key1.ownerSequence = 1;
    key1.referenceDelta = 5;
    FrameExtRecord key2{};
    key2.ownerSequence = 2;
    key2.ownerSubType = 19;
    key2.referenceDelta = 9;
    // Only frames 0 and 2 bring an extension record; frames 1 and 3 pass null and depend on what
    // the index remembers.
    ASSERT_EQ(0, Add(index, MakeFrame(1, 0, 0, STREAM_TYPE_QXAV), 0, &key1));
    ASSERT_EQ(0, Add(index, MakeFrame(1, 1, 0, STREAM_TYPE_QXAV), 100));
    ASSERT_EQ(0, Add(index, MakeFrame(1, 19, 0, STREAM_TYPE_QXAV), 200, &key2));
    ASSERT_EQ(0, Add(index, MakeFrame(1, 1, 0, STREAM_TYPE_QXAV), 300));
    struct Case {
        int64_t number;
        int32_t ownerSequence;
        int32_t referenceDelta;
    };
    // Frame 1 gets both values of key1. Frame 3 gets the owner sequence 2 of key2 but a reference
    // delta of 0, not 9: after the frame of sub type 19 the delta is not handed on, though frame 2
    // itself keeps it.
    for (const Case& c : std::vector<Case>{{0, 1, 5}, {1, 1, 5}, {2, 2, 9}, {3, 2, 0}}) {
        SCOPED_TRACE(c.number);
        LQIndexEntry entry{};
        FrameRecord fr{};
        FrameExtRecord ext{};
        ASSERT_EQ(0, index.GetEntry(c.number, &entry, &fr, &ext));
        EXPECT_EQ(c.ownerSequence, ext.ownerSequence);
        EXPECT_EQ(c.referenceDelta, ext.referenceDelta);
    }
}

// --- the file parser base over a parser of fixed 1000-byte records --------------
// Record layout: byte 0 frame type, byte 1 sub type, byte 2 validity, then
// 7 header bytes; the body is the remaining 990 bytes.
constexpr int kRecord = 1000;
constexpr int kHeader = 10;

// A minimal parser that keeps no state between calls. Whatever is left over from a chunk stays
// with the CLogicData, so records split by a chunk boundary test the base class and not this
// parser.
class RecordParser : public IStreamAnalzyer {
public:
    int ParseData(CLogicData* input, IFrameCallBack* sink) override
    {
        int pos = 0;
        while (pos + kRecord <= input->GetSize()) {
            uint8_t* p = input->GetData(pos, kRecord);
            FrameRecord fr{};
            fr.frameType = p[0];
            fr.subType = p[1];
            fr.validity = p[2];
            fr.rate = 25;
            fr.streamType = STREAM_TYPE_PS;
            fr.frame = p;
            fr.frameLength = kRecord;
            fr.body = p + kHeader;
            fr.bodyLength = kRecord - kHeader;
            // Positions are offsets within the current buffer, body first and frame second. They
            // are set before OnFrame so that they are in place when the sink handles this frame.
            input->SetFramePos(pos + kHeader, pos);
            sink->OnFrame(&fr, nullptr);
            pos += kRecord;
        }
        // Reports how far parsing got. A chunk of 1048576 bytes holds 1048 whole records and 576
        // bytes of the next, which must be kept and joined with the following chunk.
        input->SetIndex(pos);
        return 0;
    }
    int GetStreamType() override { return STREAM_TYPE_PS; }
};

// The copied FrameRecord still holds raw pointers into the parser's buffer, so the body is stored
// as a copy of its own and later checks read that.
struct Indexed {
    LQIndexEntry entry;
    FrameRecord frame;
    Bytes body;
    int progress;
};

// Records each callback for checking after the parse. It does not own the front end, which must
// outlive it; the tests declare the parser base first.
class Collector : public IIndexCallBack {
public:
    explicit Collector(IFileAnalzyer* frontEnd) : m_frontEnd(frontEnd) {}
    int OnIndex(LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord*) override
    {
        // Progress is queried from inside the callback, while ParseFile is still running, to catch
        // the value valid at this very frame. The -1 would expose a call that writes nothing.
        int progress = -1;
        m_frontEnd->GetProgress(&progress);
        frames.push_back({*entry, *frame, Bytes(frame->body, frame->body + frame->bodyLength), progress});
        return 0;
    }
    int OnParseEnd(LQFileStatistics* s) override
    {
        statistics = *s;
        ++ends;
        return 0;
    }
    std::vector<Indexed> frames;
    LQFileStatistics statistics{};
    int ends = 0;

private:
    IFileAnalzyer* m_frontEnd;
};

// 3 MB of records; every 50th frame a key frame, every 7th audio, every
// 100th of validity 2 (not indexed).
Bytes MakeRecords(size_t size)
{
    Bytes data(size);
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    rt::Rng rng(5);
    for (size_t i = 0; i < size; ++i) {
        data[i] = static_cast<uint8_t>(rng.next());
    }
    // Only whole records get header bytes. Of 3145728 bytes, 3145 records are marked and the last
    // 728 bytes stay random; they must not turn up as a frame.
    for (size_t r = 0; (r + 1) * kRecord <= size; ++r) {
        uint8_t* p = &data[r * kRecord];
        p[0] = r % 7 == 3 ? FRAME_TYPE_AUDIO : FRAME_TYPE_VIDEO;
        p[1] = r % 50 == 0 ? 0 : 1;
        p[2] = r % 100 == 99 ? 2 : 0;
    }
    return data;
}

TEST(FileParseBase, IndexesAcrossChunksWithPositionsProgressAndStatistics)
{
    rt::TempDir dir("fpb");
    const size_t size = 3 * 1048576;
    const Bytes data = MakeRecords(size);
    ASSERT_TRUE(rt::writeFile(dir.file("r.bin"), data));
    CFileParseBase base(std::unique_ptr<IStreamAnalzyer>(new RecordParser()));
    Collector sink(&base);
    LQFileHolder file = LQFileHolder::FromPath(dir.file("r.bin").c_str(), 0);
    ASSERT_TRUE(file->IsOpen());
    ASSERT_EQ(0, base.ParseFile(file, &sink));

    const size_t records = size / kRecord;
    // Records 99, 199 and so on up to 3099 are refused: (3145 + 1) / 100 = 31, which leaves 3114
    // indexed frames.
    const size_t invalid = (records + 1) / 100;
    ASSERT_EQ(records - invalid, sink.frames.size());
    uint32_t video = 0, audio = 0, keys = 0;
    for (size_t i = 0; i < sink.frames.size(); ++i) {
        const Indexed& f = sink.frames[i];
        const int64_t pos = f.entry.frameFilePos;
        // The position can't be derived from i, because refused records take up file space but no
        // number: number 99 belongs to record 100, at 100000.
        ASSERT_EQ(0, pos % kRecord);
        EXPECT_EQ(static_cast<int64_t>(i), f.entry.indexNumber);
        EXPECT_EQ(pos + kHeader, f.entry.bodyFilePos);
        ASSERT_EQ(Bytes(data.begin() + pos + kHeader, data.begin() + pos + kRecord), f.body) << i;
        // Progress moves after each chunk: 0 in the first, then
        // floor((1048576 - 1) * 100 / 3145728) = 33, then 66.
        const int chunk = static_cast<int>((pos + kRecord - 1) / 1048576);
        EXPECT_EQ((std::vector<int>{0, 33, 66})[static_cast<size_t>(chunk)], f.progress) << i;
        video += f.frame.frameType == FRAME_TYPE_VIDEO;
        audio += f.frame.frameType == FRAME_TYPE_AUDIO;
        // Both fields are needed: record 150 has sub type 0 but is audio, since 150 % 7 is 3, and
        // so is no key frame.
        keys += f.frame.frameType == FRAME_TYPE_VIDEO && f.frame.subType == 0;
    }
    int progress = 0;
    base.GetProgress(&progress);
    EXPECT_EQ(100, progress);
    EXPECT_EQ(1, sink.ends);
    EXPECT_EQ(size, sink.statistics.fileLength);
    EXPECT_EQ(video + audio, sink.statistics.frameCount);
    EXPECT_EQ(video, sink.statistics.videoFrameCount);
    EXPECT_EQ(audio, sink.statistics.audioFrameCount);
    EXPECT_EQ(keys, sink.statistics.keyFrameCount);
    EXPECT_EQ(static_cast<uint32_t>(kRecord), sink.statistics.maxFrameLength);
    // At 25 frames a second a video frame lasts 40 ms, and the duration is in whole seconds,
    // rounded down: 2670 video frames give 106800 ms, hence 106. Audio adds nothing.
    EXPECT_EQ(video * 40 / 1000, sink.statistics.duration);

    // Every frame read back is the file's bytes at its position.
    for (size_t i = 0; i < sink.frames.size(); i += 97) {
        LQIndexEntry entry{};
        // Only the number is filled in and the positions stay 0, so the frame must be found
        // through the index and not through the caller's entry.
        entry.indexNumber = static_cast<int64_t>(i);
        FrameRecord fr{};
        ASSERT_EQ(0, base.GetFrameByIndex(&entry, &fr, nullptr)) << i;
        const int64_t pos = sink.frames[i].entry.frameFilePos;
        ASSERT_EQ(kRecord, fr.frameLength);
        EXPECT_EQ(Bytes(data.begin() + pos, data.begin() + pos + kRecord), Bytes(fr.frame, fr.frame + kRecord));
        // The body is no separate copy but points into the frame just read, past its header.
        EXPECT_EQ(fr.frame + kHeader, fr.body);
    }

    // A second parse by the same front end reports that parse alone, not
    // the sum of both.
    Collector again(&base);
    LQFileHolder second = LQFileHolder::FromPath(dir.file("r.bin").c_str(), 0);
    ASSERT_EQ(0, base.ParseFile(second, &again));
    EXPECT_EQ(1, again.ends);
    // Lists the fields as a vector, which gtest can compare and print as a whole.
    const auto fields = [](const LQFileStatistics& s) {
        return std::vector<uint32_t>{s.fileLength,      s.createTime,      s.duration,      s.frameCount,
                                     s.videoFrameCount, s.audioFrameCount, s.keyFrameCount, s.maxFrameLength};
    };
    EXPECT_EQ(fields(sink.statistics), fields(again.statistics));
}

TEST(FileParseBase, FrameReadBackFromACutFileIsAReadError)
{
    rt::TempDir dir("fpb");
    const Bytes data = MakeRecords(20 * kRecord);
    const std::string path = dir.file("r.bin");
    ASSERT_TRUE(rt::writeFile(path, data));
    CFileParseBase base(std::unique_ptr<IStreamAnalzyer>(new RecordParser()));
    Collector sink(&base);
    LQFileHolder file = LQFileHolder::FromPath(path.c_str(), 0);
    ASSERT_EQ(0, base.ParseFile(file, &sink));
    // All 20 records are indexed, because the first one with the refused validity would be record
    // 99.
    ASSERT_EQ(20u, sink.frames.size());
    // The file loses its last 1.5 records after indexing.
    ASSERT_EQ(0, truncate(path.c_str(), 18 * kRecord + kRecord / 2));
    struct Case {
        int number;
        int result;
    };
    // 18500 bytes remain. Record 17 ends at 18000 and is whole, record 18 has 500 bytes left and
    // record 19 starts past the end. Number 20 was never indexed, so it fails in the lookup with
    // 17, before any reading matters.
    for (const Case& c : std::vector<Case>{{17, 0}, {18, LQ_READ_ERROR}, {19, LQ_READ_ERROR}, {20, 17}}) {
        SCOPED_TRACE(c.number);
        LQIndexEntry entry{};
        FrameRecord fr{};
        EXPECT_EQ(c.result, base.GetFrameByNumber(c.number, &entry, &fr, nullptr));
    }
    LQIndexEntry entry{};
    FrameRecord fr{};
    EXPECT_EQ(LQ_BAD_PARAMETER, base.GetFrameByIndex(nullptr, &fr, nullptr));
    EXPECT_EQ(LQ_BAD_PARAMETER, base.GetFrameByIndex(&entry, nullptr, nullptr));
}

TEST(FileParseBase, SliceIndexesOnlyItsBytesWithFilePositions)
{
    rt::TempDir dir("fpb");
    const Bytes data = MakeRecords(40 * kRecord);
    ASSERT_TRUE(rt::writeFile(dir.file("r.bin"), data));
    CFileParseBase base(std::unique_ptr<IStreamAnalzyer>(new RecordParser()));
    Collector sink(&base);
    LQFileHolder file = LQFileHolder::FromPath(dir.file("r.bin").c_str(), 0);
    // The slice covers bytes 10000 to 15009: five whole records and the 10 header bytes of a
    // sixth, which must not be indexed.
    ASSERT_EQ(0, base.ParseSlice(file, &sink, 10 * kRecord, 5 * kRecord + 10));
    ASSERT_EQ(5u, sink.frames.size());
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(static_cast<int64_t>((10 + i) * kRecord), sink.frames[i].entry.frameFilePos);
    }
    EXPECT_EQ(0, sink.ends);  // a slice reports no statistics
    LQIndexEntry entry{};
    FrameRecord fr{};
    // Numbers count from the start of the slice while positions count from the start of the file,
    // so number 4 is record 14, at 14000.
    ASSERT_EQ(0, base.GetFrameByNumber(4, &entry, &fr, nullptr));
    EXPECT_EQ(Bytes(data.begin() + 14 * kRecord, data.begin() + 15 * kRecord), Bytes(fr.frame, fr.frame + kRecord));
}

}  // namespace
