#include "tspacket/TSCodecLists.h"

#include "tspacket/CTSPackageBase.h"

namespace Tavemo {
namespace Sorvane {

bool IsSupportedBy(const TSCodecLists& lists, const SVFrameInfo* frame)
{
    if (!frame)
        return false;
    if (frame->frame_type == SV_FRAME_VIDEO)
        return InCodecList(frame->encodetype, lists.videoSupported, lists.videoSupportedCount);
    if (frame->frame_type == SV_FRAME_AUDIO)
        return InCodecList(frame->encodetype, lists.audioSupported, lists.audioSupportedCount);
    return false;
}

int CapacityOf(const TSCodecLists& lists, bool componentCodes, int32_t type, const SVCapacityEntry** list,
               int32_t* count)
{
    if (componentCodes)
        return AnswerCapacity(type, lists.videoCapacityCpp, lists.videoCapacityCppCount, lists.audioCapacityCpp,
                              lists.audioCapacityCppCount, list, count);
    return AnswerCapacity(type, lists.videoCapacity, lists.videoCapacityCount, lists.audioCapacity,
                          lists.audioCapacityCount, list, count);
}

}  // namespace Sorvane
}  // namespace Tavemo
