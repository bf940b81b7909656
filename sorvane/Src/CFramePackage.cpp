/*
 * Screens a frame before it is packed, going from pointers to size to codec so that later checks
 * can read what earlier ones proved present.
 */
#include "CFramePackage.h"

#include "SVLog.h"

namespace Tavemo {
namespace Sorvane {

int CFramePackage::CheckFrame(const SVFrameInfo* frame, bool log, const char* missingBuffer)
{
    const char* missing = nullptr;
    if (!frame)
        missing = "pFrame";
    else if (!frame->frame_pointer)
        missing = "pFrame->frame_pointer";
    else if (missingBuffer)
        missing = missingBuffer;
    if (missing) {
        if (log)
            SV_LOG_NULL(missing);
        return SV_ERR_PARAM;
    }
    if (frame->frame_size == 0) {
        if (log)
            SV_LOG_ZERO("pFrame->frame_size");
        return SV_ERR_PARAM;
    }
    // This refusal is logged by RefuseEncodeType even when `log` is false.
    if (!IsSupported(frame))
        return RefuseEncodeType(*frame);
    return SV_OK;
}

}  // namespace Sorvane
}  // namespace Tavemo
