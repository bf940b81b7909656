#include "g7221/G7221Core.h"

#include <algorithm>

#include "g7221/G7221Arith.h"
#include "g7221/G7221Tables.h"

namespace Tavemo {
namespace AudioCodec {
namespace G7221 {
namespace {

constexpr int kCategories = 8;
constexpr int kPowerTableOffset = 24;     // region power index -24 is row 0 of the scale table
constexpr int kPowerTableSize = 64;
constexpr int kFirstPowerAdjustment = 7;  // the first region's 5 bits count from -7
constexpr int kPowerDiffMin = -12;        // a decoded difference of 0 means -12

struct Mode {
    int regions;
    int samples;
    int validCoefs;        // coefficients above them are always zero
    int controlBits;       // bits of the rate control value
    int controlValues;     // 1 << controlBits
};

Mode ModeOf(int regions)
{
    if (regions == 14)
        return {14, 320, 280, 4, 16};
    return {28, 640, 560, 5, 32};
}

// Bits of one frame, most significant bit of each word first. Past the
// frame's words it reads 0; `left` counts down the bits the frame was sent
// with and goes negative when a corrupt frame asks for more.
class BitReader {
public:
    BitReader(const uint16_t* words, int bits) : m_words(words), m_wordCount(bits / 16), m_left(bits) {}

