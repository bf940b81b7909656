// Collects H.264 pieces (whole NAL units or runs of them) of formats that
// leave the picture boundaries to the reader, and cuts a picture when the
// collection holds one and the next piece starts a new one.
//
// A collection that grows past kMaxCollected without a picture boundary is
// dropped: no picture is that large.
#pragma once

#include <cstdint>
#include <vector>

#include "ESParse/H264ESParser.h"
#include "FrameCopyList.h"
#include "FrameRecord.h"

namespace Tavemo {
namespace Lindqual {

class H264PictureCollector {
public:
    static constexpr size_t kMaxCollected = 8 * 1024 * 1024;

    // True when `piece` starts a new picture: its first NAL unit that is a
    // slice (type 1 or 5) begins with macroblock 0, or it meets a unit of
    // type 7, 8 or 9 first.
    static bool StartsNewPicture(const uint8_t* piece, int length);

    // When the collection holds a picture and `piece` starts a new one, the
    // collection becomes a frame in `copies` (record filled: video, H.264,
    // `streamType`, picture fields, next sequence) and true is answered;
    // false when the copy fails (the warning is written) or there is no
    // frame to cut. Either way the collection is then emptied when a frame
    // was due.
    bool CutBefore(const uint8_t* piece, int length, int32_t streamType, FrameCopyList* copies,
                   FrameRecord* frame);
    // Appends the piece behind the collection.
    void Append(const uint8_t* piece, int length);

private:
    std::vector<uint8_t> m_collected;
    CH264ESParser m_h264;
    int32_t m_counter = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
