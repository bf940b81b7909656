#include "tspacket/CStdTSPackage.h"

#include <iterator>

#include "tspacket/TSCodecLists.h"

namespace Tavemo {
namespace Sorvane {

namespace {

const int32_t kVideo[] = {4, 2, 8, 1, 12, 9};
const int32_t kAudio[] = {26, 31};
const SVCapacityEntry kVideoCapacity[] = {SV_CAPACITY(4), SV_CAPACITY(12), SV_CAPACITY(1)};
const SVCapacityEntry kAudioCapacity[] = {SV_CAPACITY(26), SV_CAPACITY(31)};
const SVCapacityEntry kVideoCapacityCpp[] = {SV_CAPACITY(2), SV_CAPACITY(5), SV_CAPACITY(1)};
const SVCapacityEntry kAudioCapacityCpp[] = {SV_CAPACITY(33), SV_CAPACITY(38)};

const TSCodecLists kLists = {kVideo,           std::size(kVideo),         kAudio,
                             std::size(kAudio), kVideoCapacity,           SV_COUNT(kVideoCapacity),
                             kAudioCapacity,   SV_COUNT(kAudioCapacity),  kVideoCapacityCpp,
                             SV_COUNT(kVideoCapacityCpp), kAudioCapacityCpp, SV_COUNT(kAudioCapacityCpp)};

}  // namespace

CStdTSPackage::CStdTSPackage() : CListedTSPackage(kLists) {}

}  // namespace Sorvane
}  // namespace Tavemo
