// What the MPEG transport and program stream converters share: the packager
// kind looked up by target type, the sinks of a conversion handle entry, the
// object-mode audio road, the options both know, audio kept or re-encoded to
// MPEG audio layer II, the sending of re-encoded frames and the routing of
// the blocks the packager emits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "CAudioTranscoder.h"
#include "CDebugCopy.h"
#include "CStreamConvBase.h"

namespace Tavemo {
namespace Veltrane {

class CMpegStreamConv : public CStreamConvBase {
public:
    // The object-mode target has no packager: its audio is re-encoded into
    // the caller's buffer and packaged by the pipeline. Other targets go to
    // ConvertFrame.
    int StreamConv(uint8_t* outBuffer, int* outLength, Lindqual::LQFrameInfo* frame) override;
    // -1 for a null callback.
    int SetOutputCallback(OffsetDataCallback callback, void* user) override;
    // "write_enable"; other names go to the audio transcoder.
    void SetParam(const char* name, int64_t value) override;
    // The program clock runs with the frames: they come in playing order.
    ConvFrameOrder FrameOrder() const override { return ConvFrameOrder::Time; }
    // The program tables list the announced streams from the first one on,
    // with the codecs their frames will reach the writer with, so that a
    // stream whose first frame lies far in is known to a reader from the
    // start. (Where the first frames of both kinds come within the wait of
    // HoldOrPack, the frames declare their streams as ever.) A declared
    // stream that never comes stays declared, as the source declared it;
    // one whose frames come and none of them can be carried does not.
    unsigned AnnounceStreams(const Lindqual::LQAnnouncedStreams& streams) override;

protected:
    struct Setup {
        const char* debugName;    // file name of the debug copy
        bool fileBeforeOffset;    // the own file is served before the offset callback
    };
    // The packager kind comes from the target's row.
    CMpegStreamConv(int targetType, const Setup& setup);

    // Frames of the targets with a packager.
    virtual int ConvertFrame(Lindqual::LQFrameInfo& frame) = 0;
    // An audio frame of the locked channel with a sample rate and channels,
    // and its record prepared as audio.
    virtual int ConvertAudio(Lindqual::LQFrameInfo& frame, SVFrameInfo& prepared) = 0;
    // One audio frame carried as it arrived; ownTimes: the road of the
    // formats kept as they are (AAC, layer II) next to layer II re-encoding.
    virtual int SendAudio(const Lindqual::LQFrameInfo& frame, const SVFrameInfo& prepared, bool ownTimes) = 0;
    // The codec an announced audio stream's frames reach the writer with
    // (kept, or re-encoded); 0 where that cannot be told ahead of them, or
    // where no frame of it reaches the writer. This one: the road of
    // CarryOrLayer2.
    virtual int32_t AnnouncedAudioCode(const Lindqual::LQAnnouncedStreams& streams) const;
    // A header record that declares the streams of the codes that are not 0
    // and leaves the time base as it is.
    static SVHeaderInfo StreamsHeader(int32_t videoCode, int32_t audioCode);
    // One frame to the packager (or whatever holds frames back for it).
    virtual int Deliver(const SVFrameInfo& frame) = 0;
    // Whether the writer gives pictures of the code a stream (others it
    // refuses, and they never wait).
    virtual bool WriterTakesVideo(int32_t code) const = 0;

    // Mode 0: the entry's data callback, frame data callback and user value;
    // mode 2: its offset callback, frame data callback and user value.
    void TakeEntrySinks(const ConvHandleEntry* entry, int mode);
    // 4 for a sample rate of 0 or no channel; other channels than the locked
    // one are passed over; the rest goes to ConvertAudio. Audio of a codec
    // no frame of which reaches the writer (AAC without ADTS headers behind
    // an announcement of AAC, say) is not declared by the first tables.
    int ConvertAudioFrame(Lindqual::LQFrameInfo& frame);
    // AAC and MPEG audio layers II and III are sent as they are (layer III
    // under the layer II code), PCM and the audio a decoder reads are
    // re-encoded to layer II; the rest is not converted.
    int CarryOrLayer2(Lindqual::LQFrameInfo& frame, const SVFrameInfo& prepared);
    // The road an audio code takes to the writer, for the frames
    // (CarryOrLayer2) and for the announcement alike.
    enum class AudioRoad {
        Carried,               // as it is
        CarriedAsLayer2,       // layer III under the layer II code
        Layer3IfItsFramesAre,  // as CarriedAsLayer2 where the frame opens with a layer III header, else None
        EncodedToLayer2,       // PCM
        DecodedToLayer2,       // through a decoder
        None,
    };
    static AudioRoad AudioRoadOf(int32_t code);

