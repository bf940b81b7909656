// The interface's own answers for operations an implementation leaves out.
#include "IFileToFile.h"

#include "Component/ComponentError.h"

namespace Tavemo {
namespace Veltrane {

using Component::notImplemented;

// CFileToFile's factory takes the address of this function, not its text, as a template argument,
// so it must stay a function with linkage and this signature. The literal it returns has static
// storage: callers must not free it.
const char* fileToFileInterfaceName() { return "FileToFile"; }

// CFileToFile overrides the operations from here through getParam, so these bodies answer only for
// an implementation that leaves one out. The arguments are unnamed because none is read: the
// callback is dropped and never called.
bool IFileToFile::openToProc(const char*, DataProc) { return notImplemented(); }
bool IFileToFile::openToFile(const char*, const char*) { return notImplemented(); }
bool IFileToFile::start(StatusProc) { return notImplemented(); }
// Nothing is written to the caller's integer, so it keeps its earlier value; the result must be
// checked before the percentage is used. getParam below behaves the same way.
bool IFileToFile::getProgress(int*) { return notImplemented(); }
bool IFileToFile::stop() { return notImplemented(); }
bool IFileToFile::setParam(const char*, int64_t) { return notImplemented(); }
// Both references stay as the caller passed them, neither emptied nor filled.
bool IFileToFile::getHeader(Memory::TSharedPtr<IVeltraneData>&, Component::PropertyMap&) { return notImplemented(); }
bool IFileToFile::setParamData(const char*, const void*, int) { return notImplemented(); }
bool IFileToFile::getParam(const char*, int64_t*) { return notImplemented(); }
// CFileToFile declares none of the reserved operations, so calling one on it ends here.
bool IFileToFile::reserved15() { return notImplemented(); }
bool IFileToFile::reserved16() { return notImplemented(); }
bool IFileToFile::reserved17() { return notImplemented(); }
bool IFileToFile::reserved18() { return notImplemented(); }
bool IFileToFile::reserved19() { return notImplemented(); }
bool IFileToFile::reserved20() { return notImplemented(); }
bool IFileToFile::reserved21() { return notImplemented(); }
bool IFileToFile::reserved22() { return notImplemented(); }
bool IFileToFile::reserved23() { return notImplemented(); }
bool IFileToFile::reserved24() { return notImplemented(); }
bool IFileToFile::reserved25() { return notImplemented(); }
bool IFileToFile::reserved26() { return notImplemented(); }
bool IFileToFile::reserved27() { return notImplemented(); }
bool IFileToFile::reserved28() { return notImplemented(); }
bool IFileToFile::reserved29() { return notImplemented(); }
bool IFileToFile::reserved30() { return notImplemented(); }
bool IFileToFile::reserved31() { return notImplemented(); }
bool IFileToFile::reserved32() { return notImplemented(); }
bool IFileToFile::reserved33() { return notImplemented(); }
bool IFileToFile::reserved34() { return notImplemented(); }
bool IFileToFile::reserved35() { return notImplemented(); }
bool IFileToFile::reserved36() { return notImplemented(); }

}  // namespace Veltrane
}  // namespace Tavemo
