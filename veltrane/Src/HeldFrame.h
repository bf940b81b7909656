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

    // Set while `info` still points into the parser's buffers (see Borrow).
    bool borrowed = false;
    size_t borrowedBytes = 0;

    // A copy of frame whose pointers lead into the copy's own bytes (a body
    // inside the whole frame stays inside it).
    static std::unique_ptr<HeldFrame> Copy(const Lindqual::LQFrameInfo& frame);
    // The description alone, pointing where frame points: for a frame that
    // may go on before the parser is called again, and is copied (Copy of
    // its info) only if it must wait longer.
    static std::unique_ptr<HeldFrame> Borrow(const Lindqual::LQFrameInfo& frame);
    // The payload bytes held (a borrowed frame counts what its copy would
    // hold), for the limits of those that hold frames.
    size_t Bytes() const { return borrowed ? borrowedBytes : frameBytes.size() + bodyBytes.size(); }
};

}  // namespace Veltrane
}  // namespace Tavemo
