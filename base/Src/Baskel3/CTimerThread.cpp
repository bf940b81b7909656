/*
 * Runs timer callbacks on a reusable thread. Whoever dispatches a timer fills in the worker's
 * fields and posts its semaphore; the loop then makes the call, settles the timer's state under
 * the manager's lock and goes back to the pool. A call that fell due meanwhile is either run next
 * on this same thread or listed again, depending on the period.
 */
#include "CTimerThread.h"

#include "Baskel3/CTime.h"
#include "Baskel3/Log.h"
#include "TimerManagerInternal.h"
#include "TimerState.h"

#include <cstring>
#include <exception>
#include <vector>

namespace Tavemo {
namespace Baskel {

const char* const CTimerThread::kIdleName = "[Pooled]";

CTimerThread::CTimerThread(TimerManagerInternal& manager) : CThread(kIdleName, 64, 0, 0), m_manager(manager) {}

// The thread is ended here, before the members it uses are destroyed.
CTimerThread::~CTimerThread()
{
    // An idle worker waits on its semaphore: wake it to end.
    quit.store(true);
    wake.post();
    if (looping())
        destroyThread();
}

void CTimerThread::threadProc()
{
    while (looping()) {
        wake.pend();
        if (quit.load())
            return;
        const uint64_t began = accounting ? CTime::getCurrentMicroSecond() : 0;
        // A callback that throws must not take the worker with it: the timer
        // would count as running for ever.
        try {
            callback(parameter);
        } catch (const std::exception& e) {
            printError("timer '%s' callback ended by an exception: %s\n", name(), e.what());
        } catch (...) {
            printError("timer '%s' callback ended by an exception\n", name());
        }
        setTimeout(0);
        setName(kIdleName);

        // Filled under the lock but ended after it is released, so the lock is not held while
        // workers are shut down.
        std::vector<CTimerThread*> cut;
        {
            CReentrantGuard guard(m_manager.lock());
            TimerState* done = timer;
            timer = nullptr;
            bool again = false;
            if (done) {
                if (accounting)
                    done->runningTime += CTime::getCurrentMicroSecond() - began;
                done->worker = nullptr;
                // The CTimer is already gone, so this worker is the state's last owner.
                if (done->orphaned) {
                    delete done;
                } else if (done->pending) {
                    done->pending = false;
                    if (done->period == 0) {
                        // The one-shot call that fell due while this one ran.
                        done->started = false;
                        done->fired = true;
                        m_manager.refreshClock();
                        // The worker stays out of the pool and posts its own semaphore below, so
                        // the next pass of the loop makes the call.
                        m_manager.dispatchOn(done, this);
                        again = true;
                    } else {
                        m_manager.addTimer(done);
                    }
                }
            }
            if (again)
                wake.post();
            else
                cut = m_manager.putTimerThread(this);
        }
        TimerManagerInternal::endWorkers(cut);
        if (quit.load())
            return;
    }
}

}  // namespace Baskel
}  // namespace Tavemo
