#include "StreamAnalzyer/MPEG-2/Mpeg2ArrivalClock.h"

#include <algorithm>
#include <cmath>

#include "MediaVocabulary.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2AudioFrames.h"
#include "codec/AdtsHeader.h"
#include "codec/MpegAudioHeader.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// A packet of 188 bytes at the slowest rate a recording is sent at (a few
// kbit/s) takes well below a second; a step between two PCRs that says more
// is a jump of the clock.
constexpr double kMaxTicksPerPacket = 90000.0;

// The length of the ADTS or MPEG audio frame whose header stands at `p`
// (`left` bytes on); 0 where none does.
int64_t FrameLengthAt(const uint8_t* p, int64_t left, int code)
{
    if (code == Media::Audio::kAac) {
        if (left < 7 || !Codec::IsAdtsSync(p)) {
            return 0;
        }
        const int64_t length = Codec::AdtsFrameLengthAt(p);
        return length >= 7 ? length : 0;
    }
    Codec::MpegAudioHeader header;
    if (left < 4 || !Codec::ReadMpegAudioHeader(p, static_cast<size_t>(left), &header)) {
        return 0;
    }
    return header.frameLength;
}

// The fields of a frame header that stay the same from frame to frame of a
// stream (ADTS: profile, sampling rate, channels; MPEG audio: version,
// layer, sampling rate, mode), so that the bytes of a frame that happen to
// look like a header are not taken for one.
uint32_t FixedFields(const uint8_t* p, int code)
{
    if (code == Media::Audio::kAac) {
        return (uint32_t(p[1] & 0xF7) << 16) | (uint32_t(p[2] & 0xFD) << 8) | uint32_t(p[3] & 0xC0);
    }
    return (uint32_t(p[1] & 0xFE) << 16) | (uint32_t(p[2] & 0x0C) << 8) | uint32_t(p[3] & 0xC0);
}

}  // namespace

void Mpeg2SoundArrivalTimes::Spans(const uint8_t* data, int64_t size, int code)
{
    const Begun begun = FramesBegun(data, size, code);
    if (begun.frames < 0) {
        Spans(static_cast<uint64_t>(std::llround(static_cast<double>(Mpeg2AudioFramesIn(data, size, code)) *
                                                 Mpeg2AudioFrameTicks(data, size, code))));
        return;
    }
    Spans(begun);
}

void Mpeg2SoundArrivalTimes::Spans(const Begun& begun)
{
    if (begun.frames < 0) {
        return;
    }
    if (begun.fixed != 0) {
        m_fixed = begun.fixed;
    }
    if (begun.ticks > 0) {
        m_frameTicks = begun.ticks;
    }
    m_overhangKnown = begun.overhangKnown;
    m_overhang = begun.overhang;
    Spans(static_cast<uint64_t>(std::llround(static_cast<double>(begun.frames) * m_frameTicks)));
}

Mpeg2SoundArrivalTimes::Begun Mpeg2SoundArrivalTimes::FramesBegun(const uint8_t* data, int64_t size, int code) const
{
    Begun begun;
    if (code != Media::Audio::kAac && code != Media::Audio::kMpegAudio) {
        return begun;
    }
    begun.frames = 0;
    if (data == nullptr || size <= 0) {
        begun.overhangKnown = m_overhangKnown;
        begun.overhang = m_overhang;
        return begun;
    }
    uint32_t fixed = m_fixed;
    auto headerAt = [&](int64_t at) {
        const int64_t length = FrameLengthAt(data + at, size - at, code);
        return length > 0 && (fixed == 0 || FixedFields(data + at, code) == fixed) ? length : 0;
    };
    // The frames from `at` on: each header gives where the next begins; one
    // whose header the payload cuts leaves where it ends unknown.
    auto countFrom = [&](int64_t at) {
        begun.ticks = Mpeg2AudioFrameTicks(data + at, size - at, code);
        begun.frames = 0;
        begun.overhangKnown = false;
        for (int64_t next = at; next < size;) {
            const int64_t n = headerAt(next);
            ++begun.frames;
            if (n <= 0) {
                return;
            }
            next += n;
            if (next >= size) {
                begun.overhangKnown = true;
                begun.overhang = next - size;
            }
        }
    };
    if (m_overhangKnown && m_overhang >= size) {
        // The frame the payload before ended in runs on through all of this one.
        begun.overhangKnown = true;
        begun.overhang = m_overhang - size;
        return begun;
    }
    if (m_overhangKnown && size - m_overhang < 4) {
        // The next frame's header begins in the last bytes.
        begun.frames = 1;
        return begun;
    }
    if (m_overhangKnown && headerAt(m_overhang) > 0) {
        countFrom(m_overhang);
        return begun;
    }
    // The first header that the next frame's header follows (or the end),
    // within a frame's reach of the start.
    constexpr int64_t kReach = 8192;
    for (int64_t at = 0; at < std::min(size, kReach); ++at) {
        const int64_t length = headerAt(at);
        // A frame that runs on past the payload is believed where the
        // stream's frames showed their fixed fields before; one that ends
        // inside it is followed by another frame, or ends it.
        const bool ends = at + length == size || (at + length < size && headerAt(at + length) > 0);
        if (length <= 0 || !(ends || (at + length > size && fixed != 0))) {
            continue;
        }
        if (fixed == 0 && at + length < size) {
            fixed = FixedFields(data + at, code);
        }
        begun.fixed = fixed;
        countFrom(at);
        return begun;
    }
    return begun;
}

