#include "G726Core.h"

namespace Tavemo {
namespace AudioCodec {
namespace G726 {
namespace {

// Per-rate tables of ITU-T G.726, indexed by the magnitude |I| of the code
// word (the negative code words mirror the positive ones). DQLN is the
// quantiser's output in the log domain (12-bit two's complement, 2048 standing
// for minus infinity), W the step-size multiplier, F the speed-control input.
struct RateTables {
    int bits;
    int levels;                 // magnitudes per sign
    const int32_t* dqln;
    const int32_t* w;
    const int32_t* f;
    const int32_t* decision;    // quantiser decision levels (levels - 1 of them)
    int32_t leakShift;          // leak of the zero coefficients: 2^-8, or 2^-9 at 40 kbit/s
};

constexpr int32_t kDqln16[] = {116, 365};
constexpr int32_t kW16[] = {-22, 439};
constexpr int32_t kF16[] = {0, 7};
constexpr int32_t kDec16[] = {261};

constexpr int32_t kDqln24[] = {2048, 135, 273, 373};
constexpr int32_t kW24[] = {-4, 30, 137, 582};
constexpr int32_t kF24[] = {0, 1, 2, 7};
constexpr int32_t kDec24[] = {8, 218, 331};

constexpr int32_t kDqln32[] = {2048, 4, 135, 213, 273, 323, 373, 425};
constexpr int32_t kW32[] = {-12, 18, 41, 64, 112, 198, 355, 1122};
constexpr int32_t kF32[] = {0, 0, 0, 1, 1, 1, 3, 7};
constexpr int32_t kDec32[] = {-124, 80, 178, 246, 300, 349, 400};

constexpr int32_t kDqln40[] = {2048, 4096 - 66, 28, 104, 169, 224, 274, 318, 358, 395, 429, 459, 488, 514, 539, 566};
constexpr int32_t kW40[] = {14, 14, 24, 39, 40, 41, 58, 100, 141, 179, 219, 280, 358, 440, 529, 696};
constexpr int32_t kF40[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 6};
constexpr int32_t kDec40[] = {-122, -16, 68, 139, 198, 250, 298, 339, 378, 413, 445, 475, 502, 528, 553};

constexpr RateTables kRates[] = {
    {2, 2, kDqln16, kW16, kF16, kDec16, 8},
    {3, 4, kDqln24, kW24, kF24, kDec24, 8},
    {4, 8, kDqln32, kW32, kF32, kDec32, 8},
    {5, 16, kDqln40, kW40, kF40, kDec40, 9},
};

const RateTables& TablesFor(int bits)
{
    if (bits < 2)
        bits = 2;
    if (bits > 5)
        bits = 5;
    return kRates[bits - 2];
}

// Number of significant bits of a non-negative value (0 for 0).
int32_t SignificantBits(int32_t v)
{
    int32_t n = 0;
    while (v > 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

// FLOATA / FLOATB: 16-bit value (sign and 15-bit magnitude) to the 11-bit
// floating format: sign, 4-bit exponent, 6-bit mantissa.
int32_t ToFloat(int32_t sign, int32_t mag)
{
    const int32_t exp = SignificantBits(mag);
    const int32_t mant = mag ? (mag << 6) >> exp : 1 << 5;
    return (sign << 10) + (exp << 6) + mant;
}

// FMULT: 16-bit coefficient times an 11-bit floating value, as a 16-bit two's
// complement product.
int32_t FloatMultiply(int32_t an, int32_t srn)
{
    const int32_t ans = (an >> 15) & 1;
    const int32_t anmag = ans ? (16384 - (an >> 2)) & 8191 : an >> 2;
    const int32_t anexp = SignificantBits(anmag);
    const int32_t anmant = anmag == 0 ? 32 : (anmag << 6) >> anexp;
    const int32_t srs = srn >> 10;
    const int32_t srexp = (srn >> 6) & 15;
    const int32_t srmant = srn & 63;
    const int32_t was = srs ^ ans;
    const int32_t waexp = srexp + anexp;
    const int32_t wamant = ((srmant * anmant) + 48) >> 4;
    int32_t wamag;
    if (waexp <= 26) {
        const int32_t shift = 26 - waexp;
        wamag = shift >= 31 ? 0 : (wamant << 7) >> shift;
    } else {
        wamag = ((wamant << 7) << (waexp - 26)) & 32767;
    }
    return was ? (65536 - wamag) & 65535 : wamag;
}

// 16-bit two's complement (held in 0..65535) to a signed value.
int32_t Signed16(int32_t v) { return v >= 32768 ? v - 65536 : v; }

}  // namespace

void Reset(State* s)
{
    *s = State{};
    s->yl = 34816;
    s->yu = 544;
    for (int32_t& v : s->dq)
        v = 32;
    for (int32_t& v : s->sr)
        v = 32;
}

Step Decode(State* s, int bits, int code)
{
    const RateTables& t = TablesFor(bits);
    const int32_t mask = (1 << t.bits) - 1;
    const int32_t i = code & mask;
    const int32_t is = i >> (t.bits - 1);
    const int32_t im = is ? mask - i : i;  // magnitude index |I|

    // FMULT and ACCUM: signal estimate from the two poles and six zeros.
    int32_t sezi = 0;
    for (int k = 0; k < 6; ++k)
        sezi += FloatMultiply(s->b[k], s->dq[k]);
    sezi &= 65535;
    const int32_t sei = (sezi + FloatMultiply(s->a[1], s->sr[1]) + FloatMultiply(s->a[0], s->sr[0])) & 65535;
    const int32_t sez = sezi >> 1;
    const int32_t se = sei >> 1;

    // LIMA and MIX: step size from the fast and slow factors.
    const int32_t al = s->ap >= 256 ? 64 : s->ap >> 2;
    const int32_t ylShift = s->yl >> 6;
    const int32_t dif = (s->yu + 16384 - ylShift) & 16383;
    const int32_t difs = dif >> 13;
    const int32_t difm = difs ? (16384 - dif) & 8191 : dif;
    const int32_t prodm = (difm * al) >> 6;
    const int32_t prod = difs ? (16384 - prodm) & 16383 : prodm;
    const int32_t y = (ylShift + prod) & 8191;

    // RECONST, ADDA, ANTILOG: quantised difference, sign and 15-bit magnitude.
    const int32_t dqln = t.dqln[im];
    const int32_t dql = (dqln + (y >> 2)) & 4095;
    const int32_t ds = dql >> 11;
    const int32_t dex = (dql >> 7) & 15;
    const int32_t dqt = 128 + (dql & 127);
    const int32_t dqmag = ds ? 0 : (dqt << 7) >> (14 - dex);
    const int32_t dqs = is;

    // ADDB: reconstructed signal.
    const int32_t dqi = dqs ? (65536 - dqmag) & 65535 : dqmag;
    const int32_t seExt = (se >> 14) ? se + 32768 : se;
    const int32_t sr = (dqi + seExt) & 65535;

    // ADDC: sign of the partial signal.
    const int32_t sezExt = (sez >> 14) ? sez + 32768 : sez;
    const int32_t dqsez = (dqi + sezExt) & 65535;
    const int32_t pk0 = dqsez >> 15;
    const int32_t sigpk = dqsez == 0 ? 1 : 0;

    // TRANS: transition detector, from the delayed tone flag and slow step size.
    const int32_t ylint = s->yl >> 15;
    const int32_t ylfrac = (s->yl >> 10) & 31;
    const int32_t thr1 = (32 + ylfrac) << ylint;
    const int32_t thr2 = ylint > 9 ? 31 << 10 : thr1;
    const int32_t dqthr = (thr2 + (thr2 >> 1)) >> 1;
    const int32_t tr = (dqmag > dqthr && s->td == 1) ? 1 : 0;

    // UPA2 and LIMC: second pole.
    const int32_t pks1 = pk0 ^ s->pk[0];
    const int32_t pks2 = pk0 ^ s->pk[1];
    const int32_t uga2a = pks2 ? 114688 : 16384;
    const int32_t a1 = s->a[0];
    const int32_t a1s = a1 >> 15;
    int32_t fa1;
    if (a1s == 0)
        fa1 = a1 <= 8191 ? a1 << 2 : 8191 << 2;
    else
        fa1 = a1 >= 57345 ? (a1 << 2) & 131071 : 24577 << 2;
    const int32_t fa = pks1 ? fa1 : (131072 - fa1) & 131071;
    const int32_t uga2b = (uga2a + fa) & 131071;
    const int32_t uga2s = uga2b >> 16;
    int32_t uga2;
    if (sigpk == 1)
        uga2 = 0;
    else
        uga2 = uga2s ? (uga2b >> 7) + 64512 : uga2b >> 7;
    const int32_t a2 = s->a[1];
    const int32_t a2s = a2 >> 15;
    const int32_t ula2 = a2s ? (65536 - ((a2 >> 7) + 65024)) & 65535 : (65536 - (a2 >> 7)) & 65535;
    const int32_t ua2 = (uga2 + ula2) & 65535;
    const int32_t a2t = (a2 + ua2) & 65535;
    int32_t a2p = Signed16(a2t);
    if (a2p > 12288)
        a2p = 12288;
    if (a2p < -12288)
        a2p = -12288;

    // UPA1 and LIMD: first pole, bounded by the new second pole.
    int32_t uga1;
    if (sigpk == 1)
        uga1 = 0;
    else
        uga1 = pks1 ? 65344 : 192;
    const int32_t ula1 = a1s ? (65536 - ((a1 >> 8) + 65280)) & 65535 : (65536 - (a1 >> 8)) & 65535;
    const int32_t ua1 = (uga1 + ula1) & 65535;
    const int32_t a1t = (a1 + ua1) & 65535;
    const int32_t a1ul = 15360 - a2p;
    const int32_t a1ll = a2p - 15360;
    int32_t a1p = Signed16(a1t);
    if (a1p > a1ul)
        a1p = a1ul;
    if (a1p < a1ll)
        a1p = a1ll;

    // UPB: zeros.
    int32_t bp[6];
    for (int k = 0; k < 6; ++k) {
        const int32_t bk = s->b[k];
        const int32_t dqks = s->dq[k] >> 10;
        int32_t ugb = 0;
        if (dqmag != 0)
            ugb = (dqs ^ dqks) ? 65408 : 128;
        const int32_t bs = bk >> 15;
        const int32_t lead = bk >> t.leakShift;
        const int32_t ext = bs ? (65536 - (65536 >> t.leakShift)) : 0;
        const int32_t ulb = (65536 - (lead + ext)) & 65535;
        bp[k] = (bk + ugb + ulb) & 65535;
    }

    // TONE: partial-band signal (strongly negative second pole).
    const int32_t a2pu = a2p & 65535;
    const int32_t tdp = (a2pu >= 32768 && a2pu < 53760) ? 1 : 0;

    // FUNCTW, FILTD, LIMB, FILTE: step sizes.
    const int32_t wi = t.w[im] & 4095;
    const int32_t difd = ((wi << 5) + 131072 - y) & 131071;
    const int32_t difds = difd >> 16;
    const int32_t difsx = difds ? (difd >> 5) + 4096 : difd >> 5;
    const int32_t yut = (y + difsx) & 8191;
    const int32_t geul = ((yut + 11264) & 16383) >> 13;
    const int32_t gell = ((yut + 15840) & 16383) >> 13;
    int32_t yup;
    if (gell == 1)
        yup = 544;
    else if (geul == 0)
        yup = 5120;
    else
        yup = yut;
    const int32_t dife = (yup + ((1048576 - s->yl) >> 6)) & 16383;
    const int32_t difes = dife >> 13;
    const int32_t difesx = difes ? dife + 507904 : dife;
    const int32_t ylp = (s->yl + difesx) & 524287;

    // FUNCTF, FILTA, FILTB, SUBTC, FILTC, TRIGA: speed control.
    const int32_t fi = t.f[im];
    const int32_t difa = ((fi << 9) + 8192 - s->dms) & 8191;
    const int32_t difas = difa >> 12;
    const int32_t difasx = difas ? (difa >> 5) + 3840 : difa >> 5;
    const int32_t dmsp = (difasx + s->dms) & 4095;
    const int32_t difb = ((fi << 11) + 32768 - s->dml) & 32767;
    const int32_t difbs = difb >> 14;
    const int32_t difbsx = difbs ? (difb >> 7) + 16128 : difb >> 7;
    const int32_t dmlp = (difbsx + s->dml) & 16383;
    const int32_t difc = ((dmsp << 2) + 32768 - dmlp) & 32767;
    const int32_t difcs = difc >> 14;
    const int32_t difcm = difcs ? (32768 - difc) & 16383 : difc;
    const int32_t dthr = dmlp >> 3;
    const int32_t ax = (y >= 1536 && difcm < dthr && tdp == 0) ? 0 : 1;
    const int32_t diff = ((ax << 9) + 2048 - s->ap) & 2047;
    const int32_t diffs = diff >> 10;
    const int32_t diffsx = diffs ? (diff >> 4) + 896 : diff >> 4;
    const int32_t app = (diffsx + s->ap) & 1023;

    // DELAY and TRIGB: the new state; a transition resets the predictor.
    for (int k = 5; k > 0; --k)
        s->dq[k] = s->dq[k - 1];
    s->dq[0] = ToFloat(dqs, dqmag);
    s->sr[1] = s->sr[0];
    {
        const int32_t srs = sr >> 15;
        const int32_t srmag = srs ? (65536 - sr) & 32767 : sr;
        s->sr[0] = ToFloat(srs, srmag);
    }
    s->pk[1] = s->pk[0];
    s->pk[0] = pk0;
    s->yu = yup;
    s->yl = ylp;
    s->dms = dmsp;
    s->dml = dmlp;
    s->ap = tr ? 256 : app;
    s->td = tr ? 0 : tdp;
    if (tr) {
        s->a[0] = s->a[1] = 0;
        for (int32_t& v : s->b)
            v = 0;
    } else {
        s->a[0] = a1p & 65535;
        s->a[1] = a2p & 65535;
        for (int k = 0; k < 6; ++k)
            s->b[k] = bp[k];
    }
    return Step{Signed16(sr), se >= 16384 ? se - 32768 : se, y};
}

int Quantize(int bits, int32_t d, int32_t y)
{
    const RateTables& t = TablesFor(bits);
    const int32_t du = d & 65535;
    const int32_t ds = du >> 15;
    const int32_t dqm = ds ? (65536 - du) & 32767 : du;
    const int32_t exp = dqm ? SignificantBits(dqm) - 1 : 0;
    const int32_t mant = ((dqm << 7) >> exp) & 127;
    const int32_t dl = (exp << 7) + mant;
    const int32_t dln = (dl + 4096 - (y >> 2)) & 4095;
    const int32_t dlnSigned = dln >= 2048 ? dln - 4096 : dln;
    int32_t im = 0;
    while (im < t.levels - 1 && dlnSigned >= t.decision[im])
        ++im;
    const int32_t mask = (1 << t.bits) - 1;
    if (ds)
        return mask - im;
    // The all-zero code word is not sent where the rate has a "minus
    // infinity" level: that level goes out with the negative sign.
    if (im == 0 && t.bits > 2)
        return mask;
    return im;
}

}  // namespace G726
}  // namespace AudioCodec
}  // namespace Tavemo