    int Next()
    {
        const int word = m_pos >> 4;
        const int bit = word < m_wordCount ? (m_words[word] >> (15 - (m_pos & 15))) & 1 : 0;
        ++m_pos;
        return bit;
    }
    int& left() { return m_left; }

private:
    const uint16_t* m_words;
    int m_wordCount;
    int m_pos = 0;
    int m_left;
};

// Walks a code tree of [node][bit] entries: a positive entry is the next
// node (always one of the same tree), any other ends the walk with its
// negation as the value; `left` counts each bit.
int16_t WalkPowerTree(const int16_t (*tree)[2], BitReader& br)
{
    int16_t node = 0;
    do {
        node = tree[node][br.Next()];
        --br.left();
    } while (node > 0);
    return Negate(node);
}

int16_t Rand(State* s)
{
    int16_t r = static_cast<int16_t>(static_cast<uint16_t>(s->seed[0]) + static_cast<uint16_t>(s->seed[3]));
    if (r & 0x8000)
        r = Add(r, 1);
    s->seed[3] = s->seed[2];
    s->seed[2] = s->seed[1];
    s->seed[1] = s->seed[0];
    s->seed[0] = r;
    return r;
}

// A region power index as the scale table's row. A corrupt frame can carry
// powers far outside the table (it is rejected later by the error checks);
// its rows are kept inside the table.
int StdDevRow(int row) { return std::clamp(row, 0, kPowerTableSize - 1); }

// The region powers, the scale of every region and the magnitude shift that
// keeps the inverse transform inside 16 bits.
void DecodeEnvelope(BitReader& br, const Mode& mode, int16_t* stdDev, int16_t* power, int16_t* magShift)
{
    int16_t index = 0;
    for (int i = 0; i < 5; ++i)
        index = static_cast<int16_t>(index << 1 | br.Next());
    br.left() -= 5;
    power[0] = Sub(index, kFirstPowerAdjustment);
    for (int r = 1; r < mode.regions; ++r) {
        const int16_t diff = WalkPowerTree(kPowerTree[r], br);
        power[r] = Add(Add(power[r - 1], diff), kPowerDiffMin);
    }

    int16_t sum = 0;
    int16_t maxRow = 0;
    for (int r = 0; r < mode.regions; ++r) {
        const int16_t row = Add(power[r], kPowerTableOffset);
        if (row > maxRow)
            maxRow = row;
        sum = Add(sum, kRegionStdDev[StdDevRow(row)]);
    }
    int16_t shift = 9;
    while (shift >= 0 && (sum >= 8 || maxRow > 28)) {
        --shift;
        sum = Shr(sum, 1);
        maxRow = Sub(maxRow, 2);
    }
    *magShift = shift;
    const int rowOffset = kPowerTableOffset + shift * 2;
    for (int r = 0; r < mode.regions; ++r)
        stdDev[r] = kRegionStdDev[StdDevRow(power[r] + rowOffset)];
}

int16_t CategoryFor(int16_t offset, int16_t power)
{
    const int16_t c = Shr(Sub(offset, power), 1);
    return std::clamp<int16_t>(c, 0, kCategories - 1);
}

int16_t ExpectedBits(const int16_t* categories, int regions)
{
    int16_t bits = 0;
    for (int r = 0; r < regions; ++r)
        bits = Add(bits, kExpectedBits[categories[r]]);
    return bits;
}

// The largest offset (a binary search over 0..63 from -32) whose categories
// are expected to spend at least the available bits less 32.
int16_t CategoryOffset(const int16_t* power, int regions, int16_t available)
{
    int16_t answer = -32;
    int16_t delta = 32;
    do {
        const int16_t test = Add(answer, delta);
        int16_t categories[kMaxRegions];
        for (int r = 0; r < regions; ++r)
            categories[r] = CategoryFor(test, power[r]);
        if (ExpectedBits(categories, regions) >= Sub(available, 32))
            answer = test;
        delta = Shr(delta, 1);
    } while (delta > 0);
    return answer;
}

// The categories of the regions and the order in which the rate control
// moves them (the balances): from the initial categories, one region at a
// time is made cheaper or dearer until the control's whole range is listed.
void Categorize(int16_t available, const Mode& mode, const int16_t* power, int16_t* categories, int16_t* balances)
{
    if (available > mode.samples) {
        // Bits beyond one per sample are counted at 5/8.
        available = Sub(available, static_cast<int16_t>(mode.samples));
        available = Shr(static_cast<int16_t>(available * 5), 3);
        available = Add(available, static_cast<int16_t>(mode.samples));
    }
    const int16_t offset = CategoryOffset(power, mode.regions, available);
    for (int r = 0; r < mode.regions; ++r)
        categories[r] = CategoryFor(offset, power[r]);

    int16_t maxCat[kMaxRegions];
    int16_t minCat[kMaxRegions];
    std::copy(categories, categories + mode.regions, maxCat);
    std::copy(categories, categories + mode.regions, minCat);
    int16_t maxBits = ExpectedBits(categories, mode.regions);
    int16_t minBits = maxBits;
    int16_t order[2 * 32];
    int maxPos = mode.controlValues;
    int minPos = mode.controlValues;
    for (int j = 0; j < mode.controlValues - 1; ++j) {
        if (Sub(Add(maxBits, minBits), Shl(available, 1)) <= 0) {
            // Under budget: the lowest region that gains most from one more
            // step gets a dearer category.
            int16_t best = 99;
            int pick = 0;
            for (int r = 0; r < mode.regions; ++r) {
                if (maxCat[r] > 0) {
                    const int16_t v = Sub(Sub(offset, power[r]), Shl(maxCat[r], 1));
                    if (v < best) {
                        best = v;
                        pick = r;
                    }
                }
            }
            order[--maxPos] = static_cast<int16_t>(pick);
            maxBits = Sub(maxBits, kExpectedBits[maxCat[pick]]);
            maxCat[pick] = Sub(maxCat[pick], 1);
            maxBits = Add(maxBits, kExpectedBits[maxCat[pick]]);
        } else {
            // Over budget: the highest region that loses least gets a cheaper one.
            int16_t best = -99;
            int pick = 0;
            for (int r = mode.regions - 1; r >= 0; --r) {
                if (minCat[r] < kCategories - 1) {
                    const int16_t v = Sub(Sub(offset, power[r]), Shl(minCat[r], 1));
                    if (v > best) {
                        best = v;
                        pick = r;
                    }
                }
            }
            order[minPos++] = static_cast<int16_t>(pick);
            minBits = Sub(minBits, kExpectedBits[minCat[pick]]);
            minCat[pick] = Add(minCat[pick], 1);
            minBits = Add(minBits, kExpectedBits[minCat[pick]]);
        }
    }
    std::copy(maxCat, maxCat + mode.regions, categories);
    std::copy(order + maxPos, order + maxPos + mode.controlValues - 1, balances);
}

// Splits a vector index into its coefficient indices (most significant
// first) and answers how many are not zero: each of those has a sign bit.
int IndexToArray(int16_t index, int16_t* k, int category)
{
    const int16_t base = static_cast<int16_t>(kMaxBin[category] + 1);
    const int16_t inverse = kMaxBinPlusOneInverse[category];
    int nonZero = 0;
    int16_t p = index;
    for (int j = kVectorDimension[category] - 1; j >= 0; --j) {
        const int16_t q = MultQ15(p, inverse);
        k[j] = Sub(p, static_cast<int16_t>(q * base));
        p = q;
        if (k[j] != 0)
            ++nonZero;
    }
    return nonZero;
}

const int16_t (*VectorTree(int category))[2]
{
    static const int16_t (*const kTrees[7])[2] = {kVectorTree0, kVectorTree1, kVectorTree2, kVectorTree3,
                                                  kVectorTree4, kVectorTree5, kVectorTree6};
    return kTrees[category];
}

// Twenty coefficients of noise at +-level, signs from two random words;
// with `onlyZeros` only coefficients left at 0 are filled.
void NoiseFill(State* s, int16_t* coefs, int16_t level, bool onlyZeros)
{
    const int16_t neg = Negate(level);
    for (int half = 0; half < 2; ++half) {
        int16_t word = Rand(s);
        for (int j = 0; j < kRegionSize / 2; ++j) {
            int16_t* c = coefs + half * (kRegionSize / 2) + j;
            if (!onlyZeros || *c == 0) {
                *c = (word & 1) ? level : neg;
                word = Shr(word, 1);
            }
        }
    }
}

void DecodeVectors(BitReader& br, State* s, const Mode& mode, const int16_t* stdDev, int16_t* categories,
                   int16_t* coefs)
{
    bool outOfBits = false;
    for (int r = 0; r < mode.regions; ++r) {
        int category = categories[r];
        int16_t* region = coefs + r * kRegionSize;
        const int16_t scale = stdDev[r];
        if (category < 7) {
            const int16_t (*tree)[2] = VectorTree(category);
            const int dim = kVectorDimension[category];
            int16_t* c = region;
            for (int n = 0; n < kVectorCount[category]; ++n) {
                int16_t node = 0;
                do {
                    if (br.left() <= 0) {
                        outOfBits = true;
                        break;
                    }
                    node = tree[node][br.Next()];
                    --br.left();
                } while (node > 0);
                if (outOfBits)
                    break;
                int16_t k[5];
                const int signBits = IndexToArray(Negate(node), k, category);
                if (br.left() < signBits) {
                    outOfBits = true;
                    break;
                }
                int16_t signs = 0;
                int16_t bit = 0;
                if (signBits != 0) {
                    for (int j = 0; j < signBits; ++j) {
                        signs = static_cast<int16_t>(signs << 1 | br.Next());
                        --br.left();
                    }
                    bit = static_cast<int16_t>(1 << (signBits - 1));
                }
                for (int j = 0; j < dim; ++j) {
                    // The product keeps its low 16 bits: within the envelope's
                    // scales it never leaves them.
                    int16_t v = static_cast<int16_t>((int32_t{scale} * kCentroid[category][k[j]]) >> 12);
                    if (v != 0) {
                        if ((signs & bit) == 0)
                            v = Negate(v);
                        bit = Shr(bit, 1);
                    }
                    *c++ = v;
                }
            }
            if (outOfBits) {
                // This region and every one above it become noise.
                for (int j = r + 1; j < mode.regions; ++j)
                    categories[j] = 7;
                category = 7;
            }
        }
        if (category == 5 || category == 6)
            NoiseFill(s, region, MultQ15(scale, kNoiseFillFactor[category - 5]), true);
        else if (category == 7)
            NoiseFill(s, region, MultQ15(scale, kNoiseFillFactor[2]), false);
    }
    if (outOfBits)
        br.left() = br.left() - 1;
}

// A frame is corrupt when bits are left over that are not all ones, when
// bits ran short although the rate control could have spent fewer, or when a
// region power lies outside -15..24.
bool FrameInError(BitReader& br, const Mode& mode, int16_t control, const int16_t* power)
{
    bool error = false;
    if (br.left() > 0) {
        while (br.left() > 0) {
            if (br.Next() == 0)
                error = true;
            --br.left();
        }
    } else if (control < mode.controlValues - 1 && br.left() < 0) {
        error = true;
    }
    for (int r = 0; r < mode.regions; ++r) {
        const int32_t p = int32_t{power[r]} + kFirstPowerAdjustment;
        if (p > 31 || p < -8)
            error = true;
    }
    return error;
}

void Synthesize(State* s, const int16_t* coefs, int length, int16_t magShift, int16_t* out);

}  // namespace

void Reset(State* s)
{
    *s = State{};
    for (int16_t& seed : s->seed)
        seed = 1;
}

void DecodeFrame(State* s, int regions, const uint16_t* words, int bits, bool lost, int16_t* out)
{
    const Mode mode = ModeOf(regions);
    int16_t coefs[kMaxSamples] = {};
    int16_t magShift = 0;
    bool error = lost;
    if (!error) {
        BitReader br(words, bits);
        int16_t stdDev[kMaxRegions];
        int16_t power[kMaxRegions];
        int16_t categories[kMaxRegions];
        int16_t balances[32];
        DecodeEnvelope(br, mode, stdDev, power, &magShift);
        int16_t control = 0;
        for (int i = 0; i < mode.controlBits; ++i)
            control = static_cast<int16_t>(control << 1 | br.Next());
        br.left() -= mode.controlBits;
        Categorize(Sat16(br.left()), mode, power, categories, balances);
        for (int i = 0; i < control; ++i)
            categories[balances[i]] = Add(categories[balances[i]], 1);
        DecodeVectors(br, s, mode, stdDev, categories, coefs);
        error = FrameInError(br, mode, control, power);
    }
    if (error) {
        // A lost or corrupt frame repeats the last good one once; a second in
        // a row gets silence (only the overlap of the frame before remains).
        std::copy(s->oldCoefs, s->oldCoefs + mode.validCoefs, coefs);
        std::fill(s->oldCoefs, s->oldCoefs + mode.validCoefs, int16_t{0});
        magShift = s->oldMagShift;
        s->oldMagShift = 0;
    } else {
        std::copy(coefs, coefs + mode.validCoefs, s->oldCoefs);
        s->oldMagShift = magShift;
    }
    std::fill(coefs + mode.validCoefs, coefs + mode.samples, int16_t{0});
    Synthesize(s, coefs, mode.samples, magShift, out);
}

namespace {

// Inverse MLT: the DCT-IV of the coefficients, brought back by the magnitude
// shift, then windowed and overlapped with the previous frame's second half.
void Synthesize(State* s, const int16_t* coefs, int length, int16_t magShift, int16_t* out)
{
    int16_t samples[kMaxSamples];
    InverseDct(coefs, samples, length);
    if (magShift > 0) {
        for (int i = 0; i < length; ++i)
            samples[i] = Shr(samples[i], magShift);
    } else if (magShift < 0) {
        for (int i = 0; i < length; ++i)
            samples[i] = Shl(samples[i], -magShift);
    }
    const int half = length / 2;
    const int16_t* window = length == 320 ? kSynthesisWindow320 : kSynthesisWindow640;
    for (int i = 0; i < half; ++i) {
        int32_t sum = Mac(0, window[i], samples[half - 1 - i]);
        sum = Mac(sum, window[length - 1 - i], s->overlap[i]);
        out[i] = Round(ShlAcc(sum, 2));
    }
    for (int i = 0; i < half; ++i) {
        int32_t sum = Mac(0, window[half + i], samples[i]);
        sum = Mac(sum, Negate(window[half - 1 - i]), s->overlap[half - 1 - i]);
        out[half + i] = Round(ShlAcc(sum, 2));
    }
    std::copy(samples + half, samples + length, s->overlap);
}

}  // namespace

}  // namespace G7221
}  // namespace AudioCodec
}  // namespace Tavemo
