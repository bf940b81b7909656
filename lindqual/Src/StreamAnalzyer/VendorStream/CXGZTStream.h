// The "XGZT" recording format: pieces of a 72-byte header ("AAAAAAAA", a
// kind word at 24, the 64-bit payload length at 64), an H.264 payload and
// four trailer bytes FF FF FF FF (anything else marks the picture damaged).
// Video pieces are collected into pictures; a picture goes out when a later
// piece starts the next one.
//
// A payload length beyond kMaxPiece is damage: the header is passed over.
#pragma once

#include <cstdint>

#include "CFrameHelper.h"
#include "CStreamParseBase.h"
#include "FrameCopyList.h"
#include "StreamAnalzyer/VendorStream/H264PictureCollector.h"

namespace Tavemo {
namespace Lindqual {

class CXGZTStream : public CStreamParseBase, public CFrameHelper {
public:
    CXGZTStream() = default;
    ~CXGZTStream() override = default;

    int ParseData(CLogicData* input, IFrameCallBack* sink) override;
    int GetStreamType() override;
    int Flush(CLogicData*, IFrameCallBack*) override { return 0; }

    static constexpr int64_t kMaxPiece = 4 * 1024 * 1024;

protected:
    bool IsFrameHead(uint32_t code) override;
    bool BuildFrame(CLogicData*, int, FrameRecord*, FrameExtRecord*) override { return false; }
    void FillFrameInfo(CLogicData*, int, FrameRecord*, FrameExtRecord*) override {}
    bool IsFrameEnd(uint32_t) override { return true; }

private:
    H264PictureCollector m_collector;
    FrameCopyList m_copies;
    bool m_damaged = false;
};

}  // namespace Lindqual
}  // namespace Tavemo
