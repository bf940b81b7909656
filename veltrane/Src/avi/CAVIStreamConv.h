// Target converter for AVI output: target 13 (file) and 14 (stream). Video
// and audio go through unchanged, except Opus, which is re-encoded (AAC by
// default). AVI keeps one picture rate: the pictures it shows later than
// their time are counted for the verdict.
#pragma once

#include "CFileTargetConv.h"
#include "KeptRateWatch.h"

namespace Tavemo {
namespace Veltrane {

class CAVIStreamConv : public CFileTargetConv {
public:
    explicit CAVIStreamConv(int targetType);

    int StreamConv(uint8_t* outBuffer, int* outLength, Lindqual::LQFrameInfo* frame) override;
    ConvLatePictures LatePictures() const override { return m_late.Found(); }

private:
    int ConvertAudio(Lindqual::LQFrameInfo& frame) override;

    KeptRateWatch m_late;
    bool m_keySeen = false;  // the writer starts its stream with a key picture (or Motion JPEG)
};

}  // namespace Veltrane
}  // namespace Tavemo
