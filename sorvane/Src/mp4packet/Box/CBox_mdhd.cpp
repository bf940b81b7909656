#include "mp4packet/Box/CBox_mdhd.h"

#include "SVTime.h"

namespace Tavemo {
namespace Sorvane {

namespace {
// "und" as three 5-bit letters (each minus 0x60).
constexpr uint32_t kLanguageUnd = 0x55C4;
}  // namespace

uint32_t TrackTimescale(int trackType, const void* info)
{
    if (trackType == kTrackAudio)
        return info ? static_cast<const AudioTrackInfo*>(info)->sampleRate : 0;
    // Extension samples carry no timing of their own; a timescale of 0 is not
    // a valid media header, so they share the movie's millisecond scale.
    return 1000;
}

CBox_mdhd::CBox_mdhd(int mode)
    : CBox(kBoxMdhd, mode), m_creationTime(CurrentTime1904()), m_modificationTime(m_creationTime)
{
    UpdateSize();
}

void CBox_mdhd::Init(int trackType, const void* info)
{
    m_timescale = TrackTimescale(trackType, info);
    UpdateSize();
}

bool CBox_mdhd::NeedsVersion1() const
{
    return m_creationTime > 0xFFFFFFFFull || m_modificationTime > 0xFFFFFFFFull || m_duration > 0xFFFFFFFFull;
}

uint32_t CBox_mdhd::ContentSize() { return NeedsVersion1() ? 36 : 24; }

uint32_t CBox_mdhd::WriteData(CSVBuffer& buffer)
{
    uint32_t n = 0;
    if (NeedsVersion1()) {
        n += PutBE32(buffer, 0x01000000);
        n += PutBE64(buffer, m_creationTime) + PutBE64(buffer, m_modificationTime);
        n += PutBE32(buffer, m_timescale) + PutBE64(buffer, m_duration);
    } else {
        n += PutBE32(buffer, 0);
        n += PutBE32(buffer, static_cast<uint32_t>(m_creationTime));
        n += PutBE32(buffer, static_cast<uint32_t>(m_modificationTime));
        n += PutBE32(buffer, m_timescale) + PutBE32(buffer, static_cast<uint32_t>(m_duration));
    }
    n += PutBE16(buffer, kLanguageUnd) + PutBE16(buffer, 0);
    return n;
}

}  // namespace Sorvane
}  // namespace Tavemo
