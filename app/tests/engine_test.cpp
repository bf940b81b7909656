// The task engine, headless, with the real converters: tasks over ffmpeg-made
// recordings converted by the scheduler and its workers, the display updates
// arriving on the GUI thread through message loop 1, pause and resume, the
// running limit, and the final state of every kind of task.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "AppTestSupport.h"
#include "FullDiskFileSystem.h"
#include "Convert/ConvertManager.h"
#include "Baskel3/Log.h"
#include "OrvalenBase/CKQMessageLoop.h"
#include "QtMessageLog.h"
#include "SVClock.h"
#include "SessionEndSignals.h"
#include "TestSupport.h"

using namespace Remuxel;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new app_test::QtEnvironment);

// The writers stamp "now" into MVQ and MP4 headers; a fixed clock lets two
// conversions of one source be compared byte for byte.
int64_t FixedClock()
{
    return 1700000000;
}

const bool clockFixed = [] {
    Tavemo::Sorvane::SetClockForTest(&FixedClock);
    return true;
}();

// A worker hook that pauses each task once it has been fed `blocks` blocks
// (the hooks run on the worker's thread, as a click comes between blocks).
std::function<void(ConvertFile&)> PauseAfterBlocks(int blocks)
{
    struct Fed {
        std::mutex mutex;
        std::map<const ConvertFile*, int> count;
    };
    auto fed = std::make_shared<Fed>();
    return [fed, blocks](ConvertFile& task) {
        std::lock_guard<std::mutex> guard(fed->mutex);
        if (++fed->count[&task] == blocks)
            task.RequestPause();
    };
}

// Six seconds of 640x480 H.264 at 25 fps with AAC: about fifteen blocks of
// 102400 bytes, so that a run can be paused in the middle.
const std::string& SourceTs()
{
    static const std::string path = [] {
        const std::string file = std::string(REMUXEL_SCRATCH_DIR) + "/engine_source.ts";
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || st.st_size == 0) {
            // Test programs run side by side: each writes its own copy, renamed into place at once.
            const std::string partial = file + "." + std::to_string(::getpid()) + ".part";
            EXPECT_TRUE(remuxel_test::ffmpeg(
                {"-f", "lavfi", "-i", "testsrc=size=640x480:rate=25:duration=6", "-f", "lavfi", "-i",
                 "sine=frequency=440:sample_rate=48000:duration=6", "-c:v", "libx264", "-preset", "ultrafast", "-bf",
                 "0", "-g", "25", "-b:v", "2M", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-f", "mpegts",
                 partial}));
            std::rename(partial.c_str(), file.c_str());
        }
        return file;
    }();
    return path;
}

// The main window's part, without a window: the task list, and a record of
// the updates that reach the GUI thread for tasks that still have a row.
class HeadlessOwner : public IConvertOwner {
public:
    ConvertTaskList* GetTaskList() override { return &m_list; }

    void ChangeUIState1(const std::shared_ptr<ConvertFile>& task) override
    {
        CheckGuiThread();
        if (m_list.FindRow(task.get()) < 0)
            return;
        std::lock_guard<std::mutex> guard(m_mutex);
        m_states[task.get()].push_back(task->GetState());
    }

    void SetPos(const std::shared_ptr<ConvertFile>& task, int percent) override
    {
        CheckGuiThread();
        if (m_list.FindRow(task.get()) < 0)
            return;
        std::lock_guard<std::mutex> guard(m_mutex);
        m_positions[task.get()].push_back(percent);
    }

    void IncrementFinished() override { ++finished; }

    std::vector<int> Positions(const ConvertFile* task)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_positions[task];
    }
    std::vector<int> States(const ConvertFile* task)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_states[task];
    }

    std::atomic<int> finished{0};
    std::atomic<int> offGuiThread{0};

private:
    void CheckGuiThread()
    {
        if (std::this_thread::get_id() != m_gui)
            ++offGuiThread;
    }

    ConvertTaskList m_list;
    std::thread::id m_gui = std::this_thread::get_id();
    std::mutex m_mutex;
    std::map<const ConvertFile*, std::vector<int>> m_positions;
    std::map<const ConvertFile*, std::vector<int>> m_states;
};

class Engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_loop = OrvalenBase::CreateMessageLoop(0);
        m_loop->SetThreadId(std::this_thread::get_id());
        OrvalenBase::CKQMessageLoopManager::GetInstance()->RegisterLoop(m_loop, OrvalenBase::ML_MAIN);
        owner = std::make_shared<HeadlessOwner>();
    }

    void TearDown() override
    {
        if (manager) {
            manager->PauseAllAndWait(*owner->GetTaskList());
            EXPECT_EQ(manager->GetRunningCount(), 0);
            manager.reset();
        }
        QCoreApplication::processEvents();
        OrvalenBase::CKQMessageLoopManager::GetInstance()->ClearAll();
        QCoreApplication::processEvents();
    }

    void MakeManager(int maxRunning, WorkerHooks hooks = WorkerHooks())
    {
        manager = std::make_unique<ConvertManager>(maxRunning);
        manager->SetOwner(owner);
        manager->SetWorkerHooks(std::move(hooks));
    }

    std::shared_ptr<ConvertFile> Add(const std::string& src, const std::string& dst, const std::string& format)
    {
        auto task = std::make_shared<ConvertFile>(src, "source", dst, format);
        std::lock_guard<std::recursive_mutex> guard(owner->GetTaskList()->Mutex());
        owner->GetTaskList()->Append(task);
        manager->AddTask(task.get());
        return task;
    }

    // Runs the GUI thread until every task is finished or in error and every
    // worker has left and its updates have been shown.
    bool WaitForFinalStates()
    {
        return app_test::PumpUntil([&] {
            for (const auto& task : owner->GetTaskList()->Snapshot()) {
                const TaskState s = task->GetState();
                if ((s != TASK_FINISH && s != TASK_ERROR) || task->WorkerActive())
                    return false;
            }
            return m_loop->IsIdle();
        });
    }

    // Runs the GUI thread until every one of `tasks` is paused and its worker
    // has left.
    template <class Tasks>
    bool WaitForAllPaused(const Tasks& tasks)
    {
        return app_test::PumpUntil([&] {
            for (const auto& task : tasks)
                if (task->GetState() != TASK_PAUSE || task->WorkerActive())
                    return false;
            return true;
        });
    }

    // Runs the tasks added to their end, then lets go of them with the
    // manager: the next manager starts from an empty list.
    bool FinishAndStartOver()
    {
        manager->StartScheduler();
        const bool finished = WaitForFinalStates();
        manager.reset();
        owner = std::make_shared<HeadlessOwner>();
        return finished;
    }

    // A task for each row of a table (its `src` to its `format`, written as
    // task<row>.<format> in the folder), run by three workers at a time.
    template <class Rows>
    std::vector<std::shared_ptr<ConvertFile>> StartRows(const TempDir& dir, const Rows& rows)
    {
        MakeManager(3);
        std::vector<std::shared_ptr<ConvertFile>> tasks;
        for (size_t i = 0; i < rows.size(); ++i)
            tasks.push_back(Add(rows[i].src, dir.file("task" + std::to_string(i) + "." + rows[i].format), rows[i].format));
        manager->StartScheduler();
        return tasks;
    }

    std::shared_ptr<HeadlessOwner> owner;
    std::unique_ptr<ConvertManager> manager;

private:
    std::shared_ptr<OrvalenBase::CKQMessageLoop> m_loop;
};

struct Probe {
    int video = 0;
    int audio = 0;
};

Probe CountFrames(const std::string& path)
{
    Probe probe;
    const auto json = remuxel_test::ffprobeJson({"-count_packets", "-show_streams", path});
    if (!json.contains("streams"))
        return probe;
    for (const auto& stream : json["streams"]) {
        const int packets = std::stoi(stream.value("nb_read_packets", std::string("0")));
        if (stream.value("codec_type", std::string()) == "video")
            probe.video += packets;
        else if (stream.value("codec_type", std::string()) == "audio")
            probe.audio += packets;
    }
    return probe;
}

