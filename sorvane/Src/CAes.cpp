/*
 * Holds one AES key and runs ECB passes with it over whole 16-byte blocks. SetKey stores the key
 * that both directions share; Encrypt and Decrypt differ only in the flag they hand to Process,
 * which refuses to run until a key is set.
 */
#include "CAes.h"

#include <cstring>

#include "Utils/AesCipher.h"

namespace Tavemo {
namespace Sorvane {

CAes::CAes() = default;

CAes::~CAes()
{
    ReleaseKey();
}

void CAes::ReleaseKey()
{
    Utils::CleanseSecret(m_key, sizeof m_key);
    m_keyLength = 0;
}

bool CAes::SetKey(const void* key, unsigned length)
{
    if (key && length == m_keyLength && m_keyLength != 0 && std::memcmp(key, m_key, length) == 0)
        return true;
    // Refused before anything changes.
    if (!key || length == 0 || length >= kMaxKeyCopy || (length % 2 == 1 && length != 1))
        return false;
    // The held key is dropped before the exact size is judged: a length of 18 passes the checks
    // above, so it returns false and leaves no key, while 17 is refused earlier and keeps the old
    // one.
    ReleaseKey();
    if (length != 16 && length != 24 && length != 32)
        return false;
    std::memcpy(m_key, key, length);
    m_keyLength = length;
    return true;
}

bool CAes::Process(const void* src, unsigned srcLength, void* dst, unsigned* dstLength, bool encrypt)
{
    if (m_keyLength == 0 || !src || !dst || !dstLength)
        return false;
    // Rounds down to whole blocks: 40 bytes give 40 - 8 = 32, so dst needs room for 32.
    const unsigned whole = srcLength - srcLength % kBlockSize;
    if (encrypt && srcLength < kBlockSize)
        return false;
    if (*dstLength < whole)
        return false;
    if (!Utils::AesPass(Utils::AesMode::Ecb, !encrypt, m_key, m_keyLength, nullptr, static_cast<const uint8_t*>(src),
                        whole, static_cast<uint8_t*>(dst)))
        return false;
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
