// The parsing library's file interface: local files and "nks://" locations
// look alike to the file engine and the front ends.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Lindqual {

class IFileManipulate {
public:
    virtual ~IFileManipulate() = default;

    // mode: 0 read, 1 write, 2 read and write, 3 read and write (created when
    // missing), 4 write (created when missing).
    virtual bool Open(const char* path, int mode) = 0;
    virtual bool Close() = 0;
    virtual bool IsOpen() = 0;
    // Bytes written; 0 when not open.
    virtual int64_t Write(const void* data, int64_t length) = 0;
    // Bytes read, 0 at the end or when not open.
    virtual int64_t Read(void* buffer, int64_t length) = 0;
    virtual int64_t GetSize() = 0;
    // whence: 0 from the start, 1 from the current position, 2 from the end.
    // False when not open, for another whence, or when the file did not move
    // to the target.
    virtual bool Seek(int64_t offset, int whence) = 0;
    virtual const char* GetPath() = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
