// Shared driver of the harnesses over the recorder vendors' stream parsers:
// one parser of a family, chosen by the input, runs over the rest of the
// input fed in blocks, alone over its input buffer (then flushed) or behind
// a stream handle. Every frame handed out is read whole, so that a record
// pointing outside its bytes is caught.
//
// Input: byte 0 chooses the parser (its value modulo the family) and, with
// bit 7, the stream handle road; byte 1 the block size; the rest is the
// stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Baskel3/Log.h"
#include "FuzzTouch.h"
#include "CLogicData.h"
#include "IFrameCallBack.h"
#include "LindqualAPI.h"
#include "ParserMethod/StreamParserTable.h"
#include "StreamTypeCode.h"

namespace vendor_family_fuzz {

using namespace Tavemo::Lindqual;

using fuzz_touch::Sum;
using fuzz_touch::Touch;

class ReadingSink : public IFrameCallBack {
public:
    int OnFrame(FrameRecord* frame, FrameExtRecord* ext) override
    {
        Touch(frame->frame, frame->frameLength);
        Touch(frame->body, frame->bodyLength);
        if (ext != nullptr) {
            Touch(ext->userData, ext->userDataLength);
        }
        return 0;
    }
};

inline void ParseAlone(int32_t type, const uint8_t* data, size_t size, size_t block)
{
    std::unique_ptr<IStreamAnalzyer> parser = CreateStreamParser(type);
    if (!parser) {
        return;
    }
    CLogicData input;
    input.Init(0);
    ReadingSink sink;
    for (size_t pos = 0; pos < size; pos += block) {
        const size_t n = size - pos < block ? size - pos : block;
        input.InputData(data + pos, static_cast<int>(n));
        parser->ParseData(&input, &sink);
    }
    parser->Flush(&input, &sink);
}

inline void ParseThroughHandle(int32_t type, const uint8_t* data, size_t size, size_t block)
{
    const LQHandle handle = LQ_OpenStreamWithType(type, 1048576);
    if (handle == 0) {
        return;
    }
    for (size_t pos = 0; pos < size; pos += block) {
        const size_t n = size - pos < block ? size - pos : block;
        LQ_InputData(handle, data + pos, static_cast<int>(n));
        LQFrameInfo info{};
        while (LQ_GetFrame(handle, &info) == LQ_SUCCESS) {
            Touch(info.frame, info.frameLength);
            Touch(info.body, info.bodyLength);
            info = LQFrameInfo{};
        }
    }
    LQ_Close(handle);
}

template <size_t N>
int Run(const int32_t (&types)[N], const uint8_t* data, size_t size)
{
    static const bool quiet = (Tavemo::Baskel::setPrintLevel(Tavemo::Baskel::LOG_NONE), true);
    (void)quiet;
    static const size_t kBlockSizes[] = {1, 3, 8, 13, 100, 1000, 4096, 65536};
    if (size < 2) {
        return 0;
    }
    const int32_t type = types[(data[0] & 0x7F) % N];
    const size_t block = kBlockSizes[data[1] % (sizeof(kBlockSizes) / sizeof(kBlockSizes[0]))];
    if ((data[0] & 0x80) != 0) {
        ParseThroughHandle(type, data + 2, size - 2, block < 100 ? 100 : block);
    } else {
        ParseAlone(type, data + 2, size - 2, block);
    }
    return 0;
}

}  // namespace vendor_family_fuzz
