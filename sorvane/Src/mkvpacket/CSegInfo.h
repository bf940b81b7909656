// Writer of the segment Info element: time scale (1 ms), the creation date and
// the names of the muxing and writing application.
#pragma once

#include <string>

#include "mkvpacket/CBasicatom.h"

namespace Tavemo {
namespace Sorvane {

class CSegInfo : public CBasicatom {
public:
    // dateUtc: nanoseconds since 2001-01-01T00:00:00 UTC.
    void SetInfo(int64_t dateUtc, const std::string& application);
    uint64_t Write(std::vector<uint8_t>& out) override;
    // Bytes of the whole Info element.
    uint64_t GetSize() const override;

private:
    int64_t m_dateUtc = 0;
    std::string m_application;
};

}  // namespace Sorvane
}  // namespace Tavemo
