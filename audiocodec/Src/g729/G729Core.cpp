#include "G729Core.h"

#include <cstring>

#include "AudioCodecLog.h"

namespace Tavemo {
namespace AudioCodec {
namespace G729 {
namespace {

constexpr int16_t kSharpMax = 13017;  // 0.8 in Q14
constexpr int16_t kSharpMin = 3277;   // 0.2 in Q14
constexpr int16_t kLsfLow = 40;       // Q13
constexpr int16_t kLsfHigh = 25681;   // Q13
constexpr int16_t kLsfGap1 = 10;
constexpr int16_t kLsfGap2 = 5;
constexpr int16_t kLsfGap3 = 321;
constexpr int16_t kNoiseSeedStart = 11111;
constexpr int16_t kCngGainOld = 28672;  // 0.875 in Q15
constexpr int16_t kCngGainNew = 4096;   // 0.125 in Q15
constexpr int16_t kCngFrac = 19043;     // (sqrt(40) * 0.5 / 2 - 1) in Q15
constexpr int16_t kCngK0 = 24576;       // (1 - 0.5^2) in Q15
constexpr int16_t kCngMaxGain = 5000;

constexpr int kSpeechFieldBits[11] = {8, 10, 8, 1, 13, 4, 7, 5, 13, 4, 7};
constexpr int kSidFieldBits[4] = {1, 5, 4, 5};

constexpr int16_t kInitialLsp[kOrder] = {30000, 26000, 21000, 15000, 8000, 0, -8000, -15000, -21000, -26000};
constexpr int16_t kInitialSidLsp[kOrder] = {31441, 27566, 21458, 13612, 4663, -4663, -13612, -21458, -27566, -31441};

int16_t ReadField(const uint8_t* bits, int* pos, int count)
{
    int16_t v = 0;
    for (int i = 0; i < count; ++i)
        v = static_cast<int16_t>((v << 1) | (bits[(*pos)++] & 1));
    return v;
}

// 1 when the parity bit does not match the six most significant bits of P1.
int16_t ParityError(int16_t pitchIndex, int16_t parity)
{
    int16_t temp = static_cast<int16_t>(pitchIndex >> 1);
    int16_t sum = 1;
    for (int i = 0; i <= 5; ++i) {
        temp = static_cast<int16_t>(temp >> 1);
        sum = static_cast<int16_t>(sum + (temp & 1));
    }
    return static_cast<int16_t>((sum + parity) & 1);
}

}  // namespace

void UnpackSpeech(const uint8_t bits[kSpeechBits], FrameParams* out)
{
    int pos = 0;
    for (int i = 0; i < 11; ++i)
        out->prm[i] = ReadField(bits, &pos, kSpeechFieldBits[i]);
    out->prm[3] = ParityError(out->prm[2], out->prm[3]);
    out->type = kSpeech;
}

void UnpackSid(const uint8_t bits[kSidBits], FrameParams* out)
{
    int pos = 0;
    for (int i = 0; i < 4; ++i)
        out->prm[i] = ReadField(bits, &pos, kSidFieldBits[i]);
    out->type = kSid;
}

void Decoder::Reset()
{
    overflow = false;
    std::memset(m_oldExc, 0, sizeof m_oldExc);
    std::memset(m_memSyn, 0, sizeof m_memSyn);
    std::memcpy(m_lspOld, kInitialLsp, sizeof m_lspOld);
    m_sharp = kSharpMin;
    m_oldT0 = 60;
    m_gainCode = 0;
    m_gainPitch = 0;
    for (auto& row : m_freqPrev)
        std::memcpy(row, kLsfReset, sizeof row);
    m_prevMa = 0;
    std::memcpy(m_prevLsp, kLsfReset, sizeof m_prevLsp);
    for (int16_t& e : m_pastQuaEn)
        e = -14336;  // -14 dB in Q10

    m_seedFer = 21845;
    m_pastFtyp = kSpeech;
    m_seed = kNoiseSeedStart;
    m_sidSav = 0;
    m_shSidSav = 1;
    m_curGain = 0;
    m_sidGain = kSidGain[0];
    std::memcpy(m_lspSid, kInitialSidLsp, sizeof m_lspSid);
    // The comfort-noise predictors: the speech set of the first mode, and a
    // mix of 0.6 and 0.4 of both speech sets.
    for (int i = 0; i < kMaStages; ++i) {
        for (int j = 0; j < kOrder; ++j) {
            m_noiseFg[0][i][j] = kMaPredictor[0][i][j];
            const int32_t acc = LMac(LMult(kMaPredictor[0][i][j], 19660), kMaPredictor[1][i][j], 13107);
            m_noiseFg[1][i][j] = ExtractHigh(acc);
        }
    }

    std::memset(m_apond2, 0, sizeof m_apond2);
    std::memset(m_memStp, 0, sizeof m_memStp);
    std::memset(m_memZero, 0, sizeof m_memZero);
    std::memset(m_res2, 0, sizeof m_res2);
    m_gainPrec = 16384;
    m_y2Hi = m_y2Lo = m_y1Hi = m_y1Lo = m_x0 = m_x1 = 0;
    std::memset(m_synthBuf, 0, sizeof m_synthBuf);
    m_voicing = 60;
    overflow = false;
}

void Decoder::DecodeFrame(const FrameParams& frame, int16_t out[kFrame])
{
    int16_t parm[13];
    parm[0] = frame.erased;
    parm[1] = frame.type;
    std::memcpy(parm + 2, frame.prm, sizeof frame.prm);
    int16_t* synth = m_synthBuf + kOrder;
    int16_t az[2 * (kOrder + 1)];
    int16_t t0First = 0;
    int16_t vad = 0;
    DecodeSynthesis(parm, m_voicing, synth, az, &t0First, &vad);

    // The voicing handed to the next frame: that of a voiced subframe, if any.
    m_voicing = 0;
    int16_t pst[kFrame];
    for (int i = 0; i < kFrame; i += kSubframe) {
        int16_t subframeVoicing = 0;
        PostFilter(t0First, &synth[i], &az[(i / kSubframe) * (kOrder + 1)], &pst[i], &subframeVoicing, vad);
        if (subframeVoicing != 0)
            m_voicing = subframeVoicing;
    }
    std::memmove(m_synthBuf, m_synthBuf + kFrame, kOrder * sizeof(int16_t));
    PostProcess(pst, kFrame);
    std::memcpy(out, pst, sizeof pst);
}

void Decoder::DecodeSynthesis(int16_t* parm, int16_t voicing, int16_t* synth, int16_t* az, int16_t* t0First,
                              int16_t* vad)
{
    int16_t* exc = m_oldExc + kExcHistory;
    const int16_t bfi = *parm++;
    int16_t ftyp = *parm;
    if (bfi == 1) {
        // A lost frame continues what came before: speech (with its pitch
        // treated as wrong) or comfort noise.
        if (m_pastFtyp == kSpeech) {
            ftyp = kSpeech;
            parm[4] = 1;
        } else {
            ftyp = kUntransmitted;
        }
        *parm = ftyp;
    }
    *vad = ftyp;

    // Runs the synthesis filter of one subframe; an overflow scales the
    // excitation history down by 4 and runs it again.
    const auto synthesise = [&](const int16_t* a, int sub) {
        overflow = false;
        Synthesise(a, &exc[sub], &synth[sub], kSubframe, m_memSyn, false);
        if (overflow) {
            for (int16_t& e : m_oldExc)
                e = Shr(e, 2);
            Synthesise(a, &exc[sub], &synth[sub], kSubframe, m_memSyn, true);
        } else {
            std::memcpy(m_memSyn, &synth[sub + kSubframe - kOrder], kOrder * sizeof(int16_t));
        }
    };

    if (ftyp != kSpeech) {
        DecodeComfortNoise(parm, az);
        for (int sub = 0; sub < kFrame; sub += kSubframe) {
            synthesise(az + (sub / kSubframe) * (kOrder + 1), sub);
            *t0First = m_oldT0;
        }
        m_sharp = kSharpMin;
    } else {
        m_seed = kNoiseSeedStart;
        ++parm;
        int16_t lspNew[kOrder];
        DecodeLsp(parm, lspNew, bfi);
        parm += 2;
        InterpolateLpc(m_lspOld, lspNew, az);
        std::memcpy(m_lspOld, lspNew, sizeof lspNew);

        int16_t t0 = 0;
        int16_t t0Frac = 0;
        for (int sub = 0; sub < kFrame; sub += kSubframe) {
            const int16_t index = *parm++;
            const bool first = sub == 0;
            const int16_t bad = first ? Add(bfi, *parm++) : bfi;
            if (bad == 0) {
                DecodeLag(index, static_cast<int16_t>(sub), &t0, &t0Frac);
                m_oldT0 = t0;
            } else {
                t0 = m_oldT0;
                t0Frac = 0;
                m_oldT0 = Add(m_oldT0, 1);
                if (m_oldT0 > kPitchMax)
                    m_oldT0 = kPitchMax;
            }
            if (first)
                *t0First = t0;

            PredictLongTerm(&exc[sub], t0, t0Frac);

            if (bfi != 0) {
                parm[0] = static_cast<int16_t>(Random(&m_seedFer) & 0x1fff);
                parm[1] = static_cast<int16_t>(Random(&m_seedFer) & 0x000f);
            }
            int16_t code[kSubframe];
            DecodeCodebook(parm[1], parm[0], code);
            parm += 2;
            // Pitch sharpening of the fixed codebook contribution.
            const int16_t sharp = Shl(m_sharp, 1);
            if (t0 < kSubframe) {
                for (int i = t0; i < kSubframe; ++i)
                    code[i] = Add(code[i], Mult(code[i - t0], sharp));
            }

            DecodeGain(*parm++, code, bfi);
            m_sharp = m_gainPitch;
            if (m_sharp > kSharpMax)
                m_sharp = kSharpMax;
            if (m_sharp < kSharpMin)
                m_sharp = kSharpMin;

            int16_t gp = m_gainPitch;
            int16_t gc = m_gainCode;
            if (bfi != 0) {
                // A lost frame keeps only the contribution its voicing suggests.
                if (voicing == 0)
                    gp = 0;
                else
                    gc = 0;
            }
            for (int i = 0; i < kSubframe; ++i) {
                int32_t t = LMult(exc[i + sub], gp);
                t = LMac(t, code[i], gc);
                t = LShl(t, 1);
                exc[i + sub] = Round(t);
            }
            synthesise(az + (sub / kSubframe) * (kOrder + 1), sub);
        }
    }

    // The energy of a received frame's excitation, kept for a silence
    // descriptor that gets lost.
    if (bfi == 0) {
        int32_t energy = 0;
        for (int i = 0; i < kFrame; ++i)
            energy = LMac(energy, exc[i], exc[i]);
        const int16_t sh = NormL(energy);
        m_sidSav = Round(LShl(energy, sh));
        m_shSidSav = Sub(16, sh);
    }
    std::memmove(m_oldExc, m_oldExc + kFrame, kExcHistory * sizeof(int16_t));
    m_pastFtyp = ftyp;
}

void Decoder::DecodeLsp(const int16_t* prm, int16_t* lsp, int16_t erased)
{
    int16_t lsf[kOrder];
    if (erased == 0) {
        const int16_t mode = static_cast<int16_t>((prm[0] >> 7) & 1);
        const int16_t code0 = static_cast<int16_t>(prm[0] & (kStage1Size - 1));
        const int16_t code1 = static_cast<int16_t>((prm[1] >> 5) & (kStage2Size - 1));
        const int16_t code2 = static_cast<int16_t>(prm[1] & (kStage2Size - 1));
        int16_t buf[kOrder];
        for (int j = 0; j < kOrder / 2; ++j)
            buf[j] = Add(kLspCodebook1[code0][j], kLspCodebook2[code1][j]);
        for (int j = kOrder / 2; j < kOrder; ++j)
            buf[j] = Add(kLspCodebook1[code0][j], kLspCodebook2[code2][j]);
        ExpandLsf(buf, kLsfGap1);
        ExpandLsf(buf, kLsfGap2);
        ComposeLsf(buf, lsf, kMaPredictor[mode], kMaPredictorSum[mode]);
        UpdateLsfHistory(buf);
        StabiliseLsf(lsf);
        std::memcpy(m_prevLsp, lsf, sizeof lsf);
        m_prevMa = mode;
    } else {
        // A lost frame repeats the last LSFs; the predictor memory is brought
        // forward with the residual they imply.
        std::memcpy(lsf, m_prevLsp, sizeof lsf);
        int16_t buf[kOrder];
        for (int j = 0; j < kOrder; ++j) {
            int32_t t = DepositHigh(m_prevLsp[j]);
            for (int k = 0; k < kMaStages; ++k)
                t = LMsu(t, m_freqPrev[k][j], kMaPredictor[m_prevMa][k][j]);
            const int16_t temp = ExtractHigh(t);
            t = LMult(temp, kMaPredictorSumInv[m_prevMa][j]);
            buf[j] = ExtractHigh(LShl(t, 3));
        }
        UpdateLsfHistory(buf);
    }
    LsfToLsp(lsf, lsp);
}

void Decoder::ComposeLsf(const int16_t* lspEle, int16_t* lsf, const int16_t (*fg)[kOrder], const int16_t* fgSum)
{
    for (int j = 0; j < kOrder; ++j) {
        int32_t acc = LMult(lspEle[j], fgSum[j]);
        for (int k = 0; k < kMaStages; ++k)
            acc = LMac(acc, m_freqPrev[k][j], fg[k][j]);
        lsf[j] = ExtractHigh(acc);
    }
}

void Decoder::UpdateLsfHistory(const int16_t* lspEle)
{
    for (int k = kMaStages - 1; k > 0; --k)
        std::memcpy(m_freqPrev[k], m_freqPrev[k - 1], sizeof m_freqPrev[k]);
    std::memcpy(m_freqPrev[0], lspEle, sizeof m_freqPrev[0]);
}

void Decoder::ExpandLsf(int16_t* buf, int16_t gap)
{
    for (int j = 1; j < kOrder; ++j) {
        const int16_t diff = Sub(buf[j - 1], buf[j]);
        const int16_t tmp = Shr(Add(diff, gap), 1);
        if (tmp > 0) {
            buf[j - 1] = Sub(buf[j - 1], tmp);
            buf[j] = Add(buf[j], tmp);
        }
    }
}

void Decoder::StabiliseLsf(int16_t* buf)
{
    for (int j = 0; j < kOrder - 1; ++j) {
        if (LSub(buf[j + 1], buf[j]) < 0) {
            const int16_t tmp = buf[j + 1];
            buf[j + 1] = buf[j];
            buf[j] = tmp;
        }
    }
    if (buf[0] < kLsfLow) {
        buf[0] = kLsfLow;
        ReportOutput("lsp_stability warning Low \n");
    }
    for (int j = 0; j < kOrder - 1; ++j) {
        if (LSub(LSub(buf[j + 1], buf[j]), kLsfGap3) < 0)
            buf[j + 1] = Add(buf[j], kLsfGap3);
    }
    if (buf[kOrder - 1] > kLsfHigh) {
        buf[kOrder - 1] = kLsfHigh;
        ReportOutput("lsp_stability warning High \n");
    }
}

void Decoder::LsfToLsp(const int16_t* lsf, int16_t* lsp)
{
    for (int i = 0; i < kOrder; ++i) {
        const int16_t freq = Mult(lsf[i], 20861);  // 1 / (2 pi) in Q17
        int16_t ind = Shr(freq, 8);
        const int16_t offset = static_cast<int16_t>(freq & 0x00ff);
        if (ind > 63)
            ind = 63;
        if (ind < 0)
            ind = 0;  // negative frequencies cannot come out of the stabilised LSFs
        const int32_t t = LMult(kCosSlope[ind], offset);
        lsp[i] = Add(kCosTable[ind], ExtractLow(LShr(t, 13)));
    }
}

void Decoder::LspPolynomial(const int16_t* lsp, int32_t* f)
{
    f[0] = LMult(4096, 2048);
    f[1] = LMsu(0, lsp[0], 512);
    int fi = 2;
    int li = 2;
    for (int i = 2; i <= 5; ++i) {
        f[fi] = f[fi - 2];
        for (int j = 1; j < i; ++j, --fi) {
            int16_t hi;
            int16_t lo;
            LExtract(f[fi - 1], &hi, &lo);
            int32_t t0 = Mpy32x16(hi, lo, lsp[li]);
            t0 = LShl(t0, 1);
            f[fi] = LAdd(f[fi], f[fi - 2]);
            f[fi] = LSub(f[fi], t0);
        }
        f[fi] = LMsu(f[fi], lsp[li], 512);
        fi += i;
        li += 2;
    }
}

void Decoder::LspToLpc(const int16_t* lsp, int16_t* a)
{
    int32_t f1[6];
    int32_t f2[6];
    LspPolynomial(&lsp[0], f1);
    LspPolynomial(&lsp[1], f2);
    for (int i = 5; i > 0; --i) {
        f1[i] = LAdd(f1[i], f1[i - 1]);
        f2[i] = LSub(f2[i], f2[i - 1]);
    }
    a[0] = 4096;
    for (int i = 1, j = 10; i <= 5; ++i, --j) {
        a[i] = ExtractLow(LShrRound(LAdd(f1[i], f2[i]), 13));
        a[j] = ExtractLow(LShrRound(LSub(f1[i], f2[i]), 13));
    }
}

void Decoder::InterpolateLpc(const int16_t* lspOld, const int16_t* lspNew, int16_t* az)
{
    int16_t lsp[kOrder];
    for (int i = 0; i < kOrder; ++i)
        lsp[i] = Add(Shr(lspNew[i], 1), Shr(lspOld[i], 1));
    LspToLpc(lsp, az);
    LspToLpc(lspNew, az + kOrder + 1);
}

void Decoder::DecodeLag(int16_t index, int16_t subframe, int16_t* t0, int16_t* t0Frac)
{
    if (subframe == 0) {
        if (index < 197) {
            *t0 = Add(Mult(Add(index, 2), 10923), 19);
            const int16_t i = Add(Add(*t0, *t0), *t0);
            *t0Frac = Add(Sub(index, i), 58);
        } else {
            *t0 = Sub(index, 112);
            *t0Frac = 0;
        }
        return;
    }
    int16_t t0Min = Sub(*t0, 5);
    if (t0Min < kPitchMin)
        t0Min = kPitchMin;
    int16_t t0Max = Add(t0Min, 9);
    if (t0Max > kPitchMax) {
        t0Max = kPitchMax;
        t0Min = Sub(t0Max, 9);
    }
    int16_t i = Sub(Mult(Add(index, 2), 10923), 1);
    *t0 = Add(i, t0Min);
    i = Add(Add(i, i), i);
    *t0Frac = Sub(Sub(index, 2), i);
}

void Decoder::PredictLongTerm(int16_t* exc, int16_t t0, int16_t frac)
{
    const int16_t* x0 = &exc[-t0];
    frac = Negate(frac);
    if (frac < 0) {
        frac = Add(frac, 3);
        --x0;
    }
    for (int j = 0; j < kSubframe; ++j) {
        const int16_t* x1 = x0++;
        const int16_t* x2 = x0;
        const int16_t* c1 = &kInterp3Long[frac];
        const int16_t* c2 = &kInterp3Long[3 - frac];
        int32_t s = 0;
        for (int i = 0, k = 0; i < 10; ++i, k += 3) {
            s = LMac(s, x1[-i], c1[k]);
            s = LMac(s, x2[i], c2[k]);
        }
        exc[j] = Round(s);
    }
}

void Decoder::DecodeCodebook(int16_t sign, int16_t index, int16_t* code)
{
    int16_t pos[4];
    int16_t i = static_cast<int16_t>(index & 7);
    pos[0] = Add(i, Shl(i, 2));
    index = Shr(index, 3);
    i = static_cast<int16_t>(index & 7);
    pos[1] = Add(Add(i, Shl(i, 2)), 1);
    index = Shr(index, 3);
    i = static_cast<int16_t>(index & 7);
    pos[2] = Add(Add(i, Shl(i, 2)), 2);
    index = Shr(index, 3);
    const int16_t j = static_cast<int16_t>(index & 1);
    index = Shr(index, 1);
    i = static_cast<int16_t>(index & 7);
    pos[3] = Add(Add(Add(i, Shl(i, 2)), 3), j);

    for (int n = 0; n < kSubframe; ++n)
        code[n] = 0;
    for (int n = 0; n < 4; ++n) {
        const int16_t s = static_cast<int16_t>(sign & 1);
        sign = Shr(sign, 1);
        code[pos[n]] = s != 0 ? 8191 : -8192;  // +-1 in Q13
    }
}

void Decoder::DecodeGain(int16_t index, const int16_t* code, int16_t erased)
{
    if (erased != 0) {
        m_gainPitch = Mult(m_gainPitch, 29491);  // x 0.9
        if (m_gainPitch > 29491)
            m_gainPitch = 29491;
        m_gainCode = Mult(m_gainCode, 32111);  // x 0.98
        UpdateGainErased();
        return;
    }
    const int16_t index1 = kGainIndexMap1[Shr(index, 4)];
    const int16_t index2 = kGainIndexMap2[index & 15];
    m_gainPitch = Add(kGainCodebook1[index1][0], kGainCodebook2[index2][0]);

    int16_t gcode0;
    int16_t expGcode0;
    PredictGain(code, &gcode0, &expGcode0);
    const int32_t gbk12 = LAdd(kGainCodebook1[index1][1], kGainCodebook2[index2][1]);  // Q13
    const int16_t tmp = ExtractLow(LShr(gbk12, 1));                                   // Q12
    int32_t acc = LMult(tmp, gcode0);
    acc = LShl(acc, Add(Negate(expGcode0), -12 - 1 + 1 + 16));
    m_gainCode = ExtractHigh(acc);
    UpdateGain(gbk12);
}

void Decoder::PredictGain(const int16_t* code, int16_t* gcode0, int16_t* expGcode0)
{
    int32_t t = 0;
    for (int i = 0; i < kSubframe; ++i)
        t = LMac(t, code[i], code[i]);
    int16_t exp;
    int16_t frac;
    Log2(t, &exp, &frac);
    t = Mpy32x16(exp, frac, -24660);  // -3.0103 in Q13
    t = LMac(t, 32588, 32);           // 127.298 in Q14
    t = LShl(t, 10);
    for (int i = 0; i < 4; ++i)
        t = LMac(t, kGainPredictor[i], m_pastQuaEn[i]);
    *gcode0 = ExtractHigh(t);
    t = LMult(*gcode0, 5439);  // 0.166 in Q15
    t = LShr(t, 8);
    LExtract(t, &exp, &frac);
    *gcode0 = ExtractLow(Pow2(14, frac));
    *expGcode0 = Sub(14, exp);
}

void Decoder::UpdateGain(int32_t gbk12)
{
    for (int i = 3; i > 0; --i)
        m_pastQuaEn[i] = m_pastQuaEn[i - 1];
    int16_t exp;
    int16_t frac;
    Log2(gbk12, &exp, &frac);
    const int32_t acc = LComp(Sub(exp, 13), frac);
    const int16_t tmp = ExtractHigh(LShl(acc, 13));
    m_pastQuaEn[0] = Mult(tmp, 24660);  // 6.0205 in Q12
}

void Decoder::UpdateGainErased()
{
    int32_t t = 0;
    for (int i = 0; i < 4; ++i)
        t = LAdd(t, m_pastQuaEn[i]);
    int16_t average = ExtractLow(LShr(t, 2));
    average = Sub(average, 4096);  // -4 dB in Q10
    if (average < -14336)
        average = -14336;
    for (int i = 3; i > 0; --i)
        m_pastQuaEn[i] = m_pastQuaEn[i - 1];
    m_pastQuaEn[0] = average;
}

void Decoder::Synthesise(const int16_t* a, const int16_t* x, int16_t* y, int len, int16_t* mem, bool update)
{
    int16_t tmp[kOrder + kSubframe];
    std::memcpy(tmp, mem, kOrder * sizeof(int16_t));
    int16_t* yy = tmp + kOrder;
    for (int i = 0; i < len; ++i) {
        int32_t s = LMult(x[i], a[0]);
        for (int j = 1; j <= kOrder; ++j)
            s = LMsu(s, a[j], yy[i - j]);
        s = LShl(s, 3);
        yy[i] = Round(s);
    }
    std::memcpy(y, yy, len * sizeof(int16_t));
    if (update)
        std::memcpy(mem, &y[len - kOrder], kOrder * sizeof(int16_t));
}

void Decoder::Residual(const int16_t* a, const int16_t* x, int16_t* y, int len)
{
    for (int i = 0; i < len; ++i) {
        int32_t s = LMult(x[i], a[0]);
        for (int j = 1; j <= kOrder; ++j)
            s = LMac(s, a[j], x[i - j]);
        s = LShl(s, 3);
        y[i] = Round(s);
    }
}

void Decoder::WeightLpc(const int16_t* a, int16_t gamma, int16_t* ap)
{
    ap[0] = a[0];
    int16_t fac = gamma;
    for (int i = 1; i < kOrder; ++i) {
        ap[i] = Round(LMult(a[i], fac));
        fac = Round(LMult(fac, gamma));
    }
    ap[kOrder] = Round(LMult(a[kOrder], fac));
}

int16_t Decoder::Random(int16_t* seed)
{
    *seed = ExtractLow(LAdd(LShr(LMult(*seed, 31821), 1), 13849));
    return *seed;
}

// Annex B: comfort noise for silence descriptors and untransmitted frames.
void Decoder::DecodeComfortNoise(const int16_t* parm, int16_t* az)
{
    const int16_t dif = Sub(m_pastFtyp, 1);
    if (parm[0] != 0) {
        m_sidGain = kSidGain[parm[4] & 31];
        DecodeSidLsp(&parm[1], m_lspSid);
    } else if (dif == 0) {
        // The first descriptor after speech was lost: its energy is
        // estimated from the last speech frame.
        m_sidGain = kSidGain[QuantiseSidEnergy()];
    }
    if (dif == 0) {
        m_curGain = m_sidGain;
    } else {
        m_curGain = MultRound(m_curGain, kCngGainOld);
        m_curGain = Add(m_curGain, MultRound(m_sidGain, kCngGainNew));
    }
    ComfortExcitation(m_curGain);
    InterpolateLpc(m_lspOld, m_lspSid, az);
    std::memcpy(m_lspOld, m_lspSid, sizeof m_lspOld);
}

void Decoder::DecodeSidLsp(const int16_t* index, int16_t* lsp)
{
    const int16_t sw = static_cast<int16_t>(index[0] & 1);
    int16_t buf[kOrder];
    std::memcpy(buf, kLspCodebook1[kNoiseStage1[index[1] & 31]], sizeof buf);
    for (int i = 0; i < kOrder / 2; ++i)
        buf[i] = Add(buf[i], kLspCodebook2[kNoiseStage2[0][index[2] & 15]][i]);
    for (int i = kOrder / 2; i < kOrder; ++i)
        buf[i] = Add(buf[i], kLspCodebook2[kNoiseStage2[1][index[2] & 15]][i]);
    // At least 10 (Q13) between neighbours.
    for (int j = 1; j < kOrder; ++j) {
        int32_t acc = LMult(buf[j - 1], 16384);
        acc = LMac(acc, buf[j], -16384);
        acc = LMac(acc, 10, 16384);
        const int16_t k = ExtractHigh(acc);
        if (k > 0) {
            buf[j - 1] = Sub(buf[j - 1], k);
            buf[j] = Add(buf[j], k);
        }
    }
    int16_t lsf[kOrder];
    ComposeLsf(buf, lsf, m_noiseFg[sw], kNoiseMaSum[sw]);
    UpdateLsfHistory(buf);
    StabiliseLsf(lsf);
    LsfToLsp(lsf, lsp);
}

int16_t Decoder::QuantiseSidEnergy()
{
    int32_t acc = LShl(m_sidSav, m_shSidSav);
    int16_t hi;
    int16_t lo;
    LExtract(acc, &hi, &lo);
    const int32_t x = Mpy32x16(hi, lo, kSidEnergyFactor);
    int16_t exp;
    int16_t frac;
    Log2(x, &exp, &frac);
    int16_t e = Shl(exp, 10);
    e = Add(e, MultRound(frac, 1024));  // 2^10 log2(x)
    if (Sub(e, -2721) <= 0)
        return 0;
    if (Sub(e, 22111) > 0)
        return 31;
    if (Sub(e, 4762) <= 0) {
        e = Add(e, 3401);
        int16_t index = Mult(e, 24);
        if (index < 1)
            index = 1;
        return index;
    }
    e = Sub(e, 340);
    int16_t index = Sub(Shr(Mult(e, 193), 2), 1);
    if (index < 6)
        index = 6;
    return index;
}

void Decoder::ComfortExcitation(int16_t gain)
{
    int16_t* exc = m_oldExc + kExcHistory;
    if (gain == 0) {
        for (int i = 0; i < kFrame; ++i)
            exc[i] = 0;
        return;
    }
    int16_t* cur = exc;
    for (int sub = 0; sub < kFrame; sub += kSubframe, cur += kSubframe) {
        // Random adaptive and fixed codebook parameters.
        int16_t t1 = Random(&m_seed);
        int16_t frac = Sub(static_cast<int16_t>(t1 & 3), 1);
        if (frac == 2)
            frac = 0;
        t1 = Shr(t1, 2);
        const int16_t t0 = Add(static_cast<int16_t>(t1 & 0x3F), 40);
        t1 = Shr(t1, 6);
        int16_t t2 = static_cast<int16_t>(t1 & 7);
        int16_t pos[4];
        int16_t sign[4];
        pos[0] = Add(Shl(t2, 2), t2);
        t1 = Shr(t1, 3);
        sign[0] = static_cast<int16_t>(t1 & 1);
        t1 = Shr(t1, 1);
        t2 = static_cast<int16_t>(t1 & 7);
        t2 = Add(Shl(t2, 2), t2);
        pos[1] = Add(t2, 1);
        t1 = Shr(t1, 3);
        sign[1] = static_cast<int16_t>(t1 & 1);
        t1 = Random(&m_seed);
        t2 = static_cast<int16_t>(t1 & 7);
        t2 = Add(Shl(t2, 2), t2);
        pos[2] = Add(t2, 2);
        t1 = Shr(t1, 3);
        sign[2] = static_cast<int16_t>(t1 & 1);
        t1 = Shr(t1, 1);
        t2 = static_cast<int16_t>(t1 & 0xF);
        pos[3] = Add(static_cast<int16_t>(t2 & 1), 3);
        t2 = static_cast<int16_t>(Shr(t2, 1) & 7);
        t2 = Add(Shl(t2, 2), t2);
        pos[3] = Add(pos[3], t2);
        t1 = Shr(t1, 4);
        sign[3] = static_cast<int16_t>(t1 & 1);
        const int16_t gp = static_cast<int16_t>(Random(&m_seed) & 0x1FFF);  // < 0.5 in Q14
        const int16_t gp2 = Shl(gp, 1);

        // Gaussian excitation scaled to the target gain.
        int16_t excg[kSubframe];
        int32_t acc = 0;
        for (int i = 0; i < kSubframe; ++i) {
            const int16_t g = Gauss(&m_seed);
            acc = LMac(acc, g, g);
            excg[i] = g;
        }
        acc = InvSqrt(LShr(acc, 1));
        int16_t hi;
        int16_t lo;
        LExtract(acc, &hi, &lo);
        int16_t temp = MultRound(gain, kCngFrac);
        temp = Add(gain, temp);
        acc = Mpy32x16(hi, lo, temp);
        int16_t sh = NormL(acc);
        temp = ExtractHigh(LShl(acc, sh));
        sh = Sub(sh, 14);
        for (int i = 0; i < kSubframe; ++i)
            excg[i] = ShrRound(MultRound(excg[i], temp), sh);

        // Adaptive excitation plus the Gaussian one.
        PredictLongTerm(cur, t0, frac);
        int16_t max = 0;
        for (int i = 0; i < kSubframe; ++i) {
            int16_t v = MultRound(cur[i], gp2);
            v = Add(v, excg[i]);
            cur[i] = v;
            v = Abs(v);
            if (v > max)
                max = v;
        }
        if (max == 0) {
            sh = 0;
        } else {
            sh = Sub(3, NormS(max));
            if (sh <= 0)
                sh = 0;
        }
        int16_t excs[kSubframe];
        for (int i = 0; i < kSubframe; ++i)
            excs[i] = Shr(cur[i], sh);

        // Fixed codebook gain: root of 4x^2 + 2bx + c.
        int32_t energy = 0;
        for (int i = 0; i < kSubframe; ++i)
            energy = LMac(energy, excs[i], excs[i]);
        int16_t inter = 0;
        for (int i = 0; i < 4; ++i)
            inter = sign[i] == 0 ? Sub(inter, excs[pos[i]]) : Add(inter, excs[pos[i]]);
        acc = LMult(gain, kSubframe);
        acc = LShr(acc, 6);
        temp = ExtractLow(acc);
        const int32_t k = LMult(gain, temp);
        temp = Add(1, Shl(sh, 1));
        acc = LShr(k, temp);
        acc = LSub(acc, energy);
        inter = Shr(inter, 1);
        acc = LMac(acc, inter, inter);
        sh = Add(sh, 1);
        if (acc < 0) {
            // No real root: the adaptive part is dropped.
            std::memcpy(cur, excg, sizeof excg);
            temp = static_cast<int16_t>(Abs(excg[pos[0]]) | Abs(excg[pos[1]]));
            const int16_t t3 = static_cast<int16_t>(Abs(excg[pos[2]]) | Abs(excg[pos[3]]));
            temp = static_cast<int16_t>(temp | t3);
            sh = (temp & 0x4000) == 0 ? 1 : 2;
            inter = 0;
            for (int i = 0; i < 4; ++i) {
                const int16_t v = Shr(excg[pos[i]], sh);
                inter = sign[i] == 0 ? Sub(inter, v) : Add(inter, v);
            }
            LExtract(k, &hi, &lo);
            acc = Mpy32x16(hi, lo, kCngK0);
            temp = Sub(Shl(sh, 1), 1);
            acc = LShr(acc, temp);
            acc = LMac(acc, inter, inter);
        }
        const int16_t root = SquareRoot(acc);
        int16_t x1 = Sub(root, inter);
        const int16_t x2 = Negate(Add(inter, root));
        if (Abs(x2) < Abs(x1))
            x1 = x2;
        temp = Sub(2, sh);
        int16_t g = ShrRound(x1, temp);
        if (g >= 0) {
            if (g > kCngMaxGain)
                g = kCngMaxGain;
        } else if (Add(g, kCngMaxGain) < 0) {
            g = Negate(kCngMaxGain);
        }
        for (int i = 0; i < 4; ++i)
            cur[pos[i]] = sign[i] != 0 ? Add(cur[pos[i]], g) : Sub(cur[pos[i]], g);
    }
}

int16_t Decoder::Gauss(int16_t* seed)
{
    int32_t acc = 0;
    for (int i = 0; i < 12; ++i)
        acc = LAdd(acc, Random(seed));
    return ExtractLow(LShr(acc, 7));
}

// sqrt(num / 2)
int16_t Decoder::SquareRoot(int32_t num)
{
    int16_t rez = 0;
    int16_t exp = 0x4000;
    for (int i = 0; i < 14; ++i) {
        const int32_t acc = LMult(Add(rez, exp), Add(rez, exp));
        if (LSub(num, acc) >= 0)
            rez = Add(rez, exp);
        exp = Shr(exp, 1);
    }
    return rez;
}

}  // namespace G729
}  // namespace AudioCodec
}  // namespace Tavemo
