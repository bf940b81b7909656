// What a finished task keeps of the process's memory: conversions of one small
// recording, run through the task manager as the program runs them (scheduler,
// workers, display updates through message loop 1 on the GUI thread) but
// without windows, and the resident memory the process gained over them
// divided by their number. The rows stay in the task list, as a user's do until
// deleted.
//
//   task-memory <source> <output folder> [tasks] [format] [batch] [workers]
//
// After a warm-up batch (whose tasks stay too), `tasks` more are added `batch`
// at a time, each batch once the one before has ended; their outputs are
// removed as each batch ends. Prints the resident memory (RSS) and the C
// library's heap in use, before and after, and both per finished task.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "Convert/ConvertManager.h"
#include "OrvalenBase/CKQMessageLoop.h"

namespace {

using Remuxel::ConvertFile;
using Remuxel::ConvertManager;
using Remuxel::ConvertTaskList;

constexpr int kWarmUpTasks = 20;

long ResidentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

long HeapInUseKiB()
{
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

// The main window's part: the task list. The display updates run on this
// thread as the window's would and show nothing.
class Owner : public Remuxel::IConvertOwner {
public:
    ConvertTaskList* GetTaskList() override { return &list; }
    void ChangeUIState1(const std::shared_ptr<ConvertFile>&) override {}
    void SetPos(const std::shared_ptr<ConvertFile>&, int) override {}
    void IncrementFinished() override { ++finished; }

    ConvertTaskList list;
    std::atomic<int> finished{0};
};

struct Bench {
    std::string source;
    std::string folder;
    std::string format;
    std::shared_ptr<Owner> owner;
    std::unique_ptr<ConvertManager> manager;
    std::shared_ptr<OrvalenBase::CKQMessageLoop> loop;
    int added = 0;

    // Adds `count` tasks and runs the GUI thread until each has ended, its worker
    // has left and its updates have run; then removes their outputs.
    bool RunBatch(int count)
    {
        std::vector<std::shared_ptr<ConvertFile>> batch;
        for (int i = 0; i < count; ++i, ++added) {
            const std::string dst = folder + "/task" + std::to_string(added) + "." + format;
            auto task = std::make_shared<ConvertFile>(source, "source.ts", dst, format);
            std::lock_guard<std::recursive_mutex> guard(owner->list.Mutex());
            owner->list.Append(task);
            manager->AddTask(task.get());
            batch.push_back(std::move(task));
        }
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            bool ended = loop->IsIdle();
            for (const auto& task : batch) {
                const Remuxel::TaskState s = task->GetState();
                if ((s != Remuxel::TASK_FINISH && s != Remuxel::TASK_ERROR) || task->WorkerActive())
                    ended = false;
            }
            if (ended)
                break;
            if (std::chrono::steady_clock::now() > limit) {
                std::fprintf(stderr, "task-memory: the tasks did not end within 10 minutes\n");
                return false;
            }
        }
        bool allFinished = true;
        for (const auto& task : batch) {
            allFinished = allFinished && task->GetState() == Remuxel::TASK_FINISH;
            std::remove(task->DstPath().c_str());
        }
        if (!allFinished)
            std::fprintf(stderr, "task-memory: some tasks ended in error\n");
        return allFinished;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: task-memory <source> <output folder> [tasks] [format] [batch] [workers]\n");
        return 2;
    }
    const int tasks = argc > 3 ? std::atoi(argv[3]) : 300;
    const std::string format = argc > 4 ? argv[4] : "ts";
    const int batchSize = argc > 5 ? std::atoi(argv[5]) : 40;
    const int workers = argc > 6 ? std::atoi(argv[6]) : 1;
    if (tasks <= 0 || batchSize <= 0 || workers <= 0) {
        std::fprintf(stderr, "task-memory: tasks, batch and workers are counts above 0\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    Bench bench;
    bench.source = argv[1];
    bench.folder = argv[2];
    bench.format = format;
    bench.loop = OrvalenBase::CreateMessageLoop(0);
    bench.loop->SetThreadId(std::this_thread::get_id());
    OrvalenBase::CKQMessageLoopManager::GetInstance()->RegisterLoop(bench.loop, OrvalenBase::ML_MAIN);
    bench.owner = std::make_shared<Owner>();
    bench.manager = std::make_unique<ConvertManager>(workers);
    bench.manager->SetOwner(bench.owner);
    bench.manager->StartScheduler();

    int status = bench.RunBatch(kWarmUpTasks) ? 0 : 1;
    const long residentBefore = ResidentKiB();
    const long heapBefore = HeapInUseKiB();
    const auto start = std::chrono::steady_clock::now();
    for (int done = 0; done < tasks && status == 0; done += batchSize)
        status = bench.RunBatch(std::min(batchSize, tasks - done)) ? 0 : 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long residentAfter = ResidentKiB();
    const long heapAfter = HeapInUseKiB();

    std::printf("%d %s tasks of %s after %d to warm up, %d at a time, %d worker(s), %.1f s\n", tasks,
                format.c_str(), bench.source.c_str(), kWarmUpTasks, batchSize, workers, seconds);
    std::printf("resident: %ld kB -> %ld kB, %.1f kB per finished task\n", residentBefore, residentAfter,
                static_cast<double>(residentAfter - residentBefore) / tasks);
    std::printf("heap in use: %ld kB -> %ld kB, %.1f kB per finished task\n", heapBefore, heapAfter,
                static_cast<double>(heapAfter - heapBefore) / tasks);

    bench.manager->PauseAllAndWait(bench.owner->list);
    bench.owner->list.Clear();
    bench.manager.reset();
    QCoreApplication::processEvents();
    OrvalenBase::CKQMessageLoopManager::GetInstance()->ClearAll();
    return status;
}
