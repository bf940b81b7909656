// The audio decoders that read recorded bytes, over any bytes: the G.726
// decoder (every code size, both packings) and the Opus decoder (single
// packets, and the stream of packets behind 8-byte headers, whose parser
// resynchronises on implausible lengths), with the input cut into pieces; and
// the G.729 decoder, frame by frame and through its adapter's 10-byte framing.
//
// Input: byte 0 chooses the decoder and its configuration, byte 1 the piece
// size; the rest is the coded stream (for G.729 frame by frame: a type byte,
// then the frame's bytes).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AudioCodec.h"
#include "g726/G726Dec.h"
#include "g729/G729Dec.h"
#include "opus/OpusCodec.h"

using namespace Tavemo::AudioCodec;

namespace {

const size_t kPieceSizes[8] = {1, 3, 8, 9, 60, 257, 1500, 1 << 16};
const int32_t kOpusRates[4] = {8000, 16000, 24000, 48000};

uint32_t g_sum = 0;

void Touch(const AudioOutBuf& out)
{
    for (int32_t i = 0; i < out.dataLen; i += 97)
        g_sum += out.data[i];
}

void FuzzG726(uint8_t choice, const uint8_t* data, size_t size, size_t piece)
{
    G726Decoder* h = nullptr;
    if (g726_Dec_Open(&h) != 0)
        return;
    const G726DecConfig cfg{2 + (choice >> 1 & 3), choice >> 3 & 1};
    g726_Dec_Config(h, &cfg);
    std::vector<uint8_t> out;
    for (size_t pos = 0; pos < size; pos += piece) {
        const size_t n = size - pos < piece ? size - pos : piece;
        out.assign(static_cast<size_t>(g726_Dec_OutputBytes(h, static_cast<int64_t>(n))) + 1, 0);
        AudioOutBuf o{};
        o.data = out.data();
        if (g726_Dec_Decode(h, data + pos, static_cast<int32_t>(n), &o) == 0)
            Touch(o);
    }
    g726_Dec_Close(&h);
}

void FuzzOpus(uint8_t choice, const uint8_t* data, size_t size, size_t piece)
{
    OpusDecInstance* h = nullptr;
    if (OPUS_Dec_Open(&h) != 0)
        return;
    const OpusDecConfig cfg{kOpusRates[choice >> 1 & 3], 1 + (choice >> 3 & 1), choice >> 4 & 1};
    if (OPUS_Dec_Config(&h, &cfg) == 0) {
        std::vector<uint8_t> out(64 * 1024);
        for (size_t pos = 0; pos < size; pos += piece) {
            const size_t n = size - pos < piece ? size - pos : piece;
            OPUS_Dec_SetOutCapacity(&h, static_cast<int32_t>(out.size()));
            AudioOutBuf o{};
            o.data = out.data();
            if (OPUS_Dec_Decode(&h, data + pos, static_cast<int32_t>(n), &o) == 0)
                Touch(o);
        }
    }
    OPUS_Dec_Close(&h);
}

void FuzzG729(const uint8_t* data, size_t size, size_t piece)
{
    // Frame by frame: speech frames, silence descriptors and gaps in any order.
    G729Decoder* h = nullptr;
    if (g729_Dec_Open(&h) != 0)
        return;
    static const int kTypes[3] = {G729_FRAME_SPEECH, G729_FRAME_SID, G729_FRAME_UNTRANSMITTED};
    uint8_t pcm[2 * kG729FrameSamples];
    for (size_t pos = 0; pos < size;) {
        const int type = kTypes[data[pos++] % 3];
        const size_t need = type == G729_FRAME_SPEECH ? 10 : (type == G729_FRAME_SID ? 2 : 0);
        if (size - pos < need)
            break;
        AudioOutBuf o{};
        o.data = pcm;
        if (g729_Dec_Decode(h, data + pos, type, &o) == 0)
            Touch(o);
        pos += need;
    }
    g729_Dec_Close(&h);

    // The same bytes as a stream of 10-byte speech frames through the framework.
    Audio_Handle* handle = nullptr;
    if (Audio_Codec_Create(&handle) != 0)
        return;
    AUDIO_CODEC_Config cfg{};
    cfg.AUDIO_TYPE = AUDIO_TYPE_G729_DEC;
    cfg.frequency = 8000;
    cfg.channels = 1;
    cfg.depth = 16;
    cfg.offset = 2;
    cfg.alloc_flag = 1;
    cfg.in_len = static_cast<int32_t>(piece < 4096 ? piece : 4096);
    if (Audio_Codec_Config(&handle, &cfg) == 0) {
        std::vector<uint8_t> copy(data, data + size);
        for (size_t pos = 0; pos < size; pos += piece) {
            const size_t n = size - pos < piece ? size - pos : piece;
            AudioInBuf in{copy.data() + pos, 8000, static_cast<int32_t>(n), 16, 2, 1};
            AudioOutBuf o{};
            o.data = cfg.out_buf;
            if (Audio_Codec_Process(&handle, &in, &o) == 0)
                Touch(o);
        }
    }
    Audio_Codec_Destroy(&handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t choice = data[0];
    const size_t piece = kPieceSizes[data[1] & 7];
    if (choice & 1)
        FuzzOpus(choice, data + 2, size - 2, piece);
    else if (choice & 0x20)
        FuzzG729(data + 2, size - 2, piece);
    else
        FuzzG726(choice, data + 2, size - 2, piece);
    return 0;
}
