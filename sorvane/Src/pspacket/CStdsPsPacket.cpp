/*
 * Supplies the codec table for the standard program stream; the packing itself is all inherited,
 * as the class overrides nothing.
 */
#include "pspacket/CStdsPsPacket.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr auto kCodecTable = MakeWriterCodecs({
    VideoCodec(Media::Video::kH264), VideoCodec(Media::Video::kMpeg4), VideoCodec(Media::Video::kH265),
    VideoCodec(Media::Video::kMpeg2), VideoCodec(Media::Video::kH264Alt2, kCodecTaken),
    VideoCodec(Media::Video::kSvac, kCodecTaken),
    AudioCodec(Media::Audio::kAac), AudioCodec(Media::Audio::kMpegAudio),
});
// Kept at namespace scope because the base class holds only a reference.
constexpr WriterCodecs kCodecs = kCodecTable.View();

}  // namespace

CStdsPsPacket::CStdsPsPacket() : CPSPackaging(kCodecs) {}

}  // namespace Sorvane
}  // namespace Tavemo
