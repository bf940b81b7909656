// The process-wide list of running CThreads: a table of all threads, the
// threads whose watchdog deadline has passed, and names by thread id.
#pragma once

#include "Baskel3/flex_string.h"

namespace Tavemo {
namespace Baskel {

class CThreadManager {
public:
    static CThreadManager& instance();

    // Writes the thread table at info level.
    void dumpThreads();
    // "name(id)" of every thread whose deadline has passed, one after the
    // other; true when there was at least one.
    bool getTimeoutThreads(flex_string& threads);
    // True and the name when a running CThread has this id.
    bool getThreadName(int threadId, flex_string& name);
    // Stores the calling thread's id as the main thread's.
    void registerMainThread();
    bool hasThread(int threadId);

private:
    CThreadManager() = default;
};

}  // namespace Baskel
}  // namespace Tavemo
