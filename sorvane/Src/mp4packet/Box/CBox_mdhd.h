// Media header: the track's own timescale (1000 for video, the sample rate
// for audio) and its duration in it. Version 1 only when the duration or a
// time does not fit in 32 bits (audio at 48 kHz passes that after a day).
#pragma once

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_mdhd : public CBox {
public:
    explicit CBox_mdhd(int mode);

    void Init(int trackType, const void* info) override;
    void SetDuration(uint64_t duration) { m_duration = duration; }
    uint32_t Timescale() const { return m_timescale; }

protected:
    uint32_t ContentSize() override;
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_mdhd:WriteData error!\n"; }

private:
    bool NeedsVersion1() const;

    uint64_t m_creationTime;
    uint64_t m_modificationTime;
    uint32_t m_timescale = 0;
    uint64_t m_duration = 0;
};

// The media timescale of a track: 1000 for video and extension data, the
// sample rate for audio.
uint32_t TrackTimescale(int trackType, const void* info);

}  // namespace Sorvane
}  // namespace Tavemo
