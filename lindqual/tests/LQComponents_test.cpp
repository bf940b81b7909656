// The components "Lindqual" and "FileParser" through the component registry:
// their frames as named properties, checked against the flat interface's
// records of the same recording, and the code tables they convert with.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Baskel3/Error.h"
#include "Component/CComponentHelper.h"
#include "Component/ClassID.h"
#include "Component/ServerInfo.h"
#include "Component/TComPtr.h"
#include "Component/LQFrameProperties.h"
#include "FileRoadTestSupport.h"
#include "ILindqual.h"
#include "LQFileAPI.h"
#include "ParserMethod/StreamParserTable.h"

namespace {

using namespace lqtest;
using Tavemo::Component::CComponentHelper;
using Tavemo::Component::IClient;
using Tavemo::Component::PropertyMap;
using Tavemo::Component::TComPtr;
using Tavemo::Memory::TSharedPtr;

template <class I>
TComPtr<I> Make(const char* name, const char* source)
{
    LQ_InitModule();
    IClient* client = nullptr;
    auto* factory = dynamic_cast<typename I::IFactory*>(CComponentHelper::getComponentFactory(
        name, Tavemo::Component::localClassID, Tavemo::Component::defaultServerInfo, client));
    if (factory == nullptr) {
        return TComPtr<I>();
    }
    return TComPtr<I>(dynamic_cast<I*>(CComponentHelper::completeObject(factory->create(source, ""))), client);
}

TEST(ComponentCodes, TablesConvertTheParsersCodes)
{
    struct Case {
        const char* name;
        int32_t (*convert)(int32_t);
        std::vector<std::pair<int32_t, int32_t>> rows;
    };
    const std::vector<Case> cases = {
        {"frame type", &ComponentFrameType, {{1, 'V'}, {2, 'A'}, {3, 'X'}, {0, 'U'}, {9, 'U'}}},
        {"sub type", &ComponentSubType, {{0, 1}, {6, 6}, {7, 8}, {12, 0}, {16, 24}, {17, 23}, {128, 17}, {255, 22}}},
        {"stream type", &ComponentStreamType, {{8, 6}, {12, 8}, {7, 7}, {1, 4}, {11, 4}, {129, 129}, {153, 153}, {154, 0}}},
        {"validity", &ComponentValidity, {{0, 0}, {5, 5}, {6, 10}, {9, 9}, {11, 6}, {13, 11}, {12, 10}}},
        {"deinterlace", &ComponentDeinterlace, {{0, 0}, {1, 1}, {2, 2}, {-1, 2}}},
        {"error", &ComponentError, {{0, 0}, {3, 2}, {15, 2}, {6, 4}, {11, 5}, {10, 6}, {14, 10}, {16, 0}}},
    };
    for (const Case& c : cases) {
        for (const auto& row : c.rows) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(row.first));
            EXPECT_EQ(row.second, c.convert(row.first));
        }
    }
    EXPECT_EQ(2, ComponentEncodeType(1, 8));
    EXPECT_EQ(21, ComponentEncodeType(2, 7));
    EXPECT_EQ(31, ComponentEncodeType(2, 22));
    EXPECT_EQ(41, ComponentEncodeType(2, 34));
    EXPECT_EQ(0, ComponentEncodeType(3, 7));
    EXPECT_EQ(4, EncodeTypeFromComponent('V', 2));
    EXPECT_EQ(7, EncodeTypeFromComponent('A', 21));
    EXPECT_EQ(22, EncodeTypeFromComponent('A', 31));
    EXPECT_EQ(0, EncodeTypeFromComponent('X', 21));
}

