// The raw MPEG-4 parser as the HB recorders' format carries it: the private
// audio frames have a 16-byte header, and the bytes behind a frame are not
// checked for a following head.
#pragma once

#include "StreamAnalzyer/RawStream/CRawMPEG4Stream.h"

namespace Tavemo {
namespace Lindqual {

class CRawMPEG4StreamEx : public CRawMPEG4Stream {
public:
    CRawMPEG4StreamEx() = default;
    ~CRawMPEG4StreamEx() override = default;

protected:
    bool BuildAudioFrame(CLogicData* input, int start, FrameRecord* frame) override;
    bool IsCodeAt(CLogicData* input, int start, int offset) override;
};

}  // namespace Lindqual
}  // namespace Tavemo
