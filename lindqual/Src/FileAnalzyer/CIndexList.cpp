#include "CIndexList.h"

#include <cstring>
#include <new>

#include "LQErrorCode.h"
#include "StreamTypeCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {
constexpr size_t kFirstCapacity = 1024;


template <class T>
void ReserveDoubling(std::vector<T>& v)
{
    if (v.size() == v.capacity()) {
        v.reserve(v.capacity() < kFirstCapacity ? kFirstCapacity : v.capacity() * 2);
    }
}
}  // namespace

bool CIndexList::IsMvqVideo(const FrameRecord& frame)
{
    return frame.frameType == FRAME_TYPE_VIDEO &&
           (frame.streamType == STREAM_TYPE_QXAV || frame.streamType == STREAM_TYPE_SVC);
}

// Sub types that carry their own extension record: I frames and the MVQ
// key-frame kinds (8, 18, 19, 20).
bool CIndexList::IsKeyKind(int subType)
{
    return Media::CarriesExtensionRecord(subType);
}

bool CIndexList::Passes(const FrameRecord& frame, int filterMask)
{
    if (filterMask == LQ_INDEX_ALL) {
        return true;
    }
    switch (frame.frameType) {
    case FRAME_TYPE_VIDEO:
        return (frame.subType == Media::kSubI && (filterMask & LQ_INDEX_VIDEO_SUB0)) ||
               (frame.subType == Media::kSubP && (filterMask & LQ_INDEX_VIDEO_SUB1)) ||
               (frame.subType == Media::kSubB && (filterMask & LQ_INDEX_VIDEO_SUB2));
    case FRAME_TYPE_AUDIO:
        return (filterMask & LQ_INDEX_AUDIO) != 0;
    case FRAME_TYPE_DATA:
        return (filterMask & LQ_INDEX_DATA) != 0;
    default:
        return false;
    }
}

int CIndexList::AddFrame(LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext)
{
    if (entry == nullptr || frame == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    const int v = frame->validity;
    if (v != 0 && v != 4 && v != 8 && v != 13) {
        return LQ_BAD_PARAMETER;
    }
    return Store(entry, frame, ext);
}

int CIndexList::AddFrameOrCut(LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext)
{
    if (entry != nullptr && frame != nullptr && frame->validity == FRAME_LENGTH_UNKNOWN) {
        return Store(entry, frame, ext);
    }
    return AddFrame(entry, frame, ext);
}

int CIndexList::Store(LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext)
{
    CLQAutoMutexLock guard(m_lock);
    const bool keyKind = IsMvqVideo(*frame) && IsKeyKind(frame->subType);
    try {
        ReserveDoubling(m_items);
        if (keyKind) {
            ReserveDoubling(m_ext);
        }
        const int64_t number = static_cast<int64_t>(m_items.size());
        entry->indexNumber = number;
        Item item;
        item.entry = *entry;
        item.frame = *frame;
        m_items.push_back(item);
        m_byPosition[entry->frameFilePos] = number;
        if (keyKind) {
            if (ext != nullptr) {
                m_ext.push_back(*ext);
                m_extOf[number] = static_cast<int64_t>(m_ext.size()) - 1;
            }
            ++m_extCount;
        }
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    m_allocated = true;
    return LQ_SUCCESS;
}

int CIndexList::GetEntry(int64_t number, LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext)
{
    if (entry == nullptr || frame == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    CLQAutoMutexLock guard(m_lock);
    if (!m_allocated) {
        return LQ_LIST_EMPTY;
    }
    if (number < 0 || number >= static_cast<int64_t>(m_items.size())) {
        return kNotInIndex;
    }
    const Item& item = m_items[static_cast<size_t>(number)];
    *entry = item.entry;
    *frame = item.frame;
    if (ext != nullptr && !m_ext.empty() && IsMvqVideo(item.frame) && !m_extOf.empty()) {
        if (IsKeyKind(item.frame.subType)) {
            auto it = m_extOf.find(number);
            if (it != m_extOf.end()) {
                *ext = m_ext[static_cast<size_t>(it->second)];
            }
        } else {
            // A predicted frame shares the extension record of the key frame
            // before it.
            auto it = m_extOf.lower_bound(number);
            if (it != m_extOf.begin()) {
                --it;
                *ext = m_ext[static_cast<size_t>(it->second)];
                if (ext->ownerSubType == Media::kSubPVariant19) {
                    ext->referenceDelta = 0;
                }
            }
        }
    }
    return LQ_SUCCESS;
}

int CIndexList::GetEntryByPosition(int64_t frameFilePos, LQIndexEntry* entry, FrameRecord* frame,
                                   FrameExtRecord* ext)
{
    int64_t number = -1;
    {
        CLQAutoMutexLock guard(m_lock);
        if (entry == nullptr || frame == nullptr) {
            return LQ_BAD_PARAMETER;
        }
        if (!m_allocated) {
            return LQ_LIST_EMPTY;
        }
        auto it = m_byPosition.find(frameFilePos);
        if (it == m_byPosition.end()) {
            return kNotInIndex;
        }
        number = it->second;
    }
    return GetEntry(number, entry, frame, ext);
}

int CIndexList::CountLocked(int filterMask) const
{
    int n = 0;
    for (const Item& item : m_items) {
        if (Passes(item.frame, filterMask)) {
            ++n;
        }
    }
    return n;
}

int CIndexList::GetCount(int filterMask, int* count)
{
    if (count == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    CLQAutoMutexLock guard(m_lock);
    *count = CountLocked(filterMask);
    return LQ_SUCCESS;
}

int CIndexList::GetList(int filterMask, LQIndexEntry* entries, FrameRecord* frames, int maxCount, int* count)
{
    if (count == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    CLQAutoMutexLock guard(m_lock);
    int wanted = CountLocked(filterMask);
    if (maxCount < wanted) {
        wanted = maxCount < 0 ? 0 : maxCount;
    }
    *count = wanted;
    int copied = 0;
    for (const Item& item : m_items) {
        if (copied >= wanted) {
            break;
        }
        if (!Passes(item.frame, filterMask)) {
            continue;
        }
        if (entries != nullptr) {
            entries[copied] = item.entry;
        }
        if (frames != nullptr) {
            frames[copied] = item.frame;
        }
        ++copied;
    }
    return copied < wanted ? LQ_BAD_PARAMETER : LQ_SUCCESS;
}

void CIndexList::Clear()
{
    CLQAutoMutexLock guard(m_lock);
    m_items.clear();
    m_ext.clear();
    m_extCount = 0;
    m_byPosition.clear();
    m_extOf.clear();
    m_allocated = false;
}

}  // namespace Lindqual
}  // namespace Tavemo
