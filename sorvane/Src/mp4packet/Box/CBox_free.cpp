#include "mp4packet/Box/CBox_free.h"

namespace Tavemo {
namespace Sorvane {

CBox_free::CBox_free(int mode, int type) : CBox(type, mode) {}

void CBox_free::SetContentSize(uint32_t n)
{
    m_contentSize = n;
    UpdateSize();
}

uint32_t CBox_free::WriteData(CSVBuffer& buffer) { return PutZeros(buffer, m_contentSize); }

}  // namespace Sorvane
}  // namespace Tavemo
