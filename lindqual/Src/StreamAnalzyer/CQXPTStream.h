// The maker's QXPT frame format: MPEG-4 part 2 video frames behind the tag
// "QXPT" and private audio frames behind 00 00 01 F0, each with an 8-byte
// header that gives the payload length.
#pragma once

#include <cstdint>

#include "CFrameHelper.h"
#include "ESParse/MPEG4ESParser.h"
#include "StreamAnalzyer/CCheckedParseBase.h"

namespace Tavemo {
namespace Lindqual {

class CQXPTStream : public CCheckedParseBase, public CFrameHelper {
public:
    CQXPTStream() = default;
    ~CQXPTStream() override = default;

    int GetStreamType() override;

protected:
    bool IsFrameHead(uint32_t code) override;
    bool IsFrameEnd(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    // A frame not followed by a frame head is re-cut at the next one.
    void FillFrameInfo(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    int DeliverFrame(FrameRecord* frame, FrameExtRecord* ext) override;

private:
    bool BuildAudioFrame(CLogicData* input, int start, FrameRecord* frame);
    bool BuildVideoFrame(CLogicData* input, int start, FrameRecord* frame);
    // Picture size, rate and GOV time of a key frame's payload.
    void ReadKeyFrameHeaders(const uint8_t* payload, int length, FrameRecord* frame);

    CMPEG4ESParser m_esParser;
};

}  // namespace Lindqual
}  // namespace Tavemo
