// Target converter for ASF output: target 7 (file) and 8 (stream). Video goes
// through with its timestamp; PCM (8-bit widened to 16) and AAC are carried,
// G.711 is kept at 8000 Hz and brought there from other rates, everything
// else is re-encoded (AAC by default).
#pragma once

#include <cstdint>

#include "CAudioTranscoder.h"
#include "CStreamConvBase.h"

namespace Tavemo {
namespace Veltrane {

class CASFStreamConv : public CStreamConvBase {
public:
    explicit CASFStreamConv(int targetType);

    int StreamConv(uint8_t* outBuffer, int* outLength, Lindqual::LQFrameInfo* frame) override;
    // A path opens the own file (-1 when it cannot be opened).
    int SetOutput(const char* path, int value) override;
    // Target 8: the entry's data callback and user value.
    int SetOutput(const ConvHandleEntry* entry, int value) override;
    int Finish() override;
    void DrainAudio() override;
    // No options.
    void SetParam(const char*, int64_t) override {}

private:
    void OnOutput(const SVOutputData& block, const SVOutputInfo* info) override;
    int ConvertAudio(Lindqual::LQFrameInfo& frame);

    CAudioTranscoder m_transcoder;
};

}  // namespace Veltrane
}  // namespace Tavemo
