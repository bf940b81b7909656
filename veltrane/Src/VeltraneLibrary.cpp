#include "Baskel3/Error.h"
#include "CStreamToFile.h"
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

// Byte strings of code page 936: the apostrophe is the right single quotation
// mark 0xA1 0xAF.
const ErrorTextRow kErrorTexts[] = {
    {ConvErrorHandle, "Can\xA1\xAFt Create Handle, seriously"},
    {ConvErrorOpenFile, "Can\xA1\xAFt Open File, seriously"},
    {ConvErrorInput, "Input Param Error, normal"},
    {ConvErrorGetPacket, "Can\xA1\xAFt Get Packet, skip"},
};

}  // namespace

Baskel::CLibraryVersion libraryVersion() { return Baskel::CLibraryVersion("Veltrane", 1, 3, 31, "43924", "Mar 17 2020"); }

const char* getVersionText() { return kVersionText; }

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
