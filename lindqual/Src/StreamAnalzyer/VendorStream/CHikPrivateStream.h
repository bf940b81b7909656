// The private recording format of another vendor's older recorders: an
// optional 40-byte file header ("IMKH", "4HKH" or "4MSH"), then groups of a
// 48-byte group header and a counted run of blocks, each a 20-byte block
// header and one audio frame, one video frame or private data.
//
// Lengths are checked before use: a block payload longer than
// kMaxHikPayload fails the block check, and a group whose blocks do not
// arrive within the largest group such blocks can make is given up, so
// input that never forms a group is not held without bound.
#pragma once

#include <cstdint>

#include "CFrameHelper.h"
#include "CStreamParseBase.h"

namespace Tavemo {
namespace Lindqual {

class CHikPrivateStream : public CStreamParseBase, public CFrameHelper {
public:
    CHikPrivateStream() = default;
    ~CHikPrivateStream() override = default;

    int ParseData(CLogicData* input, IFrameCallBack* sink) override;
    int GetStreamType() override;
    // One video frame cut out by another parser (optionally behind its group
    // header): fills the picture fields; 6 when it is not such a frame.
    virtual int ParseWholeFrame(CLogicData* input, FrameRecord* frame);

    static constexpr int64_t kMaxHikPayload = 2 * 1024 * 1024;

protected:
    bool IsFrameHead(uint32_t code) override;
    bool BuildFrame(CLogicData* input, int pos, FrameRecord* frame, FrameExtRecord* ext) override;
    void FillFrameInfo(CLogicData*, int, FrameRecord*, FrameExtRecord*) override {}
    bool IsFrameEnd(uint32_t) override { return true; }
    int DeliverFrame(FrameRecord* frame, FrameExtRecord* ext) override;

private:
    void StoreFileHeader(const uint8_t* header);
    bool BlockCheck(const uint8_t* block) const;
    // Scans the input; answers the SetIndex position to keep from.
    int Scan(CLogicData* input, const uint8_t* d, int size);
    void FillGroupFields(const uint8_t* block, FrameRecord* frame) const;

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_videoEncode = Media::Video::kPrivate129;
    int32_t m_audioEncode = 0;
    int32_t m_channels = 0;
    int32_t m_bitsPerSample = 0;
    int32_t m_samplesPerSec = 0;
    int32_t m_bitRate = 0;
    uint8_t m_standardHeader[40] = {};  // last "4HKH" / "4MSH" header
    uint8_t m_imkhHeader[40] = {};      // last "IMKH" header
    uint8_t m_group[48] = {};
    int32_t m_videoCounter = 0;
    int32_t m_audioCounter = 0;
    // Where the first pass over the blocks of a group that waits for more
    // data stopped (the group is then the first thing kept), so that the
    // next call goes on from there instead of walking the group again.
    bool m_resume = false;
    int m_resumeOffset = 0;
    int m_resumeCount = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
