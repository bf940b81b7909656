// Sample entry "QXAV" of the extension data track: the visual layout with
// no picture size and a one-byte last field.
#pragma once

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_qxav : public CBox {
public:
    explicit CBox_qxav(int mode) : CBox(kBoxQxav, mode) { UpdateSize(); }

protected:
    uint32_t ContentSize() override { return 77; }
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_qxav::WriteData error!\n"; }
};

}  // namespace Sorvane
}  // namespace Tavemo
