/*
 * Conversion tasks are started here on threads of their own, up to a limit, and given destination
 * names that neither a queued task nor a file on disk holds. A scheduler thread looks at the
 * owner's list every 100 ms, marks the first waiting task as converting and starts a worker for
 * it; later passes join the workers that are done. A name is chosen and registered in one step
 * when it is reserved, then claimed on disk by the task's first run, which renumbers it if a file
 * has appeared there since. The names, the count, the workers and the scheduler each have their
 * own mutex. At shutdown the scheduler must stop before the workers are waited for, or it could
 * add another.
 */
#include "Convert/ConvertManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>
#include <utility>

#include "Baskel3/PathName.h"
#include "Config/UIConfigSettings.h"
#include "TextUtil.h"
#include "Veltrane.h"

namespace Remuxel {

namespace {

// A pass starts at most one task, so with three free places three waiting tasks start at about 0,
// 100 and 200 ms.
constexpr std::chrono::milliseconds kSchedulerPeriod(100);

void StartConversionLibrary()
{
    // Several managers may be constructed, but the library is initialised once per process.
    static std::once_flag once;
    std::call_once(once, [] { Tavemo::Veltrane::initLibrary(); });
}

std::string LocalText(const QString& path)
{
    return path.toLocal8Bit().toStdString();
}

// Whether anything stands at the name: a file, a folder, a link (dangling too).
bool OnDisk(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

void ConvertTaskList::Append(std::shared_ptr<ConvertFile> task)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_rows.push_back(std::move(task));
}

bool ConvertTaskList::Remove(const ConvertFile* task)
{
    // Declared before the guard, so it is destroyed after the unlock: the last reference runs
    // ~ConvertFile, which may close and write a container file, and the list must not stay locked
    // for that.
    std::shared_ptr<ConvertFile> removed;
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    const auto found = std::find_if(m_rows.begin(), m_rows.end(),
                                    [task](const std::shared_ptr<ConvertFile>& row) { return row.get() == task; });
    if (found == m_rows.end())
        return false;
    removed = std::move(*found);
    m_rows.erase(found);
    return true;
}

void ConvertTaskList::Clear()
{
    // As in Remove, the tasks are let go of after the list is unlocked.
    std::vector<std::shared_ptr<ConvertFile>> rows;
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    rows.swap(m_rows);
}

size_t ConvertTaskList::Size()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_rows.size();
}

std::shared_ptr<ConvertFile> ConvertTaskList::At(size_t row)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    // A row past the end answers null. A row number from Size or FindRow holds only until the list
    // changes, unless the caller keeps Mutex() locked.
    return row < m_rows.size() ? m_rows[row] : nullptr;
}

int ConvertTaskList::FindRow(const ConvertFile* task)
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].get() == task)
            return static_cast<int>(i);
    return -1;
}

std::vector<std::shared_ptr<ConvertFile>> ConvertTaskList::Snapshot()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_rows;
}

// Waiting tasks are paused as well as converting ones; finished tasks and those in error refuse
// the request. A running worker notices it before its next block.
void ConvertTaskList::PauseAllUnfinished()
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    for (const auto& row : m_rows)
        row->RequestPause();
}

ConvertManager::ConvertManager() : ConvertManager(UIConfigSettings::Instance().Max_Allowed_Task) {}

ConvertManager::ConvertManager(int maxRunning) : m_maxRunning(maxRunning)
{
    StartConversionLibrary();
}

// Workers use this object, so it must outlive them. Nothing is paused here: a running conversion
// is waited for until its run ends.
ConvertManager::~ConvertManager()
{
    StopScheduler();
    WaitForWorkers();
}

ConvertManager& ConvertManager::GetInstance()
{
    // Never deleted, so the destructor does not run for it at exit; its threads are ended by
    // PauseAllAndWait.
    static ConvertManager* instance = new ConvertManager();
    return *instance;
}

void ConvertManager::SetOwner(std::weak_ptr<IConvertOwner> owner)
{
    std::lock_guard<std::mutex> guard(m_ownerMutex);
    m_owner = std::move(owner);
}

std::shared_ptr<IConvertOwner> ConvertManager::GetOwner() const
{
    std::lock_guard<std::mutex> guard(m_ownerMutex);
    // Null once the owner is gone. Callers keep the returned pointer for as long as they use the
    // owner or its task list.
    return m_owner.lock();
}

int ConvertManager::GetRunningCount()
{
    std::lock_guard<std::mutex> guard(m_countMutex);
    return m_runningCount;
}