// Every packet with its timing and a digest of its bytes.
std::vector<std::string> PacketList(const std::string& path)
{
    std::vector<std::string> packets;
    const auto json = remuxel_test::ffprobeJson(
        {"-show_packets", "-show_data_hash", "MD5", "-show_entries",
         "packet=stream_index,pts,dts,size,flags,data_hash", path});
    if (!json.contains("packets"))
        return packets;
    for (const auto& p : json["packets"])
        packets.push_back(p.dump());
    return packets;
}

// Two seconds of 320x240 H.264 at 25 fps with the audio codec named, in MPEG-TS.
std::string VerdictSource(const std::string& name, const std::string& audioCodec)
{
    return remuxel_test::cachedFixture(
        name, {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
               "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-bf", "0", "-g", "25",
               "-pix_fmt", "yuv420p", "-c:a", audioCodec, "-f", "mpegts"});
}

}  // namespace

TEST_F(Engine, ConvertsToEveryRoadWithinTheRunningLimit)
{
    const std::string& source = SourceTs();
    TempDir dir("engine");
    std::mutex mutex;
    int running = 0;
    int mostRunning = 0;
    std::map<const ConvertFile*, int> perTask;
    int mostPerTask = 0;
    WorkerHooks hooks;
    hooks.runStarted = [&](ConvertFile& task) {
        std::lock_guard<std::mutex> guard(mutex);
        mostRunning = std::max(mostRunning, ++running);
        mostPerTask = std::max(mostPerTask, ++perTask[&task]);
    };
    hooks.runEnded = [&](ConvertFile& task) {
        std::lock_guard<std::mutex> guard(mutex);
        --running;
        --perTask[&task];
    };
    MakeManager(2, hooks);
    const char* formats[] = {"ts", "ps", "mvq", "mp4"};
    std::vector<std::shared_ptr<ConvertFile>> tasks;
    for (const char* format : formats)
        tasks.push_back(Add(source, dir.file(std::string("out.") + format), format));
    manager->StartScheduler();
    ASSERT_TRUE(WaitForFinalStates());
    EXPECT_LE(mostRunning, 2);
    EXPECT_EQ(mostPerTask, 1);
    EXPECT_EQ(manager->GetRunningCount(), 0);
    EXPECT_EQ(owner->offGuiThread.load(), 0);
    EXPECT_EQ(owner->finished.load(), 4);

    const Probe reference = CountFrames(source);
    ASSERT_GT(reference.video, 100);
    for (const auto& task : tasks) {
        SCOPED_TRACE(task->format);
        EXPECT_EQ(task->GetState(), TASK_FINISH);
        const Probe out = CountFrames(task->DstPath());
        EXPECT_EQ(out.video, reference.video);
        // ffprobe reads the video of an MVQ file but not the maker's audio framing.
        if (task->format != "mvq") {
            EXPECT_GT(out.audio, 0);
        }
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(task->DstPath()), "");
        // Progress rises, shows 99 for the last block, and 100 only once finished.
        const std::vector<int> positions = owner->Positions(task.get());
        ASSERT_GE(positions.size(), 3u);
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
        EXPECT_EQ(positions[positions.size() - 2], 99);
        EXPECT_EQ(positions.back(), 100);
        // One update at the start of the run and one at its end; each shows the
        // state of the moment it runs on the GUI thread.
        const std::vector<int> states = owner->States(task.get());
        ASSERT_EQ(states.size(), 2u);
        EXPECT_EQ(states.back(), TASK_FINISH);
    }
}

TEST_F(Engine, PauseAndResumeGiveTheSameOutput)
{
    const std::string& source = SourceTs();
    TempDir dir("pause");
    // Uninterrupted conversions first.
    MakeManager(4);
    const char* formats[] = {"ts", "ps", "mvq", "mp4"};
    std::map<std::string, std::string> whole;
    for (const char* format : formats) {
        const std::string out = dir.file(std::string("whole.") + format);
        Add(source, out, format);
        whole[format] = out;
    }
    ASSERT_TRUE(FinishAndStartOver());

    // Then each paused twice: once before its first block is fed (which must
    // neither truncate again nor open the converter twice) and once in the
    // middle. The hook pauses on the worker's thread, as a click would between blocks.
    std::mutex mutex;
    std::map<const ConvertFile*, int> blocks;
    std::map<const ConvertFile*, int> runs;
    WorkerHooks hooks;
    hooks.runStarted = [&](ConvertFile& task) {
        std::lock_guard<std::mutex> guard(mutex);
        if (++runs[&task] == 1)
            task.RequestPause();
    };
    hooks.blockFed = [&](ConvertFile& task) {
        std::lock_guard<std::mutex> guard(mutex);
        if (++blocks[&task] == 5)
            task.RequestPause();
    };
    MakeManager(4, hooks);
    std::vector<std::shared_ptr<ConvertFile>> tasks;
    for (const char* format : formats)
        tasks.push_back(Add(source, dir.file(std::string("paused.") + format), format));
    manager->StartScheduler();
    for (int pause = 0; pause < 2; ++pause) {
        ASSERT_TRUE(WaitForAllPaused(tasks));
        for (const auto& task : tasks)
            EXPECT_EQ(task->doneBytes.load(), pause == 0 ? 0 : 5 * 102400) << task->format;
        for (const auto& task : tasks)
            EXPECT_TRUE(task->RequestStart());
    }
    ASSERT_TRUE(WaitForFinalStates());
    for (const auto& task : tasks) {
        SCOPED_TRACE(task->format);
        EXPECT_EQ(task->GetState(), TASK_FINISH);
        EXPECT_EQ(runs[task.get()], 3);
        if (task->UsesStreamRoad()) {
            EXPECT_EQ(remuxel_test::md5sumOf(task->DstPath()), remuxel_test::md5sumOf(whole[task->format]));
        } else {
            const std::vector<std::string> packets = PacketList(task->DstPath());
            EXPECT_GT(packets.size(), 150u);
            EXPECT_EQ(packets, PacketList(whole[task->format]));
        }
    }
}

namespace {

// The references on a converter besides the caller's copy: 1 while the task
// still holds it, 0 once the task has let go (the caller's copy then frees it).
template <class Converter>
int TaskReferences(const Tavemo::Component::TComPtr<Converter>& held)
{
    const int count = held->addReference();
    held->releaseReference();
    return count - 2;
}

}  // namespace

