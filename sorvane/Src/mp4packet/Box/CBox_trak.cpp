#include "mp4packet/Box/CBox_trak.h"

#include <algorithm>

#include "mp4packet/Box/CBox_mdhd.h"
#include "mp4packet/Box/CBox_mdia.h"
#include "mp4packet/Box/CBox_tkhd.h"
#include "packaging/AudioTool.h"

namespace Tavemo {
namespace Sorvane {

namespace {
// ADTS header bytes: 7, or 9 when a CRC follows (protection_absent 0).
constexpr uint32_t kAdtsHeader = 7;
constexpr uint32_t kAdtsHeaderWithCrc = 9;
// An edit list box: edts header, elst header, version and flags, entry
// count, then per entry segment duration, media time, rate.
constexpr uint32_t kEditListHead = 8 + 8 + 4 + 4;
constexpr uint32_t kEditEntry = 12;
}  // namespace

CBox_trak::CBox_trak(int mode)
    : CBox(kBoxTrak, mode), m_tkhd(MakeBox<CBox_tkhd>(mode)), m_mdia(MakeBox<CBox_mdia>(mode))
{
    UpdateSize();
}

CBox_trak::~CBox_trak() = default;

void CBox_trak::Init(int trackType, const void* info)
{
    if (!info || m_ready)
        return;
    m_trackType = trackType;
    if (trackType == kTrackVideo)
        m_codec = static_cast<const VideoTrackInfo*>(info)->encodeType;
    else if (trackType == kTrackAudio) {
        m_codec = static_cast<const AudioTrackInfo*>(info)->encodeType;
        m_primingSamples = static_cast<const AudioTrackInfo*>(info)->primingSamples;
    }
    m_timescale = TrackTimescale(trackType, info);
    if (m_tkhd)
        m_tkhd->Init(trackType, info);
    if (m_mdia)
        m_mdia->Init(trackType, info);
    m_ready = true;
    UpdateSize();
}

bool CBox_trak::AddSample(int trackType, SampleInfo* sample)
{
    if (!m_ready || !sample || !m_mdia)
        return false;
    if (m_trackType == kTrackAudio && m_codec == Media::Audio::kAac) {
        // The track stores raw AAC frames; the decoder configuration is in the esds.
        if (sample->size < 2 || !sample->data)
            return false;
        uint32_t header = (sample->data[1] & 1) ? kAdtsHeader : kAdtsHeaderWithCrc;
        if (sample->size <= header)
            return false;
        sample->data += header;
        sample->size -= header;
    }
    if (m_trackType == kTrackVideo && !m_sampleSeen)
        m_firstCompositionOffset = sample->compositionOffset;
    if (!m_sampleSeen)
        m_firstPresentationMs = sample->presentationMs;
    else if (m_trackType == kTrackVideo)
        NoteShownAhead(*sample);
    m_sampleSeen = true;
    return m_mdia->AddSample(trackType, sample);
}

void CBox_trak::NoteShownAhead(const SampleInfo& sample)
{
    // A picture decoded after the first one and shown before it (a muxer
    // that stamped the first picture later than the pictures that follow
    // it): the presentation starts with it. Only a picture decoded before
    // the first one is shown can be, and none is shown before the media's
    // start.
    if (m_firstPresentationMs < 0 || sample.presentationMs < 0 || sample.presentationMs >= m_firstPresentationMs)
        return;
    const int64_t ahead = m_firstPresentationMs - sample.presentationMs;
    const int64_t firstDecoding = m_firstPresentationMs - int64_t(m_firstCompositionOffset);
    const int64_t decoded = sample.presentationMs - int64_t(sample.compositionOffset) - firstDecoding;
    if (ahead <= int64_t(m_firstCompositionOffset) && decoded < int64_t(m_firstCompositionOffset))
        m_shownAheadMs = std::max<uint32_t>(m_shownAheadMs, static_cast<uint32_t>(ahead));
}

int64_t CBox_trak::FirstPresentationMs() const
{
    return m_firstPresentationMs >= 0 ? m_firstPresentationMs - int64_t(m_shownAheadMs) : m_firstPresentationMs;
}

uint32_t CBox_trak::FirstShownMediaTime() const { return m_firstCompositionOffset - m_shownAheadMs; }

bool CBox_trak::HasEditList() const
{
    return (m_trackType == kTrackVideo && FirstShownMediaTime() != 0) ||
           (m_trackType == kTrackAudio && (m_primingSamples != 0 || m_paddingSamples != 0) && m_sampleSeen) ||
           m_startMs != 0;
}

uint32_t CBox_trak::EditCount() const { return m_startMs != 0 ? 2 : 1; }

uint64_t CBox_trak::MediaEditDurationMs() const
{
    if (m_trackType == kTrackAudio && (m_primingSamples != 0 || m_paddingSamples != 0)) {
        // The frames stay whole in the sample table; the edit leaves out the
        // encoder's priming at the start and the padding of its last frames,
        // so that the sound lasts as long as the samples it was given.
        const uint64_t cut = uint64_t(m_primingSamples) + m_paddingSamples;
        const uint64_t rest = m_duration > cut ? m_duration - cut : 0;
        return m_timescale ? rest * 1000 / m_timescale : 0;
    }
    if (m_trackType == kTrackVideo && FirstShownMediaTime() != 0) {
        // Video media time counts milliseconds, as the movie does.
        const uint64_t end = m_mdia ? m_mdia->PresentationEnd() : 0;
        return end > FirstShownMediaTime() ? end - FirstShownMediaTime() : 0;
    }
    return DurationMs();
}

uint32_t CBox_trak::MediaEditTime() const
{
    if (m_trackType == kTrackAudio)
        return m_primingSamples;
    if (m_trackType == kTrackVideo)
        return FirstShownMediaTime();
    return 0;
}

uint64_t CBox_trak::MovieDurationMs() const
{
    // What the edit list presents, not the media's length: an encoder's
    // priming samples are left out of it.
    return m_startMs + (HasEditList() ? MediaEditDurationMs() : DurationMs());
}

void CBox_trak::SetRotation(uint32_t angle)
{
    if (m_tkhd)
        m_tkhd->SetRotation(angle);
}

void CBox_trak::SetTrackId(uint32_t id)
{
    if (m_tkhd)
        m_tkhd->SetTrackId(id);
}

uint64_t CBox_trak::DurationMs() const
{
    if (!m_timescale)
        return 0;
    return static_cast<uint64_t>(static_cast<double>(m_duration) / m_timescale * 1000.0);
}

uint32_t CBox_trak::ContentSize()
{
    uint32_t mdia = UpdatedSize(m_mdia.get());
    m_duration = m_mdia ? m_mdia->Duration() : 0;
    if (m_tkhd && m_timescale)
        m_tkhd->SetDuration(MovieDurationMs());
    return UpdatedSize(m_tkhd.get()) + (HasEditList() ? kEditListHead + kEditEntry * EditCount() : 0) + mdia;
}

uint32_t CBox_trak::WriteData(CSVBuffer& buffer)
{
    uint32_t n = WriteBox(m_tkhd.get(), buffer);
    if (HasEditList()) {
        const uint32_t size = kEditListHead + kEditEntry * EditCount();
        n += PutBE32(buffer, size) + PutFourCC(buffer, "edts");
        n += PutBE32(buffer, size - 8) + PutFourCC(buffer, "elst");
        n += PutBE32(buffer, 0) + PutBE32(buffer, EditCount());
        if (m_startMs != 0) {
            // Nothing of this track is shown until the track that starts
            // first has played this long (media time -1: an empty edit).
            n += PutBE32(buffer, m_startMs) + PutBE32(buffer, 0xFFFFFFFFu) + PutBE32(buffer, 0x00010000);
        }
        // The encoder's priming samples are no part of the presentation: it
        // starts at the first sample of the source, and ends at its last.
        // Pictures decoded ahead of
        // the first one shown: the presentation starts at the composition
        // time of the picture shown first. Either lasts to the end of the
        // track.
        n += PutBE32(buffer, static_cast<uint32_t>(MediaEditDurationMs()));
        n += PutBE32(buffer, MediaEditTime());
        n += PutBE32(buffer, 0x00010000);
    }
    return n + WriteBox(m_mdia.get(), buffer);
}

}  // namespace Sorvane
}  // namespace Tavemo
