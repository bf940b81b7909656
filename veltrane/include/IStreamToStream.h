// Push-and-pull conversion component, published as "StreamToStream": the
// caller pushes blocks of source bytes and pulls back blocks of converted
// container bytes. Made through the component registry:
//
//   IClient* client = nullptr;
//   IFactoryUnknown* f = CComponentHelper::getComponentFactory("StreamToStream", localClassID,
//                                                              defaultServerInfo, client);
//   auto* factory = dynamic_cast<IStreamToStream::IFactory*>(f);
//   TComPtr<IStreamToStream> conv(dynamic_cast<IStreamToStream*>(
//       CComponentHelper::completeObject(factory->create("UNKNOWN", "ts"))), client);
//
// Every operation from inputPacket on that an implementation does not provide
// sets the thread's last error to 0x10030010 and answers false.
#pragma once

#include <cstdint>

#include "Baskel3/TSharedPtr.h"
#include "Baskel3/flex_string.h"
#include "Component/IFactoryUnknown.h"
#include "Component/IUnknown.h"
#include "IVeltraneData.h"
#include "VeltraneTypes.h"

namespace Tavemo {
namespace Veltrane {

class IStreamToStream : public Component::IUnknown {
public:
    class IFactory : public Component::IFactoryUnknown {
    public:
        // A new object holding one reference, or null.
        virtual IStreamToStream* create(const Baskel::flex_string& sourceType,
                                        const Baskel::flex_string& targetType) = 0;
    };

    virtual bool inputPacket(Memory::CPacket& packet);
    virtual bool inputData(const uint8_t* data, int length);
    virtual bool getOutput(Memory::TSharedPtr<IVeltraneData>& block);
    virtual bool setParam(const char* name, int64_t value);
    virtual bool setParamData(const char* name, const void* data, int length);
    virtual bool reserved11(void* a, void* b);
    virtual bool reserved12(void* a, void* b);
    virtual bool getParam(const char* name, int64_t* value);
    virtual bool getParamData(const char* name, void* buffer, unsigned* length);
    virtual bool attachPacketProc(PacketProc proc);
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

// The interface name under which the factory is published.
const char* streamToStreamInterfaceName();

}  // namespace Veltrane
}  // namespace Tavemo
