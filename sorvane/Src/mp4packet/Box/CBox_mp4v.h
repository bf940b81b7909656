// Sample entry of MPEG-4 Visual video, its stream headers in an esds box.
#pragma once

#include <memory>

#include "mp4packet/Box/CBox_esds.h"
#include "mp4packet/Box/CVisualSampleEntry.h"

namespace Tavemo {
namespace Sorvane {

class CBox_mp4v : public CVisualSampleEntry {
public:
    explicit CBox_mp4v(int mode) : CVisualSampleEntry(kBoxMp4v, mode), m_config(MakeBox<CBox_esds>(mode))
    {
        UpdateSize();
    }

protected:
    CBox* Child() override { return m_config.get(); }
    const char* SizeWarning() const override { return "CBox_mp4v:WriteData error!\n"; }

private:
    std::unique_ptr<CBox_esds> m_config;
};

}  // namespace Sorvane
}  // namespace Tavemo
