// Raw MPEG-2 video elementary stream, cut into frames at its sequence, GOP
// and picture start codes: a frame runs from its head over one picture up to
// the next of those codes.
#pragma once

#include <cstdint>

#include "CFrameHelper.h"
#include "ESParse/MPEG2ESParser.h"
#include "StreamAnalzyer/CCheckedParseBase.h"

namespace Tavemo {
namespace Lindqual {

class CRawMPEG2Stream : public CCheckedParseBase, public CFrameHelper {
public:
    CRawMPEG2Stream() = default;
    ~CRawMPEG2Stream() override = default;

    int GetStreamType() override;
    // Appends 00 00 01 B3 so that the last picture finds its end.
    int Flush(CLogicData* input, IFrameCallBack* sink) override;

protected:
    bool IsFrameHead(uint32_t code) override;
    bool IsFrameEnd(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    void FillFrameInfo(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    int DeliverFrame(FrameRecord* frame, FrameExtRecord* ext) override;

private:
    CMPEG2ESParser m_esParser;
};

}  // namespace Lindqual
}  // namespace Tavemo
