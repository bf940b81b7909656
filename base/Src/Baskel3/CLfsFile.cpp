/*
 * Wraps a stdio stream, reached through a pluggable file system, with 64-bit positions and lengths
 * and an optional in-memory image of the whole file. open picks the file system and records
 * position and length; reads, writes and seeks then keep both records in step with the stream.
 * load opens a file and reads it into the image, which unload or close releases. Opening again
 * first unloads what was held, and the destructor does the same.
 */
#include "Baskel3/CLfsFile.h"

#include "Baskel3/FileDefaultOpt.h"
#include "Baskel3/Log.h"
#include "FileLogSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace Tavemo {
namespace Baskel {

using FileLog::baseName;
using FileLog::threadId;

namespace {

// The runtime's single calls move at most this many bytes.
constexpr size_t kMaxPiece = 0x7fffffff;

// Keeps errno as a failed call left it across the log line that reports it.
class ErrnoKeeper {
public:
    ErrnoKeeper() : m_error(errno) {}
    ~ErrnoKeeper() { errno = m_error; }
    ErrnoKeeper(const ErrnoKeeper&) = delete;
    ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

private:
    int m_error;
};

}  // namespace

struct CLfsFile::Internal {
    FILE* stream = nullptr;
    std::unique_ptr<uint8_t[]> image;
    int64_t length = 0;     // the size found at open, raised by every position reached by writing
    int64_t position = 0;
    IFileSystem* opt = &FileDefaultOpt::instance();
};

CLfsFile::CLfsFile() : m_internal(new Internal) {}

CLfsFile::~CLfsFile() { unload(); }

// Asks the stream itself, while getPosition returns the recorded value. The callers here check
// that a stream is open first.
int64_t CLfsFile::tell() const { return m_internal->opt->ftell64(m_internal->stream); }

// After a write the stream knows where it stands (appending writes land at the
// end, wherever the position was); without an answer from it the position
// moves by what was written.
void CLfsFile::followPosition(int64_t fallback)
{
    Internal& in = *m_internal;
    const int64_t position = tell();
    in.position = position >= 0 ? position : fallback;
    // The length grows but never shrinks here. Appending 10 bytes to a 100-byte file with the
    // position at 0: the stream answers 110, so both become 110; without an answer the position
    // becomes 10 and the length stays 100.
    in.length = std::max(in.length, in.position);
}

bool CLfsFile::open(const char* path, uint32_t flags)
{
    unload();
    Internal& in = *m_internal;
    if (!path)
        return false;

    // The access bits choose the mode; create and append only refine it. OPEN_WRITE without append
    // truncates, whether or not OPEN_CREATE is set. OPEN_READ_WRITE without OPEN_CREATE gives
    // "rb+", which needs an existing file and ignores append. Read-write with create, append and
    // no-inherit gives "ab+e", five bytes with its terminator, so it fits the array.
    const uint32_t access = flags & OPEN_ACCESS_MASK;
    const bool create = (flags & OPEN_CREATE) != 0;
    const bool append = (flags & OPEN_APPEND) != 0;
    char mode[8] = {};
    switch (access) {
    case OPEN_READ: std::strcpy(mode, "rb"); break;
    case OPEN_WRITE: std::strcpy(mode, append ? "ab" : "wb"); break;
    case OPEN_READ_WRITE: std::strcpy(mode, !create ? "rb+" : append ? "ab+" : "wb+"); break;
    default:
        BASKEL_LOG_ERROR("Unknown", "[%s:%d] this:%p tid:%d, CLfsFile::open(): dwFlags(%d) is invalid\n",
                         baseName(__FILE__), __LINE__, static_cast<void*>(this), threadId(), int(flags));
        return false;
    }
    // The "e" suffix asks the C library for close-on-exec, so the descriptor does not survive into
    // a program started with exec.
    if (flags & OPEN_NO_INHERIT)
        std::strcat(mode, "e");

    // Must be chosen before fopen and kept until close, since every later call on the stream goes
    // through the same file system.
    in.opt = resolveFileSystem(path);
    in.stream = in.opt->fopen(path, mode);
    if (!in.stream) {
        in.opt = &FileDefaultOpt::instance();
        return false;
    }
    // An unknown position is recorded as 0, so the arithmetic on it never starts from a negative
    // number.
    const int64_t position = tell();
    in.position = position < 0 ? 0 : position;

    // A truncating mode leaves nothing; otherwise the size on disk.
    in.length = 0;
    if (mode[0] != 'w') {
        FileInfo info;
        if (in.opt->stat(path, &info) == 0 && info.size <= uint64_t(INT64_MAX))
            in.length = int64_t(info.size);
    }
    return true;
}

bool CLfsFile::close()
{
    Internal& in = *m_internal;
    // Closing twice is harmless and counts as success.
    if (!in.stream)
        return true;
    const bool closed = in.opt->fclose(in.stream) == 0;
    // Saved at once, because the clean-up below could overwrite the reason for a failed fclose.
    // The stream is dropped even on failure, since a FILE must not be used after fclose whatever
    // it returned.
    const int error = errno;
    in.stream = nullptr;
    in.length = 0;
    in.position = 0;
    in.image.reset();
    in.opt = &FileDefaultOpt::instance();
    errno = error;
    return closed;
}

// Returns the whole file as one block owned by this object, valid until close, unload, another
// open or destruction. The block has no terminating zero. An image already held is returned
// whatever path says, so call unload before loading a different file.
uint8_t* CLfsFile::load(const char* path)
{
    Internal& in = *m_internal;
    if (in.image)
        return in.image.get();
    if (!open(path, OPEN_APPEND))
        return nullptr;
    // A zero length may also mean that stat failed or reported no size, so the end is measured by
    // seeking before the file is taken as empty.
    if (in.length == 0) {
        const int64_t end = seek(0, 2);
        in.length = end < 0 ? 0 : end;
        seek(0, 0);
    }
    // The second test matters where size_t is narrower than 64 bits: the cast below would cut the
    // length short.
    if (in.length == 0 || uint64_t(in.length) > SIZE_MAX)
        return nullptr;

    const size_t length = size_t(in.length);
    in.image.reset(new (std::nothrow) uint8_t[length]);
    if (!in.image)
        return nullptr;
    const int64_t got = seek(0, 0) == 0 ? read(in.image.get(), length) : -1;
    // A partial image is never handed out: a failed seek or a short read releases both buffer and
    // stream.
    if (got != in.length) {
        const int error = errno;
        BASKEL_LOG_WARN("Unknown", "[%s:%d] this:%p tid:%d, CLfsFile::load(): length(%ju), ret(%jd), %s\n",
                        baseName(__FILE__), __LINE__, static_cast<void*>(this), threadId(), uintmax_t(length),
                        intmax_t(got), std::strerror(error));
        unload();
        return nullptr;
    }
    return in.image.get();
}

void CLfsFile::unload()
{
    close();
    m_internal->image.reset();
}

// Returns the bytes read, which may be fewer than asked at the end of the file or after an error;
// -1 is kept for a missing stream or buffer.
int64_t CLfsFile::read(void* buffer, size_t length)
{
    Internal& in = *m_internal;
    if (!in.stream || (!buffer && length))
        return -1;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < length) {
        // A request for 3221225472 bytes goes out as 2147483647 and then 1073741825. A short piece
        // does not end the loop; only a call that returns nothing does.
        const size_t piece = std::min(length - done, kMaxPiece);
        const size_t got = in.opt->fread(out + done, 1, piece, in.stream);
        if (got == 0) {
            // The log line must not change what errno says about the read.
            const ErrnoKeeper keep;
            // Reaching the end of the file is how every read loop ends: only
            // a failing read is worth a warning.
            const LogLevel level = std::feof(in.stream) && !std::ferror(in.stream) ? LOG_DEBUG : LOG_WARN;
            BASKEL_LOG(level, "Unknown",
                       "[%s:%d] this:%p tid:%d, fread get error,total %jd has read %jd,expected %zu return %zu\n",
                       baseName(__FILE__), __LINE__, static_cast<void*>(this), threadId(), intmax_t(length),
                       intmax_t(done), piece, size_t(0));
            break;
        }
        done += got;
    }
    in.position += int64_t(done);
    return int64_t(done);
}

