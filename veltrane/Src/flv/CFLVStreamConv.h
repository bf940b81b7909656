// Target converter for FLV output: target 6 (file, header rewritten at the
// end) and 9 (stream). Video goes through unchanged; audio is carried as AAC
// or as G.711 at 8000 Hz mono, everything else is re-encoded (AAC unless
// options choose otherwise).
#pragma once

#include <cstdint>

#include "CAudioTranscoder.h"
#include "CStreamConvBase.h"

namespace Tavemo {
namespace Veltrane {

class CFLVStreamConv : public CStreamConvBase {
public:
    explicit CFLVStreamConv(int targetType);

    int StreamConv(uint8_t* outBuffer, int* outLength, Lindqual::LQFrameInfo* frame) override;
    // A path opens the own file (-1 when it cannot be opened).
    int SetOutput(const char* path, int value) override;
    // Target 9: the entry's data callback, offset callback and user value.
    int SetOutput(const ConvHandleEntry* entry, int value) override;
    int Finish() override;
    void DrainAudio() override;
    // Every name goes to the audio transcoder.
    void SetParam(const char* name, int64_t value) override;

private:
    void OnOutput(const SVOutputData& block, const SVOutputInfo* info) override;
    int ConvertAudio(Lindqual::LQFrameInfo& frame);

    CAudioTranscoder m_transcoder;
};

}  // namespace Veltrane
}  // namespace Tavemo
