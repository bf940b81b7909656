/*
 * Computes MD5 digests of data that arrives in pieces. feed() gathers bytes into 64-byte blocks
 * and hands them to compress(), which updates the four state words. final() and hex() both go
 * through finish(), which pads the message and stores the digest once, so they can be called
 * repeatedly and in either order. The next non-empty feed() after that starts a new message.
 */
#include "Utils/MD5.h"

#include "Baskel3/Log.h"

#include <cstring>

namespace Tavemo {
namespace Utils {

struct CMd5::Context {
    uint32_t state[4];
    uint64_t bitCount;
    // Only the first (bitCount / 8) % 64 bytes are pending input; the rest is stale.
    uint8_t buffer[64];
    uint8_t digest[16];
    bool finished;
};

namespace {

constexpr uint32_t kInitialState[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// Per-step additive constants: floor(abs(sin(i + 1)) * 2^32).
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts, four per round.
constexpr unsigned kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must lie between 1 and 31, since a shift by 32 is undefined; kShift stays within 4 to 23.
inline uint32_t rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t loadLe32(const uint8_t* p)
{
    // Assembling single bytes gives the same word on hosts of either byte order and needs no
    // alignment, which matters because feed() passes caller memory straight in.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void storeLe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void compress(uint32_t state[4], const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = loadLe32(block + 4 * i);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (unsigned i = 0; i < 64; ++i) {
        const unsigned round = i / 16;
        uint32_t f;
        unsigned g;
        // f mixes three state words and g picks the message word. Step 17 is in round 1 and reads
        // word (5 * 17 + 1) % 16 = 6.
        switch (round) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
        }
        const uint32_t t = d;
        d = c;
        c = b;
        // a and b still hold their old values here, and f was computed before c and d moved.
        b = b + rotl(a + f + kSine[i] + x[g], kShift[round][i % 4]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

CMd5::CMd5() : m_context(new Context) { reset(); }

CMd5::~CMd5() = default;

void CMd5::reset()
{
    // Also clears finished and the old digest; the constructor relies on this because new Context
    // leaves the fields unset.
    std::memset(m_context.get(), 0, sizeof(Context));
    std::memcpy(m_context->state, kInitialState, sizeof kInitialState);
}

int CMd5::feed(const void* data, size_t length)
{
    // Returning before the finished check means an empty feed does not discard a computed digest.
    if (!data || length == 0)
        return 0;
    Context& ctx = *m_context;
    if (ctx.finished)
        reset();

    const uint8_t* in = static_cast<const uint8_t*>(data);
    // Taken before the count grows: after 70 bytes, 70 & 63 = 6 bytes are waiting in the buffer.
    size_t used = size_t(ctx.bitCount >> 3) & 63;
    // The message length is counted modulo 2^64 bits.
    ctx.bitCount += uint64_t(length) << 3;

    if (used) {
        const size_t room = 64 - used;
        if (length < room) {
            std::memcpy(ctx.buffer + used, in, length);
            return 1;
        }
        std::memcpy(ctx.buffer + used, in, room);
        compress(ctx.state, ctx.buffer);
        in += room;
        length -= room;
    }
    // Whole blocks are compressed from the caller's memory without a copy. The buffer is empty by
    // now, so the remainder goes to its start.
    for (; length >= 64; in += 64, length -= 64)
        compress(ctx.state, in);
    if (length)
        std::memcpy(ctx.buffer, in, length);
    return 1;
}

void CMd5::finish()
{
    Context& ctx = *m_context;
    if (ctx.finished)
        return;

    // The length is saved first, because feeding the padding raises bitCount as well.
    uint8_t lengthBytes[8];
    for (int i = 0; i < 8; ++i)
        lengthBytes[i] = uint8_t(ctx.bitCount >> (8 * i));

    // One 0x80 byte, then zeros up to 56 modulo 64, then the bit count.
    static const uint8_t kPadding[64] = {0x80};
    const size_t used = size_t(ctx.bitCount >> 3) & 63;
    // With 3 bytes pending, 53 padding bytes reach 56. With 60 pending the length no longer fits,
    // so 60 bytes run into the next block and stop at its byte 56.
    const size_t padLength = used < 56 ? 56 - used : 120 - used;
    feed(kPadding, padLength);
    feed(lengthBytes, sizeof lengthBytes);

    for (int i = 0; i < 4; ++i)
        storeLe32(ctx.digest + 4 * i, ctx.state[i]);
    std::memset(ctx.state, 0, sizeof ctx.state);
    std::memset(ctx.buffer, 0, sizeof ctx.buffer);
    ctx.bitCount = 0;
    // Set only after the padding is fed; earlier, feed() would take it as the start of a new
    // message and reset.
    ctx.finished = true;
}

void CMd5::final(uint8_t digest[16])
{
    if (!digest) {
        Baskel::printLog(Baskel::LOG_ERROR, "Unknown", __FILE__, __PRETTY_FUNCTION__, __LINE__, "Unknown",
                         "digest is NULL\n");
        return;
    }
    finish();
    std::memcpy(digest, m_context->digest, 16);
}

void CMd5::hex(char hash[32])
{
    if (!hash) {
        Baskel::printLog(Baskel::LOG_ERROR, "Unknown", __FILE__, __PRETTY_FUNCTION__, __LINE__, "Unknown",
                         "hash is NULL\n");
        return;
    }
    finish();
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        // High half first, so 0x3f becomes "3f". Exactly 32 characters are written, with no
        // terminating zero.
        hash[2 * i] = kDigits[m_context->digest[i] >> 4];
        hash[2 * i + 1] = kDigits[m_context->digest[i] & 15];
    }
}

}  // namespace Utils
}  // namespace Tavemo
