// A parser frame kept past the parser's next call: the description with
// copies of every byte range it points to (the parser's buffers are reused).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "LQFrameInfo.h"

namespace Tavemo {
namespace Veltrane {

struct HeldFrame {
    // An owner of bytes a parser handed out that keeps them past the
    // parser's next call; null when the parser reuses their memory.
    using ShareBytes = std::function<std::shared_ptr<const uint8_t>(const uint8_t* data, size_t length)>;

    Lindqual::LQFrameInfo info;
    std::vector<uint8_t> frameBytes;
    std::vector<uint8_t> bodyBytes;
    // The body of a kept frame (Keep): the parser's own block, or a copy.
    std::shared_ptr<const uint8_t> sharedBody;
    std::vector<uint8_t> custom;
    std::vector<uint8_t> user;
    std::vector<uint8_t> signature;

    // Set while `info` still points into the parser's buffers (see Borrow).
    bool borrowed = false;
    // The payload bytes of the frame as the parser gave it: the whole frame,
    // and the body where it lies outside it.
    size_t payloadBytes = 0;

    // A copy of frame whose pointers lead into the copy's own bytes (a body
    // inside the whole frame stays inside it).
    static std::unique_ptr<HeldFrame> Copy(const Lindqual::LQFrameInfo& frame);
    // The description alone, pointing where frame points: for a frame that
    // may go on before the parser is called again, and is copied (Copy of
    // its info) only if it must wait longer.
    static std::unique_ptr<HeldFrame> Borrow(const Lindqual::LQFrameInfo& frame);
    // A frame on its way to a converter, kept past the parser's next call.
    // Converters read the body only: a body that lies outside the whole
    // frame is kept alone (the description's whole frame becomes the body);
    // one inside it keeps the whole frame. The bytes kept are shared with
    // the parser where `share` gives an owner, else copied.
    static std::unique_ptr<HeldFrame> Keep(const Lindqual::LQFrameInfo& frame, const ShareBytes& share);
    // An owner of bytes inside the body of a kept frame, for one who holds
    // the frame after this one has gone; null for other bytes.
    std::shared_ptr<const uint8_t> ShareBody(const uint8_t* data, size_t length) const;
    // The payload bytes held, for the limits of those that hold frames: what
    // a copy of the whole frame and its body would hold, however they are
    // kept, so that the limits act on every source alike.
    size_t Bytes() const { return payloadBytes; }
};

}  // namespace Veltrane
}  // namespace Tavemo
