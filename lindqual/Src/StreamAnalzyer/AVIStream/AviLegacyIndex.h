// The legacy AVI index "idx1" as a count of the movie data's chunks: its
// 16-byte entries (chunk code, flags, offset, payload size) are taken one by
// one as they come in, nothing of it is kept but the counts, so an index of
// any length costs no memory and a size field from a damaged file is never
// believed for anything but how many entries to take.
//
// The counts are given only for an index read whole whose entries all hold
// together: each names a chunk of a stream (or a list), its chunk lies after
// the one before it and wholly inside the movie list the file's header
// declares. Offsets count from the "movi" code or, as some writers have it,
// from the start of the file; the first entry tells which (an offset beyond
// the "movi" code's own position is one from the file's start). And it must
// be this file's index: its first and last frame entries name the kinds and
// sizes of the first and last frame chunks the movie data held (a stretch
// cut out of the middle leaves both ends), a few of them compared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Tavemo {
namespace Lindqual {

class AviLegacyIndex {
public:
    enum class State { Absent, Header, Entries, Complete, Broken };

    State GetState() const { return m_state; }
    // The "idx1" code was met: its size comes next.
    void Found() { m_state = State::Header; }
    // The index's declared size; `moviAt`: where the "movi" code stands
    // (from the start of the stream, -1 unknown), `moviSize`: the movie
    // list's declared size (from the "movi" code on, 0 unknown).
    void Begin(uint32_t bytes, int64_t moviAt, uint32_t moviSize);
    // Entries still to read.
    bool Wants() const { return m_state == State::Entries; }
    // One entry, its four fields as read.
    void Add(uint32_t code, uint32_t offset, uint32_t size);
    // The index cannot be read whole (cut by the end of the data, or the
    // "idx1" code itself was damaged).
    void Fail();

    // A frame chunk of the movie data, in file order: its frame type, with
    // its payload size (kNoSize for a frame damage took, which matches no
    // entry).
    static constexpr uint32_t kNoSize = 0xFFFFFFFFu;
    void Seen(int32_t kind, uint32_t size);

    // The counts of an index read whole whose entries hold together and
    // match the ends of the movie data; -1 otherwise.
    int64_t VideoChunks() const { return Usable() ? m_video : -1; }
    int64_t AudioChunks() const { return Usable() ? m_audio : -1; }

private:
    // The first and the last few frame chunks of a sequence, as kind and size.
    struct Ends {
        static constexpr size_t kKept = 8;
        std::array<uint64_t, kKept> first{};
        std::array<uint64_t, kKept> last{};  // a ring: the newest at (count - 1) % kKept
        int64_t count = 0;
        void Add(int32_t kind, uint32_t size);
        uint64_t Last(size_t back) const { return last[static_cast<size_t>(count - 1 - int64_t(back)) % kKept]; }
    };
    bool Usable() const;

    State m_state = State::Absent;
    uint32_t m_left = 0;  // entries still to read
    int64_t m_moviAt = -1;
    uint32_t m_moviSize = 0;
    int64_t m_base = -1;      // subtracted from every offset, once the first entry chose it
    int64_t m_nextFree = 4;   // where the next chunk may start, from the "movi" code
    int64_t m_video = 0;
    int64_t m_audio = 0;
    Ends m_seen;
    Ends m_listed;
};

}  // namespace Lindqual
}  // namespace Tavemo
