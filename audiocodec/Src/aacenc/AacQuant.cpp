// Quantiser of the AAC encoder: per band an allowed distortion from the
// band's energy and the current quality, an iterative step search in fixed
// point, an energy balance of the scale factors, then codebooks and codewords.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "AacEncInternal.h"
#include "AacFixed.h"

namespace Tavemo {
namespace AudioCodec {
namespace Aac {
namespace {

struct QuantTables {
    int32_t x43[8193];
    int32_t energyScale[144];  // d = -20..123
};

const QuantTables& QTables()
{
    static QuantTables t;
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i <= 8192; ++i)
            t.x43[i] = static_cast<int32_t>(std::pow(static_cast<double>(i), 4.0 / 3.0) * 4096);
        static const int64_t M[4] = {16384, 19484, 23170, 27554};
        for (int d = -20; d <= 123; ++d)
            t.energyScale[d + 20] = d < 0 ? 0 : static_cast<int32_t>(((int64_t{1} << (d >> 2)) * M[d & 3]) / 16384);
    });
    return t;
}

inline int32_t Abs32(int32_t v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }

int32_t DistortionOf(int64_t D, int32_t width)
{
    const double d = D > 0 ? static_cast<double>(D) : 1e-6;
    const double v = 128.0 * std::pow(d / width, -0.666);
    return v > 2e9 ? 2000000000 : static_cast<int32_t>(v);
}

int32_t PowerThreeQuarters(int32_t ax)
{
    const int64_t inner = static_cast<int64_t>(ax) * IsqrtU32(static_cast<uint32_t>(ax));
    if (inner < INT32_MAX)
        return static_cast<int32_t>(IsqrtU32(static_cast<uint32_t>(inner)));
    return static_cast<int32_t>(IsqrtS64(inner));
}

}  // namespace

int32_t Pow43(int32_t i) { return QTables().x43[i < 0 ? 0 : (i > 8192 ? 8192 : i)]; }

int32_t BandEnergyScale(int32_t d)
{
    if (d < -20)
        d = -20;
    if (d > 123)
        d = 123;
    return QTables().energyScale[d + 20];
}

int32_t GlobalThreshold(int32_t quality)
{
    // The rate control keeps the quality within 50..300; the configuration's
    // wider range follows the same curve.
    if (quality < 1)
        quality = 1;
    return 132 * 16384 / quality;
}

int32_t ScalefactorOf(int32_t s)
{
    int16_t e16, f16;
    NaturalLog(s, &e16, &f16);
    int32_t e = e16, f = f16;
    if (f < 28276) {
        f += 4492;
        e -= 14;
    } else {
        f -= 28276;
        e -= 13;
    }
    return ((e * 31515) >> 12) + ((f * 31515) >> 27);
}

void QuantGroup(AacCoder& coder, const int32_t* shortWidths, int32_t numShort, int32_t* spectrum)
{
    int32_t tmp[1024];
    int32_t pos = 0;
    int32_t window = 0;
    for (int32_t g = 0; g < coder.numWindowGroups; ++g) {
        int32_t start = 0;
        for (int32_t b = 0; b < numShort; ++b) {
            for (int32_t w = 0; w < coder.groupLen[g]; ++w)
                for (int32_t i = 0; i < shortWidths[b]; ++i)
                    tmp[pos++] = spectrum[128 * (window + w) + start + i];
            start += shortWidths[b];
        }
        window += coder.groupLen[g];
    }
    while (pos < 1024)
        tmp[pos++] = 0;
    std::memcpy(spectrum, tmp, sizeof tmp);
    int32_t offset = 0;
    int32_t n = 0;
    for (int32_t g = 0; g < coder.numWindowGroups; ++g) {
        for (int32_t b = 0; b < numShort; ++b) {
            coder.sfbOffset[n++] = offset;
            offset += shortWidths[b] * coder.groupLen[g];
        }
    }
    coder.sfbOffset[n] = offset;
    coder.nrOfSfb = n;
    coder.maxSfb = n;
}

void QuantAverageEnergy(AacCoder& coder, const int32_t* spectrum)
{
    const int32_t end = coder.sfbOffset[coder.nrOfSfb];
    int64_t sum = 0;
    int32_t last = 0;
    for (int32_t i = 0; i < end; ++i) {
        if (spectrum[i] != 0) {
            sum += static_cast<int64_t>(spectrum[i]) * spectrum[i];
            last = i;
        }
    }
    coder.lastx = last + 1;
    const __int128 avg = (static_cast<__int128>(sum) * (2048 / coder.lastx)) >> 11;
    coder.avgEnergy = avg > INT64_MAX ? INT64_MAX : static_cast<int64_t>(avg);
}

