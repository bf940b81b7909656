// Transport stream package of the maker's own TS target: G.711 audio too, and
// audio PES packets as private stream 1.
#pragma once

#include "tspacket/CListedTSPackage.h"

namespace Tavemo {
namespace Sorvane {

class CQxTSPackage : public CListedTSPackage {
public:
    CQxTSPackage();

protected:
    int64_t Packet_Audio_PES(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame) override;
};

}  // namespace Sorvane
}  // namespace Tavemo
