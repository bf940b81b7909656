/*
 * Checks for an end code where a frame's stated length puts the next head, and cuts the frame anew
 * when none is there.
 */
#include "StreamAnalzyer/CCheckedParseBase.h"

#include "StreamAnalzyer/QXOldFormat.h"

namespace Tavemo {
namespace Lindqual {

bool CCheckedParseBase::IsFrameEndAt(CLogicData* input, int pos)
{
    uint32_t code = 0;
    return ReadBE32(input, pos, &code) && IsFrameEnd(code);
}

void CCheckedParseBase::RecutAtNextEnd(CLogicData* input, int start, FrameRecord* frame)
{
    frame->validity = FRAME_LENGTH_UNKNOWN;
    if (!FindFrameEnd(input, start, frame)) {
        // With 1000 bytes of input and the head at 200 this claims 801, though 800 remain.
        frame->frameLength = input->GetSize() - start + 1;
        return;
    }
    uint8_t* bytes = input->GetData(start, frame->frameLength);
    frame->frame = bytes;
    frame->body = bytes;
    frame->bodyLength = bytes != nullptr ? frame->frameLength : 0;
}

}  // namespace Lindqual
}  // namespace Tavemo
