// Target converter for WAV files (target 20 "wav"): PCM, G.711 and AAC
// frames go unchanged into the data chunk; the packager writes the header
// first and patches its sizes at the end. Video frames are left out.
#pragma once

#include <cstdint>

#include "CStreamConvBase.h"

namespace Tavemo {
namespace Veltrane {

class CWAVStreamConv : public CStreamConvBase {
public:
    explicit CWAVStreamConv(int targetType);

    int StreamConv(uint8_t* outBuffer, int* outLength, Lindqual::LQFrameInfo* frame) override;
    // A path: the own file on it (created or truncated), -1 when that fails.
    // The header is started once a sink exists (the path or an offset callback).
    int SetOutput(const char* path, int value) override;
    int SetOutput(const ConvHandleEntry*, int) override { return 0; }
    // The tailer (final sizes patched into the header), then the own file closes.
    int Finish() override;
    void SetParam(const char*, int64_t) override {}

private:
    void OnOutput(const SVOutputData& block, const SVOutputInfo* info) override;

    bool m_headerStarted = false;
};

}  // namespace Veltrane
}  // namespace Tavemo
