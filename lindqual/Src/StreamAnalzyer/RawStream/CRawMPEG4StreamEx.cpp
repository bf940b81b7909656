#include "StreamAnalzyer/RawStream/CRawMPEG4StreamEx.h"

namespace Tavemo {
namespace Lindqual {

namespace {
constexpr int kAudioHeaderLengthEx = 16;
}

bool CRawMPEG4StreamEx::BuildAudioFrame(CLogicData* input, int start, FrameRecord* frame)
{
    return BuildAudioFrameWithHeader(input, start, kAudioHeaderLengthEx, frame);
}

bool CRawMPEG4StreamEx::IsCodeAt(CLogicData* /*input*/, int /*start*/, int /*offset*/)
{
    return true;
}

}  // namespace Lindqual
}  // namespace Tavemo
