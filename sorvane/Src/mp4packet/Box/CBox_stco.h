// Chunk offset table with 32-bit offsets, one per sample.
#pragma once

#include <vector>

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_stco : public CBox {
public:
    explicit CBox_stco(int mode) : CBox(kBoxStco, mode) { UpdateSize(); }

    bool Reserve();
    void AddOffset(uint32_t offset) { m_entries.push_back(offset); }
    const std::vector<uint32_t>& Entries() const { return m_entries; }

protected:
    uint32_t ContentSize() override { return 8 + 4 * static_cast<uint32_t>(m_entries.size()); }
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_stco:WriteData error!\n"; }

private:
    std::vector<uint32_t> m_entries;
};

}  // namespace Sorvane
}  // namespace Tavemo