void Mpeg2TsArrivalClock::Take(const uint8_t* packet)
{
    ++m_packets;
    if (packet == nullptr || packet[0] != 0x47 || (packet[3] & 0x20) == 0 || packet[4] < 7 || (packet[5] & 0x10) == 0) {
        return;
    }
    const uint16_t pid = static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
    if (!m_pidKnown) {
        m_pidKnown = true;
        m_pid = pid;
    }
    if (pid != m_pid) {
        return;
    }
    // program_clock_reference_base: 33 bits of 90 kHz ticks.
    const uint8_t* b = packet + 6;
    const uint64_t pcr = (uint64_t(b[0]) << 25) | (uint64_t(b[1]) << 17) | (uint64_t(b[2]) << 9) |
                         (uint64_t(b[3]) << 1) | uint64_t(b[4] >> 7);
    const bool discontinuity = (packet[5] & 0x80) != 0;
    if (m_have && !discontinuity && m_packets > m_pcrPacket) {
        const int64_t step = Mpeg2ClockDifference(pcr, m_pcr);
        const double perPacket = static_cast<double>(step) / static_cast<double>(m_packets - m_pcrPacket);
        m_ticksPerPacket = step > 0 && perPacket < kMaxTicksPerPacket ? perPacket : 0;
    } else {
        m_ticksPerPacket = 0;
    }
    m_have = true;
    m_pcr = pcr;
    m_pcrPacket = m_packets;
}

bool Mpeg2TsArrivalClock::Now(uint64_t* ticks, bool* exact) const
{
    if (!m_have) {
        return false;
    }
    if (exact != nullptr) {
        *exact = m_ticksPerPacket > 0 || m_packets == m_pcrPacket;
    }
    const double on = m_ticksPerPacket * static_cast<double>(m_packets - m_pcrPacket);
    *ticks = (m_pcr + static_cast<uint64_t>(std::llround(on))) & (kMpeg2ClockTicks - 1);
    return true;
}

uint64_t Mpeg2SoundArrivalTimes::Time(uint64_t arrival, bool exact, int64_t* movePrevious)
{
    arrival &= kMpeg2ClockTicks - 1;
    if (movePrevious != nullptr) {
        *movePrevious = 0;
    }
    const uint64_t expected = (m_last + m_span) & (kMpeg2ClockTicks - 1);
    const int64_t stray = Mpeg2ClockDifference(arrival, expected);
    if (m_timed && !m_exact && exact) {
        // The line began before the clock's rate was known.
        if (movePrevious != nullptr) {
            *movePrevious = stray;
        }
        m_last = arrival;
    } else {
        m_last = m_timed && stray <= kStrayTicks && stray >= -kStrayTicks ? expected : arrival;
    }
    if (!m_timed || m_last == arrival) {
        m_exact = exact;
    }
    m_timed = true;
    m_span = 0;
    return m_last;
}

}  // namespace Lindqual
}  // namespace Tavemo
