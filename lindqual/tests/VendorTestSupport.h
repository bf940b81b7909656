// Shared by the tests of the recorder vendors' parsers: the ffmpeg-made
// elementary frames they wrap, a sink that keeps copies of what a parser
// hands out, block-wise parsing, detection through a stream handle, and the
// remux-file tool with the per-picture digests of what it writes.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LQStreamTestSupport.h"
#include "ParserMethod/StreamParserTable.h"
#include "VendorFormatWriters.h"
#include "VendorTestSources.h"

namespace vendortest {
namespace support {

using namespace lqtest;
using vendortest::SourceFrame;

struct Got {
    FrameRecord rec{};
    Bytes frame;  // the whole frame, header included
    Bytes body;
    bool hasExt = false;
    FrameExtRecord ext{};  // pointers cleared; the bytes they named follow
    Bytes signature;
    Bytes customData;
    Bytes userData;
};

class RecordSink : public IFrameCallBack {
public:
    int OnFrame(FrameRecord* frame, FrameExtRecord* ext) override
    {
        Got g;
        g.rec = *frame;
        g.frame = CopyOf(frame->frame, frame->frameLength);
        g.body = CopyOf(frame->body, frame->bodyLength);
        g.rec.body = nullptr;
        g.rec.frame = nullptr;
        // Where the start codes are, a hint for the packagers, is left out
        // with the pointers: a parser may list them for one cut of the input
        // and not for another.
        g.rec.startCodes = StartCodeList{};
        if (ext != nullptr) {
            g.hasExt = true;
            g.ext = *ext;
            g.signature = CopyOf(ext->digtalsignatureencdecptr, ext->digtalsignatureencdeclen);
            g.customData = CopyOf(ext->customData, ext->customData != nullptr ? ext->customKind : 0);
            g.userData = CopyOf(ext->userData, ext->userDataLength);
            g.ext.digtalsignatureencdecptr = nullptr;
            g.ext.customData = nullptr;
            g.ext.userData = nullptr;
        }
        frames.push_back(g);
        return 0;
    }
    std::vector<Got> frames;
};

struct ParseRun {
    std::vector<Got> frames;
    int held = 0;  // bytes the input still holds at the end (before a flush)
};

// Feeds the blocks to the parser of the type; with `flush`, then flushes it
// (the end of the recording).
inline ParseRun ParseBlocks(int32_t type, const Bytes& data, const std::vector<size_t>& sizes, bool flush = false)
{
    std::unique_ptr<IStreamAnalzyer> parser = CreateStreamParser(type);
    EXPECT_TRUE(parser != nullptr) << type;
    ParseRun run;
    if (!parser) {
        return run;
    }
    CLogicData input;
    input.Init(0);
    RecordSink sink;
    size_t pos = 0;
    size_t i = 0;
    while (pos < data.size()) {
        const size_t n = std::min(sizes[i++ % sizes.size()], data.size() - pos);
        input.InputData(data.data() + pos, static_cast<int>(n));
        parser->ParseData(&input, &sink);
        pos += n;
    }
    run.held = input.GetSize();
    if (flush) {
        EXPECT_EQ(0, parser->Flush(&input, &sink));
    }
    run.frames = sink.frames;
    return run;
}

inline ParseRun ParseWhole(int32_t type, const Bytes& data, bool flush = false)
{
    return ParseBlocks(type, data, {data.size()}, flush);
}

using vendortest::Frames;
using vendortest::GetSources;
using vendortest::Sources;

// Frames whose body is one of the source frames, whole and valid.
inline size_t IntactFrames(const std::vector<Got>& got, const std::vector<SourceFrame>& frames)
{
    size_t n = 0;
    for (const SourceFrame& f : frames) {
        n += std::any_of(got.begin(), got.end(), [&](const Got& g) {
            return g.rec.validity == 0 && g.rec.frameType == (f.video ? 1 : 2) && g.body == f.payload;
        });
    }
    return n;
}


inline int32_t Detect(const Bytes& data)
{
    const HandleRun run = FeedNewHandle(SplitBlocks(data, 65536));
    return run.streamType;
}


using vendortest::RemuxFileTool;
using vendortest::VideoFrameMd5;

}  // namespace support
}  // namespace vendortest
