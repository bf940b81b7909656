// Base of the writers that take whole frames through InputData alone. The
// per-type input and the frame information are filled by the MVQ writer only;
// the others answer 0 there, and in Init, as none prepares anything before
// its header.
#pragma once

#include "CPackage.h"

namespace Tavemo {
namespace Sorvane {

class CFramePackage : public CPackage {
public:
    using CPackage::CPackage;

    int Init() override { return SV_OK; }
    using CPackage::InputData;
    int InputDataEx(int32_t, const SVFrameInfo*, CPacket&) override { return SV_OK; }
    int GetFrameInfo(SVPacketFrameInfo*) override { return SV_OK; }

protected:
    // The checks before a frame is packed, in this order: a frame, its bytes,
    // the output buffer (`missingBuffer` names it when it is missing, else
    // null), a size above zero, a codec IsSupported takes. SV_OK to go on, else
    // the answer for the frame: SV_ERR_PARAM (the missing pointer or the zero
    // size logged when `log`) or the logged refusal of the codec.
    int CheckFrame(const SVFrameInfo* frame, bool log, const char* missingBuffer = nullptr);
};

}  // namespace Sorvane
}  // namespace Tavemo
