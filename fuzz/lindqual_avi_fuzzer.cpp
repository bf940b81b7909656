// The AVI stream parser over any bytes, fed in blocks as the stream road
// feeds it: alone over its input buffer, or behind a stream handle that
// judges the type first. Every frame handed out is read whole, so that a
// record pointing outside its bytes is caught; the end of the stream is
// flushed.
//
// Input: byte 0 chooses the road (bit 0: stream handle), whether the stream
// is flushed (bit 1) and whether the input is dropped halfway (bit 2, the
// handle's reset); byte 1 the block size; the rest is the stream.
#include <cstddef>
#include <cstdint>

#include "Baskel3/Log.h"
#include "CLogicData.h"
#include "IFrameCallBack.h"
#include "LindqualAPI.h"
#include "StreamAnalzyer/AVIStream/CAVIStream.h"

using namespace Tavemo::Lindqual;

namespace {

const size_t kBlockSizes[] = {1, 3, 8, 13, 100, 1000, 4096, 65536, 102400};

uint32_t g_sum = 0;

void Touch(const uint8_t* p, int n)
{
    for (int i = 0; p != nullptr && i < n; ++i) {
        g_sum += p[i];
    }
}

class ReadingSink : public IFrameCallBack {
public:
    int OnFrame(FrameRecord* frame, FrameExtRecord*) override
    {
        Touch(frame->frame, frame->frameLength);
        Touch(frame->body, frame->bodyLength);
        return 0;
    }
};

void ParseAlone(const uint8_t* data, size_t size, size_t block, bool flush, bool reset)
{
    CAVIStream parser;
    CLogicData input;
    input.Init(0);
    ReadingSink sink;
    for (size_t pos = 0; pos < size; pos += block) {
        const size_t n = size - pos < block ? size - pos : block;
        input.InputData(data + pos, static_cast<int>(n));
        parser.ParseData(&input, &sink);
        if (reset && pos < size / 2 && pos + block >= size / 2) {
            input.Clear();
        }
    }
    if (flush) {
        parser.Flush(&input, &sink);
    }
}

void DrainFrames(LQHandle handle)
{
    LQFrameInfo info{};
    while (LQ_GetFrame(handle, &info) == LQ_SUCCESS) {
        Touch(info.frame, info.frameLength);
        Touch(info.body, info.bodyLength);
        info = LQFrameInfo{};
    }
}

void ParseThroughHandle(const uint8_t* data, size_t size, size_t block, bool flush, bool reset)
{
    const LQHandle handle = LQ_OpenStream(1048576);
    if (handle == 0) {
        return;
    }
    for (size_t pos = 0; pos < size; pos += block) {
        const size_t n = size - pos < block ? size - pos : block;
        LQ_InputData(handle, data + pos, static_cast<int>(n));
        DrainFrames(handle);
        if (reset && pos < size / 2 && pos + block >= size / 2) {
            LQ_ResetStream(handle);
        }
    }
    if (flush && LQ_FlushStream(handle) == LQ_SUCCESS) {
        DrainFrames(handle);
    }
    uint8_t* remain = nullptr;
    int length = 0;
    if (LQ_GetRemainData(handle, &remain, &length) == LQ_SUCCESS) {
        Touch(remain, length);
    }
    LQ_Close(handle);
}

// What the first two bytes ask for.
struct Plan {
    bool handle;
    bool flush;
    bool reset;
    size_t block;
};

Plan ReadPlan(uint8_t mode, uint8_t blockIndex)
{
    Plan plan{(mode & 1) != 0, (mode & 2) != 0, (mode & 4) != 0,
              kBlockSizes[blockIndex % (sizeof(kBlockSizes) / sizeof(kBlockSizes[0]))]};
    // Detection judges everything buffered again on each call until it
    // knows the type: tiny blocks would only slow the handle road down.
    if (plan.handle && plan.block < 100) {
        plan.block = 100;
    }
    return plan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Damaged input is what the parser warns about: the lines would only
    // slow the run down.
    static const bool quiet = (Tavemo::Baskel::setPrintLevel(Tavemo::Baskel::LOG_NONE), true);
    (void)quiet;
    if (size >= 2) {
        const Plan plan = ReadPlan(data[0], data[1]);
        (plan.handle ? ParseThroughHandle : ParseAlone)(data + 2, size - 2, plan.block, plan.flush, plan.reset);
    }
    return 0;
}
