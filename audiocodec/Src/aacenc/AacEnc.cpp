// AAC frame pipeline, rate control and the library interface.
#include "AacEnc.h"

#include <cmath>
#include <cstring>
#include <new>

#include "AacEncInternal.h"

namespace Tavemo {
namespace AudioCodec {
namespace {

const char kVersionText[] = "187627";
const char kFrameVersion[] = "Remuxel AAC encoder 1.04";
const char kFrameNotice[] = "Fixed-point AAC encoder of Remuxel";

constexpr int kLibNoMemory = -1;
constexpr int kLibNull = -2;
constexpr int kLibBadLength = -3;
constexpr int kLibCloseFailed = -4;
constexpr int kLibRefused = -6;
constexpr int kLibBadOffset = -7;
constexpr int kLibBadChannels = -8;
constexpr int kLibEncodeFailed = -9;

// Single, pair and LFE elements in channel order: a first single channel
// unless there are exactly two, pairs while two remain, and a last channel
// as LFE (when asked for) or as a second single channel.
void AssignElements(AacEncoder& enc)
{
    const int32_t n = static_cast<int32_t>(enc.channels);
    for (int32_t c = 0; c < n; ++c) {
        AacChannelInfo& info = enc.channelInfo[c];
        std::memset(&info, 0, sizeof info);
        info.present = 1;
    }
    int32_t c = 0;
    int32_t singleTag = 0, pairTag = 0;
    bool madeSingle = false;
    if (n != 2) {
        enc.channelInfo[0].tag = singleTag++;
        enc.channelInfo[0].sce = 1;
        madeSingle = true;
        c = 1;
    }
    while (n - c >= 2) {
        AacChannelInfo& l = enc.channelInfo[c];
        AacChannelInfo& r = enc.channelInfo[c + 1];
        l.tag = pairTag;
        l.cpe = 1;
        l.isLeft = 1;
        l.pairedChannel = c + 1;
        r.tag = pairTag;
        r.cpe = 1;
        r.isLeft = 0;
        r.pairedChannel = c;
        ++pairTag;
        c += 2;
    }
    if (c < n) {
        AacChannelInfo& last = enc.channelInfo[c];
        if (enc.config.useLfe) {
            last.lfe = 1;
            last.tag = 0;
        } else {
            last.sce = 1;
            last.tag = madeSingle ? 1 : 0;
        }
    }
}

void MidSideDecision(AacEncoder& enc)
{
    for (uint32_t c = 0; c < enc.channels; ++c) {
        AacChannelInfo& li = enc.channelInfo[c];
        if (!li.present || !li.cpe || !li.isLeft)
            continue;
        const int32_t r = li.pairedChannel;
        AacChannelInfo& ri = enc.channelInfo[r];
        li.ms.present = ri.ms.present = 0;
        li.commonWindow = 0;
        AacCoder& lc = enc.coder[c];
        AacCoder& rc = enc.coder[r];
        if (lc.blockType != rc.blockType || !enc.config.allowMidSide)
            continue;
        li.commonWindow = 1;
        li.ms.present = ri.ms.present = 1;
        const int64_t avg = (lc.avgEnergy + rc.avgEnergy) >> 1;
        lc.avgEnergy = rc.avgEnergy = avg;
        int32_t* L = enc.spectrum[c];
        int32_t* R = enc.spectrum[r];
        for (int32_t b = 0; b < lc.nrOfSfb && b < 128; ++b) {
            double el = 0, er = 0, es = 0, ed = 0, ml = 0, mr = 0, msd = 0, mdd = 0;
            for (int32_t i = lc.sfbOffset[b]; i < lc.sfbOffset[b + 1]; ++i) {
                const double l = L[i], rr = R[i], s = (l + rr) / 2, d = (l - rr) / 2;
                el += l * l, er += rr * rr, es += s * s, ed += d * d;
                ml = std::fmax(ml, std::fabs(l)), mr = std::fmax(mr, std::fabs(rr));
                msd = std::fmax(msd, std::fabs(s)), mdd = std::fmax(mdd, std::fabs(d));
            }
            const bool use = std::fmin(es, ed) < std::fmin(el, er) && std::fmin(msd, mdd) < std::fmin(ml, mr);
            li.ms.use[b] = ri.ms.use[b] = use ? 1 : 0;
            if (use) {
                for (int32_t i = lc.sfbOffset[b]; i < lc.sfbOffset[b + 1]; ++i) {
                    const int64_t l = L[i], rr = R[i];
                    L[i] = static_cast<int32_t>(static_cast<double>(l + rr) * 0.5);
                    R[i] = static_cast<int32_t>(static_cast<double>(l - rr) * 0.5);
                }
            }
        }
    }
}

void MidSideReconstruct(AacEncoder& enc)
{
    for (uint32_t c = 0; c < enc.channels; ++c) {
        const AacChannelInfo& li = enc.channelInfo[c];
        if (!li.present || !li.cpe || !li.isLeft || !li.ms.present)
            continue;
        AacCoder& lc = enc.coder[c];
        AacCoder& rc = enc.coder[li.pairedChannel];
        for (int32_t b = 0; b < lc.nrOfSfb && b < 128; ++b) {
            if (!li.ms.use[b])
                continue;
            for (int32_t i = lc.sfbOffset[b]; i < lc.sfbOffset[b + 1]; ++i) {
                const int64_t l = lc.requant[i], r = rc.requant[i];
                lc.requant[i] = static_cast<int32_t>(l + r);
                rc.requant[i] = static_cast<int32_t>(l - r);
            }
        }
    }
}

// Quantises every channel with the given quality and counts the frame.
uint32_t QuantiseAll(AacEncoder& enc, int32_t quality, int32_t (*spectra)[2048])
{
    for (uint32_t c = 0; c < enc.channels; ++c) {
        std::memcpy(enc.spectrum[c], spectra[c], sizeof enc.spectrum[c]);
        AacCoder& coder = enc.coder[c];
        std::memset(coder.book, 0, sizeof coder.book);
    }
    for (uint32_t c = 0; c < enc.channels; ++c) {
        Aac::Quantise(enc.coder[c], enc.spectrum[c], quality);
        // Prediction flags are sent for the transmitted bands only: the
        // bands a prediction was used in are kept in the frame.
        AacCoder& coder = enc.coder[c];
        const int32_t need = Aac::ToolBandsNeeded(enc, static_cast<int32_t>(c));
        if (need > coder.maxSfb)
            coder.maxSfb = coder.nrOfSfb = need;
    }
    for (uint32_t c = 0; c < enc.channels; ++c) {
        const AacChannelInfo& info = enc.channelInfo[c];
        if (!info.present || !info.cpe || !info.isLeft)
            continue;
        AacCoder& l = enc.coder[c];
        AacCoder& r = enc.coder[info.pairedChannel];
        const int32_t m = l.maxSfb > r.maxSfb ? l.maxSfb : r.maxSfb;
        l.maxSfb = l.nrOfSfb = r.maxSfb = r.nrOfSfb = m;
    }
    MidSideReconstruct(enc);
    Aac::BitWriter counter(nullptr, 0, true);
    return (Aac::WriteFrame(enc, counter) + 7) / 8;
}

}  // namespace

int32_t AacSampleRateIndex(uint32_t rate)
{
    if (rate > 92016) return 0;
    if (rate > 75131) return 1;
    if (rate > 55425) return 2;
    if (rate > 46008) return 3;
    if (rate > 37565) return 4;
    if (rate > 27712) return 5;
    if (rate > 23003) return 6;
    if (rate > 18782) return 7;
    if (rate > 13855) return 8;
    if (rate >= 11502) return 9;
    if (rate >= 9391) return 10;
    return 11;
}

uint32_t AacMaxBitrate(uint32_t rate) { return 6 * rate; }
uint32_t AacMinBitrate() { return 8000; }

int32_t AacMaxPredSfb(int32_t index)
{
    static const int32_t kBands[12] = {33, 33, 38, 40, 40, 40, 41, 41, 37, 37, 37, 34};
    return index >= 0 && index < 12 ? kBands[index] : 0;
}

int32_t AacBitAllocation(double pe, bool shortBlock)
{
    double bits = shortBlock ? std::sqrt(pe) * 24 + pe * 0.6 : std::sqrt(pe) * 6 + pe * 0.3;
    bits = bits < 0 ? 0 : (bits > 6144 ? 6144 : bits);
    return static_cast<int32_t>(bits + 0.5);
}

int32_t AacMaxBitresSize(uint32_t bitRate, uint32_t rate)
{
    return rate ? 6144 - static_cast<int32_t>(static_cast<double>(bitRate) / rate * 1024) : 6144;
}

int AacFrameGetVersion(const char** version, const char** notice)
{
    if (version)
        *version = kFrameVersion;
    if (notice)
        *notice = kFrameNotice;
    return 104;
}

AacEncoder* AacFrameOpen(uint32_t sampleRate, uint32_t channels, uint32_t* samplesPerCall, uint32_t* maxFrameBytes)
{
    if (channels < 1 || channels > static_cast<uint32_t>(kAacMaxChannels))
        return nullptr;
    AacEncoder* enc = new (std::nothrow) AacEncoder();
    if (!enc)
        return nullptr;
    enc->channels = channels;
    enc->sampleRate = sampleRate;
    enc->srIndex = AacSampleRateIndex(sampleRate);
    enc->srInfo = &AacSrRow(enc->srIndex);
    AacEncConfig& cfg = enc->config;
    cfg.version = 104;
    cfg.name = kFrameVersion;
    cfg.notice = kFrameNotice;
    cfg.mpegVersion = 0;
    cfg.objectType = AAC_OBJECT_LTP;
    cfg.allowMidSide = 1;
    cfg.useLfe = 1;
    cfg.useTns = 0;
    cfg.bitRate = 0;
    const uint32_t bw = static_cast<uint32_t>(sampleRate * 0.45);
    cfg.bandwidth = bw > 16000 ? 16000 : bw;
    cfg.quality = 100;
    cfg.outputFormat = 1;
    cfg.modelList = AacPsyModelList();
    cfg.modelIndex = 0;
    cfg.inputFormat = 3;
    cfg.blockTypeControl = 0;
    for (int i = 0; i < 8; ++i)
        cfg.channelMap[i] = i;
    for (uint32_t c = 0; c < channels; ++c) {
        AacCoder& coder = enc->coder[c];
        coder.blockType = AAC_ONLY_LONG;
        coder.numWindowGroups = 1;
        coder.groupLen[0] = 1;
        coder.numPredBands = AacMaxPredSfb(enc->srIndex);
    }
    enc->quality = 100;
    Aac::TnsSetLimits(*enc);
    enc->model = &cfg.modelList[0];
    const AacSrInfo& sr = *enc->srInfo;
    enc->model->init(&enc->psyGlobal, enc->psy, static_cast<int32_t>(channels), sampleRate, sr.longWidths,
                     sr.numLong, sr.shortWidths, sr.numShort, cfg.bandwidth);
    Aac::Tables();
    Aac::Pow43(0);
    if (samplesPerCall)
        *samplesPerCall = channels * 1024;
    if (maxFrameBytes)
        *maxFrameBytes = channels * 768;
    return enc;
}

AacEncConfig* AacFrameGetConfig(AacEncoder* encoder) { return encoder ? &encoder->config : nullptr; }

int AacFrameSetConfig(AacEncoder* enc, const AacEncConfig* config)
{
    if (!enc || !config)
        return 0;
    AacEncConfig& cfg = enc->config;
    cfg.allowMidSide = config->allowMidSide;
    cfg.useLfe = config->useLfe;
    cfg.useTns = config->useTns;
    cfg.objectType = config->objectType;
    cfg.mpegVersion = config->mpegVersion;
    cfg.outputFormat = config->outputFormat;
    cfg.inputFormat = config->inputFormat;
    cfg.blockTypeControl = config->blockTypeControl;
    enc->frameBits = enc->sampleRate
                         ? static_cast<uint32_t>(static_cast<uint64_t>(enc->channels) * config->bitRate * 1024 / enc->sampleRate)
                         : 0;
    if (cfg.outputFormat > 1)
        return 0;
    if (cfg.inputFormat != 1 && cfg.inputFormat != 3 && cfg.inputFormat != 4)
        return 0;
    if (cfg.objectType == AAC_OBJECT_SSR || cfg.objectType > 3)
        return 0;
    if (cfg.objectType == AAC_OBJECT_LTP && cfg.mpegVersion != 0)
        return 0;
    if (cfg.blockTypeControl < 0 || cfg.blockTypeControl > 2)
        return 0;
    Aac::TnsSetLimits(*enc);
    if (config->bitRate > AacMaxBitrate(enc->sampleRate))
        return 0;
    uint32_t bitRate = config->bitRate;
    uint32_t bandwidth = config->bandwidth;
    uint32_t quality = config->quality;
    if (bitRate != 0 && bandwidth == 0 && enc->sampleRate != 0) {
        double r = static_cast<double>(bitRate) * 44100 / enc->sampleRate;
        quality = 100;
        static const double kRows[5][2] = {{29500, 5000}, {37500, 7000}, {47000, 10000}, {64000, 16000}, {76000, 20000}};
        double r0 = kRows[0][0], f0 = kRows[0][1], r1 = r0, f1 = f0;
        for (const auto& row : kRows) {
            r0 = r1;
            f0 = f1;
            r1 = row[0];
            f1 = row[1];
            if (r1 >= r)
                break;
        }
        r = r < r0 ? r0 : (r > r1 ? r1 : r);
        double bw = f1 <= f0 ? f1 : f1 * std::pow(r / r1, std::log(f1 / f0) / std::log(r1 / r0));
        bandwidth = static_cast<uint32_t>(static_cast<uint32_t>(bw) * static_cast<uint64_t>(enc->sampleRate) / 44100);
        bitRate = static_cast<uint32_t>(r * enc->sampleRate / 44100);
        if (bandwidth > 16000)
            bandwidth = 16000;
    }
    cfg.bitRate = bitRate;
    if (bandwidth == 0)
        bandwidth = static_cast<uint32_t>((static_cast<int64_t>(quality) - 100) * 120 + 16000);
    if (bandwidth < 100)
        bandwidth = 100;
    if (bandwidth > enc->sampleRate / 2)
        bandwidth = enc->sampleRate / 2;
    cfg.bandwidth = bandwidth;
    quality = quality > 500 ? 500 : (quality < 10 ? 10 : quality);
    cfg.quality = quality;
    enc->quality = static_cast<int32_t>(quality);
    // A new model instance with the new bandwidth.
    enc->model->end(&enc->psyGlobal, enc->psy, static_cast<int32_t>(enc->channels));
    cfg.modelIndex = 0;
    enc->model = &cfg.modelList[0];
    const AacSrInfo& sr = *enc->srInfo;
    enc->model->init(&enc->psyGlobal, enc->psy, static_cast<int32_t>(enc->channels), enc->sampleRate, sr.longWidths,
                     sr.numLong, sr.shortWidths, sr.numShort, cfg.bandwidth);
    for (int i = 0; i < 8; ++i)
        cfg.channelMap[i] = config->channelMap[i];
    return 1;
}

int AacFrameEncode(AacEncoder* enc, const int16_t* samples, uint32_t sampleCount, uint8_t* output, uint32_t outputSize)
{
    if (!enc || !output)
        return -1;
    if (sampleCount != 0 && (!samples || sampleCount < enc->channels * 1024))
        return -1;
    enc->frameCounter += 1;
    if (sampleCount == 0)
        enc->flushCounter += 1;
    if (enc->flushCounter > 4)
        return 0;
    const uint32_t n = enc->channels;
    const AacSrInfo& sr = *enc->srInfo;
    const int32_t control = enc->config.blockTypeControl;
    const bool ltp = enc->config.objectType == AAC_OBJECT_LTP && enc->config.mpegVersion == 0;
    AssignElements(*enc);

    for (uint32_t c = 0; c < n; ++c) {
        int16_t (*buf)[1024] = enc->samples[c];
        int16_t old[1024];
        std::memcpy(old, buf[0], sizeof old);
        std::memcpy(buf[0], buf[1], sizeof old);
        std::memcpy(buf[1], buf[2], sizeof old);
        std::memcpy(buf[2], buf[3], sizeof old);
        if (sampleCount == 0) {
            std::memset(buf[3], 0, sizeof old);
        } else {
            for (int i = 0; i < 1024; ++i)
                buf[3][i] = samples[static_cast<size_t>(i) * n + c];
        }
        const AacChannelInfo& info = enc->channelInfo[c];
        if (control == 0 && !(info.lfe && !info.cpe))
            enc->model->bufferUpdate(&enc->psyGlobal, &enc->psy[c], buf[3], enc->config.bandwidth, sr.shortWidths,
                                     sr.numShort);
    }

    if (control == 0) {
        if (enc->frameCounter <= 3)
            return 0;
        enc->model->calculate(enc->channelInfo, &enc->psyGlobal, enc->psy, sr.longWidths, sr.numLong,
                              sr.shortWidths, sr.numShort, static_cast<int32_t>(n));
        enc->model->blockSwitch(enc->coder, enc->channelInfo, enc->psy, static_cast<int32_t>(n));
    } else {
        for (uint32_t c = 0; c < n; ++c)
            enc->coder[c].blockType = control == 1 ? AAC_ONLY_LONG : AAC_EIGHT_SHORT;
    }

    for (uint32_t c = 0; c < n; ++c) {
        AacCoder& coder = enc->coder[c];
        const int16_t* src = control == 0 ? enc->samples[c][0] : enc->samples[c][3];
        if (ltp) {
            // The long-term prediction predicts the filterbank's own input.
            std::memcpy(enc->ltpWindow[c], enc->overlap[c], sizeof(int16_t) * 1024);
            std::memcpy(enc->ltpWindow[c] + 1024, src, sizeof(int16_t) * 1024);
        }
        Aac::Filterbank(coder, src, enc->spectrum[c], enc->overlap[c]);
        if (coder.blockType == AAC_EIGHT_SHORT) {
            for (int w = 0; w < 8; ++w)
                Aac::SpectralCutoff(enc->spectrum[c] + 128 * w, 128);
        } else {
            Aac::SpectralCutoff(enc->spectrum[c], 1024);
        }
        enc->channelInfo[c].ms.present = 0;
        int32_t offset = 0;
        if (coder.blockType == AAC_EIGHT_SHORT) {
            coder.nrOfSfb = coder.maxSfb = sr.numShort;
            coder.numWindowGroups = 1;
            coder.groupLen[0] = 8;
            for (int g = 1; g < 8; ++g)
                coder.groupLen[g] = 0;
            for (int32_t b = 0; b < sr.numShort; ++b) {
                coder.sfbOffset[b] = offset;
                offset += sr.shortWidths[b];
            }
            coder.sfbOffset[sr.numShort] = offset;
        } else {
            coder.nrOfSfb = coder.maxSfb = sr.numLong;
            coder.numWindowGroups = 1;
            coder.groupLen[0] = 1;
            for (int32_t b = 0; b < sr.numLong; ++b) {
                coder.sfbOffset[b] = offset;
                offset += sr.longWidths[b];
            }
            coder.sfbOffset[sr.numLong] = offset;
        }
        coder.ltpFlag = 0;
        coder.predictionFlag = 0;
        coder.predResetGroup = 0;
        const AacChannelInfo& info = enc->channelInfo[c];
        std::memset(&coder.tns, 0, sizeof coder.tns);
        if (!info.lfe && enc->config.useTns)
            Aac::TnsEncode(*enc, coder, enc->spectrum[c]);
        if (ltp && info.present && !info.lfe)
            Aac::LtpPredict(*enc, static_cast<int32_t>(c));
    }
    if (enc->config.objectType == AAC_OBJECT_MAIN) {
        for (uint32_t c = 0; c < n; ++c) {
            const AacChannelInfo& info = enc->channelInfo[c];
            if (info.lfe || !info.present || (info.cpe && !info.isLeft))
                continue;
            // A pair that will share one window shares its prediction flags.
            const int32_t r = info.pairedChannel;
            if (info.cpe && enc->config.allowMidSide && enc->coder[c].blockType == enc->coder[r].blockType) {
                Aac::MainPredict(*enc, static_cast<int32_t>(c), r);
            } else {
                Aac::MainPredict(*enc, static_cast<int32_t>(c), -1);
                if (info.cpe && !enc->channelInfo[r].lfe)
                    Aac::MainPredict(*enc, r, -1);
            }
        }
    }
    for (uint32_t c = 0; c < n; ++c) {
        AacCoder& coder = enc->coder[c];
        if (coder.blockType == AAC_EIGHT_SHORT)
            Aac::QuantGroup(coder, sr.shortWidths, sr.numShort, enc->spectrum[c]);
        Aac::QuantAverageEnergy(coder, enc->spectrum[c]);
        const AacChannelInfo& info = enc->channelInfo[c];
        if (info.lfe && !info.cpe) {
            coder.nrOfSfb = coder.maxSfb = 3;
            for (int32_t i = coder.sfbOffset[3]; i < 2048; ++i)
                enc->spectrum[c][i] = 0;
        }
    }
    MidSideDecision(*enc);
    for (uint32_t c = 0; c < n; ++c)
        Aac::QuantAverageEnergy(enc->coder[c], enc->spectrum[c]);

    // Quantise; a frame larger than the output room (or than the ADTS length
    // field) is quantised again with a coarser step until it fits.
    int32_t (*spectra)[2048] = enc->unquantised;
    for (uint32_t c = 0; c < n; ++c)
        std::memcpy(spectra[c], enc->spectrum[c], sizeof spectra[c]);
    int32_t nrOfSfb[kAacMaxChannels];
    for (uint32_t c = 0; c < n; ++c)
        nrOfSfb[c] = enc->coder[c].nrOfSfb;
    const uint32_t room = outputSize < 8191 ? outputSize : 8191;
    int32_t quality = enc->quality;
    uint32_t bytes = 0;
    for (int attempt = 0;; ++attempt) {
        for (uint32_t c = 0; c < n; ++c)
            enc->coder[c].nrOfSfb = enc->coder[c].maxSfb = nrOfSfb[c];
        bytes = QuantiseAll(*enc, quality, spectra);
        if (bytes <= room)
            break;
        if (attempt >= 24)
            return -1;
        quality = quality * 3 / 4;
        if (quality < 1)
            quality = 1;
    }

    // The decoder's side of the predictions: their state follows the
    // reconstructed spectrum.
    for (uint32_t c = 0; c < n; ++c) {
        const AacChannelInfo& info = enc->channelInfo[c];
        if (info.lfe || !info.present)
            continue;
        if (enc->config.objectType == AAC_OBJECT_MAIN)
            Aac::MainReconstruct(*enc, static_cast<int32_t>(c));
        if (ltp)
            Aac::LtpReconstruct(*enc, static_cast<int32_t>(c));
    }
    for (uint32_t c = 0; c < n; ++c)
        if (enc->coder[c].blockType == AAC_EIGHT_SHORT)
            std::memset(enc->coder[c].requant, 0, sizeof enc->coder[c].requant);

    Aac::BitWriter writer(output, outputSize, false);
    Aac::WriteFrame(*enc, writer);
    if (writer.Overflowed())
        return -1;
    const uint32_t frameBytes = writer.Bytes();

    for (uint32_t c = 0; c < n; ++c)
        enc->coder[c].prevWindowShape = enc->coder[c].windowShape;

    if (enc->config.bitRate != 0 && enc->frameBits != 0) {
        const int64_t budget = enc->frameBits;
        const int64_t diff = static_cast<int64_t>(frameBytes) * 8 - budget;
        enc->bitDifference += diff;
        const int64_t fix = ((enc->bitDifference * 64) / budget) * 3;
        if ((diff > 0 && fix > 0) || (diff < 0 && fix < 0)) {
            int64_t q = (static_cast<int64_t>(enc->quality) * (16384 - fix)) >> 14;
            q = q > 300 ? 300 : (q < 50 ? 50 : q);
            enc->quality = static_cast<int32_t>(q);
        }
    }
    return static_cast<int>(frameBytes);
}

int AacFrameClose(AacEncoder* enc)
{
    if (!enc)
        return -1;
    if (enc->model && enc->model->end)
        enc->model->end(&enc->psyGlobal, enc->psy, static_cast<int32_t>(enc->channels));
    delete enc;
    return 0;
}

const char* AAC_Enc_GetVersion() { return kVersionText; }

int AAC_Enc_Open(AAC_Enc_Handle** out)
{
    if (!out)
        return kLibNull;
    *out = new (std::nothrow) AAC_Enc_Handle();
    return *out ? 0 : kLibNoMemory;
}

int AAC_Enc_Config(const AAC_Enc_Param* param, AAC_Enc_Handle** handlePtr)
{
    if (!param || !handlePtr || !*handlePtr)
        return kLibNull;
    if (param->channels < 1 || param->channels > 6)
        return kLibBadChannels;
    AAC_Enc_Handle* h = *handlePtr;
    if (h->channels >= 1 && h->channels <= 6) {
        delete[] h->frameBuffer;
        h->frameBuffer = nullptr;
        if (h->encoder && AacFrameClose(h->encoder) != 0)
            return kLibCloseFailed;
    }
    std::memset(h, 0, sizeof *h);
    const int32_t capacity = param->channels * 1024;
    h->frameBuffer = new (std::nothrow) int16_t[static_cast<size_t>(capacity)]();
    if (!h->frameBuffer)
        return kLibNoMemory;
    h->bufferCapacity = capacity;
    uint32_t frameSize = 0, bound = 0;
    h->encoder = AacFrameOpen(static_cast<uint32_t>(param->sampleRate), static_cast<uint32_t>(param->channels),
                              &frameSize, &bound);
    if (!h->encoder) {
        delete[] h->frameBuffer;
        h->frameBuffer = nullptr;
        return kLibNoMemory;
    }
    h->channels = param->channels;
    h->bytesPerSampleFrame = param->channels * 2;
    h->frameSize = frameSize;
    h->outputBound = bound;
    h->configuration = AacFrameGetConfig(h->encoder);
    AacEncConfig* cfg = h->configuration;
    cfg->mpegVersion = 0;
    cfg->objectType = static_cast<uint32_t>((param->mode >> 4) & 15);
    cfg->allowMidSide = 0;
    // Channel configuration 6 is centre, two pairs and the LFE element.
    cfg->useLfe = param->channels == 6 ? 1 : 0;
    cfg->bitRate = static_cast<uint32_t>(param->bitRate / param->channels);
    cfg->outputFormat = 1;
    cfg->inputFormat = 1;
    cfg->blockTypeControl = param->mode & 15;
    if (!AacFrameSetConfig(h->encoder, cfg)) {
        AacFrameClose(h->encoder);
        h->encoder = nullptr;
        h->configuration = nullptr;
        delete[] h->frameBuffer;
        std::memset(h, 0, sizeof *h);
        return kLibRefused;
    }
    return 0;
}

int AAC_Enc_Encode(AAC_Enc_Handle* h, const AudioInBuf* in, uint8_t* out, int32_t* outLength)
{
    if (!h || !in || !out || !in->data)
        return kLibNull;
    if (in->channels != h->channels || in->channels < 1 || in->channels > 6 || !h->encoder)
        return kLibBadChannels;
    if (in->offset != h->channels * 2)
        return kLibBadOffset;
    if (in->dataLen <= 0 || in->dataLen % in->offset != 0)
        return kLibBadLength;
    if (outLength)
        *outLength = 0;
    int32_t remaining = in->dataLen / 2;
    const uint8_t* src = in->data;
    int32_t written = 0;
    while (remaining > 0) {
        int32_t take = h->bufferCapacity - h->fill;
        take = remaining < take ? remaining : take;
        for (int32_t i = 0; i < take; ++i)
            h->frameBuffer[h->fill + i] = static_cast<int16_t>(src[2 * i] | (src[2 * i + 1] << 8));
        src += 2 * take;
        remaining -= take;
        h->fill += take;
        if (static_cast<uint32_t>(h->fill) == h->frameSize) {
            const int r = AacFrameEncode(h->encoder, h->frameBuffer, h->frameSize, out + written, h->outputBound);
            if (r < 0)
                return kLibEncodeFailed;
            written += r;
            h->fill = 0;
        }
    }
    if (outLength)
        *outLength = written;
    return 0;
}

int AAC_Enc_Flush(AAC_Enc_Handle* h, uint8_t* out, int32_t* outLength)
{
    if (!h || !out || !outLength)
        return kLibNull;
    if (!(h->channels >= 1 && h->channels <= 6) || !h->encoder)
        return kLibBadChannels;
    *outLength = 0;
    // With the psychoacoustic block decision the encoder codes three frames
    // behind its input; and every frame's second half is only complete with
    // the next frame's overlap (decoded output trails the input by 1024
    // samples). Silent calls push out the look-ahead and that one frame more:
    // four with the block decision, one with a forced block type.
    const uint32_t kSilentFrames = h->encoder->config.blockTypeControl == 0 ? 4 : 1;
    AacEncoder* enc = h->encoder;
    for (;;) {
        int r;
        if (h->fill > 0) {
            // The unfinished last frame, completed with silence.
            std::memset(h->frameBuffer + h->fill, 0, static_cast<size_t>(h->bufferCapacity - h->fill) * 2);
            r = AacFrameEncode(enc, h->frameBuffer, h->frameSize, out, h->outputBound);
            h->fill = 0;
        } else if (enc->frameCounter > enc->flushCounter && enc->flushCounter < kSilentFrames) {
            r = AacFrameEncode(enc, nullptr, 0, out, h->outputBound);
        } else {
            return 0;
        }
        if (r < 0)
            return kLibEncodeFailed;
        if (r > 0) {
            *outLength = r;
            return 0;
        }
    }
}

int AAC_Enc_Close(AAC_Enc_Handle* h)
{
    if (!h)
        return kLibNull;
    if (!(h->channels >= 1 && h->channels <= 6)) {
        delete h;
        return kLibBadChannels;
    }
    delete[] h->frameBuffer;
    h->frameBuffer = nullptr;
    if (h->encoder && AacFrameClose(h->encoder) != 0)
        return kLibCloseFailed;
    delete h;
    return 0;
}

int AAC_Enc_GetOutBufSize(const AAC_Enc_Handle* h, int32_t inputLength, int32_t* bound)
{
    if (!h)
        return kLibNull;
    if (inputLength <= 0)
        return kLibBadLength;
    if (!(h->channels >= 1 && h->channels <= 6))
        return kLibBadChannels;
    if (bound)
        *bound = h->channels * (inputLength / 2048 + 1) * 768;
    return 0;
}

}  // namespace AudioCodec
}  // namespace Tavemo
