// The FLV stream parser over any bytes, fed in blocks as the stream road
// feeds it: directly, or through a stream handle that judges the type or is
// told it. Every frame handed out is read whole, so that a record pointing
// outside its bytes is caught.
//
// Input: byte 0 chooses the road (bits 0-1: 0 or 3 the parser itself, 1 a
// handle that detects the type of a stream made to begin with "FLV", 2 a
// handle opened as FLV), bit 2 a flush at the end,
// bit 3 the stream fed a second time after a flush; byte 1 the block size;
// the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Baskel3/Log.h"
#include "CLogicData.h"
#include "IFrameCallBack.h"
#include "LindqualAPI.h"
#include "StreamAnalzyer/FLVStream/CFlvStream.h"
#include "StreamTypeCode.h"

using namespace Tavemo::Lindqual;

namespace {

const size_t kBlockSizes[] = {1, 7, 11, 15, 100, 1000, 4096, 102400};
// Detection rescans everything buffered on each call: with blocks of a few
// bytes every run would be slow, so they are only used without it.
constexpr size_t kMinDetectBlock = 188;

uint32_t g_sum = 0;

void Touch(const uint8_t* p, int n)
{
    for (int i = 0; p != nullptr && i < n; ++i)
        g_sum += p[i];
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

struct Road {
    virtual ~Road() = default;
    virtual void Input(const uint8_t* data, size_t n) = 0;
    virtual void Flush() = 0;
};

struct ParserRoad : Road {
    void Input(const uint8_t* data, size_t n) override
    {
        input.InputData(data, static_cast<int>(n));
        parser.ParseData(&input, &sink);
    }
    void Flush() override { parser.Flush(&input, &sink); }

    CFlvStream parser;
    CLogicData input;
    ReadingSink sink;
};

struct HandleRoad : Road {
    explicit HandleRoad(bool detect)
        : handle(detect ? LQ_OpenStream(1048576) : LQ_OpenStreamWithType(STREAM_TYPE_FLV, 1048576))
    {
    }
    ~HandleRoad() override { LQ_Close(handle); }
    void Input(const uint8_t* data, size_t n) override
    {
        LQ_InputData(handle, data, static_cast<int>(n));
        Drain();
    }
    void Flush() override
    {
        if (LQ_FlushStream(handle) == LQ_SUCCESS)
            Drain();
        uint8_t* remain = nullptr;
        int length = 0;
        if (LQ_GetRemainData(handle, &remain, &length) == LQ_SUCCESS)
            Touch(remain, length);
    }
    void Drain()
    {
        LQFrameInfo info{};
        while (LQ_GetFrame(handle, &info) == LQ_SUCCESS) {
            Touch(info.frame, info.frameLength);
            Touch(info.body, info.bodyLength);
            info = LQFrameInfo{};
        }
    }

    LQHandle handle;
};

void FeedAll(Road& road, const uint8_t* data, size_t size, size_t block)
{
    for (size_t pos = 0; pos < size; pos += block)
        road.Input(data + pos, size - pos < block ? size - pos : block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // Damaged input is what the parser warns about: the lines would only
    // slow the run down.
    static const bool quiet = (Tavemo::Baskel::setPrintLevel(Tavemo::Baskel::LOG_NONE), true);
    (void)quiet;
    const uint8_t mode = data[0];
    const int kind = mode & 3;
    size_t block = kBlockSizes[data[1] % (sizeof kBlockSizes / sizeof kBlockSizes[0])];
    if (kind == 1 && block < kMinDetectBlock)
        block = kMinDetectBlock;
    data += 2;
    size -= 2;
    // Detection is to land on this parser (the others it could choose have
    // harnesses of their own): the stream begins as an FLV file does.
    std::vector<uint8_t> flv;
    if (kind == 1 && size >= 3) {
        flv.assign(data, data + size);
        std::memcpy(flv.data(), "FLV", 3);
        data = flv.data();
    }

    std::unique_ptr<Road> road;
    if (kind == 1 || kind == 2)
        road = std::make_unique<HandleRoad>(kind == 1);
    else
        road = std::make_unique<ParserRoad>();
    FeedAll(*road, data, size, block);
    if ((mode & 0x08) != 0) {
        road->Flush();
        FeedAll(*road, data, size, block);
    }
    if ((mode & 0x04) != 0)
        road->Flush();
    return 0;
}
