#include "AudioFrameInfo.h"

namespace Tavemo {
namespace Lindqual {

namespace {

enum MpegVersion { MPEG_25 = 0, MPEG_RESERVED = 1, MPEG_2 = 2, MPEG_1 = 3 };
enum MpegLayer { LAYER_RESERVED = 0, LAYER_III = 1, LAYER_II = 2, LAYER_I = 3 };

const int kAdtsSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                  22050, 16000, 12000, 11025, 8000, 7350};

void FillMpegDetails(const uint8_t* h, MpegAudioHeader* d)
{
    d->sync = static_cast<uint16_t>((h[0] << 3) | (h[1] >> 5));
    d->version = (h[1] >> 3) & 3;
    d->layer = (h[1] >> 1) & 3;
    d->protection = h[1] & 1;
    d->bitrateIndex = h[2] >> 4;
    d->sampleRateIndex = (h[2] >> 2) & 3;
    d->padding = (h[2] >> 1) & 1;
    d->privateBit = h[2] & 1;
    d->mode = h[3] >> 6;
    d->modeExtension = (h[3] >> 4) & 3;
    d->copyright = (h[3] >> 3) & 1;
    d->original = (h[3] >> 2) & 1;
    d->emphasis = h[3] & 3;
}

void FillAdtsDetails(const uint8_t* h, AdtsHeader* d)
{
    d->sync = static_cast<uint16_t>((h[0] << 4) | (h[1] >> 4));
    d->id = (h[1] >> 3) & 1;
    d->layer = (h[1] >> 1) & 3;
    d->protectionAbsent = h[1] & 1;
    d->profile = h[2] >> 6;
    d->samplingIndex = (h[2] >> 2) & 0x0F;
    d->privateBit = (h[2] >> 1) & 1;
    d->channelConfiguration = static_cast<uint8_t>(((h[2] & 1) << 2) | (h[3] >> 6));
    d->original = (h[3] >> 5) & 1;
    d->home = (h[3] >> 4) & 1;
    d->copyrightIdBit = (h[3] >> 3) & 1;
    d->copyrightIdStart = (h[3] >> 2) & 1;
    d->frameLength = static_cast<uint16_t>(((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5));
    d->bufferFullness = static_cast<uint16_t>(((h[5] & 0x1F) << 6) | (h[6] >> 2));
    d->rawDataBlocks = h[6] & 3;
}

bool IsMpegAudioHeader(const uint8_t* h)
{
    const int version = (h[1] >> 3) & 3;
    const int layer = (h[1] >> 1) & 3;
    return h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && layer != LAYER_RESERVED && version != MPEG_RESERVED &&
           (h[2] >> 4) != 15 && ((h[2] >> 2) & 3) != 3;
}

bool IsAdtsStart(const uint8_t* h)
{
    return h[0] == 0xFF && h[1] >= 0xF0 && ((h[2] >> 2) & 0x0F) < 12;
}

int AdtsFrameLength(const uint8_t* h)
{
    return ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5);
}

// Bytes of one MPEG audio frame; 0 when the header gives no length.
int64_t MpegAudioFrameBytes(int version, int layer, int kbps, int sampleRate, int padding)
{
    if (kbps <= 0 || sampleRate <= 0)
        return 0;
    const int64_t bits = static_cast<int64_t>(kbps) * 1000;
    switch (layer) {
    case LAYER_I:
        return (bits * 12 / sampleRate + padding) * 4;
    case LAYER_II:
        return bits * 144 / sampleRate + padding;
    case LAYER_III:
        // Half as many samples per frame in the low-rate extensions.
        return bits * (version == MPEG_1 ? 144 : 72) / sampleRate + padding;
    default:
        return 0;
    }
}

void SetFound(AudioFrameInfo* info, const uint8_t* frame, int32_t length)
{
    info->frame = frame;
    info->frameLength = length;
    info->status = AUDIO_FRAME_FOUND;
}

}  // namespace

int MpegAudioSamplesPerFrame(int version, int layer)
{
    if (layer == LAYER_III) {
        if (version == MPEG_25 || version == MPEG_2)
            return 576;
        if (version == MPEG_1)
            return 1152;
        return 0;
    }
    if (version == MPEG_RESERVED || version < 0 || version > 3)
        return 0;
    if (layer == LAYER_II)
        return 1152;
    if (layer == LAYER_I)
        return 384;
    return 0;
}

int MpegAudioLayer2Kbps(int version, int layer, int index)
{
    if (layer != LAYER_II)
        return 0;
    return MpegAudioKbps(version, layer, index);
}

int MpegAudioKbps(int version, int layer, int index)
{
    static const int kMpeg1[3][15] = {
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // layer II
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // layer I
    };
    static const int kMpeg2[2][15] = {
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // layers II and III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // layer I
    };
    if (index < 1 || index > 14 || layer < LAYER_III || layer > LAYER_I)
        return 0;
    if (version == MPEG_1)
        return kMpeg1[layer - 1][index];
    if (version == MPEG_2 || version == MPEG_25)
        return kMpeg2[layer == LAYER_I ? 1 : 0][index];
    return 0;
}

int TestMpegAudioHeader(const uint8_t* data, uint32_t length)
{
    return data && length >= 4 && IsMpegAudioHeader(data) ? 0 : -1;
}

int TestAdtsStart(const uint8_t* data, uint32_t length)
{
    return data && length >= 3 && IsAdtsStart(data) ? 0 : -1;
}

uint32_t ParseMpegAudioFrame(const uint8_t* data, uint32_t length, AudioFrameInfo* info)
{
    if (!info)
        return length;
    info->status = AUDIO_FRAME_NEED_DATA;
    if (!data)
        return length;
    static const int kRates[3] = {44100, 48000, 32000};
    for (uint32_t pos = 0; pos + 4 <= length; ++pos) {
        const uint8_t* h = data + pos;
        if (!IsMpegAudioHeader(h))
            continue;
        const int version = (h[1] >> 3) & 3;
        const int layer = (h[1] >> 1) & 3;
        const int index = h[2] >> 4;
        if (index == 0) {   // free format: no length to go by
            pos += 3;
            continue;
        }
        int rate = kRates[(h[2] >> 2) & 3];
        if (version == MPEG_2)
            rate /= 2;
        else if (version == MPEG_25)
            rate /= 4;
        const int kbps = MpegAudioKbps(version, layer, index);
        const int samples = MpegAudioSamplesPerFrame(version, layer);
        info->sampleRate = rate;
        info->channels = (h[3] >> 6) == 3 ? 1 : 2;
        info->bitRate = kbps * 1000;
        info->bitsPerSample = 16;
        info->duration = samples * 1000.0 / rate;
        if (info->details)
            FillMpegDetails(h, static_cast<MpegAudioHeader*>(info->details));
        const int64_t bytes = MpegAudioFrameBytes(version, layer, kbps, rate, (h[2] >> 1) & 1);
        info->frame = h;
        info->frameLength = static_cast<int32_t>(bytes);
        if (bytes > static_cast<int64_t>(length - pos)) {
            info->status = AUDIO_FRAME_NEED_DATA;
            return pos;
        }
        info->status = AUDIO_FRAME_FOUND;
        return pos + static_cast<uint32_t>(bytes);
    }
    return length;
}

uint32_t ParseAdtsFrame(const uint8_t* data, uint32_t length, AudioFrameInfo* info)
{
    if (!info)
        return length;
    info->status = AUDIO_FRAME_NEED_DATA;
    if (!data)
        return length;
    for (uint32_t pos = 0; pos + 3 <= length; ++pos) {
        const uint8_t* h = data + pos;
        if (!IsAdtsStart(h))
            continue;
        if (length - pos < 7) {   // the header itself is not complete
            info->frame = h;
            return pos;
        }
        const int frameLength = AdtsFrameLength(h);
        if (frameLength <= 6)
            continue;
        const int rate = kAdtsSampleRates[(h[2] >> 2) & 0x0F];
        const int config = ((h[2] & 1) << 2) | (h[3] >> 6);
        const int blocks = (h[6] & 3) + 1;
        info->sampleRate = rate;
        info->channels = config == 7 ? 8 : config;
        info->bitRate = static_cast<int32_t>(static_cast<int64_t>(frameLength) * rate * 8 / (blocks * 1024));
        info->bitsPerSample = 16;
        // 1024 samples per raw data block.
        info->duration = blocks * 1024000.0 / rate;
        if (info->details)
            FillAdtsDetails(h, static_cast<AdtsHeader*>(info->details));
        info->frame = h;
        info->frameLength = frameLength;
        if (static_cast<uint32_t>(frameLength) > length - pos) {
            info->status = AUDIO_FRAME_NEED_DATA;
            return pos;
        }
        info->status = AUDIO_FRAME_FOUND;
        return pos + static_cast<uint32_t>(frameLength);
    }
    return length;
}

uint32_t ParseG7221Frame(const uint8_t* data, uint32_t length, AudioFrameInfo* info)
{
    if (!info)
        return length;
    const G7221Params* p = static_cast<const G7221Params*>(info->details);
    const bool valid = p && ((p->bandwidth == 7000 && (p->bitRate == 24000 || p->bitRate == 32000)) ||
                             (p->bandwidth == 14000 && (p->bitRate == 24000 || p->bitRate == 32000 || p->bitRate == 48000)));
    if (!valid) {
        info->status = AUDIO_FRAME_UNSUPPORTED;
        return length;
    }
    const uint32_t frameLength = static_cast<uint32_t>(p->bitRate) * 20 / 8000;   // 20 ms frames
    if (!data || length < frameLength) {
        info->status = AUDIO_FRAME_NEED_DATA;
        return length;
    }
    SetFound(info, data, static_cast<int32_t>(frameLength));
    info->sampleRate = p->bandwidth / 7000 * 16000;
    info->bitRate = p->bitRate;
    info->channels = 1;
    info->bitsPerSample = 16;
    info->duration = 20;
    return frameLength;
}

uint32_t ParseG723Frame(const uint8_t* data, uint32_t length, AudioFrameInfo* info)
{
    if (!info)
        return length;
    if (!data || length < 1) {
        info->status = AUDIO_FRAME_NEED_DATA;
        return length;
    }
    const int lowBits = data[0] & 3;
    if (info->details)
        static_cast<G723Params*>(info->details)->lowBits = lowBits;
    if (lowBits == 3) {
        info->status = AUDIO_FRAME_BAD_HEADER;
        return length;
    }
    static const uint32_t kLengths[3] = {24, 20, 4};   // 6.3 kbit/s, 5.3 kbit/s, silence frame
    const uint32_t frameLength = kLengths[lowBits];
    if (length < frameLength) {
        info->status = AUDIO_FRAME_NEED_DATA;
        return length;
    }
    SetFound(info, data, static_cast<int32_t>(frameLength));
    info->sampleRate = 8000;
    info->bitRate = (data[0] & 1) ? 5300 : 6300;
    info->channels = 1;
    info->bitsPerSample = 16;
    info->duration = 30;
    return frameLength;
}

uint32_t ParseG726Frame(const uint8_t* data, uint32_t length, AudioFrameInfo* info)
{
    if (!info)
        return length;
    G726Params* p = static_cast<G726Params*>(info->details);
    if (!p || (p->bitRate != 16000 && p->bitRate != 24000 && p->bitRate != 32000 && p->bitRate != 40000)) {
        info->status = AUDIO_FRAME_UNSUPPORTED;
        return length;
    }
    p->bitsPerCodeWord = p->bitRate / 8000;
    const int64_t need = static_cast<int64_t>(p->count) * p->bitsPerCodeWord;
    if (!data || length == 0 || (need != 0 && need > static_cast<int64_t>(length))) {
        info->status = AUDIO_FRAME_NEED_DATA;
        return length;
    }
    SetFound(info, data, static_cast<int32_t>(length));
    info->sampleRate = 8000;
    info->bitRate = p->bitRate;
    info->channels = 1;
    info->bitsPerSample = 16;
    info->duration = static_cast<double>(length) * 8 / p->bitRate;   // seconds
    return length;
}

uint32_t ParseG729Frame(const uint8_t* data, uint32_t length, AudioFrameInfo* info)
{
    if (!info)
        return length;
    const G729Params* p = static_cast<const G729Params*>(info->details);
    if (!p || (p->bitRate != 8000 && p->bitRate != 6400)) {
        info->status = AUDIO_FRAME_UNSUPPORTED;
        return length;
    }
    const uint32_t frameLength = static_cast<uint32_t>(p->bitRate) / 800;   // 10 ms frames
    if (!data || length < frameLength) {
        info->status = AUDIO_FRAME_NEED_DATA;
        return length;
    }
    SetFound(info, data, static_cast<int32_t>(frameLength));
    info->sampleRate = 8000;
    info->bitRate = p->bitRate;
    info->channels = 1;
    info->bitsPerSample = 16;
    info->duration = 10;
    return frameLength;
}

uint32_t ParseAudioFrame(const uint8_t* data, uint32_t length, int type, AudioFrameInfo* info)
{
    if (!info)
        return length;
    void* details = info->details;   // the caller's codec parameters stay
    *info = AudioFrameInfo{};
    info->details = details;
    switch (type) {
    case AUDIO_HEADER_ADTS: return ParseAdtsFrame(data, length, info);
    case AUDIO_HEADER_MPEG: return ParseMpegAudioFrame(data, length, info);
    case AUDIO_HEADER_G7221: return ParseG7221Frame(data, length, info);
    case AUDIO_HEADER_G723: return ParseG723Frame(data, length, info);
    case AUDIO_HEADER_G726: return ParseG726Frame(data, length, info);
    case AUDIO_HEADER_G729: return ParseG729Frame(data, length, info);
    default:
        info->frame = data;
        info->frameLength = static_cast<int32_t>(length);
        return length;
    }
}

int CountAdtsFrames(const uint8_t* data, uint32_t length)
{
    if (!data)
        return 0;
    int count = 0;
    uint64_t pos = 0;
    // Any ADTS variant: MPEG-2 or MPEG-4, with or without CRC (layer 00).
    while (pos + 6 <= length && data[pos] == 0xFF && (data[pos + 1] & 0xF6) == 0xF0) {
        const int frameLength = AdtsFrameLength(data + pos);
        // A frame can never be shorter than its own 7-byte header; a shorter
        // length field means damage, and a zero one would never move on.
        if (frameLength < 7)
            break;
        ++count;
        pos += static_cast<uint64_t>(frameLength);
    }
    return count;
}

int CountMpegAudioFrames(const uint8_t* data, uint32_t length, int sampleRate)
{
    if (!data || sampleRate <= 0)
        return 0;
    int count = 0;
    uint64_t pos = 0;
    while (pos + 3 <= length && data[pos] == 0xFF && data[pos + 1] >= 0xE0) {
        const int version = (data[pos + 1] >> 3) & 3;
        const int layer = (data[pos + 1] >> 1) & 3;
        const int kbps = MpegAudioKbps(version, layer, data[pos + 2] >> 4);
        const int64_t step = MpegAudioFrameBytes(version, layer, kbps, sampleRate, (data[pos + 2] >> 1) & 1);
        if (step <= 0)
            break;
        ++count;
        pos += static_cast<uint64_t>(step);
    }
    return count;
}

long double AudioFrameDurationMs(const FrameRecord& frame)
{
    const long double rate = frame.samplespersec;
    if (frame.samplespersec <= 0 || !frame.body || frame.bodyLength <= 0)
        return 0;
    const uint32_t length = static_cast<uint32_t>(frame.bodyLength);
    switch (frame.encodeType) {
    case AUDIO_ENCODE_MPEG: {
        if (length < 2)
            return 0;
        const int samples = MpegAudioSamplesPerFrame((frame.body[1] >> 3) & 3, (frame.body[1] >> 1) & 3);
        return samples * static_cast<long double>(CountMpegAudioFrames(frame.body, length, frame.samplespersec)) *
               1000 / rate;
    }
    case AUDIO_ENCODE_AAC:
        return CountAdtsFrames(frame.body, length) * 1024000.0L / rate;
    case AUDIO_ENCODE_PCM16:
        return length * 1000.0L / (2 * rate);
    case AUDIO_ENCODE_PCM8:
    case AUDIO_ENCODE_G711A:
    case AUDIO_ENCODE_G711U:
        return length * 1000.0L / rate;
    default:
        return 0;
    }
}

}  // namespace Lindqual
}  // namespace Tavemo
