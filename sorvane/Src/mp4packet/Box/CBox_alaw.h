// Sample entry of G.711 A-law audio: the sound fields alone, mono unless set.
#pragma once

#include "mp4packet/Box/CSoundSampleEntry.h"

namespace Tavemo {
namespace Sorvane {

class CBox_alaw : public CSoundSampleEntry {
public:
    explicit CBox_alaw(int mode) : CSoundSampleEntry(kBoxAlaw, mode, 1) {}

protected:
    const char* SizeWarning() const override { return "CBox_alaw:WriteData error!\n"; }
};

}  // namespace Sorvane
}  // namespace Tavemo
