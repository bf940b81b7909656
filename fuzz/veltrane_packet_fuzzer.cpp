// The conversion library's packet road over any bytes: an "mvq_packet"
// pipeline judges the stream type from packets, parses them (as packets for
// the program stream parsers, as copied bytes for the others), packs every
// usable frame into one MVQ packet and is flushed at the end.
//
// Input: byte 0 chooses the packet sizes (low three bits) and whether the
// pipeline is flushed (bit 3); the rest is the stream. The first packet holds
// up to kDetectionBytes: detection judges everything buffered again on each
// call, so tiny packets before the type is known only make runs slow.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "CStreamConvManager.h"
#include "Memory/CPacket.h"
#include "ObjectMode/ConvObjectPipeline.h"

using namespace Tavemo::Veltrane;
using Tavemo::Memory::CPacket;

namespace {

const size_t kPacketSizes[8] = {1, 7, 188, 1000, 2048, 4096, 65536, 1 << 20};

constexpr size_t kDetectionBytes = 8192;

uint32_t g_sum = 0;

void TouchPacket(CPacket& packet, const SVPacketFrameInfo& info, void*)
{
    const uint8_t* p = packet.getBuffer();
    for (size_t i = 0; p && i < packet.size(); ++i)
        g_sum += p[i];
    g_sum += info.frame_type + info.payload_length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t packetSize = kPacketSizes[data[0] & 7];
    const bool flush = (data[0] & 8) != 0;
    data += 1;
    size -= 1;

    CStreamConvManager& manager = CStreamConvManager::instance();
    ConvObjectPipeline* pipeline = nullptr;
    if (manager.CreateObjectPipeline(ConvTargetMVQPacket, &pipeline) != 0)
        return 0;
    ConvPacketOutput output;
    output.callback = &TouchPacket;
    pipeline->converter->SetOutput(&output, 0);
    for (size_t at = 0; at < size;) {
        const size_t want = at == 0 && packetSize < kDetectionBytes ? kDetectionBytes : packetSize;
        const size_t n = size - at < want ? size - at : want;
        CPacket packet(n, 0);
        if (!packet.valid())
            break;
        std::memcpy(packet.getBuffer(), data + at, n);
        manager.InputPacket(pipeline, packet);
        at += n;
    }
    if (flush)
        manager.FlushObjectPipeline(pipeline);
    manager.DestroyObjectPipeline(pipeline);
    return 0;
}
