// Data entry URL box with flags 1: the media is in this same file.
#pragma once

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_url : public CBox {
public:
    explicit CBox_url(int mode) : CBox(kBoxUrl, mode) { UpdateSize(); }

protected:
    uint32_t ContentSize() override { return 4; }
    uint32_t WriteData(CSVBuffer& buffer) override { return PutBE32(buffer, 1); }
    const char* SizeWarning() const override { return "CBox_url:WriteData error!\n"; }
};

}  // namespace Sorvane
}  // namespace Tavemo
