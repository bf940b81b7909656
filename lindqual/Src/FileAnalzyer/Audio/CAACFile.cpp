#include "FileAnalzyer/Audio/CAACFile.h"

#include <vector>

#include "ESParse/ESLog.h"
#include "codec/AdtsHeader.h"
#include "LQErrorCode.h"
#include "StreamTypeCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr int kAdtsHeaderLength = static_cast<int>(Codec::kAdtsHeaderLength);
constexpr int32_t kEncodeAac = 26;

// Sync word, layer 0, private bit 0 and the four single-bit fields after the
// channel configuration 0, and a frame length that covers the header.
bool IsAdtsHeader(const uint8_t* h, int available)
{
    if (available < kAdtsHeaderLength || !Codec::IsAdtsSync(h) || (h[2] & 0x02) != 0 || (h[3] & 0x3C) != 0) {
        return false;
    }
    return Codec::AdtsFrameLengthAt(h) >= Codec::kAdtsHeaderLength;
}

}  // namespace

void CAACFile::LogNotFound() const
{
    // The caller tells the user the file holds no frame; a line of its own
    // on the terminal would only repeat it.
    ES_LOG_AT(::Tavemo::Baskel::LOG_INFO, "Tavemo::Lindqual::CAACFile::ParseFile", "[%s:%d] tid:%d, No AAC Found \n");
}

void CAACFile::LogWalkFailed() const
{
    ES_LOG("Tavemo::Lindqual::CAACFile::ParseFile", "[%s:%d] tid:%d, ParseFrame Failed \n");
}

int CAACFile::FindFirstFrame()
{
    return Search(kAdtsHeaderLength, IsAdtsHeader);
}

int CAACFile::WalkFrames()
{
    std::vector<uint8_t> frameBytes;
    while (!m_stop) {
        uint8_t h[kAdtsHeaderLength];
        if (ReadAt(m_pos, h, kAdtsHeaderLength) < kAdtsHeaderLength) {
            return 0;
        }
        const int32_t rate = static_cast<int32_t>(Codec::AacSampleRate(Codec::AdtsSamplingIndexAt(h)));
        if (rate == 0) {
            return 0;
        }
        const int frameLength = static_cast<int>(Codec::AdtsFrameLengthAt(h));
        if (!IsAdtsHeader(h, kAdtsHeaderLength)) {
            // Not a frame (a length that does not even cover the header
            // would not move the walk on): look for the next one.
            m_pos += 1;
            if (FindFirstFrame() != 0) {
                return 0;
            }
            continue;
        }
        frameBytes.resize(static_cast<size_t>(frameLength));
        if (ReadAt(m_pos, frameBytes.data(), frameLength) < frameLength) {
            // The file ends inside the frame: the index keeps no frame whose
            // end is not there, and the conversion would write it cut short.
            return 0;
        }
        if (m_frames == 0 && m_haveStreamTime) {
            // Stamped, as every frame, with the end of its duration.
            m_timestamp = static_cast<uint32_t>(m_streamTime / 90);
        }
        m_timestamp += static_cast<uint32_t>(1024000 / rate);
        FrameRecord frame{};
        frame.frameType = FRAME_TYPE_AUDIO;
        frame.encodeType = kEncodeAac;
        frame.streamType = STREAM_TYPE_AAC;
        frame.bodyLength = frameLength;
        frame.frameLength = frameLength;
        frame.samplespersec = rate;
        frame.channels = static_cast<int32_t>(Codec::AdtsChannelConfigAt(h));
        frame.bitspersample = 16;
        frame.timestamp = static_cast<int32_t>(m_timestamp);
        const int r = Report(&frame, frameBytes.data());
        if (r != 0) {
            return r;
        }
        m_pos += frameLength;
        UpdateProgress();
        if (FindFirstFrame() != 0) {
            return 0;
        }
    }
    return 0;
}

}  // namespace Lindqual
}  // namespace Tavemo
