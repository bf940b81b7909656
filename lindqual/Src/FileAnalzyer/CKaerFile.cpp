#include "FileAnalzyer/CKaerFile.h"

#include "LQErrorCode.h"
#include "StreamAnalzyer/VendorStream/CKaerStream.h"

namespace Tavemo {
namespace Lindqual {

CKaerFile::CKaerFile() : CFileParseBase(std::unique_ptr<IStreamAnalzyer>(new CKaerStream())) {}

int CKaerFile::GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext)
{
    const int read = CFileParseBase::GetFrameByIndex(entry, frame, ext);
    if (read != 0) {
        return read;
    }
    const uint8_t* raw = frame->frame;
    const int n = frame->frameLength;
    m_output.assign(raw, raw + n);
    const bool audio = frame->frameType == FRAME_TYPE_AUDIO;
    const int firstId = n >= 2 ? raw[0] | (raw[1] << 8) : -1;
    for (int p = 0; p + CKaerStream::kHeaderSize <= n;) {
        const uint8_t* h = raw + p;
        int offset = 0;
        int length = 0;
        if (!CKaerStream::IsBlockHeader(h) || (h[0] | (h[1] << 8)) != firstId ||
            !CKaerStream::BlockPayload(h, n - p, &offset, &length)) {
            break;
        }
        if (audio) {
            offset = 16;
            length = (h[10] | (h[11] << 8)) - 4;
        }
        m_output.insert(m_output.end(), h + offset, h + offset + length);
        p += 12 + (h[10] | (h[11] << 8));
    }
    uint8_t* copy = FrameCopies().Copy(m_output.data(), static_cast<int>(m_output.size()));
    if (copy == nullptr) {
        return LQ_OUT_OF_MEMORY;
    }
    const int joined = static_cast<int>(m_output.size()) - n;
    frame->frame = copy;
    frame->body = joined > 0 ? copy + n : nullptr;
    frame->bodyLength = joined;
    m_output.clear();
    return 0;
}

}  // namespace Lindqual
}  // namespace Tavemo
