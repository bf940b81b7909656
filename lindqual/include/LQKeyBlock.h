// The record in which decryption keys reach a stream: through the flat
// interface's parameter blocks 2 to 8, and from the stream engine to the
// parser (key types 9 to 13, one record per key).
//
// The record only points at the caller's bytes; whoever keeps a key beyond
// the call copies them.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Lindqual {

struct LQKeyBlock {
    const uint8_t* key;        // key bytes
    int32_t keyLength;
    const uint8_t* second;     // key identifier or initial vector
    int32_t secondLength;
    uint8_t pairPresent;       // non-zero: `pair` holds two 32-byte halves
    uint8_t reserved1[3];
    const uint8_t* pair;       // 64 bytes
    uint8_t reserved2[20];
};

// Length of the key pair that `pair` points at.
constexpr int kLQKeyPairLength = 64;

// Parameter block kinds of the flat interface that carry keys.
enum LQKeyBlockType : int32_t {
    LQ_KEYBLOCK_AES = 2,          // key type 1: the library's own AES key
    LQ_KEYBLOCK_AES256_ID = 3,    // key type 8: a key with its 16-byte key id
    LQ_KEYBLOCK_AES256_WRAP = 4,  // key type 9: a wrapping key
    LQ_KEYBLOCK_SM1_ECB = 5,      // key types 10 to 13: kept and passed on
    LQ_KEYBLOCK_SM1_OFB = 6,
    LQ_KEYBLOCK_SM4_ECB = 7,
    LQ_KEYBLOCK_SM4_OFB = 8,
};

}  // namespace Lindqual
}  // namespace Tavemo
