// AVC decoder configuration: profile and level from the first sequence
// parameter set of the key picture that starts the track, with that SPS and
// the first picture parameter set.
#pragma once

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_avcC : public CBox {
public:
    explicit CBox_avcC(int mode) : CBox(kBoxAvcC, mode) { UpdateSize(); }

    void Init(int trackType, const void* info) override;

    static constexpr uint32_t kMaxParameterSet = 256;

protected:
    uint32_t ContentSize() override { return 11 + m_spsLength + m_ppsLength; }
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_avcC::WriteData error!\n"; }

private:
    uint8_t m_sps[kMaxParameterSet] = {};
    uint32_t m_spsLength = 0;
    uint8_t m_pps[kMaxParameterSet] = {};
    uint32_t m_ppsLength = 0;
};

}  // namespace Sorvane
}  // namespace Tavemo
