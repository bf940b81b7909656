// Writer of the Tracks element: WriteId gives the Tracks ID, WriteBody one
// TrackEntry from the description set last. The Matroska packager keeps one
// writer per track and a third one for the Tracks ID.
#pragma once

#include "mkvpacket/CBasicatom.h"

namespace Tavemo {
namespace Sorvane {

class CTracks : public CBasicatom {
public:
    // Tracks ID and 8-byte size in front of the entries.
    static constexpr uint64_t kHeaderLength = 12;

    void SetTrackInfo(const MkvTrackInfo& info) override;
    // The whole Tracks element: its header and the accumulated entries.
    uint64_t GetSize() const override { return m_length + kHeaderLength; }
    uint64_t WriteId(std::vector<uint8_t>& out) override;
    uint64_t WriteBody(std::vector<uint8_t>& out) override;

    bool HasTrack() const { return m_present; }
    // Bytes of the TrackEntry for the description set last.
    uint64_t EntryLength() const;

private:
    MkvTrackInfo m_info;
    bool m_present = false;
};

}  // namespace Sorvane
}  // namespace Tavemo
