// How many frames a stretch of lost data of one MPEG-2 elementary stream
// held, told by the stream's own clock: the decoding times of the PES
// packets on either side of the stretch, and the time one frame takes.
// A capture that lost its link for a while, or bytes passed over while
// sync was lost, lose many frames behind one break of the packets.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Lindqual {

class Mpeg2LossClock {
public:
    // Data of the stream was lost after the PES whose header was read last.
    void Lost()
    {
        m_pending = true;
        m_suspectHeaders = 0;
    }
    // Data was lost where it cannot be told whose it was (bytes of a
    // program stream passed over, a PES whose length did not hold): the next
    // timed headers count the frames their gap shows missing, and nothing
    // when none is (the first may still be of a frame before the loss).
    // Another such loss while one waits starts the wait again: the frames
    // still to come may all be of before it. A known loss stays known.
    void Suspect()
    {
        if (!m_pending || m_suspectHeaders > 0) {
            m_pending = true;
            m_suspectHeaders = kSuspectHeaders;
        }
    }
    // The PES whose header was read last held `units` frames (audio: codec
    // frames; a PES that is not told holds one). Told before the next header.
    void Units(int64_t units) { m_pesUnits = units; }
    // The PES whose header was read last is audio of encode type `code`:
    // the codec frames it holds are its units, and their headers state the
    // time one takes.
    void AudioPes(const uint8_t* data, int64_t size, int code);
    // The time one frame takes as the stream states it (its codec headers,
    // its frame rate): serves until steps of its clock have been seen.
    void StateFrameTicks(double ticks)
    {
        if (ticks >= kMinFrameTicks && ticks <= kMaxGapTicks)
            m_statedTicks = ticks;
    }
    // A PES header, with its decoding time (90 kHz, counted on across the
    // wraps of the clock) when it has one. Answers the frames lost before it (at least 1) once a header
    // with a time ends a stretch of lost data, else 0.
    int64_t Header(bool timed, uint64_t decodingTime);
    // The stream ended: 1 when a stretch of lost data has no time after it
    // (how long it was cannot be told), else 0.
    int64_t End();

    // A gap longer than this is not believed: a wild or damaged time.
    static constexpr uint64_t kMaxGapTicks = 30 * 90000;
    // A frame shorter than this is no frame of a recording: 1 ms.
    static constexpr double kMinFrameTicks = 90.0;

private:
    // Ticks one frame takes: the smallest of the last steps between timed
    // headers with no loss between them (a B-picture stream without
    // decoding times shows steps of several pictures, never less than one);
    // before any, the stated time; 0 when neither is known.
    double FrameTicks() const;

    bool m_timed = false;
    uint64_t m_lastTime = 0;
    int64_t m_pesUnits = 0;
    double m_statedTicks = 0;
    // Frames of the PES packets closed since the last timed header (after a
    // loss: what was left of the PES it broke among them).
    int64_t m_unitsSinceTimed = 0;
    bool m_pending = false;
    // Timed headers a suspected loss still waits for a gap; 0 for a loss
    // that is known.
    static constexpr int kSuspectHeaders = 2;
    int m_suspectHeaders = 0;
    static constexpr int kSteps = 8;
    double m_steps[kSteps] = {};
    int m_stepCount = 0;
    int m_stepNext = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
