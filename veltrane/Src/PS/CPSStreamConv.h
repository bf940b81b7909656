// Target converter for MPEG program stream output and its variants (targets
// 1 "ps", 4 "gdps", 5 "gaysps", 21 and 22 "qxps", 23 "cdjfps"). Video goes
// through as it is; audio by variant: the standard and QX variants keep AAC
// and MPEG audio layer II and re-encode the rest to layer II, the gays and
// cdjf variants turn PCM and G.711 into G.711 at 8000 Hz, the gd variant
// passes every audio frame.
#pragma once

#include <cstdint>

#include "CAudioTranscoder.h"
#include "CDebugCopy.h"
#include "CStreamConvBase.h"

namespace Tavemo {
namespace Veltrane {

class CPSStreamConv : public CStreamConvBase {
public:
    explicit CPSStreamConv(int targetType);

    int StreamConv(uint8_t* outBuffer, int* outLength, Lindqual::LQFrameInfo* frame) override;
    // Mode 1: path of an own file; then the packager's header call.
    int SetOutput(const char* path, int mode) override;
    // Mode 0: data, frame data callback and user value of the entry; mode 2:
    // offset and frame data callback and user value. Then the header call.
    int SetOutput(const ConvHandleEntry* entry, int mode) override;
    int SetOutputCallback(OffsetDataCallback callback, void* user) override;
    // Tailer, then the own file is closed.
    int Finish() override;
    void DrainAudio() override;
    // "target_bitrate" (kept only), "write_enable"; others to the transcoder.
    void SetParam(const char* name, int64_t value) override;

    int32_t targetBitRate() const { return m_targetBitRate; }

private:
    void OnOutput(const SVOutputData& block, const SVOutputInfo* info) override;
    int HeaderCall();
    int ConvertVideo(Lindqual::LQFrameInfo& frame);
    int ConvertAudio(Lindqual::LQFrameInfo& frame);
    int SendOne(const Lindqual::LQFrameInfo& frame, const SVFrameInfo& prepared, bool withSequence);
    int SendTranscoded(Lindqual::LQFrameInfo& frame, const SVFrameInfo& prepared, const TranscodeOutput& output,
                       int transcoderResult, bool arrivingFields, int32_t channels, int32_t bits, int32_t timestamp,
                       int32_t rate);
    int PrepareG711(Lindqual::LQFrameInfo& frame, TranscodeOutput& output, bool& unchanged);
    void SetG711Settings();

    int64_t m_previousAudioSequence = 0;
    int64_t m_previousVideoSequence = 0;
    int32_t m_targetBitRate = 0;
    CDebugCopy m_debugCopy;
    CAudioTranscoder m_transcoder;
};

}  // namespace Veltrane
}  // namespace Tavemo
