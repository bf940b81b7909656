// MPEG audio (layers I-III), or AC-3 and E-AC-3, carried in PES packets,
// cut into whole frames.
// Muxers that fill packs by size (ffmpeg's program streams) let a frame run
// on into the next PES packet, so a payload is neither one frame nor a
// whole number of them. The payloads of one stream are joined here and
// frames are cut at their headers. A PES time stamp belongs to the first
// frame that starts in its payload; a frame with none follows the frame
// before it by that frame's duration. A stamp more than a frame away from
// where the frames before put it (damage to its PES header, or a stretch
// lost before it) is judged with the next stamp: it stands when that one
// goes on from it, else the frames go on from the frames before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace Tavemo {
namespace Lindqual {

class CMpegAudioCutter {
public:
    // `ac3`: the payloads hold AC-3 (or E-AC-3) sync frames, not MPEG audio.
    explicit CMpegAudioCutter(bool ac3 = false) : m_ac3(ac3) {}

    bool CutsAc3() const { return m_ac3; }

    struct Frame {
        const uint8_t* data;   // valid until the next call
        int length;
        bool hasTime;
        bool stamped;          // the time is its PES's stamp, not one followed on
        bool moved;            // that stamp was away from the frames before and stands
        uint64_t ticks;        // 90 kHz
        bool damaged;          // no header follows it, or a payload it came in was damaged
        bool truncated;        // the stream ended inside it
    };

    // Adds a PES payload; `hasPts` gives the packet's time stamp.
    void Add(const uint8_t* data, int length, bool hasPts, uint64_t pts, bool damaged);
    // The next whole frame, or false when more bytes are needed. `final`:
    // no more bytes come, so a frame cut by the end goes out marked.
    bool Next(Frame* out, bool final);
    void Reset();

private:
    // Ticks (90 kHz) from the frame at m_start to the first frame that starts
    // at or after joined offset `to`: by the frames' headers, or where damage
    // broke them, by the bytes at the rate of the frame at m_start.
    double TicksTo(int64_t to, int length, double durationMs) const;

    struct Mark {
        int64_t offset;  // where the payload began in the joined bytes
        uint64_t pts;
    };

    int HeaderBytes() const;
    bool HeaderAt(const uint8_t* h, int* length, double* durationMs) const;
    int Available() const { return static_cast<int>(m_bytes.size() - m_start); }
    void Compact();

    bool m_ac3 = false;
    std::vector<uint8_t> m_bytes;
    size_t m_start = 0;
    int64_t m_base = 0;  // joined-stream offset of m_bytes[0]
    std::deque<Mark> m_marks;
    bool m_damaged = false;
    bool m_haveTime = false;
    double m_nextTicks = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
