// Target converter for AVI output: target 13 (file) and 14 (stream). Video
// and audio go through unchanged, except Opus, which is re-encoded (AAC by
// default).
#pragma once

#include <cstdint>

#include "CAudioTranscoder.h"
#include "CStreamConvBase.h"

namespace Tavemo {
namespace Veltrane {

class CAVIStreamConv : public CStreamConvBase {
public:
    explicit CAVIStreamConv(int targetType);

    int StreamConv(uint8_t* outBuffer, int* outLength, Lindqual::LQFrameInfo* frame) override;
    // A path opens the own file (-1 when it cannot be opened).
    int SetOutput(const char* path, int value) override;
    // Target 14: the entry's data callback and user value.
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
