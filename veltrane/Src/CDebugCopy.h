// Debug copy of a converter's output ("write_enable"): every block is appended
// to a file in the user's own cache folder ($XDG_CACHE_HOME, else ~/.cache,
// in its "remuxel" sub-folder). The file is opened for each block and never
// through a symbolic link; a file that cannot be opened is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tavemo {
namespace Veltrane {

class CDebugCopy {
public:
    // fileName: a plain name inside the cache folder.
    explicit CDebugCopy(const char* fileName) : m_fileName(fileName) {}

    void setEnabled(bool on) { m_enabled = on; }
    bool enabled() const { return m_enabled; }
    // Appends the block when enabled; failures are silent.
    void append(const uint8_t* data, size_t length) const;

    // The folder the copies go to; empty when no cache folder can be named.
    static std::string folder();

private:
    std::string m_fileName;
    bool m_enabled = false;
};

}  // namespace Veltrane
}  // namespace Tavemo
