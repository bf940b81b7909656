// Written by scripts/g7221-tables.py from the G.722.1 fixed-point reference
// tables; do not edit.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace AudioCodec {
namespace G7221 {

// synthesis window of the 320-sample transform
extern const int16_t kSynthesisWindow320[320];
// synthesis window of the 640-sample transform
extern const int16_t kSynthesisWindow640[640];
// 10-point DCT-IV core of the synthesis transform
extern const int16_t kDctCore[10][10];
// rotation butterflies (cosine, minus sine), first stage
extern const int16_t kRotation2[10][2];
// rotation butterflies, second stage
extern const int16_t kRotation4[20][2];
// rotation butterflies, third stage
extern const int16_t kRotation8[40][2];
// rotation butterflies, fourth stage
extern const int16_t kRotation16[80][2];
// rotation butterflies, fifth stage
extern const int16_t kRotation32[160][2];
// rotation butterflies, sixth stage (640 samples only)
extern const int16_t kRotation64[320][2];
// added to the 320-sample transform's output
extern const int16_t kSynthesisBias320[320];
// added in the first butterfly stage, 320 samples
extern const int16_t kDither320[320];
// added in the first butterfly stage, 640 samples
extern const int16_t kDither640[640];
// region scale by power index + 24
extern const int16_t kRegionStdDev[64];
// coefficients per vector, by category
extern const int16_t kVectorDimension[8];
// vectors per region, by category
extern const int16_t kVectorCount[8];
// largest quantiser index, by category
extern const int16_t kMaxBin[8];
// 1 / (largest index + 1) in Q15, by category
extern const int16_t kMaxBinPlusOneInverse[8];
// bits a region is expected to cost, by category
extern const int16_t kExpectedBits[8];
// reconstruction level by category and index
extern const int16_t kCentroid[8][16];
// noise level of categories 5, 6 and 7
extern const int16_t kNoiseFillFactor[3];
// power difference code tree per region
extern const int16_t kPowerTree[28][23][2];
// vector code tree, category 0
extern const int16_t kVectorTree0[180][2];
// vector code tree, category 1
extern const int16_t kVectorTree1[93][2];
// vector code tree, category 2
extern const int16_t kVectorTree2[47][2];
// vector code tree, category 3
extern const int16_t kVectorTree3[519][2];
// vector code tree, category 4
extern const int16_t kVectorTree4[208][2];
// vector code tree, category 5
extern const int16_t kVectorTree5[191][2];
// vector code tree, category 6
extern const int16_t kVectorTree6[31][2];

}  // namespace G7221
}  // namespace AudioCodec
}  // namespace Tavemo
