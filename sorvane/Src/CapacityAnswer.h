// What a writer takes and the answer of every writer's capability query: its
// video or its audio codec list, by the query's type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SorvaneAPI.h"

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

// Whether `encodetype` stands in the list.
bool InCodecList(int32_t encodetype, const int32_t* list, size_t count);

template <size_t N>
bool InCodecList(int32_t encodetype, const int32_t (&list)[N])
{
    return InCodecList(encodetype, list, N);
}

// Whether a frame is video or audio with a codec in the list of its kind;
// any other frame, and a null one, is refused.
bool TakesCodec(const SVFrameInfo* frame, const int32_t* video, size_t videoCount, const int32_t* audio,
                size_t audioCount);

template <size_t NV, size_t NA>
bool TakesCodec(const SVFrameInfo* frame, const int32_t (&video)[NV], const int32_t (&audio)[NA])
{
    return TakesCodec(frame, video, NV, audio, NA);
}

}  // namespace Sorvane
}  // namespace Tavemo
