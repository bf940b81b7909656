#include "FileAnalzyer/MP4/MoovBox.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "FileAnalzyer/FrontEndLog.h"
#include "LQHelpers.h"
#include "LQErrorCode.h"

namespace Tavemo {
namespace Lindqual {

int CMoovBox::Init(const uint8_t* box, int length)
{
    if (box == nullptr || length < 8) {
        FRONT_WARN("Moov has no enough data! ");
        return LQ_BAD_PARAMETER;
    }
    if (Mp4Be32(box + 4) != Mp4Tag("moov")) {
        FRONT_WARN("moov box has a error tag! %x", Mp4Be32(box + 4));
        return LQ_BAD_PARAMETER;
    }
    const int mvhd = FindFourCC(Mp4Tag("mvhd"), box + 8, length - 8);
    if (mvhd < 0) {
        FRONT_WARN("No mvhd Box! ");
        return LQ_BAD_PARAMETER;
    }
    int pos = 8 + mvhd;
    if (pos >= length) {
        FRONT_WARN("moov box has a error tag! mvhd out memory.");
        return LQ_BAD_PARAMETER;
    }
    const int used = ParseMvhd(box + pos, length - pos);
    pos += used > 0 ? used : 8;
    if (pos >= length) {
        FRONT_WARN("moov box has a error tag! mvhd out memory.");
        return LQ_BAD_PARAMETER;
    }
    const int trak = FindFourCC(Mp4Tag("trak"), box + pos, length - pos);
    if (trak < 0) {
        FRONT_WARN("No track Box! ");
        return LQ_BAD_PARAMETER;
    }
    if (pos + trak >= length) {
        FRONT_WARN("moov box has a error tag! no track data.");
        return LQ_BAD_PARAMETER;
    }
    ParseTracks(box + pos + trak, length - pos - trak);
    // Edit lists and negative composition offsets can put the first
    // decoding times before 0, which no time of a frame record goes below:
    // the whole movie then moves later together, so that the earliest one
    // is 0 and the tracks keep their places to each other.
    int64_t earliest = 0;
    for (const CTrackBox* track : {m_video.get(), m_audio1.get(), m_audio2.get()})
        if (track != nullptr)
            earliest = std::min(earliest, track->FirstDecodeTime());
    for (CTrackBox* track : {m_video.get(), m_audio1.get(), m_audio2.get()})
        if (track != nullptr)
            track->MoveLater(-earliest);
    return 0;
}

int CMoovBox::ParseMvhd(const uint8_t* p, int length)
{
    // Version 1 (64-bit times) is 12 bytes longer than version 0; the
    // fields after the times are the same in both.
    if (length < 108 || (p[8] == 1 && length < 120)) {
        FRONT_WARN("Mvhd has no enough data! ");
        return 0;
    }
    const Mp4HeaderTimes times = ReadMp4HeaderTimes(p);
    m_creationTime = times.creationTime;
    m_timescale = times.timescale;
    m_duration = times.duration;
    // Rate, volume, reserved bytes, matrix and pre-defined words come first.
    m_nextTrackId = Mp4Be32(p + times.fieldsEnd + 76);
    m_trackLimit = m_nextTrackId == 0 ? 0 : static_cast<int>(std::min<uint32_t>(m_nextTrackId - 1, 1024));
    return static_cast<int>(std::min<uint32_t>(Mp4Be32(p), static_cast<uint32_t>(length)));
}

int CMoovBox::ParseTracks(const uint8_t* p, int length)
{
    int pos = 0;
    int tried = 0;
    int kept = 0;
    while (tried < m_trackLimit && pos < length) {
        const int at = FindFourCC(Mp4Tag("trak"), p + pos, length - pos);
        if (at < 0)
            break;
        ++tried;
        std::unique_ptr<CTrackBox> track(new (std::nothrow) CTrackBox(m_fileLength));
        if (!track)
            break;
        track->SetMovieTimescale(m_timescale);
        if (pos + at >= length) {
            FRONT_WARN("TrackData maybe wrong!trackType:%d", track->GetTrackType());
            break;
        }
        const int used = track->Parse(p + pos + at, length - pos - at);
        const int type = track->GetTrackType();
        const int frames = track->GetFrameCount();
        bool keep = true;
        if (type == CTrackBox::TRACK_VIDEO && !m_video) {
            m_video = std::move(track);
        } else if (type == CTrackBox::TRACK_AUDIO && !m_audio1) {
            m_audio1 = std::move(track);
        } else if (type == CTrackBox::TRACK_AUDIO && !m_audio2) {
            m_audio2 = std::move(track);
        } else {
            // A second video track, a third audio track, hint and other tracks.
            FRONT_WARN("trackType %d repeated!", type);
            keep = false;
        }
        if (keep) {
            ++kept;
            m_totalFrames = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(m_totalFrames) + frames, INT32_MAX - 1));
        }
        // A track that could not be parsed is stepped over by its header.
        pos += at + (used > 0 ? used : 8);
    }
    m_trackLimit = kept;
    return pos;
}

