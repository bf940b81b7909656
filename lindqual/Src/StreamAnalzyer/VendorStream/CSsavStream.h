// The "SSAV" recording format: frames of a 25-byte header ("SSAV", a kind
// byte, the payload length at 21) around HIK private or HIK program-stream
// data, which a nested parser cuts into frames. Frames are taken from the
// first one whose kind byte is not 0; a kind-1 frame says by its "IMKH"
// header which HIK layout follows.
#pragma once

#include <cstdint>

#include "StreamAnalzyer/VendorStream/CWrappingVendorStream.h"

namespace Tavemo {
namespace Lindqual {

class CSsavStream : public CWrappingVendorStream {
public:
    CSsavStream() = default;
    ~CSsavStream() override = default;

    int GetStreamType() override;
    // The scan resumes a frame's length behind its head, inside its payload
    // (the length does not count the header), so the last bytes of the last
    // frame stay in the input: without a head among them they are let go.
    // Then the nested parser is ended.
    int Flush(CLogicData* input, IFrameCallBack* sink) override;

protected:
    bool IsFrameHead(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    void FillFrameInfo(CLogicData*, int, FrameRecord*, FrameExtRecord*) override {}
    bool IsFrameEnd(uint32_t code) override;
    int DeliverFrame(FrameRecord* frame, FrameExtRecord* ext) override;

private:
    int32_t m_nestedKind = 0;  // 144, 145, 0 none, -1 header too short
    bool m_started = false;
};

}  // namespace Lindqual
}  // namespace Tavemo
