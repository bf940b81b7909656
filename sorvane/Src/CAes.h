// The packaging library's AES block cipher behind a small cipher interface:
// AES-128, -192 and -256 in ECB mode over whole 16-byte blocks, for the MVQ
// writer's enciphered span.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Sorvane {

class IEncrypt {
public:
    virtual ~IEncrypt() = default;
    virtual bool HasKey() = 0;
    virtual bool SetKey(const void* key, unsigned length) = 0;
    // Whole 16-byte blocks of src into the same positions of dst; *dstLength
    // becomes the bytes processed. The last srcLength mod 16 bytes are neither
    // read nor written.
    virtual bool Encrypt(const void* src, unsigned srcLength, void* dst, unsigned* dstLength) = 0;
    virtual bool Decrypt(const void* src, unsigned srcLength, void* dst, unsigned* dstLength) = 0;
};

class CAes : public IEncrypt {
public:
    CAes();
    ~CAes() override;
    CAes(const CAes&) = delete;
    CAes& operator=(const CAes&) = delete;

    bool HasKey() override { return m_keyLength != 0; }
    // 16, 24 or 32 bytes. Setting the key already held is free.
    bool SetKey(const void* key, unsigned length) override;
    // False without a key, for null pointers, a source shorter than one block
    // or a destination smaller than the source's whole blocks.
    bool Encrypt(const void* src, unsigned srcLength, void* dst, unsigned* dstLength) override;
    // As Encrypt, except that a source shorter than one block deciphers
    // nothing and answers true with *dstLength 0.
    bool Decrypt(const void* src, unsigned srcLength, void* dst, unsigned* dstLength) override;

    static constexpr unsigned kBlockSize = 16;
    static constexpr unsigned kMaxKeyCopy = 64;

private:
    void ReleaseKey();
    bool Process(const void* src, unsigned srcLength, void* dst, unsigned* dstLength, bool encrypt);

    uint8_t m_key[kMaxKeyCopy] = {};
    unsigned m_keyLength = 0;
};

}  // namespace Sorvane
}  // namespace Tavemo
