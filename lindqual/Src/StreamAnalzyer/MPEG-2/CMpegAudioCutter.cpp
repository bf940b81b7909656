#include "StreamAnalzyer/MPEG-2/CMpegAudioCutter.h"

#include <cmath>
#include <new>

#include "AudioFrameInfo.h"
#include "codec/Ac3Header.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr int kHeaderLength = 4;
// Joined bytes already cut are dropped once this many have gathered.
constexpr size_t kCompactAt = 16384;
// A doubtful stamp waits for the next one at most this many joined bytes
// (seconds of audio at any usual rate); without it the frames go on.
constexpr int kMaxJudgeBytes = 256 * 1024;

}  // namespace

int CMpegAudioCutter::HeaderBytes() const
{
    return m_ac3 ? static_cast<int>(Codec::kAc3HeaderBytes) : kHeaderLength;
}

// The length and duration of the frame whose header starts at `h`
// (HeaderBytes() readable); false for no header or a free-format one, which
// has no length.
bool CMpegAudioCutter::HeaderAt(const uint8_t* h, int* length, double* durationMs) const
{
    if (m_ac3) {
        Codec::Ac3Frame frame;
        if (!Codec::ReadAc3Frame(h, Codec::kAc3HeaderBytes, &frame) || frame.sampleRate == 0 ||
            frame.length < Codec::kAc3HeaderBytes) {
            return false;
        }
        *length = static_cast<int>(frame.length);
        *durationMs = 1000.0 * frame.samples / frame.sampleRate;
        return true;
    }
    AudioFrameInfo info{};
    ParseMpegAudioFrame(h, kHeaderLength, &info);
    if (info.frame != h || info.frameLength < kHeaderLength) {
        return false;
    }
    *length = info.frameLength;
    *durationMs = info.duration;
    return true;
}

void CMpegAudioCutter::Add(const uint8_t* data, int length, bool hasPts, uint64_t pts, bool damaged)
{
    if (data == nullptr || length <= 0) {
        return;
    }
    const int64_t offset = m_base + static_cast<int64_t>(m_bytes.size());
    try {
        if (hasPts) {
            m_marks.push_back(Mark{offset, pts});
        }
        m_bytes.insert(m_bytes.end(), data, data + length);
    } catch (const std::bad_alloc&) {
        // The payload is lost: what follows starts a new sync.
        m_damaged = true;
        return;
    }
    m_damaged = m_damaged || damaged;
}

bool CMpegAudioCutter::Next(Frame* out, bool final)
{
    Compact();
    const int headerBytes = HeaderBytes();
    while (Available() >= headerBytes) {
        const uint8_t* h = m_bytes.data() + m_start;
        int length = 0;
        double duration = 0;
        if (!HeaderAt(h, &length, &duration)) {
            // Bytes that belong to no frame.
            ++m_start;
            continue;
        }
        // A frame is known whole when the next header follows it (or the
        // stream ends with it).
        bool followed = false;
        if (Available() >= length + headerBytes) {
            int nextLength = 0;
            double nextDuration = 0;
            followed = HeaderAt(h + length, &nextLength, &nextDuration);
        } else if (!final) {
            return false;
        }
        const bool truncated = length > Available();
        if (!followed && Available() >= length + headerBytes) {
            // Not a frame, or one that lost bytes and took in those of the
            // frames behind the gap: the search goes on inside it, so that
            // the next whole frame is found where it starts.
            ++m_start;
            continue;
        }
        const int64_t at = m_base + static_cast<int64_t>(m_start);
        // The last stamp whose payload began at or before this frame is its
        // own; the first later one judges it.
        size_t owned = 0;
        while (owned < m_marks.size() && m_marks[owned].offset <= at) {
            ++owned;
        }
        bool stamped = owned > 0;
        bool moved = false;
        const uint64_t pts = stamped ? m_marks[owned - 1].pts : 0;
        if (stamped && m_haveTime && std::fabs(static_cast<double>(pts) - m_nextTicks) > duration * 90.0) {
            if (owned < m_marks.size()) {
                const Mark& next = m_marks[owned];
                const double ahead = TicksTo(next.offset, length, duration);
                const double fromStamp = std::fabs(static_cast<double>(next.pts) - (static_cast<double>(pts) + ahead));
                const double fromFrames = std::fabs(static_cast<double>(next.pts) - (m_nextTicks + ahead));
                moved = fromStamp < fromFrames;
            } else if (!final && Available() < kMaxJudgeBytes) {
                return false;
            }
            stamped = moved;
        }
        m_marks.erase(m_marks.begin(), m_marks.begin() + static_cast<std::ptrdiff_t>(owned));
        out->data = h;
        out->length = truncated ? Available() : length;
        out->truncated = truncated;
        out->damaged = m_damaged;
        if (stamped) {
            m_nextTicks = static_cast<double>(pts);
            m_haveTime = true;
        }
        out->hasTime = m_haveTime;
        out->stamped = stamped;
        out->moved = moved;
        out->ticks = m_haveTime ? static_cast<uint64_t>(m_nextTicks) : 0;
        m_nextTicks += duration * 90.0;
        m_damaged = false;
        m_start += static_cast<size_t>(out->length);
        return true;
    }
    if (final) {
        // Fewer bytes than a header: nothing to deliver.
        m_start = m_bytes.size();
    }
    return false;
}

double CMpegAudioCutter::TicksTo(int64_t to, int length, double durationMs) const
{
    double ticks = 0;
    size_t pos = m_start;
    int frameLength = length;
    double frameMs = durationMs;
    while (m_base + static_cast<int64_t>(pos) < to) {
        if (pos + kHeaderLength > m_bytes.size() || !HeaderAt(m_bytes.data() + pos, &frameLength, &frameMs)) {
            // Damage broke the frames: the bytes left tell at the first one's rate.
            const double bytes = static_cast<double>(to - m_base - static_cast<int64_t>(pos));
            return ticks + bytes * durationMs * 90.0 / length;
        }
        ticks += frameMs * 90.0;
        pos += static_cast<size_t>(frameLength);
    }
    return ticks;
}

void CMpegAudioCutter::Compact()
{
    if (m_start < kCompactAt && m_start < m_bytes.size()) {
        return;
    }
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_start));
    m_base += static_cast<int64_t>(m_start);
    m_start = 0;
}

void CMpegAudioCutter::Reset()
{
    m_bytes.clear();
    m_start = 0;
    m_base = 0;
    m_marks.clear();
    m_damaged = false;
    m_haveTime = false;
    m_nextTicks = 0;
}

}  // namespace Lindqual
}  // namespace Tavemo
