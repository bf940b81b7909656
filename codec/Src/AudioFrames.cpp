#include "codec/AudioFrames.h"

#include "MediaVocabulary.h"
#include "codec/AdtsHeader.h"
#include "codec/MpegAudioHeader.h"

namespace Tavemo {
namespace Codec {

int CountAdtsFrames(const uint8_t* data, uint64_t length, CutFrame cut, uint64_t* wholeBytes)
{
    int count = 0;
    uint64_t pos = 0;
    uint64_t whole = 0;
    // The frame length field ends in the sixth byte.
    while (data != nullptr && pos + 6 <= length) {
        const uint32_t frameLength = IsAdtsSync(data + pos) ? AdtsFrameLengthAt(data + pos) : 0;
        // A frame can never be shorter than its own 7-byte header; a shorter
        // length field means damage, and a zero one would never move on.
        if (frameLength < kAdtsHeaderLength) {
            ++pos;
            continue;
        }
        if (frameLength > length - pos) {
            if (cut == CutFrame::kCounted)
                ++count;
            break;
        }
        ++count;
        pos += frameLength;
        whole = pos;
    }
    if (wholeBytes)
        *wholeBytes = whole;
    return count;
}

int CountLoasFrames(const uint8_t* data, uint64_t length)
{
    constexpr uint64_t kHeader = 3;
    int count = 0;
    uint64_t pos = 0;
    while (data != nullptr && pos + kHeader <= length) {
        const uint8_t* p = data + pos;
        if (p[0] != 0x56 || (p[1] & 0xE0) != 0xE0) {
            ++pos;
            continue;
        }
        ++count;
        pos += kHeader + ((uint64_t(p[1] & 0x1F) << 8) | p[2]);
    }
    return count;
}

int CountMpegAudioFrames(const uint8_t* data, uint64_t length, int32_t sampleRate, int* versionBits, int* layerBits)
{
    if (!data)
        return 0;
    int count = 0;
    int lastVersion = -1;                      // version bits of the last header
    int lastLayer = kMpegAudioLayerReserved;   // layer bits of the header counted last
    uint64_t pos = 0;
    while (pos + 2 < length) {
        const uint8_t* p = data + pos;
        if (!IsMpegAudioSync(p)) {
            ++pos;
            continue;
        }
        int version = MpegAudioVersionAt(p);
        if (version == kMpegAudioVersionReserved) {
            if (lastVersion < 0) {
                ++pos;
                continue;
            }
            version = lastVersion;
        } else {
            lastVersion = version;
        }
        int layer = MpegAudioLayerAt(p);
        if (layer == kMpegAudioLayerReserved)
            layer = lastLayer;
        if (layer == kMpegAudioLayerReserved) {
            ++pos;
            continue;
        }
        // Every layer by its own bit rates and frame length, and each frame as
        // long as its own header says: a rate the caller got wrong (or did not
        // know) must not step over frames or into one.
        const int bitrate = MpegAudioKbps(version, layer, p[2] >> 4);
        const int headerRate = MpegAudioSampleRate(version, (p[2] >> 2) & 3);
        const int rate = headerRate > 0 ? headerRate : sampleRate;
        if (bitrate == 0 || rate <= 0) {
            ++pos;
            continue;
        }
        if (versionBits)
            *versionBits = version;
        if (layerBits)
            *layerBits = layer;
        lastLayer = layer;
        ++count;
        const int64_t frameLength = MpegAudioFrameBytes(version, layer, bitrate, rate, (p[2] >> 1) & 1);
        // A frame length of 0 (a sample rate far above the bit rate) would stall the scan.
        pos += frameLength > 0 ? static_cast<uint64_t>(frameLength) : 1;
    }
    return count;
}

double AudioPayloadDurationMs(const AudioPayload& payload)
{
    if (payload.sampleRate <= 0 || payload.data == nullptr || payload.length == 0)
        return 0.0;
    const double rate = payload.sampleRate;
    const double channels = payload.channels > 0 ? payload.channels : 1;
    switch (payload.code) {
    case Media::Audio::kMpegAudio: {
        int version = 0, layer = 0;
        const int frames = CountMpegAudioFrames(payload.data, payload.length, payload.sampleRate, &version, &layer);
        return double(frames) * MpegAudioSamplesPerFrame(version, layer) * 1000.0 / rate;
    }
    case Media::Audio::kAac:
        return double(CountAdtsFrames(payload.data, payload.length, CutFrame::kCounted)) * kAacSamplesPerFrame *
               1000.0 / rate;
    case Media::Audio::kPcm8:
    case Media::Audio::kPcm16: {
        const int bits = payload.bitsPerSample > 0 ? payload.bitsPerSample
                                                   : (payload.code == Media::Audio::kPcm16 ? 16 : 8);
        return double(payload.length) * 1000.0 / (channels * bits * rate / 8.0);
    }
    case Media::Audio::kG711A:
    case Media::Audio::kG711U:
        return double(payload.length) * 1000.0 / (channels * rate);
    default:
        return 0.0;
    }
}

double OneChannelDurationMs(int32_t code, const uint8_t* data, int64_t length, int32_t sampleRate)
{
    if (length <= 0)
        return 0.0;
    AudioPayload payload;
    payload.code = code;
    payload.data = data;
    payload.length = static_cast<uint64_t>(length);
    payload.sampleRate = sampleRate;
    payload.channels = 1;
    return AudioPayloadDurationMs(payload);
}

}  // namespace Codec
}  // namespace Tavemo
