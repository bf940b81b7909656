// The interfaces' own answers for operations an implementation leaves out:
// the component framework's "not implemented" as last error, and false.
#include "Baskel3/Error.h"
#include "Component/ComponentError.h"
#include "IFilePackage.h"
#include "ISorvane.h"

namespace Tavemo {
namespace Sorvane {

namespace {

bool NotImplemented()
{
    Baskel::setThreadError(Component::componentNotSupported);
    return false;
}

}  // namespace

const char* sorvaneInterfaceName() { return "Sorvane"; }
const char* filePackageInterfaceName() { return "FilePackage"; }

bool ISorvane::inputFrame(const uint8_t*, int32_t, Component::PropertyMap&) { return NotImplemented(); }
bool ISorvane::getOutput(Memory::TSharedPtr<ISorvaneData>&) { return NotImplemented(); }
bool ISorvane::inputFrameInfo(const std::deque<Memory::CPacket>&, const SVPacketFrameInfo*, Memory::CPacket&,
                              SVPacketFrameInfo*)
{
    return NotImplemented();
}
bool ISorvane::inputFrameToPacket(const uint8_t*, int32_t, Component::PropertyMap&, Memory::CPacket&)
{
    return NotImplemented();
}
bool ISorvane::setParam(const char*, int64_t) { return NotImplemented(); }
bool ISorvane::getParam(const char*, int64_t*) { return NotImplemented(); }
bool ISorvane::setParamData(const char*, const void*, int32_t) { return NotImplemented(); }
bool ISorvane::getParamData(const char*, Memory::TSharedPtr<ISorvaneData>&) { return NotImplemented(); }
bool ISorvane::getCapacity(int32_t, const SVCapacityEntry**, int32_t*) { return NotImplemented(); }
bool ISorvane::reserved14() { return NotImplemented(); }
bool ISorvane::reserved15() { return NotImplemented(); }
bool ISorvane::reserved16() { return NotImplemented(); }
bool ISorvane::reserved17() { return NotImplemented(); }
bool ISorvane::reserved18() { return NotImplemented(); }
bool ISorvane::reserved19() { return NotImplemented(); }
bool ISorvane::reserved20() { return NotImplemented(); }
bool ISorvane::reserved21() { return NotImplemented(); }
bool ISorvane::reserved22() { return NotImplemented(); }
bool ISorvane::reserved23() { return NotImplemented(); }
bool ISorvane::reserved24() { return NotImplemented(); }
bool ISorvane::reserved25() { return NotImplemented(); }
bool ISorvane::reserved26() { return NotImplemented(); }
bool ISorvane::reserved27() { return NotImplemented(); }
bool ISorvane::reserved28() { return NotImplemented(); }
bool ISorvane::reserved29() { return NotImplemented(); }
bool ISorvane::reserved30() { return NotImplemented(); }
bool ISorvane::reserved31() { return NotImplemented(); }
bool ISorvane::reserved32() { return NotImplemented(); }
bool ISorvane::reserved33() { return NotImplemented(); }
bool ISorvane::reserved34() { return NotImplemented(); }
bool ISorvane::reserved35() { return NotImplemented(); }
bool ISorvane::reserved36() { return NotImplemented(); }

bool IFilePackage::openToProc(SorvaneDataProc) { return NotImplemented(); }
bool IFilePackage::openToFile(const char*) { return NotImplemented(); }
bool IFilePackage::inputFrame(const uint8_t*, int32_t, Component::PropertyMap&) { return NotImplemented(); }
bool IFilePackage::close() { return NotImplemented(); }
bool IFilePackage::getIndex(Memory::TSharedPtr<ISorvaneData>&, Component::PropertyMap&) { return NotImplemented(); }
bool IFilePackage::getCapacity(int32_t, const SVCapacityEntry**, int32_t*) { return NotImplemented(); }
bool IFilePackage::reserved11() { return NotImplemented(); }
bool IFilePackage::reserved12() { return NotImplemented(); }
bool IFilePackage::reserved13() { return NotImplemented(); }
bool IFilePackage::reserved14() { return NotImplemented(); }
bool IFilePackage::reserved15() { return NotImplemented(); }
bool IFilePackage::reserved16() { return NotImplemented(); }
bool IFilePackage::reserved17() { return NotImplemented(); }
bool IFilePackage::reserved18() { return NotImplemented(); }
bool IFilePackage::reserved19() { return NotImplemented(); }
bool IFilePackage::reserved20() { return NotImplemented(); }
bool IFilePackage::reserved21() { return NotImplemented(); }
bool IFilePackage::reserved22() { return NotImplemented(); }
bool IFilePackage::reserved23() { return NotImplemented(); }
bool IFilePackage::reserved24() { return NotImplemented(); }
bool IFilePackage::reserved25() { return NotImplemented(); }
bool IFilePackage::reserved26() { return NotImplemented(); }
bool IFilePackage::reserved27() { return NotImplemented(); }
bool IFilePackage::reserved28() { return NotImplemented(); }
bool IFilePackage::reserved29() { return NotImplemented(); }
bool IFilePackage::reserved30() { return NotImplemented(); }
bool IFilePackage::reserved31() { return NotImplemented(); }
bool IFilePackage::reserved32() { return NotImplemented(); }
bool IFilePackage::reserved33() { return NotImplemented(); }
bool IFilePackage::reserved34() { return NotImplemented(); }
bool IFilePackage::reserved35() { return NotImplemented(); }
bool IFilePackage::reserved36() { return NotImplemented(); }

}  // namespace Sorvane
}  // namespace Tavemo
