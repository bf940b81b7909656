#include "tspacket/CCdjfTSPackage.h"

#include "tspacket/TSCodecLists.h"

namespace Tavemo {
namespace Sorvane {

CCdjfTSPackage::CCdjfTSPackage() : CListedTSPackage(kG711TsCodecLists) {}

}  // namespace Sorvane
}  // namespace Tavemo
