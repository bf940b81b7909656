// One conversion task: a source recording, a destination file, an output
// format, the task's pair of converters and its state, shared by the GUI
// thread and the task's worker. Tasks are held by shared pointers: the task
// list, a running worker and every posted display update keep it alive.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "Component/TComPtr.h"
#include "IStreamToFile.h"
#include "IStreamToStream.h"

namespace Remuxel {

enum TaskState : int32_t {
    TASK_WAIT = 0,
    TASK_PAUSE = 1,
    TASK_FINISH = 2,
    TASK_TRANSCODING = 3,
    TASK_ERROR = 5,
};

class ConvertFile {
public:
    // Format: "mp4", "flv", "avi", "asf", "mvq", "ps" or "ts". Both converters
    // are made here, on the calling thread, through the component registry;
    // one that cannot be made stays empty and the task's worker ends it in error.
    ConvertFile(const std::string& srcPath, const std::string& fileName, const std::string& dstPath,
                const std::string& format);
    // Lets go of the converters (ReleaseConverters).
    ~ConvertFile();
    ConvertFile(const ConvertFile&) = delete;
    ConvertFile& operator=(const ConvertFile&) = delete;

    // The target name the converters are made with, as the conversion library
    // offers the format ("MP464" for mp4); an unknown format as it stands.
    static std::string TargetTypeName(const std::string& format);
    // Whether the format goes through StreamToStream (PS, TS, MVQ); the others
    // and unknown formats through StreamToFile.
    static bool UsesStreamRoad(const std::string& format);
    bool UsesStreamRoad() const { return UsesStreamRoad(format); }

    TaskState GetState() const { return static_cast<TaskState>(state.load()); }
    // Start and Pause of the user (and pause at shutdown): the task becomes
    // waiting or paused. A finished task and a task in error stay as they are
    // (an error is final: the user deletes the task and adds it again).
    // Answers whether the state changed.
    bool RequestStart() { return SetUserState(TASK_WAIT); }
    bool RequestPause() { return SetUserState(TASK_PAUSE); }
    // Whether a worker still runs on the task (it may, shortly after a pause).
    bool WorkerActive() const { return workerActive.load(); }

    // The task's converters, for a run: a copy keeps its object alive while the
    // run uses it, also when the task lets go of it meanwhile. Empty when it
    // could not be made, and once the task has let go of them.
    Tavemo::Component::TComPtr<Tavemo::Veltrane::IStreamToStream> StreamToStream() const;
    Tavemo::Component::TComPtr<Tavemo::Veltrane::IStreamToFile> StreamToFile() const;
    // For a task that has ended (finished or failed) and for one being deleted:
    // closes the StreamToFile converter, which finishes the container file of a
    // paused conversion, and flushes the StreamToStream one of a paused run into
    // the destination (the frames it read and still held; a frame the pause
    // cut short is left out), telling on the log and standard error the frames
    // so cut and a write that failed; then lets go of both converters and so of all that
    // their conversion holds (the library's handles, parser, writer and
    // buffers); the last holder's copy frees them. What the task shows (state,
    // progress, destination) stays. A paused task keeps its converters: they
    // hold the conversion it resumes.
    void ReleaseConverters();

    // The file the task writes. It changes only once, when the task first starts and
    // finds its name taken since it was added (ConvertManager::ClaimDestination).
    std::string DstPath() const;

    std::atomic<int32_t> state{TASK_WAIT};
    // Source bytes fed to the converter: where a resumed run continues.
    std::atomic<int64_t> doneBytes{0};
    const std::string srcPath;
    const std::string fileName;
    const std::string format;

    // Kept between the runs of one task; only the worker that holds the task
    // touches them (ReleaseConverters reads them on its thread, or once no worker holds the task).
    bool opened = false;      // the destination was created and the converter opened
    bool created = false;     // the first run made the destination, which nothing held (ClaimDestination)
    bool sourceDone = false;  // the whole source was fed and the converter finished
    bool failed = false;      // a run failed: every later run ends in error at once

private:
    friend class ConvertManager;

    bool SetUserState(int32_t target);
    // Tells the frames a stopped conversion cut short and a write of its end
    // that failed (an error number; 0 none).
    void TellStop(int64_t cut, int writeError) const;
    void SetDstPath(const std::string& path);

    mutable std::mutex m_dstMutex;
    std::string m_dstPath;

    // The worker lets go of the converters as its task ends, while the GUI
    // thread may reach for them (deleting the task).
    mutable std::mutex m_convMutex;
    Tavemo::Component::TComPtr<Tavemo::Veltrane::IStreamToStream> m_streamToStream;
    Tavemo::Component::TComPtr<Tavemo::Veltrane::IStreamToFile> m_streamToFile;

    // Set by the scheduler when it hands the task to a worker, cleared by the
    // worker as it leaves: a task never has two workers.
    std::atomic<bool> workerActive{false};
};

}  // namespace Remuxel
