// The task engine: the register of queued source and destination paths, the
// running limit, the scheduler thread that hands waiting tasks to workers, and
// the conversion worker itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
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
// hold one file of each name, whichever route a task was given.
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

// The names the tasks write: the register of queued pairs and, per base name, the last
// number given to it. A copy serves to plan the names of several tasks before any is added.
class DestinationNames {
public:
    // The destination of a new task (below), registered under that name; empty when this very
    // conversion is queued already.
    std::string Reserve(const std::string& src, const std::string& fileName, const std::string& directory,
                        const std::string& format);
    // A task's destination was taken on disk after it was named: the next free numbered
    // name of its folder, registered for the task in place of the old one.
    std::string Renumber(const std::string& src, const std::string& fileName, const std::string& taken,
                         const std::string& format);

    const TaskRegister& Queued() const { return m_queued; }
    TaskRegister& Queued() { return m_queued; }

private:
    // The destination of a new task: "D/base.format", or, when the name is taken, "D/base(n).format"
    // with the base name's next number, counted on until the numbered name is free too (an
    // earlier number may be taken by a task of another folder or format). A name is taken
    // when a queued task writes it, when it is a queued source or this very source, and when
    // anything on disk holds it (a file, a folder, a link, a dangling link): a task never
    // replaces what it did not write. The folder as the user typed or chose it ("D/", "D",
    // "D//x/..", a link to D) names one file of each name: the register compares the files
    // themselves. Empty when this very conversion is queued already, under either name.
    std::string Choose(const std::string& src, const std::string& fileName, const std::string& directory,
                       const std::string& format);
    // The register's answer, or 2 for a free pair whose name something on disk holds.
    int Check(const std::string& src, const std::string& dst) const;

    TaskRegister m_queued;
    std::map<std::string, int> m_counters;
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
// run begins, after each block fed, once the verdict on a source read to its
// end is read (before the task takes its final state), and when the run has
// ended.
struct WorkerHooks {
    std::function<void(ConvertFile&)> runStarted;
    std::function<void(ConvertFile&)> blockFed;
    std::function<void(ConvertFile&)> verdictRead;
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
    int CheckTask(const QString& src, const QString& dst) const;
    void AddTask(const ConvertFile* task);
    void RemoveTask(const ConvertFile* task);
    // The destination a new task of this file gets, registered for it
    // (DestinationNames::Reserve); empty when this conversion is queued already.
    std::string ReserveDestination(const std::string& src, const std::string& fileName,
                                   const std::string& directory, const std::string& format);
    // A copy of the names as they stand, to plan with.
    DestinationNames Names() const;
    // The worker, before a task first writes: creates the task's destination, which must
    // not exist. Where something took the name since the task was added, the task takes the
    // next free number (the register follows) and creates that. False when the file cannot
    // be made for any other reason (errno says why).
    bool ClaimDestination(ConvertFile& task);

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
    // The GUI thread names and registers tasks, a worker renames its task at its first start.
    mutable std::mutex m_namesMutex;
    DestinationNames m_names;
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
