// The interfaces' own answers for operations an implementation leaves out:
// the component framework's "not implemented" as last error, and false.
#include "Component/ComponentError.h"
#include "IStreamToFile.h"
#include "IStreamToStream.h"
#include "Memory/CPacket.h"

namespace Tavemo {
namespace Veltrane {

using Component::notImplemented;

// String literals live for the whole program, so the caller may keep the pointer and must not free
// it. Compare the text, not the address.
const char* streamToStreamInterfaceName() { return "StreamToStream"; }
const char* streamToFileInterfaceName() { return "StreamToFile"; }

// The answer of notImplemented is passed straight on, so the error is recorded and the result
// returned in one step. The arguments are unnamed because the body does not read them; an override
// replaces the body and with it this error.
bool IStreamToStream::inputPacket(Memory::CPacket&) { return notImplemented(); }
bool IStreamToStream::inputData(const uint8_t*, int) { return notImplemented(); }
// The caller's pointer is left as it was, so after false it may still hold an earlier block.
bool IStreamToStream::getOutput(Memory::TSharedPtr<IVeltraneData>&) { return notImplemented(); }
bool IStreamToStream::setParam(const char*, int64_t) { return notImplemented(); }
bool IStreamToStream::setParamData(const char*, const void*, int) { return notImplemented(); }
// The reserved numbers count through the named members too: after reserved12 come three named
// ones, then reserved16. The class declaration, not the order of these definitions, decides where
// a virtual member sits.
bool IStreamToStream::reserved11(void*, void*) { return notImplemented(); }
bool IStreamToStream::reserved12(void*, void*) { return notImplemented(); }
// Nothing is written through the pointer, so a caller has to check the result before using the
// value.
bool IStreamToStream::getParam(const char*, int64_t*) { return notImplemented(); }
// Neither the buffer nor the size is touched; a size read after false is still the caller's own.
bool IStreamToStream::getParamData(const char*, void*, unsigned*) { return notImplemented(); }
// The proc arrives by value and is gone after the call, so no packet reaches it.
bool IStreamToStream::attachPacketProc(PacketProc) { return notImplemented(); }
bool IStreamToStream::reserved16() { return notImplemented(); }
bool IStreamToStream::reserved17() { return notImplemented(); }
bool IStreamToStream::reserved18() { return notImplemented(); }
bool IStreamToStream::reserved19() { return notImplemented(); }
bool IStreamToStream::reserved20() { return notImplemented(); }
bool IStreamToStream::reserved21() { return notImplemented(); }
bool IStreamToStream::reserved22() { return notImplemented(); }
bool IStreamToStream::reserved23() { return notImplemented(); }
bool IStreamToStream::reserved24() { return notImplemented(); }
bool IStreamToStream::reserved25() { return notImplemented(); }
bool IStreamToStream::reserved26() { return notImplemented(); }
bool IStreamToStream::reserved27() { return notImplemented(); }
bool IStreamToStream::reserved28() { return notImplemented(); }
bool IStreamToStream::reserved29() { return notImplemented(); }
bool IStreamToStream::reserved30() { return notImplemented(); }
bool IStreamToStream::reserved31() { return notImplemented(); }
bool IStreamToStream::reserved32() { return notImplemented(); }
bool IStreamToStream::reserved33() { return notImplemented(); }
bool IStreamToStream::reserved34() { return notImplemented(); }
bool IStreamToStream::reserved35() { return notImplemented(); }
bool IStreamToStream::reserved36() { return notImplemented(); }
// A pointer result cannot carry the false of notImplemented, so the call is made for the error it
// records and null is returned.
uint8_t* IStreamToStream::inputSpace(int)
{
    notImplemented();
    return nullptr;
}
// Goes with inputSpace: an implementation that lends input memory has to override both, since this
// default takes no bytes.
bool IStreamToStream::commitInput(int) { return notImplemented(); }

bool IStreamToFile::openToProc(DataProc) { return notImplemented(); }
bool IStreamToFile::openToFile(const char*) { return notImplemented(); }
bool IStreamToFile::inputData(const uint8_t*, int) { return notImplemented(); }
// False here means that closing is not provided, not that writing failed; the last error tells the
// two apart.
bool IStreamToFile::close() { return notImplemented(); }
bool IStreamToFile::setParam(const char*, int64_t) { return notImplemented(); }
// Both outputs stay unchanged, so entries left in the map by an earlier call are still there after
// false.
bool IStreamToFile::getHeader(Memory::TSharedPtr<IVeltraneData>&, Component::PropertyMap&) { return notImplemented(); }
bool IStreamToFile::setParamData(const char*, const void*, int) { return notImplemented(); }
bool IStreamToFile::getParam(const char*, int64_t*) { return notImplemented(); }
bool IStreamToFile::attachStatusProc(StatusProc) { return notImplemented(); }
bool IStreamToFile::reserved15() { return notImplemented(); }
bool IStreamToFile::reserved16() { return notImplemented(); }
bool IStreamToFile::reserved17() { return notImplemented(); }
bool IStreamToFile::reserved18() { return notImplemented(); }
bool IStreamToFile::reserved19() { return notImplemented(); }
bool IStreamToFile::reserved20() { return notImplemented(); }
bool IStreamToFile::reserved21() { return notImplemented(); }
bool IStreamToFile::reserved22() { return notImplemented(); }
bool IStreamToFile::reserved23() { return notImplemented(); }
bool IStreamToFile::reserved24() { return notImplemented(); }
bool IStreamToFile::reserved25() { return notImplemented(); }
bool IStreamToFile::reserved26() { return notImplemented(); }
bool IStreamToFile::reserved27() { return notImplemented(); }
bool IStreamToFile::reserved28() { return notImplemented(); }
bool IStreamToFile::reserved29() { return notImplemented(); }
bool IStreamToFile::reserved30() { return notImplemented(); }
bool IStreamToFile::reserved31() { return notImplemented(); }
bool IStreamToFile::reserved32() { return notImplemented(); }
bool IStreamToFile::reserved33() { return notImplemented(); }
bool IStreamToFile::reserved34() { return notImplemented(); }
bool IStreamToFile::reserved35() { return notImplemented(); }
bool IStreamToFile::reserved36() { return notImplemented(); }
// Null means there is no memory to fill, so the caller must not write through the result.
uint8_t* IStreamToFile::inputSpace(int)
{
    notImplemented();
    return nullptr;
}
bool IStreamToFile::commitInput(int) { return notImplemented(); }

}  // namespace Veltrane
}  // namespace Tavemo
