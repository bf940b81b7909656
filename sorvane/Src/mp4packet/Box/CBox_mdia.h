// Media box of a track: media header, handler and media information.
#pragma once

#include <memory>

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_mdhd;
class CBox_hdlr;
class CBox_minf;

class CBox_mdia : public CBox {
public:
    explicit CBox_mdia(int mode);
    ~CBox_mdia() override;

    void Init(int trackType, const void* info) override;
    bool AddSample(int trackType, SampleInfo* sample) override;
    // Media duration in the media timescale, as of the last UpdateSize.
    uint64_t Duration() const { return m_duration; }
    uint64_t PresentationEnd() const;

protected:
    uint32_t ContentSize() override;
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_mdia:WriteData error!\n"; }

private:
    std::unique_ptr<CBox_mdhd> m_mdhd;
    std::unique_ptr<CBox_hdlr> m_hdlr;
    std::unique_ptr<CBox_minf> m_minf;
    uint64_t m_duration = 0;
};

}  // namespace Sorvane
}  // namespace Tavemo
