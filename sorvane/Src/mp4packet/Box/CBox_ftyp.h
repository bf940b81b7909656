// File type box: the brands, fixed by the box mode when the box is made.
#pragma once

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_ftyp : public CBox {
public:
    explicit CBox_ftyp(int mode);

protected:
    uint32_t ContentSize() override;
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_ftyp::WriteData error!\n"; }
};

}  // namespace Sorvane
}  // namespace Tavemo
