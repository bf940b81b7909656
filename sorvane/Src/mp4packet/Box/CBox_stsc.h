// Sample-to-chunk table: every sample is a chunk of its own, so one entry
// (first chunk 1, one sample per chunk, description 1) covers the track.
#pragma once

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_stsc : public CBox {
public:
    explicit CBox_stsc(int mode) : CBox(kBoxStsc, mode) { UpdateSize(); }

protected:
    uint32_t ContentSize() override { return 20; }
    uint32_t WriteData(CSVBuffer& buffer) override
    {
        return PutBE32(buffer, 0) + PutBE32(buffer, 1) + PutBE32(buffer, 1) + PutBE32(buffer, 1) + PutBE32(buffer, 1);
    }
    const char* SizeWarning() const override { return "CBox_stsc:WriteData error!\n"; }
};

}  // namespace Sorvane
}  // namespace Tavemo
