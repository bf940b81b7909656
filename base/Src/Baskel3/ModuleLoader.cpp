#include "Baskel3/ModuleLoader.h"

#include <cstring>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace Tavemo {
namespace Baskel {

namespace {

constexpr size_t kMaxModulePath = 1024;

bool EndsWith(const char* text, const char* suffix)
{
    const size_t n = std::strlen(text);
    const size_t m = std::strlen(suffix);
    return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

}  // namespace

std::string programFolder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    const std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

void* loadProgramModule(const char* fileName)
{
    // A name with folder parts could reach outside the program's folder.
    if (fileName == nullptr || *fileName == '\0' || std::strchr(fileName, '/') != nullptr ||
        !EndsWith(fileName, ".so"))
        return nullptr;
    const std::string folder = programFolder();
    if (folder.empty())
        return nullptr;
    const std::string path = folder + "/" + fileName;
    if (path.size() >= kMaxModulePath)
        return nullptr;
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* moduleSymbol(void* module, const char* name)
{
    if (module == nullptr || name == nullptr)
        return nullptr;
    return ::dlsym(module, name);
}

bool freeModule(void* module)
{
    return module != nullptr && ::dlclose(module) == 0;
}

}  // namespace Baskel
}  // namespace Tavemo
