// Chunk offset table with 64-bit offsets, one per sample.
#pragma once

#include <vector>

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_co64 : public CBox {
public:
    explicit CBox_co64(int mode) : CBox(kBoxCo64, mode) { UpdateSize(); }

    bool Reserve();
    // Room for `count` entries in all; false when it cannot be had.
    bool ReserveTotal(size_t count);
    void AddOffset64(uint64_t offset) { m_entries.push_back(offset); }

protected:
    uint32_t ContentSize() override { return 8 + 8 * static_cast<uint32_t>(m_entries.size()); }
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_co64:WriteData error!\n"; }

private:
    std::vector<uint64_t> m_entries;
};

}  // namespace Sorvane
}  // namespace Tavemo
