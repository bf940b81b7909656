// Bytes logged per module tag, counted while the statistics switch is on.
#include "LogFile.h"

#include "Baskel3/CSectionMutex.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace Tavemo {
namespace Baskel {

namespace {

// A count never passes what a 32-bit reader of the statistics can hold.
constexpr uint64_t kCountLimit = 4294967295u;

class LogModuleStatistics {
public:
    // Never destroyed: objects destroyed at exit may still log.
    static LogModuleStatistics& instance()
    {
        static LogModuleStatistics& statistics = *new LogModuleStatistics;
        return statistics;
    }

    void add(const char* module, int length)
    {
        if (!module || !*module || length <= 0)
            return;
        CSectionGuard guard(m_lock);
        auto it = m_counts.find(std::string_view(module));
        if (it == m_counts.end())
            it = m_counts.emplace(module, 0).first;
        it->second = std::min(kCountLimit, it->second + static_cast<uint64_t>(length));
    }

    void copy(std::map<std::string, uint64_t>& out)
    {
        CSectionGuard guard(m_lock);
        out.clear();
        for (const auto& entry : m_counts)
            out.emplace(entry.first, entry.second);
    }

    std::atomic<bool> enabled{false};

private:
    LogModuleStatistics() = default;

    CSectionMutex m_lock;
    std::map<std::string, uint64_t, std::less<>> m_counts;
};

}  // namespace

bool moduleStatisticsEnabled()
{
    return LogModuleStatistics::instance().enabled.load(std::memory_order_relaxed);
}

void setModuleStatistics(bool on)
{
    LogModuleStatistics::instance().enabled.store(on);
}

void updateModuleStatistics(const char* module, int length)
{
    LogModuleStatistics::instance().add(module, length);
}

void getModuleStatistics(std::map<std::string, uint64_t>& statistics)
{
    LogModuleStatistics::instance().copy(statistics);
}

}  // namespace Baskel
}  // namespace Tavemo
