// Target and source names given to the conversion components' factories. A
// name matches only in its one lower-case and its one upper-case spelling; the
// three front ends know different target names.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Veltrane {

enum ConvFrontEnd { FrontEndStreamToStream, FrontEndStreamToFile, FrontEndFileToFile };

// ConvTargetType of the name for that front end; -1 for any other name.
int32_t TargetTypeFromName(ConvFrontEnd frontEnd, const char* name);
// StreamTypeCode of the source name; 0 (detect from the data) for any other name.
int32_t SourceTypeFromName(ConvFrontEnd frontEnd, const char* name);

}  // namespace Veltrane
}  // namespace Tavemo
