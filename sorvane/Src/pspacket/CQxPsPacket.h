// The maker's own program stream: the standard layout whose program stream
// map carries a private "QXES" descriptor per stream (codec, picture size,
// frame rate, audio parameters and the recording date-time, layout in
// QXESLayout.h), repeated whenever the recording second changes.
#pragma once

#include "pspacket/CPSPackaging.h"

namespace Tavemo {
namespace Sorvane {

class CQxPsPacket : public CPSPackaging {
public:
    CQxPsPacket();

protected:
    int64_t Packet_Video_Frame(const SVFrameInfo* frame, CSVBuffer& out, SVOutputInfo* info) override;
    int64_t Packet_Audio_Frame(const SVFrameInfo* frame, CSVBuffer& out, SVOutputInfo* info) override;
    // Dependent frames repeat system header and map when the second changed.
    int64_t Packet_Other_Frame(const SVFrameInfo* frame, CSVBuffer& out) override;
    int64_t Packet_PS_MAP(const SVFrameInfo* frame, CSVBuffer& out) override;

private:
    // Descriptor values as they are written (offset already added).
    struct VideoDescriptor {
        uint16_t codecId = 0;
        uint16_t width = 0;
        uint16_t height = 0;
        uint16_t rateNumerator = 0;
        uint32_t dateTime = 0;
    };
    struct AudioDescriptor {
        uint16_t encodetype = 0;
        uint32_t sampleRate = 0;
        uint16_t bits = 0;
        uint16_t channels = 0;
        uint32_t dateTime = 0;
    };
    // The frame's own wall-clock time packed, else the stream's current time.
    uint32_t DateTimeOf(const SVFrameInfo* frame) const;

    VideoDescriptor m_video;
    AudioDescriptor m_audio;
    int64_t m_startTime;    // seconds since 1970 when the package was made
    int64_t m_currentTime;  // start time plus the stream time of the last video frame
    uint32_t m_lastSentDateTime = 0;
};

}  // namespace Sorvane
}  // namespace Tavemo
