#include "HeldFrame.h"

#include <algorithm>

namespace Tavemo {
namespace Veltrane {

namespace {

// The body lies inside the whole frame: a copy keeps it there.
bool BodyInsideFrame(const Lindqual::LQFrameInfo& frame)
{
    return frame.body && frame.frame && frame.body >= frame.frame &&
           frame.body + std::max(frame.bodyLength, 0) <= frame.frame + std::max(frame.frameLength, 0);
}

}  // namespace

std::unique_ptr<HeldFrame> HeldFrame::Borrow(const Lindqual::LQFrameInfo& frame)
{
    auto held = std::make_unique<HeldFrame>();
    held->info = frame;
    held->borrowed = true;
    if (frame.frame && frame.frameLength > 0)
        held->borrowedBytes += static_cast<size_t>(frame.frameLength);
    if (!BodyInsideFrame(frame) && frame.body && frame.bodyLength > 0)
        held->borrowedBytes += static_cast<size_t>(frame.bodyLength);
    return held;
}

std::unique_ptr<HeldFrame> HeldFrame::Copy(const Lindqual::LQFrameInfo& frame)
{
    auto held = std::make_unique<HeldFrame>();
    held->info = frame;
    Lindqual::LQFrameInfo& info = held->info;
    auto copy = [](const uint8_t* from, int32_t length, std::vector<uint8_t>& to) -> uint8_t* {
        if (!from || length <= 0)
            return nullptr;
        to.assign(from, from + length);
        return to.data();
    };
    info.frame = copy(frame.frame, frame.frameLength, held->frameBytes);
    if (BodyInsideFrame(frame))
        info.body = info.frame + (frame.body - frame.frame);
    else
        info.body = copy(frame.body, frame.bodyLength, held->bodyBytes);
    info.customData = copy(frame.customData, frame.customLength, held->custom);
    info.userData = copy(frame.userData, frame.userDataLength, held->user);
    info.digtalsignatureencdecptr =
        copy(frame.digtalsignatureencdecptr, frame.digtalsignatureencdeclen, held->signature);
    return held;
}

}  // namespace Veltrane
}  // namespace Tavemo
