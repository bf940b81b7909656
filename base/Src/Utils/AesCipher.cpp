/*
 * Runs a complete AES pass in ECB, CBC or OFB mode over one buffer with OpenSSL, and wipes
 * secrets. AesPass finds the cipher in kModes by mode and key length and keeps no state between
 * calls.
 */
#include "Utils/AesCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace Tavemo {
namespace Utils {

namespace {

// Lets unique_ptr release the context on the early returns too.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

struct ModeRow {
    AesMode mode;
    size_t keyLength;
    const EVP_CIPHER* (*cipher)();
};

const ModeRow kModes[] = {
    {AesMode::Ecb, 16, EVP_aes_128_ecb}, {AesMode::Ecb, 24, EVP_aes_192_ecb}, {AesMode::Ecb, 32, EVP_aes_256_ecb},
    {AesMode::Cbc, 16, EVP_aes_128_cbc}, {AesMode::Cbc, 24, EVP_aes_192_cbc}, {AesMode::Cbc, 32, EVP_aes_256_cbc},
    {AesMode::Ofb, 16, EVP_aes_128_ofb}, {AesMode::Ofb, 24, EVP_aes_192_ofb}, {AesMode::Ofb, 32, EVP_aes_256_ofb},
};

}  // namespace

bool AesPass(AesMode mode, bool decrypt, const uint8_t* key, size_t keyLength, const uint8_t* iv,
             const uint8_t* in, size_t length, uint8_t* out)
{
    const EVP_CIPHER* cipher = nullptr;
    for (const ModeRow& row : kModes)
        if (row.mode == mode && row.keyLength == keyLength)
            cipher = row.cipher();
    // An unlisted key length leaves cipher null. The length limit protects the cast to int below,
    // and only ECB may go without an iv.
    if (cipher == nullptr || key == nullptr || in == nullptr || out == nullptr || length > INT_MAX ||
        (mode != AesMode::Ecb && iv == nullptr))
        return false;
    if (length == 0)
        return true;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return false;
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, mode == AesMode::Ecb ? nullptr : iv, decrypt ? 0 : 1) != 1)
        return false;
    // Without padding, output is as long as input. In ECB and CBC a length such as 20 fails at the
    // final step, when out may already hold 16 bytes.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int produced = 0, last = 0;
    if (EVP_CipherUpdate(ctx.get(), out, &produced, in, static_cast<int>(length)) != 1)
        return false;
    if (EVP_CipherFinal_ex(ctx.get(), out + produced, &last) != 1)
        return false;
    return static_cast<size_t>(produced + last) == length;
}

void CleanseSecret(void* data, size_t length)
{
    // Unlike a plain memset, this is not optimised away when the data is never read again.
    OPENSSL_cleanse(data, length);
}

}  // namespace Utils
}  // namespace Tavemo
