/*
 * Builds a constant codec table at compile time and shares it with other sources through one view.
 */
#include "tspacket/TSCodecLists.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr auto kG711Table = MakeWriterCodecs({
    VideoCodec(Media::Video::kH264), VideoCodec(Media::Video::kMpeg4), VideoCodec(Media::Video::kH265),
    VideoCodec(Media::Video::kMpeg2), VideoCodec(Media::Video::kH264Alt2, kCodecTaken),
    VideoCodec(Media::Video::kH264Alt8, kCodecTaken),
    AudioCodec(Media::Audio::kG711A), AudioCodec(Media::Audio::kG711U), AudioCodec(Media::Audio::kAac),
    AudioCodec(Media::Audio::kMpegAudio),
});

}  // namespace

// A namespace-scope const is file-local by default; the header's extern declaration gives this one
// external linkage.
const WriterCodecs kG711TsCodecs = kG711Table.View();

}  // namespace Sorvane
}  // namespace Tavemo
