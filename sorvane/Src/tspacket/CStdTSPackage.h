// Transport stream package of the standard TS target: H.264, H.265, MPEG-4
// Visual and MPEG-2 video with AAC or MPEG audio.
#pragma once

#include "tspacket/CTSPackageBase.h"

namespace Tavemo {
namespace Sorvane {

class CStdTSPackage : public CTSPackageBase {
public:
    bool IsSupported(const SVFrameInfo* frame) override;
    int GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count) override;
    int GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count) override;

};

}  // namespace Sorvane
}  // namespace Tavemo
