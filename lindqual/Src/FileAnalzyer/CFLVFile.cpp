#include "FileAnalzyer/CFLVFile.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "LQErrorCode.h"
#include "StreamAnalzyer/FLVStream/CFlvStream.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr int kTagHeaderLength = 11;


}  // namespace

CFLVFile::CFLVFile()
    : CFileParseBase(std::unique_ptr<IStreamAnalzyer>(new CFlvStream())),
      m_flv(static_cast<CFlvStream*>(Parser()))
{
}

int CFLVFile::GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext)
{
    LQIndexEntry found{};
    const int got = LookUpIndexed(entry, frame, ext, &found);
    if (got != LQ_SUCCESS) {
        return got;
    }
    LQFileHolder& file = OwnFile();
    if (!file || !file->IsOpen()) {
        return LQ_READ_ERROR;
    }
    uint8_t header[kTagHeaderLength];
    if (!file->Seek(found.frameFilePos, 0) || file->Read(header, kTagHeaderLength) != kTagHeaderLength) {
        return LQ_READ_ERROR;
    }
    const int dataSize = (header[1] << 16) | (header[2] << 8) | header[3];
    if (dataSize == 0) {
        return LQ_BAD_PARAMETER;
    }
    std::vector<uint8_t> tag;
    try {
        tag.resize(static_cast<size_t>(kTagHeaderLength + dataSize));
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    std::copy(header, header + kTagHeaderLength, tag.begin());
    if (file->Read(tag.data() + kTagHeaderLength, dataSize) != dataSize) {
        return LQ_READ_ERROR;
    }
    if (!m_flv->RebuildTagFrame(tag.data(), static_cast<int>(tag.size()), frame, &FrameCopies())) {
        frame->body = nullptr;
        frame->frame = nullptr;
        return LQ_BAD_PARAMETER;
    }
    return LQ_SUCCESS;
}

}  // namespace Lindqual
}  // namespace Tavemo
