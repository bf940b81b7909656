/*
 * Looks up codec numbers in the shared Media table, audio for WAVE tags and video for FourCCs. AVI
 * and ASF read separate columns, so one codec may carry a different code in each.
 */
#include "SVFormatTag.h"

namespace Tavemo {
namespace Sorvane {

uint16_t FormatTagOf(int32_t encodetype)
{
    const Media::CodecDescriptor* codec = Media::FindCodec(Media::kFrameAudio, encodetype);
    return codec ? codec->waveFormatTag : 0;
}

uint32_t AviFourCCOf(int32_t encodetype)
{
    const Media::CodecDescriptor* codec = Media::FindCodec(Media::kFrameVideo, encodetype);
    return codec ? codec->aviFourCC : 0;
}

uint32_t AsfFourCCOf(int32_t encodetype)
{
    const Media::CodecDescriptor* codec = Media::FindCodec(Media::kFrameVideo, encodetype);
    return codec ? codec->asfFourCC : 0;
}

}  // namespace Sorvane
}  // namespace Tavemo
