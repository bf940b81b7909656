// The frame index of a file: one entry and frame record per indexed frame in
// file order, the extension records of MVQ key frames, and lookups by number
// and by file position. Every operation takes the index lock, so the caller's
// thread may look up while the indexing thread adds.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "CLQMutex.h"
#include "FrameRecord.h"
#include "LQFileIndex.h"

namespace Tavemo {
namespace Lindqual {

class CIndexList {
public:
    CIndexList() = default;
    virtual ~CIndexList() = default;
    CIndexList(const CIndexList&) = delete;
    CIndexList& operator=(const CIndexList&) = delete;

    // Stores the frame with the next index number (written into `entry`).
    // 6 for a validity that is not indexed (only 0, 4, 8 and 13 are); 13
    // when memory fails.
    int AddFrame(LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext);
    // As AddFrame, and also keeps a frame of validity 2 (FRAME_LENGTH_UNKNOWN):
    // the audio file front ends mark so a last frame that the end of the file
    // cuts short, indexed with the bytes that are there.
    int AddFrameOrCut(LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext);
    // 6 for null outputs; 14 before any frame was added; 17 for a number
    // not in the index. `ext` may be null.
    int GetEntry(int64_t number, LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext);
    int GetEntryByPosition(int64_t frameFilePos, LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext);
    // The entries that pass the LQIndexFilter mask. 0 (6 for a null count).
    int GetCount(int filterMask, int* count);
    // Copies the first min(count, maxCount) passing entries and/or records
    // (either array may be null). 6 when fewer were copied.
    int GetList(int filterMask, LQIndexEntry* entries, FrameRecord* frames, int maxCount, int* count);
    // Forgets every entry.
    void Clear();
    // Whether a frame passes the LQIndexFilter mask.
    static bool Passes(const FrameRecord& frame, int filterMask);

    // Number not in the index.
    static constexpr int kNotInIndex = 17;

private:
    struct Item {
        LQIndexEntry entry;
        FrameRecord frame;
    };

    int Store(LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext);
    static bool IsMvqVideo(const FrameRecord& frame);
    static bool IsKeyKind(int subType);
    int CountLocked(int filterMask) const;

    std::vector<Item> m_items;
    std::vector<FrameExtRecord> m_ext;
    int64_t m_extCount = 0;  // advances for every key-kind frame, stored or not
    std::map<int64_t, int64_t> m_byPosition;  // frame file position -> number
    std::map<int64_t, int64_t> m_extOf;       // number -> position in m_ext
    bool m_allocated = false;
    CLQMutex m_lock;
};

}  // namespace Lindqual
}  // namespace Tavemo
