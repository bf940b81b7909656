/*
 * Drives the walk over an audio file and later serves its frames from the index. ParseFile settles
 * where the frames end, steps over leading tags, then runs the subclass's FindFirstFrame and
 * WalkFrames, which fetch bytes through ReadAt and pass frames to Report. They all share m_pos,
 * the walk position. Frames are fetched back through a second handle, m_readBack, so the seeks for
 * them do not move the walk's reader.
 */
#include "FileAnalzyer/Audio/CAudioFileBase.h"

#include <new>
#include <vector>

#include "FileAnalzyer/Audio/Id3Tag.h"
#include "LQErrorCode.h"

namespace Tavemo {
namespace Lindqual {

CAudioFileBase::~CAudioFileBase()
{
    if (m_readBack && m_readBack->IsOpen()) {
        m_readBack->Close();
    }
}

int64_t CAudioFileBase::ReadAt(int64_t pos, uint8_t* buffer, int64_t length)
{
    // A position at or past m_end makes the length zero or negative, which the next test answers
    // with 0 bytes. While m_end is 0 nothing is clipped.
    if (m_end > 0 && length > m_end - pos) {
        length = m_end - pos;
    }
    if (!m_reader || pos < 0 || length <= 0 || !m_reader->Seek(pos, 0)) {
        return 0;
    }
    const int64_t got = m_reader->Read(buffer, length);
    return got > 0 ? got : 0;
}

bool CAudioFileBase::SkipId3v2()
{
    const int64_t start = m_pos;
    for (;;) {
        uint8_t h[kId3v2HeaderLength];
        if (ReadAt(m_pos, h, kId3v2HeaderLength) < kId3v2HeaderLength) {
            return m_pos != start;
        }
        // Each tag is at least 10 bytes long, so the loop moves on every turn. Size bytes 0, 0, 2,
        // 1 give 2 * 128 + 1 = 257, and 267 with the header.
        const int64_t length = Id3v2TagLength(h);
        if (length == 0) {
            return m_pos != start;
        }
        // Packed audio of live streams: the tag tells the first frame's time.
        constexpr int64_t kLargestTagRead = 65536;
        if (!m_haveStreamTime && length <= kLargestTagRead) {
            std::vector<uint8_t> tag(static_cast<size_t>(length));
            if (ReadAt(m_pos, tag.data(), length) == length &&
                Id3v2TransportStreamTime(tag.data(), length, &m_streamTime)) {
                m_haveStreamTime = true;
            }
        }
        m_pos += length;
    }
}

int64_t CAudioFileBase::FramesEnd()
{
    // A file of 1000 bytes with "TAG" at 872 ends its frames at 872; one shorter than 128 bytes is
    // taken whole.
    uint8_t tag[kId3v1Length];
    if (m_fileLength >= kId3v1Length && ReadAt(m_fileLength - kId3v1Length, tag, kId3v1Length) == kId3v1Length &&
        IsId3v1Tag(tag)) {
        return m_fileLength - kId3v1Length;
    }
    return m_fileLength;
}

void CAudioFileBase::UpdateProgress()
{
    if (m_fileLength > 0 && m_pos <= m_fileLength) {
        m_progress = static_cast<int>(m_pos * 100 / m_fileLength);
    }
}

int CAudioFileBase::ParseFile(LQFileHolder& file, IIndexCallBack* sink)
{
    if (!file) {
        return LQ_BAD_PARAMETER;
    }
    try {
        m_sink = sink;
        m_fileLength = file->GetSize();
        m_readBack = LQFileHolder::FromPath(file->GetPath(), 0);
        if (!m_readBack || !m_readBack->IsOpen()) {
            return LQ_OPEN_ERROR;
        }
        m_reader = file;
        // Must be 0 before FramesEnd runs: ReadAt clips at m_end, and an end left from an earlier
        // parse could hide the very tag looked for.
        m_end = 0;
        m_end = FramesEnd();
        m_pos = 0;
        SkipId3v2();
        int r = FindFirstFrame();
        if (r != 0) {
            LogNotFound();
            m_progress = 100;
            return r;
        }
        r = WalkFrames();
        if (r != 0) {
            LogWalkFailed();
            m_progress = 100;
            return r;
        }
    } catch (const std::bad_alloc&) {
        // The walks grow their buffers to the frame length without a check of their own; a failed
        // allocation in them ends here.
        m_progress = 100;
        return LQ_OUT_OF_MEMORY;
    }
    m_progress = 100;
    if (m_sink != nullptr) {
        LQFileStatistics stats{};
        stats.fileLength = static_cast<uint32_t>(m_fileLength);
        stats.duration = DurationSeconds();
        stats.frameCount = m_frames;
        stats.audioFrameCount = m_frames;
        m_sink->OnParseEnd(&stats);
    }
    return 0;
}

int CAudioFileBase::Report(FrameRecord* frame, uint8_t* bytes)
{
    // Takes the file position from m_pos, so a walk must report a frame before it steps past it.
    LQIndexEntry entry{};
    entry.bodyFilePos = m_pos;
    entry.frameFilePos = m_pos;
    frame->sequence = m_counter++;
    // The index keeps no pointer to bytes that are gone after the report.
    frame->body = nullptr;
    frame->frame = nullptr;
    const int added = m_index.AddFrameOrCut(&entry, frame, nullptr);
    // The sink sees the bytes through these pointers only during OnIndex; the walk reuses the
    // buffer for the next frame.
    frame->body = bytes;
    frame->frame = bytes;
    if (added != 0) {
        return added;
    }
    ++m_frames;
    if (m_sink != nullptr) {
        m_sink->OnIndex(&entry, frame, nullptr);
    }
    return 0;
}

int CAudioFileBase::GetProgress(int* percent)
{
    if (percent == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    *percent = m_progress;
    return 0;
}

int CAudioFileBase::GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord*)
{
    if (entry == nullptr || frame == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    LQIndexEntry found{};
    // Only indexNumber is taken from the caller's entry; position and length come from the index.
    const int got = m_index.GetEntry(entry->indexNumber, &found, frame, nullptr);
    if (got != 0) {
        return got;
    }
    m_copies.Clear();
    if (frame->frameLength <= 0) {
        return LQ_BAD_PARAMETER;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(frame->frameLength));
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    // A short read is an error here. An AAC frame cut by the file's end still passes, as it was
    // indexed with the length that was there.
    if (!m_readBack || !m_readBack->IsOpen() || !m_readBack->Seek(found.frameFilePos, 0) ||
        m_readBack->Read(bytes.data(), frame->frameLength) != frame->frameLength) {
        frame->body = nullptr;
        frame->frame = nullptr;
        return LQ_READ_ERROR;
    }
    // The local buffer dies on return, so the caller gets a copy held by m_copies, which the next
    // fetch clears.
    uint8_t* copy = m_copies.Copy(bytes.data(), frame->frameLength);
    if (copy == nullptr) {
        return LQ_OUT_OF_MEMORY;
    }
    frame->body = copy;
    frame->frame = copy;
    return 0;
}

int CAudioFileBase::GetFrameByNumber(int number, LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord*)
{
    if (entry == nullptr || frame == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    return m_index.GetEntry(static_cast<int64_t>(number), entry, frame, nullptr);
}

}  // namespace Lindqual
}  // namespace Tavemo
