// Program stream package of one platform: the standard layout with speech
// codecs declared as private stream types; G.711 only at 8 kHz.
#pragma once

#include "pspacket/CPSPackaging.h"

namespace Tavemo {
namespace Sorvane {

class CGaysPsPacket : public CPSPackaging {
public:
    CGaysPsPacket();

protected:
    int64_t Packet_Audio_Frame(const SVFrameInfo* frame, CSVBuffer& out, SVOutputInfo* info) override;
};

}  // namespace Sorvane
}  // namespace Tavemo
