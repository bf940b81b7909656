#include "ObjectMode/ConvObjectPipeline.h"

#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "CStreamConvManager.h"
#include "ConvFrameMapping.h"
#include "Component/CComponentHelper.h"
#include "Component/ClassID.h"
#include "Component/PropertyMap.h"
#include "Component/ServerInfo.h"
#include "Memory/CPacket.h"
#include "SorvaneAPI.h"
#include "CodecTable.h"

namespace Tavemo {
namespace Veltrane {

using Component::CComponentHelper;
using Component::TComPtr;

namespace {

// Frame validity of the parsing component that a converter may use: 0 valid,
// 2 valid with its end found by searching.
bool UsableValidity(int32_t valid) { return valid == 0 || valid == 2; }

constexpr int64_t kComponentMp2 = Media::ComponentCodeOf(Media::kFrameAudio, Media::Audio::kMpegAudio);
constexpr int64_t kComponentAac = Media::ComponentCodeOf(Media::kFrameAudio, Media::Audio::kAac);
// Component codes of audio the TS and PS packagers take as they are: MPEG
// audio layer II and AAC.
bool CarriedObjectAudio(int64_t encodeType) { return encodeType == kComponentMp2 || encodeType == kComponentAac; }
constexpr int64_t kComponentAudio = 'A';

const char* PackagerName(int32_t targetType)
{
    switch (targetType) {
    case ConvTargetTSObject:
        return "ts";
    case ConvTargetPSObject:
        return "ps";
    case ConvTargetMVQPacket:
        return "mvq";
    default:
        return nullptr;
    }
}

// Looks up the factory published under `iid` in this process and makes one
// object through `make`; empty when any step fails.
template <class Interface, class Make>
TComPtr<Interface> CreateComponent(const char* iid, Make make)
{
    Component::IClient* client = nullptr;
    Component::IFactoryUnknown* found =
        CComponentHelper::getComponentFactory(iid, Component::localClassID, Component::defaultServerInfo, client);
    auto* factory = dynamic_cast<typename Interface::IFactory*>(found);
    Interface* object = nullptr;
    if (factory)
        object = dynamic_cast<Interface*>(CComponentHelper::completeObject(make(*factory)));
    if (!object) {
        CComponentHelper::releaseComponent(client);
        return TComPtr<Interface>();
    }
    return TComPtr<Interface>(object, client);
}

}  // namespace

TComPtr<Lindqual::ILindqual> CreateParserComponent(const char* sourceName)
{
    return CreateComponent<Lindqual::ILindqual>(
        Lindqual::lindqualInterfaceName(),
        [&](Lindqual::ILindqual::IFactory& f) { return f.create(sourceName, Baskel::flex_string()); });
}

TComPtr<Sorvane::ISorvane> CreatePackagerComponent(const char* packagerName)
{
    return CreateComponent<Sorvane::ISorvane>(
        Sorvane::sorvaneInterfaceName(), [&](Sorvane::ISorvane::IFactory& f) { return f.create(packagerName); });
}

int CStreamConvManager::CreateObjectPipeline(int32_t targetType, ConvObjectPipeline** out)
{
    if (!out)
        return ConvErrorParam;
    LQ_InitModule();
    SV_InitModule();
    std::unique_ptr<ConvObjectPipeline> pipeline(new (std::nothrow) ConvObjectPipeline);
    if (!pipeline)
        return ConvErrorNoMemory;
    pipeline->targetType = targetType;
    pipeline->parser = CreateParserComponent("UNKNOWN");
    if (!pipeline->parser)
        return ConvErrorInput;
    pipeline->converter = CreateStreamConv(targetType);
    if (!pipeline->converter)
        return ConvErrorInput;
    const char* packagerName = PackagerName(targetType);
    if (!packagerName)
        return ConvErrorInput;
    pipeline->packager = CreatePackagerComponent(packagerName);
    if (!pipeline->packager)
        return ConvErrorInput;
    pipeline->inputBuffer.reset(new (std::nothrow) Memory::CBuffer);
    if (!pipeline->inputBuffer)
        return ConvErrorInput;
    pipeline->ready = ConvObjectPipeline::kReady;
    *out = pipeline.release();
    return 0;
}

int CStreamConvManager::DestroyObjectPipeline(ConvObjectPipeline* pipeline)
{
    if (!pipeline)
        return ConvErrorHandle;
    delete pipeline;
    return 0;
}

int CStreamConvManager::CheckObjectPipeline(const ConvObjectPipeline* pipeline)
{
    if (!pipeline)
        return ConvErrorParam;
    if (!pipeline->parser || !pipeline->packager || !pipeline->converter)
        return ConvErrorHandle;
    return pipeline->ready == ConvObjectPipeline::kReady ? 0 : ConvErrorMode;
}

int CStreamConvManager::PackObjectFrames(ConvObjectPipeline* pipeline)
{
    Lindqual::LQPacketFrameInfo frame;
    std::deque<Memory::CPacket> pieces;
    for (;;) {
        std::memset(&frame, 0, sizeof frame);
        pieces.clear();
        if (!pipeline->parser->getFramePacket(&frame, pieces))
            return 0;
        if (!UsableValidity(frame.valid))
            continue;
        // A frame the packager refuses is lost alone; a pipeline that has
        // lost a part stops the call.
        if (pipeline->converter->StreamConvPacket(pipeline, pieces, &frame) == ConvErrorHandle)
            return ConvErrorHandle;
    }
}

int CStreamConvManager::InputPacket(ConvObjectPipeline* pipeline, const Memory::CPacket& packet)
{
    if (!packet.valid())
        return ConvErrorParam;
    const int r = CheckObjectPipeline(pipeline);
    if (r != 0)
        return r;
    if (!pipeline->parser->inputPacket(packet)) {
        // Until the stream type is judged the parser keeps the packets and
        // waits for more, as the byte road does.
        int32_t streamType = 0;
        if (pipeline->parser->getStreamType(&streamType))
            return ConvErrorInput;
    }
    return PackObjectFrames(pipeline);
}

int CStreamConvManager::FlushObjectPipeline(ConvObjectPipeline* pipeline)
{
    const int r = CheckObjectPipeline(pipeline);
    if (r != 0)
        return r;
    int32_t streamType = 0;
    if (!pipeline->parser->getStreamType(&streamType))
        return ConvErrorInput;  // nothing of the input was ever recognised
    pipeline->parser->setParam("flush", 1);
    return PackObjectFrames(pipeline);
}

int CStreamConvManager::InputObjectData(ConvObjectPipeline* pipeline, const uint8_t* data, int length)
{
    if (!pipeline || !data || length <= 0)
        return ConvErrorParam;
    if (pipeline->ready != ConvObjectPipeline::kReady)
        return ConvErrorMode;
    if (pipeline->inputBuffer->putBuffer(data, static_cast<size_t>(length)) != static_cast<size_t>(length))
        return ConvErrorNoMemory;
    return 0;
}

int CStreamConvManager::ReencodeObjectFrame(ConvObjectPipeline* pipeline, Component::PropertyMap& properties,
                                            Lindqual::ILindqualData& data, Memory::CPacket& packet)
{
    // The converter re-encodes to MPEG audio layer II from a frame
    // description in the library's own codes.
    const uint8_t* body = data.getBodyData();
    const int32_t bodyLength = data.getBodyLength();
    if (!body || bodyLength <= 0)
        return ConvErrorParam;
    std::vector<uint8_t>& copy = pipeline->audioBody;
    copy.assign(body, body + bodyLength);
    Lindqual::LQFrameInfo frame;
    std::memset(&frame, 0, sizeof frame);
    frame.frameType = Media::kFrameAudio;
    frame.encodeType = ConvAudioCodeMap(static_cast<int32_t>(properties["encodetype"]));
    frame.body = copy.data();
    frame.bodyLength = bodyLength;
    frame.frameLength = bodyLength;
    frame.samplespersec = static_cast<int32_t>(properties["samplespersec"]);
    frame.bitspersample = static_cast<int32_t>(properties["bitspersample"]);
    frame.channels = static_cast<int32_t>(properties["channels"]);
    frame.timestamp = static_cast<int32_t>(properties["timestamp"]);
    frame.sequence = static_cast<int32_t>(properties["frameseq"]);
    std::vector<uint8_t>& encoded = pipeline->encodedAudio;
    if (encoded.size() < ConvObjectPipeline::kEncodedRoom)
        encoded.resize(ConvObjectPipeline::kEncodedRoom);
    int length = static_cast<int>(encoded.size());
    const int result = pipeline->converter->StreamConv(encoded.data(), &length, &frame);
    if (result != 0)
        return result;
    if (length <= 0)
        return 0;  // the encoder is still collecting samples
    properties["encodetype"] = kComponentMp2;
    properties["headerlen"] = 0;
    properties["framedatalen"] = length;
    properties["framebodylen"] = length;
    // The rate, channels and sample width of what the encoder made (MPEG audio
    // has no 8 kHz: such audio comes out at 16 kHz).
    properties["samplespersec"] = frame.samplespersec;
    properties["channels"] = frame.channels;
    properties["bitspersample"] = frame.bitspersample;
    if (!pipeline->packager->inputFrameToPacket(encoded.data(), length, properties, packet))
        return ConvErrorInput;
    return 0;
}

int CStreamConvManager::ConvertObjectFrames(ConvObjectPipeline* pipeline, Memory::CPacket* packet)
{
    if (!pipeline || !packet)
        return ConvErrorParam;
    if (pipeline->ready != ConvObjectPipeline::kReady)
        return ConvErrorMode;
    Memory::CBuffer& input = *pipeline->inputBuffer;
    if (input.size() > 0)
        pipeline->parser->inputData(input.getBuffer(), static_cast<int32_t>(input.size()));
    // The parser keeps what it needs of the bytes; they are handed over once.
    input.resize(0);
    for (;;) {
        // A map of its own per frame: keys of one frame kind must not reach
        // a frame of the other.
        Component::PropertyMap properties;
        Memory::TSharedPtr<Lindqual::ILindqualData> data;
        if (!pipeline->parser->getFrame(properties, data))
            break;
        if (!data)
            continue;
        if (properties["frametype"] == kComponentAudio && !CarriedObjectAudio(properties["encodetype"])) {
            if (ReencodeObjectFrame(pipeline, properties, *data, *packet) != 0)
                packet->resize(0);
            continue;
        }
        pipeline->packager->inputFrameToPacket(data->getBodyData(), data->getBodyLength(), properties, *packet);
    }
    return 0;
}

}  // namespace Veltrane
}  // namespace Tavemo
