// MD5 digests (RFC 1321), as 16 bytes or as 32 lower-case hexadecimal characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Tavemo {
namespace Utils {

class CMd5 {
public:
    CMd5();
    ~CMd5();
    CMd5(const CMd5&) = delete;
    CMd5& operator=(const CMd5&) = delete;

    // Starts a new digest.
    void reset();

    // Adds bytes to the digest. A null pointer or a length of 0 answers 0 and
    // changes nothing; otherwise the answer is 1. Feeding after `final` or `hex`
    // starts a new digest.
    int feed(const void* data, size_t length);

    // The 16 digest bytes. Asking again answers the same digest.
    void final(uint8_t digest[16]);

    // The digest as 32 lower-case hexadecimal characters, no terminator.
    void hex(char hash[32]);

private:
    struct Context;
    void finish();

    std::unique_ptr<Context> m_context;
};

}  // namespace Utils
}  // namespace Tavemo
