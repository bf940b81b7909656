// Video media header: graphics mode copy, no opcolor.
#pragma once

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_vmhd : public CBox {
public:
    explicit CBox_vmhd(int mode) : CBox(kBoxVmhd, mode) { UpdateSize(); }

protected:
    uint32_t ContentSize() override { return 12; }
    uint32_t WriteData(CSVBuffer& buffer) override
    {
        // Flags 1 is required by the format for this box.
        return PutBE32(buffer, 1) + PutBE16(buffer, 0) + PutZeros(buffer, 6);
    }
    const char* SizeWarning() const override { return "CBox_vmhd:WriteData error!\n"; }
};

}  // namespace Sorvane
}  // namespace Tavemo
