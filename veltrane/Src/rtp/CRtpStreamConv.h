// Target converter for RTP packets (target 2 "rtp"). Every frame becomes one
// or more RTP packets; each packet is handed to the data callback as a block
// of its own. The packetiser settings are read and written as one block.
#pragma once

#include <cstdint>

#include "CStreamConvBase.h"

namespace Tavemo {
namespace Veltrane {

class CRtpStreamConv : public CStreamConvBase {
public:
    explicit CRtpStreamConv(int targetType);

    // Stores the packet sink; without one every packet is dropped.
    void SetDataCallback(DataCallback callback, void* user);
    // The packetiser block, whole; the packaging library's result.
    int SetRtpParams(const SVRtpParam& block);
    int GetRtpParams(SVRtpParam* block);

    // Always 0: a frame the packetiser refuses is simply not sent.
    int StreamConv(uint8_t* outBuffer, int* outLength, Lindqual::LQFrameInfo* frame) override;
    // RTP output has no file, no trailer and no index.
    int SetOutput(const char*, int) override { return 0; }
    int SetOutput(const ConvHandleEntry*, int) override { return 0; }
    int Finish() override { return 0; }
    void SetParam(const char*, int64_t) override {}

private:
    void OnOutput(const SVOutputData& block, const SVOutputInfo* info) override;
};

}  // namespace Veltrane
}  // namespace Tavemo
