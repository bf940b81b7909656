#include "FileAnalzyer/CQXPSFile.h"

#include <algorithm>
#include <new>
#include <vector>

#include "LQErrorCode.h"
#include "StreamAnalzyer/MPEG-2/CQXPSStream.h"
#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"
#include "Utils/StartCode.h"

namespace Tavemo {
namespace Lindqual {

CQXPSFile::CQXPSFile() : CFileParseBase(std::unique_ptr<IStreamAnalzyer>(new CQXPSStream())) {}

int CQXPSFile::ExtractPesPayload(int frameType, const uint8_t* data, int length)
{
    uint8_t id = 0;
    if (frameType == FRAME_TYPE_VIDEO) {
        id = 0xE0;
    } else if (frameType == FRAME_TYPE_AUDIO) {
        id = 0xC0;
    } else {
        return 0;
    }
    if (data == nullptr || length < 4) {
        return 0;
    }
    const size_t n = static_cast<size_t>(length);
    for (size_t at = Utils::FindStartCodeOf(data, n, id); at < n; at = Utils::FindStartCodeOf(data, n, id, at + 4)) {
        const int i = static_cast<int>(at);
        if (i + 9 > length) {
            break;
        }
        const int packet = (data[i + 4] << 8) | data[i + 5];
        const int header = data[i + 8];
        const int start = i + 9 + header;
        // A packet length below its header, or one that runs past the frame,
        // gives only the payload bytes that are there.
        const int count = std::min(packet - header - 3, length - start);
        if (count > 0) {
            m_payload.Append(data + start, count, false);
        }
    }
    return 0;
}

int CQXPSFile::GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext)
{
    LQIndexEntry found{};
    const int got = LookUpIndexed(entry, frame, ext, &found);
    if (got != LQ_SUCCESS) {
        return got;
    }
    if (frame->frameLength <= 0) {
        return LQ_BAD_PARAMETER;
    }
    if (!OwnFile() || !OwnFile()->IsOpen()) {
        return LQ_READ_ERROR;
    }
    // The frame's pack runs up to the next indexed frame (or the file's end).
    LQIndexEntry next{};
    FrameRecord nextFrame{};
    int64_t end = OwnFile()->GetSize();
    if (Index().GetEntry(entry->indexNumber + 1, &next, &nextFrame, nullptr) == 0) {
        end = next.frameFilePos;
    }
    int64_t length = std::min<int64_t>(end - found.frameFilePos, kMpeg2MaxHeldBytes);
    if (length <= 0) {
        length = frame->frameLength;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    if (!OwnFile()->Seek(found.frameFilePos, 0)) {
        return LQ_READ_ERROR;
    }
    const int64_t got2 = OwnFile()->Read(bytes.data(), length);
    if (got2 <= 0) {
        return LQ_READ_ERROR;
    }
    m_payload.Clear();
    ExtractPesPayload(frame->frameType, bytes.data(), static_cast<int>(got2));
    const int size = static_cast<int>(m_payload.Size());
    uint8_t* copy = size > 0 ? FrameCopies().Copy(m_payload.Data(), size) : nullptr;
    if (size > 0 && copy == nullptr) {
        return LQ_OUT_OF_MEMORY;
    }
    frame->frame = copy;
    frame->body = copy;
    frame->frameLength = size;
    frame->bodyLength = size;
    m_payload.Clear();
    return 0;
}

}  // namespace Lindqual
}  // namespace Tavemo
