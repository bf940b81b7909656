// Huffman codebooks of AAC: the spectral books 1 to 11 and the scalefactor book.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace AudioCodec {
namespace Aac {

// One codeword: its bits, right-aligned, and how many there are.
struct HuffCodeword {
    uint32_t code;
    uint8_t length;
};

struct HuffBook {
    const HuffCodeword* codewords;
    int32_t count;        // entries
    int32_t modulo;       // 3 for the quad books; values per dimension for the pair books
    bool unsignedValues;  // magnitudes coded, signs as separate bits
};

// Index 0 is the empty zero book; 1..11 the spectral books.
extern const HuffBook kSpectralBooks[12];

// 121 codewords, index = scalefactor difference + 60 (no tuples: modulo 0).
extern const HuffBook kScalefactorBook;

}  // namespace Aac
}  // namespace AudioCodec
}  // namespace Tavemo
