#include "CQXOldFile.h"

#include "StreamAnalzyer/CQXOldStream.h"

namespace Tavemo {
namespace Lindqual {

CQXOldFile::CQXOldFile() : CFileParseBase(std::unique_ptr<IStreamAnalzyer>(new CQXOldStream())) {}

int CQXOldFile::OnFrame(FrameRecord* frame, FrameExtRecord* ext)
{
    // An HB frame in a file means the file is of the HB kind, which has no
    // index of its own here: the parse ends.
    if (frame != nullptr && frame->streamType == STREAM_TYPE_HB) {
        Stop();
        return 0;
    }
    // Frames cut before a sub-parser is chosen reach here together after the
    // scan of their input: each takes the positions recorded with it, not
    // those of the input's last frame.
    int64_t bodyPos = 0;
    int64_t framePos = 0;
    auto* stream = static_cast<CQXOldStream*>(Parser());
    if (frame != nullptr && stream->GetStreamType() == 0 && stream->ListedPositions(frame, &bodyPos, &framePos)) {
        LQIndexEntry entry{};
        entry.bodyFilePos = bodyPos + SliceOffset();
        entry.frameFilePos = framePos + SliceOffset();
        UpdateStatistics(*frame);
        return IndexAndReport(&entry, frame, ext);
    }
    return CFileParseBase::OnFrame(frame, ext);
}

}  // namespace Lindqual
}  // namespace Tavemo
