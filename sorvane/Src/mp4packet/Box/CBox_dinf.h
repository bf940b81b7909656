// Data information: holds the data reference.
#pragma once

#include <memory>

#include "mp4packet/Box/CBox.h"
#include "mp4packet/Box/CBox_dref.h"

namespace Tavemo {
namespace Sorvane {

class CBox_dinf : public CBox {
public:
    explicit CBox_dinf(int mode) : CBox(kBoxDinf, mode), m_dref(MakeBox<CBox_dref>(mode)) { UpdateSize(); }

protected:
    uint32_t ContentSize() override { return UpdatedSize(m_dref.get()); }
    uint32_t WriteData(CSVBuffer& buffer) override { return WriteBox(m_dref.get(), buffer); }
    const char* SizeWarning() const override { return "CBox_dinf::WriteData error!\n"; }

private:
    std::unique_ptr<CBox_dref> m_dref;
};

}  // namespace Sorvane
}  // namespace Tavemo
