#include "codec/FrameRate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace Tavemo {
namespace Codec {

namespace {

constexpr uint64_t kFieldMax = 0xFFFF;

struct Common {
    uint32_t num;
    uint32_t den;
};

// Broadcast rates (with their 1001 forms) and the lower rates that cameras
// and recorders are set to.
constexpr Common kCommonRates[] = {
    {24000, 1001}, {24, 1}, {25, 1},  {30000, 1001}, {30, 1}, {48, 1}, {50, 1}, {60000, 1001}, {60, 1},
    {100, 1},      {120, 1}, {1, 1},  {2, 1},        {3, 1},  {4, 1},  {5, 1},  {6, 1},         {15, 2},
    {8, 1},        {10, 1}, {12, 1}, {25, 2},        {15000, 1001}, {15, 1}, {16, 1}, {20, 1},
};

// The rate in common use nearest to `fps` within `tolerance` (relative);
// 0/0 where none lies that close.
FrameRate NearestCommonRate(double fps, double tolerance)
{
    const Common* best = nullptr;
    double bestError = 0;
    for (const Common& c : kCommonRates) {
        const double error = std::fabs(fps * c.den / c.num - 1.0);
        if (error <= tolerance && (!best || error < bestError)) {
            best = &c;
            bestError = error;
        }
    }
    return best ? FrameRate{best->num, best->den} : FrameRate();
}

}  // namespace

FrameRate MakeFrameRate(uint64_t num, uint64_t den)
{
    if (num == 0 || den == 0)
        return FrameRate();
    const uint64_t g = std::gcd(num, den);
    num /= g;
    den /= g;
    if (num <= kFieldMax && den <= kFieldMax)
        return FrameRate{static_cast<uint32_t>(num), static_cast<uint32_t>(den)};
    // Thousandths of a frame per second, or coarser steps for rates that do
    // not fit that way; a rate beyond 65535 frames per second is no rate.
    const double fps = double(num) / double(den);
    for (uint64_t scale = 1000; scale >= 1; scale /= 10) {
        const double scaled = std::round(fps * double(scale));
        if (scaled >= 1 && scaled <= double(kFieldMax))
            return MakeFrameRate(static_cast<uint64_t>(scaled), scale);
    }
    return FrameRate();
}

FrameRate FrameRateOfInterval(double interval, uint32_t clock, double tolerance)
{
    if (!(interval > 0) || clock == 0)
        return FrameRate();
    const double fps = double(clock) / interval;
    const FrameRate common = NearestCommonRate(fps, tolerance);
    if (common.Known())
        return common;
    if (!(fps * 1000.0 < 1.8e19))
        return FrameRate();
    return MakeFrameRate(static_cast<uint64_t>(std::llround(fps * 1000.0)), 1000);
}

int32_t RoundedFrameRate(FrameRate rate)
{
    if (!rate.Known())
        return 0;
    return static_cast<int32_t>((uint64_t(rate.num) * 2 + rate.den) / (uint64_t(rate.den) * 2));
}

uint64_t UnitTimeMs(uint64_t index, FrameRate rate, MsRounding rounding)
{
    if (!rate.Known())
        return 0;
    const unsigned __int128 scaled = static_cast<unsigned __int128>(index) * 1000u * rate.den;
    const uint32_t half = rounding == MsRounding::kNearest ? rate.num / 2 : 0;
    return static_cast<uint64_t>((scaled + half) / rate.num);
}

FrameRate FrameRateOfRecord(int64_t rate, uint32_t num, uint32_t den)
{
    FrameRate whole;
    if (rate == 24000 || rate == 30000 || rate == 60000)
        whole = MakeFrameRate(static_cast<uint64_t>(rate), 1001);
    else if (rate > 0)
        whole = MakeFrameRate(static_cast<uint64_t>(rate), 1);
    const FrameRate fraction = MakeFrameRate(num, den);
    if (fraction.Known() && (!whole.Known() || std::fabs(fraction.Fps() - whole.Fps()) < 1.0))
        return fraction;
    return whole;
}

namespace {

// How close the line through the first pictures' times must come to a rate
// to be taken for it: a wobble of a few milliseconds moves the line over two
// seconds by a tenth of that.
constexpr double kSettleAgreement = 0.002;
// Fewer timed pictures tell too little to correct the record's rate.
constexpr size_t kSettleFit = 8;
// The largest denominator of a rate the times settle on.
constexpr uint32_t kSettleDenominator = 1000;

// The fraction with the smallest denominator (up to kSettleDenominator) in
// [lo, hi]; 0/0 where none lies there.
FrameRate SimplestBetween(double lo, double hi)
{
    for (uint32_t den = 1; den <= kSettleDenominator; ++den) {
        const double num = std::ceil(lo * den);
        if (num >= 1 && num <= hi * den && num <= double(kFieldMax))
            return MakeFrameRate(static_cast<uint64_t>(num), den);
    }
    return FrameRate();
}

}  // namespace

bool KeptFrameRate::Take(FrameRate stated, int64_t shownMs, int64_t decodingMs)
{
    if (m_settled)
        return true;
    if (decodingMs >= 0 && m_firstDecoding >= 0 && decodingMs >= m_lastDecoding &&
        decodingMs - m_firstDecoding >= kSettleMs) {
        Finish();
        return true;
    }
    if (stated.Known())
        m_rate = stated;
    ++m_pictures;
    if (decodingMs >= 0 && shownMs >= 0) {
        // A clock that goes back starts the measurement again.
        if (m_lastDecoding >= 0 && decodingMs < m_lastDecoding) {
            m_shown.clear();
            m_firstDecoding = -1;
        }
        if (m_firstDecoding < 0)
            m_firstDecoding = decodingMs;
        m_lastDecoding = decodingMs;
        m_shown.push_back(shownMs);
    }
    if (m_pictures >= kSettlePictures)
        Finish();
    return m_settled;
}

void KeptFrameRate::Finish()
{
    if (m_settled)
        return;
    m_settled = true;
    m_rate = Settle(std::move(m_shown), m_rate);
    m_shown.clear();
}

FrameRate KeptFrameRate::Settle(std::vector<int64_t> shownMs, FrameRate stated)
{
    // In the order they are shown, each picture once.
    std::sort(shownMs.begin(), shownMs.end());
    shownMs.erase(std::unique(shownMs.begin(), shownMs.end()), shownMs.end());
    const size_t n = shownMs.size();
    if (n < kSettleFit)
        return stated;
    // The usual distance between neighbours; a picture missing from the
    // source leaves as many places empty as its distance holds.
    std::vector<int64_t> steps(n - 1);
    for (size_t i = 1; i < n; ++i)
        steps[i - 1] = shownMs[i] - shownMs[i - 1];
    std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
    const double usual = double(steps[steps.size() / 2]);
    std::vector<double> places(n, 0.0);
    for (size_t i = 1; i < n; ++i)
        places[i] = places[i - 1] + std::max(1.0, std::round(double(shownMs[i] - shownMs[i - 1]) / usual));
    // The line through most of them: the median of the slopes between every
    // two pictures, which a few pictures off the line do not move.
    std::vector<double> slopes;
    slopes.reserve(n * (n - 1) / 2);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            slopes.push_back(double(shownMs[j] - shownMs[i]) / (places[j] - places[i]));
    std::nth_element(slopes.begin(), slopes.begin() + long(slopes.size() / 2), slopes.end());
    const double slope = slopes[slopes.size() / 2];  // ms a picture
    if (!(slope > 0))
        return stated;
    if (stated.Known() && std::fabs(1000.0 * stated.den / stated.num / slope - 1.0) <= kSettleAgreement)
        return stated;
    const double fps = 1000.0 / slope;
    const FrameRate common = NearestCommonRate(fps, kSettleAgreement);
    if (common.Known())
        return common;
    // Times of whole milliseconds tell the rate to a millisecond over
    // their span.
    const double told = 1.0 / double(shownMs.back() - shownMs.front());
    const FrameRate simplest = SimplestBetween(fps * (1.0 - told), fps * (1.0 + told));
    return simplest.Known() ? simplest : FrameRateOfInterval(slope, 1000, 0.0);
}

}  // namespace Codec
}  // namespace Tavemo
