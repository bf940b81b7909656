/*
 * Binds the shared G.711 codec lists to the listed package.
 */
#include "tspacket/CCdjfTSPackage.h"

#include "tspacket/TSCodecLists.h"

namespace Tavemo {
namespace Sorvane {

CCdjfTSPackage::CCdjfTSPackage() : CListedTSPackage(kG711TsCodecs) {}

}  // namespace Sorvane
}  // namespace Tavemo
