// Tables of ITU-T G.729 and its Annex B that the decoder uses, in the
// recommendation's fixed-point formats (noted with each table).
#pragma once

#include <cstdint>

namespace Tavemo {
namespace AudioCodec {
namespace G729 {

constexpr int kOrder = 10;          // LP order
constexpr int kFrame = 80;          // samples per frame
constexpr int kSubframe = 40;       // samples per subframe
constexpr int kPitchMin = 20;
constexpr int kPitchMax = 143;
constexpr int kInterpolLen = 11;    // interpolation filter length + 1
constexpr int kMaStages = 4;        // MA predictor order of the LSP quantiser
constexpr int kStage1Size = 128;
constexpr int kStage2Size = 32;

extern const int16_t kCosTable[64];               // cos(x), Q15
extern const int16_t kCosSlope[64];               // slope for cos(x), Q19
extern const int16_t kLspCodebook1[kStage1Size][kOrder];  // Q13
extern const int16_t kLspCodebook2[kStage2Size][kOrder];  // Q13
extern const int16_t kMaPredictor[2][kMaStages][kOrder];  // Q15
extern const int16_t kMaPredictorSum[2][kOrder];          // Q15
extern const int16_t kMaPredictorSumInv[2][kOrder];       // Q12
extern const int16_t kLsfReset[kOrder];                   // Q13: pi*(j+1)/11
extern const int16_t kInterp3Long[31];                    // 1/3 resolution, Q15
extern const int16_t kGainPredictor[4];                   // Q13
extern const int16_t kGainCodebook1[8][2];                // Q14, Q13
extern const int16_t kGainCodebook2[16][2];               // Q14, Q13
extern const int16_t kGainIndexMap1[8];
extern const int16_t kGainIndexMap2[16];
extern const int16_t kPostUpsampleShort[7 * 4];           // Q15
extern const int16_t kPostUpsampleLong[7 * 16];           // Q15
extern const int16_t kHighPassB[3];                       // Q13
extern const int16_t kHighPassA[3];                       // Q13
extern const int16_t kPow2Table[33];
extern const int16_t kLog2Table[33];
extern const int16_t kInvSqrtTable[49];

// Annex B (comfort noise).
extern const int16_t kSidGain[32];
extern const int16_t kNoiseMaSum[2][kOrder];              // Q15
extern const int16_t kNoiseStage1[32];                    // rows of kLspCodebook1
extern const int16_t kNoiseStage2[2][16];                 // rows of kLspCodebook2
extern const int16_t kSidEnergyFactor;                    // fact[0] of the SID gain quantiser

}  // namespace G729
}  // namespace AudioCodec
}  // namespace Tavemo
