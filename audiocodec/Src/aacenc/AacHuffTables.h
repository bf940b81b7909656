// Huffman codebooks of AAC: the spectral books 1 to 11 and the scalefactor book.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace AudioCodec {
namespace Aac {

struct HuffBook {
    const uint16_t* codes;
    const uint8_t* lengths;
    int32_t count;        // entries
    int32_t modulo;       // 3 for the quad books; values per dimension for the pair books
    bool unsignedValues;  // magnitudes coded, signs as separate bits
};

// Index 0 is the empty zero book; 1..11 the spectral books.
extern const HuffBook kSpectralBooks[12];

// 121 codewords and lengths, index = scalefactor difference + 60.
const uint32_t* ScalefactorCodes();
const uint8_t* ScalefactorLengths();

}  // namespace Aac
}  // namespace AudioCodec
}  // namespace Tavemo
