#include "CQXAVFile.h"

#include "LQErrorCode.h"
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
        if (Stream()->DecryptSpan(frame)) {
            if (frame->encryptRecordPos1 >= 0 && frame->encryptRecordPos1 + 2 < frame->frameLength) {
                frame->frame[frame->encryptRecordPos1 + 2] = 0;
            }
            frame->encrypttype = 0;
            frame->encryptlen = 0;
        }
    }
    return LQ_SUCCESS;
}

}  // namespace Lindqual
}  // namespace Tavemo
