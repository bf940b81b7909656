// Base of the stream parsers whose frames start with a recognisable 32-bit
// head code. The default ParseData slides a 4-byte window over the input,
// lets the derived parser build a frame at every head, and hands complete
// frames to the sink. A frame that is not complete yet stays in the input,
// from its head on, for the next call.
#pragma once

#include <cstdint>

#include "CLogicData.h"
#include "FrameRecord.h"
#include "IFrameCallBack.h"
#include "IStreamAnalzyer.h"

namespace Tavemo {
namespace Lindqual {

class CStreamParseBase : public IStreamAnalzyer {
public:
    CStreamParseBase() = default;
    ~CStreamParseBase() override = default;

    // 6 for a null input or sink; otherwise the answer of the final SetIndex.
    int ParseData(CLogicData* input, IFrameCallBack* sink) override;

protected:
    // `code` holds the last four bytes read, the oldest in the top byte; true
    // when they begin a frame. Only windows of four real input bytes are
    // tested.
    virtual bool IsFrameHead(uint32_t code) = 0;
    // Parses the header at `start` (the first byte of the head) into the
    // records, which arrive cleared. Sets frameLength, body, bodyLength, frame
    // and validity (FRAME_LENGTH_UNKNOWN when the header does not tell the
    // length); false when the data do not reach far enough yet.
    virtual bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) = 0;
    // Completes a frame of validity 0 (codec parameters, times).
    virtual void FillFrameInfo(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) = 0;
    // True when `code` is the code that follows a frame of unknown length.
    virtual bool IsFrameEnd(uint32_t code) = 0;
    // Hands the frame to the sink; the sink's answer (0 without a sink).
    virtual int DeliverFrame(FrameRecord* frame, FrameExtRecord* ext);
    virtual void BeginParse() {}
    // frameLength = end - start - 3 (`end` is the last byte of the end code,
    // so the frame stops right before the code); answers it.
    virtual int SetFrameLength(int start, uint32_t code, int end, FrameRecord* frame);
    virtual void EndParse() {}
    // Finds the end code after a frame of unknown length and sets its length.
    virtual bool FindFrameEnd(CLogicData* input, int start, FrameRecord* frame);

    IFrameCallBack* m_pSink = nullptr;  // null until ParseData runs
    uint32_t m_headCode = 0;            // for derived parsers: the head their IsFrameHead matched
};

}  // namespace Lindqual
}  // namespace Tavemo
