#include "mp4packet/Box/CBox_stco.h"

#include "mp4packet/Box/Mp4Table.h"

namespace Tavemo {
namespace Sorvane {

bool CBox_stco::Reserve() { return ReserveOneMore(m_entries); }

uint32_t CBox_stco::WriteData(CSVBuffer& buffer)
{
    CTableWriter out(buffer);
    out.PutBE32(0);
    out.PutBE32(static_cast<uint32_t>(m_entries.size()));
    for (uint32_t offset : m_entries)
        out.PutBE32(offset);
    return out.Finish();
}

}  // namespace Sorvane
}  // namespace Tavemo
