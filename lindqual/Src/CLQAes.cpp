/*
 * Holds one raw AES key and runs whole blocks through Utils::AesPass. SetKey must succeed before
 * Encrypt or Decrypt, which differ only in direction and in the minimum length.
 */
#include "CLQAes.h"

#include <cstring>

#include "Utils/AesCipher.h"

namespace Tavemo {
namespace Lindqual {

CLQAes::~CLQAes()
{
    Utils::CleanseSecret(m_key, sizeof m_key);
}

bool CLQAes::SetKey(const uint8_t* key, int length)
{
    // The old key goes first, so a refused key leaves none behind.
    Utils::CleanseSecret(m_key, sizeof m_key);
    m_keyLength = 0;
    if (key == nullptr || (length != 16 && length != 24 && length != 32))
        return false;
    std::memcpy(m_key, key, static_cast<size_t>(length));
    m_keyLength = length;
    return true;
}

bool CLQAes::Run(const uint8_t* in, int length, uint8_t* out, int* outLength, bool forward)
{
    if (in == nullptr || out == nullptr || outLength == nullptr || m_keyLength == 0 || length < 0)
        return false;
    // 37 bytes give 32; the last 5 are not processed.
    const int whole = length - length % 16;
    if (*outLength < whole)
        return false;
    // ECB uses no initialisation vector, hence the null; AesPass takes a decrypt flag, hence the
    // negation.
    if (!Utils::AesPass(Utils::AesMode::Ecb, !forward, m_key, static_cast<size_t>(m_keyLength), nullptr, in,
                        static_cast<size_t>(whole), out))
        return false;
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
