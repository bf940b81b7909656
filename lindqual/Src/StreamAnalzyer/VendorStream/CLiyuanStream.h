// The "LIYUAN" recording format: frames between "NWJK" (a 16-byte header
// with the payload length, a kind, a rate or counter byte and a sequence
// or rate word) and a "nwjk" trailer, carrying MPEG-4, H.264 whose NAL units
// carry length fields (rebuilt here into start-code access units), H.264
// in pieces, or a codec the format does not name.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CFrameHelper.h"
#include "CStreamParseBase.h"
#include "ESParse/H264ESParser.h"
#include "ESParse/MPEG4ESParser.h"
#include "FrameCopyList.h"

namespace Tavemo {
namespace Lindqual {

class CLiyuanStream : public CStreamParseBase, public CFrameHelper {
public:
    CLiyuanStream() = default;
    ~CLiyuanStream() override = default;

    // 16 for a null input or sink.
    int ParseData(CLogicData* input, IFrameCallBack* sink) override;
    int GetStreamType() override;

    // Input held beyond this is dropped (no frame of the format is that
    // large); pieces of kind 0x62 likewise.
    static constexpr int kMaxHeld = 0x400000;

    // The H.264 layouts with length fields: 0 when `out` received the
    // units (possibly none), -1 when the layout is not known.
    static int ParseN264_New(const uint8_t* body, int length, std::vector<uint8_t>* out);
    static int ParseN264_1(const uint8_t* d, int size, std::vector<uint8_t>* out);
    static int ParseN264_2(const uint8_t* d, int size, std::vector<uint8_t>* out);

protected:
    bool IsFrameHead(uint32_t code) override;
    // `frame` arrives with frameLength set (header to trailer end).
    bool BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext) override;
    void FillFrameInfo(CLogicData*, int, FrameRecord*, FrameExtRecord*) override {}
    bool IsFrameEnd(uint32_t code) override;
    int DeliverFrame(FrameRecord* frame, FrameExtRecord* ext) override;

private:
    void ResetScan();
    int32_t CheckedRate(int32_t rate, bool zeroToo);

    int m_resume = 0;
    bool m_open = false;
    int m_openStart = 0;
    int m_lastEnd = 0;
    int32_t m_wrap = 0;
    std::vector<uint8_t> m_buffer;
    std::vector<uint8_t> m_pieces;
    FrameCopyList m_copies;
    std::unique_ptr<CH264ESParser> m_h264;
    std::unique_ptr<CMPEG4ESParser> m_mpeg4;
};

}  // namespace Lindqual
}  // namespace Tavemo
