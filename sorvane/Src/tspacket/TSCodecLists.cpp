#include "tspacket/TSCodecLists.h"

#include <iterator>

#include "tspacket/CTSPackageBase.h"

namespace Tavemo {
namespace Sorvane {

namespace {

const int32_t kG711Video[] = {4, 2, 8, 1, 12, 9};
const int32_t kG711Audio[] = {26, 31, 14, 22};
const SVCapacityEntry kG711VideoCapacity[] = {SV_CAPACITY(4), SV_CAPACITY(1), SV_CAPACITY(12), SV_CAPACITY(9)};
const SVCapacityEntry kG711AudioCapacity[] = {SV_CAPACITY(14), SV_CAPACITY(22), SV_CAPACITY(26), SV_CAPACITY(31)};
const SVCapacityEntry kG711VideoCapacityCpp[] = {SV_CAPACITY(2), SV_CAPACITY(1), SV_CAPACITY(5), SV_CAPACITY(6)};
const SVCapacityEntry kG711AudioCapacityCpp[] = {SV_CAPACITY(28), SV_CAPACITY(31), SV_CAPACITY(33), SV_CAPACITY(38)};

}  // namespace

const TSCodecLists kG711TsCodecLists = {
    kG711Video,         std::size(kG711Video),           kG711Audio,
    std::size(kG711Audio), kG711VideoCapacity,           SV_COUNT(kG711VideoCapacity),
    kG711AudioCapacity, SV_COUNT(kG711AudioCapacity),    kG711VideoCapacityCpp,
    SV_COUNT(kG711VideoCapacityCpp), kG711AudioCapacityCpp, SV_COUNT(kG711AudioCapacityCpp)};

bool IsSupportedBy(const TSCodecLists& lists, const SVFrameInfo* frame)
{
    return TakesCodec(frame, lists.videoSupported, lists.videoSupportedCount, lists.audioSupported,
                      lists.audioSupportedCount);
}

int CapacityOf(const TSCodecLists& lists, bool componentCodes, int32_t type, const SVCapacityEntry** list,
               int32_t* count)
{
    if (componentCodes)
        return AnswerCapacity(type, lists.videoCapacityCpp, lists.videoCapacityCppCount, lists.audioCapacityCpp,
                              lists.audioCapacityCppCount, list, count);
    return AnswerCapacity(type, lists.videoCapacity, lists.videoCapacityCount, lists.audioCapacity,
                          lists.audioCapacityCount, list, count);
}

}  // namespace Sorvane
}  // namespace Tavemo
