// Key store and frame decryption of the AES-256 scheme of MVQ frames
// (encryption kinds 8 and 9): up to ten content keys picked by a 16-byte key
// id, up to ten wrapping keys picked by a companion value, and the body
// cipher AES-256 in OFB-128 mode. Digests and ciphers come from OpenSSL.
#pragma once

#include <cstdint>

#include "FrameRecord.h"

namespace Tavemo {
namespace Lindqual {

class CLQDecrypt {
public:
    static constexpr int kSlots = 10;
    static constexpr int kKeySize = 32;
    static constexpr int kIdSize = 16;
    static constexpr int kIvSize = 16;
    static constexpr int kCompanionSize = 64;
    // A run of key records: marker byte, 16-byte key id, 32-byte key.
    static constexpr int kKeyRecordSize = 1 + kIdSize + kKeySize;

    enum UnwrapMode : int32_t { UNWRAP_OFB = 0, UNWRAP_CBC = 1 };

    // A content key as a stream's in-band key block carries it.
    struct KeyBlock {
        const uint8_t* key;
        int keyLength;
        uint8_t keyId[kIdSize];
        int32_t unwrapMode;  // UnwrapMode
        const uint8_t* companion;
        int companionLength;
        uint8_t iv[kIvSize];
    };

    CLQDecrypt() = default;
    virtual ~CLQDecrypt();
    CLQDecrypt(const CLQDecrypt&) = delete;
    CLQDecrypt& operator=(const CLQDecrypt&) = delete;

    virtual bool HasKey() { return m_hasKey != 0; }
    // Kind 8 only. Data that starts with 1 and is a whole number of 49-byte
    // key records fills one slot per record; any other data is hashed into
    // one derived key.
    virtual bool SetKey(int kind, const uint8_t* data, int length);
    // Deciphers `length` bytes of `in` into `out` with the key the frame
    // names (its encrypttype, keyId1, keyInfo1 as the expected check value and
    // keyCheck1 as the initialisation vector); *outLength (capacity on entry)
    // becomes `length`.
    virtual bool DecryptFrame(const FrameRecord* frame, const uint8_t* in, int length, uint8_t* out,
                              int* outLength);
    // SHA-256 of the data, then SHA-256 of each previous 32 bytes, until
    // `count` bytes are written to `out` (null discards them).
    virtual bool DeriveKey(const uint8_t* data, int length, uint8_t* out, int count);

    // A wrapping key of 1..64 bytes (cut to 32) with an optional companion of
    // 1..64 bytes; it also becomes the current wrapping key.
    bool SetWrappingKey(const uint8_t* key, int keyLength, const uint8_t* companion, int companionLength);
    // Stored only while the current mode is 0 or 1.
    void SetSchemeMode(int32_t mode);
    bool AddKeyBlock(const KeyBlock& block);

    // CRC-16/ARC of the SHA-256 of {marker, separator, id, separator, key}.
    static uint16_t KeyCheckValue(const uint8_t* keyId, const uint8_t* key);

    // For tests and diagnostics.
    int32_t SchemeMode() const { return m_schemeMode; }
    int RingIndex() const { return m_ringIndex; }

private:
    struct ContentKey {
        uint8_t keyId[kIdSize];
        uint8_t key[kKeySize];
        uint8_t iv[kIvSize];
        uint8_t companion[kCompanionSize];
        int32_t unwrapMode;
        uint16_t checkValue;
    };
    struct WrappingKey {
        uint8_t companion[kCompanionSize];
        uint8_t key[kKeySize];
    };

    ContentKey& NextSlot();

    ContentKey m_keys[kSlots] = {};
    int m_ringIndex = 0;
    WrappingKey m_wrapping[kSlots] = {};
    int m_wrappingIndex = 0;
    uint8_t m_currentWrappingKey[kKeySize] = {};
    int32_t m_schemeMode = 0;
    uint8_t m_hasKey = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
