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

// Values of the format's group and block headers (little-endian u32 in the
// group header, u16 block types).
namespace HikPrivate {
// Block counts, channels and frame rates are written as 0x1000 + the value.
constexpr uint32_t kCountBase = 0x1000;

// System formats of the group header (at 12).
constexpr uint32_t kSystemFormatA = 0x1000;  // at most 3 blocks; the picture size must decode
constexpr uint32_t kSystemFormatB = 0x1001;  // at most 6 blocks

// Group types (at 24): 0x1001..0x1007 and 0x2001..0x3001; 0x1004 and 0x1005
// mark the maker's two later variants of the frame layout.
constexpr uint32_t kGroupTypeFirst = 0x1001;
constexpr uint32_t kGroupTypeVariant1 = 0x1004;
constexpr uint32_t kGroupTypeVariant2 = 0x1005;
constexpr uint32_t kGroupTypeLast = 0x1007;
constexpr uint32_t kGroupTypePrivateFirst = 0x2001;
constexpr uint32_t kGroupTypePrivateLast = 0x3001;

// Resolution codes (at 20) that name a row of the maker's size table; any
// other value carries the width and height itself.
constexpr uint32_t kResolutionFirst = 0x1001;
constexpr uint32_t kResolutionLast = 0x1008;

// Video standards of a "4HKH"/"4MSH" file header (u16 at 18), choosing the
// height column of the size table.
constexpr uint16_t kStandard625Lines = 0x1001;
constexpr uint16_t kStandard525Lines = 0x1002;

// Block types.
enum BlockType : uint16_t {
    kBlockAudio = 0x1001,
    kBlockAudioAlt = 0x1002,
    kBlockVideoI = 0x1003,  // the video blocks follow in sub type order: I, P, B
    kBlockVideoP = 0x1004,
    kBlockVideoB = 0x1005,
    kBlockPrivate2001 = 0x2001,
    kBlockPrivate2002 = 0x2002,
    kBlockPrivate3001 = 0x3001,
    kBlockPrivate3002 = 0x3002,
    kBlockPrivate3003 = 0x3003,
};
}  // namespace HikPrivate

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
