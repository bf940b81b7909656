/*
 * Finds the cache folder, creates what is missing and appends one block per call, keeping no
 * descriptor between calls. The base comes from the environment or, failing that, the password
 * database. The sub-folder is opened first and the file relative to it, so both opens refer to the
 * same folder. A failure part-way leaves the bytes already written in place.
 */
#include "CDebugCopy.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tavemo {
namespace Veltrane {

namespace {

constexpr const char* kSubFolder = "remuxel";

// The user's cache base folder: $XDG_CACHE_HOME when it is absolute (relative
// values are to be ignored), else the home folder's ".cache".
std::string CacheBase()
{
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.cache";
    struct passwd entry {};
    struct passwd* found = nullptr;
    char text[4096];
    // The call can return 0 with found still null when the user has no entry. The strings in entry
    // lie in text, so the path is copied out before returning.
    if (getpwuid_r(getuid(), &entry, text, sizeof text, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return std::string(found->pw_dir) + "/.cache";
    return std::string();
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

std::string CDebugCopy::folder()
{
    const std::string base = CacheBase();
    return base.empty() ? base : base + "/" + kSubFolder;
}

void CDebugCopy::append(const uint8_t* data, size_t length) const
{
    // A slash in the name could lead out of the sub-folder, so such a name writes nothing.
    if (!m_enabled || !data || length == 0 || m_fileName.empty() || m_fileName.find('/') != std::string::npos)
        return;
    const std::string base = CacheBase();
    if (base.empty())
        return;
    // The cache folders are the user's own: made private when missing.
    ::mkdir(base.c_str(), 0700);
    const std::string dir = base + "/" + kSubFolder;
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return;
    Descriptor folderFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folderFd.get() < 0)
        return;
    Descriptor fileFd(::openat(folderFd.get(), m_fileName.c_str(),
                               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fileFd.get() < 0)
        return;
    size_t done = 0;
    // A write may take only part of the block: if 4 of 10 bytes go out, the next one starts at
    // data + 4 with 6 left.
    while (done < length) {
        const ssize_t put = ::write(fileFd.get(), data + done, length - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        done += static_cast<size_t>(put);
    }
}

}  // namespace Veltrane
}  // namespace Tavemo
