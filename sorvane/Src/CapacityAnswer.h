// The answer of every writer's capability query: its video or its audio
// codec list, by the query's type.
#pragma once

#include <cstdint>

#include "SVRecords.h"

namespace Tavemo {
namespace Sorvane {

int AnswerCapacity(int32_t type, const SVCapacityEntry* video, int32_t videoCount, const SVCapacityEntry* audio,
                   int32_t audioCount, const SVCapacityEntry** list, int32_t* count);

}  // namespace Sorvane
}  // namespace Tavemo
