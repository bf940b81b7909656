/*
 * Keeps a count per object address in one locked map and opens the file objects that FromPath
 * hands out. Creating or copying a holder adds a reference; the release that reaches zero erases
 * the entry and tells that holder to delete the object, which happens after the lock is let go.
 * FromPath picks a local file or an nks location and falls back to the null file.
 */
#include "CLQSmartPtr.h"

#include <cstring>
#include <map>
#include <new>

#include "CLQFile.h"
#include "CLQMutex.h"
#include "CNKSFile.h"
#include "CNullFileManip.h"
#include "LQHelpers.h"

namespace Tavemo {
namespace Lindqual {

namespace {

struct Registry {
    CLQMutex lock;
    std::map<const void*, long> counts;
};

Registry& TheRegistry()
{
    // Never destroyed: holders inside other static objects may release after
    // the end of main.
    static Registry* registry = new Registry();
    return *registry;
}

CLQSmartPtr<IFileManipulate> NullFile()
{
    return CLQSmartPtr<IFileManipulate>(new CNullFileManip());
}

}  // namespace

namespace LQRefRegistry {

void AddReference(const void* object)
{
    Registry& registry = TheRegistry();
    CLQAutoMutexLock guard(registry.lock);
    // A new address starts at zero, so its first holder makes the count 1.
    ++registry.counts[object];
}

bool Release(const void* object)
{
    Registry& registry = TheRegistry();
    CLQAutoMutexLock guard(registry.lock);
    auto it = registry.counts.find(object);
    if (it == registry.counts.end()) {
        return false;
    }
    if (--it->second > 0) {
        return false;
    }
    // With two holders, the first release takes 2 to 1 and returns above; the second reaches 0 and
    // comes here.
    registry.counts.erase(it);
    return true;
}

size_t Count()
{
    Registry& registry = TheRegistry();
    CLQAutoMutexLock guard(registry.lock);
    return registry.counts.size();
}

}  // namespace LQRefRegistry

template <>
CLQSmartPtr<IFileManipulate> CLQSmartPtr<IFileManipulate>::FromPath(const char* path, int mode)
{
    if (path == nullptr) {
        return NullFile();
    }
    if (!IsNksLocation(path)) {
        CLQSmartPtr<IFileManipulate> file(new CLQFile());
        if (file->Open(path, mode)) {
            return file;
        }
        return NullFile();
    }
    if (mode != 0) {
        return NullFile();
    }
    NKSConnectInfo info;
    if (!ParseNKSLocation(path, &info)) {
        return NullFile();
    }
    CLQSmartPtr<IFileManipulate> file(new CNKSFile(info));
    std::memset(&info, 0, sizeof info);
    if (file->Open(path, 0)) {
        return file;
    }
    return NullFile();
}

}  // namespace Lindqual
}  // namespace Tavemo
