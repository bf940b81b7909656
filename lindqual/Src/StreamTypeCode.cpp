#include "StreamTypeCode.h"

#include <cstring>

#include "SourceFormatTable.h"

namespace Tavemo {
namespace Lindqual {

// The table is constant data: lookups from any thread need no lock.

int32_t StreamTypeFromName(const char* name)
{
    if (name == nullptr || std::strcmp(name, "UNKNOWN") == 0) {
        return STREAM_TYPE_UNKNOWN;
    }
    for (size_t i = 0; i < SourceFormatTable::kCount; ++i) {
        const SourceFormatRow& row = SourceFormatTable::kRows[i];
        for (const char* rowName : row.names) {
            if (rowName != nullptr && std::strcmp(rowName, name) == 0) {
                return row.code;
            }
        }
    }
    return STREAM_TYPE_UNKNOWN;
}

int32_t StreamTypeFromName(const Baskel::flex_string& name)
{
    // A name with a zero byte inside matches no row.
    if (std::strlen(name.c_str()) != name.size()) {
        return STREAM_TYPE_UNKNOWN;
    }
    return StreamTypeFromName(name.c_str());
}

int32_t LookupStreamTypeCapability(int32_t streamType)
{
    const SourceFormatRow* row = FindSourceFormat(streamType);
    return row != nullptr ? row->capability : 0;
}

int32_t LookupComponentStreamType(int32_t streamType)
{
    const SourceFormatRow* row = FindSourceFormat(streamType);
    return row != nullptr && row->componentNamed ? row->capability : 0;
}

int32_t SourceTypeFromConvName(const char* name, bool fileToFile)
{
    if (name == nullptr) {
        return STREAM_TYPE_UNKNOWN;
    }
    for (size_t i = 0; i < SourceFormatTable::kCount; ++i) {
        const ConvSourceName& conv = SourceFormatTable::kRows[i].conv;
        if (conv.lower != nullptr && (std::strcmp(name, conv.lower) == 0 || std::strcmp(name, conv.upper) == 0)) {
            return fileToFile && !conv.fileToFile ? STREAM_TYPE_UNKNOWN : SourceFormatTable::kRows[i].code;
        }
    }
    return STREAM_TYPE_UNKNOWN;
}

}  // namespace Lindqual
}  // namespace Tavemo
