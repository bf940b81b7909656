// The answer of every writer's capability query: its video or its audio
// codec list, by the query's type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SVRecords.h"

namespace Tavemo {
namespace Sorvane {

int AnswerCapacity(int32_t type, const SVCapacityEntry* video, int32_t videoCount, const SVCapacityEntry* audio,
                   int32_t audioCount, const SVCapacityEntry** list, int32_t* count);

template <size_t NV, size_t NA>
int AnswerCapacity(int32_t type, const SVCapacityEntry (&video)[NV], const SVCapacityEntry (&audio)[NA],
                   const SVCapacityEntry** list, int32_t* count)
{
    return AnswerCapacity(type, video, static_cast<int32_t>(NV), audio, static_cast<int32_t>(NA), list, count);
}

}  // namespace Sorvane
}  // namespace Tavemo
