#include "codec/FrameRate.h"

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
    const Common* best = nullptr;
    double bestError = 0;
    for (const Common& c : kCommonRates) {
        const double error = std::fabs(fps * c.den / c.num - 1.0);
        if (error <= tolerance && (!best || error < bestError)) {
            best = &c;
            bestError = error;
        }
    }
    if (best)
        return FrameRate{best->num, best->den};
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

}  // namespace

FrameRate KeptFrameRate::Take(FrameRate stated, int64_t decodingMs)
{
    if (m_settled)
        return m_rate;
    // The rate settles on the pictures within the window: the first picture
    // at its end or beyond is not one of them, so a recorder that changes
    // its rate just there does not lend the new rate to the pictures before.
    if (decodingMs >= 0 && !m_times.empty() && decodingMs >= m_times.back() &&
        decodingMs - m_times.front() >= kSettleMs) {
        m_settled = true;
        m_rate = Settle();
        return m_rate;
    }
    if (stated.Known())
        m_rate = stated;
    ++m_pictures;
    if (decodingMs >= 0) {
        // A clock that goes back starts the measurement again.
        if (!m_times.empty() && decodingMs < m_times.back())
            m_times.clear();
        m_times.push_back(decodingMs);
    }
    if (m_pictures >= kSettlePictures) {
        m_settled = true;
        m_rate = Settle();
    }
    return m_rate;
}

FrameRate KeptFrameRate::Settle() const
{
    if (m_times.size() < kSettleFit || !m_rate.Known())
        return m_rate;
    // Each picture's place counted at the record's rate (a picture missing
    // from the source leaves its place empty), and the line that fits the
    // times over those places best.
    const double step = 1000.0 * m_rate.den / m_rate.num;
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int64_t t : m_times) {
        const double y = double(t - m_times.front());
        const double x = std::round(y / step);
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double spread = n * sxx - sx * sx;
    if (spread <= 0)
        return m_rate;
    const double slope = (n * sxy - sx * sy) / spread;  // ms a picture
    if (slope <= 0)
        return m_rate;
    if (std::fabs(step / slope - 1.0) <= kSettleAgreement)
        return m_rate;
    return FrameRateOfInterval(slope, 1000, kSettleAgreement);
}

}  // namespace Codec
}  // namespace Tavemo
