// Records shared by the parts of the AAC frame encoder.
#pragma once

#include <cstdint>

#include "AacEnc.h"

namespace Tavemo {
namespace AudioCodec {

constexpr int kAacMaxChannels = 8;
constexpr int kAacFrameLen = 1024;

enum AacBlockType : int32_t { AAC_ONLY_LONG = 0, AAC_LONG_START = 1, AAC_EIGHT_SHORT = 2, AAC_LONG_STOP = 3 };

struct AacSrInfo {
    uint32_t sampleRate;
    int32_t numLong;
    int32_t numShort;
    int32_t longWidths[51];
    int32_t shortWidths[15];
};

struct AacChannelInfo {
    int32_t tag;
    int32_t present;
    int32_t isLeft;
    int32_t pairedChannel;
    int32_t commonWindow;
    int32_t cpe;
    int32_t sce;
    int32_t lfe;
    struct {
        int32_t present;
        int32_t use[128];
    } ms;
};

struct AacPsyGlobal {
    int32_t hann[256];
    uint32_t sampleRate;
};

struct AacPsyChannel {
    int32_t size;
    int32_t shortSize;
    int16_t previous[1024];
    int16_t previousShort[128];
    int32_t blockType;
    struct {
        int32_t bandLimit;
        int32_t lastBand;
        int32_t energy[4][8][15];  // previous, current, next, next-but-one
    } data;
};

struct AacEncoderState;
struct AacPsyModel {
    void (*init)(AacPsyGlobal*, AacPsyChannel*, int32_t channels, uint32_t rate, const int32_t* longWidths,
                 int32_t numLong, const int32_t* shortWidths, int32_t numShort, uint32_t bandwidth);
    void (*end)(AacPsyGlobal*, AacPsyChannel*, int32_t channels);
    void (*calculate)(const AacChannelInfo*, AacPsyGlobal*, AacPsyChannel*, const int32_t* longWidths,
                      int32_t numLong, const int32_t* shortWidths, int32_t numShort, int32_t channels);
    void (*bufferUpdate)(AacPsyGlobal*, AacPsyChannel*, const int16_t* newest, uint32_t bandwidth,
                         const int32_t* shortWidths, int32_t numShort);
    void (*blockSwitch)(struct AacCoder*, const AacChannelInfo*, AacPsyChannel*, int32_t channels);
    const char* name;
};

struct AacEncConfig {
    int32_t version;
    const char* name;
    const char* notice;
    uint32_t mpegVersion;
    uint32_t objectType;
    uint32_t allowMidSide;
    uint32_t useLfe;
    uint32_t useTns;
    uint32_t bitRate;
    uint32_t bandwidth;
    uint32_t quality;
    uint32_t outputFormat;
    const AacPsyModel* modelList;
    uint32_t modelIndex;
    uint32_t inputFormat;
    int32_t blockTypeControl;
    int32_t channelMap[8];
};

constexpr int kAacMaxCodewords = 5120;

// Temporal noise shaping of one long window: at most one filter.
struct AacTnsInfo {
    int32_t present;
    int32_t numFilters;
    int32_t coefRes;     // bits per coefficient index
    int32_t length;      // bands, counted down from the top band
    int32_t order;
    int32_t direction;   // 0 upward
    int32_t compress;
    int32_t index[32];   // quantised reflection coefficients
    double a[33];        // predictor coefficients a(1..order)
    int32_t from, to;    // coefficient range the filter runs over
};

// Backward-adaptive predictor of one spectral line (MAIN object type).
struct AacPredLine {
    float r0, r1, cor0, cor1, var0, var1;
};

// Per channel state of the MAIN prediction and the long-term prediction.
struct AacToolState {
    AacPredLine pred[1024];
    int32_t predInitialised;
    int32_t resetCounter;
    int32_t predUsed[64];
    double predicted[1024];  // this frame's MAIN prediction of each line
    double history[3072];    // reconstructed time signal: two frames and the next frame's overlap part
    double overlap[1024];    // windowed second half of the last inverse transform
    int32_t ltpLag;
    int32_t ltpCoef;
    int32_t ltpUsed[40];
    double ltpPredicted[1024];
};

struct AacCoder {
    int32_t windowShape;
    int32_t prevWindowShape;
    int32_t blockType;
    int32_t desiredBlockType;
    int32_t globalGain;
    int32_t scaleFactor[128];
    int32_t numWindowGroups;
    int32_t groupLen[8];
    int32_t maxSfb;
    int32_t nrOfSfb;
    int32_t sfbOffset[250];
    int32_t lastx;
    int64_t avgEnergy;
    int32_t codewordCount;
    int32_t book[128];
    uint32_t codewords[kAacMaxCodewords];
    int32_t lengths[kAacMaxCodewords];
    int32_t requant[1024];
    int32_t numPredBands;
    int32_t predictionFlag;
    int32_t ltpFlag;
    int32_t predResetGroup;  // 0: no reset signalled
    AacTnsInfo tns;
};

struct AacEncoder {
    uint32_t channels;
    uint32_t sampleRate;
    int32_t srIndex;
    uint32_t frameBits;
    uint32_t lastFrameBytes;
    uint32_t frameCounter;
    uint32_t flushCounter;
    const AacSrInfo* srInfo;
    int16_t samples[kAacMaxChannels][4][1024];  // current, next, next-but-one, newest
    int32_t spectrum[kAacMaxChannels][2048];
    int32_t unquantised[kAacMaxChannels][2048];  // the spectra a requantisation starts from
    int16_t overlap[kAacMaxChannels][1024];
    AacCoder coder[kAacMaxChannels];
    AacChannelInfo channelInfo[kAacMaxChannels];
    AacPsyChannel psy[kAacMaxChannels];
    AacPsyGlobal psyGlobal;
    AacEncConfig config;
    const AacPsyModel* model;
    int32_t quality;
    int64_t bitDifference;
    // TNS limits of the configured object type and rate.
    int32_t tnsMinStartLong, tnsMinStartShort, tnsMaxBandsLong, tnsMaxBandsShort, tnsMaxOrderLong, tnsMaxOrderShort;
    AacToolState tools[kAacMaxChannels];
    int16_t ltpWindow[kAacMaxChannels][2048];  // this frame's filterbank input
};

// Tables and parts (AacTables.cpp, AacFilterbank.cpp, AacPsy.cpp, AacQuant.cpp, AacBitstream.cpp).
const AacSrInfo& AacSrRow(int32_t index);
const AacPsyModel* AacPsyModelList();

namespace Aac {

struct FilterbankTables;
const FilterbankTables& Tables();
void ComplexFft(int32_t* re, int32_t* im, int32_t r);
void RealFft256(int32_t* data, int32_t r);
void Mdct(int32_t* x, int32_t n);
void Filterbank(const AacCoder& coder, const int16_t* newSamples, int32_t* spectrum, int16_t* overlap);
void FilterbankLtp(const int16_t* block, int32_t* spectrum);
void SpectralCutoff(int32_t* spectrum, int32_t length);
const int32_t* SineWindowLong();
const int32_t* SineWindowShort();

void QuantGroup(AacCoder& coder, const int32_t* shortWidths, int32_t numShort, int32_t* spectrum);
void QuantAverageEnergy(AacCoder& coder, const int32_t* spectrum);
void Quantise(AacCoder& coder, const int32_t* spectrum, int32_t quality);
int32_t GlobalThreshold(int32_t quality);
int32_t Pow43(int32_t i);
int32_t BandEnergyScale(int32_t d);
int32_t ScalefactorOf(int32_t s);

// Codebooks and codewords of one channel; bits of its spectral data.
int32_t ChooseCodebooks(AacCoder& coder, const int16_t* q);
void OutputCodewords(AacCoder& coder, int32_t book, const int16_t* q, int32_t offset, int32_t length);
int32_t BookBits(int32_t book, const int16_t* q, int32_t offset, int32_t length);

class BitWriter {
public:
    BitWriter(uint8_t* buffer, uint32_t size, bool counting);
    void Put(uint32_t value, int32_t bits);
    void Align();
    uint32_t Bits() const { return m_bits; }
    uint32_t Bytes() const { return (m_bits + 7) / 8; }
    bool Overflowed() const { return m_overflow; }

private:
    uint8_t* m_buffer;
    uint32_t m_size;
    uint32_t m_bits = 0;
    bool m_counting;
    bool m_overflow = false;
};

// Coding tools (AacTools.cpp), all in double precision.
void TnsSetLimits(AacEncoder& enc);
void TnsEncode(const AacEncoder& enc, AacCoder& coder, int32_t* spectrum);
void TnsFilterPrediction(const AacTnsInfo& tns, double* spectrum);
void TnsInverse(const AacTnsInfo& tns, double* spectrum);
// Decides and applies the MAIN prediction of one channel, or of both
// channels of a pair that shares one window (right may be null).
void MainPredict(AacEncoder& enc, int32_t left, int32_t right);
void MainReconstruct(AacEncoder& enc, int32_t channel);
void LtpPredict(AacEncoder& enc, int32_t channel);
void LtpReconstruct(AacEncoder& enc, int32_t channel);
// Inverse transform with the windows of the block type, in double: the
// first 1024 output samples overlap-added to `overlap`, which then holds the
// windowed second half. The spectrum is in the order the filterbank makes.
void InverseFilterbank(int32_t blockType, const double* spectrum, double* out, double* overlap);
// The last band that the frame's MAIN or LTP data must reach, or 0.
int32_t ToolBandsNeeded(const AacEncoder& enc, int32_t channel);

// One whole frame; the count pass sets enc.lastFrameBytes.
uint32_t WriteFrame(AacEncoder& enc, BitWriter& writer);

}  // namespace Aac
}  // namespace AudioCodec
}  // namespace Tavemo
