// Shared part of the harnesses that feed one stream parser: logging is
// silenced once, and every frame handed out is read whole (frame and body),
// so that a record pointing outside its bytes is caught.
#pragma once

#include <cstdint>

#include "Baskel3/Log.h"
#include "CLogicData.h"
#include "IFrameCallBack.h"

namespace stream_road_fuzz {

using namespace Tavemo::Lindqual;

inline uint32_t& Sum()
{
    static uint32_t sum = 0;
    return sum;
}

inline void Quiet()
{
    static const bool quiet = (Tavemo::Baskel::setPrintLevel(Tavemo::Baskel::LOG_NONE), true);
    (void)quiet;
}

class ReadingSink : public IFrameCallBack {
public:
    int OnFrame(FrameRecord* frame, FrameExtRecord*) override
    {
        for (int i = 0; frame->frame != nullptr && i < frame->frameLength; ++i) {
            Sum() += frame->frame[i];
        }
        for (int i = 0; frame->body != nullptr && i < frame->bodyLength; ++i) {
            Sum() += frame->body[i];
        }
        return 0;
    }
};

}  // namespace stream_road_fuzz
