// Sample size table: one 32-bit size per sample.
#pragma once

#include <vector>

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_stsz : public CBox {
public:
    explicit CBox_stsz(int mode) : CBox(kBoxStsz, mode) { UpdateSize(); }

    bool Reserve();
    void AddSize(uint32_t size) { m_entries.push_back(size); }
    size_t Count() const { return m_entries.size(); }

protected:
    uint32_t ContentSize() override { return 12 + 4 * static_cast<uint32_t>(m_entries.size()); }
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_stsz:WriteData error!\n"; }

private:
    std::vector<uint32_t> m_entries;
};

}  // namespace Sorvane
}  // namespace Tavemo
