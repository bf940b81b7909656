#include "mp4packet/Box/CBox_stts.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "mp4packet/Box/Mp4Table.h"
#include "packaging/AudioTool.h"

namespace Tavemo {
namespace Sorvane {

namespace {
// Samples per codec frame.
constexpr uint32_t kAacFrameSamples = 1024;
constexpr uint32_t kMpegAudioFrameSamples = 1152;
}  // namespace

CBox_stts::CBox_stts(int mode) : CBox(kBoxStts, mode) { UpdateSize(); }

void CBox_stts::Init(int trackType, const void* info)
{
    m_trackType = trackType;
    m_delta = 0;
    if (trackType == kTrackVideo && info) {
        const Codec::FrameRate rate = static_cast<const VideoTrackInfo*>(info)->frameRate;
        m_delta = rate.Known() ? static_cast<uint32_t>(Codec::FrameTimeMs(1, rate)) : 0;
    } else if (trackType == kTrackAudio && info) {
        const auto* audio = static_cast<const AudioTrackInfo*>(info);
        m_codec = audio->encodeType;
        m_channels = audio->channels ? audio->channels : 1;
        if (m_codec == Media::Audio::kAac)
            m_delta = kAacFrameSamples;
        else if (m_codec == Media::Audio::kMpegAudio)
            m_delta = kMpegAudioFrameSamples;
        m_sampleRate = audio->sampleRate;
        m_priming = audio->primingSamples;
    }
    m_runs.clear();
    m_count = 0;
    m_total = 0;
    m_carry = 0.0;
    // Audio durations count samples; every picture keeps its own time.
    m_follower = trackType == kTrackAudio
                     ? FrameTimeFollower(m_sampleRate / 1000.0)
                     : FrameTimeFollower(1.0, FrameTimeFollower::Follow::kEveryTime);
    UpdateSize();
}

bool CBox_stts::Reserve()
{
    // A sample can end the current run, and a picture after a gap can split
    // it to stretch its last sample: room for three runs.
    if (m_runs.capacity() - m_runs.size() >= 3)
        return true;
    try {
        m_runs.reserve(std::max<size_t>(2048, m_runs.capacity() * 2));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

void CBox_stts::StretchLastSample(int64_t by)
{
    if (m_count == 0 || by == 0)
        return;
    const int64_t stretched = std::min<int64_t>(std::max<int64_t>(int64_t(m_delta) + by, 1), UINT32_MAX);
    if (m_count > 1)
        m_runs.emplace_back(m_count - 1, m_delta);  // room made by Reserve
    m_runs.emplace_back(1, static_cast<uint32_t>(stretched));
    m_total = m_total + uint64_t(stretched) - m_delta;
    m_count = 0;
}

void CBox_stts::SetDelta(uint32_t delta)
{
    if (delta == m_delta)
        return;
    if (m_count > 0)
        m_runs.emplace_back(m_count, m_delta);  // room made by Reserve
    m_count = 0;
    m_delta = delta;
}

bool CBox_stts::AddSample(int, SampleInfo* sample)
{
    if (!sample || !Reserve())
        return false;
    if (m_trackType == kTrackAudio && m_sampleRate > 0) {
        // Where the frames' own times leave the count (the recorder lost or
        // paused the sound), the frame before lasts until this one, in step
        // with the pictures. Frames that only prime the encoder share the
        // first presented frame's time and are counted before the start.
        const int64_t counted = int64_t(m_total) - int64_t(m_priming);
        const int64_t own = sample->presentationMs >= 0 && counted >= 0
                                ? sample->presentationMs * int64_t(m_sampleRate) / 1000
                                : -1;
        StretchLastSample(m_follower.Shift(counted, own, double(m_delta)));
    }
    if (m_trackType == kTrackVideo && sample->frameRate.Known()) {
        // Whole milliseconds, the fraction carried: 30000/1001 runs
        // 33, 33, 34, ... and stays with the source's clock.
        const Codec::FrameRate f = sample->frameRate;
        const double exact = 1000.0 * f.den / f.num;
        // Where the pictures' own times leave the count (a gap), the sample
        // before takes the difference, and the track rejoins their times.
        const int64_t decoding = sample->presentationMs >= 0
                                     ? sample->presentationMs - int64_t(sample->compositionOffset)
                                     : -1;
        const int64_t shift = m_follower.Shift(int64_t(m_total), decoding, exact);
        StretchLastSample(shift);
        // Rejoined at the picture's own time, the count runs on from there:
        // the fraction carried from before the gap belongs to the old places
        // and would put the pictures after it up to a millisecond off theirs.
        if (shift != 0)
            m_carry = 0.0;
        uint32_t c = static_cast<uint32_t>(exact);
        m_carry += exact - c;
        if (m_carry >= 1.0) {
            const uint32_t whole = static_cast<uint32_t>(m_carry);
            c += whole;
            m_carry -= whole;
        }
        SetDelta(c);
    } else if (m_trackType == kTrackAudio && m_codec == Media::Audio::kG711A) {
        // G.711 carries one byte per sample and channel, so a sample lasts its
        // own length; recorders hand frames of any length.
        uint32_t samples = sample->size / m_channels;
        SetDelta(samples ? samples : 1);
    } else if (m_trackType == kTrackAudio && m_codec == Media::Audio::kMpegAudio) {
        // Layer III frames hold 1152 samples in MPEG-1 and 576 in MPEG-2 and
        // 2.5; layers I and II keep the track's delta.
        int version = 0;
        if (sample->data && MpegAudioLayer3Version(sample->data, sample->size, &version))
            SetDelta(static_cast<uint32_t>(GetMpegAudioSamplesPerFrame(version, 1)));
    }
    ++m_count;
    m_total += m_delta;
    return true;
}

uint32_t CBox_stts::ContentSize() { return 16 + 8 * static_cast<uint32_t>(m_runs.size()); }

uint32_t CBox_stts::WriteData(CSVBuffer& buffer)
{
    CTableWriter out(buffer);
    out.PutBE32(0);
    out.PutBE32(static_cast<uint32_t>(m_runs.size() + 1));
    for (const auto& run : m_runs) {
        out.PutBE32(run.first);
        out.PutBE32(run.second);
    }
    out.PutBE32(m_count);
    out.PutBE32(m_delta);
    return out.Finish();
}

}  // namespace Sorvane
}  // namespace Tavemo