// A task that has ended, finished or in error, lets go of both its converters and with
// them of all its conversion held (the library's handles with their parser, writer and
// buffers), while its row stays; a paused task keeps them, and resumes into the output of
// a run that was never paused.
TEST_F(Engine, EndedTasksLetGoOfTheirConvertersPausedOnesKeepThem)
{
    const std::string& source = SourceTs();
    TempDir dir("release");
    const std::string noise = dir.file("noise.bin");
    remuxel_test::Rng rng(5);
    ASSERT_TRUE(remuxel_test::writeFile(noise, rng.bytes(300000)));
    struct Row {
        const char* name;
        std::string src;
        const char* format;
        bool paused;  // paused after its third block, then started again
        TaskState state;
    };
    const std::vector<Row> rows = {
        {"finished, stream road", source, "ts", false, TASK_FINISH},
        {"finished, file road", source, "mp4", false, TASK_FINISH},
        {"nothing readable, stream road", noise, "ts", false, TASK_ERROR},
        {"nothing readable, file road", noise, "mp4", false, TASK_ERROR},
        {"missing source", dir.file("missing.ts"), "ps", false, TASK_ERROR},
        {"paused, stream road", source, "ts", true, TASK_FINISH},
        {"paused, file road", source, "mp4", true, TASK_FINISH},
    };
    std::mutex mutex;
    std::set<const ConvertFile*> toPause;
    std::map<const ConvertFile*, int> blocks;
    WorkerHooks hooks;
    hooks.blockFed = [&](ConvertFile& task) {
        std::lock_guard<std::mutex> guard(mutex);
        if (toPause.count(&task) && ++blocks[&task] == 3)
            task.RequestPause();
    };
    MakeManager(3, hooks);
    struct Held {
        Tavemo::Component::TComPtr<Tavemo::Veltrane::IStreamToStream> stream;
        Tavemo::Component::TComPtr<Tavemo::Veltrane::IStreamToFile> file;
    };
    std::vector<std::shared_ptr<ConvertFile>> tasks;
    std::vector<Held> held;
    for (size_t i = 0; i < rows.size(); ++i) {
        tasks.push_back(Add(rows[i].src, dir.file("task" + std::to_string(i) + "." + rows[i].format), rows[i].format));
        held.push_back({tasks.back()->StreamToStream(), tasks.back()->StreamToFile()});
        ASSERT_TRUE(held.back().stream && held.back().file);
        ASSERT_EQ(TaskReferences(held.back().stream), 1);
        if (rows[i].paused)
            toPause.insert(tasks.back().get());
    }
    auto checkHeld = [&](const char* when, auto keeps) {
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(std::string(rows[i].name) + ", " + when);
            const int expected = keeps(rows[i]) ? 1 : 0;
            EXPECT_EQ(TaskReferences(held[i].stream), expected);
            EXPECT_EQ(TaskReferences(held[i].file), expected);
            EXPECT_EQ(static_cast<bool>(tasks[i]->StreamToStream()), expected == 1);
        }
    };
    manager->StartScheduler();
    ASSERT_TRUE(app_test::PumpUntil([&] {
        for (size_t i = 0; i < rows.size(); ++i) {
            const TaskState s = tasks[i]->GetState();
            if (tasks[i]->WorkerActive() || (rows[i].paused ? s != TASK_PAUSE : s != rows[i].state))
                return false;
        }
        return true;
    }));
    checkHeld("the others paused", [](const Row& row) { return row.paused; });

    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].paused) {
            EXPECT_TRUE(tasks[i]->RequestStart());
        }
    }
    ASSERT_TRUE(WaitForFinalStates());
    checkHeld("all ended", [](const Row&) { return false; });
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(tasks[i]->GetState(), rows[i].state);
        EXPECT_EQ(owner->States(tasks[i].get()).back(), rows[i].state);
        const std::vector<int> positions = owner->Positions(tasks[i].get());
        ASSERT_FALSE(positions.empty());
        EXPECT_EQ(positions.back() == 100, rows[i].state == TASK_FINISH);
    }
    // Resumed into what the runs without a pause wrote.
    EXPECT_EQ(remuxel_test::md5sumOf(tasks[5]->DstPath()), remuxel_test::md5sumOf(tasks[0]->DstPath()));
    const std::vector<std::string> packets = PacketList(tasks[6]->DstPath());
    EXPECT_GT(packets.size(), 150u);
    EXPECT_EQ(packets, PacketList(tasks[1]->DstPath()));
}

TEST_F(Engine, StartAndPauseStormNeverGivesATaskTwoWorkers)
{
    const std::string& source = SourceTs();
    TempDir dir("storm");
    std::mutex mutex;
    int running = 0;
    int mostRunning = 0;
    std::map<const ConvertFile*, int> perTask;
    int mostPerTask = 0;
    WorkerHooks hooks;
    hooks.runStarted = [&](ConvertFile& task) {
        std::lock_guard<std::mutex> guard(mutex);
        mostRunning = std::max(mostRunning, ++running);
        mostPerTask = std::max(mostPerTask, ++perTask[&task]);
    };
    hooks.blockFed = [](ConvertFile&) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    hooks.runEnded = [&](ConvertFile& task) {
        std::lock_guard<std::mutex> guard(mutex);
        --running;
        --perTask[&task];
    };
    MakeManager(2, hooks);
    std::vector<std::shared_ptr<ConvertFile>> tasks;
    for (const char* format : {"ts", "ts", "mp4", "ps"})
        tasks.push_back(Add(source, dir.file("out" + std::to_string(tasks.size()) + "." + format), format));
    manager->StartScheduler();
    // Start on a converting task sets it back to waiting while its worker may
    // still be inside a block; the next run must wait for that worker.
    remuxel_test::Rng rng(7);
    for (int i = 0; i < 300; ++i) {
        const auto& task = tasks[rng.below(tasks.size())];
        if (rng.below(3) == 0)
            task->RequestPause();
        else
            task->RequestStart();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    for (const auto& task : tasks)
        task->RequestStart();
    ASSERT_TRUE(WaitForFinalStates());
    EXPECT_LE(mostRunning, 2);
    EXPECT_EQ(mostPerTask, 1);
    const Probe reference = CountFrames(source);
    for (const auto& task : tasks) {
        SCOPED_TRACE(task->DstPath());
        EXPECT_EQ(task->GetState(), TASK_FINISH);
        EXPECT_EQ(CountFrames(task->DstPath()).video, reference.video);
    }
    // Both TS tasks fed the same bytes in the same blocks, however often they stopped.
    EXPECT_EQ(remuxel_test::md5sumOf(tasks[0]->DstPath()), remuxel_test::md5sumOf(tasks[1]->DstPath()));
}

TEST_F(Engine, StartOnAConvertingTaskWaitsUntilItsWorkerHasLeft)
{
    const std::string& source = SourceTs();
    TempDir dir("restart");
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool release = false;
    std::map<const ConvertFile*, int> runs;
    std::map<const ConvertFile*, int> perTask;
    int mostPerTask = 0;
    std::shared_ptr<ConvertFile> held;
    WorkerHooks hooks;
    hooks.runStarted = [&](ConvertFile& task) {
        std::lock_guard<std::mutex> guard(mutex);
        ++runs[&task];
        mostPerTask = std::max(mostPerTask, ++perTask[&task]);
    };
    // The held task's worker stays inside its first block until released.
    hooks.blockFed = [&](ConvertFile& task) {
        std::unique_lock<std::mutex> lock(mutex);
        if (&task != held.get() || inside)
            return;
        inside = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return release; });
    };
    hooks.runEnded = [&](ConvertFile& task) {
        std::lock_guard<std::mutex> guard(mutex);
        --perTask[&task];
    };
    // Free worker slots, so that only the task's own worker can stand in the way.
    MakeManager(3, hooks);
    {
        std::lock_guard<std::mutex> guard(mutex);
        held = Add(source, dir.file("held.ts"), "ts");
    }
    auto whole = Add(source, dir.file("whole.ts"), "ts");
    manager->StartScheduler();
    ASSERT_TRUE(app_test::PumpUntil([&] {
        std::lock_guard<std::mutex> guard(mutex);
        return inside;
    }));
    // Start while the worker is inside its block: the task waits again, and several
    // scheduler passes go by while the old run has not left.
    EXPECT_TRUE(held->RequestStart());
    EXPECT_EQ(held->GetState(), TASK_WAIT);
    app_test::PumpUntil([] { return false; }, std::chrono::milliseconds(400));
    {
        std::lock_guard<std::mutex> guard(mutex);
        EXPECT_EQ(runs[held.get()], 1);
        release = true;
    }
    changed.notify_all();
    ASSERT_TRUE(WaitForFinalStates());
    EXPECT_EQ(mostPerTask, 1);
    EXPECT_EQ(runs[held.get()], 2);
    EXPECT_EQ(held->GetState(), TASK_FINISH);
    // The second run went on at the byte where the first stopped: nothing fed twice or skipped.
    EXPECT_EQ(remuxel_test::md5sumOf(held->DstPath()), remuxel_test::md5sumOf(whole->DstPath()));
}

