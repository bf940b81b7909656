// The RTP packetiser (kind 9): each frame becomes one or more RTP packets of
// a video stream or an audio stream, each stream with its own SSRC, sequence
// number, timestamp clock (90 kHz for video, the sample rate for audio) and
// payload type. Payload formats: H.264 with FU-A (RFC 6184), H.265 with FU
// (RFC 7798), JPEG (RFC 2435), AAC with AU headers (RFC 3640), MPEG audio
// with the RFC 2250 header, PCM and G.711 as samples, MPEG-4 video cut as it
// lies. Every packet goes out as [custom data][2-byte length][RTP packet].
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CFramePackage.h"
#include "rtppacket/CRTPPacketJPEG.h"

namespace Tavemo {
namespace Sorvane {

class CRtpPacket : public CFramePackage {
public:
    explicit CRtpPacket(const SVPackageSetup& setup);
    ~CRtpPacket() override;

    // Size of the output area that holds the packets of one frame.
    static constexpr uint32_t kAreaSize = 3u << 20;
    static constexpr int32_t kDefaultPacketLength = 1000;
    // Payload bytes a packet must offer besides its header, custom data and
    // length field: the largest per-packet payload header (JPEG main and
    // restart headers) and at least one byte of data.
    static constexpr int32_t kMinPayloadRoom = 16;
    // Custom data: video below 128 bytes, audio at most 4.
    static constexpr size_t kMaxVideoCustom = 127;
    static constexpr size_t kMaxAudioCustom = 4;

    int Reset() override { return SV_OK; }
    // Nothing to write; 3 for a null record.
    int CreateHeader(const SVHeaderInfo* header, void* extra) override;
    // Writes the packets into the packet's data area; its size becomes the
    // bytes written. 3 when they do not fit its capacity.
    int InputData(const SVFrameInfo* frame, CPacket& out) override;
    int InputData(const SVFrameInfo* frame) override;
    // Nothing to finish; 3 when the first argument is null.
    int CreateTailer(void* arg1, void* arg2) override;
    // Keeps a copy (a null pointer clears it); 3 for a negative length, or a
    // length that leaves packets no room for payload.
    int SetExtensionData(const uint8_t* data, int32_t length) override;
    int GetExtensionData(const uint8_t** data, int32_t* length) override;
    bool IsSupported(const SVFrameInfo* frame) override;
    int GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count) override;
    int GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count) override;
    // Every field of the block, or nothing (3) when the maximum packet length
    // would leave a packet no room for payload or the block is malformed.
    int SetRtpParam(const SVRtpParam& param) override;
    int GetRtpParam(SVRtpParam& param) override;

    // Setters of single settings, for the component interface. The data
    // setters answer false for a null pointer or a block too long (the
    // previous data stay); SetMaxPacketLength false for a length that leaves
    // no room for payload.
    bool SetCustomData(const uint8_t* data, int32_t length);
    bool SetAudioCustomData(const uint8_t* data, int32_t length);
    bool SetMaxPacketLength(int32_t length);
    void SetAudioSample(int32_t rate);
    void SetVideoSequence(uint32_t v) { m_video.sequence = static_cast<uint16_t>(v); }
    void SetVideoTimestamp(uint32_t v) { m_video.initialTimestamp = m_video.rtpTimestamp = v; }
    void SetVideoSsrc(uint32_t v) { m_video.ssrc = v; }
    void SetVideoPayloadType(int32_t v) { m_video.payloadType = v; }
    void SetOutputAll(int32_t v) { m_outputAll = v; }
    void SetAudioPayloadType(int32_t v) { m_audio.payloadType = v; }
    int32_t MaxPacketLength() const { return m_maxLength ? m_maxLength : kDefaultPacketLength; }
    uint16_t VideoSequence() const { return m_video.sequence; }
    uint32_t VideoTimestamp() const { return m_video.rtpTimestamp; }
    uint32_t VideoSsrc() const { return m_video.ssrc; }
    int32_t VideoPayloadType() const { return m_video.payloadType; }
    int32_t AudioSample() const { return m_audioSample; }
    int32_t OutputAll() const { return m_outputAll; }
    int32_t AudioPayloadType() const { return m_audio.payloadType; }
    uint32_t AudioSsrc() const { return m_audio.ssrc; }

private:
    struct Stream {
        uint16_t sequence = 0;
        uint32_t ssrc = 0;
        int32_t payloadType = 0;
        uint32_t initialTimestamp = 0;
        uint32_t rtpTimestamp = 0;
        uint32_t previousTime = 0;  // ms, the previous frame's time stamp
        uint64_t frames = 0;
        std::vector<uint8_t> custom;
    };
    // What a frame may change; put back when the frame fails.
    struct Timing {
        Stream video;
        Stream audio;
        uint32_t videoCarry;
        double audioCarry;
        double audioPreviousDuration;
    };
    struct Span {
        const uint8_t* data;
        size_t length;
    };
    // Where the packets of the current frame go.
    struct Area {
        uint8_t* data = nullptr;
        size_t capacity = 0;
        size_t used = 0;
        std::vector<std::pair<size_t, size_t>> units;  // offset, length
    };

    static std::vector<Span> NalUnits(const uint8_t* data, size_t length);
    int Input(const SVFrameInfo* frame, Area& area);
    int Packetise(const SVFrameInfo& frame, Area& area);
    void AdvanceVideoClock(const SVFrameInfo& frame, uint32_t* frameTime);
    int AdvanceAudioClock(const SVFrameInfo& frame, double duration, uint32_t* frameTime);
    int CutPlain(Stream& s, const uint8_t* data, size_t length, Area& area);
    int CutAac(Stream& s, const uint8_t* data, size_t length, Area& area);
    int CutMpegAudio(Stream& s, const uint8_t* data, size_t length, Area& area);
    int PacketiseH264(const uint8_t* data, size_t length, Area& area);
    int PacketiseH265(const uint8_t* data, size_t length, Area& area);
    int PacketiseJpeg(const SVFrameInfo& frame, Area& area);
    // RTP header bytes: 12, plus the extension header and its padded data.
    size_t HeaderSize() const;
    // Payload bytes one packet of the stream can carry.
    size_t PayloadRoom(const Stream& s, bool withLength) const;
    // One unit: the stream's custom data, the length when asked for, the RTP
    // header with the next sequence number, then the payload pieces. False
    // when the area has no room for it.
    bool AppendPacket(Stream& s, bool withLength, bool marker, const Span* pieces, size_t count, Area& area);
    void Deliver(const Area& area);
    bool ValidLength(int32_t length, size_t videoCustom, size_t audioCustom, size_t extension) const;
    Timing Save() const;
    void Restore(const Timing& t);

    int32_t m_maxLength = 0;
    int32_t m_outputAll = 0;
    int32_t m_audioSample = 0;
    uint32_t m_samplesPerMs = 0;
    std::vector<uint8_t> m_extension;

    Stream m_video;
    uint32_t m_videoCarry = 0;  // thousandths of a frame period, in units of 1/rate ms
    Stream m_audio;
    double m_audioCarry = 0;
    double m_audioPreviousDuration = 0;

    uint8_t* m_area = nullptr;  // kAreaSize bytes from the allocator, at the first frame
    std::vector<uint8_t> m_scratch;  // byte-swapped PCM
    CRTPPacketJPEG m_jpeg;
};

CPackage* CreateRtpPacket(const SVPackageSetup& setup);

}  // namespace Sorvane
}  // namespace Tavemo
