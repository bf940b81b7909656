// Whole-file conversion component, published as "FileToFile": the caller
// opens it on a source path and a target path (or a DataProc), starts it,
// polls its progress and stops it. The conversion runs on a thread of the
// component's own.
//
// Every operation from openToProc on that an implementation does not provide
// sets the thread's last error to 0x10030010 and answers false.
#pragma once

#include <cstdint>

#include "Baskel3/TSharedPtr.h"
#include "Baskel3/flex_string.h"
#include "Component/IFactoryUnknown.h"
#include "Component/IUnknown.h"
#include "Component/PropertyMap.h"
#include "IVeltraneData.h"
#include "VeltraneTypes.h"

namespace Tavemo {
namespace Veltrane {

class IFileToFile : public Component::IUnknown {
public:
    class IFactory : public Component::IFactoryUnknown {
    public:
        virtual IFileToFile* create(const Baskel::flex_string& sourceType,
                                    const Baskel::flex_string& targetType) = 0;
    };

    virtual bool openToProc(const char* sourcePath, DataProc proc);
    virtual bool openToFile(const char* sourcePath, const char* targetPath);
    virtual bool start(StatusProc proc);
    virtual bool getProgress(int* percent);
    virtual bool stop();
    virtual bool setParam(const char* name, int64_t value);
    virtual bool getHeader(Memory::TSharedPtr<IVeltraneData>& block, Component::PropertyMap& values);
    virtual bool setParamData(const char* name, const void* data, int length);
    virtual bool getParam(const char* name, int64_t* value);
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

const char* fileToFileInterfaceName();

}  // namespace Veltrane
}  // namespace Tavemo
