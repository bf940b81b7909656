// The process-wide table behind the flat interface's handles: handle n names
// slot n (1..4095; 0 is never handed out). A slot holds an engine, its kind
// and a use count: one reference for the handle itself plus one per call in
// progress, so that closing a handle never destroys an engine under a
// running call. Every slot field is read and written under the slot's lock.
#pragma once

#include <cstdint>

#include "CLQMutex.h"
#include "IGetError.h"

namespace Tavemo {
namespace Lindqual {

enum HandleKind : int32_t {
    HANDLE_KIND_FREE = -1,
    HANDLE_KIND_STREAM = 1,  // CStreamAnalyzer
    HANDLE_KIND_FILE = 2,    // the file engine
};

class CHandleMgr {
public:
    static constexpr uint32_t kSlotCount = 4096;

    static CHandleMgr& Instance();

    // Takes the engine into the lowest free slot: its handle, or 0 when the
    // table is full (the engine then stays the caller's).
    uint32_t Register(IGetError* engine, HandleKind kind);
    // The engine of a live handle of that kind, with a use reference taken;
    // null for a handle out of range, free, closed or of the other kind.
    IGetError* Acquire(uint32_t handle, HandleKind kind);
    // Drops a use reference; the last one destroys the engine and frees the
    // slot. False for a handle that is not registered.
    bool Release(uint32_t handle);
    // Drops the handle's own reference, once: false when the handle is not
    // registered or already closed. Calls that come after it find no engine.
    bool Close(uint32_t handle);
    // The engine's last error read under the slot lock; false for a handle
    // that is not registered.
    bool GetLastError(uint32_t handle, int* code);

    ~CHandleMgr();
    CHandleMgr(const CHandleMgr&) = delete;
    CHandleMgr& operator=(const CHandleMgr&) = delete;

private:
    CHandleMgr() = default;

    struct Slot {
        CLQMutex lock;
        IGetError* engine = nullptr;
        int32_t kind = HANDLE_KIND_FREE;
        int32_t useCount = -1;
        bool closed = false;  // the handle's own reference is gone
    };

    static bool InRange(uint32_t handle) { return handle >= 1 && handle < kSlotCount; }
    bool Unreference(uint32_t handle, bool handleReference);

    Slot m_slots[kSlotCount];
};

}  // namespace Lindqual
}  // namespace Tavemo
