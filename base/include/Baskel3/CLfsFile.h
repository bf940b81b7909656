// A file with 64-bit sizes and positions over the file system that serves its
// path. The position and length are kept in the object: asking for them, and a
// seek to where the file already stands, do not touch the stream.
#pragma once

#include "Baskel3/FileOperations.h"
#include "Baskel3/IFileSystem.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Tavemo {
namespace Baskel {

class CLfsFile : public FileOperations {
public:
    CLfsFile();
    // Closes the file and frees a loaded image.
    virtual ~CLfsFile();
    CLfsFile(const CLfsFile&) = delete;
    CLfsFile& operator=(const CLfsFile&) = delete;

    // flags: access (OPEN_READ, OPEN_WRITE, OPEN_READ_WRITE) with OPEN_CREATE,
    // OPEN_APPEND, OPEN_NO_INHERIT. Write access without append truncates, and so
    // does read-write with create. Created files get 0666 and the umask.
    virtual bool open(const char* path, uint32_t flags);
    // False when the bytes still buffered could not be written (a full disk);
    // errno then tells why. The file is closed either way.
    virtual bool close();
    // Reads the whole file into memory; the file stays open until unload or
    // close. Null for an empty or unreadable file. A loaded image is answered again.
    virtual uint8_t* load(const char* path);
    virtual void unload();

    // Answer the bytes moved, -1 without an open file. A short count means the
    // end of the file or an error (logged); after a failed write errno tells
    // why. Writes are buffered: a full disk may show only at the next seek,
    // flush or close, whose answers say so too.
    virtual int64_t read(void* buffer, size_t length);
    virtual int64_t write(const void* data, size_t length);
    virtual bool flush();
    // whence: 0 from the start (also for any unknown value), 1 from the
    // position, 2 from the end. Answers the new position, or -1 when the seek
    // failed (the position is then unchanged) or no file is open.
    virtual int64_t seek(int64_t offset, int whence);
    virtual int64_t getPosition() const;
    virtual int64_t getLength();
    // One line of at most size - 1 bytes; null at the end or on failure.
    virtual char* gets(char* buffer, size_t size);
    // The file system's result: non-negative on success, -1 on failure.
    virtual int puts(const char* text);
    virtual bool isOpen() const;
    // Passes the descriptor and both arguments to the file system's transfer;
    // a positive count advances the position.
    virtual int64_t transfer(int64_t argument1, int64_t argument2);
    // The stream's buffering (setvbuf's modes); false without an open file or
    // when the runtime refused.
    virtual bool setvbuf(char* buffer, int mode, size_t size);

private:
    struct Internal;
    int64_t tell() const;
    void followPosition(int64_t fallback);
    std::unique_ptr<Internal> m_internal;
};

}  // namespace Baskel
}  // namespace Tavemo
