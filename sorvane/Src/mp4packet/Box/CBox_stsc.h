// Sample-to-chunk table: every sample is a chunk of its own, so one entry
// (first chunk 1, one sample per chunk, description 1) covers the track. A
// track that got no sample has no chunk for an entry to name: its table is
// empty, or readers take the file for broken.
#pragma once

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_stsc : public CBox {
public:
    explicit CBox_stsc(int mode) : CBox(kBoxStsc, mode) { UpdateSize(); }

    // The track's first sample came: the one entry covers it from now on.
    void AddSample() { m_hasSamples = true; }

protected:
    uint32_t ContentSize() override { return m_hasSamples ? 20 : 8; }
    uint32_t WriteData(CSVBuffer& buffer) override
    {
        if (!m_hasSamples)
            return PutBE32(buffer, 0) + PutBE32(buffer, 0);
        return PutBE32(buffer, 0) + PutBE32(buffer, 1) + PutBE32(buffer, 1) + PutBE32(buffer, 1) + PutBE32(buffer, 1);
    }
    const char* SizeWarning() const override { return "CBox_stsc:WriteData error!\n"; }

private:
    bool m_hasSamples = false;
};

}  // namespace Sorvane
}  // namespace Tavemo
