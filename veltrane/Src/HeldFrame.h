// A parser frame kept past the parser's next call: the description with
// copies of every byte range it points to (the parser's buffers are reused).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "LQFrameInfo.h"

namespace Tavemo {
namespace Veltrane {

struct HeldFrame {
    Lindqual::LQFrameInfo info;
    std::vector<uint8_t> frameBytes;
    std::vector<uint8_t> bodyBytes;
    std::vector<uint8_t> custom;
    std::vector<uint8_t> user;
    std::vector<uint8_t> signature;

    // A copy of frame whose pointers lead into the copy's own bytes (a body
    // inside the whole frame stays inside it).
    static std::unique_ptr<HeldFrame> Copy(const Lindqual::LQFrameInfo& frame);
    // The payload bytes held, for the limits of those that hold frames.
    size_t Bytes() const { return frameBytes.size() + bodyBytes.size(); }
};

}  // namespace Veltrane
}  // namespace Tavemo
