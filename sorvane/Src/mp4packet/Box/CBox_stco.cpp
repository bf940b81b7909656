#include "mp4packet/Box/CBox_stco.h"

#include "mp4packet/Box/Mp4Table.h"

namespace Tavemo {
namespace Sorvane {

bool CBox_stco::Reserve() { return ReserveOneMore(m_entries); }

uint32_t CBox_stco::WriteData(CSVBuffer& buffer)
{
    uint32_t n = PutBE32(buffer, 0) + PutBE32(buffer, static_cast<uint32_t>(m_entries.size()));
    for (uint32_t offset : m_entries)
        n += PutBE32(buffer, offset);
    return n;
}

}  // namespace Sorvane
}  // namespace Tavemo
