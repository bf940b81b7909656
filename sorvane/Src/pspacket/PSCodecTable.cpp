/*
 * Answers what a program stream package can pack by looking it up in the constant table the caller
 * passes in. Nothing is stored here: the functions pick lists out of that table and leave the
 * frame check and the capacity answer to shared helpers.
 */
#include "pspacket/PSCodecTable.h"

#include "CapacityAnswer.h"

namespace Tavemo {
namespace Sorvane {

uint8_t PSStreamTypeOf(PSList<PSStreamTypeRow> rows, int32_t encodetype)
{
    // The first matching row wins; an empty list falls through to 0.
    for (size_t i = 0; i < rows.count; ++i)
        if (rows.items[i].encodetype == encodetype)
            return rows.items[i].streamType;
    return 0;
}

bool PSIsSupported(const PSCodecTable& table, const SVFrameInfo* frame)
{
    return TakesCodec(frame, table.videoSupported.items, table.videoSupported.count, table.audioSupported.items,
                      table.audioSupported.count);
}

int PSCapacity(const PSCodecTable& table, bool componentCodes, int32_t type, const SVCapacityEntry** list,
               int32_t* count)
{
    const PSList<SVCapacityEntry>& video = componentCodes ? table.videoCapacityCpp : table.videoCapacity;
    const PSList<SVCapacityEntry>& audio = componentCodes ? table.audioCapacityCpp : table.audioCapacity;
    return AnswerCapacity(type, video.items, static_cast<int32_t>(video.count), audio.items,
                          static_cast<int32_t>(audio.count), list, count);
}

}  // namespace Sorvane
}  // namespace Tavemo