// The start-up registers the texts the error lookup shows for the
// component codes, replacing texts registered before it, on every call.
TEST(ComponentCodes, InitModuleRegistersTheErrorTexts)
{
    Tavemo::Baskel::registerErrorString(4, "some other text");
    LQ_InitModule();
    const char* const expected[10] = {"成功", "无效句柄", "码流类型不支持解析", "内部线程出错", "参数有误",
                                      "文件打开出错，可能已被互斥打开", "文件读取出错",
                                      "码流格式有误，无法继续解析", "内部缓冲溢出", "系统内存不足"};
    for (int code = 0; code < 10; ++code) {
        EXPECT_STREQ(Tavemo::Baskel::lookupErrorString(code).c_str(), expected[code]) << code;
    }
}

TEST(ComponentProperties, SliceGridGivesBlockKeysAndSliceSize)
{
    uint8_t frame[80] = {};
    for (int i = 0; i < 4; ++i) {
        uint8_t* b = frame + 8 + i * 16;
        b[0] = static_cast<uint8_t>(i);      // left
        b[6] = static_cast<uint8_t>(10 + i);  // bottom
        b[8] = static_cast<uint8_t>(100 + i);  // data offset
    }
    LQFrameInfo info{};
    info.frameType = FRAME_TYPE_VIDEO;
    info.streamType = STREAM_TYPE_QXAV;
    info.frame = frame;
    info.frameLength = 72;
    info.body = frame + 24;
    info.width = 640;
    info.height = 360;
    info.n_slice = 2;
    info.m_slice = 2;
    info.sliceWidth = 320;
    info.sliceHeight = 180;
    info.blockTableOffset = 8;
    info.blockTableLength = 64;
    PropertyMap m;
    FillFrameProperties(m, info);
    EXPECT_EQ(320, m["width"]);
    EXPECT_EQ(180, m["height"]);
    EXPECT_EQ(24, m["headerlen"]);
    for (int i = 1; i <= 4; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(i - 1, m[("blockpos_left_" + n).c_str()]);
        EXPECT_EQ(10 + i - 1, m[("blockpos_bottom_" + n).c_str()]);
        EXPECT_EQ(100 + i - 1, m[("blockdata_offset_" + n).c_str()]);
    }
    EXPECT_FALSE(m.find("blockpos_left_5"));
    // A table that would reach past the frame is not read.
    info.frameLength = 40;
    PropertyMap cut;
    FillFrameProperties(cut, info);
    EXPECT_FALSE(cut.find("blockpos_left_1"));
}

struct Collected {
    std::mutex lock;
    std::vector<PropertyMap> maps;
    std::vector<Bytes> bodies;
    bool ended = false;
    bool onFrame(PropertyMap& m, ILindqualData& data)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (m["framedatalen"] == 0 && m["process"] == 100) {
            ended = true;
            return true;
        }
        maps.push_back(m);
        bodies.push_back(CopyOf(data.getBodyData(), data.getBodyLength()));
        return true;
    }
};

class MvqComponents : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HasStreamParser(STREAM_TYPE_QXAV)) {
            GTEST_SKIP() << "no MVQ parser";
        }
        ASSERT_TRUE(WriteMvq(dir, 1.0, Bytes(), &mvq));
        path = dir.file("c.mvq");
        ASSERT_TRUE(rt::writeFile(path, mvq.bytes));
    }
    rt::TempDir dir{"lqcomp"};
    MvqFile mvq;
    std::string path;
};

