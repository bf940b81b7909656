// Sink of the frames a file front end indexes (the file engine).
#pragma once

#include "FrameRecord.h"
#include "LQFileIndex.h"

namespace Tavemo {
namespace Lindqual {

class IIndexCallBack {
public:
    virtual ~IIndexCallBack() = default;
    // One call per indexed frame; records and frame bytes are valid during
    // the call only. `ext` may be null.
    virtual int OnIndex(LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) = 0;
    // Once at the end of a whole-file parse.
    virtual int OnParseEnd(LQFileStatistics* statistics) = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
