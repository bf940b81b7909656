// The "CREARO" recording format: frames of a 13-byte header ("####" and the
// big-endian frame length), raw H.264 and a trailer 40 40 40 40. The bodies
// are joined again into one H.264 stream, which a nested raw H.264 parser
// cuts into pictures. A frame whose trailer is not where its length says is
// cut at the next trailer or header instead.
#pragma once

#include <cstdint>

#include "StreamAnalzyer/VendorStream/CWrappingVendorStream.h"

namespace Tavemo {
namespace Lindqual {

class CCrearoStream : public CWrappingVendorStream {
public:
    CCrearoStream() = default;
    ~CCrearoStream() override = default;

    int GetStreamType() override;
    // Takes the last frame, which no following header confirms, then ends
    // the nested parser.
    int Flush(CLogicData* input, IFrameCallBack* sink) override;

protected:
    bool IsFrameHead(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    void FillFrameInfo(CLogicData*, int, FrameRecord*, FrameExtRecord*) override {}
    bool IsFrameEnd(uint32_t code) override;
    bool FindFrameEnd(CLogicData* input, int start, FrameRecord* frame) override;
    int DeliverFrame(FrameRecord* frame, FrameExtRecord* ext) override;
    int32_t NestedStreamType() const override;

private:
    int m_recutBody = 0;      // body length of a re-cut frame; -1: given up
    bool m_flushing = false;  // the last frame needs no header behind it
};

}  // namespace Lindqual
}  // namespace Tavemo
