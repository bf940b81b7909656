// Transport stream package of the standard TS target: H.264, H.265, MPEG-4
// Visual and MPEG-2 video with AAC or MPEG audio.
#pragma once

#include "tspacket/CListedTSPackage.h"

namespace Tavemo {
namespace Sorvane {

class CStdTSPackage : public CListedTSPackage {
public:
    CStdTSPackage();
};

}  // namespace Sorvane
}  // namespace Tavemo
