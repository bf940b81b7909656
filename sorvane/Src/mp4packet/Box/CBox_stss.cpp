#include "mp4packet/Box/CBox_stss.h"

#include "mp4packet/Box/Mp4Table.h"

namespace Tavemo {
namespace Sorvane {

bool CBox_stss::Reserve() { return ReserveOneMore(m_entries); }

uint32_t CBox_stss::WriteData(CSVBuffer& buffer)
{
    uint32_t n = PutBE32(buffer, 0) + PutBE32(buffer, static_cast<uint32_t>(m_entries.size()));
    for (uint32_t number : m_entries)
        n += PutBE32(buffer, number);
    return n;
}

}  // namespace Sorvane
}  // namespace Tavemo
