// Transport stream package of one vendor's TS target: the standard layout,
// also carrying G.711 audio (private stream types 0x90 and 0x91).
#pragma once

#include "tspacket/CTSPackageBase.h"

namespace Tavemo {
namespace Sorvane {

class CCdjfTSPackage : public CTSPackageBase {
public:
    bool IsSupported(const SVFrameInfo* frame) override;
    int GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count) override;
    int GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count) override;

};

}  // namespace Sorvane
}  // namespace Tavemo
