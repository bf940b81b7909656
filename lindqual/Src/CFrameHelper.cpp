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
    TakeKeyPictureFields(m_keyFrame, frame);
}

}  // namespace Lindqual
}  // namespace Tavemo