void Quantise(AacCoder& coder, const int32_t* x, int32_t quality)
{
    const QuantTables& qt = QTables();
    const int32_t nb = coder.nrOfSfb;
    const int32_t* off = coder.sfbOffset;
    const bool eightShort = coder.blockType == AAC_EIGHT_SHORT;
    coder.globalGain = 0;
    for (int32_t b = 0; b < 128; ++b)
        coder.scaleFactor[b] = 0;

    int32_t p[1024];
    int16_t q[1024];
    std::memset(q, 0, sizeof q);
    int32_t nonZero = 0;
    for (int32_t i = 0; i < 1024; ++i) {
        p[i] = PowerThreeQuarters(Abs32(x[i]));
        if (x[i] != 0)
            ++nonZero;
    }
    std::memset(coder.requant, 0, sizeof coder.requant);

    if (nonZero > 0) {
        // Allowed distortion per band (Q7).
        int32_t xmin[128] = {};
        const int32_t G = GlobalThreshold(quality);
        int32_t lastsb = 0;
        for (int32_t b = 0; b < nb; ++b)
            if (off[b] < coder.lastx)
                lastsb = b;
        if (lastsb == 0)
            lastsb = 1;
        for (int32_t b = 0; b < nb && b <= lastsb; ++b) {
            int32_t from = off[b], to = off[b + 1];
            if (!eightShort) {
                int32_t lmax = off[b];
                int32_t best = -1;
                for (int32_t i = off[b]; i < off[b + 1]; ++i) {
                    if (Abs32(x[i]) > best) {
                        best = Abs32(x[i]);
                        lmax = i;
                    }
                }
                from = lmax - 2 < 0 ? 0 : lmax - 2;
                to = lmax + 3 < coder.lastx ? lmax + 3 : coder.lastx;
            }
            const int32_t n = to - from;
            if (n <= 0 || coder.avgEnergy <= 0)
                continue;
            int64_t energy = 0;
            for (int32_t i = from; i < to; ++i)
                energy += static_cast<int64_t>(x[i]) * x[i];
            const int32_t t = 16384 - static_cast<int32_t>((static_cast<int64_t>(from) * 16384) / coder.lastx);
            const int32_t tmp = MulShift14(MulShift14(t, t), t);
            const double ratio = static_cast<double>(energy) / (static_cast<double>(n) * static_cast<double>(coder.avgEnergy));
            double thrD = 16384.0 * std::pow(ratio, 0.4 - 0.1 * b / lastsb);
            if (thrD > 1e15)
                thrD = 1e15;
            const int64_t thr = static_cast<int64_t>(thrD);
            const int64_t den = ((thr * 1434) >> 10) + tmp + 1229;
            const int64_t inv = den > 0 ? (int64_t{1} << 28) / den : 0;
            const int64_t factor = eightShort ? 10650 : 18350;
            xmin[b] = static_cast<int32_t>(((factor * inv) * G) >> 35);
        }

        // Step search per band.
        for (int32_t b = 0; b < nb; ++b) {
            const int32_t start = off[b], end = off[b + 1], width = end - start;
            int32_t maxp = 0;
            for (int32_t i = start; i < end; ++i)
                maxp = p[i] > maxp ? p[i] : maxp;
            if (xmin[b] == 0 || maxp < 10) {
                for (int32_t i = start; i < end; ++i)
                    q[i] = 0;
                coder.scaleFactor[b] = 10;
                continue;
            }
            int32_t s = (1 << 20) / maxp;
            int32_t sf = ScalefactorOf(s);
            for (int32_t i = start; i < end; ++i) {
                p[i] = MulShift6(p[i], s);
                q[i] = static_cast<int16_t>(p[i] >> 14);
            }
            int32_t step = 32, best = 1 << 20, acc = 128;
            double bestDist = 1e50;
            for (int guard = 0; guard < 256; ++guard) {
                int64_t D = 0;
                for (int32_t i = start; i < end; ++i)
                    D += static_cast<int64_t>(q[i]) * q[i];
                const int32_t tmp = DistortionOf(D, width);
                if (std::abs(step) > 6) {
                    const int32_t dd = (tmp / xmin[b]) * 64 - 64;
                    if (std::abs(dd) < std::abs(step)) {
                        step = dd;
                        if (std::abs(dd) < 6)
                            step = dd > 0 ? 6 : -6;
                    }
                }
                if (step > 0) {
                    if (tmp < bestDist) {
                        best = s;
                        bestDist = tmp;
                    } else if (step > 13) {
                        step = 13;
                    }
                } else {
                    best = s;
                    bestDist = tmp;
                }
                const bool dist = tmp > xmin[b];
                int32_t fac;
                if (std::abs(step) >= 6) {
                    if ((dist && step < 0) || (!dist && step > 0))
                        step = -(step >> 1);
                    fac = 128 + step;
                } else if (dist) {
                    fac = 128 + std::abs(step);
                } else {
                    break;
                }
                if (static_cast<int64_t>(fac) * acc >= (int64_t{1} << 27)) {
                    if (s < 1)
                        s = 1;
                    const int32_t g = static_cast<int32_t>((static_cast<int64_t>(best) * 128) / s);
                    for (int32_t i = start; i < end; ++i) {
                        p[i] = MulShift7(p[i], g);
                        q[i] = static_cast<int16_t>(p[i] >> 14);
                    }
                    sf = ScalefactorOf(MulShift7(s, g));
                    break;
                }
                if (sf >= -10)
                    break;
                for (int32_t i = start; i < end; ++i) {
                    p[i] = MulShift7(p[i], fac);
                    q[i] = static_cast<int16_t>(p[i] >> 14);
                }
                acc = MulShift7(acc, fac);
                s = MulShift7(s, fac);
                sf = ScalefactorOf(s);
            }
            // Quantised magnitudes stay within the escape range.
            for (int32_t i = start; i < end; ++i)
                if (q[i] > 8191)
                    q[i] = 8191;
            coder.scaleFactor[b] = sf;
        }

        // Energy balance.
        for (int32_t b = 0; b < nb; ++b) {
            const int32_t qf = BandEnergyScale(coder.globalGain - coder.scaleFactor[b]);
            int64_t en0 = 0;
            int32_t enq = 0;
            for (int32_t i = off[b]; i < off[b + 1]; ++i) {
                if (b == 0 && q[i] == 0)
                    continue;
                en0 += static_cast<int64_t>(x[i]) * x[i];
                const int32_t v = qt.x43[q[i]];
                enq = static_cast<int32_t>(static_cast<uint32_t>(enq) + static_cast<uint32_t>(MulShift24(v, v)));
            }
            if (enq <= 0 || en0 <= 0 || qf <= 0)
                continue;
            int32_t k = 1;
            while (k < 31 && (int64_t{1} << k) < qf)
                ++k;
            const int32_t sh = 31 - k;
            const uint64_t sq = static_cast<uint64_t>(qf) << sh;
            const uint64_t H = (sq * sq) >> 32;
            uint64_t v;
            if (2 * sh > 32)
                v = (H * static_cast<uint64_t>(enq)) >> (2 * sh - 32);
            else
                v = (H * static_cast<uint64_t>(enq)) << (32 - 2 * sh);
            if (v == 0)
                continue;
            const int64_t L = static_cast<int64_t>(std::log(static_cast<double>(v) / static_cast<double>(en0)) * 4096);
            coder.scaleFactor[b] += static_cast<int32_t>((L * 11817 + (int64_t{1} << 23)) >> 24);
        }

        // Requantised spectrum and signs.
        for (int32_t b = 0; b < nb; ++b) {
            const int32_t scale = BandEnergyScale(-coder.scaleFactor[b]);
            for (int32_t i = off[b]; i < off[b + 1]; ++i) {
                coder.requant[i] = MulShift12(qt.x43[q[i]], scale);
                if (x[i] < 0) {
                    q[i] = static_cast<int16_t>(-q[i]);
                    coder.requant[i] = -coder.requant[i];
                }
            }
        }
    }

    ChooseCodebooks(coder, q);

    for (int32_t b = 0; b < nb; ++b)
        if (coder.book[b] != 14 && coder.book[b] != 15)
            coder.scaleFactor[b] = std::min(255, std::max(0, coder.globalGain - coder.scaleFactor[b] + 100));
    coder.globalGain = coder.scaleFactor[0];

    int32_t prev = coder.globalGain, prevIs = 0;
    for (int32_t b = 0; b < nb; ++b) {
        const int32_t book = coder.book[b];
        if (book == 0)
            continue;
        int32_t& sf = coder.scaleFactor[b];
        int32_t& ref = (book == 14 || book == 15) ? prevIs : prev;
        if (sf - ref < -60)
            sf = ref - 60;
        else if (sf - ref > 59)
            sf = ref + 59;
        ref = sf;
    }

    coder.codewordCount = 0;
    int32_t lastBand = 0;
    for (int32_t b = 0; b < nb; ++b) {
        OutputCodewords(coder, coder.book[b], q, off[b], off[b + 1] - off[b]);
        if (coder.book[b] != 0)
            lastBand = b;
    }
    coder.maxSfb = coder.nrOfSfb = lastBand + 1;
}

}  // namespace Aac
}  // namespace AudioCodec
}  // namespace Tavemo
