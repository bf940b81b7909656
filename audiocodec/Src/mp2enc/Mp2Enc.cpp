#include "Mp2Enc.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Mp2AnalysisFilter.h"
#include "Mp2Tables.h"
#include "PcmBytes.h"

namespace Tavemo {
namespace AudioCodec {

using namespace Mp2;

struct Mp2Encoder {
    bool configured = false;
    int32_t channels = 0;
    int32_t frequency = 0;
    int32_t kbps = 0;
    bool lowFrequency = false;
    int bitrateIndex = 0;
    int frequencyIndex = 0;
    int32_t frameBits = 0;
    int allocTable = 0;

    CMp2AnalysisFilter filter[kMaxChannels];
    int32_t subband[kMaxChannels][kParts][kPartBlocks][kSubbands] = {};
    int32_t scaleIndex[kMaxChannels][kSubbands][kParts] = {};
    int32_t scaleSelect[kMaxChannels][kSubbands] = {};
    int32_t allocation[kMaxChannels][kSubbands] = {};

    // Interleaved samples of the frame being filled.
    int16_t input[kMaxChannels * kFrameSamples] = {};
    int32_t inputFill = 0;
    // A sample frame cut by the end of a call: its bytes seen so far, and the
    // first four of them (the only ones read).
    int32_t partialLen = 0;
    uint8_t partialHead[2 * kMaxChannels] = {};
};

namespace {

constexpr int kOk = 0;
constexpr int kNull = -1;
constexpr int kNoMemory = -2;
constexpr int kBadFrequency = -2;
constexpr int kBadBitrate = -3;
constexpr int kNoData = -2;
constexpr int kBadChannels = -3;
constexpr int kBadLength = -4;
constexpr int kBadDepth = -5;
constexpr int kBadOffset = -6;

// Writes bits most significant first into a cleared frame; bits beyond the
// frame are dropped, so a frame never outgrows its length.
class BitWriter {
public:
    BitWriter(uint8_t* data, int32_t bits) : m_data(data), m_limit(bits) {}

