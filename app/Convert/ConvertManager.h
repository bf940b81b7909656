// The task engine: the register of queued source and destination paths, the
// running limit, the scheduler thread that hands waiting tasks to workers, and
// the conversion worker itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QString>
#include <QStringList>

#include "Convert/ConvertFile.h"

namespace Remuxel {

// The task list, in row order, under the mutex that guards the rows. The main
// window keeps it beside its list control: every row change (add, delete,
// emptying at shutdown) goes through it, and the scheduler reads it from its
// own thread.
class ConvertTaskList {
public:
    std::recursive_mutex& Mutex() { return m_mutex; }

    void Append(std::shared_ptr<ConvertFile> task);
    // Removes the task's row; false when no row holds it.
    bool Remove(const ConvertFile* task);
    void Clear();
    size_t Size();
    std::shared_ptr<ConvertFile> At(size_t row);
    // The row that holds this very task, or -1.
    int FindRow(const ConvertFile* task);
    std::vector<std::shared_ptr<ConvertFile>> Snapshot();
    // The close sequence: every task not finished (and not in error) is paused.
    void PauseAllUnfinished();

private:
    std::recursive_mutex m_mutex;
    std::vector<std::shared_ptr<ConvertFile>> m_rows;
};

// The sources and destinations of the queued tasks, pair by pair, each kept as the
// file system resolves it: a folder reached through a link and the folder itself
// hold one file of each name, whichever route a task was given. A copy serves to
// plan the names of several tasks before any is added. GUI thread only.
class TaskRegister {
public:
    // 0: the destination is free; 1: this source to this destination is registered
    // already; 2: the destination is taken: another source writes it, or it is a
    // registered source or this very source (writing it would destroy the recording
    // as it is read).
    int Check(const std::string& src, const std::string& dst) const;
    // Registers the pair unless it is registered already.
    void Add(const std::string& src, const std::string& dst);
    void Remove(const std::string& src, const std::string& dst);
    // Whether this source is registered to a numbered name "base(n).format" of the
    // folder: adding it again is the same conversion.
    bool HoldsNumbered(const std::string& src, const std::string& folder, const std::string& base,
                       const std::string& format) const;

private:
    // Check of paths resolved already.
    int CheckResolved(const std::string& source, const std::string& destination) const;

    std::vector<std::string> m_sources;
    std::vector<std::string> m_destinations;  // parallel to m_sources
};

// What the engine needs of the main window. Display updates are posted to
// message loop 1 and run on the GUI thread with the owner kept alive;
// IncrementFinished is called on the worker's thread.
class IConvertOwner {
public:
    virtual ~IConvertOwner() {}
    // Null while the window's list does not exist.
    virtual ConvertTaskList* GetTaskList() = 0;
    virtual void ChangeUIState1(const std::shared_ptr<ConvertFile>& task) = 0;
    virtual void SetPos(const std::shared_ptr<ConvertFile>& task, int percent) = 0;
    virtual void IncrementFinished() = 0;
};

// Observers of the workers, for tests: called on the worker's thread when a
// run begins, after each block fed, and when the run has ended.
struct WorkerHooks {
    std::function<void(ConvertFile&)> runStarted;
    std::function<void(ConvertFile&)> blockFed;
    std::function<void(ConvertFile&)> runEnded;
};

class ConvertManager {
public:
    // Starts the conversion library; the limit is the setting Max_Allowed_Task.
    ConvertManager();
    explicit ConvertManager(int maxRunning);
    // Stops the scheduler and waits for every worker to end.
    ~ConvertManager();
    ConvertManager(const ConvertManager&) = delete;
    ConvertManager& operator=(const ConvertManager&) = delete;

    // The program's manager, made on first use (from the GUI thread) and never destroyed.
    static ConvertManager& GetInstance();

    void SetOwner(std::weak_ptr<IConvertOwner> owner);
    std::shared_ptr<IConvertOwner> GetOwner() const;

    // Workers already running go on; the scheduler applies the limit from its
    // next pass. A limit of 0 or less starts no worker.
    void SetMaxRunning(int maxRunning) { m_maxRunning.store(maxRunning); }
    int GetMaxRunning() const { return m_maxRunning.load(); }
    int GetRunningCount();

    // The register's answer (TaskRegister::Check) for this pair.
    // GUI thread only, as AddTask, RemoveTask and Register.
    int CheckTask(const QString& src, const QString& dst) const;
    void AddTask(const ConvertFile* task);
    void RemoveTask(const ConvertFile* task);
    const TaskRegister& Register() const { return m_register; }

    // The first waiting task in row order that no worker holds; null while the
    // scheduler is stopped or the owner has no list.
    std::shared_ptr<ConvertFile> GetWaitingTask();

    void StartScheduler();
    // The scheduler leaves its loop after its current pass.
    void StopFlag();
    bool SchedulerRunning() const { return m_running.load(); }
    // StopFlag, then waits for the scheduler thread to end.
    void StopScheduler();
    // Waits until no worker runs.
    void WaitForWorkers();
    // The close sequence: the scheduler stopped, every unfinished task paused,
    // and back once every worker has left (after the block in hand). Display
    // updates posted meanwhile wait in loop 1's queue. Not to be called while
    // holding the list's mutex, which the scheduler's last pass may need.
    void PauseAllAndWait(ConvertTaskList& list);

    // One scheduler pass: hands the first waiting task to a new worker when
    // fewer than the limit run. Answers whether a worker was started.
    bool SchedulePass();

    // Set before the scheduler starts.
    void SetWorkerHooks(WorkerHooks hooks) { m_hooks = std::move(hooks); }

private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void SchedulerThread();
    void ConversionWorker(const std::shared_ptr<ConvertFile>& task);
    void RunTask(const std::shared_ptr<ConvertFile>& task);
    void ReapWorkers(bool all);
    void PostState(const std::shared_ptr<ConvertFile>& task, int line);
    void PostPos(const std::shared_ptr<ConvertFile>& task, int percent, int line);

    mutable std::mutex m_ownerMutex;
    std::weak_ptr<IConvertOwner> m_owner;
    TaskRegister m_register;
    std::mutex m_countMutex;
    int m_runningCount = 0;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_maxRunning;
    std::mutex m_schedulerMutex;
    std::condition_variable m_schedulerWake;
    std::thread m_scheduler;
    std::mutex m_workersMutex;
    std::list<std::unique_ptr<Worker>> m_workers;
    WorkerHooks m_hooks;
};

}  // namespace Remuxel
