// Transport stream package of one vendor's TS target: the standard layout,
// also carrying G.711 audio (private stream types 0x90 and 0x91).
#pragma once

#include "tspacket/CListedTSPackage.h"

namespace Tavemo {
namespace Sorvane {

class CCdjfTSPackage : public CListedTSPackage {
public:
    CCdjfTSPackage();
};

}  // namespace Sorvane
}  // namespace Tavemo
