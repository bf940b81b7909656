// Creation of stream parsers by stream type code, from the parser column of
// the source format table (SourceFormatTable.h).
#pragma once

#include <cstdint>
#include <memory>

#include "IStreamAnalzyer.h"

namespace Tavemo {
namespace Lindqual {

// A parser made with its default constructor; null when memory fails.
template <class T>
IStreamAnalzyer* MakeStreamParser()
{
    try {
        return new T();
    } catch (...) {
        return nullptr;
    }
}

// The parser for the code; null for a code without a parser or when memory
// fails.
std::unique_ptr<IStreamAnalzyer> CreateStreamParser(int32_t streamType);

// Whether the code has a stream parser.
bool HasStreamParser(int32_t streamType);

}  // namespace Lindqual
}  // namespace Tavemo
