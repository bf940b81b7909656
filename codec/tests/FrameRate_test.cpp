// Frame rates as fractions: the broadcast rates are no whole numbers, and a
// clock's interval names the rate in common use that it matches.
#include <gtest/gtest.h>

#include <string>

#include "codec/FrameRate.h"

using namespace Tavemo::Codec;

namespace {

std::string Text(FrameRate r) { return std::to_string(r.num) + "/" + std::to_string(r.den); }

TEST(FrameRate, FractionsInLowestTermsThatFitSixteenBits)
{
    struct Case {
        uint64_t num, den;
        const char* expected;
    };
    const Case cases[] = {
        {60000, 2002, "30000/1001"},  // an H.264 VUI's time scale over two ticks
        {60, 2, "30/1"},
        {90000, 3600, "25/1"},
        {90000, 3001, "2999/100"},    // too wide: to the thousandth of a frame
        {1000000, 1, "0/0"},          // no rate
        {25, 0, "0/0"},
        {0, 1, "0/0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
        EXPECT_EQ(Text(MakeFrameRate(c.num, c.den)), c.expected);
    }
}

TEST(FrameRate, IntervalsOfANinetyKilohertzClock)
{
    struct Case {
        double interval;
        double tolerance;
        const char* expected;
    };
    const Case cases[] = {
        {3003, 0.0005, "30000/1001"},
        {3000, 0.0005, "30/1"},
        {1501.5, 0.0005, "60000/1001"},
        {3753.75, 0.0005, "24000/1001"},
        {7200, 0.0005, "25/2"},
        {6000, 0.0005, "15/1"},
        // 33 ms of a clock in whole milliseconds: 30 within its error, not 30.3.
        {2970, 0.0005, "30303/1000"},
        {2970, 0.06, "30/1"},
        {0, 0.0005, "0/0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        EXPECT_EQ(Text(FrameRateOfInterval(c.interval, 90000, c.tolerance)), c.expected);
    }
}

TEST(FrameRate, WholeNumbersTimesAndRecords)
{
    EXPECT_EQ(RoundedFrameRate(FrameRate{30000, 1001}), 30);
    EXPECT_EQ(RoundedFrameRate(FrameRate{25, 2}), 13);
    EXPECT_EQ(RoundedFrameRate(FrameRate{}), 0);
    // Picture 1001 of 30000/1001 comes 33400 ms after the first; at a whole
    // 30 it would come 33 ms earlier.
    EXPECT_EQ(FrameTimeMs(1001, FrameRate{30000, 1001}), 33400u);
    EXPECT_EQ(FrameTimeMs(1001, FrameRate{30, 1}), 33366u);
    EXPECT_EQ(FrameTimeMs(7, FrameRate{}), 0u);
    EXPECT_EQ(SampleTimeMs(1024, 44100), 23u) << "23.22 ms to the nearest";
    EXPECT_EQ(SampleTimeMs(1024, 44100, MsRounding::kDown), 23u);
    EXPECT_EQ(SampleTimeMs(1000, 0), 0u);

    struct Case {
        int64_t rate;
        uint32_t num, den;
        const char* expected;
    };
    const Case cases[] = {
        {30000, 0, 0, "30000/1001"},  // an MPEG-2 sequence header's NTSC rate as a whole number
        {24000, 0, 0, "24000/1001"},
        {29, 30000, 1001, "30000/1001"},  // the fraction behind a truncated rate
        {30, 30000, 1001, "30000/1001"},
        {0, 30000, 1001, "30000/1001"},
        {25, 30000, 1001, "25/1"},  // a fraction of another rate is not this one's
        {25, 0, 0, "25/1"},
        {0, 0, 0, "0/0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.num) + "/" + std::to_string(c.den));
        EXPECT_EQ(Text(FrameRateOfRecord(c.rate, c.num, c.den)), c.expected);
    }
}

// The pictures' clock (rounded down) and the audio front ends' and
// re-encoder's sample clocks (rounded to the nearest) are one: each rounding
// gives, for every count and rate, what its own formula gave.
TEST(FrameRate, OneClockForPicturesAndSamples)
{
    const FrameRate pictureRates[] = {{24000, 1001}, {30000, 1001}, {60000, 1001}, {25, 1}, {30, 1}, {25, 2}, {12500, 1001}};
    const uint32_t sampleRates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 7350};
    for (uint64_t n = 0; n < 200000; n = n < 5000 ? n + 1 : n * 3 / 2) {
        for (FrameRate r : pictureRates) {
            const uint64_t down = static_cast<uint64_t>(static_cast<unsigned __int128>(n) * 1000u * r.den / r.num);
            ASSERT_EQ(FrameTimeMs(n, r), down) << n << " at " << Text(r);
        }
        for (uint32_t rate : sampleRates) {
            ASSERT_EQ(SampleTimeMs(n, rate), (n * 1000 + rate / 2) / rate) << n << " samples at " << rate;
            ASSERT_EQ(SampleTimeMs(n, rate, MsRounding::kDown), n * 1000 / rate) << n << " samples at " << rate;
        }
    }
}

}  // namespace
