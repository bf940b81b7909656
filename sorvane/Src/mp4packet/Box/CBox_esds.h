// Elementary stream descriptor (ISO/IEC 14496-1) of MPEG-4 Visual and of AAC
// and MPEG audio: stream type, object type and the decoder specific
// information. For MPEG-4 Visual the latter is the stream headers in front
// of the first picture of the latest key picture.
#pragma once

#include <vector>

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_esds : public CBox {
public:
    explicit CBox_esds(int mode);

    void Init(int trackType, const void* info) override;
    bool AddSample(int trackType, SampleInfo* sample) override;
    const std::vector<uint8_t>& DecoderSpecificInfo() const { return m_dsi; }

    // Longest decoder configuration kept; a longer one leaves the previous.
    static constexpr uint32_t kMaxDecoderConfig = 65536;

protected:
    uint32_t ContentSize() override;
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_esds::WriteData error!\n"; }

private:
    int32_t m_codec = 0;
    uint32_t m_esId = 0;
    uint8_t m_streamType = 0;
    uint8_t m_objectType = 0;
    bool m_audioChecked = false;  // the first MPEG audio sample was looked at
    std::vector<uint8_t> m_dsi;
};

}  // namespace Sorvane
}  // namespace Tavemo
