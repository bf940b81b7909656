#include "mp4packet/Box/CBox_avcC.h"

#include "packaging/AvcConvert.h"

namespace Tavemo {
namespace Sorvane {

namespace {
// Main profile, level 3.0: what the record announces without an SPS.
constexpr uint8_t kDefaultProfile = 77;
constexpr uint8_t kDefaultCompatibility = 64;
constexpr uint8_t kDefaultLevel = 30;
// reserved bits, lengthSizeMinusOne 3 (4-byte NAL lengths).
constexpr uint8_t kLengthSize4 = 0xFF;
// reserved bits in front of numOfSequenceParameterSets.
constexpr uint8_t kSpsCountBits = 0xE0;

uint32_t Extracted(uint32_t result) { return result == kToolError ? 0 : result; }
}  // namespace

void CBox_avcC::Init(int trackType, const void* info)
{
    if (trackType != kTrackVideo || !info || m_ready)
        return;
    const auto* video = static_cast<const VideoTrackInfo*>(info);
    m_spsLength = Extracted(AvcExtractSps(video->data, video->size, m_sps, sizeof m_sps));
    m_ppsLength = Extracted(AvcExtractPps(video->data, video->size, m_pps, sizeof m_pps));
    m_ready = true;
    UpdateSize();
}

uint32_t CBox_avcC::WriteData(CSVBuffer& buffer)
{
    uint32_t n = PutU8(buffer, 1);
    n += PutU8(buffer, m_spsLength > 1 ? m_sps[1] : kDefaultProfile);
    n += PutU8(buffer, m_spsLength > 2 ? m_sps[2] : kDefaultCompatibility);
    n += PutU8(buffer, m_spsLength > 3 ? m_sps[3] : kDefaultLevel);
    n += PutU8(buffer, kLengthSize4);
    n += PutU8(buffer, kSpsCountBits | (m_spsLength ? 1 : 0));
    n += PutBE16(buffer, m_spsLength) + PutBytes(buffer, m_sps, m_spsLength);
    n += PutU8(buffer, m_ppsLength ? 1 : 0);
    n += PutBE16(buffer, m_ppsLength) + PutBytes(buffer, m_pps, m_ppsLength);
    return n;
}

}  // namespace Sorvane
}  // namespace Tavemo
