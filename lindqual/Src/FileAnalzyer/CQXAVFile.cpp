#include "CQXAVFile.h"

#include "LQErrorCode.h"
#include "Utils/MVQLayout.h"
#include "StreamAnalzyer/CQXAVStream.h"

namespace Tavemo {
namespace Lindqual {

CQXAVFile::CQXAVFile() : CFileParseBase(std::unique_ptr<IStreamAnalzyer>(new CQXAVStream())) {}

CQXAVFile::~CQXAVFile() = default;

CQXAVStream* CQXAVFile::Stream()
{
    return static_cast<CQXAVStream*>(Parser());
}

int CQXAVFile::GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext)
{
    const int read = CFileParseBase::GetFrameByIndex(entry, frame, ext);
    if (read != 0) {
        return read;
    }
    if (frame->encryptlen == 0) {
        return LQ_SUCCESS;
    }
    // The index keeps the frame as stored; the bytes read back are
    // enciphered again and are opened with the parser's keys. A frame whose
    // key is missing is handed out as stored, with its encryption fields.
    if (frame->encrypttype == 1) {
        if (Stream()->DecryptSpan(frame)) {
            if (frame->encryptInfoPos >= 0 && frame->encryptInfoPos + 1 < frame->frameLength) {
                frame->frame[frame->encryptInfoPos + 1] = 0xFF;
            }
            frame->encrypttype = 0;
            frame->encryptlen = 0;
        }
    } else if (frame->encrypttype == 8 || frame->encrypttype == 9) {
        // A data frame's index entry points past its prefix, but the span is
        // counted from the stored body, which the prefix starts.
        const bool data = frame->frameType == FRAME_TYPE_DATA;
        uint8_t* const indexedBody = frame->body;
        const int32_t indexedLength = frame->bodyLength;
        if (data && !ToStoredBody(frame)) {
            return LQ_SUCCESS;
        }
        if (Stream()->DecryptSpan(frame)) {
            if (frame->encryptRecordPos1 >= 0 && frame->encryptRecordPos1 + 2 < frame->frameLength) {
                frame->frame[frame->encryptRecordPos1 + 2] = 0;
            }
            frame->encrypttype = 0;
            frame->encryptlen = 0;
            if (data && SkipDataPrefix(frame)) {
                return LQ_SUCCESS;
            }
        }
        if (data) {
            frame->body = indexedBody;
            frame->bodyLength = indexedLength;
        }
    }
    return LQ_SUCCESS;
}

bool CQXAVFile::ToStoredBody(FrameRecord* frame)
{
    namespace L = Utils::MvqLayout;
    if (frame->frame == nullptr || frame->frameLength < L::kFrameOverhead) {
        return false;
    }
    const int extLength = frame->frame[L::kOffExtLength];
    const int stored = frame->frameLength - extLength - L::kFrameOverhead;
    if (stored < 0) {
        return false;
    }
    frame->body = frame->frame + L::kHeaderSize + extLength;
    frame->bodyLength = stored;
    return true;
}

bool CQXAVFile::SkipDataPrefix(FrameRecord* frame)
{
    int prefix = 0;
    if (frame->subType >= Media::kSubDataText && frame->subType <= Media::kSubDataBmp) {
        prefix = Utils::MvqLayout::kDataPrefixSize;
    } else if (frame->subType == Media::kSubPrefix21 && frame->bodyLength >= 1) {
        prefix = frame->body[0];
    } else if (frame->subType == Media::kSubPrefix22 && frame->bodyLength >= 2) {
        prefix = frame->body[0] | (frame->body[1] << 8);
    } else {
        return frame->subType != Media::kSubPrefix21 && frame->subType != Media::kSubPrefix22;
    }
    if (prefix > frame->bodyLength) {
        return false;
    }
    frame->body += prefix;
    frame->bodyLength -= prefix;
    return true;
}

}  // namespace Lindqual
}  // namespace Tavemo
