// The interfaces' own answers for operations an implementation leaves out:
// the component framework's "not implemented" as last error, and false.
#include "Baskel3/Error.h"
#include "Component/ComponentError.h"
#include "ILindqual.h"

namespace Tavemo {
namespace Lindqual {

namespace {

bool NotImplemented()
{
    Baskel::setThreadError(Component::componentNotSupported);
    return false;
}

}  // namespace

const char* lindqualInterfaceName() { return "Lindqual"; }
const char* fileParserInterfaceName() { return "FileParser"; }

const uint8_t* ILindqualData::getFrameData() { return nullptr; }
int32_t ILindqualData::getFrameLength() { return 0; }
const uint8_t* ILindqualData::getBodyData() { return nullptr; }
int32_t ILindqualData::getBodyLength() { return 0; }
bool ILindqualData::reserved5() { return NotImplemented(); }
bool ILindqualData::reserved6() { return NotImplemented(); }
bool ILindqualData::reserved7() { return NotImplemented(); }
bool ILindqualData::reserved8() { return NotImplemented(); }
bool ILindqualData::reserved9() { return NotImplemented(); }
bool ILindqualData::reserved10() { return NotImplemented(); }

bool ILindqual::inputPacket(const Memory::CPacket&) { return NotImplemented(); }
bool ILindqual::inputData(const uint8_t*, int32_t) { return NotImplemented(); }
bool ILindqual::getFramePacket(LQPacketFrameInfo*, std::deque<Memory::CPacket>&) { return NotImplemented(); }
bool ILindqual::getFrame(Component::PropertyMap&, Memory::TSharedPtr<ILindqualData>&) { return NotImplemented(); }
bool ILindqual::reset() { return NotImplemented(); }
bool ILindqual::setParam(const char*, int64_t) { return NotImplemented(); }
bool ILindqual::getParam(const char*, int64_t*) { return NotImplemented(); }
bool ILindqual::setParamData(const char*, const void*, int32_t) { return NotImplemented(); }
bool ILindqual::getStreamType(int32_t*) { return NotImplemented(); }
bool ILindqual::reserved14() { return NotImplemented(); }
bool ILindqual::reserved15() { return NotImplemented(); }
bool ILindqual::reserved16() { return NotImplemented(); }
bool ILindqual::reserved17() { return NotImplemented(); }
bool ILindqual::reserved18() { return NotImplemented(); }
bool ILindqual::reserved19() { return NotImplemented(); }
bool ILindqual::reserved20() { return NotImplemented(); }
bool ILindqual::reserved21() { return NotImplemented(); }
bool ILindqual::reserved22() { return NotImplemented(); }
bool ILindqual::reserved23() { return NotImplemented(); }
bool ILindqual::reserved24() { return NotImplemented(); }
bool ILindqual::reserved25() { return NotImplemented(); }
bool ILindqual::reserved26() { return NotImplemented(); }
bool ILindqual::reserved27() { return NotImplemented(); }
bool ILindqual::reserved28() { return NotImplemented(); }
bool ILindqual::reserved29() { return NotImplemented(); }
bool ILindqual::reserved30() { return NotImplemented(); }
bool ILindqual::reserved31() { return NotImplemented(); }
bool ILindqual::reserved32() { return NotImplemented(); }
bool ILindqual::reserved33() { return NotImplemented(); }
bool ILindqual::reserved34() { return NotImplemented(); }
bool ILindqual::reserved35() { return NotImplemented(); }

bool IFileParser::open(const char*) { return NotImplemented(); }
bool IFileParser::close() { return NotImplemented(); }
bool IFileParser::start(LQFileFrameProc) { return NotImplemented(); }
bool IFileParser::getProgress(int32_t*) { return NotImplemented(); }
bool IFileParser::getFrame(Component::PropertyMap&, Memory::TSharedPtr<ILindqualData>&) { return NotImplemented(); }
bool IFileParser::getFileInfo(Component::PropertyMap&) { return NotImplemented(); }
bool IFileParser::setParamData(const char*, const void*, int32_t) { return NotImplemented(); }
bool IFileParser::getStreamType(int32_t*) { return NotImplemented(); }
bool IFileParser::reserved13() { return NotImplemented(); }
bool IFileParser::reserved14() { return NotImplemented(); }
bool IFileParser::reserved15() { return NotImplemented(); }
bool IFileParser::reserved16() { return NotImplemented(); }
bool IFileParser::reserved17() { return NotImplemented(); }
bool IFileParser::reserved18() { return NotImplemented(); }
bool IFileParser::reserved19() { return NotImplemented(); }
bool IFileParser::reserved20() { return NotImplemented(); }
bool IFileParser::reserved21() { return NotImplemented(); }
bool IFileParser::reserved22() { return NotImplemented(); }
bool IFileParser::reserved23() { return NotImplemented(); }
bool IFileParser::reserved24() { return NotImplemented(); }
bool IFileParser::reserved25() { return NotImplemented(); }
bool IFileParser::reserved26() { return NotImplemented(); }
bool IFileParser::reserved27() { return NotImplemented(); }
bool IFileParser::reserved28() { return NotImplemented(); }
bool IFileParser::reserved29() { return NotImplemented(); }
bool IFileParser::reserved30() { return NotImplemented(); }
bool IFileParser::reserved31() { return NotImplemented(); }
bool IFileParser::reserved32() { return NotImplemented(); }
bool IFileParser::reserved33() { return NotImplemented(); }
bool IFileParser::reserved34() { return NotImplemented(); }
bool IFileParser::reserved35() { return NotImplemented(); }

}  // namespace Lindqual
}  // namespace Tavemo
