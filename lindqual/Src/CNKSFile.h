// File object for "nks://" locations, served by a file-system adapter library
// loaded at run time. The adapter is not available in this build: Open
// answers false, so callers fall back to the null file.
#pragma once

#include <cstdint>
#include <string>

#include "IFileManipulate.h"

namespace Tavemo {
namespace Lindqual {

// The adapter's connection record: texts are zero-terminated and zero-padded.
struct NKSConnectInfo {
    char host[32];
    int32_t port;
    char user[32];
    char password[32];
    uint8_t reserved[32];
};

// Splits "nks://" user ":" password "@" host ":" port "/" path into the
// connection record; false when the location does not have that form, the
// port is not a decimal number up to 65535, or a text does not fit.
bool ParseNKSLocation(const char* location, NKSConnectInfo* info);

class CNKSFile : public IFileManipulate {
public:
    explicit CNKSFile(const NKSConnectInfo& info);
    ~CNKSFile() override;

    bool Open(const char* path, int mode) override;
    bool Close() override;
    bool IsOpen() override;
    int64_t Write(const void* data, int64_t length) override;  // 0: read only
    int64_t Read(void* buffer, int64_t length) override;
    int64_t GetSize() override;
    bool Seek(int64_t offset, int whence) override;
    const char* GetPath() override;

private:
    NKSConnectInfo m_info;
    std::string m_path;
};

}  // namespace Lindqual
}  // namespace Tavemo
