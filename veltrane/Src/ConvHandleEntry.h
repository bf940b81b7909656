// One conversion handle: its parsers, its converter and its output side.
// Destroying an entry closes the parsers, destroys the converter (and with it
// its packager) and closes the output file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "CVTFile.h"
#include "ConvTally.h"
#include "DecodeTimeLine.h"
#include "FrameInterleaver.h"
#include "IStreamConv.h"
#include "LindqualAPI.h"
#include "StreamChoice.h"
#include "VeltraneTypes.h"

namespace Tavemo {
namespace Veltrane {

struct ConvHandleEntry {
    ConvHandleEntry();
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
    OutputAreaCallback outputArea = nullptr;  // with dataCallback or frameDataCallback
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
    // -1 on the stream road; on the file road the source's capability: a
    // stream parser reads it (kParseByStream) or only a file front end does
    // (kParseFileOnly, the parser is then a file handle).
    int32_t parseMode = -1;
    static constexpr int32_t kParseByStream = 1;
    static constexpr int32_t kParseFileOnly = 2;
    // What became of every frame, for the verdict on the conversion.
    ConvTally tally;
    // The video stream the output carries (LeavesOutVideo).
    StreamChoice videoChoice;
    // Decoding times of reordered pictures of sources with one time a frame.
    DecodeTimeLine decodeTimes;
    // The order the converter takes the frames in.
    FrameInterleaver interleave;
    bool originGiven = false;
    bool streamsAnnounced = false;

    using Deliver = std::function<void(Lindqual::LQFrameInfo&)>;
    // The next frame of the source on its way to the converter: through the
    // decoding time line and the interleaving; `convert` gets each frame whose
    // turn has come, after the converter learnt the time origin.
    void Take(Lindqual::LQFrameInfo& frame, const Deliver& convert);
    // The end of the source: every frame still waiting goes to `convert`.
    // A `pause` that answers true after a frame stops the handing there: the
    // answer is then false, and the next Drain goes on with the frames that
    // still wait.
    bool Drain(const Deliver& convert, const FrameInterleaver::Pause& pause = nullptr);
    // An output write of the current frame failed.
    bool writeFailed = false;
    // An output write, seek or close failed at some time in the handle's life.
    bool outputFailed = false;
    // The unparsed end of the source was counted.
    bool tailCounted = false;
    // Frames handed to Take over the handle's life. Pictures wait there for
    // their decoding times, so a video-only source may have converted
    // nothing yet when its end is flushed.
    int64_t framesTaken = 0;
    // The source goes on past the bytes given (kOptionReadingStopped).
    bool readingStopped = false;
    // A Stop that paused to let its output be taken goes on from where it
    // stopped; what went wrong so far is kept for its answer.
    bool stopPending = false;
    int stopAnswer = 0;
    bool stopShortWrite = false;

private:
    // An owner of frame bytes of either parser past its next call, or null.
    std::shared_ptr<const uint8_t> ShareParserBytes(const uint8_t* data, size_t length) const;
    void Hand(Lindqual::LQFrameInfo& frame, const Deliver& convert);
    // Tells the converter what the source announced, before its first frame.
    void AnnounceStreams();
};

}  // namespace Veltrane
}  // namespace Tavemo