TEST_F(MvqComponents, FileParserFramesMatchTheFlatInterface)
{
    TComPtr<IFileParser> parser = Make<IFileParser>("FileParser", "UNKNOWN");
    ASSERT_TRUE(parser);
    EXPECT_FALSE(parser->open(nullptr));
    EXPECT_EQ(1, Tavemo::Baskel::getThreadError());
    EXPECT_FALSE(parser->open(dir.file("missing").c_str()));
    EXPECT_EQ(5, Tavemo::Baskel::getThreadError());
    ASSERT_TRUE(parser->open(path.c_str()));
    int32_t type = 0;
    ASSERT_TRUE(parser->getStreamType(&type));
    EXPECT_EQ(LookupComponentStreamType(STREAM_TYPE_QXAV), type);
    Collected got;
    ASSERT_TRUE(parser->start(LQFileFrameProc(&Collected::onFrame, &got)));
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(got.lock);
            if (got.ended) {
                break;
            }
        }
        std::this_thread::yield();
    }

    // The flat interface's records of the same file.
    struct Flat {
        std::vector<LQFrameInfo> frames;
        std::vector<LQIndexEntry> entries;
        std::vector<Bytes> bodies;
        std::atomic<bool> ended{false};
    } flat;
    auto cb = [](void*, LQFrameInfo* info, LQIndexEntry* entry, int, void* user) -> int {
        Flat* f = static_cast<Flat*>(user);
        if (info == nullptr) {
            f->ended = true;
            return 0;
        }
        f->frames.push_back(*info);
        f->entries.push_back(*entry);
        f->bodies.push_back(CopyOf(info->body, info->bodyLength));
        return 0;
    };
    const LQHandle h = LQ_OpenFile(path.c_str(), cb, &flat);
    ASSERT_NE(0u, h);
    while (!flat.ended) {
        std::this_thread::yield();
    }
    ASSERT_EQ(flat.frames.size(), got.maps.size());
    ASSERT_EQ(mvq.video.size(), got.maps.size());
    for (size_t i = 0; i < got.maps.size(); ++i) {
        SCOPED_TRACE(i);
        PropertyMap& m = got.maps[i];
        const LQFrameInfo& f = flat.frames[i];
        EXPECT_EQ('V', m["frametype"]);
        EXPECT_EQ(mvq.keyFrames[i] ? 1 : 2, m["framesubtype"]);
        EXPECT_EQ(6, m["streamtype"]);
        EXPECT_EQ(0, m["valid"]);
        EXPECT_EQ(f.sequence, m["frameseq"]);
        EXPECT_EQ(f.timestamp, m["timestamp"]);
        EXPECT_EQ(f.width, m["width"]);
        EXPECT_EQ(f.height, m["height"]);
        EXPECT_EQ(f.rate, m["rate"]);
        EXPECT_EQ(f.frameLength, m["framedatalen"]);
        EXPECT_EQ(f.bodyLength, m["framebodylen"]);
        EXPECT_EQ(f.body - f.frame, m["headerlen"]);
        EXPECT_EQ(flat.entries[i].frameFilePos, m["fileoffset"]);
        EXPECT_EQ(flat.entries[i].indexNumber, m["fileindex"]);
        EXPECT_EQ(flat.bodies[i], got.bodies[i]);
        EXPECT_FALSE(m.find("samplespersec"));
    }
    EXPECT_EQ(0, LQ_Close(h));

    // A frame read back by its index properties.
    PropertyMap index;
    index["fileindex"] = got.maps[3]["fileindex"];
    index["fileoffset"] = got.maps[3]["fileoffset"];
    index["headerlen"] = got.maps[3]["headerlen"];
    TSharedPtr<ILindqualData> data;
    ASSERT_TRUE(parser->getFrame(index, data));
    ASSERT_TRUE(data);
    EXPECT_EQ(mvq.video[3], CopyOf(data->getBodyData(), data->getBodyLength()));
    const size_t pos = static_cast<size_t>(index["fileoffset"]);
    EXPECT_EQ(Bytes(mvq.bytes.begin() + pos, mvq.bytes.begin() + pos + data->getFrameLength()),
              CopyOf(data->getFrameData(), data->getFrameLength()));
    EXPECT_EQ(got.maps[3]["frameseq"], index["frameseq"]);
    index["fileindex"] = 100000;
    EXPECT_FALSE(parser->getFrame(index, data));

    PropertyMap info;
    ASSERT_TRUE(parser->getFileInfo(info));
    EXPECT_EQ(static_cast<int64_t>(mvq.video.size()), info["framecount"]);
    EXPECT_EQ(static_cast<int64_t>(mvq.bytes.size()), info["filelength"]);
    int32_t percent = 0;
    EXPECT_TRUE(parser->getProgress(&percent));
    EXPECT_EQ(100, percent);
    EXPECT_TRUE(parser->setParamData("unknown", "x", 1));
    EXPECT_FALSE(parser->setParamData(nullptr, "x", 1));
    EXPECT_FALSE(parser->reserved20());
    EXPECT_EQ(0x10030010, Tavemo::Baskel::getThreadError());
    EXPECT_TRUE(parser->close());
}

