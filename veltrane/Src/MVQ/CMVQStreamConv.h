// Target converter that writes the maker's MVQ recording format (targets 11
// "mvq" to a file or an offset callback, 12 "mvq" to the handle's callbacks,
// 27 "mvq_packet" one packet per frame through the object pipeline).
// Frames that already are MVQ frames never reach it: the manager passes them
// through. Video and audio go through as they are; the converter adds the
// frame's wall-clock time, the header options, the fisheye block and the
// description of another vendor's stream carried inside a frame. PCM and
// G.711, which the other targets re-encode and time by their samples, are
// timed by the same line of samples here.
#pragma once

#include <cstdint>
#include <map>

#include "AudioSampleClock.h"
#include "CStreamConvBase.h"

namespace Tavemo {
namespace Veltrane {

class CMVQStreamConv : public CStreamConvBase {
public:
    explicit CMVQStreamConv(int targetType);

    // Always 0: packager results are not reported (7 when an output write failed).
    int StreamConv(uint8_t* outBuffer, int* outLength, Lindqual::LQFrameInfo* frame) override;
    // Target 11: path of an own file; -1 when it cannot be opened.
    int SetOutput(const char* path, int value) override;
    // Target 12: the entry's data callback, frame data callback and user value.
    int SetOutput(const ConvHandleEntry* entry, int value) override;
    // Target 27: the packet callback and its user value.
    int SetOutput(const ConvPacketOutput* output, int value) override;
    // Target 27: the frame is packed into a new packet of its body length plus
    // room for the MVQ header, extensions and trailer by the pipeline's
    // packaging component, and handed to the packet callback. 0 when packed;
    // 1 when the pipeline is not complete; otherwise the packager's code.
    int StreamConvPacket(ConvObjectPipeline* pipeline, const std::deque<Memory::CPacket>& packets,
                         const Lindqual::LQPacketFrameInfo* frame) override;
    // Tailer, then the own file is closed.
    int Finish() override;
    // The converter's own option names (the manager translates the public ones).
    void SetParam(const char* name, int64_t value) override;

private:
    struct OptionRow;
    void OnOutput(const SVOutputData& block, const SVOutputInfo* info) override;
    void WriteHeaderOnce();
    uint32_t FrameTime(const Lindqual::LQFrameInfo& frame);
    // The time an audio frame of PCM or G.711 is written with: the time line
    // of its samples that the other targets give it where they re-encode it.
    uint32_t SampleTime(const Lindqual::LQFrameInfo& frame);

    int32_t m_useSystemTime = 0;
    int32_t m_syncTimeScale = 0;
    bool m_headerCreated = false;
    int32_t m_osdFlag = 0;
    int32_t m_osdLength = 0;
    int32_t m_checkType = 0;
    int32_t m_checkDisable = 0;
    bool m_useExternTime = false;
    int32_t m_externBaseTime = 0;
    int32_t m_externFrameCounter = 1;
    int32_t m_firstAudioTimestamp = 0;
    bool m_haveFirstAudio = false;
    int32_t m_firstVideoTimestamp = 0;
    bool m_haveFirstVideo = false;
    int16_t m_fisheyeRadius = 0;
    int16_t m_fisheyeCircleX = 0;
    int16_t m_fisheyeCircleY = 0;
    uint8_t m_fisheyeCorrectMode = 0;
    uint8_t m_fisheyeInstallStyle = 0;
    bool m_fisheyeSet = false;
    ConvPacketOutput m_packetOutput;
    // Per audio track: the time line of its samples, at the rate and codec
    // it runs at.
    struct SampleLine {
        AudioSampleClock clock;
        int32_t rate = 0;
        int32_t codec = 0;
    };
    std::map<int32_t, SampleLine> m_sampleLines;
};

}  // namespace Veltrane
}  // namespace Tavemo
