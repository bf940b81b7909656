// The start-code search answers what a plain byte-by-byte scan answers, for
// every start position and tail reserve, on data dense with zeros and ones.
#include <gtest/gtest.h>

#include "ESParse/ESParser.h"
#include "TestSupport.h"

using Tavemo::Lindqual::FindStartCode;

namespace {

uint32_t PlainScan(const uint8_t* data, uint32_t length, uint32_t from, uint32_t need)
{
    for (uint64_t i = from; i + 3 + need <= length; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            return static_cast<uint32_t>(i);
    return length;
}

TEST(FindStartCode, SameAnswersAsAPlainScan)
{
    remuxel_test::Rng rng(2024);
    for (int round = 0; round < 300; ++round) {
        const uint32_t length = static_cast<uint32_t>(rng.below(64));
        std::vector<uint8_t> data(length);
        for (uint8_t& b : data) {
            const uint64_t r = rng.below(8);
            b = r < 4 ? 0 : (r < 6 ? 1 : static_cast<uint8_t>(rng.below(256)));
        }
        for (uint32_t from = 0; from <= length + 1; ++from)
            for (uint32_t need = 0; need <= 3; ++need)
                ASSERT_EQ(FindStartCode(data.data(), length, from, need), PlainScan(data.data(), length, from, need))
                    << "round " << round << " from " << from << " need " << need;
    }
    EXPECT_EQ(FindStartCode(nullptr, 10, 0, 1), 10u);
    const uint8_t code[] = {0, 0, 1, 0x65, 0, 0, 0, 1, 0x41};
    EXPECT_EQ(FindStartCode(code, sizeof code, 0, 1), 0u);
    EXPECT_EQ(FindStartCode(code, sizeof code, 1, 1), 5u);
    EXPECT_EQ(FindStartCode(code, sizeof code, 1, 2), 9u) << "too few bytes after the last code";
}

}  // namespace
