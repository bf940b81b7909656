// The stream parser component "Lindqual" over a stream engine.
#pragma once

#include "Component/TLocalFactory.h"
#include "CStreamAnalyzer.h"
#include "ILindqual.h"
#include "LQFrameInfo.h"

namespace Tavemo {
namespace Lindqual {

class CLindqualImpl : public ILindqual {
public:
    using CFactory = Component::TLocalFactory<ILindqual, CLindqualImpl, &lindqualInterfaceName,
                                              Baskel::flex_string, Baskel::flex_string>;

    // The target name chooses nothing for a parser.
    CLindqualImpl(const Baskel::flex_string& sourceType, const Baskel::flex_string& targetType);

    void dispose() override { delete this; }
    Baskel::CLibraryVersion getVersion() override;

    bool inputPacket(const Memory::CPacket& packet) override;
    bool inputData(const uint8_t* data, int32_t length) override;
    bool getFramePacket(LQPacketFrameInfo* info, std::deque<Memory::CPacket>& packets) override;
    bool getFrame(Component::PropertyMap& properties, Memory::TSharedPtr<ILindqualData>& data) override;
    bool reset() override;
    bool setParam(const char* name, int64_t value) override;
    bool getParam(const char* name, int64_t* value) override;
    bool setParamData(const char* name, const void* data, int32_t length) override;
    bool getStreamType(int32_t* value) override;

private:
    // The engine's next frame converted for the components; its packet
    // array is the caller's. The engine's result.
    int NextFrame(FrameRecord* frame, LQFrameInfo* info);

    CStreamAnalyzer m_engine;
};

Baskel::CLibraryVersion LindqualComponentVersion();

}  // namespace Lindqual
}  // namespace Tavemo
