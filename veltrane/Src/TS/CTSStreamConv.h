// Target converter for MPEG transport stream output (targets 0 "ts", 24
// "cdjfts", 26 "tzdzts", 28 "qxts"). Video of every code goes through as it
// is; AAC and MPEG audio layer II go through, other audio is re-encoded to
// layer II (targets 0 and 26) or to G.711 A-law at 8000 Hz (24 and 28).
#pragma once

#include <cstdint>

#include "CMpegStreamConv.h"

namespace Tavemo {
namespace Veltrane {

class CTSStreamConv : public CMpegStreamConv {
public:
    explicit CTSStreamConv(int targetType);

    // Mode 1: path of an own file (created or truncated).
    int SetOutput(const char* path, int mode) override;
    // Mode 0: the entry's data callback, frame data callback and user value;
    // mode 2: its offset callback, frame data callback and user value.
    int SetOutput(const ConvHandleEntry* entry, int mode) override;
    // The tailer only; the own file stays open until the converter goes.
    int Finish() override;
    // "package_ts_timestamp_base" (pending until the next frame), "write_enable";
    // other names go to the audio transcoder.
    void SetParam(const char* name, int64_t value) override;
    // "package_ts_timestamp_base": the stored base while pending, else -1.
    int64_t GetParam(const char* name) override;

private:
    int ConvertFrame(Lindqual::LQFrameInfo& frame) override;
    int ConvertAudio(Lindqual::LQFrameInfo& frame, SVFrameInfo& prepared) override;
    // ownTimes: the stream's own sequence and timestamp; else channels, sample
    // width and channel bytes.
    int SendAudio(const Lindqual::LQFrameInfo& frame, const SVFrameInfo& prepared, bool ownTimes) override;
    int Deliver(const SVFrameInfo& frame) override { return PackFrame(frame); }
    bool WriterTakesVideo(int32_t code) const override;
    // The targets that carry audio as G.711 keep AAC, layer II and G.711 at
    // 8000 Hz and make G.711 A-law of the rest.
    int32_t AnnouncedAudioCode(const Lindqual::LQAnnouncedStreams& streams) const override;
    // Frames wait at the start (HoldOrPack) for the standard and CDJF
    // targets, so that the first program map lists every stream.
    int PackFrame(const SVFrameInfo& frame);
    // Declares both streams, so that the first program map, written with
    // the first frame that was held, lists both.
    void BothKindsCame(const SVFrameInfo& first, const SVFrameInfo& other) override;

    uint32_t m_previousAudioSequence = 0;
    uint32_t m_timestampBase = 0;
    bool m_timestampBasePending = false;
};

}  // namespace Veltrane
}  // namespace Tavemo
