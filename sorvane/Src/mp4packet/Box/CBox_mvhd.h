// Movie header: creation times, the movie timescale (1000) and duration, and
// the next free track ID. Written as version 1 (64-bit times) only when a
// time or the duration does not fit in 32 bits.
#pragma once

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_mvhd : public CBox {
public:
    explicit CBox_mvhd(int mode);

    static constexpr uint32_t kTimescale = 1000;

    void SetNextTrackId(uint32_t id) { m_nextTrackId = id; }
    // `time` in seconds since 1970.
    void SetCreationTime(uint32_t time);
    void SetDuration(uint64_t milliseconds) { m_duration = milliseconds; }

protected:
    uint32_t ContentSize() override;
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_mvhd:WriteData error!\n"; }

private:
    bool NeedsVersion1() const;

    uint64_t m_creationTime;
    uint64_t m_modificationTime;
    uint64_t m_duration = 0;
    uint32_t m_nextTrackId = 1;
};

// The 3x3 transformation matrix of movie and track headers, 16.16 and 2.30
// fixed point; the identity by default.
struct Mp4Matrix {
    int32_t v[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
};
uint32_t PutMatrix(CSVBuffer& buffer, const Mp4Matrix& matrix);

}  // namespace Sorvane
}  // namespace Tavemo
