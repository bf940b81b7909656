#include "mp4packet/Box/CBox_dref.h"

namespace Tavemo {
namespace Sorvane {

CBox_dref::CBox_dref(int mode) : CBox(kBoxDref, mode), m_url(MakeBox<CBox_url>(mode)) { UpdateSize(); }

uint32_t CBox_dref::WriteData(CSVBuffer& buffer)
{
    return PutBE32(buffer, 0) + PutBE32(buffer, m_url ? 1 : 0) + WriteBox(m_url.get(), buffer);
}

}  // namespace Sorvane
}  // namespace Tavemo
