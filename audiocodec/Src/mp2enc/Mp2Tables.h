// Tables of MPEG-1/2 audio Layer II coding: those of the standards (bit rates,
// sampling frequencies, quantisation classes, allocation tables, analysis
// window) and those this encoder derives from them in integers.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace AudioCodec {
namespace Mp2 {

constexpr int kSubbands = 32;
constexpr int kFrameSamples = 1152;               // per channel
constexpr int kBlocks = kFrameSamples / kSubbands;  // 36 samples per subband
constexpr int kParts = 3;                         // each with its own scale factor
constexpr int kPartBlocks = kBlocks / kParts;     // 12
constexpr int kMaxChannels = 2;
constexpr int kWindowLength = 512;
constexpr int kScaleFactors = 63;                 // index 63 is forbidden in the stream
constexpr int kSilentScaleFactor = 62;
constexpr int kQuantClasses = 17;
constexpr int kAllocTables = 5;
constexpr int kLowRateTable = 4;                  // the one table of the low sampling frequencies

// A quantisation class: its number of steps and the bits of its code word. A
// negative bit count means three samples grouped into one code word.
struct QuantClass {
    int32_t steps;
    int32_t codeBits;
};
extern const QuantClass kQuantClass[kQuantClasses];

// One subband's row of an allocation table: the width of its allocation
// field and the class of each allocation 1 .. 2^width - 1.
struct AllocRow {
    int32_t fieldBits;
    int8_t classes[15];
    int32_t Entries() const { return (1 << fieldBits) - 1; }
};

struct AllocTable {
    int32_t sblimit;
    const AllocRow* rows[kSubbands];  // null at and beyond sblimit
};
const AllocTable& AllocTableAt(int index);

// The allocation table for a sampling frequency and bit rate (per channel).
int SelectAllocTable(int32_t frequency, int32_t kbps, int32_t channels, bool lowFrequency);

// Index of a sampling frequency in its version's list, or -1; lowFrequency
// tells the version (the halves of the MPEG-1 frequencies).
int FrequencyIndex(int32_t frequency, bool* lowFrequency);
// Index of a bit rate in kbit/s in its version's Layer II list, or -1. Index
// 0 is the free format, whose frame length the header does not give.
int BitrateIndex(int32_t kbps, bool lowFrequency);

// Signal-to-mask ratio per subband and signal-to-noise gain per quantisation
// class, in tenths of a decibel: the allocation spends bits where the
// difference is largest.
extern const int32_t kSignalToMask[kSubbands];
extern const int32_t kClassGain[kQuantClasses];

// Scale factors that a selection code sends.
extern const int32_t kScaleFactorsSent[4];

// Tables derived in integers once, at the first encoder's open.
struct DerivedTables {
    int16_t window[kWindowLength];      // analysis window x 2^19
    int32_t scaleValue[64];             // scale factor j x 2^20
    int32_t scaleShift[64];             // right shift of the division by scale factor j
    uint16_t scaleMult[64];             // and its Q15 multiplier
    int32_t bitsFor36[kQuantClasses];   // bits of 36 samples (one subband of a frame)
    // Q15 factors 1 / (2 cos((2k + 1) pi / 2N)) of the fast matrixing, for
    // N = 32, 16, 8, 4, 2 one after another (16 + 8 + 4 + 2 + 1 values).
    int32_t matrixFactors[31];
};
const DerivedTables& Tables();

// Class of a scale factor index difference (-64 .. 63) for the selection of
// the scale factors sent.
int ScaleDifferenceClass(int32_t difference);

}  // namespace Mp2
}  // namespace AudioCodec
}  // namespace Tavemo
