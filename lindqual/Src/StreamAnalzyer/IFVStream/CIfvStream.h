// Stream parser of IFV frame data (code 140): the data is raw H.264, cut by
// the raw H.264 parser held inside.
#pragma once

#include "IStreamAnalzyer.h"
#include "StreamAnalzyer/RawStream/CRawH264Stream.h"

namespace Tavemo {
namespace Lindqual {

class CIfvStream : public IStreamAnalzyer {
public:
    int ParseData(CLogicData* input, IFrameCallBack* sink) override { return m_h264.ParseData(input, sink); }
    // The code this parser reports for its streams.
    int GetStreamType() override { return 130; }
    // The end of the input delivers the last picture, which only the next
    // picture's start would otherwise end.
    int Flush(CLogicData* input, IFrameCallBack* sink) override { return m_h264.Flush(input, sink); }

private:
    CRawH264Stream m_h264;
};

}  // namespace Lindqual
}  // namespace Tavemo
