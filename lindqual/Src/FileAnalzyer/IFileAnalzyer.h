// The interface of every file front end: index a whole file (or a slice of
// it) on the caller's thread, then read frames back by index.
#pragma once

#include <cstdint>

#include "CLQSmartPtr.h"
#include "FrameRecord.h"
#include "IFileManipulate.h"
#include "LQAnnouncedStreams.h"
#include "LQFileIndex.h"

namespace Tavemo {
namespace Lindqual {

class IIndexCallBack;

typedef CLQSmartPtr<IFileManipulate> LQFileHolder;

class IFileAnalzyer {
public:
    virtual ~IFileAnalzyer() = default;

    virtual int ParseFile(LQFileHolder& file, IIndexCallBack* sink) = 0;
    virtual int ParseSlice(LQFileHolder& file, IIndexCallBack* sink, int64_t offset, int64_t length) = 0;
    // Plain read of a value the parsing thread writes.
    virtual int GetProgress(int* percent) = 0;
    // The frame bytes stay valid until the next call; not for two threads
    // at once.
    virtual int GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) = 0;
    // Ends a running parse after the current block.
    virtual void Stop() = 0;
    virtual int GetFrameByNumber(int number, LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext) = 0;
    virtual int GetIndexCount(int filterMask, int* count) = 0;
    virtual int GetIndexList(int filterMask, LQIndexEntry* entries, FrameRecord* frames, int maxCount,
                             int* count) = 0;
    // The streams the file's header or track list announced; false where it
    // announces none (or has not been read yet). Written by the indexing.
    virtual bool GetAnnouncedStreams(LQAnnouncedStreams* /*out*/) const { return false; }
    virtual int SetKey(int /*keyType*/, const void* /*data*/, int /*length*/) { return 0; }
};

}  // namespace Lindqual
}  // namespace Tavemo
