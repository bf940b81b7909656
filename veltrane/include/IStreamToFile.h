// Push-to-file conversion component, published as "StreamToFile": the caller
// opens it on a destination path (or on a DataProc), pushes blocks of source
// bytes and closes it, which finishes the container. Made through the
// component registry like IStreamToStream.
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

class IStreamToFile : public Component::IUnknown {
public:
    class IFactory : public Component::IFactoryUnknown {
    public:
        virtual IStreamToFile* create(const Baskel::flex_string& sourceType,
                                      const Baskel::flex_string& targetType) = 0;
    };

    virtual bool openToProc(DataProc proc);
    virtual bool openToFile(const char* path);
    virtual bool inputData(const uint8_t* data, int length);
    virtual bool close();
    virtual bool setParam(const char* name, int64_t value);
    virtual bool getHeader(Memory::TSharedPtr<IVeltraneData>& block, Component::PropertyMap& values);
    virtual bool setParamData(const char* name, const void* data, int length);
    virtual bool getParam(const char* name, int64_t* value);
    virtual bool attachStatusProc(StatusProc proc);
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
    // The next block read straight into the converter's input, sparing the
    // copy inputData makes: inputSpace lends `length` writable bytes, valid
    // until the next call on the object (null where the converter cannot
    // lend them: the caller uses inputData then); commitInput converts the
    // first `length` bytes written there and answers as inputData would.
    virtual uint8_t* inputSpace(int length);
    virtual bool commitInput(int length);
};

const char* streamToFileInterfaceName();

}  // namespace Veltrane
}  // namespace Tavemo
