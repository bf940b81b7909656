/*
 * Decrypts frames with AES-256 keys held in a ring of slots. SetKey stores content keys ready for
 * use, AddKeyBlock stores wrapped ones, and SetWrappingKey supplies the keys that unwrap them.
 * DecryptFrame picks a slot by the frame's key id, unwraps the key if the frame's kind asks for
 * it, compares a 16-bit check value with the frame's and only then decrypts.
 */
#include "CLQDecrypt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "LQChecksum.h"
#include "Utils/AesCipher.h"
#include "Utils/MVQLayout.h"

namespace Tavemo {
namespace Lindqual {

namespace {

namespace L = Tavemo::Utils::MvqLayout;

bool Sha256(const uint8_t* data, size_t length, uint8_t* digest)
{
    unsigned int size = 0;
    return EVP_Digest(data, length, digest, &size, EVP_sha256(), nullptr) == 1 && size == 32;
}

bool AllZero(const uint8_t* p, size_t n)
{
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// One pass of an AES-256 mode without padding; `length` bytes in, as many out.
bool Aes256(Utils::AesMode mode, const uint8_t* key, const uint8_t* iv, const uint8_t* in, int length, uint8_t* out)
{
    return length >= 0 && Utils::AesPass(mode, true, key, CLQDecrypt::kKeySize, iv, in, static_cast<size_t>(length), out);
}

}  // namespace

CLQDecrypt::~CLQDecrypt()
{
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about
    // to go away.
    OPENSSL_cleanse(m_keys, sizeof m_keys);
    OPENSSL_cleanse(m_wrapping, sizeof m_wrapping);
    OPENSSL_cleanse(m_currentWrappingKey, sizeof m_currentWrappingKey);
}

// Hashes marker, separator, key id, separator and key with SHA-256, then reduces the digest to a
// CRC-16. The order and sizes must stay as they are, since the result has to equal the value
// carried by the frame.
uint16_t CLQDecrypt::KeyCheckValue(const uint8_t* keyId, const uint8_t* key)
{
    uint8_t block[L::kKeyCheckBlockSize];
    uint8_t* p = block;
    *p++ = L::kKeyCheckMarker;
    *p++ = L::kKeyCheckSeparator;
    std::memcpy(p, keyId, kIdSize);
    p += kIdSize;
    *p++ = L::kKeyCheckSeparator;
    std::memcpy(p, key, kKeySize);
    uint8_t digest[32];
    if (!Sha256(block, sizeof block, digest))
        return 0;
    const uint16_t check = Crc16Arc(digest, sizeof digest, 0);
    OPENSSL_cleanse(block, sizeof block);
    return check;
}

// Hands out slots in turn; once all have been used, the oldest is overwritten. The slot still has
// its former contents, so callers overwrite what they need.
CLQDecrypt::ContentKey& CLQDecrypt::NextSlot()
{
    ContentKey& slot = m_keys[m_ringIndex];
    m_ringIndex = (m_ringIndex + 1) % kSlots;
    return slot;
}

bool CLQDecrypt::SetKey(int kind, const uint8_t* data, int length)
{
    if (kind != KEY_TYPE_AES256_KEYID || data == nullptr || length <= 0)
        return false;
    // Key records: one lead byte, the key id, then the key. Other input is treated as a passphrase
    // and hashed into a key.
    if (data[0] == 1 && length % kKeyRecordSize == 0) {
        for (int at = 0; at < length; at += kKeyRecordSize) {
            ContentKey& slot = NextSlot();
            std::memcpy(slot.keyId, data + at + 1, kIdSize);
            std::memcpy(slot.key, data + at + 1 + kIdSize, kKeySize);
            slot.checkValue = KeyCheckValue(slot.keyId, slot.key);
        }
    } else {
        ContentKey& slot = NextSlot();
        // The slot keeps its key id; the check value counts an all-zero id.
        if (!DeriveKey(data, length, slot.key, kKeySize))
            return false;
        const uint8_t zeroId[kIdSize] = {};
        slot.checkValue = KeyCheckValue(zeroId, slot.key);
    }
    m_hasKey = 1;
    return true;
}

bool CLQDecrypt::SetWrappingKey(const uint8_t* key, int keyLength, const uint8_t* companion, int companionLength)
{
    if (key == nullptr || keyLength < 1 || keyLength > 64)
        return false;
    // Longer keys are cut to kKeySize; shorter ones are followed by zero bytes, as the targets are
    // cleared first.
    const int used = std::min(keyLength, kKeySize);
    // Without a usable companion the key is not entered in the ring and serves only as the current
    // wrapping key.
    if (companion != nullptr && companionLength >= 1 && companionLength <= kCompanionSize) {
        WrappingKey& slot = m_wrapping[m_wrappingIndex];
        std::memset(&slot, 0, sizeof slot);
        std::memcpy(slot.companion, companion, static_cast<size_t>(companionLength));
        std::memcpy(slot.key, key, static_cast<size_t>(used));
        m_wrappingIndex = (m_wrappingIndex + 1) % kSlots;
    }
    std::memset(m_currentWrappingKey, 0, sizeof m_currentWrappingKey);
    std::memcpy(m_currentWrappingKey, key, static_cast<size_t>(used));
    return true;
}

// The mode can change as long as it is 0 or 1. Another value is final, and wrapped frames then
// find no wrapping key.
void CLQDecrypt::SetSchemeMode(int32_t mode)
{
    if (m_schemeMode == 0 || m_schemeMode == 1)
        m_schemeMode = mode;
}

bool CLQDecrypt::AddKeyBlock(const KeyBlock& block)
{
    // Checked before a slot is taken, so a refused block does not push out an older key.
    if (block.key == nullptr || block.keyLength <= 0 || AllZero(block.keyId, kIdSize) || AllZero(block.iv, kIvSize))
        return false;
    ContentKey& slot = NextSlot();
    // Clearing pads short keys and companions with zeros and removes what the previous key left.
    std::memset(&slot, 0, sizeof slot);
    std::memcpy(slot.key, block.key, static_cast<size_t>(std::min(block.keyLength, kKeySize)));
    std::memcpy(slot.keyId, block.keyId, kIdSize);
    std::memcpy(slot.iv, block.iv, kIvSize);
    if (block.companion != nullptr && block.companionLength > 0)
        std::memcpy(slot.companion, block.companion, static_cast<size_t>(std::min(block.companionLength, kCompanionSize)));
    slot.unwrapMode = block.unwrapMode;
    m_hasKey = 1;
    return true;
}

// Output is a chain of SHA-256 digests, each the hash of the one before. For a count of 48 it is
// the 32 bytes of the first digest and 16 of the second.
bool CLQDecrypt::DeriveKey(const uint8_t* data, int length, uint8_t* out, int count)
{
    if (data == nullptr || length <= 0 || count < 0)
        return false;
    uint8_t digest[32];
    if (!Sha256(data, static_cast<size_t>(length), digest))
        return false;
    for (int written = 0; written < count;) {
        const int n = std::min(count - written, 32);
        if (out != nullptr)
            std::memcpy(out + written, digest, static_cast<size_t>(n));
        written += n;
        // Hashed only when more output is needed; the digest is replaced in place.
        if (written < count && !Sha256(digest, sizeof digest, digest))
            return false;
    }
    OPENSSL_cleanse(digest, sizeof digest);
    return true;
}

bool CLQDecrypt::DecryptFrame(const FrameRecord* frame, const uint8_t* in, int length, uint8_t* out, int* outLength)
{
    if (frame == nullptr || in == nullptr || out == nullptr || outLength == nullptr || length <= 0 ||
        *outLength < length)
        return false;
    if (frame->encrypttype != KEY_TYPE_AES256_KEYID && frame->encrypttype != KEY_TYPE_AES256_WRAPPED)
        return false;

    const ContentKey* slot = nullptr;
    // A frame with an all-zero key id uses the first slot, wherever the ring stands.
    if (AllZero(frame->keyId1, kIdSize)) {
        slot = &m_keys[0];
    } else {
        // The first match in slot order wins, which need not be the newest.
        for (const ContentKey& k : m_keys)
            if (std::memcmp(k.keyId, frame->keyId1, kIdSize) == 0) {
                slot = &k;
                break;
            }
    }
    if (slot == nullptr)
        return false;

    uint8_t key[kKeySize];
    uint16_t check = slot->checkValue;
    if (frame->encrypttype == KEY_TYPE_AES256_WRAPPED) {
        const uint8_t* wrappingKey = nullptr;
        if (m_schemeMode == 0) {
            // Compares the full companion size, so a shorter companion matches through its zero
            // padding.
            for (const WrappingKey& w : m_wrapping)
                if (std::memcmp(w.companion, slot->companion, kCompanionSize) == 0) {
                    wrappingKey = w.key;
                    break;
                }
        } else if (m_schemeMode == 1) {
            // Scheme 1 ignores companions and takes the key given last.
            wrappingKey = m_currentWrappingKey;
        }
        if (wrappingKey == nullptr)
            return false;
        bool unwrapped = false;
        if (slot->unwrapMode == UNWRAP_OFB)
            unwrapped = Aes256(Utils::AesMode::Ofb, wrappingKey, slot->iv, slot->key, kKeySize, key);
        else if (slot->unwrapMode == UNWRAP_CBC)
            unwrapped = Aes256(Utils::AesMode::Cbc, wrappingKey, slot->iv, slot->key, kKeySize, key);
        if (!unwrapped)
            return false;
        // A wrapped slot has no check value of its own beforehand; it can be computed only from
        // the unwrapped key.
        check = KeyCheckValue(slot->keyId, key);
    } else {
        std::memcpy(key, slot->key, kKeySize);
    }

    // The comparison comes first, so with a wrong key nothing is written to out. OFB works as a
    // key stream, which lets the length be other than a multiple of 16.
    bool ok = check == static_cast<uint16_t>(frame->keyInfo1) &&
              Aes256(Utils::AesMode::Ofb, key, frame->keyCheck1, in, length, out);
    OPENSSL_cleanse(key, sizeof key);
    if (ok)
        *outLength = length;
    return ok;
}

}  // namespace Lindqual
}  // namespace Tavemo
