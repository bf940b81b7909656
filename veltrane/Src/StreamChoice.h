// The one stream of a kind that an output carries, of a source that may hold
// several streams of that kind, told apart by their frames' stream number
// (`macurchannel`): a camera's main and sub stream, a recording's second
// audio track. The frames of the other streams are left out, and counted so.
#pragma once

#include <cstdint>

#include "LQFrameInfo.h"

namespace Tavemo {
namespace Veltrane {

class StreamChoice {
public:
    // Whether the frame belongs to the stream kept. The first frame asked
    // about fixes it for the conversion's life, unless `firstListedKept`
    // (the source numbers its streams in the order it lists them, and tells
    // how many there are, `matotalchannels`): then it is stream 0, the first
    // listed, also where another stream's frames come first.
    bool Accept(const Lindqual::LQFrameInfo& frame, bool firstListedKept)
    {
        if (!m_chosen) {
            if (firstListedKept && frame.matotalchannels > 1 && frame.macurchannel != 0)
                return false;
            m_chosen = true;
            m_stream = frame.macurchannel;
            return true;
        }
        return frame.macurchannel == m_stream;
    }

private:
    bool m_chosen = false;
    uint8_t m_stream = 0;
};

}  // namespace Veltrane
}  // namespace Tavemo
