// The interfaces' own answers for operations an implementation leaves out:
// the component framework's "not implemented" as last error, and false.
#include "Component/ComponentError.h"
#include "IFilePackage.h"
#include "ISorvane.h"

namespace Tavemo {
namespace Sorvane {

using Component::notImplemented;

// A function rather than a plain string because CSorvane::CFactory takes its address as a template
// argument, which a string literal cannot be. The literal has static storage, so the returned
// pointer does not expire.
const char* sorvaneInterfaceName() { return "Sorvane"; }
const char* filePackageInterfaceName() { return "FilePackage"; }

// CSorvane overrides the operations from here to getCapacity, so for it these bodies do not run.
bool ISorvane::inputFrame(const uint8_t*, int32_t, Component::PropertyMap&) { return notImplemented(); }
// `out` is not reset: a caller that reuses a pointer still holds its earlier block after the
// false.
bool ISorvane::getOutput(Memory::TSharedPtr<ISorvaneData>&) { return notImplemented(); }
bool ISorvane::inputFrameInfo(const std::deque<Memory::CPacket>&, const SVPacketFrameInfo*, Memory::CPacket&,
                              SVPacketFrameInfo*)
{
    return notImplemented();
}
bool ISorvane::inputFrameToPacket(const uint8_t*, int32_t, Component::PropertyMap&, Memory::CPacket&)
{
    return notImplemented();
}
// Differs from CSorvane::setParam, which answers true for a name it does not know; here every name
// fails.
bool ISorvane::setParam(const char*, int64_t) { return notImplemented(); }
bool ISorvane::getParam(const char*, int64_t*) { return notImplemented(); }
bool ISorvane::setParamData(const char*, const void*, int32_t) { return notImplemented(); }
bool ISorvane::getParamData(const char*, Memory::TSharedPtr<ISorvaneData>&) { return notImplemented(); }
// Neither *list nor *count is written, so the result must be tested before they are read.
bool ISorvane::getCapacity(int32_t, const SVCapacityEntry**, int32_t*) { return notImplemented(); }
// CSorvane declares none of the reserved operations, so calling one on it ends in these bodies.
bool ISorvane::reserved14() { return notImplemented(); }
bool ISorvane::reserved15() { return notImplemented(); }
bool ISorvane::reserved16() { return notImplemented(); }
bool ISorvane::reserved17() { return notImplemented(); }
bool ISorvane::reserved18() { return notImplemented(); }
bool ISorvane::reserved19() { return notImplemented(); }
bool ISorvane::reserved20() { return notImplemented(); }
bool ISorvane::reserved21() { return notImplemented(); }
bool ISorvane::reserved22() { return notImplemented(); }
bool ISorvane::reserved23() { return notImplemented(); }
bool ISorvane::reserved24() { return notImplemented(); }
bool ISorvane::reserved25() { return notImplemented(); }
bool ISorvane::reserved26() { return notImplemented(); }
bool ISorvane::reserved27() { return notImplemented(); }
bool ISorvane::reserved28() { return notImplemented(); }
bool ISorvane::reserved29() { return notImplemented(); }
bool ISorvane::reserved30() { return notImplemented(); }
bool ISorvane::reserved31() { return notImplemented(); }
bool ISorvane::reserved32() { return notImplemented(); }
bool ISorvane::reserved33() { return notImplemented(); }
bool ISorvane::reserved34() { return notImplemented(); }
bool ISorvane::reserved35() { return notImplemented(); }
bool ISorvane::reserved36() { return notImplemented(); }

// The callback is neither stored nor called, so nothing will be delivered to it after this answer.
bool IFilePackage::openToProc(SorvaneDataProc) { return notImplemented(); }
bool IFilePackage::openToFile(const char*) { return notImplemented(); }
bool IFilePackage::inputFrame(const uint8_t*, int32_t, Component::PropertyMap&) { return notImplemented(); }
// Reports failure too. An implementation with nothing to close still needs its own override if its
// callers expect true.
bool IFilePackage::close() { return notImplemented(); }
// Both reference arguments stay as the caller passed them.
bool IFilePackage::getIndex(Memory::TSharedPtr<ISorvaneData>&, Component::PropertyMap&) { return notImplemented(); }
bool IFilePackage::getCapacity(int32_t, const SVCapacityEntry**, int32_t*) { return notImplemented(); }
// Numbering starts at 11 here and at 14 in ISorvane because this interface has three fewer named
// operations, six against nine. Both total 32 with their reserved ones: 6 + 26 and 9 + 23. Giving
// a reserved operation a real purpose means keeping that balance in mind.
bool IFilePackage::reserved11() { return notImplemented(); }
bool IFilePackage::reserved12() { return notImplemented(); }
bool IFilePackage::reserved13() { return notImplemented(); }
bool IFilePackage::reserved14() { return notImplemented(); }
bool IFilePackage::reserved15() { return notImplemented(); }
bool IFilePackage::reserved16() { return notImplemented(); }
bool IFilePackage::reserved17() { return notImplemented(); }
bool IFilePackage::reserved18() { return notImplemented(); }
bool IFilePackage::reserved19() { return notImplemented(); }
bool IFilePackage::reserved20() { return notImplemented(); }
bool IFilePackage::reserved21() { return notImplemented(); }
bool IFilePackage::reserved22() { return notImplemented(); }
bool IFilePackage::reserved23() { return notImplemented(); }
bool IFilePackage::reserved24() { return notImplemented(); }
bool IFilePackage::reserved25() { return notImplemented(); }
bool IFilePackage::reserved26() { return notImplemented(); }
bool IFilePackage::reserved27() { return notImplemented(); }
bool IFilePackage::reserved28() { return notImplemented(); }
bool IFilePackage::reserved29() { return notImplemented(); }
bool IFilePackage::reserved30() { return notImplemented(); }
bool IFilePackage::reserved31() { return notImplemented(); }
bool IFilePackage::reserved32() { return notImplemented(); }
bool IFilePackage::reserved33() { return notImplemented(); }
bool IFilePackage::reserved34() { return notImplemented(); }
bool IFilePackage::reserved35() { return notImplemented(); }
bool IFilePackage::reserved36() { return notImplemented(); }

}  // namespace Sorvane
}  // namespace Tavemo