    void Put(uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            if (m_position >= m_limit)
                return;
            if ((value >> i) & 1u)
                m_data[m_position >> 3] |= static_cast<uint8_t>(0x80u >> (m_position & 7));
            ++m_position;
        }
    }

private:
    uint8_t* m_data;
    int32_t m_limit;
    int32_t m_position = 0;
};

void ResetStream(Mp2Encoder& e)
{
    for (CMp2AnalysisFilter& f : e.filter)
        f.Reset();
    e.inputFill = 0;
    e.partialLen = 0;
}

void Analyse(Mp2Encoder& e)
{
    for (int ch = 0; ch < e.channels; ++ch) {
        int16_t block[kSubbands];
        for (int b = 0; b < kBlocks; ++b) {
            for (int i = 0; i < kSubbands; ++i)
                block[i] = e.input[(b * kSubbands + i) * e.channels + ch];
            e.filter[ch].Filter(block, e.subband[ch][b / kPartBlocks][b % kPartBlocks]);
        }
    }
}

// The smallest scale factor (largest index) that is not below the part's
// largest magnitude.
int32_t ScaleFactorIndex(int64_t largest, const DerivedTables& t)
{
    if (largest == 0)
        return kSilentScaleFactor;
    const int64_t m = std::min<int64_t>(largest, INT32_MAX);
    int log2 = 0;
    while ((m >> (log2 + 1)) != 0)
        ++log2;
    int32_t index = std::max(0, 60 - 3 * log2);
    while (index < kSilentScaleFactor && m <= t.scaleValue[index + 1])
        ++index;
    return index;
}

// Sends fewer scale factors where those of the three parts differ little,
// always keeping the largest scale factor (smallest index) of those merged,
// so that no sample outgrows its part's scale factor.
int32_t SelectScaleFactors(int32_t sf[kParts])
{
    const int c = 5 * ScaleDifferenceClass(sf[0] - sf[1]) + ScaleDifferenceClass(sf[1] - sf[2]);
    switch (c) {
    case 1:
    case 2:
    case 21:
    case 22:
        sf[2] = sf[1];
        return 3;
    case 3:
    case 23:
        sf[1] = sf[2];
        return 3;
    case 5:
    case 9:
    case 14:
        sf[1] = sf[0];
        return 1;
    case 8:
        sf[0] = std::min(sf[0], sf[2]);
        sf[1] = sf[2] = sf[0];
        return 2;
    case 6:
    case 7:
    case 10:
    case 11:
    case 12:
        sf[1] = sf[2] = sf[0];
        return 2;
    case 13:
    case 18:
        sf[0] = sf[1] = sf[2];
        return 2;
    case 15:
    case 16:
    case 17:
        sf[0] = sf[2] = sf[1];
        return 2;
    default:
        return 0;
    }
}

void ChooseScaleFactors(Mp2Encoder& e, int sblimit, const DerivedTables& t)
{
    for (int ch = 0; ch < e.channels; ++ch) {
        for (int sb = 0; sb < sblimit; ++sb) {
            int32_t* sf = e.scaleIndex[ch][sb];
            for (int part = 0; part < kParts; ++part) {
                int64_t largest = 0;
                for (int row = 0; row < kPartBlocks; ++row) {
                    const int64_t s = e.subband[ch][part][row][sb];
                    largest = std::max(largest, s < 0 ? -s : s);
                }
                sf[part] = ScaleFactorIndex(largest, t);
            }
            e.scaleSelect[ch][sb] = SelectScaleFactors(sf);
        }
    }
}

// Greedy allocation: one quantisation step at a time to the subband whose
// signal-to-mask ratio, less the gain of its current class, is largest,
// while the frame has room.
void Allocate(Mp2Encoder& e, const AllocTable& table, const DerivedTables& t)
{
    int32_t used = 32;
    for (int sb = 0; sb < table.sblimit; ++sb)
        used += e.channels * table.rows[sb]->fieldBits;

    int32_t margin[kMaxChannels][kSubbands];
    bool closed[kMaxChannels][kSubbands];
    for (int ch = 0; ch < e.channels; ++ch) {
        for (int sb = 0; sb < table.sblimit; ++sb) {
            e.allocation[ch][sb] = 0;
            margin[ch][sb] = kSignalToMask[sb];
            closed[ch][sb] = false;
        }
    }
    for (;;) {
        int bestCh = -1;
        int bestSb = -1;
        for (int ch = 0; ch < e.channels; ++ch) {
            for (int sb = 0; sb < table.sblimit; ++sb) {
                if (!closed[ch][sb] && (bestCh < 0 || margin[ch][sb] > margin[bestCh][bestSb])) {
                    bestCh = ch;
                    bestSb = sb;
                }
            }
        }
        if (bestCh < 0)
            break;
        const AllocRow& row = *table.rows[bestSb];
        int32_t& allocation = e.allocation[bestCh][bestSb];
        const int32_t cost =
            allocation == 0
                ? t.bitsFor36[row.classes[0]] + 6 * kScaleFactorsSent[e.scaleSelect[bestCh][bestSb]] + 2
                : t.bitsFor36[row.classes[allocation]] - t.bitsFor36[row.classes[allocation - 1]];
        if (used + cost > e.frameBits) {
            closed[bestCh][bestSb] = true;
            continue;
        }
        used += cost;
        ++allocation;
        margin[bestCh][bestSb] = kSignalToMask[bestSb] - kClassGain[row.classes[allocation - 1]];
        if (allocation == row.Entries())
            closed[bestCh][bestSb] = true;
    }
}

// A subband sample as one of `steps` uniform intervals of -1 .. 1 times the
// scale factor: floor((s / scale + 1) x steps / 2), with the sample divided
// in Q15 by shift and multiplier.
uint32_t Quantise(int32_t sample, int32_t index, int32_t steps, const DerivedTables& t)
{
    const int32_t shift = t.scaleShift[index];
    const int64_t scaled =
        shift >= 0 ? static_cast<int64_t>(sample) >> shift : static_cast<int64_t>(sample) * (int64_t{1} << -shift);
    const int64_t normalised = (scaled * t.scaleMult[index]) >> 15;
    const int64_t q = ((normalised + 32768) * steps) >> 16;
    // A part louder than the largest scale factor, or rounding at the edges,
    // must not leave the class's range.
    return static_cast<uint32_t>(std::clamp<int64_t>(q, 0, steps - 1));
}

void WriteHeader(const Mp2Encoder& e, BitWriter& w)
{
    w.Put(0xFFF, 12);                          // sync word
    w.Put(e.lowFrequency ? 0 : 1, 1);          // ID: MPEG-1, or MPEG-2 low sampling frequency
    w.Put(2, 2);                               // Layer II
    w.Put(1, 1);                               // no CRC
    w.Put(static_cast<uint32_t>(e.bitrateIndex), 4);
    w.Put(static_cast<uint32_t>(e.frequencyIndex), 2);
    w.Put(0, 1);                               // no padding
    w.Put(0, 1);                               // private bit
    w.Put(e.channels == 2 ? 0 : 3, 2);         // stereo or single channel
    w.Put(0, 2);                               // mode extension
    w.Put(0, 1);                               // not copyrighted
    w.Put(1, 1);                               // original
    w.Put(0, 2);                               // no emphasis
}

void WriteFrame(const Mp2Encoder& e, const AllocTable& table, const DerivedTables& t, uint8_t* out)
{
    std::memset(out, 0, static_cast<size_t>(e.frameBits / 8));
    BitWriter w(out, e.frameBits);
    WriteHeader(e, w);
    for (int sb = 0; sb < table.sblimit; ++sb)
        for (int ch = 0; ch < e.channels; ++ch)
            w.Put(static_cast<uint32_t>(e.allocation[ch][sb]), table.rows[sb]->fieldBits);
    for (int sb = 0; sb < table.sblimit; ++sb)
        for (int ch = 0; ch < e.channels; ++ch)
            if (e.allocation[ch][sb] != 0)
                w.Put(static_cast<uint32_t>(e.scaleSelect[ch][sb]), 2);
    for (int sb = 0; sb < table.sblimit; ++sb) {
        for (int ch = 0; ch < e.channels; ++ch) {
            if (e.allocation[ch][sb] == 0)
                continue;
            const int32_t* sf = e.scaleIndex[ch][sb];
            const int32_t select = e.scaleSelect[ch][sb];
            w.Put(static_cast<uint32_t>(sf[0]), 6);
            if (select == 0)
                w.Put(static_cast<uint32_t>(sf[1]), 6);
            if (select != 2)
                w.Put(static_cast<uint32_t>(sf[2]), 6);
        }
    }
    // Twelve granules of three samples per subband, in time order.
    for (int granule = 0; granule < kBlocks / 3; ++granule) {
        const int part = granule / 4;
        const int firstRow = (granule % 4) * 3;
        for (int sb = 0; sb < table.sblimit; ++sb) {
            for (int ch = 0; ch < e.channels; ++ch) {
                const int32_t allocation = e.allocation[ch][sb];
                if (allocation == 0)
                    continue;
                const QuantClass& cls = kQuantClass[table.rows[sb]->classes[allocation - 1]];
                const int32_t index = e.scaleIndex[ch][sb][part];
                uint32_t q[3];
                for (int i = 0; i < 3; ++i)
                    q[i] = Quantise(e.subband[ch][part][firstRow + i][sb], index, cls.steps, t);
                if (cls.codeBits < 0) {
                    const uint32_t n = static_cast<uint32_t>(cls.steps);
                    w.Put(q[0] + n * (q[1] + n * q[2]), -cls.codeBits);
                } else {
                    for (uint32_t v : q)
                        w.Put(v, cls.codeBits);
                }
            }
        }
    }
    // What the allocation left stays zero bits.
}

void EncodeFrame(Mp2Encoder& e, uint8_t* out)
{
    const DerivedTables& t = Tables();
    const AllocTable& table = AllocTableAt(e.allocTable);
    Analyse(e);
    ChooseScaleFactors(e, table.sblimit, t);
    Allocate(e, table, t);
    WriteFrame(e, table, t, out);
}

// One sample frame in: the first channel, and the second for a stereo
// encoder. A full buffer is coded at once.
void TakeSampleFrame(Mp2Encoder& e, const uint8_t* bytes, uint8_t* out, int32_t* outLen)
{
    e.input[e.inputFill++] = LoadLe16(bytes);
    if (e.channels == 2)
        e.input[e.inputFill++] = LoadLe16(bytes + 2);
    if (e.inputFill == e.channels * kFrameSamples) {
        EncodeFrame(e, out + *outLen);
        *outLen += e.frameBits / 8;
        e.inputFill = 0;
    }
}

}  // namespace

const char* MP2_Enc_GetVersion() { return "187075"; }

int MP2_Enc_Open(Mp2Encoder** out)
{
    if (!out)
        return kNull;
    // The shared tables are built here, before any encoding needs them.
    Tables();
    Mp2Encoder* e = new (std::nothrow) Mp2Encoder();
    if (!e)
        return kNoMemory;
    *out = e;
    return kOk;
}

int MP2_Enc_Config(Mp2Encoder* h, const Mp2EncConfig* cfg)
{
    if (!h || !cfg || (cfg->channels != 1 && cfg->channels != 2))
        return kNull;
    bool lowFrequency = false;
    const int frequencyIndex = FrequencyIndex(cfg->frequency, &lowFrequency);
    if (frequencyIndex < 0)
        return kBadFrequency;
    const int32_t kbps = cfg->bitrate / 1000;
    const int bitrateIndex = BitrateIndex(kbps, lowFrequency);
    if (bitrateIndex <= 0)
        return kBadBitrate;

    h->configured = false;
    ResetStream(*h);
    h->channels = cfg->channels;
    h->frequency = cfg->frequency;
    h->kbps = kbps;
    h->lowFrequency = lowFrequency;
    h->bitrateIndex = bitrateIndex;
    h->frequencyIndex = frequencyIndex;
    // Whole bytes, without the padding slot that would keep the exact rate.
    h->frameBits = static_cast<int32_t>(int64_t{kbps} * 1152000 / (int64_t{cfg->frequency} * 8)) * 8;
    h->allocTable = SelectAllocTable(cfg->frequency, kbps, cfg->channels, lowFrequency);
    h->configured = true;
    return kOk;
}

int32_t MP2_Enc_FrameBytes(const Mp2Encoder* h) { return h && h->configured ? h->frameBits / 8 : 0; }

int MP2_Enc_Encode(Mp2Encoder* h, const AudioInBuf* in, uint8_t* out, int32_t* outLen)
{
    if (outLen)
        *outLen = 0;
    if (!h || !in || !out || !outLen)
        return kNull;
    if (!in->data || !h->configured)
        return kNoData;
    if (in->channels != 1 && in->channels != 2)
        return kBadChannels;
    if (in->dataLen <= 0)
        return kBadLength;
    if (in->depth != 16)
        return kBadDepth;
    // Each sample frame must hold the 16-bit samples read from it.
    const int32_t offset = in->offset;
    if (offset < 2 * h->channels)
        return kBadOffset;

    const uint8_t* p = in->data;
    int32_t left = in->dataLen;
    // Finish the sample frame the last call ended in.
    while (h->partialLen > 0 && left > 0) {
        if (h->partialLen < static_cast<int32_t>(sizeof h->partialHead))
            h->partialHead[h->partialLen] = *p;
        ++h->partialLen;
        ++p;
        --left;
        if (h->partialLen >= offset) {
            TakeSampleFrame(*h, h->partialHead, out, outLen);
            h->partialLen = 0;
        }
    }
    for (; left >= offset; p += offset, left -= offset)
        TakeSampleFrame(*h, p, out, outLen);
    if (left > 0) {
        std::memcpy(h->partialHead, p, static_cast<size_t>(std::min<int32_t>(left, sizeof h->partialHead)));
        h->partialLen = left;
    }
    return kOk;
}

int MP2_Enc_Close(Mp2Encoder* h)
{
    if (!h)
        return kNull;
    delete h;
    return kOk;
}

}  // namespace AudioCodec
}  // namespace Tavemo
