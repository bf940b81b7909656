#include "tspacket/CCdjfTSPackage.h"

#include "tspacket/TSCodecLists.h"

namespace Tavemo {
namespace Sorvane {

bool CCdjfTSPackage::IsSupported(const SVFrameInfo* frame) { return IsSupportedBy(kG711TsCodecLists, frame); }

int CCdjfTSPackage::GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return CapacityOf(kG711TsCodecLists, false, type, list, count);
}

int CCdjfTSPackage::GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return CapacityOf(kG711TsCodecLists, true, type, list, count);
}

}  // namespace Sorvane
}  // namespace Tavemo
