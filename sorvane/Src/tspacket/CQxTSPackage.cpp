#include "tspacket/CQxTSPackage.h"

#include "tspacket/TSCodecLists.h"

namespace Tavemo {
namespace Sorvane {

bool CQxTSPackage::IsSupported(const SVFrameInfo* frame) { return IsSupportedBy(kG711TsCodecLists, frame); }

int CQxTSPackage::GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return CapacityOf(kG711TsCodecLists, false, type, list, count);
}

int CQxTSPackage::GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return CapacityOf(kG711TsCodecLists, true, type, list, count);
}

int64_t CQxTSPackage::Packet_Audio_PES(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame)
{
    // private_stream_1, without data_alignment_indicator
    return PackPes(dst, dstLen, 0xBD, 0x80, false, frame, false);
}

}  // namespace Sorvane
}  // namespace Tavemo
