#include "CAes.h"

#include <cstring>
#include <mutex>
#include <new>

namespace Tavemo {
namespace Sorvane {

namespace {

// GF(2^8) with the AES polynomial x^8 + x^4 + x^3 + x + 1, generator 3, and
// the S-box derived from it. Computed once per process, on first use; several
// writers may construct their ciphers on different threads at once.
struct AesTables {
    uint8_t exp[256];
    uint8_t log[256];
    uint8_t sbox[256];
    uint8_t invSbox[256];
};

uint8_t XTime(uint8_t a)
{
    return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0x00));
}

uint8_t RotateLeft(uint8_t v, int n)
{
    return static_cast<uint8_t>((v << n) | (v >> (8 - n)));
}

void BuildTables(AesTables& t)
{
    uint8_t x = 1;
    for (int i = 0; i < 255; ++i) {
        t.exp[i] = x;
        t.log[x] = static_cast<uint8_t>(i);
        x = static_cast<uint8_t>(x ^ XTime(x));  // x * 3
    }
    t.exp[255] = t.exp[0];
    t.log[0] = 0;
    for (int i = 0; i < 256; ++i) {
        const uint8_t inverse = i == 0 ? 0 : t.exp[(255 - t.log[i]) % 255];
        const uint8_t s = static_cast<uint8_t>(inverse ^ RotateLeft(inverse, 1) ^ RotateLeft(inverse, 2) ^
                                               RotateLeft(inverse, 3) ^ RotateLeft(inverse, 4) ^ 0x63);
        t.sbox[i] = s;
        t.invSbox[s] = static_cast<uint8_t>(i);
    }
}

const AesTables& Tables()
{
    static AesTables tables;
    static std::once_flag built;
    std::call_once(built, [] { BuildTables(tables); });
    return tables;
}

uint8_t Mul(const AesTables& t, uint8_t a, uint8_t b)
{
    if (a == 0 || b == 0)
        return 0;
    return t.exp[(t.log[a] + t.log[b]) % 255];
}

// The state holds the block column by column: byte i at row i % 4, column i / 4.
void LoadState(uint8_t (&s)[4][4], const uint8_t* in)
{
    for (int i = 0; i < 16; ++i)
        s[i % 4][i / 4] = in[i];
}

void StoreState(const uint8_t (&s)[4][4], uint8_t* out)
{
    for (int i = 0; i < 16; ++i)
        out[i] = s[i % 4][i / 4];
}

// Round keys are stored as 16 bytes, column by column.
void AddRoundKey(uint8_t (&s)[4][4], const uint8_t* roundKey)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            s[r][c] ^= roundKey[4 * c + r];
}

// MixColumns and its inverse multiply each column by a circulant matrix; its
// first row is {2, 3, 1, 1} and {14, 11, 13, 9}, each next row the one before
// rotated right by one.
constexpr uint8_t kMixColumns[4] = {2, 3, 1, 1};
constexpr uint8_t kInvMixColumns[4] = {14, 11, 13, 9};

void MixColumns(const AesTables& t, uint8_t (&s)[4][4], const uint8_t (&row)[4])
{
    for (int c = 0; c < 4; ++c) {
        const uint8_t a[4] = {s[0][c], s[1][c], s[2][c], s[3][c]};
        for (int r = 0; r < 4; ++r) {
            uint8_t v = 0;
            for (int k = 0; k < 4; ++k)
                v = static_cast<uint8_t>(v ^ Mul(t, a[k], row[(k - r + 4) % 4]));
            s[r][c] = v;
        }
    }
}

}  // namespace

CAes::CAes()
{
    Tables();
}

CAes::~CAes() = default;

void CAes::ReleaseKey()
{
    m_context.reset();
    std::memset(m_key, 0, sizeof m_key);
    m_keyLength = 0;
}