TEST_F(Engine, FinalStates)
{
    const std::string& source = SourceTs();
    TempDir dir("final");
    const std::string empty = dir.file("empty.ts");
    ASSERT_TRUE(remuxel_test::writeFile(empty, std::string()));
    const std::string noise = dir.file("noise.bin");
    remuxel_test::Rng rng(3);
    ASSERT_TRUE(remuxel_test::writeFile(noise, rng.bytes(300000)));
    const std::string own = dir.file("own.ts");  // converted to TS in its own folder, onto itself
    ASSERT_TRUE(remuxel_test::ffmpeg({"-i", source, "-c", "copy", "-t", "1", "-f", "mpegts", own}));
    const std::string ownDigest = remuxel_test::md5sumOf(own);

    struct Case {
        std::string name;
        std::string src;
        std::string dst;
        std::string format;
        TaskState expected;
        bool progressSeen;  // blocks were fed: the bar moved, and fell to 0 when nothing usable came out
    };
    const std::vector<Case> cases = {
        {"converts", source, dir.file("ok.ts"), "ts", TASK_FINISH, true},
        {"converts to mp4", source, dir.file("ok.mp4"), "mp4", TASK_FINISH, true},
        {"empty source, stream road", empty, dir.file("empty_out.ts"), "ts", TASK_ERROR, false},
        {"empty source, file road", empty, dir.file("empty_out.mp4"), "mp4", TASK_ERROR, false},
        {"missing source", dir.file("missing.ts"), dir.file("m.ts"), "ts", TASK_ERROR, false},
        {"unwritable destination", source, dir.file("no/such/folder/x.ts"), "ts", TASK_ERROR, false},
        {"unwritable destination, file road", source, dir.file("no/such/folder/x.mp4"), "mp4", TASK_ERROR, false},
        // Something holds the name when the task starts: the source itself, here. The task
        // takes the next free number of its folder and leaves the source as it was.
        {"destination is the source", own, own, "ts", TASK_FINISH, true},
        {"destination is the source spelt another way", own, dir.path() + "/./own.ts", "ts", TASK_FINISH, true},
        {"unknown stream type, stream road", noise, dir.file("noise.ts"), "ts", TASK_ERROR, true},
        {"unknown stream type, file road", noise, dir.file("noise.mp4"), "mp4", TASK_ERROR, true},
        {"full disk, stream road", source, dir.file("full/x.ps"), "ps", TASK_ERROR, false},
        {"full disk, file road", source, dir.file("full/x.mp4"), "mp4", TASK_ERROR, false},
    };
    std::filesystem::create_directory(dir.file("full"));
    const remuxel_test::FullDiskFileSystem fullDisk(dir.file("full/"), 20000);
    MakeManager(3);
    std::vector<std::shared_ptr<ConvertFile>> tasks;
    for (const Case& c : cases)
        tasks.push_back(Add(c.src, c.dst, c.format));
    manager->StartScheduler();
    ASSERT_TRUE(WaitForFinalStates());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto& task = tasks[i];
        EXPECT_EQ(task->GetState(), c.expected);
        const std::vector<int> positions = owner->Positions(task.get());
        if (c.expected == TASK_FINISH) {
            ASSERT_FALSE(positions.empty());
            EXPECT_EQ(positions.back(), 100);
        } else {
            // 100 is shown only for a finished task; one that failed after
            // its last block does not stay at 99 either.
            EXPECT_TRUE(std::find(positions.begin(), positions.end(), 100) == positions.end());
            if (c.progressSeen) {
                ASSERT_FALSE(positions.empty());
                EXPECT_EQ(positions.back(), 0);
            }
        }
        EXPECT_EQ(owner->States(task.get()).back(), c.expected);
    }
    EXPECT_EQ(owner->finished.load(), 4);
    EXPECT_EQ(remuxel_test::md5sumOf(own), ownDigest);
    for (size_t i : {7, 8}) {
        EXPECT_EQ(tasks[i]->DstPath(), dir.file("source(" + std::to_string(i - 6) + ").ts"));
        EXPECT_EQ(CountFrames(tasks[i]->DstPath()).video, CountFrames(own).video);
    }
    // Outputs with nothing usable in them are gone (the file road's empty
    // source had opened and closed its converter, which wrote a header), the
    // cut ones of the full disk too.
    struct stat st {};
    for (const char* gone : {"empty_out.mp4", "empty_out.ts", "noise.ts", "noise.mp4", "full/x.ps", "full/x.mp4"}) {
        EXPECT_NE(::stat(dir.file(gone).c_str(), &st), 0) << gone;
    }

    // An error is final: neither Start nor Pause brings the task back.
    EXPECT_FALSE(tasks[2]->RequestStart());
    EXPECT_FALSE(tasks[2]->RequestPause());
    EXPECT_FALSE(tasks[0]->RequestPause());
    EXPECT_EQ(tasks[2]->GetState(), TASK_ERROR);
}

