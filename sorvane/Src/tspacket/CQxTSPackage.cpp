#include "tspacket/CQxTSPackage.h"

#include <iterator>

#include "tspacket/TSCodecLists.h"

namespace Tavemo {
namespace Sorvane {

namespace {

const int32_t kVideo[] = {4, 2, 8, 1, 12, 9};
const int32_t kAudio[] = {26, 31, 14, 22};
const SVCapacityEntry kVideoCapacity[] = {SV_CAPACITY(4), SV_CAPACITY(1), SV_CAPACITY(12), SV_CAPACITY(9)};
const SVCapacityEntry kAudioCapacity[] = {SV_CAPACITY(14), SV_CAPACITY(22), SV_CAPACITY(26), SV_CAPACITY(31)};
const SVCapacityEntry kVideoCapacityCpp[] = {SV_CAPACITY(2), SV_CAPACITY(1), SV_CAPACITY(5), SV_CAPACITY(6)};
const SVCapacityEntry kAudioCapacityCpp[] = {SV_CAPACITY(28), SV_CAPACITY(31), SV_CAPACITY(33), SV_CAPACITY(38)};

const TSCodecLists kLists = {kVideo,           std::size(kVideo),         kAudio,
                             std::size(kAudio), kVideoCapacity,           SV_COUNT(kVideoCapacity),
                             kAudioCapacity,   SV_COUNT(kAudioCapacity),  kVideoCapacityCpp,
                             SV_COUNT(kVideoCapacityCpp), kAudioCapacityCpp, SV_COUNT(kAudioCapacityCpp)};

}  // namespace

bool CQxTSPackage::IsSupported(const SVFrameInfo* frame) { return IsSupportedBy(kLists, frame); }

int CQxTSPackage::GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return CapacityOf(kLists, false, type, list, count);
}

int CQxTSPackage::GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return CapacityOf(kLists, true, type, list, count);
}

int64_t CQxTSPackage::Packet_Audio_PES(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame)
{
    // private_stream_1, without data_alignment_indicator
    return PackPes(dst, dstLen, 0xBD, 0x80, false, frame, false);
}

}  // namespace Sorvane
}  // namespace Tavemo
