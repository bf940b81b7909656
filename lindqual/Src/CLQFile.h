// Local file of the parsing library, over the base runtime's 64-bit file.
#pragma once

#include <cstdint>
#include <string>

#include "Baskel3/CLfsFile.h"
#include "CLQMutex.h"
#include "IFileManipulate.h"

namespace Tavemo {
namespace Lindqual {

class CLQFile : public IFileManipulate {
public:
    CLQFile() = default;
    ~CLQFile() override;

    // Closes a file already open first. A mode other than 0 to 4 opens
    // nothing (false).
    bool Open(const char* path, int mode) override;
    // False when no file was open.
    bool Close() override;
    bool IsOpen() override;
    int64_t Write(const void* data, int64_t length) override;
    int64_t Read(void* buffer, int64_t length) override;
    int64_t GetSize() override;
    bool Seek(int64_t offset, int whence) override;
    const char* GetPath() override;

private:
    std::string m_path;
    CLQMutex m_lock;  // serialises Close only: one thread reads and seeks at a time
    Baskel::CLfsFile m_file;
};

}  // namespace Lindqual
}  // namespace Tavemo
