/*
 * Builds its codec table at compile time and gives the base class a view of it.
 */
#include "tspacket/CStdTSPackage.h"

#include "tspacket/TSCodecLists.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr auto kCodecTable = MakeWriterCodecs({
    VideoCodec(Media::Video::kH264), VideoCodec(Media::Video::kH265), VideoCodec(Media::Video::kMpeg4),
    VideoCodec(Media::Video::kH264Alt2, kCodecTaken), VideoCodec(Media::Video::kH264Alt8, kCodecTaken),
    VideoCodec(Media::Video::kMpeg2, kCodecTaken),
    AudioCodec(Media::Audio::kAac), AudioCodec(Media::Audio::kMpegAudio),
});
// The base class keeps only a reference to this object, so it needs static storage to outlive the
// packages.
constexpr WriterCodecs kCodecs = kCodecTable.View();

}  // namespace

CStdTSPackage::CStdTSPackage() : CListedTSPackage(kCodecs) {}

}  // namespace Sorvane
}  // namespace Tavemo
