#include "FileParserTable.h"

#include <new>

#include "Audio/CAACFile.h"
#include "Audio/CMP3File.h"
#include "CAVIFile.h"
#include "IFV/CIfvFile.h"
#include "CFLVFile.h"
#include "CQXAVFile.h"
#include "CPSFile.h"
#include "CQXOldFile.h"
#include "CRWVKFile.h"
#include "ASF/ASFFile.h"
#include "CTSFile.h"
#include "CKaerFile.h"
#include "CQXPSFile.h"
#include "CStarFile.h"
#include "MP4/MP4File.h"
#include "ParserMethod/StreamParserTable.h"
#include "StreamTypeCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {

typedef IFileAnalzyer* (*FileFactory)(int32_t streamType);

template <class T>
IFileAnalzyer* Make(int32_t)
{
    return new T();
}

template <class T>
IFileAnalzyer* MakeTyped(int32_t streamType)
{
    return new T(streamType);
}

// Plain front ends: the file base driving the type's stream parser.
IFileAnalzyer* MakePlain(int32_t streamType)
{
    std::unique_ptr<IStreamAnalzyer> parser = CreateStreamParser(streamType);
    if (!parser) {
        return nullptr;
    }
    return new CFileParseBase(std::move(parser));
}

struct FileRow {
    int32_t streamType;
    FileFactory create;
};

const FileRow kFileRows[] = {
    {STREAM_TYPE_RAW_MPEG4_ALT, MakePlain},
    {STREAM_TYPE_MPEG4, MakePlain},
    {STREAM_TYPE_OLD_FAMILY, Make<CQXOldFile>},
    {STREAM_TYPE_QXAV, Make<CQXAVFile>},
    {STREAM_TYPE_H264, MakePlain},
    {STREAM_TYPE_H265, MakePlain},
    {STREAM_TYPE_MPEG2, MakePlain},
    {STREAM_TYPE_WAV, MakePlain},
    {STREAM_TYPE_SVAC, MakePlain},
    {STREAM_TYPE_PS, MakeTyped<CPSFile>},
    {STREAM_TYPE_HIKPS, MakeTyped<CPSFile>},
    {STREAM_TYPE_QXPS, Make<CQXPSFile>},
    {STREAM_TYPE_TS, MakeTyped<CTSFile>},
    {STREAM_TYPE_MP4, Make<CMP4File>},
    {STREAM_TYPE_ASF, Make<CASFFile>},
    {STREAM_TYPE_AVI, Make<CAVIFile>},
    {STREAM_TYPE_FLV, Make<CFLVFile>},
    {STREAM_TYPE_MP3, Make<CMP3File>},
    {STREAM_TYPE_AAC, Make<CAACFile>},
    {STREAM_TYPE_IFV, Make<CIfvFile>},
    // Vendor recorder files: the file base around the vendor's stream parser.
    {STREAM_TYPE_HENGYI, MakePlain},
    {STREAM_TYPE_HUANGHE, MakePlain},
    {STREAM_TYPE_LANGCHI, MakePlain},
    {STREAM_TYPE_TDWY, MakePlain},
    {STREAM_TYPE_DALI, MakePlain},
    {STREAM_TYPE_LVFF, MakePlain},
    {STREAM_TYPE_MDVRX, MakePlain},
    {STREAM_TYPE_PU8000, MakePlain},
    {STREAM_TYPE_DVR, MakePlain},
    {STREAM_TYPE_ZWSJ, MakePlain},
    {STREAM_TYPE_SANLI, MakePlain},
    {STREAM_TYPE_HIKPRIV, MakePlain},
    {STREAM_TYPE_STAR, Make<CStarFile>},
    {STREAM_TYPE_KAER, Make<CKaerFile>},
    {STREAM_TYPE_RWVK, Make<CRWVKFile>},
};

const FileRow* Find(int32_t streamType)
{
    for (const FileRow& row : kFileRows) {
        if (row.streamType == streamType) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<IFileAnalzyer> CreateFileObject(int32_t streamType)
{
    const FileRow* row = Find(streamType);
    if (row == nullptr) {
        return nullptr;
    }
    try {
        return std::unique_ptr<IFileAnalzyer>(row->create(streamType));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool HasFileObject(int32_t streamType)
{
    return Find(streamType) != nullptr;
}

}  // namespace Lindqual
}  // namespace Tavemo
