// One track: header and media. Timescale 1000 for video and extension data,
// the sample rate for audio; the track duration is the sum of its sample
// durations.
#pragma once

#include <memory>

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_tkhd;
class CBox_mdia;

class CBox_trak : public CBox {
public:
    explicit CBox_trak(int mode);
    ~CBox_trak() override;

    void Init(int trackType, const void* info) override;
    // False before Init and when the sample could not be recorded.
    bool AddSample(int trackType, SampleInfo* sample) override;
    void SetRotation(uint32_t angle);
    void SetTrackId(uint32_t id);

    int32_t Codec() const { return m_codec; }
    uint32_t Timescale() const { return m_timescale; }
    // Duration in the media timescale, as of the last UpdateSize.
    uint64_t Duration() const { return m_duration; }
    // The same in milliseconds, truncated.
    uint64_t DurationMs() const;

protected:
    bool HasEditList() const;
    uint32_t ContentSize() override;
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_trak:WriteData error!\n"; }

private:
    int m_trackType = 0;
    int32_t m_codec = 0;
    uint32_t m_timescale = 0;
    uint64_t m_duration = 0;
    // Video: the first sample's composition offset (media timescale); an
    // edit list starts the presentation there when it is not 0.
    uint32_t m_firstCompositionOffset = 0;
    uint32_t m_primingSamples = 0;
    bool m_sampleSeen = false;
    std::unique_ptr<CBox_tkhd> m_tkhd;
    std::unique_ptr<CBox_mdia> m_mdia;
};

}  // namespace Sorvane
}  // namespace Tavemo
