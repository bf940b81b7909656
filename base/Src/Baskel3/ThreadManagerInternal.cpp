#include "ThreadManagerInternal.h"

#include "Baskel3/CTime.h"
#include "Baskel3/Log.h"
#include "ThreadState.h"

#include <cstdio>
#include <string>
#include <vector>

namespace Tavemo {
namespace Baskel {

ThreadManagerInternal& ThreadManagerInternal::instance()
{
    static ThreadManagerInternal* manager = new ThreadManagerInternal;
    return *manager;
}

void ThreadManagerInternal::addThread(ThreadState* state)
{
    CSectionGuard guard(m_lock);
    state->prev = nullptr;
    state->next = m_head;
    if (m_head)
        m_head->prev = state;
    m_head = state;
}

void ThreadManagerInternal::removeThread(ThreadState* state)
{
    CSectionGuard guard(m_lock);
    if (state->prev)
        state->prev->next = state->next;
    else if (m_head == state)
        m_head = state->next;
    if (state->next)
        state->next->prev = state->prev;
    state->next = nullptr;
    state->prev = nullptr;
}

ThreadState* ThreadManagerInternal::getThread(int threadId)
{
    CSectionGuard guard(m_lock);
    for (ThreadState* s = m_head; s; s = s->next) {
        std::lock_guard<std::mutex> lock(s->lock);
        if (s->threadId == threadId)
            return s;
    }
    return nullptr;
}

void ThreadManagerInternal::registerMainThread()
{
    CSectionGuard guard(m_lock);
    m_mainThreadId = CThread::currentThreadId();
}

void ThreadManagerInternal::dumpThreads()
{
    // Formatted under the list lock, written after it: a print procedure may
    // itself look at threads.
    std::vector<std::string> lines;
    char line[128];
    {
        CSectionGuard guard(m_lock);
        const uint64_t now = CTime::getCurrentMilliSecond();
        std::snprintf(line, sizeof line, "%24s   %8d  %3d  %s\n", "Main", m_mainThreadId, 64, "Normal");
        lines.emplace_back(line);
        for (ThreadState* s = m_head; s; s = s->next) {
            std::lock_guard<std::mutex> lock(s->lock);
            const uint64_t deadline = s->deadline.load();
            std::snprintf(line, sizeof line, "%24s   %8d  %3d  %s\n", s->name, s->threadId, s->priority,
                          deadline != 0 && now > deadline ? "Timeout" : "Normal");
            lines.emplace_back(line);
        }
    }
    printInfo("Threads:\n");
    printInfo("               Name            TID  Prior State\n");
    printInfo("%s\n", std::string(55, '_').c_str());
    for (const std::string& l : lines)
        printInfo("%s", l.c_str());
    printInfo("\n");
}

bool ThreadManagerInternal::getTimeoutThreads(flex_string& threads)
{
    threads.clear();
    bool any = false;
    CSectionGuard guard(m_lock);
    const uint64_t now = CTime::getCurrentMilliSecond();
    for (ThreadState* s = m_head; s; s = s->next) {
        std::lock_guard<std::mutex> lock(s->lock);
        const uint64_t deadline = s->deadline.load();
        if (deadline == 0 || now <= deadline)
            continue;
        char id[8];
        std::snprintf(id, sizeof id, "(%d)", s->threadId);
        threads.append(s->name).append(id);
        any = true;
    }
    return any;
}

bool ThreadManagerInternal::getThreadName(int threadId, flex_string& name)
{
    CSectionGuard guard(m_lock);
    for (ThreadState* s = m_head; s; s = s->next) {
        std::lock_guard<std::mutex> lock(s->lock);
        if (s->threadId == threadId) {
            name = s->name;
            return true;
        }
    }
    return false;
}

}  // namespace Baskel
}  // namespace Tavemo
