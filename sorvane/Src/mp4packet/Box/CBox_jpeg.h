// Sample entry of Motion JPEG video: every sample is a whole JPEG picture.
#pragma once

#include "mp4packet/Box/CVisualSampleEntry.h"

namespace Tavemo {
namespace Sorvane {

class CBox_jpeg : public CVisualSampleEntry {
public:
    explicit CBox_jpeg(int mode) : CVisualSampleEntry(kBoxJpeg, mode) {}

protected:
    const char* SizeWarning() const override { return "CBox_jpeg::WriteData error!\n"; }
};

}  // namespace Sorvane
}  // namespace Tavemo
