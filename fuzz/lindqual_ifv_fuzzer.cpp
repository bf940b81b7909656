// The IFV file front end over any bytes as a whole file, and the IFV stream
// parser over the same bytes in blocks. Byte 0: bit 0 lets the sink decline
// frames after the first few; bits 1-3 choose the stream road's block size.
#include "CLogicData.h"
#include "FrontEndFuzzSupport.h"
#include "IFrameCallBack.h"
#include "StreamAnalzyer/IFVStream/CIfvStream.h"

namespace {

class ReadingSink : public Tavemo::Lindqual::IFrameCallBack {
public:
    int OnFrame(Tavemo::Lindqual::FrameRecord* frame, Tavemo::Lindqual::FrameExtRecord*) override
    {
        frontend_fuzz::Touch(frame->frame, frame->frameLength);
        frontend_fuzz::Touch(frame->body, frame->bodyLength);
        return 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const size_t kBlocks[8] = {1, 7, 48, 100, 1000, 4096, 65536, 102400};
    if (size < 1) {
        return 0;
    }
    frontend_fuzz::IndexAndReadBack(Tavemo::Lindqual::STREAM_TYPE_IFV, data + 1, size - 1, (data[0] & 1) ? 2 : -1);
    Tavemo::Lindqual::CIfvStream parser;
    Tavemo::Lindqual::CLogicData input;
    input.Init(0);
    ReadingSink sink;
    const size_t block = kBlocks[(data[0] >> 1) & 7];
    for (size_t pos = 1; pos < size; pos += block) {
        const size_t n = size - pos < block ? size - pos : block;
        input.InputData(data + pos, static_cast<int>(n));
        parser.ParseData(&input, &sink);
    }
    parser.Flush(&input, &sink);
    return 0;
}
