// Base of the Matroska element writers. Each writer serialises one kind of
// element into a byte vector; the Matroska packager decides where the bytes
// go in the file. The base writes nothing but a 4-byte zero ID.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tavemo {
namespace Sorvane {

// What a TrackEntry says about one track.
struct MkvTrackInfo {
    uint32_t number = 0;           // TrackNumber and TrackUID
    uint32_t type = 0;             // TrackType: 1 video, 2 audio
    std::string codecId;
    uint32_t codecIdLength = 0;    // bytes of the CodecID field, zero-padded
    uint64_t defaultDuration = 0;  // nanoseconds per frame; video only
    uint32_t width = 0;
    uint32_t height = 0;
    double samplingFrequency = 0;
    uint32_t channels = 0;
    uint32_t bitDepth = 0;
    std::vector<uint8_t> codecPrivate;
};

// One SimpleBlock: its time relative to the cluster, flags and payload.
struct MkvBlockInfo {
    int16_t relativeTime = 0;
    uint8_t flags = 0;
    const uint8_t* data = nullptr;
    size_t length = 0;
};

class CBasicatom {
public:
    virtual ~CBasicatom();
    virtual void SetTrackInfo(const MkvTrackInfo& info);
    virtual void SetBlockInfo(uint32_t trackNumber, const MkvBlockInfo& block);
    // Adds the length of the body written last to the running length.
    virtual void Accumulate();
    // ID then body; answers the bytes appended.
    virtual uint64_t Write(std::vector<uint8_t>& out);
    virtual uint64_t GetSize() const;
    virtual uint64_t WriteId(std::vector<uint8_t>& out);
    virtual uint64_t WriteBody(std::vector<uint8_t>& out);

protected:
    uint64_t m_lastBody = 0;  // bytes of the body written last
    uint64_t m_length = 0;    // running length of accumulated bodies
};

}  // namespace Sorvane
}  // namespace Tavemo
