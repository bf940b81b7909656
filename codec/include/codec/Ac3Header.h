// AC-3 (ATSC A/52) and E-AC-3 (A/52 annex E) sync frames: their length from
// the header, to cut a payload into the frames it holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavemo {
namespace Codec {

// Bytes of the header that the frame length needs: sync word, then CRC and
// sizes (AC-3) or stream type and frmsiz (E-AC-3), and the bsid byte.
constexpr size_t kAc3HeaderBytes = 6;

struct Ac3Frame {
    uint32_t length = 0;       // bytes of the sync frame
    bool enhanced = false;     // E-AC-3 (bsid 11 to 16)
    bool dependent = false;    // an E-AC-3 dependent substream of the frame before
    uint32_t sampleRate = 0;   // Hz
    uint32_t samples = 0;      // per channel: 1536, or 256 per E-AC-3 audio block
};

// The sync frame at p: false when fewer than kAc3HeaderBytes are there, the
// sync word 0x0B77 is missing, or the header gives no length (a reserved
// sample-rate or size code, a bsid of neither kind).
bool ReadAc3Frame(const uint8_t* p, size_t length, Ac3Frame* out);

// Audio frames of a payload of sync frames, as a player counts them (an
// E-AC-3 dependent substream belongs to the frame before it): the walk goes
// from sync frame to sync frame and skips bytes between them; a frame the
// payload cuts short counts too.
int64_t CountAc3Frames(const uint8_t* data, size_t length);

}  // namespace Codec
}  // namespace Tavemo
