// Output and source file of the conversion library over the base runtime's
// large file. Modes: 0 read an existing file, 1 write (created or truncated),
// 2 read and write an existing file, 3 read and write (created or truncated),
// 4 write (created or truncated).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Baskel3/CLfsFile.h"

namespace Tavemo {
namespace Veltrane {

class CVTFile {
public:
    enum Mode { ModeRead = 0, ModeWrite = 1, ModeReadWrite = 2, ModeCreateReadWrite = 3, ModeCreateWrite = 4 };

    CVTFile();
    virtual ~CVTFile();
    CVTFile(const CVTFile&) = delete;
    CVTFile& operator=(const CVTFile&) = delete;

    // Closes an open file first; a mode outside 0..4 opens nothing. Answers
    // whether the file is open afterwards.
    bool open(const char* path, int mode);
    // False when the bytes still buffered could not be written; the file is
    // closed either way.
    bool close();
    bool isOpen() const;
    // Bytes moved; 0 without an open file or for a length of 0 or less.
    int64_t write(const void* data, int64_t length);
    int64_t read(void* buffer, int64_t length);
    // origin 0 start, 1 current position, 2 end. False without an open file
    // or when the seek failed (the position then stays); an unknown origin
    // seeks nothing and answers true.
    bool seek(int64_t offset, int origin);
    // Writes out what the stream buffers; false when that failed.
    bool flush();
    // The system's error number of the first write, seek, flush or close of
    // the file that failed since it was opened (EIO when the system named
    // none); 0 while every one succeeded. Kept after close until the next open.
    int error() const { return m_error; }
    int64_t length();
    int64_t position() const;
    const std::string& path() const { return m_path; }

    // Writes that continue where the last one ended collect in memory and
    // reach the file in runs of about a megabyte, so that a writer putting
    // out a frame at a time costs a system call per run rather than a few
    // per frame. A seek elsewhere, flush, read, length and close write out
    // what has collected first, and a failed write of a run fails the call
    // that wrote it out. Off unless asked for: every write goes out at once.
    void gatherWrites(bool on) { m_gather = on; }
    // With gathered writes: memory right behind the collected bytes where
    // the caller may put a block of up to `length` bytes, which a write of
    // those very bytes then takes without a copy. Valid until the next call
    // on the file; null when writes are not gathered or no room can be had.
    uint8_t* space(uint32_t length);

    // Whether both paths name one existing file (the same path spelt another
    // way, a hard or a symbolic link): writing such a target destroys the
    // source as it is read.
    static bool SameFile(const char* a, const char* b);

private:
    // Keeps the first failure's error number; answers ok.
    bool Note(bool ok);
    // Writes the collected bytes out; false (noted) when that failed.
    bool writeRun();
    bool inRun(const void* p) const;
    // Storage for the run of at least `length` bytes, the run empty.
    bool runStorage(uint64_t length);

    std::string m_path;
    Baskel::CLfsFile m_file;
    int m_error = 0;
    bool m_gather = false;
    std::unique_ptr<uint8_t[]> m_run;
    uint64_t m_runCapacity = 0;
    uint64_t m_runUsed = 0;
};

}  // namespace Veltrane
}  // namespace Tavemo
