// Movie box: the movie header and the tracks, in writing order the video
// track, each started audio track and the extension data track. Tracks that
// never started are neither written nor counted. Track IDs are given in that
// order from 1, so that every track has its own.
#pragma once

#include <memory>
#include <vector>

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_mvhd;
class CBox_trak;

class CBox_moov : public CBox {
public:
    explicit CBox_moov(int mode);
    ~CBox_moov() override;

    // Routes by track type: video, the current audio track, extension data.
    void Init(int trackType, const void* info) override;
    bool AddSample(int trackType, SampleInfo* sample) override;

    // Creates `count` audio tracks (one for 0); false when they cannot be
    // allocated. Tracks made once stay; a later call changes nothing.
    bool AllocAudioTracks(unsigned count);
    unsigned AudioTrackCount() const { return static_cast<unsigned>(m_audio.size()); }
    // Makes track `index` current; a negative index changes nothing, one past
    // the tracks selects none.
    void SelectAudioTrack(int index);
    bool IsAudioTrackReady() const;
    // Codec of the current audio track (0 when none is selected or started).
    int32_t AudioTrackCodec() const;
    // The current audio track's padding of the frame just added.
    void NoteAudioPadding(uint32_t samples);
    // `time` in seconds since 1970.
    void SetCreationTime(uint32_t time);
    void SetRotation(uint32_t angle);
    // Movie duration in milliseconds, as of the last UpdateSize.
    uint64_t DurationMs() const { return m_movieDuration; }

protected:
    uint32_t ContentSize() override;
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_moov:WriteData error!"; }
    void WarnSizeMismatch(uint32_t written) const override;

private:
    CBox_trak* CurrentAudio() const;
    // The started tracks in writing order.
    std::vector<CBox_trak*> StartedTracks() const;

    std::unique_ptr<CBox_mvhd> m_mvhd;
    std::unique_ptr<CBox_trak> m_video;
    std::vector<std::unique_ptr<CBox_trak>> m_audio;
    std::unique_ptr<CBox_trak> m_extension;
    int m_currentAudio = -1;
    uint64_t m_movieDuration = 0;
};

}  // namespace Sorvane
}  // namespace Tavemo
