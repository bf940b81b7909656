// Frames of silence for an MPEG audio stream (Layers I to III), for the
// writers that count audio by frames and hold a gap in the sound with silence
// (AVI).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tavemo {
namespace Sorvane {

class SVMpegAudioSilence {
public:
    // A frame of the stream as it was written, from its header on: the last
    // one's header serves the silence, and Layer III main data is kept for
    // the reservoir. Bytes that are no whole frame change nothing.
    void Add(const uint8_t* frame, uint32_t length);

    // A frame of silence to follow the frames added so far; `last` for the
    // last one before the stream goes on. Empty before the first frame, and
    // for free format, whose frames state no length.
    //
    // A frame of silence has the last frame's header without CRC and padding
    // and nothing but zeros after it: no bits allocated in Layers I and II,
    // and in Layer III main_data_begin 0 and part2_3_length 0 in every
    // granule and channel. A Layer III frame takes the start of its main data
    // from the frames before it (the bit reservoir, main_data_begin bytes
    // back): the frame after the gap still points into the data of the frame
    // before it. So the main data space of the last silent frame ends with
    // the stream's last main data bytes, and that frame decodes as it would
    // have right after the frame before the gap. Decoders drop what lies
    // before a frame with main_data_begin 0, so the last silent frame holds
    // all of them, at a higher bit rate where the stream's leaves too little
    // space.
    std::vector<uint8_t> Frame(bool last) const;

private:
    // main_data_begin has 9 bits (8 in MPEG-2 and 2.5).
    static constexpr size_t kMaxReservoir = 511;

    uint8_t m_header[4] = {};
    bool m_haveHeader = false;
    std::vector<uint8_t> m_reservoir;  // the last main data bytes of Layer III frames
};

}  // namespace Sorvane
}  // namespace Tavemo
