// Program stream package of one platform: the standard layout with G.711
// audio declared as private stream types (0x90 A-law, 0x91 mu-law).
#pragma once

#include "pspacket/CPSPackaging.h"

namespace Tavemo {
namespace Sorvane {

class CCdjfPsPacket : public CPSPackaging {
public:
    CCdjfPsPacket();
};

}  // namespace Sorvane
}  // namespace Tavemo
