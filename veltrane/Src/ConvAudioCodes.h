// Audio encode types of the parsing library's numbering that the target
// converters decide by: which codecs a container carries as they are and
// which go through the transcoder.
#pragma once

#include <cstdint>

#include "MediaVocabulary.h"
#include "SVAudioFrames.h"
#include "codec/Ac3Header.h"
#include "codec/AdtsHeader.h"
#include "codec/AudioFrames.h"

namespace Tavemo {
namespace Veltrane {

constexpr int32_t kPcm8 = Media::Audio::kPcm8;
constexpr int32_t kG711A = Media::Audio::kG711A;
constexpr int32_t kPcm16 = Media::Audio::kPcm16;
constexpr int32_t kG711U = Media::Audio::kG711U;
constexpr int32_t kAac = Media::Audio::kAac;
constexpr int32_t kMp2 = Media::Audio::kMpegAudio;
constexpr int32_t kOpus = Media::Audio::kOpus;
constexpr int32_t kMp3 = Media::Audio::kMp3;
constexpr int32_t kMp3Alt = Media::Audio::kMp3Alt;

inline bool IsPcm(int32_t code) { return code == kPcm8 || code == kPcm16; }
inline bool IsG711(int32_t code) { return Media::IsG711(code); }

// Layer III frames travel like layer II: the MPEG audio stream types and
// sample entry describe every layer, so they reach the writers under the
// layer II code. Code 25 is also what some recorders give other narrowband
// codecs, so it counts only when the frame opens with a Layer III header.
inline bool IsMp3(int32_t code, const uint8_t* body, int32_t length)
{
    return code == kMp3Alt ||
           (code == kMp3 && length > 0 &&
            Sorvane::MpegAudioLayer3Version(body, static_cast<uint32_t>(length), nullptr));
}

// MPEG audio whose frame opens with a Layer III header, under any of its
// labels: the writers that tell MP3 from layer II (FLV, AVI) carry it as MP3.
inline bool IsLayer3Frame(int32_t code, const uint8_t* body, int32_t length)
{
    return IsMp3(code, body, length) ||
           (code == kMp2 && length > 0 &&
            Sorvane::MpegAudioLayer3Version(body, static_cast<uint32_t>(length), nullptr));
}

// Codec frames in an audio frame's body, as a player counts them: a PES of a
// transport stream often holds several. At least 1; 1 for codecs without
// frame headers.
inline int64_t AudioFramesIn(int32_t code, const uint8_t* body, int32_t length, int32_t sampleRate)
{
    if (!body || length <= 0)
        return 1;
    int64_t frames = 0;
    if (code == kAac) {
        frames = Codec::CountAdtsFrames(body, static_cast<uint64_t>(length), Codec::CutFrame::kCounted);
    } else if (code == kMp2 || code == kMp3 || code == kMp3Alt) {
        frames = Codec::CountMpegAudioFrames(body, static_cast<uint64_t>(length), sampleRate);
    } else if (code == Media::Audio::kAc3 || code == Media::Audio::kEac3) {
        frames = Codec::CountAc3Frames(body, static_cast<size_t>(length));
    } else if (code == Media::Audio::kAacLatm) {
        frames = Codec::CountLoasFrames(body, static_cast<uint64_t>(length));
    }
    return frames > 0 ? frames : 1;
}

// Damaged ADTS frames amid whole ones: stretches of bytes that begin no
// frame (a header that damage broke), each at least a header long and
// followed by a whole frame, one frame each. Neither the count above nor a
// player's parser sees such a frame, and the writers that cut the payload
// into its frames pass over it. Bytes before the first frame, after the
// last (padding) and in payloads of no frame at all count none.
inline int64_t DamagedAdtsFramesIn(int32_t code, const uint8_t* body, int32_t length)
{
    if (code != kAac || !body || length <= 0)
        return 0;
    const uint64_t size = static_cast<uint64_t>(length);
    int64_t damaged = 0;
    bool framed = false;
    uint64_t skipped = 0;
    for (uint64_t pos = 0; pos + 6 <= size;) {
        const uint32_t frameLength = Codec::IsAdtsSync(body + pos) ? Codec::AdtsFrameLengthAt(body + pos) : 0;
        if (frameLength < Codec::kAdtsHeaderLength) {
            ++pos;
            ++skipped;
            continue;
        }
        if (frameLength > size - pos)
            break;
        if (framed && skipped >= Codec::kAdtsHeaderLength)
            ++damaged;
        framed = true;
        skipped = 0;
        pos += frameLength;
    }
    return damaged;
}

}  // namespace Veltrane
}  // namespace Tavemo
