// The parsing library's AES for MVQ frames of encryption kind 1: ECB over
// whole 16-byte blocks with a raw key of 16, 24 or 32 bytes.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Lindqual {

// The cipher interface of the library.
class IEncrypt {
public:
    virtual ~IEncrypt() = default;
    virtual bool HasKey() = 0;
    virtual bool SetKey(const uint8_t* key, int length) = 0;
    virtual bool Encrypt(const uint8_t* in, int length, uint8_t* out, int* outLength) = 0;
    virtual bool Decrypt(const uint8_t* in, int length, uint8_t* out, int* outLength) = 0;
};

class CLQAes : public IEncrypt {
public:
    CLQAes() = default;
    ~CLQAes() override;
    CLQAes(const CLQAes&) = delete;
    CLQAes& operator=(const CLQAes&) = delete;

    bool HasKey() override { return m_keyLength != 0; }
    // 16, 24 or 32 bytes give 10, 12 or 14 rounds. Anything else, or a null
    // key, answers false and leaves the object without a key.
    bool SetKey(const uint8_t* key, int length) override;
    // Each whole 16-byte block of `in` (ECB) into the same place of `out`;
    // *outLength (the capacity on entry) becomes the bytes produced, the
    // length rounded down to 16. A trailing partial block is left alone.
    // False for null pointers, no key or too little room; Encrypt also for a
    // length below 16.
    bool Encrypt(const uint8_t* in, int length, uint8_t* out, int* outLength) override;
    bool Decrypt(const uint8_t* in, int length, uint8_t* out, int* outLength) override;

private:
    bool Run(const uint8_t* in, int length, uint8_t* out, int* outLength, bool forward);

    uint8_t m_key[32] = {};
    int m_keyLength = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