int64_t CLfsFile::write(const void* data, size_t length)
{
    Internal& in = *m_internal;
    if (!in.stream || (!data && length))
        return -1;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    int failure = 0;
    while (done < length) {
        const size_t piece = std::min(length - done, kMaxPiece);
        const size_t put = in.opt->fwrite(bytes + done, 1, piece, in.stream);
        // A short piece is a failed write (a full disk, a lost device): the
        // stream's buffer may already have dropped bytes, so writing on would
        // hide the failure behind a full count.
        if (put < piece) {
            failure = errno;
            BASKEL_LOG_WARN("Unknown",
                            "[%s:%d] this:%p tid:%d, fwrite get error,total %jd has write %jd,expected %zu return %zu",
                            baseName(__FILE__), __LINE__, static_cast<void*>(this), threadId(), intmax_t(length),
                            intmax_t(done), piece, put);
            // The part that did get through still counts, so the result and the fallback position
            // include it.
            done += put;
            break;
        }
        done += put;
    }
    followPosition(in.position + int64_t(done));
    // Neither the log line nor the position's update may change what errno
    // says about the failed write.
    if (failure != 0)
        errno = failure;
    return int64_t(done);
}

bool CLfsFile::flush()
{
    Internal& in = *m_internal;
    if (!in.stream)
        return false;
    const bool ok = in.opt->fflush(in.stream) == 0;
    // Created after fflush, so it holds that call's errno while followPosition queries the stream.
    const ErrnoKeeper keep;
    followPosition(in.position);
    return ok;
}

