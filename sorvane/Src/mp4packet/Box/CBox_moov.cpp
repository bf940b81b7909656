#include "mp4packet/Box/CBox_moov.h"

#include <algorithm>

#include "SVLog.h"
#include "mp4packet/Box/CBox_mvhd.h"
#include "mp4packet/Box/CBox_trak.h"

namespace Tavemo {
namespace Sorvane {

CBox_moov::CBox_moov(int mode)
    : CBox(kBoxMoov, mode),
      m_mvhd(MakeBox<CBox_mvhd>(mode)),
      m_video(MakeBox<CBox_trak>(mode)),
      m_extension(MakeBox<CBox_trak>(mode))
{
    UpdateSize();
}

CBox_moov::~CBox_moov() = default;

CBox_trak* CBox_moov::CurrentAudio() const
{
    if (m_currentAudio < 0 || m_currentAudio >= static_cast<int>(m_audio.size()))
        return nullptr;
    return m_audio[static_cast<size_t>(m_currentAudio)].get();
}

std::vector<CBox_trak*> CBox_moov::StartedTracks() const
{
    std::vector<CBox_trak*> tracks;
    if (m_video && m_video->IsReady())
        tracks.push_back(m_video.get());
    for (const auto& audio : m_audio)
        if (audio && audio->IsReady())
            tracks.push_back(audio.get());
    if (m_extension && m_extension->IsReady())
        tracks.push_back(m_extension.get());
    return tracks;
}

void CBox_moov::Init(int trackType, const void* info)
{
    if (!info)
        return;
    CBox_trak* track = nullptr;
    if (trackType == kTrackVideo)
        track = m_video.get();
    else if (trackType == kTrackAudio)
        track = CurrentAudio();
    else if (trackType == kTrackExtension)
        track = m_extension.get();
    if (track)
        track->Init(trackType, info);
    UpdateSize();
}

bool CBox_moov::AddSample(int trackType, SampleInfo* sample)
{
    CBox_trak* track = nullptr;
    if (trackType == kTrackVideo)
        track = m_video.get();
    else if (trackType == kTrackAudio)
        track = CurrentAudio();
    else if (trackType == kTrackExtension)
        track = m_extension.get();
    // No UpdateSize per sample: it walks the whole tree, and no size or
    // duration is read before the box is serialised, which updates them all
    // first. The movie duration keeps the largest track duration an update
    // saw; track durations only grow, so that last update finds the same one.
    return track && track->AddSample(trackType, sample);
}

bool CBox_moov::AllocAudioTracks(unsigned count)
{
    if (!m_audio.empty())
        return true;
    unsigned n = count ? count : 1;
    std::vector<std::unique_ptr<CBox_trak>> tracks;
    try {
        tracks.reserve(n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (unsigned i = 0; i < n; ++i) {
        tracks.push_back(MakeBox<CBox_trak>(m_mode));
        if (!tracks.back())
            return false;
    }
    m_audio = std::move(tracks);
    return true;
}

void CBox_moov::SelectAudioTrack(int index)
{
    if (index < 0 || m_audio.empty())
        return;
    m_currentAudio = index < static_cast<int>(m_audio.size()) ? index : -1;
}

bool CBox_moov::IsAudioTrackReady() const
{
    CBox_trak* track = CurrentAudio();
    return track && track->IsReady();
}

int32_t CBox_moov::AudioTrackCodec() const
{
    CBox_trak* track = CurrentAudio();
    return track && track->IsReady() ? track->Codec() : 0;
}

void CBox_moov::NoteAudioPadding(uint32_t samples)
{
    if (CBox_trak* track = CurrentAudio())
        track->NotePadding(samples);
}

void CBox_moov::SetCreationTime(uint32_t time)
{
    if (m_mvhd)
        m_mvhd->SetCreationTime(time);
}

void CBox_moov::SetRotation(uint32_t angle)
{
    if (m_video)
        m_video->SetRotation(angle);
}

uint32_t CBox_moov::ContentSize()
{
    uint32_t n = 0;
    uint32_t trackId = 1;
    const std::vector<CBox_trak*> tracks = StartedTracks();
    // The tracks keep the distances their first samples have in the source;
    // the one shown first starts the movie.
    int64_t first = -1;
    for (CBox_trak* track : tracks)
        if (track->FirstPresentationMs() >= 0 && (first < 0 || track->FirstPresentationMs() < first))
            first = track->FirstPresentationMs();
    for (CBox_trak* track : tracks) {
        const int64_t lead = track->FirstPresentationMs() >= 0 ? track->FirstPresentationMs() - first : 0;
        track->SetStartMs(static_cast<uint32_t>(std::min<int64_t>(lead, 0xFFFFFFFFll)));
        track->SetTrackId(trackId++);
        n += track->UpdateSize();
        if (track->Timescale())
            m_movieDuration = std::max(m_movieDuration, track->MovieDurationMs());
    }
    if (m_mvhd) {
        m_mvhd->SetDuration(m_movieDuration);
        m_mvhd->SetNextTrackId(trackId);
    }
    return n + UpdatedSize(m_mvhd.get());
}

uint32_t CBox_moov::WriteData(CSVBuffer& buffer)
{
    uint32_t n = WriteBox(m_mvhd.get(), buffer);
    for (CBox_trak* track : StartedTracks())
        n += WriteBox(track, buffer);
    return n;
}

void CBox_moov::WarnSizeMismatch(uint32_t written) const
{
    SV_LOG_WARN("CBox_moov:WriteData error! %d != %d \n", static_cast<int>(written), static_cast<int>(m_contentSize));
}

}  // namespace Sorvane
}  // namespace Tavemo
