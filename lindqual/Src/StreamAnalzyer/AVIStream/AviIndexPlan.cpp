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

// Where the first movie list's "movi" code stands and the list's declared size.
bool FindMovie(IFileManipulate& file, int64_t fileSize, int64_t* moviAt, uint32_t* moviSize)
{
    uint8_t head[12];
    const RiffSpan bytes(head, sizeof head);
    if (!ReadAt(file, 0, head, sizeof head) || !bytes.CodeIs(0, RiffCode("RIFF")) || !bytes.CodeIs(8, RiffCode("AVI "))) {
        return false;
    }
    int64_t at = 12;
    for (int i = 0; i < kMaxTopChunks && at + 12 <= fileSize; ++i) {
        uint32_t size = 0;
        if (!ReadAt(file, at, head, sizeof head) || !bytes.U32(4, &size)) {
            return false;
        }
        if (bytes.CodeIs(0, RiffCode("LIST")) && bytes.CodeIs(8, RiffCode("movi"))) {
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
        const RiffSpan bytes(block.data(), static_cast<size_t>(length));
        for (int64_t i = length - 8; i >= 0; --i) {
            const size_t p = static_cast<size_t>(i);
            uint32_t size = 0;
            if (block[p] != 'i' || !bytes.CodeIs(p, RiffCode("idx1")) || !bytes.U32(p + 4, &size)) {
                continue;
            }
            const int64_t at = start + i;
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
    *this = AviIndexPlan();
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
    uint32_t bytes = 0;
    if (!ReadAt(file, indexAt, head, sizeof head) || !RiffSpan(head, sizeof head).U32(4, &bytes)) {
        return false;
    }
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
            const RiffSpan entries(block.data(), static_cast<size_t>(length));
            for (size_t i = 0; i < size_t(length) && check.Wants(); i += kEntryBytes) {
                Entry entry{0, 0};
                uint32_t offset = 0;
                entries.Code(i, &entry.code);
                entries.U32(i + 8, &offset);
                entries.U32(i + 12, &entry.size);
                check.Add(entry.code, offset, entry.size);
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
