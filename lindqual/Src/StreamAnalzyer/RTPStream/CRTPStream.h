// Depacketiser of RTP (stream type 20): one RTP packet per ParseData call.
// Video packets (H.264 with FU-A and STAP-A, H.265, MPEG-2 video) are collected into a frame until
// the marker bit; every audio packet is a frame (AAC behind an ADTS header).
// Detection never answers 20: the caller names the type, sets the codecs and
// payload types through SetParam and feeds the packets one at a time.
//
// Each packet is consumed by the pass that reads it. A sequence gap inside a
// video frame marks the frame with validity 3 (or drops it when the discard
// flag is on); a picture whose marker packet was lost is ended by the first
// packet of the next picture (another RTP timestamp), never merged with it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CStreamParseBase.h"
#include "ESParse/ESParser.h"
#include "FrameRateEstimator.h"
#include "IFrameCallBack.h"
#include "StreamTypeCode.h"

namespace Tavemo {
namespace Lindqual {

// Common state of the two per-medium containers.
class CRTPMediaContainer {
public:
    static constexpr int32_t kDamaged = 3;                  // validity of a frame that lost packets
    static constexpr size_t kMaxFrameBytes = 16u << 20;     // a frame that grows beyond is dropped

    explicit CRTPMediaContainer(int32_t encodeType) : m_encodeType(encodeType) {}
    virtual ~CRTPMediaContainer() = default;

    virtual void AddPacket(const uint8_t* packet, int length, int medium) = 0;
    virtual bool EndAudioFrame(int /*sampleRate*/, int /*channels*/) { return true; }
    virtual bool EndVideoFrame() { return true; }
    virtual void SetChannels(int /*channels*/) {}
    virtual int GetChannels() const { return 0; }

    bool ParseRtpHeader(const uint8_t* packet, int length, int medium);

    void SetSink(IFrameCallBack* sink) { m_sink = sink; }
    int32_t m_channelCount = 0;
    int32_t m_channelId = 0;
    int32_t m_deinterlace = 0;
    int32_t m_frameRate = 0;
    bool m_discard = false;
    int32_t m_sampleRate = 0;

protected:
    // The payload of the last parsed header.
    const uint8_t* Payload(const uint8_t* packet) const { return packet + m_headerLength; }
    void Append(const uint8_t* data, size_t length);
    void DropFrame();

    IFrameCallBack* m_sink = nullptr;
    int32_t m_encodeType;
    std::vector<uint8_t> m_frame;
    bool m_haveFrame = false;  // a frame is being collected
    bool m_newFrame = true;
    bool m_loss = false;       // a sequence gap in the frame being collected
    int m_headerLength = 0;
    int m_payloadLength = 0;
    uint32_t m_rtpTimestamp = 0;      // of the last packet
    uint32_t m_frameRtpTimestamp = 0; // of the frame being collected
    uint16_t m_sequence = 0;
    bool m_haveSequence = false;
    int32_t m_deliveredCount = 0;
    int32_t m_frameCounter = 0;
    int32_t m_lastDeliveredCounter = 0;
    uint32_t m_lastDeliveredRtp = 0;
    int32_t m_lastTimestamp = 0;
};

class CRTPVideoContainer : public CRTPMediaContainer {
public:
    using CRTPMediaContainer::CRTPMediaContainer;
    void AddPacket(const uint8_t* packet, int length, int medium) override;
    bool EndVideoFrame() override;

private:
    bool EnsureEsParser();
    bool Deliver();

    std::unique_ptr<CESParser> m_esParser;
    bool m_sliceSeen = false;
    FrameRateEstimator m_rateEstimator;
};

class CRTPAudioContainer : public CRTPMediaContainer {
public:
    using CRTPMediaContainer::CRTPMediaContainer;
    void AddPacket(const uint8_t* packet, int length, int medium) override;
    bool EndAudioFrame(int sampleRate, int channels) override;
    void SetChannels(int channels) override { m_channels = channels; }
    int GetChannels() const override { return m_channels; }

private:
    int32_t m_channels = 0;
    bool m_clock90k = false;
};

class CRTPStream : public CStreamParseBase, public IFrameCallBack {
public:
    CRTPStream();
    ~CRTPStream() override;

    // 6 for a null input, a packet of 11 bytes or fewer, another RTP version,
    // an unknown payload type or a medium without codec; else 0.
    int ParseData(CLogicData* input, IFrameCallBack* sink) override;
    int GetStreamType() override { return STREAM_TYPE_RTP; }
    bool GetParam(const char* name, int64_t* value) override;
    bool SetParam(const char* name, int64_t value) override;
    int OnFrame(FrameRecord*, FrameExtRecord*) override { return 0; }

protected:
    bool IsFrameHead(uint32_t) override { return true; }
    bool BuildFrame(CLogicData*, int, FrameRecord*, FrameExtRecord*) override { return true; }
    void FillFrameInfo(CLogicData*, int, FrameRecord*, FrameExtRecord*) override {}
    bool IsFrameEnd(uint32_t) override { return true; }

private:
    int ParsePacket(const uint8_t* packet, int length, IFrameCallBack* sink);

    std::unique_ptr<CRTPMediaContainer> m_audio;
    std::unique_ptr<CRTPMediaContainer> m_video;
    int32_t m_videoPayloadType = 0;
    int32_t m_videoEncodeType = 0;
    int32_t m_audioPayloadType = 0;
    int32_t m_audioEncodeType = 0;
    int32_t m_audioSampleRate = 0;
    int32_t m_audioChannels = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
