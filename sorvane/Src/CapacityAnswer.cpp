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

bool InCodecList(int32_t encodetype, const int32_t* list, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (list[i] == encodetype)
            return true;
    return false;
}

bool TakesCodec(const SVFrameInfo* frame, const int32_t* video, size_t videoCount, const int32_t* audio,
                size_t audioCount)
{
    if (!frame)
        return false;
    if (frame->frame_type == SV_FRAME_VIDEO)
        return InCodecList(frame->encodetype, video, videoCount);
    if (frame->frame_type == SV_FRAME_AUDIO)
        return InCodecList(frame->encodetype, audio, audioCount);
    return false;
}

}  // namespace Sorvane
}  // namespace Tavemo
