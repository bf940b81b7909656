// What can happen many times in a row (a damaged stretch passed a byte at a
// time, a long run of refused pictures) would log a line each: the first time
// is logged where it happens, the count once, at the end. Header only.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Utils {

class NoteCounter {
public:
    // Counts one more; true for the first, which the caller logs.
    bool Note() { return m_count++ == 0; }
    int64_t Count() const { return m_count; }

private:
    int64_t m_count = 0;
};

}  // namespace Utils
}  // namespace Tavemo
