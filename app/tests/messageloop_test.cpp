// Tasks, task queues and message loops: order of execution, the GUI thread's
// loop driven by Qt events, loops on threads of their own, and the registry.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "OrvalenBase/CKQMessageControl_Qt.h"
#include "OrvalenBase/CKQMessageLoop.h"
#include "OrvalenBase/CKQTask.h"
#include "OrvalenBase/CKQTaskQueue.h"
#include "OrvalenBase/CKQThreadEx_Qt.h"

using namespace OrvalenBase;

namespace {

::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new app_test::QtEnvironment);

struct Recorder {
    std::mutex mutex;
    std::vector<int> order;
    void Note(int value)
    {
        std::lock_guard<std::mutex> guard(mutex);
        order.push_back(value);
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return order.size();
    }
};

std::shared_ptr<CKQTask> NoteTask(const std::shared_ptr<Recorder>& recorder, int value)
{
    Recorder* target = recorder.get();
    return MakeTask(recorder, [target, value] { target->Note(value); });
}

}  // namespace

TEST(TaskQueue, RunsOneTaskPerCallInPostingOrder)
{
    auto recorder = std::make_shared<Recorder>();
    CKQTaskQueue queue;
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.ExecuteNext(), 0);
    queue.Push(NoteTask(recorder, 1));
    queue.Push(NoteTask(recorder, 2));
    queue.Push(NoteTask(recorder, 3));
    EXPECT_EQ(queue.ExecuteNext(), 1);
    EXPECT_EQ(recorder->order, std::vector<int>({1}));
    // B and C wait in the executing queue: the incoming queue counts as empty.
    EXPECT_TRUE(queue.IsEmpty());
    queue.Push(NoteTask(recorder, 4));
    EXPECT_FALSE(queue.IsEmpty());
    while (queue.ExecuteNext() == 1) {
    }
    EXPECT_EQ(recorder->order, std::vector<int>({1, 2, 3, 4}));
    EXPECT_EQ(queue.ExecuteNext(), 0);

    // A task may post to its own queue; the new task runs on a later call.
    queue.Push(MakeTask(recorder, [&queue, recorder] { queue.Push(NoteTask(recorder, 6)); recorder->Note(5); }));
    EXPECT_EQ(queue.ExecuteNext(), 1);
    EXPECT_EQ(queue.ExecuteNext(), 1);
    EXPECT_EQ(recorder->order.back(), 6);
}

TEST(TaskQueue, TaskKeepsItsTargetAliveAndTracingIsOffByDefault)
{
    auto recorder = std::make_shared<Recorder>();
    std::weak_ptr<Recorder> weak = recorder;
    auto task = NoteTask(recorder, 7);
    recorder.reset();
    EXPECT_FALSE(weak.expired());
    SetTaskInfo(task, ML_MAIN, "Convert", 10, "&CMainFrameEventImp::SetPos", "REROZuravid", 1);
    EXPECT_EQ(task->GetFunction(), "");
    EXPECT_EQ(task->GetLoopId(), 0);
    EXPECT_EQ(task->Execute(), 1);
    task.reset();
    EXPECT_TRUE(weak.expired());

    // With tracing on, the description is stored and the trace lines are written.
    SetTraceEnabled(true);
    SetTraceLevel(2);
    auto traced = NoteTask(std::make_shared<Recorder>(), 8);
    SetTaskInfo(traced, ML_MAIN, "Convert", 12, "&CMainFrameEventImp::ChangeUIState1", "REROZuravid", 1);
    EXPECT_EQ(traced->GetFunction(), "&CMainFrameEventImp::ChangeUIState1");
    EXPECT_EQ(traced->GetCaller(), "REROZuravid");
    EXPECT_EQ(traced->GetLine(), 12);
    EXPECT_EQ(traced->GetLoopId(), ML_MAIN);
    EXPECT_EQ(traced->Execute(), 1);
    traced.reset();
    SetTraceEnabled(false);
    SetTraceLevel(1);

    EXPECT_STREQ(GetLoopName(1), "ML_MAIN");
    EXPECT_STREQ(GetLoopName(4), "ML_LOG");
    EXPECT_STREQ(GetLoopName(9), "UNKNOWN");
}

