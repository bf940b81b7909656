// The ITU-T G.729 speech decoder (CS-ACELP, 8 kbit/s) with the comfort-noise
// generation of Annex B, in the recommendation's fixed-point arithmetic: one
// 10-ms frame of parameters in, 80 post-filtered samples out.
#pragma once

#include <cstdint>

#include "G729Arith.h"
#include "G729Tables.h"

namespace Tavemo {
namespace AudioCodec {
namespace G729 {

// Frame types of Annex B.
enum FrameType : int16_t { kUntransmitted = 0, kSpeech = 1, kSid = 2 };

// One frame's parameters as the bit stream carries them. Speech: L0..L3 as
// two words (8 and 10 bits), P1, the parity check result (1 = error), C1, S1,
// GA1/GB1, P2, C2, S2, GA2/GB2. Silence descriptor: predictor switch,
// first- and second-stage LSF indices, energy index.
struct FrameParams {
    int16_t erased = 0;  // the frame was lost
    int16_t type = kSpeech;
    int16_t prm[11] = {};
};

constexpr int kSpeechBits = 80;
constexpr int kSidBits = 15;

// Unpacks speech bits (most significant first) into parameters; the parity
// word becomes the parity check result.
void UnpackSpeech(const uint8_t bits[kSpeechBits], FrameParams* out);
// Unpacks the 15 bits of a silence descriptor.
void UnpackSid(const uint8_t bits[kSidBits], FrameParams* out);

class Decoder : private Arith {
public:
    Decoder() { Reset(); }
    void Reset();
    // Decodes one frame into 80 samples.
    void DecodeFrame(const FrameParams& frame, int16_t out[kFrame]);

private:
    static constexpr int kExcHistory = kPitchMax + kInterpolLen;  // 154
    static constexpr int kRes2Memory = kPitchMax + 1 + 8;         // 152
    static constexpr int kRes2Size = kRes2Memory + kSubframe;

    // Synthesis (decoder proper).
    void DecodeSynthesis(int16_t* parm, int16_t voicing, int16_t* synth, int16_t* az, int16_t* t0First,
                         int16_t* vad);
    void DecodeLsp(const int16_t* prm, int16_t* lsp, int16_t erased);
    void ComposeLsf(const int16_t* lspEle, int16_t* lsf, const int16_t (*fg)[kOrder], const int16_t* fgSum);
    void UpdateLsfHistory(const int16_t* lspEle);
    void ExpandLsf(int16_t* buf, int16_t gap);
    void StabiliseLsf(int16_t* buf);
    void LsfToLsp(const int16_t* lsf, int16_t* lsp);
    void LspToLpc(const int16_t* lsp, int16_t* a);
    void LspPolynomial(const int16_t* lsp, int32_t* f);
    void InterpolateLpc(const int16_t* lspOld, const int16_t* lspNew, int16_t* az);
    void DecodeLag(int16_t index, int16_t subframe, int16_t* t0, int16_t* t0Frac);
    void PredictLongTerm(int16_t* exc, int16_t t0, int16_t frac);
    void DecodeCodebook(int16_t sign, int16_t index, int16_t* code);
    void DecodeGain(int16_t index, const int16_t* code, int16_t erased);
    void PredictGain(const int16_t* code, int16_t* gcode0, int16_t* expGcode0);
    void UpdateGain(int32_t gbk12);
    void UpdateGainErased();
    void Synthesise(const int16_t* a, const int16_t* x, int16_t* y, int len, int16_t* mem, bool update);
    void Residual(const int16_t* a, const int16_t* x, int16_t* y, int len);
    void WeightLpc(const int16_t* a, int16_t gamma, int16_t* ap);
    int16_t Random(int16_t* seed);

    // Comfort noise (Annex B).
    void DecodeComfortNoise(const int16_t* parm, int16_t* az);
    void DecodeSidLsp(const int16_t* index, int16_t* lsp);
    int16_t QuantiseSidEnergy();
    void ComfortExcitation(int16_t gain);
    int16_t Gauss(int16_t* seed);
    int16_t SquareRoot(int32_t num);

    // Post-filter and post-processing.
    void PostFilter(int16_t t0, const int16_t* signal, const int16_t* coeff, int16_t* out, int16_t* vo,
                    int16_t vad);
    void LongTermPostFilter(int16_t t0, int16_t* sigIn, int16_t* sigOut, int16_t* vo);
    void SearchDelay(int16_t t0, const int16_t* sigIn, int16_t* ltpdel, int16_t* phase, int16_t* numGltp,
                     int16_t* denGltp, int16_t* shNumGltp, int16_t* shDenGltp, int16_t* yUp, int16_t* offYup);
    void FilterLongTerm(const int16_t* sIn, const int16_t* sLtp, int16_t* sOut, int16_t gain);
    void LongInterpolation(const int16_t* sIn, int16_t ltpdel, int16_t phase, int16_t* yUp, int16_t* num,
                           int16_t* den, int16_t* shNum, int16_t* shDen);
    int16_t SelectLtp(int16_t num1, int16_t den1, int16_t shNum1, int16_t shDen1, int16_t num2, int16_t den2,
                      int16_t shNum2, int16_t shDen2);
    void ShortTermGain(const int16_t* apond1, int16_t* parcor0, int16_t* sig);
    void FirstParcor(const int16_t* h, int16_t* rc0);
    void TiltFilter(const int16_t* sigIn, int16_t* sigOut, int16_t parcor0);
    void ScaleGain(const int16_t* sigIn, int16_t* sigOut);
    void PostProcess(int16_t* signal, int len);

    // Decoder state.
    int16_t m_oldExc[kFrame + kExcHistory];
    int16_t m_lspOld[kOrder];
    int16_t m_memSyn[kOrder];
    int16_t m_sharp;
    int16_t m_oldT0;
    int16_t m_gainCode;
    int16_t m_gainPitch;
    int16_t m_freqPrev[kMaStages][kOrder];
    int16_t m_prevMa;
    int16_t m_prevLsp[kOrder];
    int16_t m_pastQuaEn[4];
    // Annex B state.
    int16_t m_seedFer;
    int16_t m_pastFtyp;
    int16_t m_seed;
    int16_t m_sidSav;
    int16_t m_shSidSav;
    int16_t m_curGain;
    int16_t m_sidGain;
    int16_t m_lspSid[kOrder];
    int16_t m_noiseFg[2][kMaStages][kOrder];
    // Post-filter state.
    int16_t m_apond2[20];
    int16_t m_memStp[kOrder];
    int16_t m_memZero[kOrder];
    int16_t m_res2[kRes2Size];
    int16_t m_gainPrec;
    // Post-processing state (outputs kept in double precision).
    int16_t m_y2Hi, m_y2Lo, m_y1Hi, m_y1Lo, m_x0, m_x1;
    // Frame glue.
    int16_t m_synthBuf[kFrame + kOrder];
    int16_t m_voicing;
};

}  // namespace G729
}  // namespace AudioCodec
}  // namespace Tavemo
