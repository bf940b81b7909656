// Reading every byte a parser hands out, so that a record pointing outside
// its bytes is caught by the sanitizers; the sum keeps the reads from being
// optimised away.
#pragma once

#include <cstdint>

namespace fuzz_touch {

inline uint32_t& Sum()
{
    static uint32_t sum = 0;
    return sum;
}

inline void Touch(const uint8_t* p, int n)
{
    for (int i = 0; p != nullptr && i < n; ++i) {
        Sum() += p[i];
    }
}

}  // namespace fuzz_touch
