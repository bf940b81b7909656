/*
 * Runs ThreadProc on a pthread: Start creates it with Entry, which calls back into the object, and
 * Join waits for it and then allows another Start.
 */
#include "CLQThread.h"

namespace Tavemo {
namespace Lindqual {

CLQThread::~CLQThread()
{
    Join();
}

void* CLQThread::Entry(void* self)
{
    static_cast<CLQThread*>(self)->ThreadProc();
    return nullptr;
}

bool CLQThread::Start()
{
    if (m_started) {
        return false;
    }
    // Set before the thread exists, so that ThreadProc already sees itself running.
    m_started = true;
    m_running = true;
    if (pthread_create(&m_thread, nullptr, &CLQThread::Entry, this) != 0) {
        m_started = false;
        m_running = false;
        return false;
    }
    return true;
}

bool CLQThread::IsRunning() const
{
    return m_started && m_running;
}

int CLQThread::Join()
{
    if (!m_started) {
        return 0;
    }
    // Cleared before the wait, so a ThreadProc that polls IsRunning can end; m_started stays set
    // if the wait fails, so Join can be repeated.
    m_running = false;
    int rc = pthread_join(m_thread, nullptr);
    if (rc != 0) {
        return rc;
    }
    m_started = false;
    return 0;
}

}  // namespace Lindqual
}  // namespace Tavemo
