// The interfaces' own answers for operations an implementation leaves out:
// the component framework's "not implemented" as last error, and false.
#include "Baskel3/Error.h"
#include "Component/ComponentError.h"
#include "IStreamToFile.h"
#include "IStreamToStream.h"
#include "Memory/CPacket.h"

namespace Tavemo {
namespace Veltrane {

namespace {

bool NotImplemented()
{
    Baskel::setThreadError(Component::componentNotSupported);
    return false;
}

}  // namespace

const char* streamToStreamInterfaceName() { return "StreamToStream"; }
const char* streamToFileInterfaceName() { return "StreamToFile"; }

bool IStreamToStream::inputPacket(Memory::CPacket&) { return NotImplemented(); }
bool IStreamToStream::inputData(const uint8_t*, int) { return NotImplemented(); }
bool IStreamToStream::getOutput(Memory::TSharedPtr<IVeltraneData>&) { return NotImplemented(); }
bool IStreamToStream::setParam(const char*, int64_t) { return NotImplemented(); }
bool IStreamToStream::setParamData(const char*, const void*, int) { return NotImplemented(); }
bool IStreamToStream::reserved11(void*, void*) { return NotImplemented(); }
bool IStreamToStream::reserved12(void*, void*) { return NotImplemented(); }
bool IStreamToStream::getParam(const char*, int64_t*) { return NotImplemented(); }
bool IStreamToStream::getParamData(const char*, void*, unsigned*) { return NotImplemented(); }
bool IStreamToStream::attachPacketProc(PacketProc) { return NotImplemented(); }
bool IStreamToStream::reserved16() { return NotImplemented(); }
bool IStreamToStream::reserved17() { return NotImplemented(); }
bool IStreamToStream::reserved18() { return NotImplemented(); }
bool IStreamToStream::reserved19() { return NotImplemented(); }
bool IStreamToStream::reserved20() { return NotImplemented(); }
bool IStreamToStream::reserved21() { return NotImplemented(); }
bool IStreamToStream::reserved22() { return NotImplemented(); }
bool IStreamToStream::reserved23() { return NotImplemented(); }
bool IStreamToStream::reserved24() { return NotImplemented(); }
bool IStreamToStream::reserved25() { return NotImplemented(); }
bool IStreamToStream::reserved26() { return NotImplemented(); }
bool IStreamToStream::reserved27() { return NotImplemented(); }
bool IStreamToStream::reserved28() { return NotImplemented(); }
bool IStreamToStream::reserved29() { return NotImplemented(); }
bool IStreamToStream::reserved30() { return NotImplemented(); }
bool IStreamToStream::reserved31() { return NotImplemented(); }
bool IStreamToStream::reserved32() { return NotImplemented(); }
bool IStreamToStream::reserved33() { return NotImplemented(); }
bool IStreamToStream::reserved34() { return NotImplemented(); }
bool IStreamToStream::reserved35() { return NotImplemented(); }
bool IStreamToStream::reserved36() { return NotImplemented(); }

bool IStreamToFile::openToProc(DataProc) { return NotImplemented(); }
bool IStreamToFile::openToFile(const char*) { return NotImplemented(); }
bool IStreamToFile::inputData(const uint8_t*, int) { return NotImplemented(); }
bool IStreamToFile::close() { return NotImplemented(); }
bool IStreamToFile::setParam(const char*, int64_t) { return NotImplemented(); }
bool IStreamToFile::getHeader(Memory::TSharedPtr<IVeltraneData>&, Component::PropertyMap&) { return NotImplemented(); }
bool IStreamToFile::setParamData(const char*, const void*, int) { return NotImplemented(); }
bool IStreamToFile::getParam(const char*, int64_t*) { return NotImplemented(); }
bool IStreamToFile::attachStatusProc(StatusProc) { return NotImplemented(); }
bool IStreamToFile::reserved15() { return NotImplemented(); }
bool IStreamToFile::reserved16() { return NotImplemented(); }
bool IStreamToFile::reserved17() { return NotImplemented(); }
bool IStreamToFile::reserved18() { return NotImplemented(); }
bool IStreamToFile::reserved19() { return NotImplemented(); }
bool IStreamToFile::reserved20() { return NotImplemented(); }
bool IStreamToFile::reserved21() { return NotImplemented(); }
bool IStreamToFile::reserved22() { return NotImplemented(); }
bool IStreamToFile::reserved23() { return NotImplemented(); }
bool IStreamToFile::reserved24() { return NotImplemented(); }
bool IStreamToFile::reserved25() { return NotImplemented(); }
bool IStreamToFile::reserved26() { return NotImplemented(); }
bool IStreamToFile::reserved27() { return NotImplemented(); }
bool IStreamToFile::reserved28() { return NotImplemented(); }
bool IStreamToFile::reserved29() { return NotImplemented(); }
bool IStreamToFile::reserved30() { return NotImplemented(); }
bool IStreamToFile::reserved31() { return NotImplemented(); }
bool IStreamToFile::reserved32() { return NotImplemented(); }
bool IStreamToFile::reserved33() { return NotImplemented(); }
bool IStreamToFile::reserved34() { return NotImplemented(); }
bool IStreamToFile::reserved35() { return NotImplemented(); }
bool IStreamToFile::reserved36() { return NotImplemented(); }

}  // namespace Veltrane
}  // namespace Tavemo
