// Creation of file front ends by stream type code: one row per front end.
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

}  // namespace Lindqual
}  // namespace Tavemo
