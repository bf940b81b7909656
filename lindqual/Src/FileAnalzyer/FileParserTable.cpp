#include "FileParserTable.h"

#include <new>

#include "CFileParseBase.h"
#include "ParserMethod/StreamParserTable.h"
#include "SourceFormatTable.h"

namespace Tavemo {
namespace Lindqual {

IFileAnalzyer* MakePlainFileObject(int32_t streamType)
{
    std::unique_ptr<IStreamAnalzyer> parser = CreateStreamParser(streamType);
    if (!parser) {
        return nullptr;
    }
    return new CFileParseBase(std::move(parser));
}

std::unique_ptr<IFileAnalzyer> CreateFileObject(int32_t streamType)
{
    const SourceFormatRow* row = FindSourceFormat(streamType);
    if (row == nullptr || row->file == nullptr) {
        return nullptr;
    }
    try {
        return std::unique_ptr<IFileAnalzyer>(row->file(streamType));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool HasFileObject(int32_t streamType)
{
    const SourceFormatRow* row = FindSourceFormat(streamType);
    return row != nullptr && row->file != nullptr;
}

}  // namespace Lindqual
}  // namespace Tavemo
