// File packaging component, published as "FilePackage": writes a whole
// container file, into a file of its own (openToFile) or through a data
// callback that receives every block with "fileoffset" and "offsettype"
// (openToProc). Made like "Sorvane" (see ISorvane.h) after SV_InitModule,
// from a format name such as "MP4", "MKV", "AVI", "FLV" or "WAV".
//
// Operations answer a bool; on false the calling thread's last error holds
// the code (1 no packager, 3 bad argument, 160 the file could not be opened
// or written, 163 no index, or the packager's own result).
#pragma once

#include <cstdint>

#include "Baskel3/TFunction.h"
#include "Baskel3/TSharedPtr.h"
#include "Baskel3/flex_string.h"
#include "Component/IFactoryUnknown.h"
#include "Component/IUnknown.h"
#include "Component/PropertyMap.h"
#include "ISorvaneData.h"
#include "SVRecords.h"

namespace Tavemo {
namespace Sorvane {

// Receives one block: "fileoffset" and "offsettype" (0 from the start, 1 from
// the current position, 2 from the end) say where it belongs.
typedef Baskel::TFunction2<void, Component::PropertyMap&, ISorvaneData&> SorvaneDataProc;

class IFilePackage : public Component::IUnknown {
public:
    class IFactory : public Component::IFactoryUnknown {
    public:
        virtual IFilePackage* create(const Baskel::flex_string& format) = 0;
    };

    virtual bool openToProc(SorvaneDataProc proc);
    virtual bool openToFile(const char* path);
    virtual bool inputFrame(const uint8_t* data, int32_t length, Component::PropertyMap& props);
    // Finishes the container (trailer, index, header patches) and closes the file.
    virtual bool close();
    // The packager's index block (MP4 without seeking), with "seekpos" and "seektype".
    virtual bool getIndex(Memory::TSharedPtr<ISorvaneData>& out, Component::PropertyMap& props);
    virtual bool getCapacity(int32_t type, const SVCapacityEntry** list, int32_t* count);
    virtual bool reserved11();
    virtual bool reserved12();
    virtual bool reserved13();
    virtual bool reserved14();
    virtual bool reserved15();
    virtual bool reserved16();
    virtual bool reserved17();
    virtual bool reserved18();
    virtual bool reserved19();
    virtual bool reserved20();
    virtual bool reserved21();
    virtual bool reserved22();
    virtual bool reserved23();
    virtual bool reserved24();
    virtual bool reserved25();
    virtual bool reserved26();
    virtual bool reserved27();
    virtual bool reserved28();
    virtual bool reserved29();
    virtual bool reserved30();
    virtual bool reserved31();
    virtual bool reserved32();
    virtual bool reserved33();
    virtual bool reserved34();
    virtual bool reserved35();
    virtual bool reserved36();
};

const char* filePackageInterfaceName();

}  // namespace Sorvane
}  // namespace Tavemo
