// An OpenDML extension segment ("RIFF" "AVIX" with one movi list) that takes
// the chunks once the file has passed 1 GiB; its standard indexes close its
// movi list and are listed in the streams' super indexes.
#pragma once

#include <cstdint>

#include "avipacket/CAviSegment.h"

namespace Tavemo {
namespace Sorvane {

class CAviXRiff : public CAviSegment {
public:
    static constexpr uint32_t kHeaderLength = 24;

    explicit CAviXRiff(IAviOutput& output) : CAviSegment(output) {}

    // Starts a segment at the absolute `start` with an empty movi list.
    void Begin(uint64_t start);
    // Appends the standard indexes and rewrites the segment header with its sizes.
    void Close();

private:
    void EmitHeader();
};

}  // namespace Sorvane
}  // namespace Tavemo
