// The file road of the flat interface: file engines in the shared handle
// table (kind 2).
#include "LQFileAPI.h"

#include <cstring>
#include <memory>
#include <new>

#include "CHandleMgr.h"
#include "FileAnalzyer/CFileAnalyzer.h"

using namespace Tavemo::Lindqual;

namespace {

// A use reference on a file handle for the length of one call. A call from
// the handle's own callbacks takes none: were it the last reference, the
// engine would be destroyed on its own indexing thread, which cannot wait
// for itself; without it, closing from another thread destroys the engine
// there, after the indexing thread ended.
class FileUse {
public:
    explicit FileUse(LQHandle handle) : m_handle(handle)
    {
        CFileAnalyzer* own = CFileAnalyzer::IndexingEngine();
        if (own != nullptr && handle != 0 && own->Handle() == handle) {
            m_engine = own;
            m_referenced = false;
        } else {
            m_engine = static_cast<CFileAnalyzer*>(CHandleMgr::Instance().Acquire(handle, HANDLE_KIND_FILE));
        }
    }
    ~FileUse()
    {
        if (m_engine != nullptr && m_referenced) {
            CHandleMgr::Instance().Release(m_handle);
        }
    }
    FileUse(const FileUse&) = delete;
    FileUse& operator=(const FileUse&) = delete;

    CFileAnalyzer* operator->() const { return m_engine; }
    explicit operator bool() const { return m_engine != nullptr; }

private:
    LQHandle m_handle;
    CFileAnalyzer* m_engine = nullptr;
    bool m_referenced = true;
};

std::unique_ptr<CFileAnalyzer> NewEngine()
{
    try {
        return std::unique_ptr<CFileAnalyzer>(new CFileAnalyzer());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Registers the engine, then runs `open` on it through the handle; a failed
// open destroys the engine and frees the handle.
template <class OpenStep>
LQHandle RegisterAndOpen(std::unique_ptr<CFileAnalyzer> engine, OpenStep open)
{
    if (!engine) {
        return 0;
    }
    CFileAnalyzer* raw = engine.get();
    const LQHandle handle = CHandleMgr::Instance().Register(raw, HANDLE_KIND_FILE);
    if (handle == 0) {
        return 0;
    }
    engine.release();
    raw->SetHandle(handle);
    int result = 0;
    {
        FileUse use(handle);
        if (!use) {
            return 0;
        }
        result = open(raw);
    }
    if (result != 0) {
        CHandleMgr::Instance().Close(handle);
        return 0;
    }
    return handle;
}

}  // namespace

extern "C" {

LQHandle LQ_OpenFile(const char* path, LQFrameCallback cb, void* user)
{
    return LQ_OpenFileEx(0, path, cb, nullptr, user);
}

LQHandle LQ_OpenFileTyped(int streamType, const char* path, LQFrameCallback cb, void* user)
{
    return LQ_OpenFileEx(streamType, path, cb, nullptr, user);
}

LQHandle LQ_OpenFileEx(int streamType, const char* path, LQFrameCallback cb, LQParseEndCallback endCb, void* user)
{
    return RegisterAndOpen(NewEngine(), [&](CFileAnalyzer* engine) {
        return engine->Open(streamType, path, cb, endCb, user);
    });
}

LQHandle LQ_OpenFileRange(const char* path, LQFrameCallback cb, void* user, int64_t offset, int64_t length)
{
    return RegisterAndOpen(NewEngine(), [&](CFileAnalyzer* engine) {
        engine->SetParseRange(offset, length);
        return engine->Open(0, path, cb, nullptr, user);
    });
}

LQHandle LQ_OpenFileDeferred(int streamType, const char* path)
{
    std::unique_ptr<CFileAnalyzer> engine = NewEngine();
    if (!engine || engine->OpenOnly(streamType, path) != 0) {
        return 0;
    }
    const LQHandle handle = CHandleMgr::Instance().Register(engine.get(), HANDLE_KIND_FILE);
    if (handle != 0) {
        engine->SetHandle(handle);
        engine.release();
    }
    return handle;
}

int LQ_SetFileCallbacks(LQHandle handle, LQFrameCallback cb, LQParseEndCallback endCb, void* user)
{
    FileUse use(handle);
    return use ? use->SetCallbacks(cb, endCb, user) : LQ_INVALID_HANDLE;
}

int LQ_GetFileProgress(LQHandle handle, int* percent)
{
    FileUse use(handle);
    if (!use) {
        return LQ_INVALID_HANDLE;
    }
    if (percent == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    return use->GetProgress(percent);
}

int LQ_GetFileStreamType(LQHandle handle, int* type)
{
    if (type == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    FileUse use(handle);
    if (!use) {
        *type = 0;
        return LQ_INVALID_HANDLE;
    }
    *type = use->GetStreamType();
    return LQ_SUCCESS;
}

int LQ_GetFileAnnouncedStreams(LQHandle handle, LQAnnouncedStreams* out)
{
    if (out == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    FileUse use(handle);
    if (!use) {
        return LQ_INVALID_HANDLE;
    }
    LQAnnouncedStreams announced{};
    use->GetAnnouncedStreams(&announced);
    *out = announced;
    return LQ_SUCCESS;
}

int LQ_SetFileKey(LQHandle handle, int keyType, const void* data, int length)
{
    FileUse use(handle);
    return use ? use->SetKey(keyType, data, length) : LQ_INVALID_HANDLE;
}

int LQ_GetIndexEntry(LQHandle handle, int number, LQIndexEntry* entry, void* /*reserved*/)
{
    FileUse use(handle);
    if (!use) {
        return LQ_INVALID_HANDLE;
    }
    FrameRecord frame{};
    FrameExtRecord ext{};
    return use->GetFrameByNumber(number, entry, &frame, &ext);
}

int LQ_GetIndexCount(LQHandle handle, int filterMask, int* count)
{
    FileUse use(handle);
    return use ? use->GetIndexCount(filterMask, count) : LQ_INVALID_HANDLE;
}

int LQ_GetIndexList(LQHandle handle, int filterMask, LQIndexEntry* entries, void* /*reserved*/, int maxCount,
                    int* count)
{
    FileUse use(handle);
    return use ? use->GetIndexList(filterMask, entries, nullptr, maxCount, count) : LQ_INVALID_HANDLE;
}

int LQ_GetFrameByIndex(LQHandle handle, const LQIndexEntry* entry, LQFrameInfo* out)
{
    FileUse use(handle);
    if (!use) {
        return LQ_INVALID_HANDLE;
    }
    if (out == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    FrameRecord frame{};
    FrameExtRecord ext{};
    const int result = use->GetFrameByIndex(entry, &frame, &ext);
    std::memset(out, 0, sizeof *out);
    FillLQFrameInfo(*out, frame, &ext, LQ_FILL_INDEX);
    return result;
}

}  // extern "C"
