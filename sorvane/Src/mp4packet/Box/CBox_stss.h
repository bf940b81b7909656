// Sync sample table: the 1-based numbers of the key pictures of a video track.
#pragma once

#include <vector>

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_stss : public CBox {
public:
    explicit CBox_stss(int mode) : CBox(kBoxStss, mode) { UpdateSize(); }

    bool Reserve();
    // Records sample `number` as a sync sample (room made by Reserve).
    void AddSyncSample(uint32_t number) { m_entries.push_back(number); }
    size_t Count() const { return m_entries.size(); }

protected:
    uint32_t ContentSize() override { return 8 + 4 * static_cast<uint32_t>(m_entries.size()); }
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_stss:WriteData error!\n"; }

private:
    std::vector<uint32_t> m_entries;
};

}  // namespace Sorvane
}  // namespace Tavemo
