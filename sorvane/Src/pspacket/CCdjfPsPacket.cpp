#include "pspacket/CCdjfPsPacket.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr PSStreamTypeRow kVideoTypes[] = {
    {1, 0x10},   // MPEG-4 Visual
    {2, 0x1B},   // H.264
    {4, 0x1B},
    {12, 0x24},  // H.265
};
constexpr PSStreamTypeRow kAudioTypes[] = {
    {14, 0x90},  // G.711 A-law
    {22, 0x91},  // G.711 mu-law
    {26, 0x0F},  // AAC in ADTS
    {31, 0x04},  // MPEG audio
};
constexpr int32_t kVideoSupported[] = {4, 2, 1, 12};
constexpr int32_t kAudioSupported[] = {26, 31, 14, 22};
constexpr SVCapacityEntry kVideoCapacity[] = {PSCapacityEntry(4), PSCapacityEntry(1), PSCapacityEntry(12)};
constexpr SVCapacityEntry kAudioCapacity[] = {PSCapacityEntry(26), PSCapacityEntry(31), PSCapacityEntry(14),
                                              PSCapacityEntry(22)};
constexpr SVCapacityEntry kVideoCapacityCpp[] = {PSCapacityEntry(2), PSCapacityEntry(1), PSCapacityEntry(5)};
constexpr SVCapacityEntry kAudioCapacityCpp[] = {PSCapacityEntry(33), PSCapacityEntry(38), PSCapacityEntry(28),
                                                 PSCapacityEntry(31)};

constexpr PSCodecTable kCodecs = {
    PSListOf(kVideoTypes),    PSListOf(kAudioTypes),    PSListOf(kVideoSupported),   PSListOf(kAudioSupported),
    PSListOf(kVideoCapacity), PSListOf(kAudioCapacity), PSListOf(kVideoCapacityCpp), PSListOf(kAudioCapacityCpp),
};

}  // namespace

CCdjfPsPacket::CCdjfPsPacket() : CPSPackaging(kCodecs) {}

}  // namespace Sorvane
}  // namespace Tavemo