// Answers 0 for a free destination, 1 when this very pair is queued, and 2 when the destination
// belongs to another source or is itself a source.
int TaskRegister::Check(const std::string& src, const std::string& dst) const
{
    return CheckResolved(Tavemo::Baskel::PathName::resolved(src), Tavemo::Baskel::PathName::resolved(dst));
}

int TaskRegister::CheckResolved(const std::string& source, const std::string& destination) const
{
    bool taken = false;
    for (size_t i = 0; i < m_destinations.size(); ++i) {
        if (m_destinations[i] != destination)
            continue;
        if (m_sources[i] == source)
            return 1;
        // The search goes on, because Add accepts a destination that is already taken: the exact
        // pair may stand further down, and its answer 1 comes before 2.
        taken = true;
    }
    if (taken)
        return 2;
    // A recording is read while its task runs: no task may write over a queued source,
    // nor over its own (also when the name is a hard link of it).
    struct stat written {};
    // Device and inode number recognise one file under two names. A destination that does not
    // exist yet can only be compared by path.
    const bool exists = ::stat(destination.c_str(), &written) == 0;
    auto isFileOf = [&](const std::string& path) {
        struct stat other {};
        return path == destination || (exists && ::stat(path.c_str(), &other) == 0 &&
                                       other.st_dev == written.st_dev && other.st_ino == written.st_ino);
    };
    if (isFileOf(source))
        return 2;
    return std::any_of(m_sources.begin(), m_sources.end(), isFileOf) ? 2 : 0;
}

void TaskRegister::Add(const std::string& src, const std::string& dst)
{
    std::string source = Tavemo::Baskel::PathName::resolved(src);
    std::string destination = Tavemo::Baskel::PathName::resolved(dst);
    // Only an exact duplicate is refused, so a single Remove frees the pair. Whether another
    // source holds the destination is for the caller to check first.
    if (CheckResolved(source, destination) == 1)
        return;
    // The two vectors run in parallel: one index is one task, so they must grow and shrink
    // together.
    m_sources.push_back(std::move(source));
    m_destinations.push_back(std::move(destination));
}

