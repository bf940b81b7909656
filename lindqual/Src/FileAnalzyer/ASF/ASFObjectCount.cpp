#include "FileAnalzyer/ASF/ASFObjectCount.h"

#include <algorithm>
#include <cmath>

namespace Tavemo {
namespace Lindqual {

namespace {

// Numbers go one by one once this many steps did.
constexpr int kStepsThatTell = 2;

}  // namespace

void ASFObjectCount::Begin(uint32_t number, uint32_t time, bool afterLoss)
{
    const uint8_t low = static_cast<uint8_t>(number & 0xFF);
    if (!m_started || afterLoss) {
        m_runStart = time;
        m_runObjects = 1;
    } else {
        ++m_runObjects;
        if (m_oneByOne >= 0)
            m_oneByOne = static_cast<uint8_t>(low - m_number) == 1 ? m_oneByOne + 1 : -1;
    }
    m_started = true;
    m_number = low;
    m_time = time;
}

double ASFObjectCount::Step() const
{
    if (m_runObjects < 2 || m_time <= m_runStart)
        return 0;
    return double(m_time - m_runStart) / double(m_runObjects - 1);
}

uint32_t ASFObjectCount::NextTime() const
{
    return m_time + static_cast<uint32_t>(std::llround(Step()));
}

int64_t ASFObjectCount::Missing(uint32_t number, uint32_t time, bool loss) const
{
    if (!m_started)
        return 0;
    const int64_t numbered = static_cast<uint8_t>(static_cast<uint8_t>(number & 0xFF) - m_number - 1);
    const bool numbersTell = m_oneByOne >= kStepsThatTell;
    if (!loss && !(numbersTell && numbered > 0))
        return 0;
    // By the clock: the objects that fit between the two at the stream's step.
    const double step = Step();
    const int64_t clocked =
        step > 0 && time > m_time ? std::max<int64_t>(0, std::llround(double(time - m_time) / step) - 1) : -1;
    if (!numbersTell)
        return std::max<int64_t>(clocked, 0);
    if (clocked < 0)
        return numbered;
    // The count of the numbers' kind nearest the clock's.
    const int64_t turns = std::max<int64_t>(0, std::llround(double(clocked - numbered) / 256.0));
    return numbered + 256 * turns;
}

}  // namespace Lindqual
}  // namespace Tavemo
