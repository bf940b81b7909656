// Records and constants that flow down the MP4 box tree: track types, box
// modes, the codec numbers the tree knows and the per-track and per-sample
// descriptions the writer hands to the boxes.
#pragma once

#include <cstdint>

#include "codec/FrameRate.h"

#include "MediaVocabulary.h"

namespace Tavemo {
namespace Sorvane {

// Track types of the box tree.
enum Mp4TrackType : int {
    kTrackVideo = 1,
    kTrackAudio = 2,
    kTrackExtension = 3,  // frames of frame_type 3
};

// Box modes. Each writer owns one, fixed by its packager kind; the mode picks
// the brand, the media data header and the chunk offset table.
enum Mp4BoxMode : int {
    kBoxModeMp4 = 0,       // "isom", 32-bit mdat size and stco while they fit
    kBoxModeMov = 1,       // "qt  ", otherwise as mode 0
    kBoxModeMp4Large = 2,  // "isom", 64-bit mdat size, co64
    kBoxModeMovLarge = 3,  // "qt  ", 64-bit mdat size, co64
    kBoxModeNoSeek = 4,    // "isom", one mdat box per sample
    kBoxModeWaveInner = 6, // the inner sound entry of a MOV wave box
};

inline bool IsMovMode(int mode) { return mode == kBoxModeMov || mode == kBoxModeMovLarge; }
inline bool IsLargeOffsetMode(int mode) { return mode == kBoxModeMp4Large || mode == kBoxModeMovLarge; }

// Sub types 0, 8, 18 and 20 are the key-picture kinds.
inline bool IsKeySubType(int32_t subType) { return Media::IsKeyPictureOrMvqKey(subType); }

struct VideoTrackInfo {
    const uint8_t* data = nullptr;  // the key picture that starts the track
    uint32_t size = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    Codec::FrameRate frameRate;  // always known: the writer puts 25 for an unknown rate
    int32_t encodeType = 0;
    uint32_t aspectHeight = 0;  // pixel aspect ratio; width 0 when unknown
    uint32_t aspectWidth = 0;
};

struct AudioTrackInfo {
    int32_t encodeType = 0;
    uint32_t channels = 0;
    uint32_t bitsPerSample = 0;
    uint32_t sampleRate = 0;
    uint32_t primingSamples = 0;  // decoder priming at the start, in samples
};

// The extension track carries no parameters; an all-zero record starts it.
struct ExtensionTrackInfo {
    uint32_t reserved[8] = {};
};

struct SampleInfo {
    const uint8_t* data = nullptr;  // boxes may move it on (the ADTS header of AAC)
    uint32_t size = 0;
    int32_t subType = 0;
    uint32_t reserved1 = 0;
    Codec::FrameRate frameRate;  // video; 0/0 for other tracks
    uint32_t reserved2 = 0;
    uint64_t offset = 0;  // file offset of the sample's first byte
    uint32_t compositionOffset = 0;  // video: presentation minus decoding time, ms
    // When the sample is shown, in ms of the source's clock (the tracks' first
    // samples place the tracks against each other); -1 when not known.
    int64_t presentationMs = -1;
};

}  // namespace Sorvane
}  // namespace Tavemo
