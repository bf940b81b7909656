// The G.722.1 decoder over any bytes: every mode and bit rate, packed frames
// in either byte order and G.192 frames (raw, or built from the input's bits
// with a soft bit of another value now and then), with the input cut into
// pieces; and the same bytes through the framework's adapter.
//
// Input: byte 0 chooses the configuration, byte 1 the piece size; the rest is
// the coded stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AudioCodec.h"
#include "FuzzTouch.h"
#include "g7221/G7221Dec.h"

using namespace Tavemo::AudioCodec;

namespace {

struct Mode {
    int32_t bitrate;
    int32_t bandwidth;
};

const Mode kModes[8] = {{16000, 7000},  {24000, 7000},  {32000, 7000},  {24000, 14000},
                        {32000, 14000}, {48000, 14000}, {48000, 7000},  {24000, 9000}};
const size_t kPieceSizes[8] = {1, 2, 7, 40, 61, 120, 1925, 1 << 16};

void Touch(const AudioOutBuf& out) { fuzz_touch::Touch(out.data, out.dataLen); }

// G.192 frames carrying the input's bits: sync, length, one soft bit per bit;
// a zero byte in the input spoils the soft bit it would give.
std::vector<uint8_t> SoftBits(const uint8_t* data, size_t size, int32_t bits)
{
    std::vector<uint8_t> out;
    auto put = [&out](uint16_t w) {
        out.push_back(static_cast<uint8_t>(w & 0xFF));
        out.push_back(static_cast<uint8_t>(w >> 8));
    };
    size_t bit = 0;
    while (bit + static_cast<size_t>(bits) <= size * 8) {
        put(0x6B21);
        put(static_cast<uint16_t>(bits));
        for (int32_t i = 0; i < bits; ++i, ++bit) {
            const uint8_t byte = data[bit / 8];
            put(byte == 0 && bit % 8 == 0 ? 0 : ((byte >> (7 - bit % 8)) & 1 ? 0x0081 : 0x007F));
        }
    }
    return out;
}

void FuzzLibrary(uint8_t choice, std::vector<uint8_t>& input, size_t piece)
{
    const Mode mode = kModes[choice & 7];
    const int32_t framing = choice >> 3 & 3;  // 0 packed, 1 G.192, 2 G.192 built from the bits, 3 bad
    const int32_t flags = (framing == 2 ? 1 : framing) | (choice >> 5 & 1) << 4;
    G7221Decoder* h = nullptr;
    if (g7221_Dec_Open(&h) != 0)
        return;
    const G7221DecConfig cfg{mode.bitrate, mode.bandwidth, flags};
    g7221_Dec_Config(h, &cfg);
    if (framing == 2)
        input = SoftBits(input.data(), input.size(), mode.bitrate / 50);
    std::vector<uint8_t> out;
    for (size_t pos = 0; pos < input.size(); pos += piece) {
        const size_t n = input.size() - pos < piece ? input.size() - pos : piece;
        out.assign(static_cast<size_t>(g7221_Dec_OutputBytes(h, static_cast<int64_t>(n))) + 1, 0);
        AudioOutBuf o{};
        o.data = out.data();
        if (g7221_Dec_Decode(h, input.data() + pos, static_cast<int32_t>(n), &o) == 0)
            Touch(o);
    }
    g7221_Dec_Close(&h);
}

void FuzzFramework(uint8_t choice, std::vector<uint8_t>& input, size_t piece)
{
    Audio_Handle* handle = nullptr;
    if (Audio_Codec_Create(&handle) != 0)
        return;
    AUDIO_CODEC_Config cfg{};
    cfg.AUDIO_TYPE = AUDIO_TYPE_G7221_DEC;
    cfg.frequency = choice & 0x40 ? 32000 : 16000;
    cfg.channels = 1;
    cfg.depth = 16;
    cfg.offset = 2;
    cfg.bitrate = kModes[choice & 7].bitrate;
    cfg.code_format = choice >> 5 & 1;
    cfg.alloc_flag = 1;
    cfg.in_len = static_cast<int32_t>(piece < 4096 ? piece : 4096);
    if (Audio_Codec_Config(&handle, &cfg) == 0) {
        for (size_t pos = 0; pos < input.size(); pos += piece) {
            const size_t n = input.size() - pos < piece ? input.size() - pos : piece;
            AudioInBuf in{input.data() + pos, cfg.frequency, static_cast<int32_t>(n), 16, 2, 1};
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
    std::vector<uint8_t> input(data + 2, data + size);
    if (choice & 0x80)
        FuzzFramework(choice, input, piece);
    else
        FuzzLibrary(choice, input, piece);
    return 0;
}
