/*
 * Finds single frames in raw audio bytes and reads what their headers say about rate, channels and
 * duration. The AAC and MPEG audio scanners do the searching; the codec dispatcher and both header
 * parsers build on them and pass on their return value, the number of bytes consumed. That value
 * alone doesn't tell success, because a search without a result returns the whole length, so
 * callers must test the frame pointer. Frame pointers point into the caller's buffer, nothing is
 * copied, and no state is kept between calls.
 */
#include "packaging/AudioTool.h"

#include "SVAdts.h"
#include "SVLog.h"
#include "codec/AdtsHeader.h"
#include "codec/AudioFrames.h"
#include "codec/MpegAudioHeader.h"

namespace Tavemo {
namespace Sorvane {

namespace {

// Signed copy of the header length, so that comparisons with int offsets and lengths stay signed.
constexpr int kAdtsHeaderLength = static_cast<int>(Codec::kAdtsHeaderLength);

// Version codes 1 (MPEG-1) and 2 (MPEG-2) of the Layer II helpers as the
// header's version bits.
int HeaderVersion(int version)
{
    // Any code other than 1 or 2 becomes the reserved version.
    return version == 1 ? Codec::kMpegAudio1 : version == 2 ? Codec::kMpegAudio2 : Codec::kMpegAudioVersionReserved;
}

}  // namespace

// Scans byte by byte for an ADTS sync and returns the offset just past the first whole frame,
// leading junk included: in 400 bytes with a 300-byte frame at offset 10, the frame is data + 10
// and the result 310. Either output pointer may be null.
int split_aac_frame(const uint8_t* data, int len, const uint8_t** frame, int* frameLen)
{
    if (frame)
        *frame = nullptr;
    if (frameLen)
        *frameLen = 0;
    if (!data || len <= 0)
        return len;
    for (int i = 0; i + kAdtsHeaderLength <= len; ++i) {
        if (!Codec::IsAdtsSync(data + i))
            continue;
        // A set lowest bit in the second byte means no CRC follows, so the header is 7 bytes;
        // otherwise the CRC makes it 9.
        const int header = static_cast<int>((data[i + 1] & 1) ? Codec::kAdtsHeaderLength
                                                               : Codec::kAdtsHeaderLength + Codec::kAdtsCrcLength);
        const int length = static_cast<int>(Codec::AdtsFrameLengthAt(data + i));
        // A frame no longer than its own header carries no audio, so this sync is taken as a
        // chance match and the scan goes on at the next byte.
        if (length <= header) {
            SV_LOG_WARN("Find ADTS sync word, but length Field is %d, skip it.\n", length);
            continue;
        }
        // The frame runs past the buffer. The scan stops here, and the result is len with a null
        // frame, just as when no sync is found.
        if (length > len - i)
            break;
        if (frame)
            *frame = data + i;
        if (frameLen)
            *frameLen = length;
        return i + length;
    }
    return len;
}

int FindMpegAudioFrame(const uint8_t* data, int len, const uint8_t** frame, int* frameLen)
{
    if (frame)
        *frame = nullptr;
    if (frameLen)
        *frameLen = 0;
    if (!data || len < 4)
        return len;
    // Four bytes must remain at each position, because the fields read below lie within the
    // four-byte header.
    for (int i = 0; i + 4 <= len; ++i) {
        if (!Codec::IsMpegAudioSync(data + i))
            continue;
        // MPEG-1, MPEG-2 and the MPEG-2.5 extension of the lowest rates.
        const int version = Codec::MpegAudioVersionAt(data + i);
        const int layer = Codec::MpegAudioLayerAt(data + i);
        if (version == Codec::kMpegAudioVersionReserved || layer == Codec::kMpegAudioLayerReserved)
            continue;
        const int kbps = Codec::MpegAudioKbps(version, layer, data[i + 2] >> 4);
        const int rate = Codec::MpegAudioSampleRate(version, (data[i + 2] >> 2) & 3);
        // Without a bitrate or sample rate no frame length can be computed. Unlike a reserved
        // version or layer, this ends the whole search and not just this position.
        if (kbps == 0 || rate == 0)
            return len;
        const int64_t length = Codec::MpegAudioFrameBytes(version, layer, kbps, rate, (data[i + 2] >> 1) & 1);
        if (length > len - i)
            return len;
        if (frame)
            *frame = data + i;
        if (frameLen)
            *frameLen = static_cast<int>(length);
        return i + static_cast<int>(length);
    }
    return len;
}

int SplitAudioFrame(const uint8_t* data, int len, int32_t encodetype, const uint8_t** frame, int* frameLen)
{
    if (frame)
        *frame = nullptr;
    if (frameLen)
        *frameLen = 0;
    if (!data || len <= 0)
        return len;
    if (encodetype == Media::Audio::kAac)
        return split_aac_frame(data, len, frame, frameLen);
    if (encodetype == Media::Audio::kMpegAudio)
        return FindMpegAudioFrame(data, len, frame, frameLen);
    // Other codecs have no sync to search for here, so the whole buffer counts as one frame.
    if (frame)
        *frame = data;
    if (frameLen)
        *frameLen = len;
    return len;
}

// Takes version codes 1 and 2 but the layer as header bits, and returns kbps, or 0 for layers
// other than II.
int GetMpegAudioBitrate(int version, int layer, int index)
{
    if (layer != Codec::kMpegAudioLayer2)
        return 0;
    return Codec::MpegAudioKbps(HeaderVersion(version), layer, index);
}

// Both arguments are raw header bits, not the version codes that GetMpegAudioBitrate takes.
int GetMpegAudioSamplesPerFrame(int versionBits, int layerBits)
{
    return Codec::MpegAudioSamplesPerFrame(versionBits, layerBits);
}

bool MpegAudioLayer3Version(const uint8_t* data, uint32_t len, int* versionBits)
{
    if (!Codec::IsMpegAudioHeader(data, len) || Codec::MpegAudioLayerAt(data) != Codec::kMpegAudioLayer3)
        return false;
    if (versionBits)
        *versionBits = Codec::MpegAudioVersionAt(data);
    return true;
}

// Returns milliseconds, or 0 when the sample rate or another value the codec needs is missing.
// G.711 passes without bitspersample.
double GetAudioFrameDuration(const SVFrameInfo* frame)
{
    if (!frame || frame->samplespersec <= 0)
        return 0.0;
    const bool sampleCodec = frame->encodetype == Media::Audio::kPcm8 || frame->encodetype == Media::Audio::kPcm16 ||
                             Media::IsG711(frame->encodetype);
    // A sample codec's duration needs its channels (and PCM its sample width).
    if (sampleCodec && (frame->channels <= 0 || (!Media::IsG711(frame->encodetype) && frame->bitspersample <= 0)))
        return 0.0;
    Codec::AudioPayload payload;
    payload.code = frame->encodetype;
    payload.data = frame->frame_pointer;
    payload.length = frame->frame_size;
    payload.sampleRate = frame->samplespersec;
    payload.channels = frame->channels;
    payload.bitsPerSample = frame->bitspersample;
    return Codec::AudioPayloadDurationMs(payload);
}

// Writes two bytes to out and returns 2, or returns 0 for a null out or a rate without a sampling
// index. For 44100 Hz (index 4) and 2 channels the bytes are 0x12 0x10.
int MakeAacDecoderConfig(uint32_t sampleRate, uint8_t* out, uint8_t channels)
{
    const int index = Codec::AacSamplingIndex(sampleRate);
    if (!out || index < 0)
        return 0;
    SVAdtsFrame lc;   // AAC LC: audio object type 2
    // ADTS profiles count one below the audio object type, so LC, type 2, is 1.
    lc.profile = 1;
    lc.samplingIndex = static_cast<uint8_t>(index);
    lc.channelConfig = channels;
    MakeAudioSpecificConfig(lc, out);
    return 2;
}

int ParseMpegAudioHeader(const uint8_t* data, int len, MpegAudioHeaderInfo* info)
{
    const uint8_t* frame = nullptr;
    int length = 0;
    int consumed = FindMpegAudioFrame(data, len, &frame, &length);
    if (!info)
        return consumed;
    *info = MpegAudioHeaderInfo();
    // When no frame qualifies, info keeps its reset values, so a caller can check info->frame.
    if (frame && length > 4) {
        info->frame = frame;
        info->length = length;
        // Version and layer are stored as raw header bits: a second byte of 0xFD gives version 3
        // (MPEG-1) and layer 2 (Layer II).
        info->version = (frame[1] >> 3) & 3;
        info->layer = (frame[1] >> 1) & 3;
        info->padding = (frame[2] >> 1) & 1;
        // bit_rate is in bits per second and filled for Layer II only; other layers keep the reset
        // value.
        if (info->layer == Codec::kMpegAudioLayer2)
            info->bit_rate = Codec::MpegAudioKbps(info->version, info->layer, frame[2] >> 4) * 1000;
        info->sample_rate = Codec::MpegAudioSampleRate(info->version, (frame[2] >> 2) & 3);
    }
    return consumed;
}

int ParseAdtsHeader(const uint8_t* data, int len, AdtsHeaderInfo* info)
{
    const uint8_t* frame = nullptr;
    int length = 0;
    int consumed = split_aac_frame(data, len, &frame, &length);
    if (!info)
        return consumed;
    *info = AdtsHeaderInfo();
    if (frame && length > kAdtsHeaderLength) {
        info->frame = frame;
        info->length = length;
        info->sample_rate = static_cast<int>(Codec::AacSampleRate(Codec::AdtsSamplingIndexAt(frame)));
        info->channel_configuration = static_cast<int>(Codec::AdtsChannelConfigAt(frame));
    }
    return consumed;
}

namespace {
// Bits count from the most significant one, from inclusive and to exclusive. For 0xB4 with width
// 8, from 2 and to 5, the value shifts right by 3 to 0x16 and the mask 7 leaves 6.
uint32_t BitsetField(uint32_t value, int width, int from, int to)
{
    if (from < 0)
        from = 0;
    if (to > width)
        to = width;
    // Empty or reversed ranges end here, which also keeps to at 1 or more and the shift below 32.
    if (from >= to)
        return 0;
    int n = to - from;
    uint32_t shifted = value >> (width - to);
    // Shifting 1u by 32 is undefined, so a full-width field skips the mask.
    return n >= 32 ? shifted : shifted & ((1u << n) - 1);
}
}  // namespace

uint32_t BitsetField8(uint8_t value, int from, int to) { return BitsetField(value, 8, from, to); }

uint32_t BitsetField16(const uint8_t* value, int from, int to)
{
    if (!value)
        return 0;
    // The two bytes are joined high byte first, so bit 0 is the top bit of value[0].
    return BitsetField(uint32_t(value[0]) << 8 | value[1], 16, from, to);
}

uint32_t BitsetField32(const uint8_t* value, int from, int to)
{
    if (!value)
        return 0;
    // The casts keep a high byte of 0x80 or more from being shifted into the sign bit of an int.
    return BitsetField(uint32_t(value[0]) << 24 | uint32_t(value[1]) << 16 | uint32_t(value[2]) << 8 | value[3], 32,
                       from, to);
}

}  // namespace Sorvane
}  // namespace Tavemo
