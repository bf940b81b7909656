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
    for (const auto& track : m_otherVideo)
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
        } else if (type == CTrackBox::TRACK_VIDEO && m_otherVideo.size() < 0xFE) {
            try {
                m_otherVideo.push_back(std::move(track));
            } catch (const std::bad_alloc&) {
                keep = false;
            }
        } else {
            // A third audio track, hint and other tracks.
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
    int64_t otherVideo = 0;
    for (const auto& track : m_otherVideo)
        otherVideo += track->GetFrameCount();
    stats->videoFrameCount = static_cast<uint32_t>(video);
    stats->audioFrameCount = static_cast<uint32_t>(audio);
    stats->frameCount = static_cast<uint32_t>(std::min<int64_t>(video + audio + otherVideo, m_totalFrames));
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
    // then the first audio track, then the other video tracks. A second
    // audio track is used only beside video. A track that has nothing left
    // hands over to the next one in time order, so no track's last frames
    // are lost when another ran out.
    struct Candidate {
        CTrackBox* track;
        int32_t number;  // among the tracks of its kind
        int64_t time;
    };
    Candidate order[3 + 0xFE];
    size_t count = 0;
    order[count++] = {video, 0, 0};
    order[count++] = {a1, 0, 0};
    order[count++] = {video != nullptr ? a2 : nullptr, 1, 0};
    for (size_t k = 0; k < m_otherVideo.size(); ++k)
        order[count++] = {m_otherVideo[k].get(), static_cast<int32_t>(k + 1), 0};
    for (size_t i = 0; i < count; ++i)
        order[i].time = order[i].track != nullptr ? order[i].track->GetNextSampleTime() : 0;
    std::stable_sort(order, order + count, [](const Candidate& x, const Candidate& y) { return x.time < y.time; });
    const Candidate* delivered = nullptr;
    for (size_t i = 0; i < count && delivered == nullptr; ++i) {
        if (order[i].track != nullptr && TryTrack(order[i].track, slot) == 0)
            delivered = &order[i];
    }
    if (delivered == nullptr || slot->frame.frameType == FRAME_TYPE_UNKNOWN) {
        slot->frame.validity = 6;
        return LQ_BAD_PARAMETER;
    }
    if (delivered->track == a1 || delivered->track == a2)
        m_audioSelector = static_cast<uint8_t>(delivered->number);
    NameStream(&slot->frame, delivered->number);
    try {
        m_frameList.push_back({slot->frame.frameType, slot->frame.sequence, delivered->number});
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
    // The list records which track delivered the frame, so a file with two
    // tracks of a kind reads each frame back from its own track.
    CTrackBox* track = TrackOf(e.frameType, e.track);
    if (track == nullptr) {
        FRONT_WARN("FrameType Invailed %d ", e.frameType);
        return 17;
    }
    const int r = track->GetFrameByIndex(e.sequence, slot);
    NameStream(&slot->frame, e.track);
    return r;
}

bool CMoovBox::DescribeTrack(uint32_t trackId, FrameRecord* frame) const
{
    if (trackId == 0 || frame == nullptr)
        return false;
    const CTrackBox* track = nullptr;
    int32_t number = 0;
    if (m_video && m_video->TrackId() == trackId) {
        track = m_video.get();
    } else if (m_audio1 && m_audio1->TrackId() == trackId) {
        track = m_audio1.get();
    } else if (m_audio2 && m_audio2->TrackId() == trackId) {
        track = m_audio2.get();
        number = 1;
    } else {
        for (size_t k = 0; k < m_otherVideo.size() && track == nullptr; ++k)
            if (m_otherVideo[k]->TrackId() == trackId) {
                track = m_otherVideo[k].get();
                number = static_cast<int32_t>(k + 1);
            }
    }
    if (track == nullptr)
        return false;
    track->DescribeFrames(frame);
    NameStream(frame, number);
    return frame->frameType == FRAME_TYPE_VIDEO || frame->frameType == FRAME_TYPE_AUDIO;
}

CTrackBox* CMoovBox::TrackOf(int32_t frameType, int32_t track) const
{
    if (frameType == FRAME_TYPE_VIDEO) {
        if (track == 0)
            return m_video.get();
        return static_cast<size_t>(track) <= m_otherVideo.size() ? m_otherVideo[static_cast<size_t>(track - 1)].get()
                                                                   : nullptr;
    }
    if (frameType == FRAME_TYPE_AUDIO && m_audio1)
        return track == 1 && m_audio2 ? m_audio2.get() : m_audio1.get();
    return nullptr;
}

void CMoovBox::NameStream(FrameRecord* frame, int32_t track) const
{
    if (frame->frameType == FRAME_TYPE_AUDIO) {
        // The track a frame came from travels with it, so that a converter
        // keeps to one audio track of a file that has two.
        frame->macurchannel = static_cast<uint8_t>(track);
        frame->matotalchannels = m_audio2 ? 2 : 1;
    } else if (frame->frameType == FRAME_TYPE_VIDEO && !m_otherVideo.empty()) {
        frame->macurchannel = static_cast<uint8_t>(track);
        frame->matotalchannels = static_cast<uint8_t>(m_otherVideo.size() + 1);
    }
}

}  // namespace Lindqual
}  // namespace Tavemo
