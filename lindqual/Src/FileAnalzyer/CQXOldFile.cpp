#include "CQXOldFile.h"

#include "StreamAnalzyer/CQXOldStream.h"

namespace Tavemo {
namespace Lindqual {

CQXOldFile::CQXOldFile() : CFileParseBase(std::unique_ptr<IStreamAnalzyer>(new CQXOldStream())) {}

int CQXOldFile::OnFrame(FrameRecord* frame, FrameExtRecord* ext)
{
    // An HB frame in a file means the file is of the HB kind, which has no
    // index of its own here: the parse ends.
    if (frame != nullptr && frame->streamType == 5) {
        Stop();
        return 0;
    }
    return CFileParseBase::OnFrame(frame, ext);
}

}  // namespace Lindqual
}  // namespace Tavemo
