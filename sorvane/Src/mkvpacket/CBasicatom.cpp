/*
 * Gives the element writers their defaults: the setters ignore their input and Write appends the
 * ID, then the body.
 */
#include "mkvpacket/CBasicatom.h"

#include "SVByteSink.h"

namespace Tavemo {
namespace Sorvane {

CBasicatom::~CBasicatom() = default;

void CBasicatom::SetTrackInfo(const MkvTrackInfo&) {}

void CBasicatom::SetBlockInfo(uint32_t, const MkvBlockInfo&) {}

// Call once after each body; a second call would count the same m_lastBody again.
void CBasicatom::Accumulate() { m_length += m_lastBody; }

uint64_t CBasicatom::Write(std::vector<uint8_t>& out)
{
    uint64_t n = WriteId(out);
    return n + WriteBody(out);
}

uint64_t CBasicatom::GetSize() const { return 0; }

uint64_t CBasicatom::WriteId(std::vector<uint8_t>& out)
{
    CSVByteSink(out).BE32(0);
    return 4;
}

uint64_t CBasicatom::WriteBody(std::vector<uint8_t>&)
{
    m_lastBody = 0;
    return 0;
}

}  // namespace Sorvane
}  // namespace Tavemo
