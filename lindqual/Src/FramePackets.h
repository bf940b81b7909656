// Ownership of a frame record's packet array. The record itself stays a plain
// record that travels by value (its `packets` field is a raw pointer); the
// array is made here and freed here, and whoever holds a record that was
// handed a list frees it through these helpers, once.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "FrameRecord.h"
#include "Memory/CPacket.h"

namespace Tavemo {
namespace Lindqual {

// A new array of `count` packets, or null when memory runs out.
inline std::unique_ptr<Memory::CPacket[]> MakePacketArray(size_t count)
{
    return std::unique_ptr<Memory::CPacket[]>(new (std::nothrow) Memory::CPacket[count]);
}

// Frees the record's packet array, if any, and forgets it.
inline void ReleasePackets(FrameRecord& fr)
{
    std::unique_ptr<Memory::CPacket[]> owned(fr.packets);
    fr.packets = nullptr;
}

// Frees a record's packet array when the scope ends, whichever way it ends.
class FramePacketsGuard {
public:
    explicit FramePacketsGuard(FrameRecord& fr) : m_record(fr) {}
    ~FramePacketsGuard() { ReleasePackets(m_record); }
    FramePacketsGuard(const FramePacketsGuard&) = delete;
    FramePacketsGuard& operator=(const FramePacketsGuard&) = delete;

private:
    FrameRecord& m_record;
};

}  // namespace Lindqual
}  // namespace Tavemo
