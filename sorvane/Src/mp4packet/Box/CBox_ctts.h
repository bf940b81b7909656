// Composition offset table: runs of (sample count, presentation minus
// decoding time) of a video track whose pictures are shown in another order
// than they are decoded. Version 0: the offsets are never negative. A track
// whose offsets are all 0 has no such table.
#pragma once

#include <utility>
#include <vector>

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_ctts : public CBox {
public:
    explicit CBox_ctts(int mode) : CBox(kBoxCtts, mode) { UpdateSize(); }

    // Makes sure the next AddOffset cannot fail.
    bool Reserve();
    void AddOffset(uint32_t offset);
    // True once a sample had an offset other than 0.
    bool Needed() const { return m_needed; }

protected:
    uint32_t ContentSize() override { return 8 + 8 * static_cast<uint32_t>(m_runs.size()); }
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_ctts:WriteData error!\n"; }

private:
    std::vector<std::pair<uint32_t, uint32_t>> m_runs;  // (count, offset)
    bool m_needed = false;
};

}  // namespace Sorvane
}  // namespace Tavemo
