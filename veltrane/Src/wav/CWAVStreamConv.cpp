#include "wav/CWAVStreamConv.h"

#include "ConvFrameMapping.h"
#include "ConvTargets.h"

namespace Tavemo {
namespace Veltrane {

namespace {

// Audio codes a WAV data chunk carries as they are: 8- and 16-bit PCM,
// G.711 A-law and mu-law (two codes), AAC.
const int32_t kWavEncodeTypes[] = {16, 7, 14, 22, 26, 10};

bool CarriedByWav(int32_t code)
{
    for (int32_t c : kWavEncodeTypes)
        if (c == code)
            return true;
    return false;
}

}  // namespace

CWAVStreamConv::CWAVStreamConv(int targetType) : CStreamConvBase(targetType, PackageKindOf(targetType), false) {}

int CWAVStreamConv::SetOutput(const char* path, int)
{
    if (!TargetHas(m_targetType, kPlainFile) || !m_packager)
        return 0;
    if (path) {
        if (!OpenOwnFile(path))
            return -1;
    } else if (!m_offsetCallback) {
        return 0;
    }
    // The packager's header is the first block of the file; a second call
    // with a new path starts the file again.
    BeginCall();
    SV_CreateHeader(m_packager, nullptr);
    m_headerStarted = true;
    return EndCall(0) == 0 ? 0 : -1;
}

int CWAVStreamConv::Finish()
{
    BeginCall();
    if (m_packager && m_headerStarted)
        SV_CreateTailer(m_packager);
    CloseOwnFile();
    return EndCall(0);
}

int CWAVStreamConv::StreamConv(uint8_t*, int*, Lindqual::LQFrameInfo* frame)
{
    if (!frame || frame->frameType != Media::kFrameAudio)
        return 0;
    if (!CarriedByWav(frame->encodeType))
        return ConvErrorTarget;
    if (!AcceptAudioChannel(*frame))
        return kConvOtherAudioTrack;
    if (!m_packager)
        return -1;
    BeginCall();
    SVFrameInfo f = NewFrameInfo();
    MapAudioFrame(*frame, f);
    return EndCall(SV_InputFrame(m_packager, &f));
}

void CWAVStreamConv::OnOutput(const SVOutputData& block, const SVOutputInfo*)
{
    if (!TargetHas(m_targetType, kPlainFile))
        return;
    if (m_offsetCallback) {
        m_offsetCallback(block.data, static_cast<int>(block.length), block.offset,
                         static_cast<int64_t>(block.offset_type), m_user);
        return;
    }
    if (m_file.isOpen())
        WriteOwnFile(block);
}

}  // namespace Veltrane
}  // namespace Tavemo
