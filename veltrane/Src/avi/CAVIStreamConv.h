// Target converter for AVI output: target 13 (file) and 14 (stream). Video
// and audio go through unchanged, except Opus, which is re-encoded (AAC by
// default).
#pragma once

#include "CFileTargetConv.h"

namespace Tavemo {
namespace Veltrane {

class CAVIStreamConv : public CFileTargetConv {
public:
    explicit CAVIStreamConv(int targetType);

private:
    int ConvertAudio(Lindqual::LQFrameInfo& frame) override;
};

}  // namespace Veltrane
}  // namespace Tavemo
