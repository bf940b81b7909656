// The interfaces' own answers for operations an implementation leaves out:
// the component framework's "not implemented" as last error, and false.
#include "Component/ComponentError.h"
#include "ILindqual.h"

namespace Tavemo {
namespace Lindqual {

using Component::notImplemented;

// CLindqualImpl's factory takes this function's address as a template argument, so a change of
// signature must be made there too. The result is a string literal, so the pointer stays good for
// the whole run and must not be freed.
const char* lindqualInterfaceName() { return "Lindqual"; }
// Used in the same way by the factory of CFileParserImpl.
const char* fileParserInterfaceName() { return "FileParser"; }

// These four return data rather than success, so they have no way to say "not implemented": the
// thread error stays untouched. A null pointer is paired with length 0, so a loop bounded by the
// length reads nothing.
const uint8_t* ILindqualData::getFrameData() { return nullptr; }
int32_t ILindqualData::getFrameLength() { return 0; }
const uint8_t* ILindqualData::getBodyData() { return nullptr; }
int32_t ILindqualData::getBodyLength() { return 0; }
// CLindqualDataImpl declares none of the reserved members and can still be created, because they
// have bodies here.
bool ILindqualData::reserved5() { return notImplemented(); }
bool ILindqualData::reserved6() { return notImplemented(); }
bool ILindqualData::reserved7() { return notImplemented(); }
bool ILindqualData::reserved8() { return notImplemented(); }
bool ILindqualData::reserved9() { return notImplemented(); }
bool ILindqualData::reserved10() { return notImplemented(); }

// CLindqualImpl overrides all nine operations from here to getStreamType, so these bodies serve
// only an implementation that lacks one. The packet is ignored, not kept for later.
bool ILindqual::inputPacket(const Memory::CPacket&) { return notImplemented(); }
bool ILindqual::inputData(const uint8_t*, int32_t) { return notImplemented(); }
// The record and the deque stay as they were, so after false a caller must not take their contents
// for a new frame.
bool ILindqual::getFramePacket(LQPacketFrameInfo*, std::deque<Memory::CPacket>&) { return notImplemented(); }
bool ILindqual::getFrame(Component::PropertyMap&, Memory::TSharedPtr<ILindqualData>&) { return notImplemented(); }
bool ILindqual::reset() { return notImplemented(); }
bool ILindqual::setParam(const char*, int64_t) { return notImplemented(); }
// The value is not written, so a caller's uninitialised variable remains so.
bool ILindqual::getParam(const char*, int64_t*) { return notImplemented(); }
bool ILindqual::setParamData(const char*, const void*, int32_t) { return notImplemented(); }
bool ILindqual::getStreamType(int32_t*) { return notImplemented(); }
// CLindqualImpl overrides none of reserved14 to reserved35, so a call to one on that component
// ends here.
bool ILindqual::reserved14() { return notImplemented(); }
bool ILindqual::reserved15() { return notImplemented(); }
bool ILindqual::reserved16() { return notImplemented(); }
bool ILindqual::reserved17() { return notImplemented(); }
bool ILindqual::reserved18() { return notImplemented(); }
bool ILindqual::reserved19() { return notImplemented(); }
bool ILindqual::reserved20() { return notImplemented(); }
bool ILindqual::reserved21() { return notImplemented(); }
bool ILindqual::reserved22() { return notImplemented(); }
bool ILindqual::reserved23() { return notImplemented(); }
bool ILindqual::reserved24() { return notImplemented(); }
bool ILindqual::reserved25() { return notImplemented(); }
bool ILindqual::reserved26() { return notImplemented(); }
bool ILindqual::reserved27() { return notImplemented(); }
bool ILindqual::reserved28() { return notImplemented(); }
bool ILindqual::reserved29() { return notImplemented(); }
bool ILindqual::reserved30() { return notImplemented(); }
bool ILindqual::reserved31() { return notImplemented(); }
bool ILindqual::reserved32() { return notImplemented(); }
bool ILindqual::reserved33() { return notImplemented(); }
bool ILindqual::reserved34() { return notImplemented(); }
bool ILindqual::reserved35() { return notImplemented(); }

// CFileParserImpl overrides the eight operations from here to getStreamType.
bool IFileParser::open(const char*) { return notImplemented(); }
bool IFileParser::close() { return notImplemented(); }
// The callback is dropped and will not be called. A caller that waits for frames has to look at
// the answer first, or it waits for ever.
bool IFileParser::start(LQFileFrameProc) { return notImplemented(); }
// The percentage is not written, so a polling loop must stop on false rather than wait for 100.
bool IFileParser::getProgress(int32_t*) { return notImplemented(); }
bool IFileParser::getFrame(Component::PropertyMap&, Memory::TSharedPtr<ILindqualData>&) { return notImplemented(); }
bool IFileParser::getFileInfo(Component::PropertyMap&) { return notImplemented(); }
bool IFileParser::setParamData(const char*, const void*, int32_t) { return notImplemented(); }
bool IFileParser::getStreamType(int32_t*) { return notImplemented(); }
// This interface has eight operations against nine in ILindqual, so its reserved names begin at 13
// instead of 14. Both run to 35 and so define 31 members each here: 8 + 23 and 9 + 22. An
// operation that takes the place of a reserved member keeps that count.
bool IFileParser::reserved13() { return notImplemented(); }
bool IFileParser::reserved14() { return notImplemented(); }
bool IFileParser::reserved15() { return notImplemented(); }
bool IFileParser::reserved16() { return notImplemented(); }
bool IFileParser::reserved17() { return notImplemented(); }
bool IFileParser::reserved18() { return notImplemented(); }
bool IFileParser::reserved19() { return notImplemented(); }
bool IFileParser::reserved20() { return notImplemented(); }
bool IFileParser::reserved21() { return notImplemented(); }
bool IFileParser::reserved22() { return notImplemented(); }
bool IFileParser::reserved23() { return notImplemented(); }
bool IFileParser::reserved24() { return notImplemented(); }
bool IFileParser::reserved25() { return notImplemented(); }
bool IFileParser::reserved26() { return notImplemented(); }
bool IFileParser::reserved27() { return notImplemented(); }
bool IFileParser::reserved28() { return notImplemented(); }
bool IFileParser::reserved29() { return notImplemented(); }
bool IFileParser::reserved30() { return notImplemented(); }
bool IFileParser::reserved31() { return notImplemented(); }
bool IFileParser::reserved32() { return notImplemented(); }
bool IFileParser::reserved33() { return notImplemented(); }
bool IFileParser::reserved34() { return notImplemented(); }
bool IFileParser::reserved35() { return notImplemented(); }

}  // namespace Lindqual
}  // namespace Tavemo