int CMoovBox::GetFileInfo(LQFileStatistics* stats)
{
    if (stats == nullptr)
        return -1;
    std::memset(stats, 0, sizeof *stats);
    stats->createTime = static_cast<uint32_t>(std::min<uint64_t>(m_creationTime, UINT32_MAX));
    if (m_timescale != 0) {
        stats->duration = static_cast<uint32_t>(std::min<uint64_t>(m_duration / m_timescale, UINT32_MAX));
        if (stats->duration == 0 && m_duration >= 1 && m_duration <= 999)
            stats->duration = 1;
    }
    const int64_t video = m_video ? m_video->GetFrameCount() : 0;
    const int64_t audio = (m_audio1 ? m_audio1->GetFrameCount() : 0) + (m_audio2 ? m_audio2->GetFrameCount() : 0);
    stats->videoFrameCount = static_cast<uint32_t>(video);
    stats->audioFrameCount = static_cast<uint32_t>(audio);
    stats->frameCount = static_cast<uint32_t>(std::min<int64_t>(video + audio, m_totalFrames));
    const int64_t videoLargest = m_video ? m_video->GetLargestFrame() : 0;
    const int64_t audioLargest =
        (m_audio1 ? m_audio1->GetLargestFrame() : 0) + (m_audio2 ? m_audio2->GetLargestFrame() : 0);
    stats->maxFrameLength = static_cast<uint32_t>(std::min<int64_t>(std::max(videoLargest, audioLargest), UINT32_MAX));
    if (stats->frameCount == 0) {
        FRONT_INFO("CMoovBox::GetFileInfo get 0 frame");
        return LQ_BAD_PARAMETER;
    }
    return 0;
}

int CMoovBox::GetCodecInfo(int kind, const uint8_t** data, int* length)
{
    CTrackBox* track = nullptr;
    if (kind == 0) {
        track = m_video.get();
    } else if (kind == 1 && m_audio1) {
        if (m_audioSelector == 1) {
            if (!m_audio2)
                return 0;
            track = m_audio2.get();
        } else {
            track = m_audio1.get();
        }
    }
    if (track == nullptr) {
        FRONT_WARN("CMoovBox::GetCodecInfo type invailed %d", kind);
        return 17;
    }
    *data = track->CodecData();
    *length = track->CodecLength();
    return 0;
}

int CMoovBox::GetAudioCodecInfo(int track, const uint8_t** data, int* length)
{
    CTrackBox* t = track == 1 ? m_audio2.get() : m_audio1.get();
    if (t == nullptr)
        return 17;
    *data = t->CodecData();
    *length = t->CodecLength();
    return 0;
}

LQAnnouncedStreams CMoovBox::Announced() const
{
    LQAnnouncedStreams announced{};
    if (m_video) {
        announced.videoPresent = 1;
        announced.videoEncodeType = m_video->EncodeType();
    }
    // A converter that keeps one audio track keeps the one whose frame comes
    // first (GetNextFrame's order: the earlier first sample, the first track
    // on a tie; the second only beside video).
    const CTrackBox* audio = m_audio1.get();
    if (audio && m_video && m_audio2 && m_audio2->GetNextSampleTime() < audio->GetNextSampleTime())
        audio = m_audio2.get();
    if (audio) {
        announced.audioPresent = 1;
        announced.audioEncodeType = audio->EncodeType() == kMpegAudioLayerPending ? 0 : audio->EncodeType();
        announced.audioSamplesPerSec = audio->SamplesPerSec();
        announced.audioChannels = audio->Channels();
    }
    return announced;
}

