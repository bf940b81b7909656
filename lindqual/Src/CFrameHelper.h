// Carries the video parameters of the last key frame to the frames that
// follow it, whose headers do not repeat them.
#pragma once

#include <cstdint>

#include "FrameRecord.h"

namespace Tavemo {
namespace Lindqual {

// The picture fields that a key picture's headers state and the pictures
// after it do not repeat: codec, interlacing, size and rate, from `key`.
inline void TakeKeyPictureFields(const FrameRecord& key, FrameRecord* frame)
{
    frame->encodeType = key.encodeType;
    frame->deinterlace = key.deinterlace;
    frame->width = key.width;
    frame->height = key.height;
    frame->rate = key.rate;
}

class CFrameHelper {
public:
    CFrameHelper() = default;
    virtual ~CFrameHelper() = default;

    // Video key frame: a rate below 1 becomes 25, and the record is stored.
    // Any other frame: encodeType, deinterlace, width, height and rate are
    // taken from the stored key frame (all 0 before the first one).
    void ApplyKeyFrameInfo(FrameRecord* frame);

protected:
    // Free for derived parsers.
    int32_t m_helperValue1 = 0;
    int32_t m_helperValue2 = 0;
    int32_t m_helperValue3 = 0;
    FrameRecord m_keyFrame{};
};

}  // namespace Lindqual
}  // namespace Tavemo