bool CAes::SetKey(const void* key, unsigned length)
{
    if (key && length == m_keyLength && m_context && std::memcmp(key, m_key, length) == 0)
        return true;
    // Refused before anything changes.
    if (!key || length == 0 || length >= kMaxKeyCopy || (length % 2 == 1 && length != 1))
        return false;
    if (length != 16 && length != 24 && length != 32) {
        ReleaseKey();
        return false;
    }
    ReleaseKey();
    std::unique_ptr<KeyContext> context(new (std::nothrow) KeyContext());
    if (!context)
        return false;
    const AesTables& t = Tables();
    const uint8_t* k = static_cast<const uint8_t*>(key);
    context->nk = length / 4;
    context->nr = length == 16 ? 10 : length == 24 ? 12 : 14;

    // Key expansion into words of four bytes, the first byte of a word lowest.
    const uint32_t nk = context->nk;
    const uint32_t total = 4 * (context->nr + 1);
    uint8_t w[60][4];
    for (uint32_t i = 0; i < nk; ++i)
        std::memcpy(w[i], k + 4 * i, 4);
    uint8_t rcon = 1;
    for (uint32_t i = nk; i < total; ++i) {
        uint8_t temp[4];
        std::memcpy(temp, w[i - 1], 4);
        if (i % nk == 0) {
            const uint8_t first = temp[0];
            temp[0] = static_cast<uint8_t>(t.sbox[temp[1]] ^ rcon);
            temp[1] = t.sbox[temp[2]];
            temp[2] = t.sbox[temp[3]];
            temp[3] = t.sbox[first];
            rcon = XTime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            for (uint8_t& b : temp)
                b = t.sbox[b];
        }
        for (int j = 0; j < 4; ++j)
            w[i][j] = static_cast<uint8_t>(w[i - nk][j] ^ temp[j]);
    }
    for (uint32_t round = 0; round <= context->nr; ++round)
        for (int c = 0; c < 4; ++c)
            std::memcpy(&context->roundKeys[round][4 * c], w[4 * round + c], 4);

    m_context = std::move(context);
    std::memcpy(m_key, key, length);
    m_keyLength = length;
    return true;
}

void CAes::EncryptBlock(const uint8_t* in, uint8_t* out)
{
    const AesTables& t = Tables();
    KeyContext& ctx = *m_context;
    uint8_t(&s)[4][4] = ctx.state;
    auto subShift = [&]() {
        for (int r = 0; r < 4; ++r) {
            uint8_t row[4];
            for (int c = 0; c < 4; ++c)
                row[c] = t.sbox[s[r][(c + r) % 4]];
            std::memcpy(s[r], row, 4);
        }
    };
    LoadState(s, in);
    AddRoundKey(s, ctx.roundKeys[0]);
    for (uint32_t round = 1; round < ctx.nr; ++round) {
        subShift();
        MixColumns(t, s, kMixColumns);
        AddRoundKey(s, ctx.roundKeys[round]);
    }
    subShift();
    AddRoundKey(s, ctx.roundKeys[ctx.nr]);
    StoreState(s, out);
}

void CAes::DecryptBlock(const uint8_t* in, uint8_t* out)
{
    const AesTables& t = Tables();
    KeyContext& ctx = *m_context;
    uint8_t(&s)[4][4] = ctx.state;
    auto invShiftSub = [&]() {
        for (int r = 0; r < 4; ++r) {
            uint8_t row[4];
            for (int c = 0; c < 4; ++c)
                row[(c + r) % 4] = t.invSbox[s[r][c]];
            std::memcpy(s[r], row, 4);
        }
    };
    LoadState(s, in);
    AddRoundKey(s, ctx.roundKeys[ctx.nr]);
    for (uint32_t round = ctx.nr - 1; round >= 1; --round) {
        invShiftSub();
        AddRoundKey(s, ctx.roundKeys[round]);
        MixColumns(t, s, kInvMixColumns);
    }
    invShiftSub();
    AddRoundKey(s, ctx.roundKeys[0]);
    StoreState(s, out);
}

bool CAes::Process(const void* src, unsigned srcLength, void* dst, unsigned* dstLength, bool encrypt)
{
    if (!m_context || !src || !dst || !dstLength)
        return false;
    const unsigned whole = srcLength - srcLength % kBlockSize;
    if (encrypt && srcLength < kBlockSize)
        return false;
    if (*dstLength < whole)
        return false;
    const uint8_t* in = static_cast<const uint8_t*>(src);
    uint8_t* out = static_cast<uint8_t*>(dst);
    for (unsigned at = 0; at < whole; at += kBlockSize) {
        if (encrypt)
            EncryptBlock(in + at, out + at);
        else
            DecryptBlock(in + at, out + at);
    }
    *dstLength = whole;
    return true;
}

bool CAes::Encrypt(const void* src, unsigned srcLength, void* dst, unsigned* dstLength)
{
    return Process(src, srcLength, dst, dstLength, true);
}

bool CAes::Decrypt(const void* src, unsigned srcLength, void* dst, unsigned* dstLength)
{
    return Process(src, srcLength, dst, dstLength, false);
}

}  // namespace Sorvane
}  // namespace Tavemo
