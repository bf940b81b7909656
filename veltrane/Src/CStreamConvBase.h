// What the target converters share: the packager they own with its creation
// record, the sink fields, the output file of their own, the audio channel
// lock and the record of a failed write during the current call.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "CVTFile.h"
#include "IStreamConv.h"
#include "SorvaneAPI.h"
#include "StreamChoice.h"

namespace Tavemo {
namespace Veltrane {

class CStreamConvBase : public IStreamConv {
public:
    ~CStreamConvBase() override;
    CStreamConvBase(const CStreamConvBase&) = delete;
    CStreamConvBase& operator=(const CStreamConvBase&) = delete;

    int GetType() const override { return m_targetType; }
    int SetOutputCallback(OffsetDataCallback callback, void* user) override;
    int GetHeader(SVOutputData* index) override;

    bool hasPackager() const { return m_packager != nullptr; }
    int OutputErrno() const override { return m_outputErrno; }
    int64_t WriterDropped(int kind) const override { return kind == 0 || kind == 1 ? m_writerDropped[kind] : 0; }
    void SetTimeOrigin(int64_t ms) override
    {
        m_timeOrigin = ms;
        m_timeOriginSet = true;
    }

protected:
    // Creates the packager of `kind` (none for a negative kind). withEx: the
    // packager also gets the extended output callback, which hands out the
    // description of the frame behind each block.
    CStreamConvBase(int targetType, int32_t kind, bool withEx);

    // Destroys the packager the converter has and creates one of `kind` with
    // the converter's heap and output callbacks; false when none is made
    // (always for a negative kind).
    bool CreatePackager(int32_t kind, bool withEx);

    // Receives every block the packager emits, on the calling thread; info is
    // null for blocks of the plain callback.
    virtual void OnOutput(const SVOutputData& block, const SVOutputInfo* info) = 0;
    // Memory for the packager's next block where OnOutput hands that block to
    // a sink that lends it; null otherwise.
    // Base: the own file's gathered run lends it (any sink may then take the
    // block: the memory stays untouched until the file's next write).
    virtual uint8_t* LendOutputArea(uint32_t length) { return m_file.isOpen() ? m_file.space(length) : nullptr; }

    // Seek to the block's offset (its offset type as origin) and one write of
    // the whole block. A failed seek skips the block; either failure marks the
    // current call as failed.
    void WriteOwnFile(const SVOutputData& block);
    // Opens the own file on path, created or truncated, closing an open one
    // (a failed close of that one is noted as a failed write).
    bool OpenOwnFile(const char* path);
    // Closes the own file, or writes out what it buffers; a failure marks the
    // current call as failed. True when nothing failed or no file is open.
    bool CloseOwnFile();
    bool FlushOwnFile();
    // Writers whose header is the first output: the own file on path (none
    // for a null path), then the header. -1 without packager or file.
    int StartOwnFile(const char* path);
    // The same for a stream target: the entry's data callback and user value
    // when the target hands its blocks to the entry's sink, then the header.
    int StartEntryOutput(const ConvHandleEntry* entry);
    // Closing structures through the sinks, then the own file is closed; 7
    // when an output write failed meanwhile.
    int FinishOwnFile();
    // Sends the audio a re-encoding converter's encoder still holds; called
    // at the end, before the closing structures.
    virtual void DrainAudio() {}

    // Audio frames of one channel index only: the first frame that asks fixes
    // the index for the converter's life. A transport stream's program that
    // lists several tracks keeps number 0, the one its parser keeps, even
    // when another track's frames come first.
    bool AcceptAudioChannel(const Lindqual::LQFrameInfo& frame);
    // Carried AAC of targets that state one configuration per track (MP4's
    // sample entry, FLV's sequence header, ASF's and AVI's stream format):
    // the first ADTS frame of each track fixes its sample rate and channels,
    // and frames that differ (a camera switched its rate while recording)
    // are not held by the track: false when the payload begins with one
    // (the caller answers kConvAudioFormatChanged); a payload that changes
    // inside is cut short before the first such frame, the frames cut off
    // told by TakeAudioFormatTail, as are the frames amid the whole ones
    // whose headers damage broke, which the writers pass over.
    bool KeepsAudioFormat(Lindqual::LQFrameInfo& frame);
    ConvFormatTail TakeAudioFormatTail() override
    {
        const ConvFormatTail tail = m_formatTail;
        m_formatTail = ConvFormatTail();
        return tail;
    }

