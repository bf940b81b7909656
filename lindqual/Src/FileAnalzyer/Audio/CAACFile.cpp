#include "FileAnalzyer/Audio/CAACFile.h"

#include <vector>

#include "ESParse/ESLog.h"
#include "codec/AdtsHeader.h"
#include "LQErrorCode.h"
#include "MediaVocabulary.h"
#include "StreamTypeCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr int kAdtsHeaderLength = static_cast<int>(Codec::kAdtsHeaderLength);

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
        const int64_t got = ReadAt(m_pos, frameBytes.data(), frameLength);
        if (m_frames == 0 && m_haveStreamTime) {
            // Stamped, as every frame, with the end of its duration.
            m_clock.Start(m_streamTime / 90);
        }
        // An ADTS frame holds 1024 samples of each channel.
        const uint64_t end = m_clock.Advance(1024, static_cast<uint32_t>(rate));
        FrameRecord frame{};
        frame.frameType = FRAME_TYPE_AUDIO;
        frame.encodeType = Media::Audio::kAac;
        frame.streamType = STREAM_TYPE_AAC;
        frame.bodyLength = frameLength;
        frame.frameLength = frameLength;
        if (got < frameLength) {
            // The file ends inside the frame: indexed as far as it goes,
            // marked as a frame whose end is not there.
            frame.bodyLength = static_cast<int32_t>(got);
            frame.frameLength = static_cast<int32_t>(got);
            frame.validity = FRAME_LENGTH_UNKNOWN;
        }
        frame.samplespersec = rate;
        frame.channels = static_cast<int32_t>(Codec::AdtsChannelConfigAt(h));
        frame.bitspersample = 16;
        frame.timestamp = static_cast<int32_t>(static_cast<uint32_t>(end));
        const int r = Report(&frame, frameBytes.data());
        if (r != 0 || got < frameLength) {
            return r;
        }
        m_pos += frameLength;
        UpdateProgress();
        // A tag between frames (packed audio begins each segment with one):
        // the frames go on behind it.
        SkipId3v2();
        if (FindFirstFrame() != 0) {
            return 0;
        }
    }
    return 0;
}

}  // namespace Lindqual
}  // namespace Tavemo
