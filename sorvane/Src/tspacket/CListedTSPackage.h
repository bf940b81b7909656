// A transport stream package whose codec lists answer what it takes and what
// its two capability lists report.
#pragma once

#include "tspacket/CTSPackageBase.h"
#include "tspacket/TSCodecLists.h"

namespace Tavemo {
namespace Sorvane {

class CListedTSPackage : public CTSPackageBase {
public:
    explicit CListedTSPackage(const TSCodecLists& lists) : m_lists(lists) {}

    bool IsSupported(const SVFrameInfo* frame) override { return IsSupportedBy(m_lists, frame); }
    int GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count) override
    {
        return CapacityOf(m_lists, false, type, list, count);
    }
    int GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count) override
    {
        return CapacityOf(m_lists, true, type, list, count);
    }

private:
    const TSCodecLists& m_lists;
};

}  // namespace Sorvane
}  // namespace Tavemo
