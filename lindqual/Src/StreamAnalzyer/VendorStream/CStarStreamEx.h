// The second "STAR" layout: H.264 frames, each opened by FF FF FF FF and a
// kind byte (1 or 3), whose NAL units each follow a 4-byte little-endian
// length. Frames end where the next frame mark begins and are rebuilt as
// start-code access units.
//
// The last frame, which no mark closes, is delivered by the flush.
//
// Input without a frame mark is not kept without bound: past kMaxUnsynced
// bytes all but the last few are dropped; a frame that grows past
// kMaxFrame without the next mark is given up the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CFrameHelper.h"
#include "CStreamParseBase.h"
#include "ESParse/H264ESParser.h"
#include "FrameCopyList.h"

namespace Tavemo {
namespace Lindqual {

class CStarStreamEx : public CStreamParseBase, public CFrameHelper {
public:
    CStarStreamEx() = default;
    ~CStarStreamEx() override = default;

    int ParseData(CLogicData* input, IFrameCallBack* sink) override;
    int GetStreamType() override;
    // The end of the stream ends the last frame, which goes out too; 0.
    int Flush(CLogicData* input, IFrameCallBack* sink) override;

    static constexpr int kMaxUnsynced = 4 * 1024 * 1024;
    static constexpr int kMaxFrame = 8 * 1024 * 1024;

protected:
    bool IsFrameHead(uint32_t code) override;
    // `frame` arrives with its frameLength set (mark to next mark).
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    void FillFrameInfo(CLogicData*, int, FrameRecord*, FrameExtRecord*) override {}
    bool IsFrameEnd(uint32_t code) override;
    int DeliverFrame(FrameRecord* frame, FrameExtRecord* ext) override;
    void BeginParse() override;

private:
    std::vector<uint8_t> m_buffer;
    FrameCopyList m_copies;
    std::unique_ptr<CH264ESParser> m_h264;
};

// True when the data hold a slice NAL unit (type 1 or 5) behind a start code.
bool HasSliceNal(const uint8_t* data, int length);

}  // namespace Lindqual
}  // namespace Tavemo
