// The object mode of the StreamToStream targets "ts_new", "ps_new" and
// "mvq_packet": the parsing and packaging libraries are driven through their
// components ("Lindqual" and "Sorvane", found in the component registry)
// instead of their flat interfaces, and a target converter ties the two.
//
// "mvq_packet" takes CPacket input and hands out each packaged MVQ frame as a
// CPacket. The byte routines of "ts_new" and "ps_new" exist, but the
// StreamToStream component gives them no input. A pipeline has no lock: the
// thread that drives its StreamToStream object is its only user.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Component/TComPtr.h"
#include "ILindqual.h"
#include "ISorvane.h"
#include "IStreamConv.h"
#include "Memory/CBuffer.h"

namespace Tavemo {
namespace Veltrane {

struct ConvObjectPipeline {
    static constexpr int32_t kReady = 2;

    // Made with the source name "UNKNOWN": the parser judges the stream type.
    Component::TComPtr<Lindqual::ILindqual> parser;
    std::unique_ptr<IStreamConv> converter;
    // "ts", "ps" or "mvq" by target type.
    Component::TComPtr<Sorvane::ISorvane> packager;
    int32_t targetType = -1;
    // Bytes collected for "ts_new" and "ps_new".
    std::unique_ptr<Memory::CBuffer> inputBuffer;
    // kReady once every part is in place.
    int32_t ready = 0;
    // Audio re-encoded for "ts_new" and "ps_new": the frame's body as the
    // converter takes it, and the room for the encoded frames of one frame.
    static constexpr size_t kEncodedRoom = 256 * 1024;
    std::vector<uint8_t> audioBody;
    std::vector<uint8_t> encodedAudio;
};

// The component objects of the pipeline; empty when the factory is not
// published, is not the factory of that interface, or makes no object.
Component::TComPtr<Lindqual::ILindqual> CreateParserComponent(const char* sourceName);
Component::TComPtr<Sorvane::ISorvane> CreatePackagerComponent(const char* packagerName);

}  // namespace Veltrane
}  // namespace Tavemo
