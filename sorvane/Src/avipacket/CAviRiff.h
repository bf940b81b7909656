// The first RIFF ("AVI ") of an AVI file: header, the header list reserved at
// its fixed size, the movi list, and at its close the legacy index "idx1"
// (plus the standard indexes when the segment passed 1 GiB). It owns the
// header list, which is rewritten in place when the file is finished.
#pragma once

#include <cstdint>

#include "avipacket/CAviHdrlList.h"
#include "avipacket/CAviIdx1.h"
#include "avipacket/CAviSegment.h"

namespace Tavemo {
namespace Sorvane {

class CAviRiff : public CAviSegment {
public:
    static constexpr uint64_t kHdrlPosition = 12;
    static constexpr uint64_t kMoviListPosition = kHdrlPosition + CAviHdrlList::kListLength;  // 4116
    static constexpr uint64_t kMoviFourccPosition = kMoviListPosition + 8;                    // 4124

    explicit CAviRiff(IAviOutput& output) : CAviSegment(output) {}

    // Emits the RIFF header, the header list and an empty movi list.
    void Begin();
    // Closes the movi list (standard indexes only past 1 GiB), appends idx1
    // and rewrites the RIFF and movi list headers with their sizes.
    void Close();
    // Emits the header list again with its current values.
    void RewriteHeaderList();

    CAviHdrlList& Hdrl() { return m_hdrl; }

private:
    void OnChunk(AviStream stream, uint64_t position, uint32_t length, bool key) override;
    void EmitHeaders(uint32_t riffSize, uint32_t moviSize);

    CAviHdrlList m_hdrl;
    CAviIdx1 m_idx1;
};

}  // namespace Sorvane
}  // namespace Tavemo