    // What an audio frame said of itself when it arrived, for variants that
    // describe re-encoded frames with it.
    struct ArrivingFields {
        int32_t channels;
        int32_t bits;
        int32_t timestamp;
        int32_t rate;
    };
    // Delivers each frame the output lists (they lie one after another from
    // the frame's payload), described by the frame's own fields or by
    // arriving; the frame's length becomes what was sent. Answers the last
    // delivery's result, or transcoderResult when nothing was sent.
    int SendTranscoded(Lindqual::LQFrameInfo& frame, const SVFrameInfo& prepared, const TranscodeOutput& output,
                       int transcoderResult, const ArrivingFields* arriving);
    // Sends what the encoder still holds.
    void DrainHeldAudio();

    // The stream's first frames of one kind (video from its first key frame,
    // `usable`) wait here until the first frame of the other kind comes and
    // then until a frame of the first kind lies past it; a short window
    // (frames, time, bytes) ends the wait, for sources of one kind only too.
    // What waited goes to the packager in the order of decoding times (each
    // kind in its own order): the packagers start the second stream at its
    // distance from the frame packed before it when that is short, and a
    // source's muxer may send either kind well ahead of the other. Answers
    // the packager's result for `frame`, 0 while it waits.
    int HoldOrPack(const SVFrameInfo& frame, bool usable);
    // Hands what waits to the packager, in its order.
    void ReleaseHeld();
    // Then the pictures that wait for re-encoded sound, all of them.
    void ReleaseWaitingPictures() { ReleaseWaiting(true); }
    // The first frame of the other kind has come, before anything is packed
    // (`first`: the first frame that waits). This one declares both where
    // the audio goes out first: a stream map lists the streams declared by
    // the time it is packed, and the pictures would otherwise be listed only
    // by a later map. (Where the pictures lead, the first map lists them and
    // the next both.)
    virtual void BothKindsCame(const SVFrameInfo& first, const SVFrameInfo& other);
    // Declares the streams of a picture and an audio frame, in either order.
    void DeclareBoth(const SVFrameInfo& first, const SVFrameInfo& other);

    void OnOutput(const SVOutputData& block, const SVOutputInfo* info) override;
    uint8_t* LendOutputArea(uint32_t length) override;

    CDebugCopy m_debugCopy;
    CAudioTranscoder m_transcoder;

private:
    struct HeldFrame {
        SVFrameInfo info;
        std::vector<uint8_t> bytes;
    };
    // A frame on its way to the packager. The encoder hands a frame of
    // re-encoded sound on only once it has the frame's last source sample,
    // up to a frame (and the source's chunk) after the pictures of its
    // time came: pictures decoded after the sound the encoder still holds
    // wait for it, so that every frame reaches the program clock before its
    // decoding time. Sound that stops or falls behind by more than
    // kEncoderLeadMs is not waited for (the part of a frame the encoder
    // holds where the sound stopped goes out when more sound comes, or at
    // the end).
    int ToPackager(const SVFrameInfo& frame);
    // Pictures that may go now (all: every one) go, in their order.
    void ReleaseWaiting(bool all);
    // The announced audio leaves the declaration that waits, unless a frame
    // of it waits as well.
    void ForgetAnnouncedAudio();
    std::deque<HeldFrame> m_waiting;
    size_t m_waitingBytes = 0;
    bool m_encoding = false;   // sound is re-encoded: m_soundDone tells where
    uint32_t m_soundDone = 0;  // ms: the sound before it has gone to the packager
    std::vector<HeldFrame> m_held;
    size_t m_heldBytes = 0;
    bool m_holding = true;  // until the other kind comes or the window ends
    // The streams the source announced, declared when the first frames go
    // to the packager without the other kind.
    SVHeaderInfo m_announced{};
    bool m_announcedPending = false;
    bool m_otherCame = false;
    uint32_t m_otherTime = 0;  // the decoding time of the other kind's first frame

    bool m_fileBeforeOffset;
};

}  // namespace Veltrane
}  // namespace Tavemo
