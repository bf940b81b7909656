#include "FileAnalzyer/CStarFile.h"

#include <algorithm>
#include <new>

#include "FileAnalzyer/IIndexCallBack.h"
#include "LQErrorCode.h"
#include "StreamAnalzyer/VendorStream/CHikPrivateStream.h"
#include "StreamAnalzyer/VendorStream/CStarStream.h"
#include "StreamTypeCode.h"
#include "Utils/StartCode.h"

namespace Tavemo {
namespace Lindqual {

CStarFile::CStarFile() : CFileParseBase(std::unique_ptr<IStreamAnalzyer>(new CStarStream()))
{
    m_nestedInput.Init(0);
}

CStarFile::~CStarFile() = default;

int CStarFile::OnFrame(FrameRecord* frame, FrameExtRecord* ext)
{
    if (frame == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    LQIndexEntry entry{};
    int64_t bodyPos = 0;
    int64_t framePos = 0;
    Input().GetFramePos(&bodyPos, &framePos);
    entry.bodyFilePos = bodyPos + SliceOffset();
    entry.frameFilePos = framePos + SliceOffset();
    const int added = Index().AddFrame(&entry, frame, nullptr);
    if (added != 0) {
        return added;
    }
    (void)ext;
    return Sink() != nullptr ? Sink()->OnIndex(&entry, frame, nullptr) : 0;
}

void CStarFile::ExtractPsPayloads(const uint8_t* d, int n, std::vector<uint8_t>* out)
{
    if (d == nullptr || n < 7) {
        return;
    }
    const size_t size = static_cast<size_t>(n);
    int i = 0;
    while (i + 4 <= n) {
        i = static_cast<int>(Utils::FindStartCode(d, size, static_cast<size_t>(i)));
        if (i >= n) {
            return;
        }
        const uint8_t id = d[i + 3];
        if (id == 0xBB || id == 0xBC || id == 0xBE) {
            if (n - i < 6) {
                return;
            }
            i += ((d[i + 4] << 8) | d[i + 5]) + 6;
            continue;
        }
        if (id == 0xBD || id == 0xBF || id == 0xC0 || id == 0xE0) {
            if (n - i < 9) {
                return;  // the header itself is cut
            }
            const int packet = (d[i + 4] << 8) | d[i + 5];
            const int start = i + 9 + d[i + 8];
            int length = packet + 6 - (9 + d[i + 8]);
            length = std::min(length, n - start);
            if (length > 0x10000) {
                length = 0;
            }
            if (length > 0) {
                out->insert(out->end(), d + start, d + start + length);
            }
            i += packet + 6;
            continue;
        }
        ++i;
    }
}

int CStarFile::GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext)
{
    const int read = CFileParseBase::GetFrameByIndex(entry, frame, ext);
    if (read != 0) {
        return read;
    }
    m_last = *frame;
    if (frame->frameType != FRAME_TYPE_VIDEO) {
        return 0;
    }
    switch (frame->streamType) {
    case STREAM_TYPE_HIKPS:
    case STREAM_TYPE_LIYUAN: {
        m_buffer.assign(frame->frame, frame->frame + frame->frameLength);
        if (frame->streamType == STREAM_TYPE_HIKPS) {
            ExtractPsPayloads(frame->frame, frame->frameLength, &m_buffer);
        } else {
            RebuildStarNals(frame->frame, frame->frameLength, &m_buffer);
            frame->encodeType = Media::Video::kH264;
        }
        const int extracted = static_cast<int>(m_buffer.size()) - frame->frameLength;
        frame->frame = m_buffer.data();
        frame->body = extracted > 0 ? m_buffer.data() + frame->frameLength : nullptr;
        frame->bodyLength = extracted;
        break;
    }
    case STREAM_TYPE_HIKPRIV:
        if (!m_hikPrivate) {
            m_hikPrivate.reset(new (std::nothrow) CHikPrivateStream());
        }
        if (m_hikPrivate) {
            m_hikPrivate->ParseWholeFrame(&m_nestedInput, frame);
        }
        break;
    case STREAM_TYPE_QXAV: {
        if (!m_mvq) {
            m_mvq.reset(new (std::nothrow) CStarMvqParser());
        }
        if (m_mvq) {
            FrameExtRecord mvqExt{};
            m_mvq->BeginParse();
            m_mvq->ReparseFrame(frame, &mvqExt);
            // Only the body comes from the MVQ header; the rest is what the
            // index holds.
            uint8_t* body = frame->body;
            const int32_t bodyLength = frame->bodyLength;
            *frame = m_last;
            frame->body = body;
            frame->bodyLength = bodyLength;
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

}  // namespace Lindqual
}  // namespace Tavemo
