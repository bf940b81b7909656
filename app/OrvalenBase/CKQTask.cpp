#include "OrvalenBase/CKQTask.h"

#include <atomic>
#include <cstdio>
#include <ctime>

#include <QDebug>

namespace OrvalenBase {

namespace {

std::atomic<bool>& TraceSwitch()
{
    static std::atomic<bool> enabled{false};
    return enabled;
}

std::atomic<int>& TraceThreshold()
{
    static std::atomic<int> level{1};
    return level;
}

void Emit(const char* line)
{
    qDebug("%s", line);
}

void MillisecondsText(int64_t counts, char (&text)[32])
{
    const double ms = static_cast<double>(counts) / static_cast<double>(GetPerfFrequency()) * 1000.0;
    std::snprintf(text, sizeof text, "%-.2f ms", ms);
}

}  // namespace

const char* GetLoopName(int loopId)
{
    switch (loopId) {
    case ML_MAIN: return "ML_MAIN";
    case ML_HELPER: return "ML_HELPER";
    case ML_SDK: return "ML_SDK";
    case ML_LOG: return "ML_LOG";
    default: return "UNKNOWN";
    }
}

int64_t GetPerfCounter()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t GetPerfFrequency()
{
    return 1000000000;
}

void SetTraceEnabled(bool enabled) { TraceSwitch().store(enabled); }
bool TraceEnabled() { return TraceSwitch().load(); }
void SetTraceLevel(int level) { TraceThreshold().store(level); }
int TraceLevel() { return TraceThreshold().load(); }

bool CTaskBase::Traced() const
{
    return TraceEnabled() && TraceLevel() >= m_level;
}

CKQTask::~CKQTask()
{
    if (Traced() && TraceLevel() > 1) {
        char line[512];
        std::snprintf(line, sizeof line, "[TaskInfo--%p]--|【%-15.15s】|【%-15.15s】|             |<%s>.\n",
                      static_cast<const void*>(this), GetLoopName(GetLoopId()), "Destroy", GetFunction().c_str());
        Emit(line);
    }
}

void TraceExecute(const CTaskBase& task, const void* address, int64_t start, int64_t end)
{
    char queued[32];
    char executed[32];
    MillisecondsText(start - task.GetCreated(), queued);
    MillisecondsText(end - start, executed);
    char line[512];
    const int threshold = TraceLevel();
    if (threshold > 1) {
        std::snprintf(line, sizeof line, "[TaskInfo--%p]--|【%-15.15s】|【%-15.15s】|%13.13s|<%s>.\n", address,
                      GetLoopName(task.GetLoopId()), "Queue Cost", queued, task.GetFunction().c_str());
        Emit(line);
    }
    if (threshold > 0) {
        std::snprintf(line, sizeof line, "[TaskInfo--%p]--|【%-15.15s】|【%-15.15s】|%13.13s|<%s>.\n", address,
                      GetLoopName(task.GetLoopId()), "Execute Cost", executed, task.GetFunction().c_str());
        Emit(line);
    }
}

void SetTaskInfo(const std::shared_ptr<CKQTask>& task, int loopId, const char* sourceFile, int line,
                 const char* function, const char* caller, int level)
{
    if (!task || !TraceEnabled())
        return;
    task->SetLoopId(loopId);
    task->SetSourceFile(sourceFile ? sourceFile : "");
    task->SetLine(line);
    task->SetFunction(function ? function : "");
    task->SetCaller(caller ? caller : "");
    task->SetLevel(level);
    if (TraceLevel() > 0) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "[TaskInfo--%p]--|【%-15.15s】|【%-15.15s】|             |<%s> called by <%s> at file %s, line %d.\n",
                      static_cast<const void*>(task.get()), GetLoopName(loopId), "PostMessage",
                      task->GetFunction().c_str(), task->GetCaller().c_str(), task->GetSourceFile().c_str(), line);
        Emit(text);
    }
}

}  // namespace OrvalenBase
