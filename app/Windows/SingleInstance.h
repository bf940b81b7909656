// One running program per user: an exclusive flock on a lock file that stays open for
// the life of the process. A second start finds the lock taken and ends at once.
#pragma once

#include <string>

namespace Remuxel {

// The lock file: $XDG_RUNTIME_DIR/<name>.lock, or /tmp/<name>-<uid>.lock without one.
std::string SingleInstanceLockPath(const std::string& name);

// True when this process now holds the lock (kept until the process ends, on purpose:
// the descriptor is never closed). False when another process holds it, or when the
// lock file cannot be opened at all.
bool AcquireSingleInstance(const std::string& name);

}  // namespace Remuxel