// The program and remux-file give every conversion the one verdict of the
// conversion library: a table of sources through the worker on both roads,
// with the end state, the bar and the files left behind, each set beside
// what remux-file does with the same source.
TEST_F(Engine, EveryTaskEndsWithTheVerdictRemuxFileGives)
{
    TempDir dir("verdict");
    const auto withVideo = VerdictSource;
    const std::string good = withVideo("engine_verdict_good.ts", "aac");
    // E-AC-3, which no target carries: the stream is dropped.
    const std::string dropped = withVideo("engine_verdict_eac3.ts", "eac3");
    // MPEG audio, which AVI does not carry and no encoder here can decode to re-encode.
    const std::string mp2 = withVideo("engine_verdict_mp2.ts", "mp2");
    const std::string audioOnly = remuxel_test::cachedFixture(
        "engine_verdict_audio.ts",
        {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-c:a", "aac", "-f", "mpegts"});
    const std::vector<uint8_t> goodBytes = remuxel_test::readFile(good);
    ASSERT_GT(goodBytes.size(), 10000u);
    // Cut inside a packet, as a recording that lost its power.
    const std::string cut = dir.file("cut.ts");
    ASSERT_TRUE(remuxel_test::writeFile(
        cut, std::vector<uint8_t>(goodBytes.begin(), goodBytes.begin() + long(goodBytes.size() * 3 / 5 + 77))));
    std::string words;
    for (int i = 0; i < 3000; ++i)
        words += "A text file renamed, not a recording.\n";
    const std::string text = dir.file("text.ts");
    ASSERT_TRUE(remuxel_test::writeFile(text, words));
    const std::string empty = dir.file("empty.ts");
    ASSERT_TRUE(remuxel_test::writeFile(empty, std::string()));

    enum Output { Kept, Gone };
    struct Row {
        const char* name;
        std::string src;
        const char* format;
        TaskState state;
        Output output;
        int exitCode;  // remux-file's on the same source
        int pictures;  // in the output; -1: some, fewer than the source's 50
    };
    const std::vector<Row> rows = {
        {"good", good, "ts", TASK_FINISH, Kept, 0, 50},
        {"good", good, "mp4", TASK_FINISH, Kept, 0, 50},
        {"audio only", audioOnly, "ts", TASK_FINISH, Kept, 0, 0},
        {"audio only", audioOnly, "mp4", TASK_ERROR, Gone, 1, 0},
        {"text renamed .ts", text, "ts", TASK_ERROR, Gone, 1, 0},
        {"text renamed .ts", text, "mp4", TASK_ERROR, Gone, 1, 0},
        {"empty", empty, "ts", TASK_ERROR, Gone, 1, 0},
        {"empty", empty, "mp4", TASK_ERROR, Gone, 1, 0},
        {"dropped stream", dropped, "ts", TASK_ERROR, Kept, 2, 50},
        {"dropped stream", dropped, "mp4", TASK_ERROR, Kept, 2, 50},
        {"MPEG audio", mp2, "avi", TASK_ERROR, Kept, 2, 50},
        {"MPEG audio", mp2, "ts", TASK_FINISH, Kept, 0, 50},
        {"cut short", cut, "ts", TASK_FINISH, Kept, 0, -1},
        {"cut short", cut, "mp4", TASK_FINISH, Kept, 0, -1},
    };
    const std::vector<std::shared_ptr<ConvertFile>> tasks = StartRows(dir, rows);
    ASSERT_TRUE(WaitForFinalStates());
    EXPECT_EQ(owner->finished.load(), 6);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(std::string(row.name) + " to " + row.format);
        const auto& task = tasks[i];
        EXPECT_EQ(task->GetState(), row.state);
        EXPECT_EQ(owner->States(task.get()).back(), row.state);
        const std::vector<int> positions = owner->Positions(task.get());
        if (row.state == TASK_FINISH) {
            ASSERT_FALSE(positions.empty());
            EXPECT_EQ(positions.back(), 100);
        } else if (!positions.empty()) {
            // Never left at 99 looking nearly done: nothing usable shows 0,
            // a loss the share of the frames that were converted.
            EXPECT_TRUE(std::find(positions.begin(), positions.end(), 100) == positions.end());
            if (row.output == Gone) {
                EXPECT_EQ(positions.back(), 0);
            } else {
                EXPECT_GT(positions.back(), 0);
                EXPECT_LT(positions.back(), 99);
            }
        }
        const std::string reference = dir.file("ref" + std::to_string(i) + "." + row.format);
        const ProcessResult run = remuxel_test::runProcess({REMUXEL_REMUX_FILE, row.src, reference, row.format});
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
        struct stat st {};
        if (row.output == Gone) {
            EXPECT_NE(::stat(task->DstPath().c_str(), &st), 0);
            EXPECT_NE(::stat(reference.c_str(), &st), 0);
            continue;
        }
        // The same frames as remux-file's output, and as many pictures as
        // the source holds in full.
        const Probe out = CountFrames(task->DstPath());
        const Probe ref = CountFrames(reference);
        EXPECT_EQ(out.video, ref.video);
        EXPECT_EQ(out.audio, ref.audio);
        if (row.pictures >= 0) {
            EXPECT_EQ(out.video, row.pictures);
        } else {
            EXPECT_GT(out.video, 10);
            EXPECT_LT(out.video, 50);
        }
    }
}

// Damaged recordings (one byte in a hundred flipped, at fixed seeds) on both roads: each
// task ends as remux-file judges the same file, with the same frames in its output. A
// task in error never shows 100; a finished one shows 100.
TEST_F(Engine, DamagedRecordingsEndAsRemuxFileJudgesThem)
{
    TempDir dir("damaged");
    const std::vector<uint8_t> good = remuxel_test::readFile(VerdictSource("engine_verdict_good.ts", "aac"));
    ASSERT_GT(good.size(), 10000u);
    struct Row {
        std::string src;
        const char* format;
    };
    std::vector<Row> rows;
    for (uint64_t seed : {1, 3}) {
        std::vector<uint8_t> damaged = good;
        remuxel_test::Rng rng(seed);
        for (size_t n = 0; n < damaged.size() / 100; ++n)
            damaged[rng.below(damaged.size())] ^= static_cast<uint8_t>(1u << rng.below(8));
        const std::string src = dir.file("damaged" + std::to_string(seed) + ".ts");
        ASSERT_TRUE(remuxel_test::writeFile(src, damaged));
        rows.push_back({src, "ts"});
        rows.push_back({src, "mp4"});
    }
    // The middle two fifths cut out at byte positions: pictures and sound
    // lost, and both named; the task ends in error with its output kept.
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() * 3 / 10));
    cut.insert(cut.end(), good.begin() + long(good.size() * 7 / 10), good.end());
    const std::string cutSrc = dir.file("middle_cut.ts");
    ASSERT_TRUE(remuxel_test::writeFile(cutSrc, cut));
    rows.push_back({cutSrc, "ts"});
    rows.push_back({cutSrc, "mp4"});
    // Our MVQ form of it with a payload byte flipped in every tenth frame:
    // each such frame fails its check and is lost, into MVQ as well.
    const std::string mvq = dir.file("whole.mvq");
    ASSERT_EQ(remuxel_test::runProcess({REMUXEL_REMUX_FILE, VerdictSource("engine_verdict_good.ts", "aac"), mvq, "mvq"})
                  .exitCode,
              0);
    std::vector<uint8_t> flipped = remuxel_test::readFile(mvq);
    size_t frames = 0;
    // A frame: 24-byte header (total length at 12, extension length at 22),
    // extension, payload, 8-byte trailer.
    for (size_t at = 0; at + 32 <= flipped.size(); ++frames) {
        const size_t total = flipped[at + 12] | flipped[at + 13] << 8 | flipped[at + 14] << 16 |
                             size_t(flipped[at + 15]) << 24;
        const size_t payload = at + 24 + flipped[at + 22];
        ASSERT_TRUE(total >= 32 && at + total <= flipped.size() && payload + 8 < at + total);
        if (frames % 10 == 5)
            flipped[(payload + at + total - 8) / 2] ^= 0x21;
        at += total;
    }
    ASSERT_GT(frames, 50u);
    const std::string mvqSrc = dir.file("flipped.mvq");
    ASSERT_TRUE(remuxel_test::writeFile(mvqSrc, flipped));
    rows.push_back({mvqSrc, "mvq"});
    rows.push_back({mvqSrc, "ts"});
    const std::vector<std::shared_ptr<ConvertFile>> tasks = StartRows(dir, rows);
    ASSERT_TRUE(WaitForFinalStates());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.src + " to " + row.format);
        const auto& task = tasks[i];
        const std::string reference = dir.file("ref" + std::to_string(i) + "." + row.format);
        const ProcessResult run = remuxel_test::runProcess({REMUXEL_REMUX_FILE, row.src, reference, row.format});
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1 || run.exitCode == 2) << run.err;
        EXPECT_EQ(task->GetState(), run.exitCode == 0 ? TASK_FINISH : TASK_ERROR) << run.err;
        if (row.src == mvqSrc) {
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_NE(run.err.find("could not be converted (damaged)"), std::string::npos) << run.err;
        }
        if (row.src == cutSrc) {
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_NE(run.err.find("video frame(s) (H.264)"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("audio frame(s) (AAC)"), std::string::npos) << run.err;
        }
        const std::vector<int> positions = owner->Positions(task.get());
        ASSERT_FALSE(positions.empty());
        if (run.exitCode == 0)
            EXPECT_EQ(positions.back(), 100);
        else
            EXPECT_TRUE(std::find(positions.begin(), positions.end(), 100) == positions.end());
        struct stat st {};
        if (run.exitCode == 1) {
            EXPECT_NE(::stat(task->DstPath().c_str(), &st), 0);
            continue;
        }
        const Probe out = CountFrames(task->DstPath());
        const Probe ref = CountFrames(reference);
        EXPECT_EQ(out.video, ref.video);
        EXPECT_EQ(out.audio, ref.audio);
    }
}

TEST_F(Engine, DeletedTaskStaysAliveForItsWorkerAndItsUpdates)
{
    const std::string& source = SourceTs();
    TempDir dir("delete");
    std::atomic<bool> removed{false};
    WorkerHooks hooks;
    // Pause and delete while the worker is inside its run, as the window does.
    hooks.blockFed = [&](ConvertFile& task) {
        if (removed.exchange(true))
            return;
        task.RequestPause();
        std::lock_guard<std::recursive_mutex> guard(owner->GetTaskList()->Mutex());
        manager->RemoveTask(&task);
        owner->GetTaskList()->Remove(&task);
    };
    MakeManager(1, hooks);
    std::weak_ptr<ConvertFile> weak;
    {
        auto task = Add(source, dir.file("gone.mp4"), "mp4");
        weak = task;
    }
    manager->StartScheduler();
    ASSERT_TRUE(app_test::PumpUntil([&] { return weak.expired(); }));
    EXPECT_EQ(owner->GetTaskList()->Size(), 0u);
    EXPECT_EQ(manager->CheckTask(QString::fromStdString(source), QString::fromStdString(dir.file("gone.mp4"))), 0);
    // Freeing the paused task closed its converter, which finished the file.
    EXPECT_GT(CountFrames(dir.file("gone.mp4")).video, 0);
}

