// Sample entry of MPEG-2 video ("mp2v"): the sequence headers travel in the
// samples.
#pragma once

#include "mp4packet/Box/CVisualSampleEntry.h"

namespace Tavemo {
namespace Sorvane {

class CBox_mpeg2 : public CVisualSampleEntry {
public:
    explicit CBox_mpeg2(int mode) : CVisualSampleEntry(kBoxMp2v, mode) {}

protected:
    const char* SizeWarning() const override { return "CBox_mpeg2::WriteData error!\n"; }
};

}  // namespace Sorvane
}  // namespace Tavemo
