#include "CLQAes.h"

#include <array>
#include <cstring>
#include <new>

namespace Tavemo {
namespace Lindqual {

namespace {

// GF(2^8) with polynomial 0x11B and generator 3, and the S-boxes derived from
// it, fixed at compile time: nothing to build while parsers start on several
// threads.
struct GaloisTables {
    std::array<uint8_t, 256> exp{};
    std::array<uint8_t, 256> log{};
    std::array<uint8_t, 256> sbox{};
    std::array<uint8_t, 256> inverseSbox{};
};

constexpr uint8_t Rotl8(uint8_t v, int n)
{
    return static_cast<uint8_t>((v << n) | (v >> (8 - n)));
}

constexpr GaloisTables MakeTables()
{
    GaloisTables t{};
    uint8_t x = 1;
    for (int i = 0; i < 255; ++i) {
        t.exp[i] = x;
        t.log[x] = static_cast<uint8_t>(i);
        const uint8_t doubled = static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
        x = static_cast<uint8_t>(x ^ doubled);
    }
    t.exp[255] = t.exp[0];
    for (int i = 0; i < 256; ++i) {
        const uint8_t inv = i == 0 ? 0 : t.exp[(255 - t.log[i]) % 255];
        const uint8_t s = static_cast<uint8_t>(inv ^ Rotl8(inv, 1) ^ Rotl8(inv, 2) ^ Rotl8(inv, 3) ^
                                               Rotl8(inv, 4) ^ 0x63);
        t.sbox[i] = s;
        t.inverseSbox[s] = static_cast<uint8_t>(i);
    }
    return t;
}

constexpr GaloisTables kTables = MakeTables();
static_assert(kTables.sbox[0x00] == 0x63 && kTables.sbox[0x53] == 0xED, "AES S-box");
static_assert(kTables.inverseSbox[0x63] == 0x00, "AES inverse S-box");

inline uint8_t GMul(uint8_t a, uint8_t b)
{
    if (a == 0 || b == 0)
        return 0;
    return kTables.exp[(kTables.log[a] + kTables.log[b]) % 255];
}

// Block byte i is row i % 4 of column i / 4.
inline uint8_t& At(uint8_t* s, int row, int col)
{
    return s[4 * col + row];
}

void AddRoundKey(uint8_t* s, const uint8_t* key)
{
    for (int i = 0; i < 16; ++i)
        s[i] ^= key[i];
}

void SubShift(uint8_t* s, const std::array<uint8_t, 256>& box, bool inverse)
{
    uint8_t out[16];
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            // Row r moves r places to the left (to the right when undoing it).
            const int from = inverse ? (col + 4 - row) % 4 : (col + row) % 4;
            out[4 * col + row] = box[At(s, row, from)];
        }
    std::memcpy(s, out, 16);
}

void MixColumns(uint8_t* s, const uint8_t (&m)[4])
{
    for (int col = 0; col < 4; ++col) {
        const uint8_t a[4] = {At(s, 0, col), At(s, 1, col), At(s, 2, col), At(s, 3, col)};
        for (int row = 0; row < 4; ++row)
            At(s, row, col) = static_cast<uint8_t>(GMul(a[0], m[(4 - row) % 4]) ^ GMul(a[1], m[(5 - row) % 4]) ^
                                                   GMul(a[2], m[(6 - row) % 4]) ^ GMul(a[3], m[(7 - row) % 4]));
    }
}

constexpr uint8_t kMix[4] = {2, 3, 1, 1};
constexpr uint8_t kInvMix[4] = {14, 11, 13, 9};

}  // namespace

bool CLQAes::SetKey(const uint8_t* key, int length)
{
    m_schedule.reset();
    if (key == nullptr || (length != 16 && length != 24 && length != 32))
        return false;
    std::unique_ptr<Schedule> s(new (std::nothrow) Schedule());
    if (!s)
        return false;
    s->nk = length / 4;
    s->nr = s->nk + 6;
    const int words = 4 * (s->nr + 1);
    uint8_t* w = s->roundKey;  // word i at w + 4 * i
    std::memcpy(w, key, static_cast<size_t>(length));
    uint8_t rcon = 1;
    for (int i = s->nk; i < words; ++i) {
        uint8_t t[4];
        std::memcpy(t, w + 4 * (i - 1), 4);
        if (i % s->nk == 0) {
            const uint8_t first = t[0];
            t[0] = static_cast<uint8_t>(kTables.sbox[t[1]] ^ rcon);
            t[1] = kTables.sbox[t[2]];
            t[2] = kTables.sbox[t[3]];
            t[3] = kTables.sbox[first];
            rcon = static_cast<uint8_t>((rcon << 1) ^ ((rcon & 0x80) ? 0x1B : 0));
        } else if (s->nk > 6 && i % s->nk == 4) {
            for (uint8_t& b : t)
                b = kTables.sbox[b];
        }
        for (int j = 0; j < 4; ++j)
            w[4 * i + j] = static_cast<uint8_t>(w[4 * (i - s->nk) + j] ^ t[j]);
    }
    m_schedule = std::move(s);
    return true;
}

void CLQAes::Cipher(uint8_t* s)
{
    const uint8_t* rk = m_schedule->roundKey;
    const int nr = m_schedule->nr;
    AddRoundKey(s, rk);
    for (int round = 1; round < nr; ++round) {
        SubShift(s, kTables.sbox, false);
        MixColumns(s, kMix);
        AddRoundKey(s, rk + 16 * round);
    }
    SubShift(s, kTables.sbox, false);
    AddRoundKey(s, rk + 16 * nr);
}

void CLQAes::InvCipher(uint8_t* s)
{
    const uint8_t* rk = m_schedule->roundKey;
    const int nr = m_schedule->nr;
    AddRoundKey(s, rk + 16 * nr);
    for (int round = nr - 1; round >= 1; --round) {
        SubShift(s, kTables.inverseSbox, true);
        AddRoundKey(s, rk + 16 * round);
        MixColumns(s, kInvMix);
    }
    SubShift(s, kTables.inverseSbox, true);
    AddRoundKey(s, rk);
}

bool CLQAes::Run(const uint8_t* in, int length, uint8_t* out, int* outLength, bool forward)
{
    if (in == nullptr || out == nullptr || outLength == nullptr || !m_schedule || length < 0)
        return false;
    const int whole = length - length % 16;
    if (*outLength < whole)
        return false;
    uint8_t* state = m_schedule->state;
    for (int at = 0; at < whole; at += 16) {
        std::memcpy(state, in + at, 16);
        if (forward)
            Cipher(state);
        else
            InvCipher(state);
        std::memcpy(out + at, state, 16);
    }
    *outLength = whole;
    return true;
}

bool CLQAes::Encrypt(const uint8_t* in, int length, uint8_t* out, int* outLength)
{
    if (length < 16)
        return false;
    return Run(in, length, out, outLength, true);
}

bool CLQAes::Decrypt(const uint8_t* in, int length, uint8_t* out, int* outLength)
{
    return Run(in, length, out, outLength, false);
}

}  // namespace Lindqual
}  // namespace Tavemo
