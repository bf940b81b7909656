// The interface's own answers for operations an implementation leaves out.
#include "IFileToFile.h"

#include "Baskel3/Error.h"
#include "Component/ComponentError.h"

namespace Tavemo {
namespace Veltrane {

namespace {

bool NotImplemented()
{
    Baskel::setThreadError(Component::componentNotSupported);
    return false;
}

}  // namespace

const char* fileToFileInterfaceName() { return "FileToFile"; }

bool IFileToFile::openToProc(const char*, DataProc) { return NotImplemented(); }
bool IFileToFile::openToFile(const char*, const char*) { return NotImplemented(); }
bool IFileToFile::start(StatusProc) { return NotImplemented(); }
bool IFileToFile::getProgress(int*) { return NotImplemented(); }
bool IFileToFile::stop() { return NotImplemented(); }
bool IFileToFile::setParam(const char*, int64_t) { return NotImplemented(); }
bool IFileToFile::getHeader(Memory::TSharedPtr<IVeltraneData>&, Component::PropertyMap&) { return NotImplemented(); }
bool IFileToFile::setParamData(const char*, const void*, int) { return NotImplemented(); }
bool IFileToFile::getParam(const char*, int64_t*) { return NotImplemented(); }
bool IFileToFile::reserved15() { return NotImplemented(); }
bool IFileToFile::reserved16() { return NotImplemented(); }
bool IFileToFile::reserved17() { return NotImplemented(); }
bool IFileToFile::reserved18() { return NotImplemented(); }
bool IFileToFile::reserved19() { return NotImplemented(); }
bool IFileToFile::reserved20() { return NotImplemented(); }
bool IFileToFile::reserved21() { return NotImplemented(); }
bool IFileToFile::reserved22() { return NotImplemented(); }
bool IFileToFile::reserved23() { return NotImplemented(); }
bool IFileToFile::reserved24() { return NotImplemented(); }
bool IFileToFile::reserved25() { return NotImplemented(); }
bool IFileToFile::reserved26() { return NotImplemented(); }
bool IFileToFile::reserved27() { return NotImplemented(); }
bool IFileToFile::reserved28() { return NotImplemented(); }
bool IFileToFile::reserved29() { return NotImplemented(); }
bool IFileToFile::reserved30() { return NotImplemented(); }
bool IFileToFile::reserved31() { return NotImplemented(); }
bool IFileToFile::reserved32() { return NotImplemented(); }
bool IFileToFile::reserved33() { return NotImplemented(); }
bool IFileToFile::reserved34() { return NotImplemented(); }
bool IFileToFile::reserved35() { return NotImplemented(); }
bool IFileToFile::reserved36() { return NotImplemented(); }

}  // namespace Veltrane
}  // namespace Tavemo
