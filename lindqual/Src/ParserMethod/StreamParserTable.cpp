#include "ParserMethod/StreamParserTable.h"

#include "SourceFormatTable.h"

namespace Tavemo {
namespace Lindqual {

std::unique_ptr<IStreamAnalzyer> CreateStreamParser(int32_t streamType)
{
    const SourceFormatRow* row = FindSourceFormat(streamType);
    return std::unique_ptr<IStreamAnalzyer>(row != nullptr && row->stream != nullptr ? row->stream() : nullptr);
}

bool HasStreamParser(int32_t streamType)
{
    const SourceFormatRow* row = FindSourceFormat(streamType);
    return row != nullptr && row->stream != nullptr;
}

}  // namespace Lindqual
}  // namespace Tavemo
