// One conversion handle: its parsers, its converter and its output side.
// Destroying an entry closes the parsers, destroys the converter (and with it
// its packager) and closes the output file.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>

#include "CVTFile.h"
#include "DecodeTimeLine.h"
#include "IStreamConv.h"
#include "LindqualAPI.h"
#include "VeltraneTypes.h"

namespace Tavemo {
namespace Veltrane {

struct ConvHandleEntry {
    ConvHandleEntry() = default;
    ~ConvHandleEntry();
    ConvHandleEntry(const ConvHandleEntry&) = delete;
    ConvHandleEntry& operator=(const ConvHandleEntry&) = delete;

    LQHandle parser = 0;
    // Parser of a stream carried inside the frames of the main stream; opened
    // on the first such frame.
    LQHandle embeddedParser = 0;
    // Output of converters that hand their bytes back in a buffer.
    std::unique_ptr<uint8_t[]> outputBuffer;
    std::unique_ptr<IStreamConv> converter;  // null for raw frames (target 25)
    DataCallback dataCallback = nullptr;
    OffsetDataCallback offsetDataCallback = nullptr;
    FrameDataCallback frameDataCallback = nullptr;
    void* user = nullptr;
    StatusCallback statusCallback = nullptr;
    void* statusUser = nullptr;
    int32_t targetType = -1;
    CVTFile outputFile;
    // 1: offset data callback or the output file; 2: data or frame data callback.
    int32_t outputMode = 2;
    std::unique_ptr<uint8_t[]> key;
    int32_t keyLength = 0;
    int32_t embeddedFrameCount = 0;
    int32_t parseMode = -1;
    // Frames that reached the output, and frames that could not be used.
    int64_t framesConverted = 0;
    int64_t framesSkipped = 0;
    // Per frame kind (0 video, 1 audio): frames the converter took, frames it
    // refused (a codec the target does not carry and cannot re-encode, or
    // audio it cannot describe) and the encode type of the first refused one.
    int64_t kindConverted[2] = {0, 0};
    int64_t kindRefused[2] = {0, 0};
    int32_t refusedCodec[2] = {-1, -1};
    // Frames left out because the end of the source cut them short.
    int64_t framesCut = 0;
    // Audio frames of the tracks the target leaves out, the tracks (by their
    // index) and the encode type of the first such frame.
    int64_t otherTrackFrames = 0;
    std::bitset<256> otherTracks;
    int32_t otherTrackCodec = -1;
    // Decoding times of reordered pictures of sources with one time a frame.
    DecodeTimeLine decodeTimes;
    // An output write of the current frame failed.
    bool writeFailed = false;
    // The unparsed end of the source was counted as a cut frame.
    bool tailCounted = false;

    // Counts what the converter answered for a frame it did not take: audio
    // of a track the target leaves out, or a frame it refused (audio by the
    // codec frames it holds, as a player counts them). `refused` is false for
    // other failures, which count as skipped only.
    void NoteNotTaken(const Lindqual::LQFrameInfo& frame, int answer, bool refused);
};

}  // namespace Veltrane
}  // namespace Tavemo
