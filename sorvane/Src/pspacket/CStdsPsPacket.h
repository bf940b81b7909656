// Program stream package of the standard PS target: H.264, H.265, MPEG-4
// Visual, MPEG-2 video and codec 11, with AAC or MPEG audio.
#pragma once

#include "pspacket/CPSPackaging.h"

namespace Tavemo {
namespace Sorvane {

class CStdsPsPacket : public CPSPackaging {
public:
    CStdsPsPacket();
};

}  // namespace Sorvane
}  // namespace Tavemo
