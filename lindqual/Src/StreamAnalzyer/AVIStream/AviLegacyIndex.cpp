#include "StreamAnalzyer/AVIStream/AviLegacyIndex.h"

#include <algorithm>

#include "FrameRecord.h"
#include "StreamAnalzyer/AVIStream/RiffSpan.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr uint32_t kEntryBytes = 16;
constexpr uint32_t kChunkHeader = 8;
// A chunk code, then "movi": what lies before the first chunk in the list.
constexpr int64_t kFirstChunk = 4;
// Largest payload an entry may name; larger is a damaged entry.
constexpr uint32_t kMaxEntrySize = 0x4000000;

}  // namespace

void AviLegacyIndex::Begin(uint32_t bytes, int64_t moviAt, uint32_t moviSize)
{
    if (m_state != State::Header) {
        return;
    }
    // Without the movie list's place and size the entries cannot be checked.
    if (bytes % kEntryBytes != 0 || moviAt < 0 || moviSize < kFirstChunk) {
        m_state = State::Broken;
        return;
    }
    m_left = bytes / kEntryBytes;
    m_moviAt = moviAt;
    m_moviSize = moviSize;
    m_state = m_left == 0 ? State::Complete : State::Entries;
}

void AviLegacyIndex::Add(uint32_t code, uint32_t offset, uint32_t size)
{
    if (m_state != State::Entries) {
        return;
    }
    if (--m_left == 0) {
        m_state = State::Complete;
    }
    // A "rec " list of interleaved chunks: the chunks inside it have entries
    // of their own.
    if (code == RiffCode("LIST")) {
        return;
    }
    if (m_base < 0) {
        m_base = offset > m_moviAt ? m_moviAt : 0;
    }
    const int64_t at = int64_t(offset) - m_base;
    if (!IsStreamChunkCode(code) || size > kMaxEntrySize || at < m_nextFree ||
        at + kChunkHeader + size > int64_t(m_moviSize)) {
        m_state = State::Broken;
        return;
    }
    m_nextFree = at + kChunkHeader + size;
    const uint32_t tail = code & 0xFFFF;
    if (tail == (('d' << 8) | 'c') || tail == (('d' << 8) | 'b')) {
        ++m_video;
        m_listed.Add(FRAME_TYPE_VIDEO, size);
    } else if (tail == (('w' << 8) | 'b')) {
        ++m_audio;
        m_listed.Add(FRAME_TYPE_AUDIO, size);
    }
}

void AviLegacyIndex::Seen(int32_t kind, uint32_t size)
{
    m_seen.Add(kind, size);
}

void AviLegacyIndex::Ends::Add(int32_t kind, uint32_t size)
{
    const uint64_t value = (uint64_t(static_cast<uint32_t>(kind)) << 32) | size;
    if (count < int64_t(kKept)) {
        first[static_cast<size_t>(count)] = value;
    }
    last[static_cast<size_t>(count) % kKept] = value;
    ++count;
}

bool AviLegacyIndex::Usable() const
{
    if (m_state != State::Complete || m_seen.count == 0) {
        return false;
    }
    // The chunks seen are the listed ones up to a stretch cut out, then the
    // listed ones to the end: together the matching first and last chunks
    // cover what is kept of the ends. (Entries name no payload as large as
    // kNoSize: a damaged chunk matches none.)
    const size_t n = static_cast<size_t>(std::min<int64_t>({m_seen.count, m_listed.count, int64_t(Ends::kKept)}));
    size_t first = 0;
    while (first < n && m_seen.first[first] == m_listed.first[first]) {
        ++first;
    }
    size_t last = 0;
    while (last < n && m_seen.Last(last) == m_listed.Last(last)) {
        ++last;
    }
    return first >= 1 && last >= 1 && first + last >= n;
}

void AviLegacyIndex::Fail()
{
    if (m_state != State::Complete) {
        m_state = State::Broken;
    }
}

}  // namespace Lindqual
}  // namespace Tavemo
