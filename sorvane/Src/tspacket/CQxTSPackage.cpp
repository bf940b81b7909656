/*
 * Takes frames by the G.711 codec lists and sends audio PES packets under stream id 0xBD instead
 * of the base's 0xC0.
 */
#include "tspacket/CQxTSPackage.h"

#include "tspacket/TSCodecLists.h"

namespace Tavemo {
namespace Sorvane {

CQxTSPackage::CQxTSPackage() : CListedTSPackage(kG711TsCodecs) {}

int64_t CQxTSPackage::Packet_Audio_PES(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame)
{
    // private_stream_1, without data_alignment_indicator
    return PackPes(dst, dstLen, 0xBD, 0x80, false, frame, false);
}

}  // namespace Sorvane
}  // namespace Tavemo
