// Creation of stream parsers by stream type code: one table row per parser
// class, looked up in one place. A parser joins by adding its row.
#pragma once

#include <cstdint>
#include <memory>

#include "IStreamAnalzyer.h"

namespace Tavemo {
namespace Lindqual {

typedef IStreamAnalzyer* (*StreamParserFactory)();

struct StreamParserRow {
    int32_t streamType;  // StreamTypeCode
    StreamParserFactory create;
};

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

// Whether the table has a row for the code.
bool HasStreamParser(int32_t streamType);

}  // namespace Lindqual
}  // namespace Tavemo
