#include "pspacket/CStdsPsPacket.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr PSStreamTypeRow kVideoTypes[] = {
    {1, 0x10},   // MPEG-4 Visual
    {2, 0x1B},   // H.264
    {4, 0x1B},
    {9, 0x02},   // MPEG-2 video
    {11, 0x80},
    {12, 0x24},  // H.265
};
constexpr PSStreamTypeRow kAudioTypes[] = {
    {26, 0x0F},  // AAC in ADTS
    {31, 0x04},  // MPEG audio
};
constexpr int32_t kVideoSupported[] = {4, 2, 12, 1, 9, 11};
constexpr int32_t kAudioSupported[] = {26, 31};
constexpr SVCapacityEntry kVideoCapacity[] = {PSCapacityEntry(4), PSCapacityEntry(1), PSCapacityEntry(12),
                                              PSCapacityEntry(9)};
constexpr SVCapacityEntry kAudioCapacity[] = {PSCapacityEntry(26), PSCapacityEntry(31)};
constexpr SVCapacityEntry kVideoCapacityCpp[] = {PSCapacityEntry(2), PSCapacityEntry(1), PSCapacityEntry(5),
                                                 PSCapacityEntry(6)};
constexpr SVCapacityEntry kAudioCapacityCpp[] = {PSCapacityEntry(33), PSCapacityEntry(38)};

constexpr PSCodecTable kCodecs = {
    PSListOf(kVideoTypes),    PSListOf(kAudioTypes),    PSListOf(kVideoSupported),   PSListOf(kAudioSupported),
    PSListOf(kVideoCapacity), PSListOf(kAudioCapacity), PSListOf(kVideoCapacityCpp), PSListOf(kAudioCapacityCpp),
};

}  // namespace

CStdsPsPacket::CStdsPsPacket() : CPSPackaging(kCodecs) {}

}  // namespace Sorvane
}  // namespace Tavemo
