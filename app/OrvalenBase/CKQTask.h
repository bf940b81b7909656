// Tasks: a bound call with a debug description, made on the thread that wants
// work done elsewhere and run later on the thread that owns the target
// message loop. Tasks are always handled through shared pointers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace OrvalenBase {

// Loop ids with names in trace lines.
enum LoopId { ML_MAIN = 1, ML_HELPER = 2, ML_SDK = 3, ML_LOG = 4 };

const char* GetLoopName(int loopId);

// Monotonic counter in nanoseconds, and its frequency.
int64_t GetPerfCounter();
int64_t GetPerfFrequency();

// Tracing is off unless switched on; a task is traced when the threshold is
// at least its level.
void SetTraceEnabled(bool enabled);
bool TraceEnabled();
void SetTraceLevel(int level);
int TraceLevel();

class CTaskBase {
public:
    CTaskBase() : m_created(GetPerfCounter()) {}
    virtual ~CTaskBase() {}

    const std::string& GetSourceFile() const { return m_sourceFile; }
    void SetSourceFile(const std::string& file) { m_sourceFile = file; }
    int GetLine() const { return m_line; }
    void SetLine(int line) { m_line = line; }
    const std::string& GetFunction() const { return m_function; }
    void SetFunction(const std::string& function) { m_function = function; }
    const std::string& GetCaller() const { return m_caller; }
    void SetCaller(const std::string& caller) { m_caller = caller; }
    int GetLoopId() const { return m_loopId; }
    void SetLoopId(int loopId) { m_loopId = loopId; }
    int64_t GetCreated() const { return m_created; }
    void SetCreated(int64_t created) { m_created = created; }
    int GetLevel() const { return m_level; }
    void SetLevel(int level) { m_level = level; }

    // Whether trace lines are written for this task.
    bool Traced() const;

private:
    std::string m_sourceFile;
    int m_line = 0;
    std::string m_function;
    std::string m_caller;
    int m_loopId = 0;
    int64_t m_created;
    int m_level = 1;
};

class CKQTask : public CTaskBase {
public:
    ~CKQTask() override;
    // Runs the task's work; answers 1.
    virtual int Execute() = 0;
};

// A bound call on a target object, which the task keeps alive until it is dropped.
template <class T>
class CKQConcreteTask : public CKQTask {
public:
    CKQConcreteTask(std::function<void()> call, std::shared_ptr<T> target)
        : m_call(std::move(call)), m_target(std::move(target))
    {
    }

    int Execute() override
    {
        const int64_t start = GetPerfCounter();
        if (m_call)
            m_call();
        TraceExecuted(start);
        return 1;
    }

private:
    void TraceExecuted(int64_t start) const;

    std::function<void()> m_call;
    std::shared_ptr<T> m_target;
};

// Writes the trace lines of an executed task (queue time and execute time).
void TraceExecute(const CTaskBase& task, const void* address, int64_t start, int64_t end);

template <class T>
void CKQConcreteTask<T>::TraceExecuted(int64_t start) const
{
    if (Traced())
        TraceExecute(*this, this, start, GetPerfCounter());
}

template <class T>
std::shared_ptr<CKQTask> MakeTask(std::shared_ptr<T> target, std::function<void()> call)
{
    return std::make_shared<CKQConcreteTask<T>>(std::move(call), std::move(target));
}

// Describes a task for tracing; stores nothing while tracing is off.
void SetTaskInfo(const std::shared_ptr<CKQTask>& task, int loopId, const char* sourceFile, int line,
                 const char* function, const char* caller, int level);

}  // namespace OrvalenBase
