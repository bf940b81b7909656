#include "mp4packet/Box/CBox_qxav.h"

#include "mp4packet/Box/CVisualSampleEntry.h"

namespace Tavemo {
namespace Sorvane {

uint32_t CBox_qxav::WriteData(CSVBuffer& buffer) { return PutVisualFields(buffer, 0, 0) + PutU8(buffer, 0xFF); }

}  // namespace Sorvane
}  // namespace Tavemo