TEST_F(Engine, CloseSequencePausesRunningTasksAndWaitsForTheirWorkers)
{
    const std::string& source = SourceTs();
    TempDir dir("close");
    WorkerHooks hooks;
    // Each worker holds after its first block until its task is paused, so
    // that the close comes while both conversions run.
    hooks.blockFed = [](ConvertFile& task) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (task.GetState() == TASK_TRANSCODING && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    MakeManager(2, hooks);
    auto mp4 = Add(source, dir.file("closed.mp4"), "mp4");
    auto ts = Add(source, dir.file("closed.ts"), "ts");
    auto waiting = Add(source, dir.file("waiting.ps"), "ps");
    manager->StartScheduler();
    ASSERT_TRUE(app_test::PumpUntil([&] { return mp4->doneBytes.load() > 0 && ts->doneBytes.load() > 0; }));
    manager->PauseAllAndWait(*owner->GetTaskList());
    EXPECT_EQ(manager->GetRunningCount(), 0);
    for (const auto& task : {mp4, ts, waiting}) {
        EXPECT_EQ(task->GetState(), TASK_PAUSE) << task->format;
        EXPECT_FALSE(task->WorkerActive());
    }
    EXPECT_EQ(waiting->doneBytes.load(), 0);
    // Freeing the tasks closes the StreamToFile converter, which completes the paused MP4.
    const int64_t done = mp4->doneBytes.load();
    // The updates still queued for loop 1 hold the task until they have run.
    std::weak_ptr<ConvertFile> weak = mp4;
    owner->GetTaskList()->Clear();
    mp4.reset();
    ASSERT_TRUE(app_test::PumpUntil([&] { return weak.expired(); }));
    if (done < static_cast<int64_t>(remuxel_test::readFile(source).size())) {
        EXPECT_GT(CountFrames(dir.file("closed.mp4")).video, 0);
    }
}

TEST_F(Engine, RegisterAndQueue)
{
    MakeManager(1);
    const QString a = "/in/a.ts";
    const QString b = "/in/b.ts";
    const QString out = "/out/a.mp4";
    EXPECT_EQ(manager->CheckTask(a, out), 0);
    auto first = Add("/in/a.ts", "/out/a.mp4", "mp4");
    auto second = Add("/in/b.ts", "/out/b.mp4", "mp4");
    EXPECT_EQ(manager->CheckTask(a, out), 1);
    EXPECT_EQ(manager->CheckTask(b, out), 2);
    // Source and destination registered, but by different tasks: no duplicate.
    EXPECT_EQ(manager->CheckTask(a, "/out/b.mp4"), 2);
    manager->AddTask(nullptr);
    manager->RemoveTask(second.get());
    EXPECT_EQ(manager->CheckTask(b, "/out/b.mp4"), 0);
    EXPECT_EQ(manager->CheckTask(a, out), 1);

    EXPECT_EQ(ConvertFile::TargetTypeName("mp4"), "MP464");
    EXPECT_EQ(ConvertFile::TargetTypeName("flv"), "flv");
    EXPECT_TRUE(ConvertFile::UsesStreamRoad("mvq"));
    EXPECT_FALSE(ConvertFile::UsesStreamRoad("asf"));
    EXPECT_TRUE(first->StreamToStream());
    EXPECT_TRUE(first->StreamToFile());

    // Scheduler stopped: nothing is waiting as far as it is concerned.
    EXPECT_EQ(manager->GetWaitingTask(), nullptr);
    first->state = TASK_FINISH;
    auto third = Add("/in/c.ts", "/out/c.ts", "ts");
    manager->SetMaxRunning(0);
    manager->StartScheduler();
    EXPECT_EQ(manager->GetWaitingTask(), second);
    // A limit of 0 starts nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    EXPECT_EQ(second->GetState(), TASK_WAIT);
    EXPECT_EQ(manager->GetRunningCount(), 0);
    manager->StopScheduler();
    EXPECT_FALSE(manager->SchedulerRunning());
}

// A folder typed with its closing separator and the same folder picked with the chooser
// (without one) name one file: the second task is a clash, numbered by the window, not a
// second writer of the first task's file. Sources count the same way.
TEST_F(Engine, TextsOfOneFileAreOneRegisteredPath)
{
    MakeManager(0);
    auto first = Add("/in/camA/rec.ts", "/out//rec.avi", "avi");
    const struct {
        const char* name;
        const char* src;
        const char* dst;
        int answer;
    } cases[] = {
        {"another source, folder picked", "/in/camB/rec.ts", "/out/rec.avi", 2},
        {"another source, closing separator", "/in/camB/rec.ts", "/out/rec.avi/", 2},
        {"another source, dot and dot-dot", "/in/camB/rec.ts", "/tmp/../out/./rec.avi", 2},
        {"the same conversion again", "/in/camA/rec.ts", "/out/rec.avi", 1},
        {"the same source written unclean", "/in//camA/./x/../rec.ts", "///out/rec.avi", 1},
        {"another name", "/in/camB/rec.ts", "/out/rec(1).avi", 0},
        {"another folder", "/in/camB/rec.ts", "/out/rec/rec.avi", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager->CheckTask(QString::fromUtf8(c.src), QString::fromUtf8(c.dst)), c.answer);
    }
    // A relative destination is the file in the current directory.
    char* current = ::getcwd(nullptr, 0);
    ASSERT_NE(current, nullptr);
    auto here = Add("/in/camA/rec.ts", std::string(current) + "/here.avi", "avi");
    std::free(current);
    EXPECT_EQ(manager->CheckTask("/in/camB/rec.ts", "./here.avi"), 2);
    // Removing a task registered under an unclean text frees its file.
    manager->RemoveTask(first.get());
    EXPECT_EQ(manager->CheckTask("/in/camB/rec.ts", "/out/rec.avi"), 0);

    // One folder reached by two routes (a link to it, the folder itself) holds one file of
    // each name, for a queued task's destination and for a recording on disk alike: a task
    // must neither write another task's file nor a source, its own included.
    remuxel_test::TempDir dir("routes");
    const std::string root = dir.path();
    for (const char* folder : {"/out/gen2", "/camA", "/camC"})
        ASSERT_TRUE(std::filesystem::create_directories(root + folder));
    ASSERT_EQ(::symlink("gen2", (root + "/out/link").c_str()), 0);
    ASSERT_EQ(::symlink("camA", (root + "/camLink").c_str()), 0);
    ASSERT_TRUE(remuxel_test::writeFile(root + "/camA/rec.ts", std::string("recording A")));
    ASSERT_TRUE(remuxel_test::writeFile(root + "/camC/rec.ts", std::string("recording C")));
    ASSERT_EQ(::link((root + "/camA/rec.ts").c_str(), (root + "/camC/hard.ts").c_str()), 0);
    auto queued = Add(root + "/camA/rec.ts", root + "/out/gen2/rec.avi", "avi");
    const struct {
        const char* name;
        const char* src;  // under the scratch folder
        const char* dst;
        int answer;
    } routes[] = {
        {"another source, the folder through its link", "/camC/rec.ts", "/out/link/rec.avi", 2},
        {"another source, the link with its separator", "/camC/rec.ts", "/out/link//rec.avi", 2},
        {"the same conversion through the link", "/camA/rec.ts", "/out/link/rec.avi", 1},
        {"the same source through a linked folder", "/camLink/rec.ts", "/out/gen2/rec.avi", 1},
        {"a queued source", "/camC/rec.ts", "/camA/rec.ts", 2},
        {"a queued source through a linked folder", "/camC/rec.ts", "/camLink/rec.ts", 2},
        {"a hard link of a queued source", "/camC/rec.ts", "/camC/hard.ts", 2},
        {"its own source", "/camC/rec.ts", "/camC/rec.ts", 2},
        {"its own source through a link", "/camLink/x.ts", "/camA/x.ts", 2},
        {"another name through the link", "/camC/rec.ts", "/out/link/rec(1).avi", 0},
        {"the folder that holds the link", "/camC/rec.ts", "/out/rec.avi", 0},
    };
    for (const auto& c : routes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager->CheckTask(QString::fromStdString(root + c.src), QString::fromStdString(root + c.dst)),
                  c.answer);
    }
    // Removing the task frees its file whichever route named it.
    manager->RemoveTask(queued.get());
    EXPECT_EQ(manager->CheckTask(QString::fromStdString(root + "/camC/rec.ts"),
                                 QString::fromStdString(root + "/out/link/rec.avi")),
              0);
}

