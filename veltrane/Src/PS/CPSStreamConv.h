// Target converter for MPEG program stream output and its variants (targets
// 1 "ps", 4 "gdps", 5 "gaysps", 21 and 22 "qxps", 23 "cdjfps"). Video goes
// through as it is; audio by variant: the standard and QX variants keep AAC
// and MPEG audio layer II and re-encode the rest to layer II, the gays and
// cdjf variants turn PCM and G.711 into G.711 at 8000 Hz, the gd variant
// passes every audio frame.
#pragma once

#include <cstdint>

#include "CMpegStreamConv.h"

namespace Tavemo {
namespace Veltrane {

class CPSStreamConv : public CMpegStreamConv {
public:
    explicit CPSStreamConv(int targetType);

    // Mode 1: path of an own file; then the packager's header call.
    int SetOutput(const char* path, int mode) override;
    // Mode 0: data, frame data callback and user value of the entry; mode 2:
    // offset and frame data callback and user value. Then the header call.
    int SetOutput(const ConvHandleEntry* entry, int mode) override;
    // Tailer, then the own file is closed.
    int Finish() override;
    void DrainAudio() override;
    // "target_bitrate" (kept only), "write_enable"; others to the transcoder.
    void SetParam(const char* name, int64_t value) override;

    int32_t targetBitRate() const { return m_targetBitRate; }

private:
    int HeaderCall();
    int ConvertFrame(Lindqual::LQFrameInfo& frame) override;
    int ConvertVideo(Lindqual::LQFrameInfo& frame);
    int ConvertAudio(Lindqual::LQFrameInfo& frame, SVFrameInfo& prepared) override;
    // ownTimes: with the frame's sequence.
    int SendAudio(const Lindqual::LQFrameInfo& frame, const SVFrameInfo& prepared, bool ownTimes) override;
    int Deliver(const SVFrameInfo& frame) override { return PackFrame(frame); }
    bool WriterTakesVideo(int32_t code) const override;
    // Frames wait at the start of the standard target (HoldOrPack).
    int PackFrame(const SVFrameInfo& frame);
    int PrepareG711(Lindqual::LQFrameInfo& frame, TranscodeOutput& output, bool& unchanged);
    // Sends the frame as G.711 (PrepareG711), each re-encoded frame described
    // by `arriving`.
    int SendG711(Lindqual::LQFrameInfo& frame, const SVFrameInfo& prepared, TranscodeOutput& output,
                 const ArrivingFields& arriving);

    int64_t m_previousAudioSequence = 0;
    int64_t m_previousVideoSequence = 0;
    int32_t m_targetBitRate = 0;
};

}  // namespace Veltrane
}  // namespace Tavemo