TEST_F(MvqComponents, StreamComponentFramesMatchTheStreamHandle)
{
    TComPtr<ILindqual> lq = Make<ILindqual>("Lindqual", "UNKNOWN");
    ASSERT_TRUE(lq);
    int32_t type = -1;
    EXPECT_FALSE(lq->getStreamType(&type));
    EXPECT_EQ(0, type);
    EXPECT_EQ(11, Tavemo::Baskel::getThreadError());
    EXPECT_FALSE(lq->setParamData("nothing", "x", 1));

    const LQHandle h = LQ_OpenStream(1048576);
    ASSERT_NE(0u, h);
    std::vector<FrameSummary> expected;
    std::vector<PropertyMap> maps;
    std::vector<Bytes> bodies;
    for (const Bytes& block : SplitBlocks(mvq.bytes, 65536)) {
        ASSERT_EQ(0, LQ_InputData(h, block.data(), static_cast<int>(block.size())));
        LQFrameInfo info{};
        while (LQ_GetFrame(h, &info) == 0) {
            expected.push_back(Summarise(info));
        }
        ASSERT_TRUE(lq->inputData(block.data(), static_cast<int32_t>(block.size())));
        PropertyMap m;
        TSharedPtr<ILindqualData> data;
        while (lq->getFrame(m, data)) {
            maps.push_back(m);
            bodies.push_back(CopyOf(data->getBodyData(), data->getBodyLength()));
            m = PropertyMap();
        }
    }
    EXPECT_EQ(0, LQ_Close(h));
    ASSERT_TRUE(lq->getStreamType(&type));
    EXPECT_EQ(LookupComponentStreamType(STREAM_TYPE_QXAV), type);
    int64_t streamType = 0;
    ASSERT_TRUE(lq->getParam("streamtype", &streamType));
    EXPECT_EQ(6, streamType);
    ASSERT_EQ(expected.size(), maps.size());
    for (size_t i = 0; i < maps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ('V', maps[i]["frametype"]);
        EXPECT_EQ(expected[i].subType == 0 ? 1 : 2, maps[i]["framesubtype"]);
        EXPECT_EQ(expected[i].sequence, maps[i]["frameseq"]);
        EXPECT_EQ(expected[i].width, maps[i]["width"]);
        EXPECT_EQ(expected[i].body, bodies[i]);
        EXPECT_FALSE(maps[i].find("fileoffset"));
    }

    // The packet road's record of the same frames.
    ASSERT_TRUE(lq->reset());
    ASSERT_TRUE(lq->inputData(mvq.bytes.data(), static_cast<int32_t>(mvq.bytes.size())));
    LQPacketFrameInfo info{};
    std::deque<Tavemo::Memory::CPacket> packets;
    // The parser keeps its sequence across the reset: the restart shows as
    // a gap marker (validity 7) before the first frame.
    ASSERT_TRUE(lq->getFramePacket(&info, packets));
    if (info.valid == 7) {
        ASSERT_TRUE(lq->getFramePacket(&info, packets));
    }
    EXPECT_EQ(0, info.valid);
    EXPECT_EQ('V', info.frameType);
    EXPECT_EQ(1, info.subType);
    EXPECT_EQ(expected[0].width, info.width);
    EXPECT_EQ(static_cast<int32_t>(expected[0].body.size()), info.bodyLength);
    EXPECT_EQ(1, info.one);
}

}  // namespace
