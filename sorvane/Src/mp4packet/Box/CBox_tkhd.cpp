/*
 * Turns a track's description into the MP4 track header, holding volume, matrix and display size
 * in their fixed-point file form. Init fills the fields from the track info, and the owning track
 * sets the duration during its own size pass, before it asks for this box's size. That order
 * matters because a large duration switches the box to version 1, which is longer.
 */
#include "mp4packet/Box/CBox_tkhd.h"

#include <cmath>

#include "SVTime.h"

namespace Tavemo {
namespace Sorvane {

namespace {

// Track enabled, in movie, in preview, in poster.
constexpr uint32_t kTrackFlagsShown = 15;
constexpr uint32_t kVolumeOne = 0x0100;
constexpr double kPi = 3.14159265358979323846;

// 16.16 display width of a picture `width` wide whose pixels are W:H.
uint32_t DisplayWidth(uint32_t width, uint32_t aspectWidth, uint32_t aspectHeight)
{
    // An unknown ratio counts as square pixels; a width of 65536 or more does not fit 16.16 and
    // gives 0.
    if (aspectWidth == 0 || aspectHeight == 0)
        return width < 65536 ? width << 16 : 0;
    // The product can need 80 bits; adding half the divisor rounds to nearest. 720 pixels at 16:15
    // give 768, stored as 50331648.
    unsigned __int128 v = static_cast<unsigned __int128>(width) * aspectWidth * 65536u + aspectHeight / 2;
    v /= aspectHeight;
    return v > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(v);
}

}  // namespace

CBox_tkhd::CBox_tkhd(int mode) : CBox(kBoxTkhd, mode) { UpdateSize(); }

void CBox_tkhd::Init(int trackType, const void* info)
{
    m_flags = trackType == kTrackVideo || trackType == kTrackAudio ? kTrackFlagsShown : 0;
    m_creationTime = m_modificationTime = CurrentTime1904();
    m_volume = trackType == kTrackAudio ? kVolumeOne : 0;
    if (trackType == kTrackVideo && info) {
        const auto* video = static_cast<const VideoTrackInfo*>(info);
        m_width = DisplayWidth(video->width, video->aspectWidth, video->aspectHeight);
        m_height = video->height < 65536 ? video->height << 16 : 0;
    }
    UpdateSize();
}

// Replaces any earlier rotation. At 90 degrees the cosine truncates to 0, so a and d are 0, b is
// 65536 and c is -65536.
void CBox_tkhd::SetRotation(uint32_t angle)
{
    double r = angle * kPi / 180.0;
    int32_t cosine = static_cast<int32_t>(65536.0 * std::cos(r));
    int32_t sine = static_cast<int32_t>(65536.0 * std::sin(r));
    m_matrix = Mp4Matrix();
    m_matrix.v[0] = cosine;   // a
    m_matrix.v[1] = sine;     // b
    m_matrix.v[3] = static_cast<int32_t>(-65536.0 * std::sin(r));  // c
    m_matrix.v[4] = cosine;   // d
}

bool CBox_tkhd::NeedsVersion1() const
{
    return m_creationTime > 0xFFFFFFFFull || m_modificationTime > 0xFFFFFFFFull || m_duration > 0xFFFFFFFFull;
}

// 60 common bytes follow 24 in version 0 or 36 in version 1; WriteData branches on the same test,
// so both agree.
uint32_t CBox_tkhd::ContentSize() { return NeedsVersion1() ? 96 : 84; }

uint32_t CBox_tkhd::WriteData(CSVBuffer& buffer)
{
    uint32_t n = 0;
    if (NeedsVersion1()) {
        n += PutBE32(buffer, 0x01000000u | m_flags);
        n += PutBE64(buffer, m_creationTime) + PutBE64(buffer, m_modificationTime);
        n += PutBE32(buffer, m_trackId) + PutBE32(buffer, 0) + PutBE64(buffer, m_duration);
    } else {
        n += PutBE32(buffer, m_flags);
        n += PutBE32(buffer, static_cast<uint32_t>(m_creationTime));
        n += PutBE32(buffer, static_cast<uint32_t>(m_modificationTime));
        n += PutBE32(buffer, m_trackId) + PutBE32(buffer, 0);
        n += PutBE32(buffer, static_cast<uint32_t>(m_duration));
    }
    n += PutZeros(buffer, 8);
    n += PutBE16(buffer, 0) + PutBE16(buffer, 0);  // layer, alternate_group
    n += PutBE16(buffer, m_volume) + PutBE16(buffer, 0);
    n += PutMatrix(buffer, m_matrix);
    n += PutBE32(buffer, m_width) + PutBE32(buffer, m_height);
    return n;
}

}  // namespace Sorvane
}  // namespace Tavemo
