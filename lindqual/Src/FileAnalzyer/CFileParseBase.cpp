#include "CFileParseBase.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <memory>

#include "IIndexCallBack.h"
#include "LQErrorCode.h"

namespace Tavemo {
namespace Lindqual {

CFileParseBase::CFileParseBase(std::unique_ptr<IStreamAnalzyer> parser) : m_parser(std::move(parser))
{
}

CFileParseBase::~CFileParseBase()
{
    if (m_ownFile && m_ownFile->IsOpen()) {
        m_ownFile->Close();
    }
}

int CFileParseBase::ParseFile(LQFileHolder& file, IIndexCallBack* sink)
{
    return Run(file, sink, 0, -1, false);
}

int CFileParseBase::ParseSlice(LQFileHolder& file, IIndexCallBack* sink, int64_t offset, int64_t length)
{
    return Run(file, sink, offset, length, true);
}

int CFileParseBase::Run(LQFileHolder& file, IIndexCallBack* sink, int64_t offset, int64_t length, bool slice)
{
    if (!file) {
        return LQ_BAD_PARAMETER;
    }
    // Chunks are read straight into the parser's input where it lends room;
    // this block takes them only where it does not.
    std::unique_ptr<uint8_t[]> block;
    if (m_parser && m_parser->Init() != 0) {
        return LQ_OUT_OF_MEMORY;
    }
    m_input.Clear();
    m_sink = sink;
    const int64_t size = file->GetSize();
    m_total = size;
    // Each parse reports its own file: nothing counted by a parse before.
    m_statistics = LQFileStatistics{};
    m_currentRate = 0;
    m_statistics.fileLength = static_cast<uint32_t>(size);
    m_progress = 0;
    m_bytesRead = 0;
    m_sliceOffset = 0;
    m_sliceLength = 0;
    int64_t remaining = -1;
    if (slice) {
        if (offset < 0 || length < 0) {
            return LQ_BAD_PARAMETER;
        }
        if (length >= size) {
            length = size;
        }
        m_sliceOffset = offset;
        m_sliceLength = length;
        m_total = length;
        remaining = length;
        if (!file->Seek(offset, 0)) {
            return LQ_READ_ERROR;
        }
    }
    m_ownFile = LQFileHolder::FromPath(file->GetPath(), 0);
    OnParseStart();

    int result = 0;
    while (!m_stop) {
        int64_t want = kChunkSize;
        if (slice) {
            want = std::min(want, remaining);
            if (want <= 0) {
                break;
            }
        }
        uint8_t* into = m_input.InputSpace(static_cast<int>(want));
        const bool lent = into != nullptr;
        if (!lent) {
            if (!block) {
                block.reset(new (std::nothrow) uint8_t[static_cast<size_t>(kChunkSize)]);
                if (!block) {
                    result = LQ_OUT_OF_MEMORY;
                    break;
                }
            }
            into = block.get();
        }
        const int64_t n = file->Read(into, want);
        if (n <= 0) {
            // Room lent and left unused is taken back by the input's next call.
            break;
        }
        if (slice) {
            remaining -= n;
        }
        OnChunk(into, n, m_sliceOffset + m_bytesRead);
        const int in = lent ? m_input.CommitInput(static_cast<int>(n)) : m_input.InputData(into, static_cast<int>(n));
        result = in != 0 ? in : (m_parser ? m_parser->ParseData(&m_input, this) : 0);
        m_bytesRead += n;
        if (m_total != 0 && m_bytesRead >= 1) {
            m_progress = static_cast<int>(std::min<int64_t>(100, (m_bytesRead - 1) * 100 / m_total));
        }
    }
    OnChunksEnd();
    if (m_parser) {
        m_parser->Flush(&m_input, this);
    }
    if (!slice && m_sink != nullptr) {
        m_statistics.duration /= 1000;
        m_sink->OnParseEnd(&m_statistics);
    }
    m_bytesRead = m_total;
    m_progress = 100;
    return result;
}

int CFileParseBase::GetProgress(int* percent)
{
    if (percent == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    *percent = m_progress;
    return LQ_SUCCESS;
}

void CFileParseBase::UpdateStatistics(const FrameRecord& frame)
{
    if (frame.frameLength > 0) {
        m_statistics.maxFrameLength = std::max(m_statistics.maxFrameLength, static_cast<uint32_t>(frame.frameLength));
    }
    if (frame.validity != 0) {
        return;
    }
    ++m_statistics.frameCount;
    if (frame.frameType == FRAME_TYPE_AUDIO) {
        ++m_statistics.audioFrameCount;
    } else if (frame.frameType == FRAME_TYPE_VIDEO) {
        ++m_statistics.videoFrameCount;
        if (frame.subType == FRAME_SUBTYPE_I) {
            ++m_statistics.keyFrameCount;
            m_currentRate = frame.rate;
        }
        if (m_currentRate > 0) {
            m_statistics.duration += static_cast<uint32_t>(1000 / m_currentRate);
        }
    }
}

int CFileParseBase::OnFrame(FrameRecord* frame, FrameExtRecord* ext)
{
    if (frame == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    LQIndexEntry entry{};
    int64_t bodyPos = 0;
    int64_t framePos = 0;
    m_input.GetFramePos(&bodyPos, &framePos);
    entry.bodyFilePos = bodyPos + m_sliceOffset;
    entry.frameFilePos = framePos + m_sliceOffset;
    UpdateStatistics(*frame);
    return IndexAndReport(&entry, frame, ext);
}

int CFileParseBase::IndexAndReport(LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext)
{
    const int added = m_index.AddFrame(entry, frame, ext);
    if (added != 0) {
        return added;
    }
    OnIndexed(*entry, *frame);
    if (m_sink == nullptr) {
        return 0;
    }
    const bool ownCipher = frame->encrypttype == 1 || frame->encrypttype == 8 || frame->encrypttype == 9;
    if (frame->decrypted && ownCipher) {
        frame->encrypttype = 0;
        frame->encryptlen = 0;
    }
    return m_sink->OnIndex(entry, frame, ext);
}

int CFileParseBase::ReadFrameBytes(const LQIndexEntry& entry, FrameRecord* frame)
{
    if (frame->frameLength <= 0) {
        return LQ_BAD_PARAMETER;
    }
    const int64_t headerLength = entry.bodyFilePos - entry.frameFilePos;
    if (headerLength < 0 || headerLength > frame->frameLength) {
        return LQ_BAD_PARAMETER;
    }
    if (!m_ownFile || !m_ownFile->IsOpen()) {
        return LQ_READ_ERROR;
    }
    // The frame is read into the block the frame-copy list keeps, not
    // copied there.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(frame->frameLength)]);
    if (!bytes) {
        return LQ_OUT_OF_MEMORY;
    }
    // A file that was cut or changed after indexing gives fewer bytes: that
    // is a read error, never a frame of stale memory.
    if (!m_ownFile->Seek(entry.frameFilePos, 0) ||
        m_ownFile->Read(bytes.get(), frame->frameLength) != frame->frameLength) {
        return LQ_READ_ERROR;
    }
    uint8_t* copy = m_frameCopies.Keep(std::move(bytes), frame->frameLength);
    if (copy == nullptr) {
        return LQ_OUT_OF_MEMORY;
    }
    frame->frame = copy;
    frame->body = copy + headerLength;
    return LQ_SUCCESS;
}

int CFileParseBase::LookUpIndexed(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext,
                                  LQIndexEntry* found)
{
    m_frameCopies.Clear();
    if (entry == nullptr || frame == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    return m_index.GetEntry(entry->indexNumber, found, frame, ext);
}

int CFileParseBase::GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext)
{
    LQIndexEntry found{};
    const int got = LookUpIndexed(entry, frame, ext, &found);
    if (got != LQ_SUCCESS) {
        return got;
    }
    return ReadFrameBytes(found, frame);
}

int CFileParseBase::GetFrameByNumber(int number, LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext)
{
    if (entry == nullptr || frame == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    const int got = m_index.GetEntry(static_cast<int64_t>(number), entry, frame, ext);
    if (got != 0) {
        return got;
    }
    return GetFrameByIndex(entry, frame, ext);
}

int CFileParseBase::GetIndexCount(int filterMask, int* count)
{
    return m_index.GetCount(filterMask, count);
}

int CFileParseBase::GetIndexList(int filterMask, LQIndexEntry* entries, FrameRecord* frames, int maxCount,
                                 int* count)
{
    return m_index.GetList(filterMask, entries, frames, maxCount, count);
}

int CFileParseBase::SetKey(int keyType, const void* data, int length)
{
    return m_parser ? m_parser->SetKey(keyType, data, length) : 0;
}

}  // namespace Lindqual
}  // namespace Tavemo
