// Sample entry of HEVC video (entry type "hvc1"), its decoder configuration in an hvcC box.
#pragma once

#include <memory>

#include "mp4packet/Box/CBox_hvcC.h"
#include "mp4packet/Box/CVisualSampleEntry.h"

namespace Tavemo {
namespace Sorvane {

class CBox_hev1 : public CVisualSampleEntry {
public:
    explicit CBox_hev1(int mode) : CVisualSampleEntry(kBoxHvc1, mode), m_config(MakeBox<CBox_hvcC>(mode))
    {
        UpdateSize();
    }

protected:
    CBox* Child() override { return m_config.get(); }
    const char* SizeWarning() const override { return "CBox_hev1::WriteData error!\n"; }

private:
    std::unique_ptr<CBox_hvcC> m_config;
};

}  // namespace Sorvane
}  // namespace Tavemo
