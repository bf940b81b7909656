/*
 * Supplies the codec table that the base packager looks stream types up in; nothing is overridden,
 * so pack headers, map, time stamps and PES splitting all run as in CPSPackaging.
 */
#include "pspacket/CCdjfPsPacket.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr auto kCodecTable = MakeWriterCodecs({
    VideoCodec(Media::Video::kH264), VideoCodec(Media::Video::kMpeg4), VideoCodec(Media::Video::kH265),
    VideoCodec(Media::Video::kH264Alt2, kCodecTaken),
    AudioCodec(Media::Audio::kAac), AudioCodec(Media::Audio::kMpegAudio), AudioCodec(Media::Audio::kG711A),
    AudioCodec(Media::Audio::kG711U),
});
constexpr WriterCodecs kCodecs = kCodecTable.View();

}  // namespace

CCdjfPsPacket::CCdjfPsPacket() : CPSPackaging(kCodecs) {}

}  // namespace Sorvane
}  // namespace Tavemo
