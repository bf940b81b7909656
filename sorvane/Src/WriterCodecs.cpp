/*
 * Answers a writer's questions about codecs from its rows. Taken is the one place that decides
 * acceptance; Takes and PsStreamType build on it, while Capacity hands out lists prepared at
 * compile time.
 */
#include "WriterCodecs.h"

#include "CapacityAnswer.h"

namespace Tavemo {
namespace Sorvane {

const WriterCodec* WriterCodecs::Taken(int32_t kind, int32_t code) const
{
    // A row that is merely listed is passed over, and the search goes on to later rows.
    for (size_t i = 0; i < count; ++i)
        if (rows[i].kind == kind && rows[i].code == code && (rows[i].use & kCodecTaken) != 0)
            return &rows[i];
    return nullptr;
}

bool WriterCodecs::Takes(const SVFrameInfo* frame) const
{
    if (!frame || (frame->frame_type != SV_FRAME_VIDEO && frame->frame_type != SV_FRAME_AUDIO))
        return false;
    return Takes(frame->frame_type, frame->encodetype);
}

int WriterCodecs::Capacity(bool componentCodes, int32_t type, const SVCapacityEntry** list, int32_t* count) const
{
    const int c = componentCodes ? 1 : 0;
    return AnswerCapacity(type, lists[c][0], counts[c][0], lists[c][1], counts[c][1], list, count);
}

uint8_t WriterCodecs::PsStreamType(int32_t kind, int32_t code) const
{
    const WriterCodec* row = Taken(kind, code);
    if (!row)
        return 0;
    // The writer's own value wins over the codec table's.
    if (row->psStreamType != 0)
        return row->psStreamType;
    const Media::CodecDescriptor* codec = Media::FindCodec(kind, code);
    return codec ? codec->psStreamType : 0;
}

}  // namespace Sorvane
}  // namespace Tavemo
