// Times for sound that its stream never stamps. Some recorders write each
// sound frame in a PES of its own without a PTS; the only clock such sound
// has is the program's at its arrival: the PCR of the transport stream (read
// on between two PCRs at the rate of the last two, by packets, as common
// readers do) or the SCR of the program stream's pack. A PES is timed where
// the sound before it ends (its frames' durations), as long as that stays
// near its arrival; far from it (a pause of the recorder, a loss) the arrival
// starts the line again. Times are 90 kHz ticks modulo 2^33, as PES stamps.
#pragma once

#include <cstdint>

#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"

namespace Tavemo {
namespace Lindqual {

// The program clock of a transport stream at each packet: its PCRs, and the
// packets between them.
class Mpeg2TsArrivalClock {
public:
    // The next packet of the transport stream (188 bytes), in the order of
    // the file; its PCR where it carries one (of the first PID that does).
    void Take(const uint8_t* packet);
    // The clock at the packet taken last; false before the first PCR.
    // `exact`: read on at the rate of two PCRs; else the last PCR as it is
    // (before a second one tells the rate).
    bool Now(uint64_t* ticks, bool* exact = nullptr) const;

private:
    uint64_t m_packets = 0;
    bool m_pidKnown = false;
    uint16_t m_pid = 0;
    bool m_have = false;
    uint64_t m_pcr = 0;
    uint64_t m_pcrPacket = 0;
    // Ticks a packet takes, from the last two PCRs; 0 while not known.
    double m_ticksPerPacket = 0;
};

// The times of the PES of one sound stream that carries no stamp.
class Mpeg2SoundArrivalTimes {
public:
    // The time of the PES that arrives at `arrival`; `exact` where the
    // clock was read at its rate (see Mpeg2TsArrivalClock::Now). The first
    // exact arrival after times that were not starts the line again, and
    // `movePrevious` gets how far the PES timed before it moves so that its
    // sound ends where this one begins (0 where it stays).
    uint64_t Time(uint64_t arrival, bool exact = true, int64_t* movePrevious = nullptr);
    // The PES timed last (and those after it that began no frame) hold
    // `ticks` of sound.
    void Spans(uint64_t ticks) { m_span += ticks; }
    // The ADTS or MPEG audio frames that begin in a payload of encode type
    // `code` (a PES may begin inside a frame and end inside the next): where
    // the frame the payload before ended in ends, or from the first header
    // the next one follows; -1 for other codes, whose frames are not told.
    struct Begun {
        int64_t frames = -1;
        bool overhangKnown = false;
        int64_t overhang = 0;  // bytes of the last frame beyond the payload
        uint32_t fixed = 0;
        double ticks = 0;
    };
    Begun FramesBegun(const uint8_t* data, int64_t size, int code) const;
    // The next payload of the stream held `begun`: the sound of its frames,
    // at the length their headers state or of the last that showed one.
    void Spans(const Begun& begun);
    // Spans of the payload's frames, for codes whose frames are not told
    // by their count in the PES.
    void Spans(const uint8_t* data, int64_t size, int code);
    // Data of the stream was lost: the next PES is timed by its arrival.
    void Lost()
    {
        m_timed = false;
        m_overhangKnown = false;
    }

    // How far the sound's own line may stray from the arrival clock: the
    // muxer's interleaving moves a PES's arrival a few frames either way.
    static constexpr int64_t kStrayTicks = 90000 / 2;

private:
    bool m_timed = false;
    bool m_exact = false;
    uint64_t m_last = 0;
    uint64_t m_span = 0;
    double m_frameTicks = 0;
    uint32_t m_fixed = 0;  // see FixedFields
    bool m_overhangKnown = false;
    int64_t m_overhang = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
