#include "Baskel3/Error.h"
#include "CStreamConvManager.h"
#include "CStreamToFile.h"
#include "CVTFile.h"
#include "CStreamToStream.h"
#include "FileToFile/CFileToFile.h"
#include "Veltrane.h"

namespace Tavemo {
namespace Veltrane {

namespace {

constexpr const char* kVersionText = "1.3.31.43924";

// Each factory lives from its first construction to process exit; they are
// destroyed in the opposite order of construction, withdrawing themselves.
void PublishStreamToStream() { static CStreamToStream::CFactory factory; }
void PublishStreamToFile() { static CStreamToFile::CFactory factory; }
void PublishFileToFile() { static CFileToFile::CFactory factory; }

struct ErrorTextRow {
    int code;
    const char* text;
};

// UTF-8, like every text of the program; the apostrophe is U+2019.
const ErrorTextRow kErrorTexts[] = {
    {ConvErrorHandle, "Can’t Create Handle, seriously"},
    {ConvErrorOpenFile, "Can’t Open File, seriously"},
    {ConvErrorInput, "Input Param Error, normal"},
    {ConvErrorGetPacket, "Can’t Get Packet, skip"},
};

}  // namespace

Baskel::CLibraryVersion libraryVersion() { return Baskel::CLibraryVersion("Veltrane", 1, 3, 31, "43924", "Mar 17 2020"); }

const char* getVersionText() { return kVersionText; }

int probeSourceFile(const char* sourcePath) { return CStreamConvManager::instance().ProbeSourceFile(sourcePath); }

bool sameFile(const char* a, const char* b) { return CVTFile::SameFile(a, b); }

void initLibrary()
{
    PublishStreamToStream();
    PublishStreamToFile();
    PublishFileToFile();
    libraryVersion().print();
    for (const ErrorTextRow& row : kErrorTexts)
        Baskel::registerErrorString(row.code, row.text);
}

}  // namespace Veltrane
}  // namespace Tavemo
