// The 768-byte ASF Header Object and the 50-byte Data Object header that
// follows it. Whatever streams and codec data it describes, the Header Object
// keeps its size (a Padding Object inside the Header Extension takes up the
// rest), so the file writer can rewrite it in place at the end and the data
// packets never move.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/FrameRate.h"

namespace Tavemo {
namespace Sorvane {

struct AsfVideoStream {
    int32_t encodetype = 0;
    int32_t width = 0;
    int32_t height = 0;
    Codec::FrameRate frameRate;  // 0/0 unknown
    std::vector<uint8_t> codecData;  // MPEG-4: the headers before the first VOP
};

struct AsfAudioStream {
    bool declared = false;
    int32_t encodetype = 0;
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;
    uint32_t samplesPerSecond = 0;
    uint8_t codecData[2] = {0, 0};  // AAC: the AudioSpecificConfig
    // AAC: the raw data blocks written and their bytes, for the stream's
    // average rate.
    uint64_t aacFrames = 0;
    uint64_t aacBytes = 0;
};

class CAsfHeader {
public:
    static constexpr uint32_t kHeaderObjectLength = 768;
    static constexpr uint32_t kDataObjectHeaderLength = 50;
    static constexpr uint32_t kLength = kHeaderObjectLength + kDataObjectHeaderLength;  // 818
    static constexpr uint32_t kPacketLength = 2076;
    // The most codec data the video Stream Properties can carry while an
    // audio stream and the smallest Header Extension still fit in 768 bytes.
    static constexpr uint32_t kMaxVideoCodecData = 192;

    bool streamMode = false;
    uint64_t creationTime = 0;  // 100-ns units since 1601-01-01 (UTC)
    uint64_t fileSize = 0;
    uint64_t packets = 0;
    uint64_t playDuration = 0;  // 100-ns units
    AsfVideoStream video;
    AsfAudioStream audio;

    // Writes both parts (818 bytes) at `out`, which must hold them.
    void Write(uint8_t* out) const;

private:
    void WriteFileProperties(std::vector<uint8_t>& out) const;
    void WriteHeaderExtension(std::vector<uint8_t>& out, uint32_t length) const;
    void WriteVideoStreamProperties(std::vector<uint8_t>& out) const;
    void WriteAudioStreamProperties(std::vector<uint8_t>& out) const;
};

}  // namespace Sorvane
}  // namespace Tavemo
