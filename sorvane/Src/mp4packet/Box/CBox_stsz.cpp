#include "mp4packet/Box/CBox_stsz.h"

#include "mp4packet/Box/Mp4Table.h"

namespace Tavemo {
namespace Sorvane {

bool CBox_stsz::Reserve() { return ReserveOneMore(m_entries); }

uint32_t CBox_stsz::WriteData(CSVBuffer& buffer)
{
    // sample_size 0: the sizes follow one by one.
    uint32_t n = PutBE32(buffer, 0) + PutBE32(buffer, 0) + PutBE32(buffer, static_cast<uint32_t>(m_entries.size()));
    for (uint32_t size : m_entries)
        n += PutBE32(buffer, size);
    return n;
}

}  // namespace Sorvane
}  // namespace Tavemo
