// Track header: track ID, duration in the movie timescale, volume, the
// transformation matrix (rotation) and the display size.
#pragma once

#include "mp4packet/Box/CBox.h"
#include "mp4packet/Box/CBox_mvhd.h"

namespace Tavemo {
namespace Sorvane {

class CBox_tkhd : public CBox {
public:
    explicit CBox_tkhd(int mode);

    void Init(int trackType, const void* info) override;
    void SetTrackId(uint32_t id) { m_trackId = id; }
    void SetDuration(uint64_t milliseconds) { m_duration = milliseconds; }
    // Rotation in degrees, clockwise as players show it.
    void SetRotation(uint32_t angle);
    const Mp4Matrix& Matrix() const { return m_matrix; }

protected:
    uint32_t ContentSize() override;
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_tkhd:WriteData error!\n"; }

private:
    bool NeedsVersion1() const;

    uint32_t m_flags = 0;
    uint64_t m_creationTime = 0;
    uint64_t m_modificationTime = 0;
    uint32_t m_trackId = 0;
    uint64_t m_duration = 0;
    uint32_t m_volume = 0;
    Mp4Matrix m_matrix;
    uint32_t m_width = 0;   // 16.16
    uint32_t m_height = 0;  // 16.16
};

}  // namespace Sorvane
}  // namespace Tavemo