// SIGTERM and SIGHUP, as the end of a desktop session sends them, reach the GUI thread as
// a call in its event loop (where the program closes as its close button does), and the
// earlier handling is back once the watch ends.
TEST(SessionEnd, TermAndHangUpReachTheEventLoop)
{
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &before), 0);
    {
        std::vector<int> received;
        const std::thread::id gui = std::this_thread::get_id();
        std::thread::id ranOn;
        SessionEndSignals watch([&](int signal) {
            received.push_back(signal);
            ranOn = std::this_thread::get_id();
        });
        ASSERT_TRUE(watch.Installed());
        for (const int signal : {SIGTERM, SIGHUP}) {
            SCOPED_TRACE(signal);
            const size_t count = received.size();
            ASSERT_EQ(::raise(signal), 0);  // the process goes on: the handler only notes it
            ASSERT_TRUE(app_test::PumpUntil([&] { return received.size() > count; }, std::chrono::seconds(30)));
            EXPECT_EQ(received.back(), signal);
            EXPECT_EQ(ranOn, gui);
        }
    }
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// The debug lines of the windows and the UI framework go through the log at its debug
// level: the default level (warn) keeps them off the terminal.
TEST(QtMessages, DebugLinesGoThroughTheLogAtDebugLevel)
{
    struct Capture {
        std::vector<std::string> lines;
        void Add(const char* line) { lines.push_back(line); }
    } capture;
    const std::vector<std::string>& lines = capture.lines;
    Tavemo::Baskel::setPrintFunction(Tavemo::Baskel::PrintProc(&Capture::Add, &capture));
    const int level = Tavemo::Baskel::getPrintLevel();
    const QtMessageHandler earlier = RouteQtMessagesToLog();
    Tavemo::Baskel::setPrintLevel(Tavemo::Baskel::LOG_WARN);
    qDebug("CKQQTMainWindow::closeEvent!");
    EXPECT_TRUE(lines.empty());
    Tavemo::Baskel::setPrintLevel(Tavemo::Baskel::LOG_DEBUG);
    qDebug("222211:%d", 3);
    qInstallMessageHandler(earlier);
    Tavemo::Baskel::setPrintLevel(level);
    Tavemo::Baskel::setPrintFunction(Tavemo::Baskel::PrintProc());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("222211:3"), std::string::npos) << lines[0];
}

namespace {

// Four seconds of 640x480 H.264 at 25 fps (about four blocks of 102400 bytes)
// whose AAC, listed in the PMT from the first packet, starts at 3 s: the
// converter holds the first pictures while it waits for the audio.
std::string LateAudioSource()
{
    return remuxel_test::cachedFixture(
        "engine_late_audio.ts",
        {"-cpuflags", "0", "-f", "lavfi", "-i", "testsrc=size=640x480:rate=25:duration=4", "-itsoffset", "3", "-f",
         "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-map", "0:v", "-map", "1:a", "-c:v",
         "libx264", "-preset", "ultrafast", "-threads", "1", "-x264-params", "cpu-independent=1", "-bf", "0", "-g",
         "25", "-b:v", "2M", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-fflags", "+bitexact", "-flags:v",
         "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1", "-f", "mpegts"});
}

}  // namespace

// A paused task of the stream road that is deleted (or closed with the
// program) writes the frames its converter still holds: its file holds what a
// conversion of the bytes it read gives, the pictures that waited for the
// announced audio too.
TEST_F(Engine, DeletedPausedStreamTaskWritesAllItRead)
{
    const std::string source = LateAudioSource();
    ASSERT_FALSE(source.empty());
    TempDir dir("deletepaused");
    constexpr int kBlocks = 2;
    const std::vector<uint8_t> bytes = remuxel_test::readFile(source);
    ASSERT_GT(bytes.size(), size_t(kBlocks + 1) * 102400);
    const std::string prefix = dir.file("read.ts");
    ASSERT_TRUE(remuxel_test::writeFile(prefix, std::vector<uint8_t>(bytes.begin(), bytes.begin() + kBlocks * 102400)));
    const char* formats[] = {"ts", "ps", "mvq"};

    // The bytes read before the pause, converted to their end.
    MakeManager(3);
    for (const char* format : formats)
        Add(prefix, dir.file(std::string("prefix.") + format), format);
    ASSERT_TRUE(FinishAndStartOver());

    WorkerHooks hooks;
    hooks.blockFed = PauseAfterBlocks(kBlocks);
    MakeManager(3, hooks);
    std::vector<std::weak_ptr<ConvertFile>> weak;
    {
        std::vector<std::shared_ptr<ConvertFile>> tasks;
        for (const char* format : formats)
            tasks.push_back(Add(source, dir.file(std::string("paused.") + format), format));
        for (const auto& task : tasks)
            weak.push_back(task);
        manager->StartScheduler();
        ASSERT_TRUE(WaitForAllPaused(tasks));
        // Deleted as the window deletes a row.
        std::lock_guard<std::recursive_mutex> guard(owner->GetTaskList()->Mutex());
        for (const auto& task : tasks) {
            manager->RemoveTask(task.get());
            owner->GetTaskList()->Remove(task.get());
        }
    }
    ASSERT_TRUE(app_test::PumpUntil([&] {
        for (const auto& w : weak)
            if (!w.expired())
                return false;
        return true;
    }));
    for (const char* format : formats) {
        SCOPED_TRACE(format);
        const std::string out = dir.file(std::string("paused.") + format);
        const std::string whole = dir.file(std::string("prefix.") + format);
        EXPECT_GT(CountFrames(out).video, 20);
        EXPECT_EQ(remuxel_test::md5sumOf(out), remuxel_test::md5sumOf(whole));
    }
}

// A pause that comes after the verdict was read and before the task took its
// state leaves the verdict to the resumed run: a loss keeps the output, as a
// run without the pause does.
TEST_F(Engine, PauseBeforeTheConclusionKeepsTheVerdict)
{
    TempDir dir("pauseverdict");
    std::string words;
    for (int i = 0; i < 3000; ++i)
        words += "A text file renamed, not a recording.\n";
    const std::string text = dir.file("text.ts");
    ASSERT_TRUE(remuxel_test::writeFile(text, words));
    enum Output { Kept, Gone };
    struct Row {
        const char* name;
        std::string src;
        const char* format;
        TaskState state;
        Output output;
    };
    const std::string dropped = VerdictSource("engine_verdict_eac3.ts", "eac3");
    const std::vector<Row> rows = {
        {"dropped stream", dropped, "ts", TASK_ERROR, Kept},
        {"dropped stream", dropped, "mp4", TASK_ERROR, Kept},
        {"good", VerdictSource("engine_verdict_good.ts", "aac"), "ps", TASK_FINISH, Kept},
        {"text renamed .ts", text, "ts", TASK_ERROR, Gone},
    };
    std::mutex mutex;
    std::map<const ConvertFile*, int> verdicts;
    WorkerHooks hooks;
    hooks.verdictRead = [&](ConvertFile& task) {
        std::lock_guard<std::mutex> guard(mutex);
        if (++verdicts[&task] == 1)
            task.RequestPause();
    };
    MakeManager(3, hooks);
    std::vector<std::shared_ptr<ConvertFile>> tasks;
    for (size_t i = 0; i < rows.size(); ++i)
        tasks.push_back(Add(rows[i].src, dir.file("task" + std::to_string(i) + "." + rows[i].format), rows[i].format));
    manager->StartScheduler();
    ASSERT_TRUE(WaitForAllPaused(tasks));
    for (const auto& task : tasks)
        EXPECT_TRUE(task->RequestStart());
    ASSERT_TRUE(WaitForFinalStates());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(std::string(rows[i].name) + " to " + rows[i].format);
        EXPECT_EQ(verdicts[tasks[i].get()], 2);
        EXPECT_EQ(tasks[i]->GetState(), rows[i].state);
        struct stat st {};
        EXPECT_EQ(::stat(tasks[i]->DstPath().c_str(), &st) == 0, rows[i].output == Kept);
        if (rows[i].output == Kept) {
            EXPECT_EQ(CountFrames(tasks[i]->DstPath()).video, 50);
        }
    }
}

