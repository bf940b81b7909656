// The "KAER" recorder format: blocks behind 16-byte headers (frame id,
// time in hundredths, flags, block length, the block mark 00 00 00 01);
// consecutive blocks with the same frame id form one frame, H.264 video or
// G.711 A-law audio. A frame is complete when the next frame's first block
// arrives, or at the end of the stream (Flush). Frame times are the header's
// hundredths (wrapping at 100) counted on in milliseconds. A video unit that
// holds no slice (a lone delimiter, parameter sets) is no frame: its SEI and
// parameter sets go to the next picture.
//
// A frame whose blocks grow past kMaxFrame is given up, so damaged ids
// cannot make the parser hold the input without bound.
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

class CKaerStream : public CStreamParseBase, public CFrameHelper {
public:
    CKaerStream();
    ~CKaerStream() override = default;

    int ParseData(CLogicData* input, IFrameCallBack* sink) override;
    int GetStreamType() override;
    // Delivers the frame still being collected; 0.
    int Flush(CLogicData* input, IFrameCallBack* sink) override;

    static constexpr int kHeaderSize = 16;
    static constexpr size_t kMaxFrame = 4 * 1024 * 1024;

    // Whether the 16 bytes at h are a block header.
    static bool IsBlockHeader(const uint8_t* h);
    // The payload of the block at h (header included, `available` bytes
    // there): its offset in the block and its length; false when the block
    // is not all there.
    static bool BlockPayload(const uint8_t* h, int available, int* offset, int* length);

protected:
    bool IsFrameHead(uint32_t) override { return false; }
    bool BuildFrame(CLogicData* input, int pos, FrameRecord* frame, FrameExtRecord* ext) override;
    void FillFrameInfo(CLogicData*, int, FrameRecord*, FrameExtRecord*) override {}
    bool IsFrameEnd(uint32_t) override { return false; }

private:
    // Collects the blocks from the input's start; answers where it stopped.
    // With `final` nothing follows the input.
    int CollectBlocks(CLogicData* input, bool final);
    bool AddBlock(CLogicData* input, int pos, const uint8_t* header);
    void Collect(const uint8_t* block, int blockLength, int payloadOffset, int payloadLength);
    void DeliverCollected(CLogicData* input);
    void GiveUp();
    // A video unit without a slice is no picture: true for such a unit,
    // whose SEI and parameter sets are kept for the next picture.
    bool TakeUnitWithoutPicture();
    // Puts what was kept into the collected picture's payload.
    void PutCarriedIntoPayload();

    std::vector<uint8_t> m_raw;
    std::vector<uint8_t> m_payload;
    std::vector<uint8_t> m_carried;  // NAL units of units without a picture, for the next picture
    FrameCopyList m_copies;
    CH264ESParser m_h264;
    bool m_open = false;
    int m_frameStart = 0;
    uint8_t m_firstHeader[kHeaderSize] = {};
    uint8_t m_previous[kHeaderSize] = {};
    int32_t m_videoCount = 0;
    int32_t m_audioCount = 0;
    bool m_havePrevFrame = false;
    uint8_t m_prevFrameTime = 0;
    int32_t m_rateCount = 0;
    int32_t m_rateTotal = 0;
    int32_t m_rate = 0;
    bool m_haveClock = false;
    int m_clockTime = 0;
    uint32_t m_clock = 0;  // milliseconds
};

}  // namespace Lindqual
}  // namespace Tavemo
