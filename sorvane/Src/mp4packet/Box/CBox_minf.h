// Media information: the media header of the track kind (none for extension
// data), the data information and the sample table.
#pragma once

#include <memory>

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_dinf;
class CBox_stbl;

class CBox_minf : public CBox {
public:
    explicit CBox_minf(int mode);
    ~CBox_minf() override;

    void Init(int trackType, const void* info) override;
    bool AddSample(int trackType, SampleInfo* sample) override;
    uint64_t Duration() const;
    uint64_t PresentationEnd() const;

protected:
    uint32_t ContentSize() override;
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_minf:WriteData error!\n"; }

private:
    std::unique_ptr<CBox> m_mediaHeader;
    std::unique_ptr<CBox_dinf> m_dinf;
    std::unique_ptr<CBox_stbl> m_stbl;
};

}  // namespace Sorvane
}  // namespace Tavemo
