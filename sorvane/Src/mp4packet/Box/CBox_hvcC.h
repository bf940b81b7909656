// HEVC decoder configuration: profile, tier, level and formats from the SPS
// of the key picture that starts the track, and one array each for its VPS,
// SPS and PPS.
#pragma once

#include "mp4packet/Box/CBox.h"
#include "packaging/H265ESParser.h"

namespace Tavemo {
namespace Sorvane {

class CBox_hvcC : public CBox {
public:
    explicit CBox_hvcC(int mode) : CBox(kBoxHvcC, mode) { UpdateSize(); }

    void Init(int trackType, const void* info) override;

    // A parameter set with its 16-bit length in front.
    static constexpr uint32_t kMaxParameterSet = 256;

protected:
    uint32_t ContentSize() override;
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_hvcC::WriteData error!\n"; }

private:
    struct ParameterSet {
        uint8_t nalType = 0;
        uint8_t bytes[kMaxParameterSet] = {};  // 16-bit length, then the NAL unit
        uint32_t length = 0;                   // bytes used, length field included
    };

    HvcCHeader m_header;
    ParameterSet m_sets[3];  // VPS, SPS, PPS as found
    uint32_t m_setCount = 0;
};

}  // namespace Sorvane
}  // namespace Tavemo
