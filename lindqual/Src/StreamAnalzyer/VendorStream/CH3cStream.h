// The "H3C" recorder format: pieces behind a 24-byte header (57 13 00 00)
// carrying audio or H.264 video; a video frame spans several pieces, the
// last one flagged, and is joined again here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CStreamParseBase.h"
#include "ESParse/H264ESParser.h"
#include "FrameCopyList.h"

namespace Tavemo {
namespace Lindqual {

class CH3cStream : public CStreamParseBase {
public:
    CH3cStream();
    ~CH3cStream() override = default;

    int GetStreamType() override;

    // Pieces collected beyond this many bytes without a last piece are not
    // one frame: the collection is dropped.
    static constexpr size_t kMaxCollected = 4 * 1024 * 1024;

protected:
    bool IsFrameHead(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    void FillFrameInfo(CLogicData*, int, FrameRecord*, FrameExtRecord*) override {}
    bool IsFrameEnd(uint32_t code) override;
    int DeliverFrame(FrameRecord* frame, FrameExtRecord* ext) override;
    void BeginParse() override;

private:
    bool m_lastPiece = false;
    std::vector<uint8_t> m_collected;
    FrameCopyList m_copies;
    std::unique_ptr<CH264ESParser> m_h264;
    int32_t m_videoCount = 1;
    int32_t m_audioCount = 1;
};

}  // namespace Lindqual
}  // namespace Tavemo
