// Frame descriptions of the packaging components turned into SVFrameInfo:
// a property map of named values, or a packet frame record, both in the
// parsing library's component codes, mapped to the internal codes.
#pragma once

#include <cstdint>
#include <vector>

#include "Component/PropertyMap.h"
#include "SVPacketFrameInfo.h"
#include "SVRecords.h"

namespace Tavemo {
namespace Sorvane {

// Most entries a slice/block layout may have: far beyond any picture's block
// grid, small enough that outside values cannot ask for a huge allocation.
constexpr int64_t kMaxBlockEntries = 65536;

// A frame read from a property map, with the storage of its block list.
struct ComponentFrame {
    SVFrameInfo frame{};
    std::vector<SVBlockEntry> blocks;
};

// Component code -> internal code.
int32_t FrameTypeFromComponent(int64_t code);
int32_t SubTypeFromComponent(int64_t code);
int32_t EncodeTypeFromComponent(int64_t code);
uint8_t StatusFromComponent(int64_t code);

// Fills out->frame (zeroed first; size set, no payload) from the properties.
// "frametype", "framesubtype" and "encodetype" are always read (and so added
// when missing); the others only when present. False for a slice layout that
// is negative or larger than kMaxBlockEntries.
bool FrameFromProperties(Component::PropertyMap& props, ComponentFrame* out);

// FrameFromProperties with the frame's bytes; a negative length counts as 0.
bool FrameFromInput(const uint8_t* data, int32_t length, Component::PropertyMap& props, ComponentFrame* out);

// A zeroed SVFrameInfo from a packet frame record; size and payload pointer
// stay 0, the payload travels in packets.
SVFrameInfo FrameFromPacketRecord(const SVPacketFrameInfo& in);

}  // namespace Sorvane
}  // namespace Tavemo
