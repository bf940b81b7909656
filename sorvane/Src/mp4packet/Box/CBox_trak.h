// One track: header and media. Timescale 1000 for video and extension data,
// the sample rate for audio; the track duration is the sum of its sample
// durations.
#pragma once

#include <memory>

#include "mp4packet/Box/CBox.h"

namespace Tavemo {
namespace Sorvane {

class CBox_tkhd;
class CBox_mdia;

class CBox_trak : public CBox {
public:
    explicit CBox_trak(int mode);
    ~CBox_trak() override;

    void Init(int trackType, const void* info) override;
    // False before Init and when the sample could not be recorded.
    bool AddSample(int trackType, SampleInfo* sample) override;
    void SetRotation(uint32_t angle);
    void SetTrackId(uint32_t id);

    int32_t Codec() const { return m_codec; }
    uint32_t Timescale() const { return m_timescale; }
    // Duration in the media timescale, as of the last UpdateSize.
    uint64_t Duration() const { return m_duration; }
    // The same in milliseconds, truncated.
    uint64_t DurationMs() const;
    // Source time (ms) of the first sample's presentation (of video, of the
    // picture shown first); -1 when not known.
    int64_t FirstPresentationMs() const;
    // Movie time (ms) at which the track's presentation begins: an empty edit
    // holds it back that long behind the track that starts first.
    void SetStartMs(uint32_t ms) { m_startMs = ms; }
    // The track's presentation in the movie (its edits), its start included, in ms.
    uint64_t MovieDurationMs() const;
    // Audio: the samples of the frame just added that only pad it. Padding
    // ends the presentation only where nothing but padding follows it.
    void NotePadding(uint32_t samples) { m_paddingSamples = samples == 0 ? 0 : m_paddingSamples + samples; }

protected:
    bool HasEditList() const;
    // Edits of the list: the empty one of the start and the media one.
    uint32_t EditCount() const;
    // Movie duration (ms) of the media edit and the media time it starts at.
    uint64_t MediaEditDurationMs() const;
    uint32_t MediaEditTime() const;
    // Video: a picture decoded after the first one and shown before it.
    void NoteShownAhead(const SampleInfo& sample);
    // Video: composition time (media timescale) of the picture shown first.
    uint32_t FirstShownMediaTime() const;
    uint32_t ContentSize() override;
    uint32_t WriteData(CSVBuffer& buffer) override;
    const char* SizeWarning() const override { return "CBox_trak:WriteData error!\n"; }

private:
    int m_trackType = 0;
    int32_t m_codec = 0;
    uint32_t m_timescale = 0;
    uint64_t m_duration = 0;
    // Video: the first sample's composition offset (media timescale); an
    // edit list starts the presentation there when it is not 0.
    uint32_t m_firstCompositionOffset = 0;
    // Video: how much earlier than the first picture the picture shown first
    // is shown (ms).
    uint32_t m_shownAheadMs = 0;
    uint32_t m_primingSamples = 0;
    uint32_t m_paddingSamples = 0;  // at the track's end
    bool m_sampleSeen = false;
    int64_t m_firstPresentationMs = -1;
    uint32_t m_startMs = 0;
    std::unique_ptr<CBox_tkhd> m_tkhd;
    std::unique_ptr<CBox_mdia> m_mdia;
};

}  // namespace Sorvane
}  // namespace Tavemo
