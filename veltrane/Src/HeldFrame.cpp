/*
 * Keeps a parser's frame usable after the parser reuses its buffers, by pointing the description
 * at bytes the held frame owns or co-owns. Borrow takes the description alone, Copy duplicates the
 * payload into vectors, and Keep shares the parser's block where it is given an owner, else
 * copies. ShareBody then hands out parts of a body that Keep put under shared ownership; for a
 * borrowed or vector-copied frame it answers null.
 */
#include "HeldFrame.h"

#include <algorithm>
#include <cstring>

namespace Tavemo {
namespace Veltrane {

namespace {

// The body lies inside the whole frame: a copy keeps it there.
bool BodyInsideFrame(const Lindqual::LQFrameInfo& frame)
{
    return frame.body && frame.frame && frame.body >= frame.frame &&
           frame.body + std::max(frame.bodyLength, 0) <= frame.frame + std::max(frame.frameLength, 0);
}

// Counts overlapping bytes once: a 1000-byte frame with a 900-byte body inside it gives 1000, with
// the body elsewhere 1900.
size_t PayloadBytes(const Lindqual::LQFrameInfo& frame)
{
    size_t bytes = 0;
    if (frame.frame && frame.frameLength > 0)
        bytes += static_cast<size_t>(frame.frameLength);
    if (!BodyInsideFrame(frame) && frame.body && frame.bodyLength > 0)
        bytes += static_cast<size_t>(frame.bodyLength);
    return bytes;
}

// The pointer returned leads into `to`, so that vector must stay unchanged as long as the
// description is used. Null or empty input gives null and leaves `to` as it was.
uint8_t* CopyInto(const uint8_t* from, int32_t length, std::vector<uint8_t>& to)
{
    if (!from || length <= 0)
        return nullptr;
    to.assign(from, from + length);
    return to.data();
}

// The small side records (custom, user and signature data) are copied.
void CopySideRecords(const Lindqual::LQFrameInfo& frame, HeldFrame& held)
{
    Lindqual::LQFrameInfo& info = held.info;
    info.customData = CopyInto(frame.customData, frame.customLength, held.custom);
    info.userData = CopyInto(frame.userData, frame.userDataLength, held.user);
    info.digtalsignatureencdecptr =
        CopyInto(frame.digtalsignatureencdecptr, frame.digtalsignatureencdeclen, held.signature);
}

}  // namespace

std::unique_ptr<HeldFrame> HeldFrame::Borrow(const Lindqual::LQFrameInfo& frame)
{
    auto held = std::make_unique<HeldFrame>();
    held->info = frame;
    held->borrowed = true;
    held->payloadBytes = PayloadBytes(frame);
    return held;
}

std::unique_ptr<HeldFrame> HeldFrame::Copy(const Lindqual::LQFrameInfo& frame)
{
    auto held = std::make_unique<HeldFrame>();
    held->info = frame;
    held->payloadBytes = PayloadBytes(frame);
    Lindqual::LQFrameInfo& info = held->info;
    info.frame = CopyInto(frame.frame, frame.frameLength, held->frameBytes);
    // The body keeps its offset: 40 bytes into the source frame becomes 40 bytes into the copy.
    if (BodyInsideFrame(frame))
        info.body = info.frame + (frame.body - frame.frame);
    else
        info.body = CopyInto(frame.body, frame.bodyLength, held->bodyBytes);
    CopySideRecords(frame, *held);
    return held;
}

std::unique_ptr<HeldFrame> HeldFrame::Keep(const Lindqual::LQFrameInfo& frame, const ShareBytes& share)
{
    if (BodyInsideFrame(frame)) {
        // The whole frame is kept: shared as it is, or copied.
        std::shared_ptr<const uint8_t> owner =
            share && frame.frameLength > 0 ? share(frame.frame, static_cast<size_t>(frame.frameLength)) : nullptr;
        // A frame copied here has no shared owner, so ShareBody answers null for it.
        if (!owner)
            return Copy(frame);
        auto held = std::make_unique<HeldFrame>();
        // The pointers still lead into the parser's block, which `sharedBody` keeps alive.
        held->info = frame;
        held->payloadBytes = PayloadBytes(frame);
        held->sharedBody = std::move(owner);
        CopySideRecords(frame, *held);
        return held;
    }
    if (!frame.body || frame.bodyLength <= 0)
        return Copy(frame);
    auto held = std::make_unique<HeldFrame>();
    held->info = frame;
    held->payloadBytes = PayloadBytes(frame);
    Lindqual::LQFrameInfo& info = held->info;
    const size_t length = static_cast<size_t>(frame.bodyLength);
    if (share)
        held->sharedBody = share(frame.body, length);
    if (held->sharedBody) {
        info.body = frame.body;
    } else {
        // A copy of its own, shared as the parser's block would be.
        std::shared_ptr<uint8_t[]> copy(new uint8_t[length]);
        std::memcpy(copy.get(), frame.body, length);
        info.body = copy.get();
        held->sharedBody = std::shared_ptr<const uint8_t>(copy, copy.get());
    }
    // The original whole frame is not kept, so its pointer would dangle once the parser moves on.
    info.frame = info.body;
    info.frameLength = info.bodyLength;
    CopySideRecords(frame, *held);
    return held;
}

std::shared_ptr<const uint8_t> HeldFrame::ShareBody(const uint8_t* data, size_t length) const
{
    if (!sharedBody || !data || !info.body || info.bodyLength <= 0)
        return nullptr;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(info.body);
    const uintptr_t at = reinterpret_cast<uintptr_t>(data);
    const size_t size = static_cast<size_t>(info.bodyLength);
    // Subtracting instead of adding keeps the test from overflowing. In a 100-byte body, offset 90
    // allows a length of 10 but not 11.
    if (at < begin || at - begin > size || length > size - (at - begin))
        return nullptr;
    // Points at `data` but shares ownership of the whole block, which therefore outlives this
    // frame.
    return std::shared_ptr<const uint8_t>(sharedBody, data);
}

}  // namespace Veltrane
}  // namespace Tavemo
