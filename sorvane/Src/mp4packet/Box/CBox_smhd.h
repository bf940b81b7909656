// Sound media header: centre balance.
#pragma once

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_smhd : public CBox {
public:
    explicit CBox_smhd(int mode) : CBox(kBoxSmhd, mode) { UpdateSize(); }

protected:
    uint32_t ContentSize() override { return 8; }
    uint32_t WriteData(CSVBuffer& buffer) override
    {
        return PutBE32(buffer, 0) + PutBE16(buffer, 0) + PutBE16(buffer, 0);  // balance 0: centre
    }
    const char* SizeWarning() const override { return "CBox_smhd:WriteData error!\n"; }
};

}  // namespace Sorvane
}  // namespace Tavemo
