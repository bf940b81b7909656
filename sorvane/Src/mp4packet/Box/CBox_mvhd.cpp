#include "mp4packet/Box/CBox_mvhd.h"

#include "SVTime.h"

namespace Tavemo {
namespace Sorvane {

namespace {
// Seconds from 1904-01-01, the MP4 epoch, to 1970-01-01.
constexpr uint64_t kSeconds1904To1970 = 2082844800u;
constexpr uint32_t kRateOne = 0x00010000;
constexpr uint32_t kVolumeOne = 0x0100;
}  // namespace

uint32_t PutMatrix(CSVBuffer& buffer, const Mp4Matrix& matrix)
{
    uint32_t n = 0;
    for (int32_t v : matrix.v)
        n += PutBE32(buffer, static_cast<uint32_t>(v));
    return n;
}

CBox_mvhd::CBox_mvhd(int mode)
    : CBox(kBoxMvhd, mode), m_creationTime(CurrentTime1904()), m_modificationTime(m_creationTime)
{
    UpdateSize();
}

void CBox_mvhd::SetCreationTime(uint32_t time) { m_creationTime = time + kSeconds1904To1970; }

bool CBox_mvhd::NeedsVersion1() const
{
    return m_creationTime > 0xFFFFFFFFull || m_modificationTime > 0xFFFFFFFFull || m_duration > 0xFFFFFFFFull;
}

uint32_t CBox_mvhd::ContentSize() { return NeedsVersion1() ? 112 : 100; }

uint32_t CBox_mvhd::WriteData(CSVBuffer& buffer)
{
    uint32_t n = 0;
    if (NeedsVersion1()) {
        n += PutBE32(buffer, 0x01000000);  // version 1, flags 0
        n += PutBE64(buffer, m_creationTime) + PutBE64(buffer, m_modificationTime);
        n += PutBE32(buffer, kTimescale) + PutBE64(buffer, m_duration);
    } else {
        n += PutBE32(buffer, 0);
        n += PutBE32(buffer, static_cast<uint32_t>(m_creationTime));
        n += PutBE32(buffer, static_cast<uint32_t>(m_modificationTime));
        n += PutBE32(buffer, kTimescale) + PutBE32(buffer, static_cast<uint32_t>(m_duration));
    }
    n += PutBE32(buffer, kRateOne) + PutBE16(buffer, kVolumeOne) + PutZeros(buffer, 10);
    n += PutMatrix(buffer, Mp4Matrix());
    n += PutZeros(buffer, 24);  // pre_defined
    n += PutBE32(buffer, m_nextTrackId);
    return n;
}

}  // namespace Sorvane
}  // namespace Tavemo
