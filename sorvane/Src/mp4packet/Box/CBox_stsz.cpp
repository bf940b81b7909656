#include "mp4packet/Box/CBox_stsz.h"

#include "mp4packet/Box/Mp4Table.h"

namespace Tavemo {
namespace Sorvane {

bool CBox_stsz::Reserve() { return ReserveOneMore(m_entries); }

uint32_t CBox_stsz::WriteData(CSVBuffer& buffer)
{
    // sample_size 0: the sizes follow one by one.
    CTableWriter out(buffer);
    out.PutBE32(0);
    out.PutBE32(0);
    out.PutBE32(static_cast<uint32_t>(m_entries.size()));
    for (uint32_t size : m_entries)
        out.PutBE32(size);
    return out.Finish();
}

}  // namespace Sorvane
}  // namespace Tavemo