namespace {

// A second of 320x240 noise coded losslessly: every picture (about 120 KB) is
// larger than a block of 102400 bytes, so every pause lies inside one. With
// AAC.
std::string BigPictureSource()
{
    return remuxel_test::cachedFixture(
        "engine_big_pictures.ts",
        {"-f", "lavfi", "-i", "nullsrc=size=320x240:rate=25:duration=1,geq=lum='random(1)*255':cb=128:cr=128", "-f",
         "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:v", "libx264", "-preset", "ultrafast",
         "-qp", "0", "-g", "10", "-bf", "2", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-f", "mpegts"});
}

// The log lines written while it lives.
class LogCapture {
public:
    LogCapture() { Tavemo::Baskel::setPrintFunction(Tavemo::Baskel::PrintProc(&LogCapture::Add, this)); }
    ~LogCapture() { Tavemo::Baskel::setPrintFunction(Tavemo::Baskel::PrintProc()); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines that hold every one of `words`.
    size_t Count(const std::vector<std::string>& words)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return static_cast<size_t>(std::count_if(m_lines.begin(), m_lines.end(), [&](const std::string& line) {
            return std::all_of(words.begin(), words.end(),
                               [&](const std::string& w) { return line.find(w) != std::string::npos; });
        }));
    }

private:
    void Add(const char* line)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lines.push_back(line);
    }

    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

}  // namespace

// A paused task deleted, or closed with the program, whose pause lies inside a
// picture: its file ends with the last whole picture, as the conversion of the
// bytes read gives it, and the picture the pause cut is named as remux-file
// names it, from a transport stream (frames of unstated length) and from our
// own FLV (frames of stated length, the cut one left unparsed).
TEST_F(Engine, StoppedPausedTaskWritesOnlyWholePictures)
{
    const std::string ts = BigPictureSource();
    ASSERT_FALSE(ts.empty());
    TempDir dir("pausecut");
    const std::string flv = dir.file("source.flv");
    ASSERT_EQ(remuxel_test::runProcess({REMUXEL_REMUX_FILE, ts, flv, "flv"}).exitCode, 0);
    constexpr int kBlocks = 7;
    constexpr size_t kCut = size_t(kBlocks) * 102400;
    const char* formats[] = {"ts", "ps", "mvq", "mp4", "flv", "avi", "asf"};
    struct Source {
        const char* name;
        std::string path;
    };
    for (const Source& src : {Source{"ts", ts}, Source{"flv", flv}}) {
        SCOPED_TRACE(src.name);
        const std::string& source = src.path;
        const std::vector<uint8_t> bytes = remuxel_test::readFile(source);
        ASSERT_GT(bytes.size(), kCut + 102400);
        const std::string prefix = dir.file(std::string("read.") + src.name);
        ASSERT_TRUE(remuxel_test::writeFile(prefix, std::vector<uint8_t>(bytes.begin(), bytes.begin() + kCut)));
        // Pictures whose bytes all lie before the cut: those whose next
        // picture starts before it.
        const auto probe = remuxel_test::ffprobeJson({"-select_streams", "v", "-show_entries", "packet=pos", source});
        std::vector<size_t> starts;
        for (const auto& p : probe["packets"])
            starts.push_back(std::stoul(p.value("pos", std::string("0"))));
        ASSERT_GT(starts.size(), 2u);
        const int whole = static_cast<int>(
            std::count_if(starts.begin() + 1, starts.end(), [&](size_t start) { return start <= kCut; }));
        ASSERT_GE(whole, 4);
        ASSERT_LT(static_cast<size_t>(whole + 1), starts.size());

        // The bytes read before the pause, converted to their end.
        MakeManager(7);
        for (const char* format : formats)
            Add(prefix, dir.file(std::string(src.name) + "prefix." + format), format);
        ASSERT_TRUE(FinishAndStartOver());

        enum Stop { Deleted, Closed };
        for (const Stop stop : {Deleted, Closed}) {
            const std::string how = std::string(src.name) + (stop == Deleted ? "deleted" : "closed");
            SCOPED_TRACE(how);
            LogCapture log;
            WorkerHooks hooks;
            hooks.blockFed = PauseAfterBlocks(kBlocks);
            MakeManager(7, hooks);
            std::vector<std::weak_ptr<ConvertFile>> weak;
            {
                std::vector<std::shared_ptr<ConvertFile>> tasks;
                for (const char* format : formats)
                    tasks.push_back(Add(source, dir.file(how + "." + format), format));
                weak.assign(tasks.begin(), tasks.end());
                manager->StartScheduler();
                ASSERT_TRUE(WaitForAllPaused(tasks));
                ConvertTaskList& list = *owner->GetTaskList();
                if (stop == Closed) {
                    // The close sequence of the window.
                    manager->PauseAllAndWait(list);
                    std::lock_guard<std::recursive_mutex> guard(list.Mutex());
                    for (const auto& task : tasks) {
                        manager->RemoveTask(task.get());
                        task->ReleaseConverters();
                    }
                    list.Clear();
                } else {
                    // Deleted as the window deletes a row.
                    std::lock_guard<std::recursive_mutex> guard(list.Mutex());
                    for (const auto& task : tasks) {
                        manager->RemoveTask(task.get());
                        list.Remove(task.get());
                    }
                }
            }
            ASSERT_TRUE(app_test::PumpUntil([&] {
                return std::all_of(weak.begin(), weak.end(), [](const auto& w) { return w.expired(); });
            }));
            manager.reset();
            owner = std::make_shared<HeadlessOwner>();
            for (const char* format : formats) {
                SCOPED_TRACE(format);
                const std::string out = dir.file(how + "." + format);
                EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
                EXPECT_EQ(CountFrames(out).video, whole);
                EXPECT_EQ(remuxel_test::md5sumOf(out),
                          remuxel_test::md5sumOf(dir.file(std::string(src.name) + "prefix." + format)));
                EXPECT_EQ(log.Count({source, "stopped inside a frame", "the 1 frame(s)", out}), 1u);
            }
            EXPECT_EQ(log.Count({"cannot write"}), 0u);
        }
    }
}

// A write that fails as a paused task's held frames go out (or its file is
// finished) is told, naming the file and the system's reason.
TEST_F(Engine, FailedWriteOfAStoppedPausedTaskIsTold)
{
    const std::string source = LateAudioSource();
    ASSERT_FALSE(source.empty());
    TempDir dir("pausefull");
    std::filesystem::create_directory(dir.file("full"));
    // Each file opened takes this much: the run's output fits (the pictures
    // wait for the audio), the held frames written at the end do not.
    const remuxel_test::FullDiskFileSystem fullDisk(dir.file("full/"), 20000);
    LogCapture log;
    WorkerHooks hooks;
    hooks.blockFed = [](ConvertFile& task) { task.RequestPause(); };
    MakeManager(3, hooks);
    const char* formats[] = {"ts", "ps", "mp4"};
    std::vector<std::shared_ptr<ConvertFile>> tasks;
    for (const char* format : formats)
        tasks.push_back(Add(source, dir.file(std::string("full/x.") + format), format));
    manager->StartScheduler();
    ASSERT_TRUE(app_test::PumpUntil([&] {
        return std::all_of(tasks.begin(), tasks.end(), [](const auto& task) {
            return task->GetState() != TASK_TRANSCODING && task->GetState() != TASK_WAIT && !task->WorkerActive();
        });
    }));
    for (const auto& task : tasks) {
        SCOPED_TRACE(task->format);
        ASSERT_EQ(task->GetState(), TASK_PAUSE);
        task->ReleaseConverters();
        EXPECT_EQ(log.Count({"cannot write", task->DstPath(), std::strerror(ENOSPC)}), 1u);
    }
}
