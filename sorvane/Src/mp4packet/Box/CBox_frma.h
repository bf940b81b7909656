// Original format box of a MOV wave box: the entry it describes is "mp4a".
#pragma once

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_frma : public CBox {
public:
    explicit CBox_frma(int mode) : CBox(kBoxFrma, mode) { UpdateSize(); }

protected:
    uint32_t ContentSize() override { return 4; }
    uint32_t WriteData(CSVBuffer& buffer) override { return PutFourCC(buffer, "mp4a"); }
    const char* SizeWarning() const override { return "CBox_frma::WriteData error!\n"; }
};

}  // namespace Sorvane
}  // namespace Tavemo
