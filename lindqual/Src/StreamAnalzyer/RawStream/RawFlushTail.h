// The end of a raw stream: its parser appends a start code so that the last
// frame finds its end, and afterwards passes over that code.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "CLogicData.h"
#include "LQErrorCode.h"

namespace Tavemo {
namespace Lindqual {

// After the flush's parse: what stays is the appended code of tailLength
// bytes, with at most codes before it that begin no frame. Unless one of
// `frameCodes` begins before the tail (a frame cut short, which stays to be
// counted as the source's), the input is passed over to its end. The frames
// just delivered point into the input, so it is not moved.
inline void PassOverFlushTail(CLogicData* input, int tailLength, std::initializer_list<uint32_t> frameCodes)
{
    uint8_t* left = nullptr;
    int leftLength = 0;
    if (input->GetRemainData(&left, &leftLength) != LQ_SUCCESS || left == nullptr) {
        return;
    }
    uint32_t window = 0xFFFFFFFFu;
    for (int j = 0; j + tailLength < leftLength; ++j) {
        window = (window << 8) | left[j];
        for (uint32_t code : frameCodes) {
            if (window == code) {
                return;
            }
        }
    }
    input->SetIndex(input->GetSize());
}

}  // namespace Lindqual
}  // namespace Tavemo
