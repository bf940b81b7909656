#include "CRWVKFile.h"

#include "LQErrorCode.h"
#include "StreamAnalzyer/VendorStream/CRWVKStream.h"

namespace Tavemo {
namespace Lindqual {

CRWVKFile::CRWVKFile() : CFileParseBase(std::unique_ptr<IStreamAnalzyer>(new CRWVKStream())) {}

CRWVKFile::~CRWVKFile() = default;

CRWVKStream* CRWVKFile::Stream()
{
    return static_cast<CRWVKStream*>(Parser());
}

int CRWVKFile::SetKey(int keyType, const void* data, int length)
{
    Stream()->SetKey(keyType, data, length);
    return LQ_SUCCESS;
}

int CRWVKFile::GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext)
{
    const int read = CFileParseBase::GetFrameByIndex(entry, frame, ext);
    if (read != LQ_SUCCESS)
        return read;
    // The bytes read back are enciphered as stored, even where the parser
    // deciphered the frame while indexing. Their own records say how: the
    // index keeps the frame's fields, not its extension area.
    FrameRecord stored{};
    stored.frame = frame->frame;
    stored.frameLength = frame->frameLength;
    CLogicData none;
    if (Stream()->ParseWholeFrame(&none, &stored, nullptr) != LQ_SUCCESS || stored.encrypttype != KEY_TYPE_LQ_AES ||
        stored.encryptlen == 0)
        return LQ_SUCCESS;
    if (Stream()->DecryptBody(&stored))
        frame->decrypted = 1;
    return LQ_SUCCESS;
}

}  // namespace Lindqual
}  // namespace Tavemo
