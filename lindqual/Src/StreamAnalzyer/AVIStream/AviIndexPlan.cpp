#include "StreamAnalzyer/AVIStream/AviIndexPlan.h"

#include <algorithm>
#include <new>

#include "IFileManipulate.h"
#include "StreamAnalzyer/AVIStream/AviLegacyIndex.h"
#include "StreamAnalzyer/AVIStream/RiffSpan.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr uint32_t kEntryBytes = 16;
// Largest index followed: two million chunks, more than a day of pictures
// and sound. A larger one is left to the count at the end.
constexpr int64_t kMaxIndexBytes = int64_t(2000000) * kEntryBytes;
// Top-level chunks walked before the movie list ("hdrl", "JUNK", "INFO", ...).
constexpr int kMaxTopChunks = 64;
constexpr size_t kBlock = 65536;

bool ReadAt(IFileManipulate& file, int64_t at, void* buffer, int64_t length)
{
    return file.Seek(at, 0) && file.Read(buffer, length) == length;
}

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint32_t Be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Where the first movie list's "movi" code stands and the list's declared size.
bool FindMovie(IFileManipulate& file, int64_t fileSize, int64_t* moviAt, uint32_t* moviSize)
{
    uint8_t head[12];
    if (!ReadAt(file, 0, head, sizeof head) || Be32(head) != RiffCode("RIFF") || Be32(head + 8) != RiffCode("AVI ")) {
        return false;
    }
    int64_t at = 12;
    for (int i = 0; i < kMaxTopChunks && at + 12 <= fileSize; ++i) {
        if (!ReadAt(file, at, head, sizeof head)) {
            return false;
        }
        const uint32_t size = Le32(head + 4);
        if (Be32(head) == RiffCode("LIST") && Be32(head + 8) == RiffCode("movi")) {
            *moviAt = at + 8;
            *moviSize = size;
            return true;
        }
        at += 8 + int64_t(size) + (size & 1);
    }
    return false;
}

// The "idx1" chunk whose size reaches the end of the file (one pad byte
// allowed): its place, or -1. The movie list's declared size cannot lead
// there where a stretch of the movie data was cut out, so it is looked for
// from the end.
int64_t FindIndexAtEnd(IFileManipulate& file, int64_t fileSize, int64_t from)
{
    std::vector<uint8_t> block;
    try {
        block.resize(kBlock + 8);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const int64_t lowest = std::max(from, fileSize - kMaxIndexBytes - 9);
    int64_t end = fileSize;
    while (end - 8 >= lowest) {
        const int64_t start = std::max(lowest, end - int64_t(kBlock) - 8);
        const int64_t length = end - start;
        if (!ReadAt(file, start, block.data(), length)) {
            return -1;
        }
        for (int64_t i = length - 8; i >= 0; --i) {
            const uint8_t* p = block.data() + i;
            if (p[0] != 'i' || Be32(p) != RiffCode("idx1")) {
                continue;
            }
            const int64_t at = start + i;
            const int64_t size = Le32(p + 4);
            if (at + 8 + size == fileSize || at + 9 + size == fileSize) {
                return at;
            }
        }
        if (start == lowest) {
            break;
        }
        // The next block overlaps this one by a code and a size.
        end = start + 8;
    }
    return -1;
}

}  // namespace

bool AviIndexPlan::IsVideo(uint32_t code)
{
    const uint32_t tail = code & 0xFFFF;
    return tail == (('d' << 8) | 'c') || tail == (('d' << 8) | 'b');
}

bool AviIndexPlan::IsAudio(uint32_t code)
{
    return (code & 0xFFFF) == (('w' << 8) | 'b');
}

bool AviIndexPlan::ReadFrom(IFileManipulate& file)
{
    m_entries.clear();
    m_active = false;
    m_cursor = 0;
    m_video = 0;
    m_audio = 0;
    m_videoListed = 0;
    m_audioListed = 0;
    const int64_t fileSize = file.GetSize();
    int64_t moviAt = -1;
    uint32_t moviSize = 0;
    if (fileSize <= 0 || !FindMovie(file, fileSize, &moviAt, &moviSize)) {
        return false;
    }
    const int64_t indexAt = FindIndexAtEnd(file, fileSize, moviAt);
    if (indexAt < 0) {
        return false;
    }
    uint8_t head[8];
    if (!ReadAt(file, indexAt, head, sizeof head)) {
        return false;
    }
    const uint32_t bytes = Le32(head + 4);
    // The same checks as the loss count's: entries in order, inside the list.
    AviLegacyIndex check;
    check.Found();
    check.Begin(bytes, moviAt, moviSize);
    std::vector<uint8_t> block;
    try {
        block.resize(kBlock);
        m_entries.reserve(bytes / kEntryBytes);
        int64_t at = indexAt + 8;
        while (check.Wants()) {
            const int64_t length = std::min<int64_t>(kBlock, fileSize - at) / kEntryBytes * kEntryBytes;
            if (length <= 0 || !ReadAt(file, at, block.data(), length)) {
                break;
            }
            for (int64_t i = 0; i < length && check.Wants(); i += kEntryBytes) {
                const uint8_t* p = block.data() + i;
                const Entry entry{Be32(p), Le32(p + 12)};
                check.Add(entry.code, Le32(p + 8), entry.size);
                if (IsStreamChunkCode(entry.code) && (IsVideo(entry.code) || IsAudio(entry.code))) {
                    m_entries.push_back(entry);
                    m_videoListed += IsVideo(entry.code) ? 1 : 0;
                    m_audioListed += IsAudio(entry.code) ? 1 : 0;
                }
            }
            at += length;
        }
    } catch (const std::bad_alloc&) {
        m_entries.clear();
        return false;
    }
    if (check.GetState() != AviLegacyIndex::State::Complete || m_entries.empty()) {
        m_entries.clear();
        return false;
    }
    m_active = true;
    return true;
}

bool AviIndexPlan::Next(const Entry& chunk)
{
    if (!m_active || m_cursor >= int64_t(m_entries.size()) || !(m_entries[static_cast<size_t>(m_cursor)] == chunk)) {
        return false;
    }
    m_video += IsVideo(chunk.code) ? 1 : 0;
    m_audio += IsAudio(chunk.code) ? 1 : 0;
    ++m_cursor;
    return true;
}

int64_t AviIndexPlan::FindRun(const std::vector<Entry>& run) const
{
    if (run.empty() || int64_t(run.size()) > int64_t(m_entries.size())) {
        return -1;
    }
    int64_t found = -1;
    const auto begin = m_entries.begin() + std::min<int64_t>(m_cursor + 1, int64_t(m_entries.size()));
    for (auto it = begin; m_entries.end() - it >= int64_t(run.size()); ++it) {
        if (!std::equal(run.begin(), run.end(), it)) {
            continue;
        }
        if (found >= 0) {
            return -1;
        }
        found = it - m_entries.begin();
    }
    return found;
}

void AviIndexPlan::MoveTo(int64_t at)
{
    int64_t video = 0;
    int64_t audio = 0;
    Between(at, &video, &audio, 0, [](uint32_t) {});
    m_video += video;
    m_audio += audio;
    m_cursor = at;
}

}  // namespace Lindqual
}  // namespace Tavemo
