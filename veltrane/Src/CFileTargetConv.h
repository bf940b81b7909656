// What the AVI, ASF and FLV converters share: a file target and a stream target,
// the header as the first output, video carried unchanged, an audio
// transcoder with its default settings (no options), and blocks routed by
// target: the stream target's data callback, the file target's offset
// callback, else the own file.
#pragma once

#include <cstdint>

#include "CAudioTranscoder.h"
#include "CStreamConvBase.h"

namespace Tavemo {
namespace Veltrane {

class CFileTargetConv : public CStreamConvBase {
public:
    int StreamConv(uint8_t* outBuffer, int* outLength, Lindqual::LQFrameInfo* frame) override;
    // A path opens the own file (-1 when it cannot be opened).
    int SetOutput(const char* path, int value) override;
    // The stream target: the entry's data callback and user value.
    int SetOutput(const ConvHandleEntry* entry, int value) override;
    int Finish() override;
    void DrainAudio() override;
    // No options.
    void SetParam(const char*, int64_t) override {}

protected:
    struct Setup {
        int32_t streamTarget;
        bool videoTimestamp;  // video records carry the frame's timestamp
        bool noSinkFails;     // a block with no sink to take it fails the call
    };
    CFileTargetConv(int targetType, int32_t kind, const Setup& setup);

    virtual int ConvertAudio(Lindqual::LQFrameInfo& frame) = 0;
    void OnOutput(const SVOutputData& block, const SVOutputInfo* info) override;

    CAudioTranscoder m_transcoder;

private:
    Setup m_setup;
};

}  // namespace Veltrane
}  // namespace Tavemo
