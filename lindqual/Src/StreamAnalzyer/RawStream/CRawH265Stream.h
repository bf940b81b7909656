// Raw H.265 elementary stream (Annex B byte stream) cut into frames, one per
// access unit: a picture ends where the next picture's first slice segment,
// a parameter set, a delimiter or a prefix SEI begins. The pending picture is
// scanned again from its start on every call.
#pragma once

#include <cstdint>

#include "ESParse/H265ESParser.h"
#include "StreamAnalzyer/RawStream/CRawNalStreamBase.h"

namespace Tavemo {
namespace Lindqual {

class CRawH265Stream : public CRawNalStreamBase {
public:
    CRawH265Stream();
    ~CRawH265Stream() override = default;

protected:
    // 00 00 00 01, or 00 00 01 followed by a NAL header byte.
    bool IsFrameHead(uint32_t code) override { return code == 1 || (code & 0xFFFFFF00u) == 0x100u; }
    bool IsFrameEnd(uint32_t code) override { return (code & 0xFFFFFFu) == 1; }
    int Scan(CLogicData* input, const uint8_t* data, int size, bool final) override;

private:
    void Deliver(CLogicData* input, int start, int end);

    CH265ESParser m_esParser;
};

}  // namespace Lindqual
}  // namespace Tavemo
