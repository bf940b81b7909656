/*
 * Maps each video or audio frame to the packager's record and passes the resulting packets to the
 * data callback. The packetiser settings travel as one whole block in both directions, so changing
 * one field means reading the block, altering it and writing it back.
 */
#include "rtp/CRtpStreamConv.h"

#include "ConvFrameMapping.h"
#include "ConvTargets.h"

namespace Tavemo {
namespace Veltrane {

namespace {
// The setter and the getter must name the same block.
constexpr int32_t kRtpParamBlock = 0;
}

CRtpStreamConv::CRtpStreamConv(int targetType) : CStreamConvBase(targetType, PackageKindOf(targetType), false) {}

void CRtpStreamConv::SetDataCallback(DataCallback callback, void* user)
{
    m_dataCallback = callback;
    m_user = user;
}

int CRtpStreamConv::SetRtpParams(const SVRtpParam& block)
{
    if (!m_packager)
        return -1;
    // The size is filled in on a copy, so the caller need not set it and its block stays
    // unchanged.
    SVRtpParam copy = block;
    copy.size = sizeof copy;
    return SV_SetParam(m_packager, kRtpParamBlock, &copy, sizeof copy);
}

int CRtpStreamConv::GetRtpParams(SVRtpParam* block)
{
    if (!m_packager || !block)
        return -1;
    uint32_t size = sizeof *block;
    block->size = sizeof *block;
    return SV_GetParam(m_packager, kRtpParamBlock, block, &size);
}

int CRtpStreamConv::StreamConv(uint8_t*, int*, Lindqual::LQFrameInfo* frame)
{
    if (!frame || !m_packager)
        return 0;
    SVFrameInfo f = NewFrameInfo();
    if (frame->frameType == Media::kFrameVideo) {
        MapVideoFrame(*frame, f);
    } else if (frame->frameType == Media::kFrameAudio) {
        MapAudioFrame(*frame, f);
    } else {
        return 0;
    }
    // The stamp is cut to its low 32 bits and, unlike in the MP4 converter, not made relative to
    // an origin.
    f.timestamp = static_cast<uint32_t>(frame->timestamp);
    SV_InputFrame(m_packager, &f);
    return 0;
}

void CRtpStreamConv::OnOutput(const SVOutputData& block, const SVOutputInfo*)
{
    if (m_dataCallback && block.data && block.length > 0)
        m_dataCallback(block.data, static_cast<int>(block.length), m_user);
}

}  // namespace Veltrane
}  // namespace Tavemo
