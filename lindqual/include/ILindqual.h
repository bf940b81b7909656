// The parsing library as components, published by LQ_InitModule under the
// names "Lindqual" (a stream parser object) and "FileParser" (a file parser
// object), class id "Local". Both are made from a source and a target type
// name; the source type name ("PS", "TS", "UNKNOWN" to judge it, ...) fixes
// the stream type.
//
// Frames are handed out as named properties ("frametype", "timestamp",
// "width", ...) with the component codes of this interface, plus a frame
// data object whose pointers stay valid until the next input or frame
// request on the component. Operations answer a bool; on false the calling
// thread's last error holds the component error code.
#pragma once

#include <cstdint>
#include <deque>

#include "Baskel3/TFunction.h"
#include "Baskel3/TSharedPtr.h"
#include "Baskel3/flex_string.h"
#include "Component/IFactoryUnknown.h"
#include "Component/IUnknown.h"
#include "Component/PropertyMap.h"
#include "Memory/CPacket.h"

namespace Tavemo {
namespace Lindqual {

// The frame description of the packet road: 23 32-bit fields, component codes.
struct LQPacketFrameInfo {
    int32_t bodyLength;
    int32_t frameType;  // 'V', 'A', 'X' or 'U'
    int32_t subType;
    int32_t encodeType;
    int32_t timestamp;
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t millisecond;
    int32_t width;
    int32_t height;
    int32_t rate;
    int32_t deinterlace;
    int32_t samplespersec;
    int32_t bitspersample;
    int32_t channels;
    int32_t bitspersec;
    int32_t sequence;
    int32_t valid;
    int32_t one;  // always 1
};

class ILindqualData {
public:
    virtual ~ILindqualData() {}
    virtual const uint8_t* getFrameData();
    virtual int32_t getFrameLength();
    virtual const uint8_t* getBodyData();
    virtual int32_t getBodyLength();
    virtual bool reserved5();
    virtual bool reserved6();
    virtual bool reserved7();
    virtual bool reserved8();
    virtual bool reserved9();
    virtual bool reserved10();
};

class ILindqual : public Component::IUnknown {
public:
    class IFactory : public Component::IFactoryUnknown {
    public:
        virtual ILindqual* create(const Baskel::flex_string& sourceType, const Baskel::flex_string& targetType) = 0;
    };

    virtual bool inputPacket(const Memory::CPacket& packet);
    virtual bool inputData(const uint8_t* data, int32_t length);
    virtual bool getFramePacket(LQPacketFrameInfo* info, std::deque<Memory::CPacket>& packets);
    virtual bool getFrame(Component::PropertyMap& properties, Memory::TSharedPtr<ILindqualData>& data);
    virtual bool reset();
    virtual bool setParam(const char* name, int64_t value);
    virtual bool getParam(const char* name, int64_t* value);
    virtual bool setParamData(const char* name, const void* data, int32_t length);
    virtual bool getStreamType(int32_t* value);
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
};

// Receives each indexed frame on the indexing thread; false asks for no
// more (the answer is passed on, the indexing goes on).
typedef Baskel::TFunction2<bool, Component::PropertyMap&, ILindqualData&> LQFileFrameProc;

class IFileParser : public Component::IUnknown {
public:
    class IFactory : public Component::IFactoryUnknown {
    public:
        virtual IFileParser* create(const Baskel::flex_string& sourceType, const Baskel::flex_string& targetType) = 0;
    };

    virtual bool open(const char* path);
    virtual bool close();
    virtual bool start(LQFileFrameProc proc);
    virtual bool getProgress(int32_t* percent);
    // `index` names the frame ("fileindex", "fileoffset", "headerlen") and
    // receives its properties.
    virtual bool getFrame(Component::PropertyMap& index, Memory::TSharedPtr<ILindqualData>& data);
    virtual bool getFileInfo(Component::PropertyMap& properties);
    virtual bool setParamData(const char* name, const void* data, int32_t length);
    virtual bool getStreamType(int32_t* value);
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
};

const char* lindqualInterfaceName();    // "Lindqual"
const char* fileParserInterfaceName();  // "FileParser"

}  // namespace Lindqual
}  // namespace Tavemo

extern "C" {
// Publishes the factories of "FileParser" and "Lindqual" (once per process;
// they live until exit).
void LQ_InitModule(void);
}
