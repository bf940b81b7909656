#include "pspacket/CGaysPsPacket.h"

#include "SVLog.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr int32_t kG711A = 14;
// The platform decodes G.711 at telephone rate only.
constexpr int32_t kG711Rate = 8000;

constexpr PSStreamTypeRow kVideoTypes[] = {
    {1, 0x10},   // MPEG-4 Visual
    {2, 0x1B},   // H.264
    {4, 0x1B},
    {11, 0x80},
    {12, 0x24},  // H.265
    {13, 0x80},
};
constexpr PSStreamTypeRow kAudioTypes[] = {
    {8, 0x99},
    {kG711A, 0x90},
    {25, 0x93},
};
constexpr int32_t kVideoSupported[] = {4, 2, 1, 12, 11, 13};
constexpr int32_t kAudioSupported[] = {14, 25, 8};
constexpr SVCapacityEntry kVideoCapacity[] = {PSCapacityEntry(4), PSCapacityEntry(1), PSCapacityEntry(12),
                                              PSCapacityEntry(11), PSCapacityEntry(13)};
constexpr SVCapacityEntry kAudioCapacity[] = {PSCapacityEntry(14), PSCapacityEntry(25), PSCapacityEntry(8)};
constexpr SVCapacityEntry kVideoCapacityCpp[] = {PSCapacityEntry(2), PSCapacityEntry(1), PSCapacityEntry(5)};
constexpr SVCapacityEntry kAudioCapacityCpp[] = {PSCapacityEntry(28), PSCapacityEntry(32), PSCapacityEntry(22)};

constexpr PSCodecTable kCodecs = {
    PSListOf(kVideoTypes),    PSListOf(kAudioTypes),    PSListOf(kVideoSupported),   PSListOf(kAudioSupported),
    PSListOf(kVideoCapacity), PSListOf(kAudioCapacity), PSListOf(kVideoCapacityCpp), PSListOf(kAudioCapacityCpp),
};

}  // namespace

CGaysPsPacket::CGaysPsPacket() : CPSPackaging(kCodecs) {}

int64_t CGaysPsPacket::Packet_Audio_Frame(const SVFrameInfo* frame, CSVBuffer& out, SVOutputInfo* info)
{
    if (frame->encodetype == kG711A && frame->samplespersec != kG711Rate) {
        SV_LOG_WARN("Sample Rate must be 8K in G711, actual value: %d.\n", frame->samplespersec);
        return kPsRefused;
    }
    return CPSPackaging::Packet_Audio_Frame(frame, out, info);
}

}  // namespace Sorvane
}  // namespace Tavemo
