// QuickTime sound extension of a MOV "mp4a" entry: original format, an
// inner "mp4a" atom and the elementary stream descriptor.
#pragma once

#include <memory>

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_frma;
class CBox_mp4a;
class CBox_esds;

class CBox_wave : public CBox {
public:
    explicit CBox_wave(int mode);
    ~CBox_wave() override;

    void Init(int trackType, const void* info) override;

protected:
    uint32_t ContentSize() override;
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_wave::WriteData error!\n"; }

private:
    std::unique_ptr<CBox_frma> m_frma;
    std::unique_ptr<CBox_mp4a> m_inner;
    std::unique_ptr<CBox_esds> m_esds;
};

}  // namespace Sorvane
}  // namespace Tavemo
