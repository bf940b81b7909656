// Helpers of the file front-end tests: a whole-file parse through the front
// end that the creator makes for a code, the index it reports, frames read
// back by index, and ffprobe's packet list of the same file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FileAnalzyer/FileParserTable.h"
#include "FileAnalzyer/IFileAnalzyer.h"
#include "FileAnalzyer/IIndexCallBack.h"
#include "LQStreamTestSupport.h"
#include "ParserMethod/StreamParserTable.h"

namespace lqtest {

class IndexCollector : public IIndexCallBack {
public:
    int OnIndex(LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord*) override
    {
        entries.push_back(*entry);
        records.push_back(*frame);
        frames.push_back(Summarise(*frame));
        return answer;
    }
    int OnParseEnd(LQFileStatistics* s) override
    {
        statistics = *s;
        ++endCalls;
        return 0;
    }
    int answer = 0;
    std::vector<LQIndexEntry> entries;
    std::vector<FrameRecord> records;  // pointers in them are stale after the call
    std::vector<FrameSummary> frames;
    LQFileStatistics statistics{};
    int endCalls = 0;
};

struct FrontEndRun {
    std::unique_ptr<IFileAnalzyer> frontEnd;
    IndexCollector index;
    int result = -1;
};

// The stream road: the type's parser alone over 1 MB blocks, then flushed;
// every frame goes to the sink.
inline void RunStreamRoad(int32_t streamType, const Bytes& data, IFrameCallBack* sink)
{
    std::unique_ptr<IStreamAnalzyer> parser = CreateStreamParser(streamType);
    EXPECT_TRUE(parser != nullptr) << streamType;
    if (!parser) {
        return;
    }
    CLogicData input;
    input.Init(0);
    parser->Init();
    for (const Bytes& block : SplitBlocks(data, 1048576)) {
        input.InputData(block.data(), static_cast<int>(block.size()));
        parser->ParseData(&input, sink);
    }
    parser->Flush(&input, sink);
}

// Indexes the file with the front end made for the code.
inline std::unique_ptr<FrontEndRun> ParseWholeFile(int32_t code, const std::string& path)
{
    std::unique_ptr<FrontEndRun> run(new FrontEndRun);
    run->frontEnd = CreateFileObject(code);
    EXPECT_TRUE(run->frontEnd != nullptr) << code;
    if (run->frontEnd) {
        LQFileHolder file = LQFileHolder::FromPath(path.c_str(), 0);
        run->result = run->frontEnd->ParseFile(file, &run->index);
    }
    return run;
}

// Every indexed frame read back by its entry.
inline std::vector<FrameSummary> ReadBack(FrontEndRun& run)
{
    std::vector<FrameSummary> out;
    for (const LQIndexEntry& e : run.index.entries) {
        FrameRecord fr{};
        const int r = run.frontEnd->GetFrameByIndex(&e, &fr, nullptr);
        EXPECT_EQ(0, r) << e.indexNumber;
        out.push_back(Summarise(fr));
    }
    return out;
}

struct ProbePacket {
    std::string mediaType;  // "video" or "audio"
    int64_t pos = -1;
    int64_t size = 0;
    bool key = false;
    double time = 0;  // pts (dts when there is none), seconds
};

inline std::vector<ProbePacket> ProbePackets(const std::string& path)
{
    std::vector<ProbePacket> out;
    const nlohmann::json j = rt::ffprobeJson(
        {"-show_packets", "-show_entries", "packet=codec_type,pos,size,flags,pts_time,dts_time", path});
    for (const auto& p : j.value("packets", nlohmann::json::array())) {
        ProbePacket pk;
        pk.mediaType = p.value("codec_type", "");
        pk.pos = std::stoll(p.value("pos", "-1"));
        pk.size = std::stoll(p.value("size", "0"));
        pk.key = p.value("flags", "").find('K') != std::string::npos;
        const std::string t = p.value("pts_time", p.value("dts_time", "0"));
        pk.time = std::stod(t == "N/A" ? p.value("dts_time", "0") : t);
        out.push_back(pk);
    }
    return out;
}

inline Bytes Slice(const Bytes& file, int64_t pos, int64_t length)
{
    if (pos < 0 || length < 0 || static_cast<uint64_t>(pos + length) > file.size()) {
        return Bytes();
    }
    return Bytes(file.begin() + pos, file.begin() + pos + length);
}

}  // namespace lqtest
