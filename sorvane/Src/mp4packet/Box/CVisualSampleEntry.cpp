/*
 * Writes the fixed part of a video sample entry and hands initialisation, samples and output on to
 * the codec's configuration box, if the derived class supplies one. The first Init with track info
 * fixes the picture size; later calls are ignored.
 */
#include "mp4packet/Box/CVisualSampleEntry.h"

namespace Tavemo {
namespace Sorvane {

namespace {
constexpr uint32_t kResolution72Dpi = 0x00480000;
constexpr uint32_t kDepth24 = 0x0018;
}  // namespace

// Puts 76 bytes; the caller adds the final two, which makes the 78 of kFieldsSize.
uint32_t PutVisualFields(CSVBuffer& buffer, uint32_t width, uint32_t height)
{
    uint32_t n = PutZeros(buffer, 6) + PutBE16(buffer, 1);  // data_reference_index 1
    n += PutZeros(buffer, 16);                              // pre_defined, reserved
    n += PutBE16(buffer, width & 0xFFFF) + PutBE16(buffer, height & 0xFFFF);
    n += PutBE32(buffer, kResolution72Dpi) + PutBE32(buffer, kResolution72Dpi);
    n += PutBE32(buffer, 0) + PutBE16(buffer, 1);  // reserved, frame_count
    n += PutZeros(buffer, 32);                     // compressorname
    return n + PutBE16(buffer, kDepth24);
}

CVisualSampleEntry::CVisualSampleEntry(int type, int mode) : CBox(type, mode) { UpdateSize(); }

void CVisualSampleEntry::Init(int trackType, const void* info)
{
    if (!info || m_ready)
        return;
    if (trackType == kTrackVideo) {
        const auto* video = static_cast<const VideoTrackInfo*>(info);
        m_width = video->width;
        m_height = video->height;
    }
    // The child is set up before UpdateSize so that its final size is counted in this entry.
    if (CBox* child = Child())
        child->Init(trackType, info);
    m_ready = true;
    UpdateSize();
}

bool CVisualSampleEntry::AddSample(int trackType, SampleInfo* sample)
{
    CBox* child = Child();
    // Without a configuration box there is nothing to record, which counts as success.
    return child ? child->AddSample(trackType, sample) : true;
}

uint32_t CVisualSampleEntry::WriteData(CSVBuffer& buffer)
{
    uint32_t n = PutVisualFields(buffer, m_width, m_height);
    n += PutBE16(buffer, 0xFFFF);  // pre_defined -1
    return n + WriteBox(Child(), buffer);
}

}  // namespace Sorvane
}  // namespace Tavemo
