// The conversion worker: one run of one task on a thread of its own. It feeds
// the source in blocks of 102400 bytes, from the byte where the task stopped
// before, into the converter that suits the format, watches the task's state
// between blocks, and reports progress and state changes to the GUI thread
// through message loop 1. At the end the conversion library's verdict on the
// whole conversion decides the task's state, as it decides remux-file's exit
// status.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "Baskel3/Error.h"
#include "ConvOutcome.h"
#include "Convert/ConvertManager.h"
#include "Convert/TaskOutput.h"
#include "OrvalenBase/CKQMessageLoop.h"
#include "OrvalenBase/CKQTask.h"
#include "StreamOutput.h"
#include "Veltrane.h"

namespace Remuxel {

namespace {

using Tavemo::Component::TComPtr;
using Tavemo::Veltrane::ConvOutcome;
using Tavemo::Veltrane::IStreamToFile;
using Tavemo::Veltrane::IStreamToStream;

constexpr size_t kBlockSize = 102400;
constexpr const char* kPostingModule = "REROZuravid";

enum class RunEnd {
    Stopped,     // the user changed the state: the task keeps its place
    SourceDone,  // every byte was fed and the converter finished its output
    Failed,      // a file could not be read or written
};

// The task's converters as one run holds them: the task may let go of its own
// while the run still uses them.
struct RunConverters {
    TComPtr<IStreamToStream> stream;
    TComPtr<IStreamToFile> file;
};

// One run of a task.
class Run {
public:
    Run(ConvertFile& task, const RunConverters& conv, std::function<void(int)> postPos,
        const std::function<void(ConvertFile&)>& blockFed)
        : m_task(task), m_conv(conv), m_postPos(std::move(postPos)), m_blockFed(blockFed), m_block(kBlockSize)
    {
    }

    RunEnd Execute(FILE* source, int64_t size)
    {
        m_size = size;
        return m_task.UsesStreamRoad() ? StreamRoad(source) : FileRoad(source);
    }

private:
    bool Converting() const { return m_task.GetState() == TASK_TRANSCODING; }

    // Posts the whole percentage when it changed; 100 waits for the final check.
    void NotePercent()
    {
        if (m_size <= 0)
            return;
        const uint64_t percent = static_cast<uint64_t>(m_task.doneBytes.load()) * 100u / static_cast<uint64_t>(m_size);
        if (static_cast<int64_t>(percent) == m_lastPercent)
            return;
        m_lastPercent = static_cast<int64_t>(percent);
        m_postPos(percent >= 100 ? 99 : static_cast<int>(percent));
    }

    bool WriteOutput(FILE* destination) { return Tavemo::Veltrane::writeStreamOutput(m_conv.stream, destination) == 0; }

    RunEnd StreamRoad(FILE* source)
    {
        // A resumed task appends to what its earlier runs wrote.
        // The destination is the task's own: made empty by its first run, then appended to.
        StdioFile destination(m_task.DstPath(), m_task.opened ? "ab" : "wb");
        if (!destination.get())
            return RunEnd::Failed;
        m_task.opened = true;
        RunEnd end = RunEnd::Stopped;
        for (;;) {
            if (!Converting())
                break;
            const size_t got = std::fread(m_block.data(), 1, kBlockSize, source);
            if (got == 0) {
                if (std::ferror(source))
                    return RunEnd::Failed;
                // The frames the parser and the packager still hold go out
                // too. (What became of every frame is the verdict's.)
                if (Tavemo::Veltrane::finishStreamOutput(m_conv.stream, destination.get(), false) != 0)
                    return RunEnd::Failed;
                end = RunEnd::SourceDone;
                break;
            }
            // A block the converter answers false for (damaged, or a frame
            // it could not take) is counted by the library; the rest goes on.
            m_conv.stream->inputData(m_block.data(), static_cast<int>(got));
            m_task.doneBytes.fetch_add(static_cast<int64_t>(got));
            if (!WriteOutput(destination.get()))
                return RunEnd::Failed;
            NotePercent();
            if (m_blockFed)
                m_blockFed(m_task);
        }
        if (!destination.close())
            return RunEnd::Failed;
        return end;
    }

