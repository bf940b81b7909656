// Writer of the seek area at the start of the Segment: a SeekHead with three
// Seek entries (Info, Tracks, Cues, in this order) and a Void element that
// fills the area to its fixed length. Positions are 8 bytes, relative to the
// Segment data start, so the SeekHead keeps its length when it is rewritten
// with the final positions.
#pragma once

#include "mkvpacket/CBasicatom.h"

namespace Tavemo {
namespace Sorvane {

class CMetaseekBox : public CBasicatom {
public:
    static constexpr uint64_t kAreaLength = 500;

    void SetPositions(uint64_t info, uint64_t tracks, uint64_t cues);
    // SeekHead and Void: the whole area.
    uint64_t Write(std::vector<uint8_t>& out) override;
    uint64_t GetSize() const override { return kAreaLength; }
    // The SeekHead alone.
    uint64_t WriteBody(std::vector<uint8_t>& out) override;

private:
    uint64_t m_info = 0;
    uint64_t m_tracks = 0;
    uint64_t m_cues = 0;
};

}  // namespace Sorvane
}  // namespace Tavemo
