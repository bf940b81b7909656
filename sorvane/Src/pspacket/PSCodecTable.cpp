#include "pspacket/PSCodecTable.h"

#include "SVLog.h"

namespace Tavemo {
namespace Sorvane {

namespace {

bool InList(PSList<int32_t> list, int32_t code)
{
    for (size_t i = 0; i < list.count; ++i)
        if (list.items[i] == code)
            return true;
    return false;
}

}  // namespace

uint8_t PSStreamTypeOf(PSList<PSStreamTypeRow> rows, int32_t encodetype)
{
    for (size_t i = 0; i < rows.count; ++i)
        if (rows.items[i].encodetype == encodetype)
            return rows.items[i].streamType;
    return 0;
}

bool PSIsSupported(const PSCodecTable& table, const SVFrameInfo* frame)
{
    if (!frame)
        return false;
    if (frame->frame_type == SV_FRAME_VIDEO)
        return InList(table.videoSupported, frame->encodetype);
    if (frame->frame_type == SV_FRAME_AUDIO)
        return InList(table.audioSupported, frame->encodetype);
    return false;
}

int PSCapacity(const PSCodecTable& table, bool componentCodes, int32_t type, const SVCapacityEntry** list,
               int32_t* count)
{
    PSList<SVCapacityEntry> chosen{};
    if (type == SV_CAPACITY_VIDEO) {
        chosen = componentCodes ? table.videoCapacityCpp : table.videoCapacity;
    } else if (type == SV_CAPACITY_AUDIO) {
        chosen = componentCodes ? table.audioCapacityCpp : table.audioCapacity;
    } else {
        SV_LOG_WARN("Unknow capacity type.\n");
        return SV_ERR_PARAM;
    }
    if (!list || !count)
        return SV_ERR_PARAM;
    *list = chosen.items;
    *count = static_cast<int32_t>(chosen.count);
    return SV_OK;
}

}  // namespace Sorvane
}  // namespace Tavemo