    RunEnd FileRoad(FILE* source)
    {
        if (!m_task.opened) {
            if (!m_conv.file || !m_conv.file->openToFile(m_task.DstPath().c_str())) {
                std::fputs("Open DstFile Failed!\n", stdout);
                return RunEnd::Failed;
            }
            m_task.opened = true;
        }
        for (;;) {
            if (!Converting())
                return RunEnd::Stopped;
            const size_t got = std::fread(m_block.data(), 1, kBlockSize, source);
            if (got == 0) {
                if (std::ferror(source))
                    return RunEnd::Failed;
                // Closing writes the indexes and headers that finish the file.
                if (!m_conv.file->close())
                    return RunEnd::Failed;
                return RunEnd::SourceDone;
            }
            // Frames the converter could not take are counted by the library
            // and the rest goes on; a destination that cannot be written ends
            // the run.
            if (!m_conv.file->inputData(m_block.data(), static_cast<int>(got)) &&
                Tavemo::Baskel::getThreadError() == Tavemo::Veltrane::ConvErrorShortWrite)
                return RunEnd::Failed;
            m_task.doneBytes.fetch_add(static_cast<int64_t>(got));
            NotePercent();
            if (m_blockFed)
                m_blockFed(m_task);
        }
    }

    ConvertFile& m_task;
    const RunConverters& m_conv;
    std::function<void(int)> m_postPos;
    const std::function<void(ConvertFile&)>& m_blockFed;
    std::vector<uint8_t> m_block;
    int64_t m_size = 0;
    int64_t m_lastPercent = -1;
};

bool Readable(const std::string& path)
{
    StdioFile file(path, "rb");
    return file.get() != nullptr;
}

// The end of a run that read its source to the end: the library's verdict,
// unless the source or the destination failed the caller's own checks.
ConvOutcome FinalOutcome(const ConvertFile& task, const RunConverters& conv, int64_t size)
{
    if (task.doneBytes.load() < size || size == 0 || !Readable(task.DstPath()))
        return ConvOutcome();  // failed, nothing converted
    return task.UsesStreamRoad() ? Tavemo::Veltrane::readConvOutcome(conv.stream)
                                 : Tavemo::Veltrane::readConvOutcome(conv.file);
}

// What the bar of a task that ended in error shows: the share of the frames
// that were converted, and 0 when nothing usable was. Never 100, which is a
// finished task's.
int ErrorPercent(const ConvOutcome& o)
{
    if (o.verdict != Tavemo::Veltrane::ConvVerdictLosses)
        return 0;
    const int64_t converted = o.converted[0] + o.converted[1];
    const int64_t all = converted + o.Lost();
    return all > 0 ? static_cast<int>(std::min<int64_t>(converted * 100 / all, 99)) : 0;
}

// An output with nothing usable in it (empty, or a header alone) goes, as
// remux-file removes it. Only a regular file that this task created: never
// a device or a file that was there before.
void RemoveUnusable(ConvertFile& task)
{
    struct stat st {};
    const std::string path = task.DstPath();
    if (!task.created || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    std::remove(path.c_str());
}

// The final state, unless the user changed the state meanwhile.
bool Conclude(ConvertFile& task, TaskState final)
{
    int32_t expected = TASK_TRANSCODING;
    return task.state.compare_exchange_strong(expected, final);
}

}  // namespace

void ConvertManager::PostState(const std::shared_ptr<ConvertFile>& task, int line)
{
    const std::shared_ptr<IConvertOwner> owner = GetOwner();
    const auto loop = OrvalenBase::CKQMessageLoopManager::GetInstance()->GetLoop(OrvalenBase::ML_MAIN);
    if (!owner || !loop)
        return;
    IConvertOwner* target = owner.get();
    auto posted = OrvalenBase::MakeTask(owner, [target, task] { target->ChangeUIState1(task); });
    OrvalenBase::SetTaskInfo(posted, OrvalenBase::ML_MAIN, "Convert", line, "&CMainFrameEventImp::ChangeUIState1",
                             kPostingModule, 1);
    loop->PostTask(posted);
}

void ConvertManager::PostPos(const std::shared_ptr<ConvertFile>& task, int percent, int line)
{
    const std::shared_ptr<IConvertOwner> owner = GetOwner();
    const auto loop = OrvalenBase::CKQMessageLoopManager::GetInstance()->GetLoop(OrvalenBase::ML_MAIN);
    if (!owner || !loop)
        return;
    IConvertOwner* target = owner.get();
    auto posted = OrvalenBase::MakeTask(owner, [target, task, percent] { target->SetPos(task, percent); });
    OrvalenBase::SetTaskInfo(posted, OrvalenBase::ML_MAIN, "Convert", line, "&CMainFrameEventImp::SetPos",
                             kPostingModule, 1);
    loop->PostTask(posted);
}

void ConvertManager::ConversionWorker(const std::shared_ptr<ConvertFile>& task)
{
    RunTask(task);
    // The task is free for a later run only once this one has left it.
    task->workerActive.store(false);
    std::lock_guard<std::mutex> guard(m_countMutex);
    --m_runningCount;
}

void ConvertManager::RunTask(const std::shared_ptr<ConvertFile>& task)
{
    // Paused or restarted between the scheduler's pass and this thread's start.
    if (task->GetState() != TASK_TRANSCODING)
        return;
    PostState(task, __LINE__);
    ConvertFile& t = *task;
    if (m_hooks.runStarted)
        m_hooks.runStarted(t);
    // Held until the run has ended: the objects outlive the task's letting go of them.
    const RunConverters conv{t.StreamToStream(), t.StreamToFile()};
    RunEnd end = RunEnd::Failed;
    int64_t size = 0;
    if (!t.failed && conv.stream) {
        StdioFile source(t.srcPath, "rb");
        // The first run makes the destination, which nothing may hold: a name taken since
        // the task was added gives the task the next free number.
        if (source.get() && !t.created)
            t.created = ClaimDestination(t);
        // Writing the destination over the source would destroy the source as it is read.
        const bool sameFile = Tavemo::Veltrane::sameFile(t.srcPath.c_str(), t.DstPath().c_str());
        if (source.get() && t.created && !sameFile && fseeko(source.get(), 0, SEEK_END) == 0 &&
            (size = ftello(source.get())) >= 0 && fseeko(source.get(), t.doneBytes.load(), SEEK_SET) == 0) {
            if (t.sourceDone) {
                end = RunEnd::SourceDone;  // a pause came after the last block: only the final check is left
            } else {
                Run run(t, conv, [this, &task](int percent) { PostPos(task, percent, __LINE__); }, m_hooks.blockFed);
                end = run.Execute(source.get(), size);
            }
        }
    }
    if (end == RunEnd::SourceDone)
        t.sourceDone = true;
    if (end == RunEnd::Failed) {
        t.failed = true;
        // The task is not converted again: its converters go (the StreamToFile
        // one finishes its file with what it holds first), before a file
        // that could not be read or written is removed as leaving nothing usable.
        t.ReleaseConverters();
        if (Conclude(t, TASK_ERROR)) {
            RemoveUnusable(t);
            PostPos(task, 0, __LINE__);
        }
    } else if (end == RunEnd::SourceDone && t.GetState() == TASK_TRANSCODING) {
        const ConvOutcome outcome = FinalOutcome(t, conv, size);
        if (m_hooks.verdictRead)
            m_hooks.verdictRead(t);
        if (outcome.verdict == Tavemo::Veltrane::ConvVerdictFinished) {
            if (Conclude(t, TASK_FINISH)) {
                // What the task shows from now on is its state and its bar.
                t.ReleaseConverters();
                if (const std::shared_ptr<IConvertOwner> owner = GetOwner())
                    owner->IncrementFinished();
                PostPos(task, 100, __LINE__);
            }
        } else if (Conclude(t, TASK_ERROR)) {
            // Lost frames or streams: an error, the output kept with what was
            // converted. Nothing usable: an error, the output removed (once
            // the converters have finished with it).
            t.failed = true;
            t.ReleaseConverters();
            if (outcome.verdict == Tavemo::Veltrane::ConvVerdictFailed)
                RemoveUnusable(t);
            PostPos(task, ErrorPercent(outcome), __LINE__);
        }
        // Paused before it could conclude: the task keeps its converters and
        // the next run makes the final check again, to the same verdict.
    }
    if (m_hooks.runEnded)
        m_hooks.runEnded(t);
    PostState(task, __LINE__);
}

}  // namespace Remuxel
