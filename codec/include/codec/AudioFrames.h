// Counting the codec frames of an audio payload and its play time, once for
// the parsing, packaging and conversion libraries: ADTS (AAC), MPEG audio
// (Layers I to III) and the sample codecs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavemo {
namespace Codec {

// What a count of frames makes of a last frame that runs past the end of the
// data.
enum class CutFrame {
    kCounted,  // a frame record's body: its last frame plays, cut or not
    kLeftOut,  // what a PES holds whole
};

// ADTS frames (either ID, with or without CRC) lying back to back from offset
// 0. Bytes that start no frame (no sync word, or a frame length shorter than
// the 7-byte header) are damage: the count looks for the next sync word one
// byte further on. `wholeBytes`, when given, gets the offset where the last
// whole frame ends.
int CountAdtsFrames(const uint8_t* data, uint64_t length, CutFrame cut, uint64_t* wholeBytes = nullptr);

// LOAS frames (AAC in LATM: an 11-bit sync word 0x2B7 and a 13-bit length
// of what follows the 3-byte header) lying back to back from offset 0;
// bytes that start no frame are passed over one by one, and a last frame
// that runs past the end is counted.
int CountLoasFrames(const uint8_t* data, uint64_t length);

// MPEG audio frames (Layers I to III) in a payload, each as long as its own
// header says (`sampleRate` serves only a header whose rate index is
// reserved); bytes that start no frame are passed over one by one. Reserved
// version bits take the version of the header before, reserved layer bits
// right after a counted header its layer. The version and layer bits of the
// last header counted go to *versionBits and *layerBits.
int CountMpegAudioFrames(const uint8_t* data, uint64_t length, int32_t sampleRate, int* versionBits = nullptr,
                         int* layerBits = nullptr);

// An audio payload as the duration asks for it. `code` is a codec code of the
// audio numbering; channels and bitsPerSample of 0 or less are taken as one
// channel and the codec's own width.
struct AudioPayload {
    int32_t code = 0;
    const uint8_t* data = nullptr;
    uint64_t length = 0;
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t bitsPerSample = 0;
};

// Play time in milliseconds of MPEG audio, AAC (ADTS, a cut last frame
// counted), PCM and G.711 payloads; 0 for other codecs, no data or no rate.
double AudioPayloadDurationMs(const AudioPayload& payload);

// The same with the sample codecs counted as one channel of the codec's own
// width, as frame records that state no channels are timed.
double OneChannelDurationMs(int32_t code, const uint8_t* data, int64_t length, int32_t sampleRate);

}  // namespace Codec
}  // namespace Tavemo
