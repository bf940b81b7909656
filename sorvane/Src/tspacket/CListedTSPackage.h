// A transport stream package whose codec lists answer what it takes and what
// its two capability lists report.
#pragma once

#include "tspacket/CTSPackageBase.h"
#include "tspacket/TSCodecLists.h"

namespace Tavemo {
namespace Sorvane {

class CListedTSPackage : public CTSPackageBase {
public:
    explicit CListedTSPackage(const WriterCodecs& codecs) : m_codecs(codecs) {}

    bool IsSupported(const SVFrameInfo* frame) override { return m_codecs.Takes(frame); }
    int GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count) override
    {
        return m_codecs.Capacity(false, type, list, count);
    }
    int GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count) override
    {
        return m_codecs.Capacity(true, type, list, count);
    }

private:
    const WriterCodecs& m_codecs;
};

}  // namespace Sorvane
}  // namespace Tavemo
