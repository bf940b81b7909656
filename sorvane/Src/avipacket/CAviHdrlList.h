// The AVI header list "hdrl": main header, one stream list per configured
// stream (each with its reserved super index), the OpenDML list once the file
// has one, and a JUNK chunk that pads the list to exactly 4104 bytes, so that
// the movi list always starts at 4116 and the list can be rewritten in place.
#pragma once

#include <cstdint>
#include <vector>

#include "avipacket/CAviSuperIndex.h"
#include "codec/FrameRate.h"

namespace Tavemo {
namespace Sorvane {

class CSVByteSink;

struct AviVideoStream {
    bool present = false;
    int32_t encodetype = 0;
    int32_t width = 0;
    int32_t height = 0;
    Codec::FrameRate frameRate;  // 0/0 unknown
    uint32_t startMs = 0;  // the first frame's time stamp
};

struct AviAudioStream {
    bool present = false;
    int32_t encodetype = 0;
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;
    uint32_t samplesPerSecond = 0;
    std::vector<uint8_t> extra;  // AAC: the AudioSpecificConfig
    uint32_t samplesPerFrame = 0;  // MP3: of one frame, each chunk holding one
    uint32_t startMs = 0;        // the first frame's time stamp
};

struct AviStatistics {
    uint32_t videoFrames = 0;
    uint64_t videoBytes = 0;
    uint32_t largestVideo = 0;
    uint32_t audioChunks = 0;
    uint64_t audioBytes = 0;
    uint32_t largestAudio = 0;
    uint32_t odmlFrames = 0;  // video frames listed in the super index
};

class CAviHdrlList {
public:
    static constexpr uint32_t kListLength = 4104;
    static constexpr uint32_t kMaxExtraLength = 64;

    CAviHdrlList() : m_videoIndex("00dc"), m_audioIndex("01wb") {}

    void Clear();
    // Appends the whole list, exactly kListLength bytes.
    void Write(std::vector<uint8_t>& out) const;

    AviVideoStream video;
    AviAudioStream audio;
    AviStatistics stats;
    bool odml = false;

    CAviSuperIndex& VideoIndex() { return m_videoIndex; }
    CAviSuperIndex& AudioIndex() { return m_audioIndex; }

private:
    void WriteMainHeader(CSVByteSink& s) const;
    void WriteVideoStreamList(CSVByteSink& s) const;
    void WriteAudioStreamList(CSVByteSink& s) const;
    void WriteStreamHeader(CSVByteSink& s, bool isVideo) const;
    void WriteBitmapInfo(CSVByteSink& s) const;
    void WriteWaveformat(CSVByteSink& s) const;
    void WriteOdml(CSVByteSink& s) const;
    void WriteJunk(CSVByteSink& s, uint32_t used) const;

    uint32_t VideoFourCC() const;
    uint32_t AudioScale() const;
    uint32_t AudioRate() const;
    uint32_t AudioBlockAlign() const;
    // The wave format's average bytes a second.
    uint32_t AudioBytesPerSecond() const;
    uint32_t AudioSampleSize() const;
    uint32_t AudioLength() const;
    // How long a stream starts after the one that starts first, in the units
    // of its own rate to the nearest one (its header's start).
    uint32_t VideoStart() const;
    uint32_t AudioStart() const;
    uint32_t LeadMs(uint32_t startMs) const;

    CAviSuperIndex m_videoIndex;
    CAviSuperIndex m_audioIndex;
};

}  // namespace Sorvane
}  // namespace Tavemo
