/*
 * Locates one audio frame in a byte buffer and describes it in an AudioFrameInfo. ParseAudioFrame
 * clears the record and picks a parser by type. The MPEG and ADTS parsers scan forward for a
 * header, while the G.72x parsers take the frame to begin at the first byte and get its size from
 * caller parameters or the first byte. Here info->details is shared both ways: it brings codec
 * parameters in or takes header fields out, so its type must match the parser. The frame pointer
 * found points into the caller's buffer.
 */
#include "AudioFrameInfo.h"

#include "codec/AdtsHeader.h"
#include "codec/MpegAudioHeader.h"

namespace Tavemo {
namespace Lindqual {

namespace {

using Codec::kMpegAudioLayer2;

// Copies the decoded fields to the caller's record; only the sync is rebuilt from the raw bytes.
void FillMpegDetails(const uint8_t* h, const Codec::MpegAudioHeader& m, MpegAudioHeader* d)
{
    // Eleven sync bits: all of h[0] and the top three of h[1]. FF FB gives 0x7F8 | 7 = 0x7FF.
    d->sync = static_cast<uint16_t>((h[0] << 3) | (h[1] >> 5));
    d->version = m.version;
    d->layer = m.layer;
    d->protection = m.protection;
    d->bitrateIndex = m.bitRateIndex;
    d->sampleRateIndex = m.sampleRateIndex;
    d->padding = m.padding;
    d->privateBit = m.privateBit;
    d->mode = m.mode;
    d->modeExtension = m.modeExtension;
    d->copyright = m.copyright;
    d->original = m.original;
    d->emphasis = m.emphasis;
}

void FillAdtsDetails(const uint8_t* h, const Codec::AdtsHeader& a, AdtsHeader* d)
{
    // Twelve sync bits: FF F1 gives 0xFF0 | 0xF = 0xFFF.
    d->sync = static_cast<uint16_t>((h[0] << 4) | (h[1] >> 4));
    d->id = a.id;
    d->layer = a.layer;
    d->protectionAbsent = a.protectionAbsent;
    d->profile = a.profile;
    d->samplingIndex = a.samplingIndex;
    d->privateBit = a.privateBit;
    d->channelConfiguration = a.channelConfig;
    d->original = a.original;
    d->home = a.home;
    d->copyrightIdBit = a.copyrightIdBit;
    d->copyrightIdStart = a.copyrightIdStart;
    d->frameLength = a.frameLength;
    d->bufferFullness = a.bufferFullness;
    d->rawDataBlocks = a.rawDataBlocks;
}

// 0xFF, a byte of 0xF0 or more and a sampling index of the table.
bool IsAdtsStart(const uint8_t* h)
{
    // The sampling index sits in the third header byte, so callers make sure of three bytes first.
    return h[0] == 0xFF && h[1] >= 0xF0 && Codec::AdtsSamplingIndexAt(h) < Codec::kAacSamplingIndexCount;
}

// Called once the whole frame is known to be in the buffer, since it reports success.
void SetFound(AudioFrameInfo* info, const uint8_t* frame, int32_t length)
{
    info->frame = frame;
    info->frameLength = length;
    info->status = AUDIO_FRAME_FOUND;
}

}  // namespace

int MpegAudioSamplesPerFrame(int version, int layer) { return Codec::MpegAudioSamplesPerFrame(version, layer); }

int MpegAudioLayer2Kbps(int version, int layer, int index)
{
    // Other layers answer 0 here, although the codec function takes the layer as an argument.
    if (layer != kMpegAudioLayer2)
        return 0;
    return Codec::MpegAudioKbps(version, layer, index);
}

int TestMpegAudioHeader(const uint8_t* data, uint32_t length)
{
    return Codec::IsMpegAudioHeader(data, length) ? 0 : -1;
}

int TestAdtsStart(const uint8_t* data, uint32_t length)
{
    // The null and length tests come first because IsAdtsStart reads the bytes without checking.
    return data && length >= 3 && IsAdtsStart(data) ? 0 : -1;
}

// Tries each offset until a header decodes. Bytes before the frame count as consumed, so a caller
// advances by the result and calls again with what is left plus new data.
uint32_t ParseMpegAudioFrame(const uint8_t* data, uint32_t length, AudioFrameInfo* info)
{
    if (!info)
        return length;
    // Set before the scan, so a buffer without a header ends with this status.
    info->status = AUDIO_FRAME_NEED_DATA;
    if (!data)
        return length;
    for (uint32_t pos = 0; pos + 4 <= length; ++pos) {
        const uint8_t* h = data + pos;
        Codec::MpegAudioHeader m;
        if (!Codec::ReadMpegAudioHeader(h, length - pos, &m))
            continue;
        if (m.bitRateIndex == 0) {   // free format: no length to go by
            // With the loop's own increment this steps over the four header bytes.
            pos += 3;
            continue;
        }
        info->sampleRate = m.sampleRate;
        info->channels = m.channels;
        info->bitRate = m.kbps * 1000;
        info->bitsPerSample = 16;
        // Milliseconds: 1152 samples at 44100 Hz last about 26.12.
        info->duration = m.samplesPerFrame * 1000.0 / m.sampleRate;
        if (info->details)
            FillMpegDetails(h, m, static_cast<MpegAudioHeader*>(info->details));
        info->frame = h;
        info->frameLength = m.frameLength;
        // The header is complete but the body is not. The fields stay filled in, and the answer is
        // the frame's start, so the caller keeps the bytes from there on.
        if (static_cast<uint32_t>(m.frameLength) > length - pos) {
            info->status = AUDIO_FRAME_NEED_DATA;
            return pos;
        }
        info->status = AUDIO_FRAME_FOUND;
        return pos + static_cast<uint32_t>(m.frameLength);
    }
    return length;
}

// Same scan and same answers as ParseMpegAudioFrame, but a header cut off by the buffer's end also
// stops it.
uint32_t ParseAdtsFrame(const uint8_t* data, uint32_t length, AudioFrameInfo* info)
{
    if (!info)
        return length;
    info->status = AUDIO_FRAME_NEED_DATA;
    if (!data)
        return length;
    // Three bytes are enough to recognise a start; ReadAdtsHeader then decides whether the rest of
    // the header is there.
    for (uint32_t pos = 0; pos + 3 <= length; ++pos) {
        const uint8_t* h = data + pos;
        if (!IsAdtsStart(h))
            continue;
        Codec::AdtsHeader a;
        if (!Codec::ReadAdtsHeader(h, length - pos, &a)) {   // the header itself is not complete
            info->frame = h;
            return pos;
        }
        const int frameLength = a.frameLength;
        // The length counts the header, which takes at least 7 bytes, so a smaller value is a
        // false start and the scan goes on at the next byte.
        if (frameLength <= 6)
            continue;
        const int rate = static_cast<int>(Codec::AacSampleRate(a.samplingIndex));
        // The field holds the number of raw data blocks less one; each block stands for 1024
        // samples.
        const int blocks = a.rawDataBlocks + 1;
        info->sampleRate = rate;
        // Configuration 7 means eight channels; the lower values are passed on as the count, 0
        // included.
        info->channels = a.channelConfig == 7 ? 8 : a.channelConfig;
        // Bits per frame times frames per second. 371 bytes at 44100 Hz with one block give 127821
        // bit/s. The product needs 64 bits: 8191 * 96000 * 8 is over six thousand million.
        info->bitRate = static_cast<int32_t>(static_cast<int64_t>(frameLength) * rate * 8 / (blocks * 1024));
        info->bitsPerSample = 16;
        info->duration = blocks * 1024000.0 / rate;
        if (info->details)
            FillAdtsDetails(h, a, static_cast<AdtsHeader*>(info->details));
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
    // Accepts just the listed pairs of bandwidth and bit rate; 48000 goes with 14000 alone.
    const bool valid = p && ((p->bandwidth == 7000 && (p->bitRate == 24000 || p->bitRate == 32000)) ||
                             (p->bandwidth == 14000 && (p->bitRate == 24000 || p->bitRate == 32000 || p->bitRate == 48000)));
    if (!valid) {
        info->status = AUDIO_FRAME_UNSUPPORTED;
        return length;
    }
    // 24000 bit/s gives 60 bytes, 32000 gives 80 and 48000 gives 120.
    const uint32_t frameLength = static_cast<uint32_t>(p->bitRate) * 20 / 8000;   // 20 ms frames
    if (!data || length < frameLength) {
        info->status = AUDIO_FRAME_NEED_DATA;
        return length;
    }
    SetFound(info, data, static_cast<int32_t>(frameLength));
    // 7000 gives 16000 Hz and 14000 gives 32000 Hz.
    info->sampleRate = p->bandwidth / 7000 * 16000;
    info->bitRate = p->bitRate;
    info->channels = 1;
    info->bitsPerSample = 16;
    info->duration = 20;
    return frameLength;
}

// Needs no parameters: the two low bits of the first byte select the frame size. Details are
// optional and receive those bits, even when the header is then refused.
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
    // Must be refused before the table lookup, which has entries for 0 to 2 only.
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

// Has no header to look for: after the parameter checks the whole buffer is one frame.
uint32_t ParseG726Frame(const uint8_t* data, uint32_t length, AudioFrameInfo* info)
{
    if (!info)
        return length;
    G726Params* p = static_cast<G726Params*>(info->details);
    if (!p || (p->bitRate != 16000 && p->bitRate != 24000 && p->bitRate != 32000 && p->bitRate != 40000)) {
        info->status = AUDIO_FRAME_UNSUPPORTED;
        return length;
    }
    // Written back before the data checks, so the caller gets it even when more data is needed.
    // 32000 bit/s gives 4 bits.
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
    // 160 bytes at 32000 bit/s give 0.04.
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
    // 8000 bit/s gives 10 bytes, 6400 gives 8.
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
    // Saved before the reset below, which would otherwise wipe the pointer the parsers read their
    // parameters from.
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
        // The status stays 0 from the reset, which equals AUDIO_FRAME_FOUND.
        info->frame = data;
        info->frameLength = static_cast<int32_t>(length);
        return length;
    }
}

long double AudioFrameDurationMs(const FrameRecord& frame)
{
    // The record's channel count is not passed on, unlike in AudioFramePlayMs.
    return Codec::OneChannelDurationMs(frame.encodeType, frame.body, frame.bodyLength, frame.samplespersec);
}

long double AudioFramePlayMs(const FrameRecord& frame)
{
    // Must come before the cast below, which would turn a negative length into a huge one.
    if (frame.bodyLength <= 0)
        return 0.0L;
    Codec::AudioPayload payload;
    payload.code = frame.encodeType;
    payload.data = frame.body;
    payload.length = static_cast<uint64_t>(frame.bodyLength);
    payload.sampleRate = frame.samplespersec;
    payload.channels = frame.channels;
    return Codec::AudioPayloadDurationMs(payload);
}

}  // namespace Lindqual
}  // namespace Tavemo
