// The WAV packager (kind 16): audio frames unchanged in the data chunk of a
// RIFF/WAVE file with the canonical 44-byte header. The header is handed out
// at offset 0 three times and the receiver overwrites it: empty at the start,
// with the format at the first frame, with the final sizes at the end.
#pragma once

#include <cstdint>

#include "CFramePackage.h"

namespace Tavemo {
namespace Sorvane {

constexpr uint32_t kWavHeaderLength = 44;

class CWavPacket : public CFramePackage {
public:
    explicit CWavPacket(const SVPackageSetup& setup);
    ~CWavPacket() override;

    // Starts a new file: the byte count, the format and the header are dropped.
    int Reset() override;
    int CreateHeader(const SVHeaderInfo* header, void* extra) override;
    using CFramePackage::InputData;
    int InputData(const SVFrameInfo* frame) override;
    int CreateTailer(void* arg1, void* arg2) override;
    bool IsSupported(const SVFrameInfo* frame) override;
    int GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count) override;
    int GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count) override;

private:
    // Serialises the header from the current format and byte count and hands
    // it out at offset 0.
    void EmitHeader();

    bool m_headerEmitted = false;  // CreateHeader ran for this file
    uint64_t m_written = 0;             // header plus payload bytes
    bool m_formatTaken = false;
    int32_t m_encodetype = 0;
    uint32_t m_sampleRate = 0;
    uint16_t m_bitsPerSample = 16;
    uint16_t m_channels = 1;
    uint16_t m_blockAlign = 0;
    uint16_t m_formatTag = 0;
};

CPackage* CreateWavPacket(const SVPackageSetup& setup);

}  // namespace Sorvane
}  // namespace Tavemo
