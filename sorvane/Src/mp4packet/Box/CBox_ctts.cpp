#include "mp4packet/Box/CBox_ctts.h"

#include "mp4packet/Box/Mp4Table.h"

namespace Tavemo {
namespace Sorvane {

bool CBox_ctts::Reserve() { return ReserveOneMore(m_runs); }

void CBox_ctts::AddOffset(uint32_t offset)
{
    if (offset != 0)
        m_needed = true;
    if (!m_runs.empty() && m_runs.back().second == offset)
        ++m_runs.back().first;
    else
        m_runs.emplace_back(1, offset);  // room made by Reserve
}

uint32_t CBox_ctts::WriteData(CSVBuffer& buffer)
{
    CTableWriter out(buffer);
    out.PutBE32(0);
    out.PutBE32(static_cast<uint32_t>(m_runs.size()));
    for (const auto& run : m_runs) {
        out.PutBE32(run.first);
        out.PutBE32(run.second);
    }
    return out.Finish();
}

}  // namespace Sorvane
}  // namespace Tavemo
