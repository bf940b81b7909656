// Stream packaging component, published as "Sorvane": one frame at a time in
// (described by a property map or a packet frame record), the container bytes
// of that frame out. Made through the component registry after SV_InitModule:
//
//   IClient* client = nullptr;
//   IFactoryUnknown* f = CComponentHelper::getComponentFactory("Sorvane", localClassID,
//                                                              defaultServerInfo, client);
//   auto* factory = dynamic_cast<ISorvane::IFactory*>(f);
//   TComPtr<ISorvane> packager(dynamic_cast<ISorvane*>(
//       CComponentHelper::completeObject(factory->create("ts"))), client);
//
// Operations answer a bool; on false the calling thread's last error holds
// the code (1 no packager or invalid packet, 3 bad argument, 163 no block to
// hand out, or the packager's own result). Every operation an implementation
// does not provide stores 0x10030010 and answers false.
#pragma once

#include <cstdint>
#include <deque>

#include "Baskel3/TSharedPtr.h"
#include "Baskel3/flex_string.h"
#include "Component/IFactoryUnknown.h"
#include "Component/IUnknown.h"
#include "Component/PropertyMap.h"
#include "ISorvaneData.h"
#include "Memory/CPacket.h"
#include "SVPacketFrameInfo.h"
#include "SVRecords.h"

namespace Tavemo {
namespace Sorvane {

class ISorvane : public Component::IUnknown {
public:
    class IFactory : public Component::IFactoryUnknown {
    public:
        // A new object holding one reference, or null. `format` names the
        // packager ("ts", "ps", "mvq", "rtp", "flv", "asf", ...); an unknown
        // name gives an object without one.
        virtual ISorvane* create(const Baskel::flex_string& format) = 0;
    };

    // Packs the frame `data` described by `props`; its bytes then wait for getOutput.
    virtual bool inputFrame(const uint8_t* data, int32_t length, Component::PropertyMap& props);
    // The next block the packager produced, oldest first; 163 when none waits.
    virtual bool getOutput(Memory::TSharedPtr<ISorvaneData>& out);
    // Packs one frame whose payload is the run of `payload` packets, described
    // by `in`, into `out`; `outInfo` receives the packager's description of it.
    virtual bool inputFrameInfo(const std::deque<Memory::CPacket>& payload, const SVPacketFrameInfo* in,
                                Memory::CPacket& out, SVPacketFrameInfo* outInfo);
    // As inputFrame, the bytes written into `out`.
    virtual bool inputFrameToPacket(const uint8_t* data, int32_t length, Component::PropertyMap& props,
                                    Memory::CPacket& out);
    virtual bool setParam(const char* name, int64_t value);
    virtual bool getParam(const char* name, int64_t* value);
    virtual bool setParamData(const char* name, const void* data, int32_t length);
    virtual bool getParamData(const char* name, Memory::TSharedPtr<ISorvaneData>& out);
    // Capability list in the parsing library's component codes.
    virtual bool getCapacity(int32_t type, const SVCapacityEntry** list, int32_t* count);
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

// The interface name under which the factory is published.
const char* sorvaneInterfaceName();

}  // namespace Sorvane
}  // namespace Tavemo
