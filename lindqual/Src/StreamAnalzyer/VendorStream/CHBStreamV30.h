// The HB V3.0 recording format: frames behind a 16-byte header (68 00 62 FF)
// giving the header and payload lengths, the codec and the frame kind;
// video frames carry an information block (picture size, rate, sequence,
// UTC time) and I frames may carry text blocks.
#pragma once

#include <cstdint>

#include "CStreamParseBase.h"
#include "FrameCopyList.h"

namespace Tavemo {
namespace Lindqual {

class CHBStreamV30 : public CStreamParseBase {
public:
    CHBStreamV30() = default;
    ~CHBStreamV30() override = default;

    int GetStreamType() override;

protected:
    bool IsFrameHead(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    void FillFrameInfo(CLogicData*, int, FrameRecord*, FrameExtRecord*) override {}
    bool IsFrameEnd(uint32_t) override { return true; }
    int DeliverFrame(FrameRecord* frame, FrameExtRecord* ext) override;
    void BeginParse() override;

private:
    FrameCopyList m_texts;
    bool m_skip = false;  // the frame just built is of a kind not delivered
};

}  // namespace Lindqual
}  // namespace Tavemo
