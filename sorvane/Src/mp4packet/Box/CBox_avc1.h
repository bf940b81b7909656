// Sample entry of AVC video, its decoder configuration in an avcC box.
#pragma once

#include <memory>

#include "mp4packet/Box/CBox_avcC.h"
#include "mp4packet/Box/CVisualSampleEntry.h"

namespace Tavemo {
namespace Sorvane {

class CBox_avc1 : public CVisualSampleEntry {
public:
    explicit CBox_avc1(int mode) : CVisualSampleEntry(kBoxAvc1, mode), m_config(MakeBox<CBox_avcC>(mode))
    {
        UpdateSize();
    }

protected:
    CBox* Child() override { return m_config.get(); }
    const char* SizeWarning() const override { return "CBox_avc1::WriteData error!\n"; }

private:
    std::unique_ptr<CBox_avcC> m_config;
};

}  // namespace Sorvane
}  // namespace Tavemo
