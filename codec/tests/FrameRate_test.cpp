// Frame rates as fractions: the broadcast rates are no whole numbers, and a
// clock's interval names the rate in common use that it matches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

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

// The rate a writer that counts its pictures keeps settles on the first
// pictures' presentation times, in the order they are shown, rounded to
// whole milliseconds as a recorder's clock gives them: the line through most
// of them, whatever the record states and whatever a step of its own at the
// start says.
TEST(FrameRate, KeptRateSettlesOnThePicturesShown)
{
    // Two seconds of pictures: `at(n)` the time (ms) of the n-th shown.
    auto times = [](double fps, const std::function<double(int)>& at) {
        std::vector<int64_t> ms;
        for (int n = 0; n * 1000.0 / fps < 2000; ++n)
            ms.push_back(std::llround(at(n)));
        return ms;
    };
    auto steady = [](double fps) { return [fps](int n) { return n * 1000.0 / fps; }; };
    // In decoding order: each group of four (a key or P picture, then three
    // B pictures) decoded reference first.
    auto decodingOrder = [](std::vector<int64_t> ms) {
        for (size_t i = 1; i + 3 < ms.size(); i += 4)
            std::rotate(ms.begin() + long(i), ms.begin() + long(i) + 3, ms.begin() + long(i) + 4);
        return ms;
    };
    struct Case {
        const char* name;
        std::vector<int64_t> shown;
        FrameRate stated;
        const char* expected;
    };
    std::vector<int64_t> missing = times(25, steady(25));
    missing.erase(missing.begin() + 20);
    const Case cases[] = {
        {"24.5 stated as 25", times(24.5, steady(24.5)), {25, 1}, "49/2"},
        {"15, its first two steps 40 ms", times(15, [](int n) { return n < 3 ? n * 40.0 : 80 + (n - 2) * 1000.0 / 15; }),
         {25, 1}, "15/1"},
        {"25 stamped on arrival, 5 ms either way", times(25, [](int n) { return n * 40.0 + 5 * ((n * 7) % 3 - 1); }),
         {25, 1}, "25/1"},
        {"25 with B pictures, stated by one step between references", decodingOrder(times(25, steady(25))),
         {25, 4}, "25/1"},
        {"25 with a picture missing", missing, {25, 1}, "25/1"},
        {"30000/1001 kept as stated", times(30000.0 / 1001, steady(30000.0 / 1001)), {30000, 1001}, "30000/1001"},
        {"30000/1001 stated as 30", times(30000.0 / 1001, steady(30000.0 / 1001)), {30, 1}, "30/1"},
        {"12.5, nothing stated", times(12.5, steady(12.5)), {}, "25/2"},
        {"too few to tell", {0, 40, 80, 120}, {30, 1}, "30/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text(KeptFrameRate::Settle(c.shown, c.stated)), c.expected);
        // Taken picture by picture, in the writer's order (decoding times
        // steady at the rate shown), it settles the same, and stays.
        KeptFrameRate kept;
        bool settled = false;
        for (size_t i = 0; i < c.shown.size() && !settled; ++i)
            settled = kept.Take(c.stated, c.shown[i], int64_t(i) * 10);
        kept.Finish();
        EXPECT_EQ(Text(kept.Rate()), c.expected);
        EXPECT_TRUE(kept.Take({50, 1}, 5000, 5000));
        EXPECT_EQ(Text(kept.Rate()), c.expected);
    }
}

}  // namespace
