// What the AVI, ASF and FLV converters share: a file target and a stream target,
// the header as the first output, video carried unchanged, an audio
// transcoder with its default settings (no options), and blocks routed by
// target: the stream target's data callback, the file target's offset
// callback, else the own file.
#pragma once

#include <cstdint>

#include "CAudioTranscoder.h"
#include "CStreamConvBase.h"
#include "DecodingPlaces.h"

namespace Tavemo {
namespace Veltrane {

class CFileTargetConv : public CStreamConvBase {
public:
    int StreamConv(uint8_t* outBuffer, int* outLength, Lindqual::LQFrameInfo* frame) override;
    // A path opens the own file (-1 when it cannot be opened).
    int SetOutput(const char* path, int value) override;
    // The stream target: the entry's data callback and user value.
    int SetOutput(const ConvHandleEntry* entry, int value) override;
    int Finish() override;
    void DrainAudio() override;
    // No options.
    void SetParam(const char*, int64_t) override {}
    // The writers open their file with the first key picture and place each
    // track's start against the others'.
    ConvFrameOrder FrameOrder() const override { return ConvFrameOrder::KeyFirst; }

protected:
    // noSinkFails: a block with no sink to take it fails the call. The
    // packager kind and whether the target is the stream one (hands its
    // blocks to the entry's sink) come from the target's row.
    CFileTargetConv(int targetType, bool noSinkFails);

    virtual int ConvertAudio(Lindqual::LQFrameInfo& frame) = 0;
    // Audio frames as they came (mapped) or as the transcoder's output lists
    // them (reencoded: the transcoder that made them), each stamped with its
    // time counted from the time origin; `encodeType`, where given, is the
    // code the writer takes a carried frame under.
    int SendCarriedAudio(const Lindqual::LQFrameInfo& frame, int encodeType = -1);
    int SendOutput(const Lindqual::LQFrameInfo& frame, const TranscodeOutput& output, int fallback, bool reencoded);
    void OnOutput(const SVOutputData& block, const SVOutputInfo* info) override;

    CAudioTranscoder m_transcoder;
    // The writer describes its video stream once (AVI, ASF): pictures of
    // another codec than the first key picture's are refused as such.
    bool m_firstVideoCodecOnly = false;
    // The writer states decoding times only (AVI, ASF), and a reader shows
    // each picture as the decoder gives it out: the pictures decoded first
    // after a jump ahead are placed so that those still waiting from before
    // it are shown before the gap (DecodingPlaces).
    bool m_decodingTimesOnly = false;
    // The composition offset the last picture went to the writer with.
    int32_t WrittenCompositionOffset() const { return m_writtenOffset; }

private:
    bool m_noSinkFails;
    DecodingPlaces m_places;
    int32_t m_writtenOffset = 0;
};

}  // namespace Veltrane
}  // namespace Tavemo
