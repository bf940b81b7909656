// Sample description: the one sample entry of a track, chosen by track type
// and codec when the track starts.
#pragma once

#include <memory>

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_stsd : public CBox {
public:
    explicit CBox_stsd(int mode) : CBox(kBoxStsd, mode) { UpdateSize(); }

    void Init(int trackType, const void* info) override;
    bool AddSample(int trackType, SampleInfo* sample) override;
    // The entry, null before Init or for a codec without one.
    CBox* Entry() { return m_entry.get(); }

protected:
    uint32_t ContentSize() override { return 8 + UpdatedSize(m_entry.get()); }
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_stsd:WriteData error!\n"; }

private:
    std::unique_ptr<CBox> m_entry;
};

}  // namespace Sorvane
}  // namespace Tavemo
