// Parser base for frame formats whose header gives a length that is checked
// against the next frame head: when the head is not where the length says,
// the frame is re-cut up to the next end code the scan finds.
#pragma once

#include "CStreamParseBase.h"

namespace Tavemo {
namespace Lindqual {

class CCheckedParseBase : public CStreamParseBase {
protected:
    // The four bytes at `pos` form a code that IsFrameEnd accepts.
    bool IsFrameEndAt(CLogicData* input, int pos);

    // Gives the frame validity 2 and re-cuts it at the next end code after
    // its head: frame and body then cover the bytes from the head up to that
    // code. When the code is not in the input yet the frame claims one byte
    // more than the input holds, so the scan keeps it for the next input.
    void RecutAtNextEnd(CLogicData* input, int start, FrameRecord* frame);
};

}  // namespace Lindqual
}  // namespace Tavemo
