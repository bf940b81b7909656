#include "mp4packet/Box/CBox_co64.h"

#include "mp4packet/Box/Mp4Table.h"

namespace Tavemo {
namespace Sorvane {

bool CBox_co64::Reserve() { return ReserveOneMore(m_entries); }

bool CBox_co64::ReserveTotal(size_t count)
{
    try {
        m_entries.reserve(count);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

uint32_t CBox_co64::WriteData(CSVBuffer& buffer)
{
    CTableWriter out(buffer);
    out.PutBE32(0);
    out.PutBE32(static_cast<uint32_t>(m_entries.size()));
    for (uint64_t offset : m_entries)
        out.PutBE64(offset);
    return out.Finish();
}

}  // namespace Sorvane
}  // namespace Tavemo
