#include "pspacket/CGaysPsPacket.h"

#include "SVLog.h"

namespace Tavemo {
namespace Sorvane {

namespace {

// The platform decodes G.711 at telephone rate only.
constexpr int32_t kG711Rate = 8000;

// SVAC and the platform's video 13 are left out of the component codes list.
constexpr auto kCodecTable = MakeWriterCodecs({
    VideoCodec(Media::Video::kH264), VideoCodec(Media::Video::kMpeg4), VideoCodec(Media::Video::kH265),
    VideoCodec(Media::Video::kSvac, kCodecTaken | kCodecListed),
    WriterCodec{SV_FRAME_VIDEO, Media::Video::kPrivate13, kCodecTaken | kCodecListed, 0x80},
    VideoCodec(Media::Video::kH264Alt2, kCodecTaken),
    AudioCodec(Media::Audio::kG711A), AudioCodec(Media::Audio::kMp3), AudioCodec(Media::Audio::kG729),
});
constexpr WriterCodecs kCodecs = kCodecTable.View();

}  // namespace

CGaysPsPacket::CGaysPsPacket() : CPSPackaging(kCodecs) {}

int64_t CGaysPsPacket::Packet_Audio_Frame(const SVFrameInfo* frame, CSVBuffer& out, SVOutputInfo* info)
{
    if (frame->encodetype == Media::Audio::kG711A && frame->samplespersec != kG711Rate) {
        SV_LOG_WARN("Sample Rate must be 8K in G711, actual value: %d.\n", frame->samplespersec);
        return kPsRefused;
    }
    return CPSPackaging::Packet_Audio_Frame(frame, out, info);
}

}  // namespace Sorvane
}  // namespace Tavemo
