// Target converter for ASF output: target 7 (file) and 8 (stream). Video goes
// through with its timestamp; PCM (8-bit widened to 16) and AAC are carried,
// G.711 is kept at 8000 Hz and brought there from other rates, everything
// else is re-encoded (AAC by default).
#pragma once

#include "CFileTargetConv.h"

namespace Tavemo {
namespace Veltrane {

class CASFStreamConv : public CFileTargetConv {
public:
    explicit CASFStreamConv(int targetType);

private:
    int ConvertAudio(Lindqual::LQFrameInfo& frame) override;
};

}  // namespace Veltrane
}  // namespace Tavemo
