/*
 * Answers a codec query by storing the address and count of the matching list, without copying, so
 * the arrays must outlive the answer. Any other type gets SV_ERR_PARAM and leaves the outputs
 * untouched.
 */
#include "CapacityAnswer.h"

#include "SVLog.h"

namespace Tavemo {
namespace Sorvane {

int AnswerCapacity(int32_t type, const SVCapacityEntry* video, int32_t videoCount, const SVCapacityEntry* audio,
                   int32_t audioCount, const SVCapacityEntry** list, int32_t* count)
{
    if (!list || !count)
        return SV_ERR_PARAM;
    if (type == SV_CAPACITY_VIDEO) {
        *list = video;
        *count = videoCount;
        return SV_OK;
    }
    if (type == SV_CAPACITY_AUDIO) {
        *list = audio;
        *count = audioCount;
        return SV_OK;
    }
    SV_LOG_WARN("Unknow capacity type.\n");
    return SV_ERR_PARAM;
}

}  // namespace Sorvane
}  // namespace Tavemo
