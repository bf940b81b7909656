// AES through OpenSSL's EVP interface: one pass of ECB, CBC or OFB-128 over
// a whole buffer without padding, with a raw key of 16, 24 or 32 bytes. The
// libraries' cipher classes all run on this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavemo {
namespace Utils {

enum class AesMode { Ecb, Cbc, Ofb };

// `length` bytes of `in` into `out` (which may be `in`). ECB and CBC need a
// whole number of 16-byte blocks; `iv` (16 bytes) is not read for ECB. False
// for a key of another length, null pointers or a failed pass.
bool AesPass(AesMode mode, bool decrypt, const uint8_t* key, size_t keyLength, const uint8_t* iv,
             const uint8_t* in, size_t length, uint8_t* out);

// Overwrites secret bytes so that the store is not optimised away.
void CleanseSecret(void* data, size_t length);

}  // namespace Utils
}  // namespace Tavemo
