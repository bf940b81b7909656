#include "FileAnalzyer/Audio/CMP3File.h"

#include <vector>

#include "codec/MpegAudioHeader.h"
#include "ESParse/ESLog.h"
#include "LQErrorCode.h"
#include "MediaVocabulary.h"
#include "StreamTypeCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr int kHeaderLength = 4;

struct Mp3Header {
    int32_t sampleRate;
    int32_t channels;
    int32_t bitRate;
    int32_t frameLength;
    int32_t samples;  // of each channel
};

// A frame header with a length to go by (free format has none).
bool ReadHeader(const uint8_t* h, Mp3Header* out)
{
    Codec::MpegAudioHeader m;
    if (!Codec::ReadMpegAudioHeader(h, kHeaderLength, &m) || m.kbps <= 0 || m.samplesPerFrame <= 0 ||
        m.frameLength < kHeaderLength) {
        return false;
    }
    out->sampleRate = m.sampleRate;
    out->channels = m.channels;
    out->bitRate = m.kbps * 1000;
    out->frameLength = m.frameLength;
    out->samples = m.samplesPerFrame;
    return true;
}

}  // namespace

void CMP3File::LogNotFound() const
{
    // The caller tells the user the file holds no frame; a line of its own
    // on the terminal would only repeat it.
    ES_LOG_AT(::Tavemo::Baskel::LOG_INFO, "Tavemo::Lindqual::CMP3File::ParseFile",
              "[%s:%d] tid:%d, No MP3 frame Found \n");
}

void CMP3File::LogWalkFailed() const
{
    ES_LOG("Tavemo::Lindqual::CMP3File::ParseFile", "[%s:%d] tid:%d, ParseFrame Failed \n");
}

int CMP3File::FindFrameSync()
{
    while (!m_stop) {
        Mp3Header first{};
        const int r = Search(kHeaderLength, [&first](const uint8_t* h, int) { return ReadHeader(h, &first); });
        if (r != 0) {
            return r;
        }
        uint8_t next[kHeaderLength];
        Mp3Header second{};
        if (ReadAt(m_pos + first.frameLength, next, kHeaderLength) < kHeaderLength || ReadHeader(next, &second)) {
            return 0;
        }
        m_pos += 1;
    }
    return LQ_BAD_FORMAT;
}

int CMP3File::FindFirstFrame()
{
    return FindFrameSync();
}

int CMP3File::WalkFrames()
{
    std::vector<uint8_t> frameBytes;
    while (!m_stop) {
        uint8_t h[kHeaderLength];
        if (ReadAt(m_pos, h, kHeaderLength) < kHeaderLength) {
            return 0;
        }
        if (h[0] == 'I' && h[1] == 'D' && h[2] == '3' && SkipId3v2()) {
            // A tag between frames (packed audio begins each segment with
            // one): the frames go on behind it.
            continue;
        }
        Mp3Header header{};
        if (!ReadHeader(h, &header)) {
            // Not a frame header (a tag at the end, damage): the next frame.
            m_pos += 1;
            if (FindFrameSync() != 0) {
                return 0;
            }
            continue;
        }
        frameBytes.resize(static_cast<size_t>(header.frameLength));
        if (ReadAt(m_pos, frameBytes.data(), header.frameLength) < header.frameLength) {
            return 0;  // cut by the end of the file: not indexed
        }
        FrameRecord frame{};
        frame.frameType = FRAME_TYPE_AUDIO;
        frame.encodeType = Media::Audio::kMp3Alt;
        frame.streamType = STREAM_TYPE_MP3;
        frame.bodyLength = header.frameLength;
        frame.frameLength = header.frameLength;
        frame.samplespersec = header.sampleRate;
        frame.bitspersample = 16;
        frame.channels = header.channels;
        frame.bitspersec = header.bitRate;
        frame.timestamp = static_cast<int32_t>(static_cast<uint32_t>(
            m_clock.Advance(static_cast<uint32_t>(header.samples), static_cast<uint32_t>(header.sampleRate))));
        const int r = Report(&frame, frameBytes.data());
        if (r != 0) {
            return r;
        }
        m_pos += header.frameLength;
        UpdateProgress();
    }
    return 0;
}

}  // namespace Lindqual
}  // namespace Tavemo
