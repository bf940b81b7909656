// One running program per user: an exclusive flock on a lock file that stays open for
// the life of the process. A second start finds the lock taken and ends at once. The
// kernel drops the lock with its holder, so a file left by a program that crashed
// holds nobody back.
#pragma once

#include <string>

namespace Remuxel {

// The lock file: $XDG_RUNTIME_DIR/<name>.lock, or /tmp/<name>-<uid>.lock without one.
std::string SingleInstanceLockPath(const std::string& name);

// False only when another process holds the lock. True when this process now holds it
// (kept until the process ends, on purpose: the descriptor is never closed), and also
// when no lock can be had at all (a runtime folder that cannot be written, a file or
// link another user planted under our name in /tmp): a program that cannot tell
// whether it runs twice starts rather than never starting.
bool AcquireSingleInstance(const std::string& name);

}  // namespace Remuxel
