// Handler reference: what kind of media the track holds.
#pragma once

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_hdlr : public CBox {
public:
    explicit CBox_hdlr(int mode);

    void Init(int trackType, const void* info) override;

protected:
    uint32_t ContentSize() override;
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_hdlr::WriteData error!\n"; }

private:
    const char* m_handlerType = "\0\0\0\0";
    const char* m_name = "";
};

}  // namespace Sorvane
}  // namespace Tavemo
