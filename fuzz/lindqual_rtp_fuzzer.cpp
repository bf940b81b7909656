// The RTP depacketiser over any packets. Byte 0 chooses the video codec
// (H.264, MPEG-2, H.265), byte 1 the audio codec, byte 2 bit 0 the discard
// flag; then packets, each behind its 16-bit big-endian length. Every frame
// handed out is read whole.
#include <cstddef>
#include <cstdint>

#include "StreamAnalzyer/RTPStream/CRTPStream.h"
#include "StreamRoadFuzz.h"

using namespace Tavemo::Lindqual;
using stream_road_fuzz::ReadingSink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    stream_road_fuzz::Quiet();
    static const int64_t kVideo[4] = {4, 9, 12, 2};
    static const int64_t kAudio[8] = {14, 16, 22, 26, 31, 7, 33, 48};
    if (size < 3) {
        return 0;
    }
    CRTPStream parser;
    parser.SetParam("rtp_encode_type", kVideo[data[0] & 3]);
    parser.SetParam("rtp_audio_encode_type", kAudio[data[1] & 7]);
    parser.SetParam("rtp_payload_type", 96);
    parser.SetParam("rtp_audio_payload_type", (data[1] & 8) ? 0 : 97);
    parser.SetParam("rtp_audio_sample", (data[1] & 16) ? 90000 : 8000);
    parser.SetParam("rtp_audio_channels", 1 + ((data[1] >> 5) & 1));
    parser.SetParam("rtp_discard_flag", data[2] & 1);
    CLogicData input;
    input.Init(0);
    ReadingSink sink;
    for (size_t pos = 3; pos + 2 <= size;) {
        const size_t length = (static_cast<size_t>(data[pos]) << 8) | data[pos + 1];
        pos += 2;
        const size_t n = length < size - pos ? length : size - pos;
        if (n > 0) {
            input.InputData(data + pos, static_cast<int>(n));
            parser.ParseData(&input, &sink);
        }
        pos += n;
    }
    return 0;
}
