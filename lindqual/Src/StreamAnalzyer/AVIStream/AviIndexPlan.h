// The legacy AVI index "idx1" of a file that can be read ahead of its movie
// data, kept as the sequence of its frame chunks (chunk code and payload
// size). AVI chunks carry no times: a stretch of movie data a damaged disk
// or a recorder lost shows only as chunks that are not the next ones the
// index lists. The chunks that follow are found in the index by a run of
// codes and sizes that stands in it once only, and their place there tells
// how many pictures and audio chunks came before them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tavemo {
namespace Lindqual {

class IFileManipulate;

class AviIndexPlan {
public:
    struct Entry {
        uint32_t code;  // "00dc", "01wb", ... as a code, first character most significant
        uint32_t size;  // payload bytes
        bool operator==(const Entry& other) const { return code == other.code && size == other.size; }
    };

    // Reads the index at the end of a seekable AVI file: the "idx1" chunk that
    // ends the file, whose entries must hold together inside the first movie
    // list (as the parser's loss count checks them). False, with the plan
    // empty, where there is none to follow.
    bool ReadFrom(IFileManipulate& file);

    bool Active() const { return m_active; }
    // The plan is no longer followed (a run that matched nowhere, or more
    // places than any real damage makes): the parser goes on as without it.
    void Stop() { m_active = false; }

    // A chunk read where no bytes were lost: true when it is the entry at the
    // cursor, which then moves past it.
    bool Next(const Entry& chunk);
    // The one place after the cursor where `run` stands in the index; -1 when
    // it stands nowhere or more than once.
    int64_t FindRun(const std::vector<Entry>& run) const;
    // Picture and audio entries from the cursor up to `at`; the last `tail`
    // audio entries' payload sizes are passed to `audio`.
    template <class F>
    void Between(int64_t at, int64_t* video, int64_t* audio, int64_t tail, F&& sizes) const;
    // The payload sizes of every audio entry before `at`, from the first on.
    template <class F>
    void AudioFrom0(int64_t at, F&& sizes) const
    {
        for (int64_t i = 0; i < at && i < static_cast<int64_t>(m_entries.size()); ++i) {
            if (IsAudio(m_entries[static_cast<size_t>(i)].code)) {
                sizes(m_entries[static_cast<size_t>(i)].size);
            }
        }
    }
    // The cursor moves to `at`.
    void MoveTo(int64_t at);
    int64_t Cursor() const { return m_cursor; }
    int64_t VideoBefore() const { return m_video; }
    int64_t AudioBefore() const { return m_audio; }
    // Picture and audio entries of the whole index.
    int64_t VideoListed() const { return m_videoListed; }
    int64_t AudioListed() const { return m_audioListed; }

    static bool IsVideo(uint32_t code);
    static bool IsAudio(uint32_t code);

private:
    std::vector<Entry> m_entries;
    bool m_active = false;
    int64_t m_cursor = 0;
    int64_t m_video = 0;  // picture entries before the cursor
    int64_t m_audio = 0;  // audio entries before the cursor
    int64_t m_videoListed = 0;
    int64_t m_audioListed = 0;
};

template <class F>
void AviIndexPlan::Between(int64_t at, int64_t* video, int64_t* audio, int64_t tail, F&& sizes) const
{
    *video = 0;
    *audio = 0;
    for (int64_t i = m_cursor; i < at; ++i) {
        const uint32_t code = m_entries[static_cast<size_t>(i)].code;
        *video += IsVideo(code) ? 1 : 0;
        *audio += IsAudio(code) ? 1 : 0;
    }
    int64_t skip = *audio - tail;
    for (int64_t i = m_cursor; i < at; ++i) {
        const Entry& e = m_entries[static_cast<size_t>(i)];
        if (IsAudio(e.code) && skip-- <= 0) {
            sizes(e.size);
        }
    }
}

}  // namespace Lindqual
}  // namespace Tavemo