void TaskRegister::Remove(const std::string& src, const std::string& dst)
{
    const std::string source = Tavemo::Baskel::PathName::resolved(src);
    const std::string destination = Tavemo::Baskel::PathName::resolved(dst);
    for (size_t i = 0; i < m_destinations.size(); ++i) {
        if (m_destinations[i] == destination && m_sources[i] == source) {
            m_sources.erase(m_sources.begin() + static_cast<std::ptrdiff_t>(i));
            m_destinations.erase(m_destinations.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

bool TaskRegister::HoldsNumbered(const std::string& src, const std::string& folder, const std::string& base,
                                 const std::string& format) const
{
    const std::string source = Tavemo::Baskel::PathName::resolved(src);
    std::string head = Tavemo::Baskel::PathName::resolved(folder);
    if (head.back() != '/')
        head += '/';
    // For folder "/out", base "a" and format "mp4" the head is "/out/a(" and the tail ").mp4";
    // "/out/a(12).mp4" leaves "12", which counts as numbered.
    head += base + "(";
    const std::string tail = ")." + format;
    for (size_t i = 0; i < m_destinations.size(); ++i) {
        const std::string& dst = m_destinations[i];
        // The length test asks for at least one character between head and tail: "/out/a().mp4"
        // has 12, just 7 + 5, and is passed over. It also keeps the substr length below from
        // wrapping.
        if (m_sources[i] != source || dst.size() <= head.size() + tail.size() ||
            dst.compare(0, head.size(), head) != 0 || dst.compare(dst.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        const std::string number = dst.substr(head.size(), dst.size() - head.size() - tail.size());
        if (number.find_first_not_of("0123456789") == std::string::npos)
            return true;
    }
    return false;
}

int DestinationNames::Check(const std::string& src, const std::string& dst) const
{
    const int answer = m_queued.Check(src, dst);
    // The disk is asked only when the register answers 0, so a pair already queued still answers 1
    // after its file has been created.
    return answer == 0 && OnDisk(dst) ? 2 : answer;
}

std::string DestinationNames::Choose(const std::string& src, const std::string& fileName,
                                     const std::string& directory, const std::string& format)
{
    const std::string base = CutExtension(fileName);
    std::string destination = DestinationPath(directory, base, format);
    int answer = Check(src, destination);
    // A recording queued for this folder and format, under its plain name or a numbered one, gets
    // an empty answer instead of a second copy.
    if (answer == 1 || m_queued.HoldsNumbered(src, directory, base, format))
        return std::string();
    while (answer == 2) {
        // The counter belongs to the base name, across folders and formats, and never goes back,
        // so numbers may be skipped but are not handed out twice.
        destination = DestinationPath(directory, base, format, ++m_counters[base]);
        answer = Check(src, destination);
    }
    return answer == 1 ? std::string() : destination;
}

std::string DestinationNames::Reserve(const std::string& src, const std::string& fileName,
                                      const std::string& directory, const std::string& format)
{
    std::string destination = Choose(src, fileName, directory, format);
    if (!destination.empty())
        m_queued.Add(src, destination);
    return destination;
}

std::string DestinationNames::Renumber(const std::string& src, const std::string& fileName, const std::string& taken,
                                       const std::string& format)
{
    // The old pair goes first; otherwise the register would keep a name that this task no longer
    // writes.
    m_queued.Remove(src, taken);
    // The task's name is a clean path: its folder is what stands before the last "/".
    const std::string folder = taken.substr(0, std::max<size_t>(taken.rfind('/'), 1));
    // The number is put on the original file name, not on the taken one, so "a(1)" is followed by
    // "a(2)" and not by "a(1)(1)".
    const std::string base = CutExtension(fileName);
    std::string destination;
    do
        destination = DestinationPath(folder, base, format, ++m_counters[base]);
    while (Check(src, destination) != 0);
    m_queued.Add(src, destination);
    return destination;
}

int ConvertManager::CheckTask(const QString& source, const QString& destination) const
{
    std::lock_guard<std::mutex> guard(m_namesMutex);
    // Only the register is asked: a file that merely exists on disk does not make this answer 2.
    return m_names.Queued().Check(LocalText(source), LocalText(destination));
}

void ConvertManager::AddTask(const ConvertFile* task)
{
    if (!task)
        return;
    std::lock_guard<std::mutex> guard(m_namesMutex);
    m_names.Queued().Add(task->srcPath, task->DstPath());
}

void ConvertManager::RemoveTask(const ConvertFile* task)
{
    if (!task)
        return;
    // Locked before DstPath is read, since ClaimDestination changes the register and the task's
    // path under this same mutex; the pair looked up is then the registered one.
    std::lock_guard<std::mutex> guard(m_namesMutex);
    m_names.Queued().Remove(task->srcPath, task->DstPath());
}

std::string ConvertManager::ReserveDestination(const std::string& src, const std::string& fileName,
                                               const std::string& directory, const std::string& format)
{
    std::lock_guard<std::mutex> guard(m_namesMutex);
    return m_names.Reserve(src, fileName, directory, format);
}

DestinationNames ConvertManager::Names() const
{
    std::lock_guard<std::mutex> guard(m_namesMutex);
    // A copy: names tried on it leave the manager's counters and register as they were.
    return m_names;
}

bool ConvertManager::ClaimDestination(ConvertFile& task)
{
    std::lock_guard<std::mutex> guard(m_namesMutex);
    for (;;) {
        const std::string path = task.DstPath();
        // O_EXCL: nothing at the name, not even a dangling link, is opened or followed.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            // The empty file left behind holds the name until the run opens it by path.
            return true;
        }
        if (errno != EEXIST)
            return false;
        // The new name was free when checked, but may be taken before the open, so the loop tries
        // to create it too.
        task.SetDstPath(m_names.Renumber(task.srcPath, task.fileName, path, task.format));
    }
}

std::shared_ptr<ConvertFile> ConvertManager::GetWaitingTask()
{
    if (!m_running.load())
        return nullptr;
    const std::shared_ptr<IConvertOwner> owner = GetOwner();
    ConvertTaskList* list = owner ? owner->GetTaskList() : nullptr;
    if (!list)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(list->Mutex());
    for (size_t row = 0, n = list->Size(); row < n; ++row) {
        std::shared_ptr<ConvertFile> task = list->At(row);
        // A task paused and started again can be waiting while its old worker is still leaving; it
        // is passed over until that worker has gone.
        if (task && task->GetState() == TASK_WAIT && !task->WorkerActive())
            return task;
    }
    return nullptr;
}

bool ConvertManager::SchedulePass()
{
    ReapWorkers(false);
    // The limit is tested here and the count raised later under another lock, so passes must run
    // on one thread at a time.
    if (GetRunningCount() >= m_maxRunning.load())
        return false;
    const std::shared_ptr<IConvertOwner> owner = GetOwner();
    ConvertTaskList* list = owner ? owner->GetTaskList() : nullptr;
    if (!list)
        return false;
    std::shared_ptr<ConvertFile> task;
    {
        // The task is marked converting and counted before its worker exists,
        // so that no later pass can hand it to a second worker.
        std::lock_guard<std::recursive_mutex> guard(list->Mutex());
        task = GetWaitingTask();
        if (!task)
            return false;
        int32_t expected = TASK_WAIT;
        // The user's pause does not take the list's mutex and may come after the search. The
        // exchange then fails, and the task stays paused.
        if (!task->state.compare_exchange_strong(expected, TASK_TRANSCODING))
            return false;
        task->workerActive.store(true);
        std::lock_guard<std::mutex> count(m_countMutex);
        ++m_runningCount;
    }
    auto worker = std::make_unique<Worker>();
    // The pointer stays good when the unique_ptr moves between lists, and ReapWorkers joins the
    // thread before it frees the Worker.
    Worker* slot = worker.get();
    try {
        std::lock_guard<std::mutex> guard(m_workersMutex);
        slot->thread = std::thread([this, task, slot] {
            ConversionWorker(task);
            slot->done.store(true);
        });
        m_workers.push_back(std::move(worker));
    } catch (const std::system_error&) {
        // No thread could be started: the marks are undone so that a later pass can try again. A
        // pause made meanwhile is kept, as the exchange only replaces the converting state.
        int32_t expected = TASK_TRANSCODING;
        task->state.compare_exchange_strong(expected, TASK_WAIT);
        task->workerActive.store(false);
        std::lock_guard<std::mutex> count(m_countMutex);
        --m_runningCount;
        return false;
    }
    return true;
}

void ConvertManager::ReapWorkers(bool all)
{
    // Workers are taken out under the lock but joined after it, so a long wait does not block the
    // list. With all set, running ones are waited for too; a worker must not call this, as it
    // would join itself.
    std::list<std::unique_ptr<Worker>> finished;
    {
        std::lock_guard<std::mutex> guard(m_workersMutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if (all || (*it)->done.load()) {
                finished.push_back(std::move(*it));
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& worker : finished)
        if (worker->thread.joinable())
            worker->thread.join();
}

void ConvertManager::WaitForWorkers()
{
    ReapWorkers(true);
}

void ConvertManager::PauseAllAndWait(ConvertTaskList& list)
{
    StopScheduler();
    list.PauseAllUnfinished();
    WaitForWorkers();
}

void ConvertManager::StartScheduler()
{
    std::thread previous;
    {
        std::lock_guard<std::mutex> guard(m_schedulerMutex);
        if (m_running.load())
            return;
        // Joined outside the lock, because the old scheduler needs this mutex to come out of its
        // wait.
        previous = std::move(m_scheduler);
    }
    // A scheduler told to stop leaves within one pass.
    if (previous.joinable())
        previous.join();
    std::lock_guard<std::mutex> guard(m_schedulerMutex);
    // Tested again, since another caller may have started a scheduler while the mutex was free;
    // assigning over a joinable std::thread would terminate the program.
    if (m_running.load() || m_scheduler.joinable())
        return;
    // Set before the thread exists, or its loop could end at once.
    m_running.store(true);
    m_scheduler = std::thread([this] { SchedulerThread(); });
}

void ConvertManager::StopFlag()
{
    {
        // Changed under the mutex of the wait, so the notification cannot fall between the
        // scheduler's test of the flag and its sleep.
        std::lock_guard<std::mutex> guard(m_schedulerMutex);
        m_running.store(false);
    }
    m_schedulerWake.notify_all();
}

void ConvertManager::StopScheduler()
{
    StopFlag();
    std::thread scheduler;
    {
        std::lock_guard<std::mutex> guard(m_schedulerMutex);
        if (m_running.load())
            return;  // started again meanwhile
        scheduler = std::move(m_scheduler);
    }
    if (scheduler.joinable())
        scheduler.join();
}

void ConvertManager::SchedulerThread()
{
    while (m_running.load()) {
        // Run without the mutex, so StopFlag need not wait for a pass; GetWaitingTask reads the
        // flag and hands out nothing after a stop.
        SchedulePass();
        std::unique_lock<std::mutex> lock(m_schedulerMutex);
        m_schedulerWake.wait_for(lock, kSchedulerPeriod, [this] { return !m_running.load(); });
    }
}

}  // namespace Remuxel
