// Time-to-sample table: runs of (sample count, duration) in the media
// timescale. Video durations come from the frame rate (1000 / rate ms, the
// fraction carried so that 30 fps gives 33, 33, 34), audio durations from the
// samples in each codec frame. Where a picture's own decoding time leaves the
// counted one by more than the rounding of a millisecond (a gap, a rate
// changed while recording, a clock that stamps on arrival), and where an audio
// frame's leaves it by more than a step and a half (a gap), the sample before
// it lasts until it.
#pragma once

#include <utility>
#include <vector>

#include "mp4packet/Box/CBox.h"
#include "packaging/FrameTimeFollower.h"

namespace Tavemo {
namespace Sorvane {

class CBox_stts : public CBox {
public:
    explicit CBox_stts(int mode);

    void Init(int trackType, const void* info) override;
    // Makes sure the next AddSample cannot fail.
    bool Reserve();
    bool AddSample(int trackType, SampleInfo* sample) override;
    // Sum of all durations: the track duration in the media timescale.
    uint64_t Total() const { return m_total; }

protected:
    uint32_t ContentSize() override;
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_stts:WriteData error!\n"; }

private:
    // Starts a new run when `delta` differs from the current one.
    void SetDelta(uint32_t delta);
    // Makes the last sample `by` ms longer (shorter when negative, at least 1).
    void StretchLastSample(int64_t by);

    int m_trackType = 0;
    int32_t m_codec = 0;
    uint32_t m_channels = 1;
    uint32_t m_sampleRate = 0;  // audio: the timescale
    uint32_t m_priming = 0;     // audio: encoder priming samples ahead of the presentation
    std::vector<std::pair<uint32_t, uint32_t>> m_runs;  // finished runs
    uint32_t m_count = 0;                               // samples in the current run
    uint32_t m_delta = 0;                               // duration of the current run
    uint64_t m_total = 0;
    double m_carry = 0.0;
    FrameTimeFollower m_follower;
};

}  // namespace Sorvane
}  // namespace Tavemo