TEST(MessageLoop, GuiLoopRunsPostsFromManyThreadsInPerPosterOrder)
{
    auto loop = CreateMessageLoop(0);
    ASSERT_TRUE(loop);
    loop->SetThreadId(std::this_thread::get_id());
    CKQMessageLoopManager::GetInstance()->RegisterLoop(loop, ML_MAIN);

    static constexpr int kThreads = 8;
    static constexpr int kPosts = 1000;
    auto recorder = std::make_shared<Recorder>();
    std::atomic<int> offThread{0};
    const std::thread::id gui = std::this_thread::get_id();
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                Recorder* target = recorder.get();
                auto task = MakeTask(recorder, [target, t, i, gui, &offThread] {
                    if (std::this_thread::get_id() != gui)
                        ++offThread;
                    target->Note(t * kPosts + i);
                });
                CKQMessageLoopManager::GetInstance()->GetLoop(ML_MAIN)->PostTask(task);
            }
        });
    }
    // The GUI thread runs the queue while the posters still post, so that the timer
    // stops on an empty queue and is woken again by later posts many times over.
    const bool allRan = app_test::PumpUntil([&] { return recorder->Count() == kThreads * kPosts; });
    for (auto& poster : posters)
        poster.join();
    ASSERT_TRUE(allRan);
    EXPECT_EQ(offThread.load(), 0);
    std::vector<int> last(kThreads, -1);
    for (int value : recorder->order) {
        const int poster = value / kPosts;
        EXPECT_GT(value % kPosts, last[poster]) << "poster " << poster;
        last[poster] = value % kPosts;
    }
    CKQMessageLoopManager::GetInstance()->ClearAll();
}

TEST(MessageLoop, GuiTimerStopsWhenIdleAndRestartsOnTheNextPost)
{
    auto loop = CreateMessageLoop(0);
    CKQMessageLoopManager::GetInstance()->RegisterLoop(loop, ML_MAIN);
    auto* control = dynamic_cast<CKQMessageControl_Qt*>(loop->GetControl().get());
    ASSERT_NE(control, nullptr);
    auto recorder = std::make_shared<Recorder>();

    for (int i = 0; i < 3; ++i)
        loop->PostTask(NoteTask(recorder, i));
    // Posting alone runs nothing: the tasks wait for the GUI thread.
    EXPECT_EQ(recorder->Count(), 0u);
    ASSERT_TRUE(app_test::PumpUntil([&] { return recorder->Count() == 3 && !control->TimerActive(); }));
    EXPECT_EQ(recorder->order, std::vector<int>({0, 1, 2}));

    // Idle: the timer stays off however long the event loop runs.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(control->TimerActive());

    // The next post wakes it through event 9393.
    loop->PostTask(NoteTask(recorder, 3));
    loop->PostTask(nullptr);  // ignored
    ASSERT_TRUE(app_test::PumpUntil([&] { return recorder->Count() == 4; }));
    ASSERT_TRUE(app_test::PumpUntil([&] { return !control->TimerActive(); }));
    EXPECT_EQ(recorder->order.back(), 3);
    CKQMessageLoopManager::GetInstance()->ClearAll();
}

TEST(MessageLoop, ThreadLoopRunsPostsOnItsOwnThread)
{
    auto thread = CKQThreadEx_Qt::Create({1, 0});
    ASSERT_TRUE(thread);
    ASSERT_EQ(thread->Start(), 0);
    auto loop = thread->GetMessageLoop();
    // Once Start returns, the loop knows its thread.
    const std::thread::id loopThread = loop->GetThreadId();
    EXPECT_NE(loopThread, std::thread::id());
    EXPECT_NE(loopThread, std::this_thread::get_id());

    auto recorder = std::make_shared<Recorder>();
    std::atomic<int> wrongThread{0};
    for (int i = 0; i < 50; ++i) {
        Recorder* target = recorder.get();
        loop->PostTask(MakeTask(recorder, [target, i, loopThread, &wrongThread] {
            if (std::this_thread::get_id() != loopThread)
                ++wrongThread;
            target->Note(i);
        }));
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (recorder->Count() < 50 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(recorder->Count(), 50u);
    EXPECT_EQ(wrongThread.load(), 0);

    // Quit ends the loop's Run; Stop waits for the thread.
    thread->Stop();
    EXPECT_TRUE(std::is_sorted(recorder->order.begin(), recorder->order.end()));
    EXPECT_EQ(CreateMessageLoop(2), nullptr);
    EXPECT_EQ(CKQThreadEx_Qt::Create({7, 0}), nullptr);
}

TEST(MessageLoop, RegistryReplacesAndAnswersEmptyForUnknownIds)
{
    auto registry = CKQMessageLoopManager::GetInstance();
    auto first = CreateMessageLoop(1);
    auto second = CreateMessageLoop(1);
    std::weak_ptr<CKQMessageLoop> weakFirst = first;
    registry->RegisterLoop(first, ML_HELPER);
    registry->RegisterLoop(second, ML_HELPER);
    first.reset();
    EXPECT_TRUE(weakFirst.expired());
    EXPECT_EQ(registry->GetLoop(ML_HELPER), second);
    EXPECT_EQ(registry->GetLoop(9), nullptr);
    second->SetThreadId(std::this_thread::get_id());
    EXPECT_TRUE(registry->IsLoopThread(ML_HELPER));
    EXPECT_FALSE(registry->IsLoopThread(9));
    registry->ClearAll();
    EXPECT_EQ(registry->GetLoop(ML_HELPER), nullptr);
}
