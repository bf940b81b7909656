/*
 * Writes the 28 fixed bytes of a sound sample entry and leaves the rest to derived classes through
 * virtual hooks. Init takes the audio parameters once, and later calls change nothing.
 */
#include "mp4packet/Box/CSoundSampleEntry.h"

namespace Tavemo {
namespace Sorvane {

CSoundSampleEntry::CSoundSampleEntry(int type, int mode, uint32_t defaultChannels)
    : CBox(type, mode), m_channels(defaultChannels)
{
    UpdateSize();
}

void CSoundSampleEntry::Init(int trackType, const void* info)
{
    if (trackType != kTrackAudio || !info || m_ready)
        return;
    const auto* audio = static_cast<const AudioTrackInfo*>(info);
    // A count or width the source did not state keeps the entry's default.
    if (audio->channels)
        m_channels = audio->channels;
    if (audio->bitsPerSample)
        m_sampleSize = audio->bitsPerSample;
    m_sampleRate = audio->sampleRate;
    // Children must exist before UpdateSize below, or their bytes would be left out of the size.
    InitExtra(trackType, info);
    m_ready = true;
    UpdateSize();
}

uint32_t CSoundSampleEntry::WriteData(CSVBuffer& buffer)
{
    uint32_t n = PutZeros(buffer, 6) + PutBE16(buffer, 1);  // data_reference_index 1
    n += PutBE16(buffer, Version()) + PutBE16(buffer, 0) + PutBE32(buffer, 0);  // revision, vendor
    n += PutBE16(buffer, m_channels) + PutBE16(buffer, m_sampleSize);
    n += PutBE16(buffer, CompressionId()) + PutBE16(buffer, 0);  // packet size
    // The rate is the integer half of the field: 44100 (0xAC44) is written as 0xAC440000.
    n += PutBE32(buffer, (m_sampleRate & 0xFFFF) << 16);        // 16.16
    return n + WriteExtra(buffer);
}

}  // namespace Sorvane
}  // namespace Tavemo