int64_t CLfsFile::seek(int64_t offset, int whence)
{
    Internal& in = *m_internal;
    if (!in.stream)
        return -1;
    // Any other whence value counts as SEEK_SET.
    if (whence != SEEK_CUR && whence != SEEK_END)
        whence = SEEK_SET;
    // The target serves the overflow check, the shortcut and the fallback below; the stream still
    // gets the original offset and whence. From position 40, an offset of -10 with SEEK_CUR gives
    // 30.
    int64_t target = offset;
    if ((whence == SEEK_CUR && __builtin_add_overflow(in.position, offset, &target))
        || (whence == SEEK_END && __builtin_add_overflow(in.length, offset, &target)))
        return -1;
    // SEEK_END is left out because the recorded length may lag behind the real end, so only the
    // stream can settle it.
    if (whence != SEEK_END && target == in.position)
        return in.position;
    if (in.opt->fseek64(in.stream, offset, whence) < 0)
        return -1;
    const int64_t position = tell();
    in.position = position >= 0 ? position : target;
    return in.position;
}

int64_t CLfsFile::getPosition() const { return m_internal->position; }

int64_t CLfsFile::getLength()
{
    Internal& in = *m_internal;
    if (!in.stream)
        return 0;
    // Zero doubles as "not known yet", so an empty file is measured again on each call. The
    // position is saved first because seek overwrites it, then restored.
    if (in.length == 0) {
        const int64_t position = in.position;
        const int64_t end = seek(0, SEEK_END);
        if (end >= 0)
            in.length = end;
        seek(position, SEEK_SET);
    }
    return in.length;
}

char* CLfsFile::gets(char* buffer, size_t size)
{
    Internal& in = *m_internal;
    if (!in.stream || !buffer || size == 0)
        return nullptr;
    // fgets takes its size as an int, so a larger value could not be passed on intact.
    if (size > kMaxPiece) {
        BASKEL_LOG_WARN("Unknown",
                        "[%s:%d] this:%p tid:%d, Bytes need to be seeked has been over the _MAX_INT_VALUE.\n",
                        baseName(__FILE__), __LINE__, static_cast<void*>(this), threadId());
        return nullptr;
    }
    char* line = in.opt->fgets(buffer, int(size), in.stream);
    if (line) {
        // A line may hold zero bytes, so its text length need not be the count read.
        const int64_t position = tell();
        in.position = position >= 0 ? position : in.position + int64_t(std::strlen(line));
    }
    return line;
}

int CLfsFile::puts(const char* text)
{
    Internal& in = *m_internal;
    if (!in.stream || !text)
        return -1;
    const int result = in.opt->fputs(text, in.stream);
    // A failed call leaves the recorded position and length as they were.
    if (result != -1)
        followPosition(in.position + int64_t(std::strlen(text)));
    return result;
}

bool CLfsFile::isOpen() const { return m_internal->stream != nullptr; }

int64_t CLfsFile::transfer(int64_t argument1, int64_t argument2)
{
    Internal& in = *m_internal;
    if (!in.stream)
        return -1;
    const int64_t count = in.opt->transfer(fileno(in.stream), argument1, argument2);
    // Zero or a negative result moves nothing and goes back to the caller unchanged.
    if (count > 0) {
        in.position += count;
        in.length = std::max(in.length, in.position);
    }
    return count;
}

bool CLfsFile::setvbuf(char* buffer, int mode, size_t size)
{
    Internal& in = *m_internal;
    if (!in.stream) {
        BASKEL_LOG_WARN("Unknown", "CFile::setvbuf failed, file has not been opened!\n");
        return false;
    }
    // Goes straight to the C runtime, not through the file system object. A buffer passed in is
    // used by the stream itself, so it must stay alive until the stream is closed.
    if (::setvbuf(in.stream, buffer, mode, size) != 0) {
        BASKEL_LOG_WARN("Unknown", "CFile::setvbuf failed\n");
        return false;
    }
    return true;
}

}  // namespace Baskel
}  // namespace Tavemo
