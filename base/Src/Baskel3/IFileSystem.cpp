/*
 * Chooses the file system for a path by comparing the path's start with registered prefixes.
 * Registration and lookup share one mutex-guarded table, and a null or unmatched path gets the
 * default file system. The table holds bare pointers and the lock ends with the lookup, so a
 * registered object must outlive its users.
 */
#include "Baskel3/IFileSystem.h"

#include "Baskel3/FileDefaultOpt.h"

#include <cstring>
#include <mutex>

namespace Tavemo {
namespace Baskel {

IFileSystem::~IFileSystem() = default;

int64_t IFileSystem::transfer(int, int64_t, int64_t) { return 0; }

int IFileSystem::fseek64(FILE*, int64_t, int) { return -1; }

int64_t IFileSystem::ftell64(FILE*) { return -1; }

namespace {

struct PrefixEntry {
    char prefix[256];   // empty = free entry
    IFileSystem* fs;
};

struct PrefixTable {
    std::mutex lock;    // registration may race with lookups on worker threads
    PrefixEntry entries[31] = {};
};

PrefixTable& prefixTable()
{
    // Built on first call, so constructors of static objects can already register.
    static PrefixTable table;
    return table;
}

}  // namespace

void registerFileSystem(const char* prefix, IFileSystem* fs)
{
    if (!prefix || !*prefix)
        return;
    PrefixTable& table = prefixTable();
    std::lock_guard<std::mutex> guard(table.lock);
    // A null fs means removal: the first entry equal to prefix is freed for reuse.
    if (fs) {
        for (PrefixEntry& e : table.entries) {
            if (e.prefix[0] == '\0') {
                std::strncpy(e.prefix, prefix, sizeof e.prefix - 1);
                e.prefix[sizeof e.prefix - 1] = '\0';
                e.fs = fs;
                return;
            }
        }
        return;
    }
    for (PrefixEntry& e : table.entries) {
        if (e.prefix[0] != '\0' && std::strncmp(e.prefix, prefix, sizeof e.prefix) == 0) {
            e.prefix[0] = '\0';
            e.fs = nullptr;
            return;
        }
    }
}

IFileSystem* resolveFileSystem(const char* path)
{
    if (path) {
        PrefixTable& table = prefixTable();
        std::lock_guard<std::mutex> guard(table.lock);
        // Slot order decides, not length: with "/a" in slot 0 and "/a/b" in slot 1, "/a/b/c" goes
        // to "/a".
        for (const PrefixEntry& e : table.entries) {
            if (e.prefix[0] != '\0' && std::strncmp(path, e.prefix, std::strlen(e.prefix)) == 0)
                return e.fs;
        }
    }
    return &FileDefaultOpt::instance();
}

}  // namespace Baskel
}  // namespace Tavemo
