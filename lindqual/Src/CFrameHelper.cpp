#include "CFrameHelper.h"

namespace Tavemo {
namespace Lindqual {

void CFrameHelper::ApplyKeyFrameInfo(FrameRecord* frame)
{
    if (frame == nullptr) {
        return;
    }
    if (frame->frameType == FRAME_TYPE_VIDEO && frame->subType == FRAME_SUBTYPE_I) {
        if (frame->rate < 1) {
            frame->rate = 25;
        }
        m_keyFrame = *frame;
        return;
    }
    frame->encodeType = m_keyFrame.encodeType;
    frame->deinterlace = m_keyFrame.deinterlace;
    frame->width = m_keyFrame.width;
    frame->height = m_keyFrame.height;
    frame->rate = m_keyFrame.rate;
}

}  // namespace Lindqual
}  // namespace Tavemo
