// The "DONGYANG" recording format: H.264 NAL units, each behind a 16-bit
// little-endian length (start code included) and two further bytes. Units
// are collected into pictures; a picture goes out when a later unit starts
// the next one, the last one at the end of the stream (Flush).
#pragma once

#include <cstdint>

#include "CFrameHelper.h"
#include "CStreamParseBase.h"
#include "FrameCopyList.h"
#include "StreamAnalzyer/VendorStream/H264PictureCollector.h"

namespace Tavemo {
namespace Lindqual {

class CDongYangStream : public CStreamParseBase, public CFrameHelper {
public:
    CDongYangStream() = default;
    ~CDongYangStream() override = default;

    int ParseData(CLogicData* input, IFrameCallBack* sink) override;
    int GetStreamType() override;
    // A slice unit of its own behind the input ends the last picture; 0.
    int Flush(CLogicData* input, IFrameCallBack* sink) override;

protected:
    bool IsFrameHead(uint32_t code) override { return code == 1; }
    bool BuildFrame(CLogicData*, int, FrameRecord*, FrameExtRecord*) override { return false; }
    void FillFrameInfo(CLogicData*, int, FrameRecord*, FrameExtRecord*) override {}
    bool IsFrameEnd(uint32_t code) override { return code == 1; }

private:
    H264PictureCollector m_collector;
    FrameCopyList m_copies;
    int m_resume = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