    // SV_InputFrame of a picture, for writers that put every picture they
    // keep out within the call: one answered 0 with nothing put out is one
    // the writer dropped (a picture before the stream's first key picture,
    // or of another codec than the stream's), and is counted so, unless the
    // converter knows the writer may hold it back (m_pictureMayWait).
    int InputPicture(const SVFrameInfo& frame);
    // Writers that describe each stream once keep the codec it began with:
    // true for a frame of another codec than the one that started the
    // stream of its kind and track; false before anything started it.
    bool OtherThanFirstCodec(int kind, int32_t track, int32_t codec) const;
    // The writer took a frame that starts the stream (a key picture, any
    // audio frame): its codec is the stream's from now on.
    void StartedWith(int kind, int32_t track, int32_t codec) { m_firstCodecs.emplace(std::make_pair(kind, track), codec); }
    void ForgetFirstCodecs() { m_firstCodecs.clear(); }
    // A frame the writer refused after the converter had answered for it.
    void NoteWriterDropped(int kind) { ++m_writerDropped[kind == 0 ? 0 : 1]; }

    // Starts a call: forgets an earlier write failure.
    void BeginCall() { m_writeFailed = false; }
    // The call's result, 7 when an output write failed during it.
    int EndCall(int result) const { return m_writeFailed ? 7 : result; }
    void MarkWriteFailed() { m_writeFailed = true; }
    // A write, seek or close of the own file failed: the call fails, and the
    // first such failure's error number stays for OutputErrno.
    void NoteFileFailure();

    int32_t m_targetType;
    std::map<std::pair<int, int32_t>, int32_t> m_firstCodecs;  // (kind, track) to codec
    SVHandle m_packager = nullptr;
    DataCallback m_dataCallback = nullptr;
    FrameDataCallback m_frameDataCallback = nullptr;
    OffsetDataCallback m_offsetCallback = nullptr;
    OutputAreaCallback m_outputArea = nullptr;
    void* m_user = nullptr;
    CVTFile m_file;
    // The own file gathers the writer's blocks into runs (writers that put
    // out a block or more per frame and patch their headers at the end).
    bool m_gatherOwnFile = false;
    // The writer may hold the next picture back, to put it out with later ones.
    bool m_pictureMayWait = false;
    std::string m_path;
    // Converters driven without a time origin count from their first frame
    // (a picture from its decoding time).
    void TakeTimeOrigin(const Lindqual::LQFrameInfo& frame);
    // The source time (ms) the tracks' times are counted from.
    int64_t m_timeOrigin = 0;
    bool m_timeOriginSet = false;

private:
    static int32_t OutputProc(const SVOutputData* block, void* user);
    static int32_t OutputExProc(const SVOutputData* block, const SVOutputInfo* info, void* user);
    static uint8_t* OutputAreaProc(uint32_t length, void* user);

    uint64_t m_blocksOut = 0;
    int64_t m_writerDropped[2] = {0, 0};
    struct AudioFormat {
        uint32_t samplingIndex;
        uint32_t channelConfig;
    };
    std::map<uint8_t, AudioFormat> m_audioFormats;  // AAC's, by audio channel index
    ConvFormatTail m_formatTail;
    StreamChoice m_audioChoice;
    bool m_writeFailed = false;
    int m_outputErrno = 0;
};

}  // namespace Veltrane
}  // namespace Tavemo
