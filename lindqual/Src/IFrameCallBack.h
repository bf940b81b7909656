// Sink of the frames a stream parser finds.
#pragma once

#include "FrameRecord.h"

namespace Tavemo {
namespace Lindqual {

class IFrameCallBack {
public:
    virtual ~IFrameCallBack() = default;
    // Called once per frame; the records are valid during the call only, the
    // bytes they point to until the next input of the parser's CLogicData.
    virtual int OnFrame(FrameRecord* frame, FrameExtRecord* ext) = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
