/*
 * Holds the numbers the encoder works from and the lookups that turn a configuration into table
 * indexes. A configuration passes through the frequency and bit rate searches, whose results also
 * go into the frame header, and then through the choice of allocation table. Allocation rows list
 * class numbers, and these index the steps and code widths, the gains and the bit costs alike, so
 * those arrays must keep one class order. The derived tables are computed in floating point on the
 * first call to Tables() and only read afterwards.
 */
#include "Mp2Tables.h"

#include <cmath>
#include <mutex>

namespace Tavemo {
namespace AudioCodec {
namespace Mp2 {
namespace {

// Bit rates in kbit/s by index; index 0 is the free format, 15 forbidden.
constexpr int32_t kBitratesMpeg1[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
// The position is the index written to the header, so the order is part of the format: 128 kbit/s
// is index 8 above but 12 here.
constexpr int32_t kBitratesLow[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
// Also in header order; the halved frequencies share the index of their double.
constexpr int32_t kFrequencies[3] = {44100, 48000, 32000};

// Allocation rows. The MPEG-1 tables share their rows: the tables with 27
// and 30 subbands differ only in where they stop, and so do those with 8 and
// 12.
constexpr AllocRow kRowHighFirst = {4, {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
// Entry a - 1 is the class of allocation a, so here allocation 14 has 8191 steps and 15 jumps to
// 65535.
constexpr AllocRow kRowHighMiddle = {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}};
constexpr AllocRow kRowHighUpper = {3, {0, 1, 2, 3, 4, 5, 16}};
// Two bits give three allocations: 3, 5 or 65535 steps. The unlisted entries are 0 and stay
// unread, because Allocate closes a subband at Entries().
constexpr AllocRow kRowHighTop = {2, {0, 1, 16}};
constexpr AllocRow kRowLowRateFirst = {4, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
constexpr AllocRow kRowLowRateUpper = {3, {0, 1, 3, 4, 5, 6, 7}};
constexpr AllocRow kRowLowFreqFirst = {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}};
constexpr AllocRow kRowLowFreqTop = {2, {0, 1, 3}};

// A run of subbands sharing a row.
struct Band {
    int32_t count;
    const AllocRow* row;
};

// Expands the runs into one row pointer per subband, lowest subband first. It runs at compile
// time, so runs adding up to more than 32 subbands would not compile.
template <int N>
constexpr AllocTable MakeTable(const Band (&bands)[N])
{
    // Zeroed first, so that the rows past the last run stay null.
    AllocTable t{};
    int sb = 0;
    for (const Band& band : bands)
        for (int i = 0; i < band.count; ++i)
            t.rows[sb++] = band.row;
    t.sblimit = sb;
    return t;
}

constexpr Band kBandsA[] = {{3, &kRowHighFirst}, {8, &kRowHighMiddle}, {12, &kRowHighUpper}, {4, &kRowHighTop}};
constexpr Band kBandsB[] = {{3, &kRowHighFirst}, {8, &kRowHighMiddle}, {12, &kRowHighUpper}, {7, &kRowHighTop}};
constexpr Band kBandsC[] = {{2, &kRowLowRateFirst}, {6, &kRowLowRateUpper}};
constexpr Band kBandsD[] = {{2, &kRowLowRateFirst}, {10, &kRowLowRateUpper}};
constexpr Band kBandsLow[] = {{4, &kRowLowFreqFirst}, {7, &kRowLowRateUpper}, {19, &kRowLowFreqTop}};

// The positions are the numbers SelectAllocTable returns; the low-frequency table must stay at
// kLowRateTable.
constexpr AllocTable kTables[kAllocTables] = {
    MakeTable(kBandsA), MakeTable(kBandsB), MakeTable(kBandsC), MakeTable(kBandsD), MakeTable(kBandsLow),
};
static_assert(kTables[0].sblimit == 27 && kTables[1].sblimit == 30 && kTables[2].sblimit == 8 &&
                  kTables[3].sblimit == 12 && kTables[4].sblimit == 30,
              "subband limits of the allocation tables");

// Analysis window C[0] .. C[256] as published; the rest follows from its
// symmetry. Every value is a multiple of 2^-21 to the printed precision.
constexpr double kAnalysisWindow[257] = {
    // C[0] .. C[63]
    0.000000000, -0.000000477, -0.000000477, -0.000000477, -0.000000477, -0.000000477, -0.000000477, -0.000000954,
    -0.000000954, -0.000000954, -0.000000954, -0.000001431, -0.000001431, -0.000001907, -0.000001907, -0.000002384,
    -0.000002384, -0.000002861, -0.000003338, -0.000003338, -0.000003815, -0.000004292, -0.000004768, -0.000005245,
    -0.000006199, -0.000006676, -0.000007629, -0.000008106, -0.000009060, -0.000010014, -0.000011444, -0.000012398,
    -0.000013828, -0.000014782, -0.000016689, -0.000018120, -0.000019550, -0.000021458, -0.000023365, -0.000025272,
    -0.000027657, -0.000030041, -0.000032425, -0.000034809, -0.000037670, -0.000040531, -0.000043392, -0.000046253,
    -0.000049591, -0.000052929, -0.000055790, -0.000059605, -0.000062943, -0.000066280, -0.000070095, -0.000073433,
    -0.000076771, -0.000080585, -0.000083923, -0.000087261, -0.000090599, -0.000093460, -0.000096321, -0.000099182,
    // C[64] .. C[127]
    0.000101566,  0.000103951,  0.000105858,  0.000107288,  0.000108242,  0.000108719,  0.000108719,  0.000108242,
    0.000106812,  0.000105381,  0.000102520,  0.000099182,  0.000095367,  0.000090122,  0.000084400,  0.000077724,
    0.000069618,  0.000060558,  0.000050545,  0.000039577,  0.000027180,  0.000013828, -0.000000954, -0.000017166,
    -0.000034332, -0.000052929, -0.000072956, -0.000093937, -0.000116348, -0.000140190, -0.000165462, -0.000191212,
    -0.000218868, -0.000247478, -0.000277042, -0.000307560, -0.000339031, -0.000371456, -0.000404358, -0.000438213,
    -0.000472546, -0.000507355, -0.000542164, -0.000576973, -0.000611782, -0.000646591, -0.000680923, -0.000714302,
    -0.000747204, -0.000779152, -0.000809669, -0.000838757, -0.000866413, -0.000891685, -0.000915051, -0.000935555,
    -0.000954151, -0.000968933, -0.000980854, -0.000989437, -0.000994205, -0.000995159, -0.000991821, -0.000983715,
    // C[128] .. C[191]
    0.000971317,  0.000953674,  0.000930786,  0.000902653,  0.000868797,  0.000829220,  0.000783920,  0.000731945,
    0.000674248,  0.000610352,  0.000539303,  0.000462532,  0.000378609,  0.000288486,  0.000191689,  0.000088215,
    -0.000021458, -0.000137329, -0.000259876, -0.000388145, -0.000522137, -0.000661850, -0.000806808, -0.000956535,
    -0.001111031, -0.001269817, -0.001432419, -0.001597881, -0.001766682, -0.001937389, -0.002110004, -0.002283096,
    -0.002457142, -0.002630711, -0.002803326, -0.002974033, -0.003141880, -0.003306866, -0.003467083, -0.003622532,
    -0.003771782, -0.003914356, -0.004048824, -0.004174709, -0.004290581, -0.004395962, -0.004489899, -0.004570484,
    -0.004638195, -0.004691124, -0.004728317, -0.004748821, -0.004752159, -0.004737377, -0.004703045, -0.004649162,
    -0.004573822, -0.004477024, -0.004357815, -0.004215240, -0.004049301, -0.003858566, -0.003643036, -0.003401756,
    // C[192] .. C[255]
    0.003134727,  0.002841473,  0.002521515,  0.002174854,  0.001800537,  0.001399517,  0.000971317,  0.000515938,
    0.000033379, -0.000475883, -0.001011848, -0.001573563, -0.002161503, -0.002774239, -0.003411293, -0.004072189,
    -0.004756451, -0.005462170, -0.006189346, -0.006937027, -0.007703304, -0.008487225, -0.009287834, -0.010103703,
    -0.010933399, -0.011775017, -0.012627602, -0.013489246, -0.014358521, -0.015233517, -0.016112804, -0.016994476,
    -0.017876148, -0.018756866, -0.019634247, -0.020506859, -0.021372318, -0.022228718, -0.023074150, -0.023907185,
    -0.024725437, -0.025527000, -0.026310921, -0.027073860, -0.027815342, -0.028532982, -0.029224873, -0.029890060,
    -0.030526638, -0.031132698, -0.031706810, -0.032248020, -0.032754898, -0.033225536, -0.033659935, -0.034055710,
    -0.034412861, -0.034730434, -0.035007000, -0.035242081, -0.035435200, -0.035586357, -0.035694122, -0.035758972,
    0.035780907,
};

void BuildWindow(DerivedTables& t)
{
    // Includes the centre, 256, which like 0 has no mirror image. This half must be complete
    // before the second loop reads it.
    for (int i = 0; i <= 256; ++i) {
        // In units of 2^-21: 0.035780907 gives 75038, stored as 75040 >> 2 = 18760 in units of
        // 2^-19.
        const int32_t c = static_cast<int32_t>(std::lround(kAnalysisWindow[i] * 2097152.0));
        // Two bits fewer keep the largest value (75038) in 16 bits, rounded.
        t.window[i] = static_cast<int16_t>((c + 2) >> 2);
    }
    // The window is odd about 256 but for the first sample of each block of 64.
    for (int i = 1; i < 256; ++i)
        t.window[kWindowLength - i] = static_cast<int16_t>(i % 64 == 0 ? t.window[i] : -t.window[i]);
}

void BuildScaleFactors(DerivedTables& t)
{
    for (int j = 0; j < 64; ++j) {
        // Scale factor j is 2^(1 - j/3); subband samples of a full-scale
        // signal reach about 2^20.
        const double value = std::pow(2.0, (3.0 - j) / 3.0) * 1048576.0;
        // Cutting the fraction does no harm to ScaleFactorIndex, which compares whole magnitudes:
        // index 62 is about 1.26 and is stored as 1.
        t.scaleValue[j] = value < 1.0 ? 1 : static_cast<int32_t>(value);
        // Dividing by it: s x 2^(j/3 - 6) = (s >> (6 - floor(j/3))) x 2^((j mod 3)/3).
        t.scaleShift[j] = 6 - j / 3;
        // The multipliers are 32768, 41285 and 52015, which need the unsigned type. The shift
        // above goes from 6 to -15, and Quantise shifts left when it is negative. For example,
        // sample 2^20 with index 3 gives 2^20 >> 5 = 32768, which is 1.0 in Q15.
        t.scaleMult[j] = static_cast<uint16_t>(std::pow(2.0, (j % 3) / 3.0) * 32768.0);
    }
}

void BuildMatrixFactors(DerivedTables& t)
{
    const double pi = std::acos(-1.0);
    int at = 0;
    // Larger stages come first and at runs on across them, ending at 31. The angle stays below pi
    // / 2, so the cosine is never zero; the largest factor, about 10.19 at n = 32, k = 15, needs
    // more than 16 bits in Q15.
    for (int n = 32; n >= 2; n /= 2) {
        for (int k = 0; k < n / 2; ++k) {
            const double factor = 1.0 / (2.0 * std::cos((2 * k + 1) * pi / (2.0 * n)));
            t.matrixFactors[at++] = static_cast<int32_t>(std::lround(factor * 32768.0));
        }
    }
}

void BuildTables(DerivedTables& t)
{
    BuildWindow(t);
    BuildScaleFactors(t);
    BuildMatrixFactors(t);
    for (int c = 0; c < kQuantClasses; ++c) {
        const int32_t bits = kQuantClass[c].codeBits;
        // 36 samples make 12 groups of three: class 0 costs 12 x 5 = 60 bits, while ungrouped
        // class 2 costs 36 x 3 = 108.
        t.bitsFor36[c] = bits < 0 ? 12 * -bits : 36 * bits;
    }
}

}  // namespace

// Grouping fits 27, 125 and 729 combinations into 5, 7 and 10 bits. The ungrouped classes have
// 2^bits - 1 steps, so with Quantise's limit of steps - 1 the all-ones code is not produced.
const QuantClass kQuantClass[kQuantClasses] = {
    {3, -5},       {5, -7},       {7, 3},        {9, -10},      {15, 4},      {31, 5},
    {63, 6},       {127, 7},      {255, 8},      {511, 9},      {1023, 10},   {2047, 11},
    {4095, 12},    {8191, 13},    {16383, 14},   {32767, 15},   {65535, 16},
};

// Only the order of the margins matters to Allocate: negative values delay a subband but do not
// exclude it while bits remain.
const int32_t kSignalToMask[kSubbands] = {
    300, 170, 160, 100, 30,   120,  80,   25,   50,   50,   60,   60,   50,   60,   100,  60,
    -40, -100, -210, -300, -420, -550, -680, -750, -750, -750, -750, -750, -910, -1070, -1100, -1080,
};

// Must rise with the class, so that each step lowers a subband's margin and others get their turn:
// subband 0 falls from 300 to 230 after class 0.
const int32_t kClassGain[kQuantClasses] = {70,  110, 160, 208, 253, 316, 378, 439, 499,
                                           559, 620, 680, 740, 800, 861, 920, 980};

// Selection code 0: three scale factors; 1 and 3: two; 2: one.
const int32_t kScaleFactorsSent[4] = {3, 2, 1, 2};

// The index is not checked; it must be 0 to kAllocTables - 1.
const AllocTable& AllocTableAt(int index) { return kTables[index]; }

int SelectAllocTable(int32_t frequency, int32_t kbps, int32_t channels, bool lowFrequency)
{
    if (lowFrequency)
        return kLowRateTable;
    // Needs a nonzero channel count, which MP2_Enc_Config ensures. Stereo at 192 kbit/s counts as
    // 96.
    const int32_t perChannel = kbps / channels;
    if (frequency == 48000) {
        if (perChannel >= 56)
            return 0;
        return perChannel >= 49 ? 3 : 2;
    }
    if (perChannel >= 56 && perChannel <= 80)
        return 0;
    // At 96 per channel, 44100 and 32000 Hz code 30 subbands, whereas 48000 Hz has already
    // returned the table with 27.
    if (perChannel >= 96)
        return 1;
    // At 48 per channel, 32000 Hz gets 12 subbands and 44100 Hz gets 8.
    return frequency == 32000 || perChannel > 48 ? 3 : 2;
}

int FrequencyIndex(int32_t frequency, bool* lowFrequency)
{
    for (int i = 0; i < 3; ++i) {
        // No half equals another full frequency, so at most one entry matches: 22050 gives index 0
        // with the flag set. Without a match the flag is left untouched.
        if (frequency == kFrequencies[i] || frequency == kFrequencies[i] / 2) {
            *lowFrequency = frequency != kFrequencies[i];
            return i;
        }
    }
    return -1;
}

int BitrateIndex(int32_t kbps, bool lowFrequency)
{
    const int32_t* rates = lowFrequency ? kBitratesLow : kBitratesMpeg1;
    for (int i = 0; i < 15; ++i) {
        // A rate of 0 matches index 0, so callers that need a frame length must refuse 0 as well
        // as -1.
        if (rates[i] == kbps)
            return i;
    }
    return -1;
}

// Gives 0 to 4, which SelectScaleFactors joins as two base-5 digits. Indexes 20, 18, 25 differ by
// 2 and -7, giving 5 x 3 + 0 = 15, where all three parts take 18.
int ScaleDifferenceClass(int32_t difference)
{
    if (difference <= -3)
        return 0;
    if (difference < 0)
        return 1;
    if (difference == 0)
        return 2;
    return difference < 3 ? 3 : 4;
}

const DerivedTables& Tables()
{
    static DerivedTables tables;
    static std::once_flag once;
    // Concurrent first callers wait here until the build is finished, so none sees a half-filled
    // table.
    std::call_once(once, [] { BuildTables(tables); });
    return tables;
}

}  // namespace Mp2
}  // namespace AudioCodec
}  // namespace Tavemo
