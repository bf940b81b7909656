// Noiseless coding and bitstream of the AAC encoder: codebook choice per
// band, codewords, section and scalefactor data, the syntax elements, and the
// ADTS header. Every frame is counted first (for the header's length) and
// then written.
#include <cstring>

#include "AacEncInternal.h"
#include "AacHuffTables.h"

namespace Tavemo {
namespace AudioCodec {
namespace Aac {
namespace {

inline int32_t AbsQ(int16_t v) { return v < 0 ? -v : v; }

int32_t EscapeBits(int32_t m)
{
    if (m < 16)
        return 0;
    int32_t n = 0;
    while ((m >> (n + 5)) != 0)
        ++n;  // n = floor(log2 m) - 4
    return 2 * n + 5;
}

// Index of one tuple in the book and the count of its sign bits.
int32_t TupleIndex(int32_t book, const int16_t* v, int32_t* signs)
{
    const HuffBook& hb = kSpectralBooks[book];
    const int32_t dim = book <= 4 ? 4 : 2;
    int32_t idx = 0;
    *signs = 0;
    for (int32_t k = 0; k < dim; ++k) {
        int32_t val = v[k];
        if (hb.unsignedValues) {
            if (val != 0)
                ++*signs;
            val = AbsQ(static_cast<int16_t>(val));
            if (book == 11 && val > 16)
                val = 16;
        } else {
            val += hb.modulo / 2;
        }
        idx = idx * hb.modulo + val;
    }
    return idx;
}

}  // namespace

int32_t BookBits(int32_t book, const int16_t* q, int32_t offset, int32_t length)
{
    if (book == 0 || book >= 12)
        return 0;
    const HuffBook& hb = kSpectralBooks[book];
    const int32_t dim = book <= 4 ? 4 : 2;
    int32_t bits = 0;
    for (int32_t i = offset; i < offset + length; i += dim) {
        int32_t signs;
        const int32_t idx = TupleIndex(book, q + i, &signs);
        bits += hb.codewords[idx].length + signs;
        if (book == 11)
            for (int32_t k = 0; k < dim; ++k)
                bits += EscapeBits(AbsQ(q[i + k]));
    }
    return bits;
}

int32_t ChooseCodebooks(AacCoder& coder, const int16_t* q)
{
    int32_t total = 0;
    for (int32_t b = 0; b < coder.nrOfSfb; ++b) {
        if (coder.book[b] == 14 || coder.book[b] == 15)
            continue;
        const int32_t off = coder.sfbOffset[b], len = coder.sfbOffset[b + 1] - off;
        int32_t mx = 0;
        for (int32_t i = off; i < off + len; ++i)
            mx = AbsQ(q[i]) > mx ? AbsQ(q[i]) : mx;
        static const int32_t kNone[] = {0};
        int32_t cands[3];
        int32_t n;
        if (mx == 0) {
            coder.book[b] = 0;
            continue;
        } else if (mx == 1) {
            cands[0] = 1, cands[1] = 2, cands[2] = 3, n = 3;
        } else if (mx == 2) {
            cands[0] = 3, cands[1] = 4, cands[2] = 5, n = 3;
        } else if (mx <= 4) {
            cands[0] = 5, cands[1] = 6, cands[2] = 7, n = 3;
        } else if (mx <= 7) {
            cands[0] = 7, cands[1] = 8, cands[2] = 9, n = 3;
        } else if (mx <= 12) {
            cands[0] = 9, cands[1] = 10, n = 2;
        } else {
            cands[0] = 11, n = 1;
        }
        (void)kNone;
        int32_t bestBook = cands[0];
        int32_t bestBits = BookBits(cands[0], q, off, len);
        for (int32_t k = 1; k < n; ++k) {
            const int32_t bits = BookBits(cands[k], q, off, len);
            if (bits < bestBits) {
                bestBits = bits;
                bestBook = cands[k];
            }
        }
        coder.book[b] = bestBook;
        total += bestBits;
    }
    return total;
}

void OutputCodewords(AacCoder& coder, int32_t book, const int16_t* q, int32_t offset, int32_t length)
{
    auto push = [&coder](uint32_t value, int32_t bits) {
        if (coder.codewordCount < kAacMaxCodewords) {
            coder.codewords[coder.codewordCount] = value;
            coder.lengths[coder.codewordCount] = bits;
            ++coder.codewordCount;
        }
    };
    if (book == 0 || book == 14 || book == 15 || book >= 12) {
        push(0, 0);
        return;
    }
    const HuffBook& hb = kSpectralBooks[book];
    const int32_t dim = book <= 4 ? 4 : 2;
    for (int32_t i = offset; i < offset + length; i += dim) {
        int32_t signs;
        const int32_t idx = TupleIndex(book, q + i, &signs);
        push(hb.codewords[idx].code, hb.codewords[idx].length);
        if (hb.unsignedValues) {
            uint32_t signBits = 0;
            for (int32_t k = 0; k < dim; ++k)
                if (q[i + k] != 0)
                    signBits = (signBits << 1) | (q[i + k] < 0 ? 1u : 0u);
            if (signs > 0)
                push(signBits, signs);
        }
        if (book == 11) {
            for (int32_t k = 0; k < dim; ++k) {
                const int32_t m = AbsQ(q[i + k]);
                if (m < 16)
                    continue;
                int32_t n = 0;
                while ((m >> (n + 5)) != 0)
                    ++n;
                // n ones, a zero, then n + 4 bits of m - 2^(n + 4).
                const uint32_t prefix = ((1u << n) - 1) << 1;
                push(prefix, n + 1);
                push(static_cast<uint32_t>(m - (1 << (n + 4))), n + 4);
            }
        }
    }
}

BitWriter::BitWriter(uint8_t* buffer, uint32_t size, bool counting) : m_buffer(buffer), m_size(size), m_counting(counting)
{
    if (!m_counting && m_buffer && m_size > 0)
        std::memset(m_buffer, 0, m_size);
}

void BitWriter::Put(uint32_t value, int32_t bits)
{
    if (bits <= 0)
        return;
    if (!m_counting) {
        for (int32_t i = bits - 1; i >= 0; --i) {
            const uint32_t byte = (m_bits + static_cast<uint32_t>(bits - 1 - i)) >> 3;
            if (byte >= m_size) {
                // Nothing past the end of the buffer is ever written.
                m_overflow = true;
                break;
            }
            if ((value >> i) & 1u)
                m_buffer[byte] |= static_cast<uint8_t>(0x80u >> ((m_bits + static_cast<uint32_t>(bits - 1 - i)) & 7));
        }
    }
    m_bits += static_cast<uint32_t>(bits);
}

void BitWriter::Align()
{
    const uint32_t rest = (8 - (m_bits & 7)) & 7;
    Put(0, static_cast<int32_t>(rest));
}

namespace {

const char kIdentification[] = "Remuxel AAC encoder";

void WriteLtpData(const AacEncoder& enc, const AacCoder& c, int32_t channel, int32_t maxSfb, BitWriter& w)
{
    const AacToolState& t = enc.tools[channel];
    w.Put(static_cast<uint32_t>(t.ltpLag), 11);
    w.Put(static_cast<uint32_t>(t.ltpCoef), 3);
    const int32_t bands = maxSfb < 40 ? maxSfb : 40;
    for (int32_t b = 0; b < bands; ++b)
        w.Put(c.ltpFlag && t.ltpUsed[b] ? 1 : 0, 1);
}

// The window information of a channel; with a common window `right` is the
// pair's right channel, whose long-term prediction data follows the left's.
void WriteIcsInfo(const AacEncoder& enc, int32_t channel, int32_t right, BitWriter& w)
{
    const AacCoder& c = enc.coder[channel];
    w.Put(0, 1);
    w.Put(static_cast<uint32_t>(c.blockType), 2);
    w.Put(static_cast<uint32_t>(c.windowShape), 1);
    if (c.blockType == AAC_EIGHT_SHORT) {
        w.Put(static_cast<uint32_t>(c.maxSfb), 4);
        w.Put(127, 7);  // one group of eight windows
        return;
    }
    w.Put(static_cast<uint32_t>(c.maxSfb), 6);
    if (enc.config.objectType == AAC_OBJECT_LTP) {
        const bool rightLtp = right >= 0 && enc.coder[right].ltpFlag;
        w.Put(c.ltpFlag || rightLtp ? 1 : 0, 1);
        if (!c.ltpFlag && !rightLtp)
            return;
        w.Put(c.ltpFlag ? 1 : 0, 1);
        if (c.ltpFlag)
            WriteLtpData(enc, c, channel, c.maxSfb, w);
        if (right >= 0) {
            w.Put(rightLtp ? 1 : 0, 1);
            if (rightLtp)
                WriteLtpData(enc, enc.coder[right], right, c.maxSfb, w);
        }
        return;
    }
    w.Put(c.predictionFlag ? 1 : 0, 1);
    if (!c.predictionFlag)
        return;
    w.Put(c.predResetGroup > 0 ? 1 : 0, 1);
    if (c.predResetGroup > 0)
        w.Put(static_cast<uint32_t>(c.predResetGroup), 5);
    const int32_t bands = c.maxSfb < c.numPredBands ? c.maxSfb : c.numPredBands;
    for (int32_t b = 0; b < bands; ++b)
        w.Put(enc.tools[channel].predUsed[b] ? 1 : 0, 1);
}

void WriteTns(const AacTnsInfo& tns, BitWriter& w)
{
    w.Put(tns.present ? 1 : 0, 1);
    if (!tns.present)
        return;
    // One long window.
    w.Put(static_cast<uint32_t>(tns.numFilters), 2);
    if (tns.numFilters == 0)
        return;
    w.Put(static_cast<uint32_t>(tns.coefRes - 3), 1);
    w.Put(static_cast<uint32_t>(tns.length), 6);
    w.Put(static_cast<uint32_t>(tns.order), 5);
    if (tns.order == 0)
        return;
    w.Put(static_cast<uint32_t>(tns.direction), 1);
    w.Put(static_cast<uint32_t>(tns.compress), 1);
    const int32_t bits = tns.coefRes - tns.compress;
    for (int32_t i = 0; i < tns.order; ++i)
        w.Put(static_cast<uint32_t>(tns.index[i]) & ((1u << bits) - 1), bits);
}

void WriteSections(const AacCoder& c, BitWriter& w)
{
    const bool eightShort = c.blockType == AAC_EIGHT_SHORT;
    const int32_t lenBits = eightShort ? 3 : 5;
    const int32_t esc = (1 << lenBits) - 1;
    int32_t b = 0;
    while (b < c.maxSfb) {
        const int32_t book = c.book[b];
        int32_t run = 1;
        while (b + run < c.maxSfb && c.book[b + run] == book)
            ++run;
        w.Put(static_cast<uint32_t>(book), 4);
        int32_t left = run;
        while (left >= esc) {
            w.Put(static_cast<uint32_t>(esc), lenBits);
            left -= esc;
        }
        w.Put(static_cast<uint32_t>(left), lenBits);
        b += run;
    }
}

void WriteScalefactors(const AacCoder& c, BitWriter& w)
{
    const HuffCodeword* codewords = kScalefactorBook.codewords;
    int32_t prev = c.globalGain, prevIs = 0;
    for (int32_t b = 0; b < c.maxSfb; ++b) {
        const int32_t book = c.book[b];
        if (book == 0)
            continue;
        int32_t& ref = (book == 14 || book == 15) ? prevIs : prev;
        int32_t d = c.scaleFactor[b] - ref;
        d = d < -60 ? -60 : (d > 59 ? 59 : d);
        w.Put(codewords[d + 60].code, codewords[d + 60].length);
        ref += d;
    }
}

void WriteIcs(const AacEncoder& enc, int32_t channel, bool commonWindow, BitWriter& w)
{
    const AacCoder& c = enc.coder[channel];
    w.Put(static_cast<uint32_t>(c.globalGain), 8);
    if (!commonWindow)
        WriteIcsInfo(enc, channel, -1, w);
    WriteSections(c, w);
    WriteScalefactors(c, w);
    w.Put(0, 1);  // pulse data
    WriteTns(c.tns, w);
    w.Put(0, 1);  // gain control data
    for (int32_t i = 0; i < c.codewordCount; ++i)
        w.Put(c.codewords[i], c.lengths[i]);
}

void WriteAdtsHeader(const AacEncoder& enc, BitWriter& w)
{
    static const uint32_t kProfile[4] = {1, 0, 2, 3};
    w.Put(0xFFF, 12);
    w.Put(enc.config.mpegVersion ? 1 : 0, 1);
    w.Put(0, 2);
    w.Put(1, 1);
    w.Put(kProfile[enc.config.objectType & 3], 2);
    w.Put(static_cast<uint32_t>(enc.srIndex), 4);
    w.Put(0, 1);
    w.Put(enc.channels, 3);
    w.Put(0, 4);
    w.Put(enc.lastFrameBytes, 13);
    w.Put(0x7FF, 11);
    w.Put(0, 2);
}

void WriteIdentification(const AacEncoder& enc, BitWriter& w)
{
    const char* name = enc.config.name ? enc.config.name : kIdentification;
    char text[128];
    const char* version = AAC_Enc_GetVersion();
    int32_t len = 0;
    for (const char* p = name; *p && len < 100; ++p)
        text[len++] = *p;
    text[len++] = ' ';
    for (const char* p = version; *p && len < 126; ++p)
        text[len++] = *p;
    text[len] = 0;
    const int32_t L = len + 1;
    const uint32_t start = w.Bits();
    w.Put(6, 3);
    const int32_t count = L + 3;
    if (count < 15) {
        w.Put(static_cast<uint32_t>(count), 4);
    } else {
        w.Put(15, 4);
        w.Put(static_cast<uint32_t>(count - 14), 8);
    }
    const uint32_t used = (w.Bits() - start) & 7;
    const int32_t a = static_cast<int32_t>(8 - used);
    w.Put(0, a);
    w.Put(0, 16);
    for (int32_t i = 0; i < L; ++i)
        w.Put(static_cast<uint8_t>(text[i]), 8);
    w.Put(0, 8 - a);
}

uint32_t WriteBody(AacEncoder& enc, BitWriter& w)
{
    if (enc.config.outputFormat == 1)
        WriteAdtsHeader(enc, w);
    if (enc.frameCounter == 4)
        WriteIdentification(enc, w);
    for (uint32_t ch = 0; ch < enc.channels; ++ch) {
        const AacChannelInfo& info = enc.channelInfo[ch];
        if (!info.present)
            continue;
        if (!info.cpe) {
            w.Put(info.lfe ? 3 : 0, 3);
            w.Put(static_cast<uint32_t>(info.tag), 4);
            WriteIcs(enc, static_cast<int32_t>(ch), false, w);
        } else if (info.isLeft) {
            const int32_t r = info.pairedChannel;
            w.Put(1, 3);
            w.Put(static_cast<uint32_t>(info.tag), 4);
            w.Put(static_cast<uint32_t>(info.commonWindow), 1);
            const AacCoder& left = enc.coder[ch];
            if (info.commonWindow) {
                WriteIcsInfo(enc, static_cast<int32_t>(ch), r, w);
                w.Put(static_cast<uint32_t>(info.ms.present), 2);
                if (info.ms.present == 1)
                    for (int32_t g = 0; g < left.numWindowGroups; ++g)
                        for (int32_t b = 0; b < left.maxSfb; ++b)
                            w.Put(static_cast<uint32_t>(info.ms.use[b] ? 1 : 0), 1);
            }
            WriteIcs(enc, static_cast<int32_t>(ch), info.commonWindow != 0, w);
            WriteIcs(enc, r, info.commonWindow != 0, w);
        }
    }
    // Fill bits when the frame would be too short, then the end element.
    int32_t remaining = w.Bits() <= 4 ? static_cast<int32_t>(5 - w.Bits()) + 6 : 6;
    while (remaining > 6) {
        int32_t c = (remaining - 7) / 8;
        w.Put(6, 3);
        if (c < 15) {
            w.Put(static_cast<uint32_t>(c), 4);
            for (int32_t i = 0; i < c; ++i)
                w.Put(0, 8);
        } else {
            c = c > 270 ? 270 : c;
            w.Put(15, 4);
            w.Put(static_cast<uint32_t>(c - 15), 8);
            for (int32_t i = 0; i < c - 1; ++i)
                w.Put(0, 8);
        }
        remaining -= 8 * c + 7;
    }
    w.Put(7, 3);
    w.Align();
    return w.Bits();
}

}  // namespace

uint32_t WriteFrame(AacEncoder& enc, BitWriter& writer)
{
    BitWriter counter(nullptr, 0, true);
    enc.lastFrameBytes = (WriteBody(enc, counter) + 7) / 8;
    return WriteBody(enc, writer);
}

}  // namespace Aac
}  // namespace AudioCodec
}  // namespace Tavemo