int CMoovBox::TryTrack(CTrackBox* track, Mp4FrameSlot* slot)
{
    if (track == nullptr)
        return LQ_BAD_PARAMETER;
    std::memset(slot, 0, sizeof *slot);
    const int r = track->GetCurFrame(&slot->frame, &slot->entry);
    if (r != 0)
        std::memset(slot, 0, sizeof *slot);
    return r;
}

int CMoovBox::GetNextFrame(Mp4FrameSlot* slot)
{
    if (slot == nullptr)
        return -1;
    if (m_frameList.capacity() == 0 && m_totalFrames > 0) {
        try {
            // Reserved up front only while that stays modest; beyond it the
            // list grows with the frames really delivered.
            m_frameList.reserve(static_cast<size_t>(std::min(m_totalFrames, 1 << 20)));
        } catch (const std::bad_alloc&) {
            return LQ_OUT_OF_MEMORY;
        }
    }
    CTrackBox* video = m_video.get();
    CTrackBox* a1 = m_audio1.get();
    CTrackBox* a2 = m_audio2.get();
    // The track whose next sample starts first delivers; ties go to video,
    // then the first audio track. A second audio track is used only beside
    // video. A track that has nothing left hands over to the next one in
    // time order, so no track's last frames are lost when another ran out.
    CTrackBox* order[3] = {video, a1, video != nullptr ? a2 : nullptr};
    int64_t times[3];
    for (int i = 0; i < 3; ++i)
        times[i] = order[i] != nullptr ? order[i]->GetNextSampleTime() : 0;
    int rank[3] = {0, 1, 2};
    std::stable_sort(rank, rank + 3, [&](int x, int y) { return times[x] < times[y]; });
    CTrackBox* delivered = nullptr;
    for (int i = 0; i < 3 && delivered == nullptr; ++i) {
        CTrackBox* track = order[rank[i]];
        if (track != nullptr && TryTrack(track, slot) == 0)
            delivered = track;
    }
    if (delivered == nullptr || slot->frame.frameType == FRAME_TYPE_UNKNOWN) {
        slot->frame.validity = 6;
        return LQ_BAD_PARAMETER;
    }
    if (delivered == a1 || delivered == a2) {
        m_audioSelector = delivered == a2 ? 1 : 0;
        // The track a frame came from travels with it, so that a converter
        // keeps to one audio track of a file that has two.
        slot->frame.macurchannel = m_audioSelector;
        slot->frame.matotalchannels = a2 ? 2 : 1;
    }
    try {
        m_frameList.push_back({slot->frame.frameType, slot->frame.sequence, delivered == a2 ? 1 : 0});
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    ++m_delivered;
    const LQDateTime d = Mp4TimeToDate(static_cast<uint32_t>(std::max(0, slot->frame.timestamp) / 1000) + m_creationTime);
    slot->frame.year = d.year;
    slot->frame.month = d.month;
    slot->frame.day = d.day;
    slot->frame.hour = d.hour;
    slot->frame.minute = d.minute;
    slot->frame.second = d.second;
    return 0;
}

int CMoovBox::FrameTypeAt(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_frameList.size())
        return 0;
    return m_frameList[static_cast<size_t>(index)].frameType;
}

int CMoovBox::GetFrameByIndex(int index, Mp4FrameSlot* slot)
{
    if (index < 0 || index >= m_totalFrames || static_cast<size_t>(index) >= m_frameList.size() || slot == nullptr) {
        FRONT_INFO("Index Invailed %d framecount:%d trackIdList:%p", index, m_totalFrames,
                   static_cast<const void*>(m_frameList.data()));
        return 16;
    }
    const ListEntry& e = m_frameList[static_cast<size_t>(index)];
    if (e.frameType == FRAME_TYPE_VIDEO && m_video)
        return m_video->GetFrameByIndex(e.sequence, slot);
    if (e.frameType == FRAME_TYPE_AUDIO && m_audio1) {
        // The list records which audio track delivered the frame, so a file
        // with two audio tracks reads each frame back from its own track.
        CTrackBox* track = e.audioTrack == 1 && m_audio2 ? m_audio2.get() : m_audio1.get();
        const int r = track->GetFrameByIndex(e.sequence, slot);
        slot->frame.macurchannel = static_cast<uint8_t>(e.audioTrack);
        slot->frame.matotalchannels = m_audio2 ? 2 : 1;
        return r;
    }
    FRONT_WARN("FrameType Invailed %d ", e.frameType);
    return 17;
}

}  // namespace Lindqual
}  // namespace Tavemo
