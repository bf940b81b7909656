// File object for "nks://" locations, served by the file-system adapter
// library "libNKSAdapter.so", loaded at run time from the program's own
// folder and reached through eleven functions looked up by name. Each object
// loads the library once, opens one connection with the login taken from the
// location, and releases both when it is destroyed. Without the library, or
// without one of the functions an operation needs, that operation fails, so
// callers fall back to the null file.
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

// What the adapter's nksCreate receives: pointers to the texts, the port,
// then zero bytes up to 136 bytes in all.
struct NKSLoginBlock {
    const char* host;
    int32_t port;
    const char* user;
    const char* password;
    uint8_t reserved[104];
};

// Splits "nks://" user ":" password "@" host ":" port "/" path into the
// connection record; false when the location does not have that form, the
// port is not a decimal number up to 65535, or a text does not fit.
bool ParseNKSLocation(const char* location, NKSConnectInfo* info);

// The adapter library's file name and the names of its functions.
extern const char kNksAdapterLibrary[];
extern const char* const kNksFunctionNames[11];

class CNKSFile : public IFileManipulate {
public:
    // The password is used for the connection and wiped at once: the object
    // keeps no copy of it.
    explicit CNKSFile(const NKSConnectInfo& info);
    ~CNKSFile() override;
    CNKSFile(const CNKSFile&) = delete;
    CNKSFile& operator=(const CNKSFile&) = delete;

    // Mode 0 only.
    bool Open(const char* path, int mode) override;
    bool Close() override;
    bool IsOpen() override;
    int64_t Write(const void* data, int64_t length) override;  // 0: read only
    // Joins the parts the adapter delivers; an answer of 0 ends the read
    // (the end of the file), -1 closes the file.
    int64_t Read(void* buffer, int64_t length) override;
    // Asked once, then cached; the position stays where it was.
    int64_t GetSize() override;
    bool Seek(int64_t offset, int whence) override;
    const char* GetPath() override;

    bool Ready() const { return m_ready; }

private:
    typedef uint64_t (*CreateFn)(const NKSLoginBlock*);
    typedef void (*CloseFn)(uint64_t);
    typedef uint64_t (*OpenFileFn)(uint64_t, const char*, int);
    typedef int (*ReadFn)(uint64_t, void*, int);
    typedef int (*SeekFn)(uint64_t, int64_t, int);
    typedef int64_t (*TellFn)(uint64_t);
    typedef void (*CloseFileFn)(uint64_t);
    typedef int (*ValidFn)(uint64_t);

    void Init(const NKSConnectInfo& info);
    bool FileValid();

    void* m_module = nullptr;
    bool m_ready = false;
    std::string m_path;
    int64_t m_size = -1;
    uint64_t m_connection = 0;
    uint64_t m_file = 0;
    CreateFn m_create = nullptr;
    CloseFn m_close = nullptr;
    OpenFileFn m_openFile = nullptr;
    ReadFn m_read = nullptr;
    SeekFn m_seek = nullptr;
    TellFn m_tell = nullptr;
    CloseFileFn m_closeFile = nullptr;
    ValidFn m_handleValid = nullptr;
    ValidFn m_fileHandleValid = nullptr;
    void* m_getLastError = nullptr;  // looked up, not called
    void* m_getErrorMsg = nullptr;   // looked up, not called
};

}  // namespace Lindqual
}  // namespace Tavemo
