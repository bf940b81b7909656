// Raw H.265 elementary stream (Annex B byte stream) cut into frames, one per
// access unit: a picture ends where the next picture's first slice segment,
// a parameter set, a delimiter or a prefix SEI begins. The pending picture is
// scanned again from its start on every call.
#pragma once

#include <cstdint>

#include "CFrameHelper.h"
#include "CStreamParseBase.h"
#include "ESParse/H265ESParser.h"

namespace Tavemo {
namespace Lindqual {

class CRawH265Stream : public CStreamParseBase, public CFrameHelper {
public:
    CRawH265Stream() = default;
    ~CRawH265Stream() override = default;

    int ParseData(CLogicData* input, IFrameCallBack* sink) override;
    int GetStreamType() override;
    // The end of the stream ends the last picture, which goes out too.
    int Flush(CLogicData* input, IFrameCallBack* sink) override;

protected:
    // 00 00 00 01, or 00 00 01 followed by a NAL header byte.
    bool IsFrameHead(uint32_t code) override { return code == 1 || (code & 0xFFFFFF00u) == 0x100u; }
    bool IsFrameEnd(uint32_t code) override { return (code & 0xFFFFFFu) == 1; }
    bool BuildFrame(CLogicData*, int, FrameRecord*, FrameExtRecord*) override { return false; }
    void FillFrameInfo(CLogicData*, int, FrameRecord*, FrameExtRecord*) override {}

private:
    int Scan(CLogicData* input, IFrameCallBack* sink, bool final);
    void Deliver(CLogicData* input, int start, int end);

    CH265ESParser m_esParser;
};

}  // namespace Lindqual
}  // namespace Tavemo
