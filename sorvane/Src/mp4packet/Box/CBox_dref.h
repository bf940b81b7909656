// Data reference: one self-contained URL entry.
#pragma once

#include <memory>

#include "mp4packet/Box/CBox.h"
#include "mp4packet/Box/CBox_url.h"

namespace Tavemo {
namespace Sorvane {

class CBox_dref : public CBox {
public:
    explicit CBox_dref(int mode);

protected:
    uint32_t ContentSize() override { return 8 + UpdatedSize(m_url.get()); }
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_dref::WriteData error!\n"; }

private:
    std::unique_ptr<CBox_url> m_url;
};

}  // namespace Sorvane
}  // namespace Tavemo
