// Helpers of the stream-road tests: samples made by ffmpeg, feeding a stream
// parser or a stream handle block by block, and comparable frame summaries.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CLogicData.h"
#include "IFrameCallBack.h"
#include "IStreamAnalzyer.h"
#include "LindqualAPI.h"
#include "TestSupport.h"

namespace lqtest {

using Bytes = std::vector<uint8_t>;
namespace rt = remuxel_test;
using namespace Tavemo::Lindqual;

// What a test compares of a frame: its fields and its bytes.
struct FrameSummary {
    int32_t frameType = 0;
    int32_t subType = 0;
    int32_t encodeType = 0;
    int32_t streamType = 0;
    int32_t sequence = 0;
    int32_t validity = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rate = 0;
    int32_t samplespersec = 0;
    Bytes frame;
    Bytes body;

    bool operator==(const FrameSummary& o) const
    {
        return frameType == o.frameType && subType == o.subType && encodeType == o.encodeType &&
               streamType == o.streamType && sequence == o.sequence && validity == o.validity &&
               width == o.width && height == o.height && rate == o.rate && samplespersec == o.samplespersec &&
               frame == o.frame && body == o.body;
    }
};

inline std::ostream& operator<<(std::ostream& os, const FrameSummary& f)
{
    return os << "{type " << f.frameType << " sub " << f.subType << " enc " << f.encodeType << " stream "
              << f.streamType << " seq " << f.sequence << " valid " << f.validity << " " << f.width << "x"
              << f.height << " rate " << f.rate << " frame " << f.frame.size() << " body " << f.body.size() << "}";
}

inline Bytes CopyOf(const uint8_t* p, int32_t length)
{
    return (p != nullptr && length > 0) ? Bytes(p, p + length) : Bytes();
}

inline FrameSummary Summarise(const FrameRecord& fr)
{
    FrameSummary s;
    s.frameType = fr.frameType;
    s.subType = fr.subType;
    s.encodeType = fr.encodeType;
    s.streamType = fr.streamType;
    s.sequence = fr.sequence;
    s.validity = fr.validity;
    s.width = fr.width;
    s.height = fr.height;
    s.rate = fr.rate;
    s.samplespersec = fr.samplespersec;
    s.frame = CopyOf(fr.frame, fr.frameLength);
    s.body = CopyOf(fr.body, fr.bodyLength);
    return s;
}

inline FrameSummary Summarise(const LQFrameInfo& fi)
{
    FrameSummary s;
    s.frameType = fi.frameType;
    s.subType = fi.subType;
    s.encodeType = fi.encodeType;
    s.streamType = fi.streamType;
    s.sequence = fi.sequence;
    s.validity = fi.validity;
    s.width = fi.width;
    s.height = fi.height;
    s.rate = fi.rate;
    s.samplespersec = fi.samplespersec;
    s.frame = CopyOf(fi.frame, fi.frameLength);
    s.body = CopyOf(fi.body, fi.bodyLength);
    return s;
}

// Sink that copies every frame it is handed.
class FrameCollector : public IFrameCallBack {
public:
    int OnFrame(FrameRecord* frame, FrameExtRecord* /*ext*/) override
    {
        frames.push_back(Summarise(*frame));
        return 0;
    }
    std::vector<FrameSummary> frames;
};

inline std::vector<Bytes> SplitBlocks(const Bytes& data, size_t block)
{
    std::vector<Bytes> out;
    for (size_t pos = 0; pos < data.size(); pos += block) {
        const size_t n = std::min(block, data.size() - pos);
        out.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(pos),
                         data.begin() + static_cast<std::ptrdiff_t>(pos + n));
    }
    return out;
}

// Runs a parser over the blocks as the engine would: one input call per
// block, the frames copied as they come.
inline std::vector<FrameSummary> ParseAlone(IStreamAnalzyer& parser, const std::vector<Bytes>& blocks)
{
    CLogicData input;
    input.Init(0);
    FrameCollector sink;
    for (const Bytes& block : blocks) {
        EXPECT_EQ(0, input.InputData(block.data(), static_cast<int>(block.size())));
        parser.ParseData(&input, &sink);
    }
    return sink.frames;
}

// What a stream handle gave for a sequence of blocks.
struct HandleRun {
    std::vector<int> results;  // LQ_InputData answer per block
    int streamType = 0;
    std::vector<FrameSummary> frames;
};

// Blocks of the sizes given, in turn, cut from data.
inline std::vector<Bytes> SplitBlocks(const Bytes& data, const std::vector<size_t>& sizes)
{
    std::vector<Bytes> out;
    size_t turn = 0;
    for (size_t pos = 0; pos < data.size(); ++turn) {
        const size_t n = std::min(sizes[turn % sizes.size()], data.size() - pos);
        out.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(pos),
                         data.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    }
    return out;
}

// Feeds the blocks through LQ_InputData (or, with readIntoHandle, written
// into the room LQ_GetInputSpace lends, twice the block, and committed),
// fetching every frame after each block (frames are valid until the next
// input).
inline HandleRun FeedHandle(LQHandle handle, const std::vector<Bytes>& blocks, bool readIntoHandle = false)
{
    HandleRun run;
    for (const Bytes& block : blocks) {
        const int length = static_cast<int>(block.size());
        if (readIntoHandle) {
            uint8_t* room = LQ_GetInputSpace(handle, 2 * length);
            EXPECT_NE(nullptr, room);
            if (room == nullptr) {
                break;
            }
            std::memcpy(room, block.data(), block.size());
            run.results.push_back(LQ_CommitInput(handle, length));
        } else {
            run.results.push_back(LQ_InputData(handle, block.data(), length));
        }
        LQFrameInfo info{};
        while (LQ_GetFrame(handle, &info) == 0) {
            run.frames.push_back(Summarise(info));
            info = LQFrameInfo{};
        }
    }
    LQ_GetStreamType(handle, &run.streamType);
    return run;
}

inline HandleRun FeedNewHandle(const std::vector<Bytes>& blocks, int streamType = 0, bool readIntoHandle = false)
{
    const LQHandle handle = streamType == 0 ? LQ_OpenStream(1048576) : LQ_OpenStreamWithType(streamType, 1048576);
    EXPECT_NE(0u, handle);
    HandleRun run = FeedHandle(handle, blocks, readIntoHandle);
    EXPECT_EQ(0, LQ_Close(handle));
    return run;
}

// A file made by ffmpeg from lavfi sources; empty when ffmpeg failed.
inline Bytes MakeSample(const rt::TempDir& dir, const std::string& name, const std::vector<std::string>& args)
{
    const std::string path = dir.file(name);
    std::vector<std::string> all = args;
    all.push_back(path);
    if (!rt::ffmpeg(all)) {
        return Bytes();
    }
    return rt::readFile(path);
}

// Input arguments of the small test pictures and tones the samples are made of.
inline std::vector<std::string> VideoSource(double seconds, const std::string& size = "176x144", int rate = 25)
{
    return {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=" + std::to_string(rate) + ":duration=" +
                                     std::to_string(seconds)};
}

inline std::vector<std::string> AudioSource(double seconds, int rate = 8000)
{
    return {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" +
                                     std::to_string(seconds)};
}

inline std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace lqtest
