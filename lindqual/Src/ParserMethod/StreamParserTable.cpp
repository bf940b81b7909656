#include "ParserMethod/StreamParserTable.h"

#include "StreamAnalzyer/CQXAVStream.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// One row per code that has a stream parser, e.g. {8, &MakeStreamParser<CQXAVStream>}.
// Codes without a row have no parser (the engine reports the type as not
// supported). The closing row keeps the table well-formed while it is short.
const StreamParserRow kStreamParserTable[] = {
    {STREAM_TYPE_QXAV, &MakeStreamParser<CQXAVStream>},
    {0, nullptr},
};

const StreamParserRow* FindRow(int32_t streamType)
{
    for (const StreamParserRow& row : kStreamParserTable) {
        if (row.create != nullptr && row.streamType == streamType) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<IStreamAnalzyer> CreateStreamParser(int32_t streamType)
{
    const StreamParserRow* row = FindRow(streamType);
    return std::unique_ptr<IStreamAnalzyer>(row != nullptr ? row->create() : nullptr);
}

bool HasStreamParser(int32_t streamType)
{
    return FindRow(streamType) != nullptr;
}

}  // namespace Lindqual
}  // namespace Tavemo
