// Creation of file front ends by stream type code, from the front-end column
// of the source format table (SourceFormatTable.h).
#pragma once

#include <cstdint>
#include <memory>

#include "IFileAnalzyer.h"

namespace Tavemo {
namespace Lindqual {

// The file front end for the code; null for a code without one or when
// memory fails.
std::unique_ptr<IFileAnalzyer> CreateFileObject(int32_t streamType);

bool HasFileObject(int32_t streamType);

// Factories of the table's rows; CreateFileObject answers null when they
// throw for want of memory.
template <class T>
IFileAnalzyer* MakeFileObject(int32_t)
{
    return new T();
}

// A front end that is told the code it reads.
template <class T>
IFileAnalzyer* MakeTypedFileObject(int32_t streamType)
{
    return new T(streamType);
}

// The file base driving the code's stream parser; null without one.
IFileAnalzyer* MakePlainFileObject(int32_t streamType);

}  // namespace Lindqual
}  // namespace Tavemo
