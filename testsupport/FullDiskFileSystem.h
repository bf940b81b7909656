// A file system for the paths under one prefix whose disk fills up: no file
// grows past `capacity` bytes; a write that would take it further writes what
// fits and then fails with ENOSPC, as on a full disk. Overwriting bytes below
// the limit (a header patched at the end) still works. The streams are
// buffered like the default ones, so the failure shows where it would on a
// real disk: at a later write, a seek, a flush or the close. Registered for
// its prefix while it lives. Needs the base runtime's headers.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Baskel3/FileDefaultOpt.h"
#include "Baskel3/IFileSystem.h"

namespace remuxel_test {

class FullDiskFileSystem : public Tavemo::Baskel::IFileSystem {
public:
    FullDiskFileSystem(const std::string& prefix, int64_t capacity) : m_prefix(prefix), m_capacity(capacity)
    {
        Tavemo::Baskel::registerFileSystem(m_prefix.c_str(), this);
    }
    ~FullDiskFileSystem() override { Tavemo::Baskel::registerFileSystem(m_prefix.c_str(), nullptr); }
    FullDiskFileSystem(const FullDiskFileSystem&) = delete;
    FullDiskFileSystem& operator=(const FullDiskFileSystem&) = delete;

    FILE* fopen(const char* path, const char* mode) override
    {
        FILE* real = d().fopen(path, mode);
        if (!real)
            return nullptr;
        std::setvbuf(real, nullptr, _IONBF, 0);
        Cookie* cookie = new Cookie{real, m_capacity, 0};
        cookie_io_functions_t io = {&Read, &Write, &Seek, &Close};
        FILE* stream = ::fopencookie(cookie, mode, io);
        if (!stream) {
            d().fclose(real);
            delete cookie;
            return nullptr;
        }
        std::setvbuf(stream, nullptr, _IOFBF, 16384);
        return stream;
    }
    int fclose(FILE* s) override { return d().fclose(s); }
    size_t fread(void* b, size_t z, size_t n, FILE* s) override { return d().fread(b, z, n, s); }
    size_t fwrite(const void* b, size_t z, size_t n, FILE* s) override { return d().fwrite(b, z, n, s); }
    int fflush(FILE* s) override { return d().fflush(s); }
    int fseek(FILE* s, int32_t o, int w) override { return d().fseek(s, o, w); }
    int32_t ftell(FILE* s) override { return d().ftell(s); }
    char* fgets(char* b, int n, FILE* s) override { return d().fgets(b, n, s); }
    int fputs(const char* t, FILE* s) override { return d().fputs(t, s); }
    int rename(const char* a, const char* b) override { return d().rename(a, b); }
    int remove(const char* p) override { return d().remove(p); }
    int32_t findfirst(const char* p, Tavemo::Baskel::FileInfo* i) override { return d().findfirst(p, i); }
    int findnext(int32_t h, Tavemo::Baskel::FileInfo* i) override { return d().findnext(h, i); }
    int findclose(int32_t h) override { return d().findclose(h); }
    int mkdir(const char* p) override { return d().mkdir(p); }
    int rmdir(const char* p) override { return d().rmdir(p); }
    int statfs(const char* p, uint64_t* a, uint64_t* b, uint64_t* c) override { return d().statfs(p, a, b, c); }
    int access(const char* p, int m) override { return d().access(p, m); }
    int stat(const char* p, Tavemo::Baskel::FileInfo* i) override { return d().stat(p, i); }
    int fseek64(FILE* s, int64_t o, int w) override { return d().fseek64(s, o, w); }
    int64_t ftell64(FILE* s) override { return d().ftell64(s); }

private:
    struct Cookie {
        FILE* real;
        int64_t capacity;
        int64_t position;
    };

    static Tavemo::Baskel::FileDefaultOpt& d() { return Tavemo::Baskel::FileDefaultOpt::instance(); }

    static ssize_t Read(void* c, char* buffer, size_t size)
    {
        Cookie& cookie = *static_cast<Cookie*>(c);
        const size_t got = std::fread(buffer, 1, size, cookie.real);
        cookie.position += static_cast<int64_t>(got);
        return std::ferror(cookie.real) ? -1 : static_cast<ssize_t>(got);
    }

    static ssize_t Write(void* c, const char* data, size_t size)
    {
        Cookie& cookie = *static_cast<Cookie*>(c);
        const int64_t room = cookie.capacity - cookie.position;
        if (room <= 0) {
            errno = ENOSPC;
            return 0;
        }
        const size_t fits = static_cast<size_t>(room) < size ? static_cast<size_t>(room) : size;
        const size_t put = std::fwrite(data, 1, fits, cookie.real);
        cookie.position += static_cast<int64_t>(put);
        // The stream takes a short count as a failed write: errno says why,
        // as the system's write says on its next try.
        if (put < size)
            errno = put < fits ? errno : ENOSPC;
        return static_cast<ssize_t>(put);
    }

    static int Seek(void* c, off64_t* offset, int whence)
    {
        Cookie& cookie = *static_cast<Cookie*>(c);
        if (fseeko(cookie.real, *offset, whence) != 0)
            return -1;
        *offset = ftello(cookie.real);
        cookie.position = *offset;
        return 0;
    }

    static int Close(void* c)
    {
        Cookie* cookie = static_cast<Cookie*>(c);
        const int result = std::fclose(cookie->real);
        delete cookie;
        return result;
    }

    std::string m_prefix;
    int64_t m_capacity;
};

}  // namespace remuxel_test
