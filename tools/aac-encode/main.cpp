// aac-encode: codes raw interleaved 16-bit little-endian PCM into an ADTS
// AAC file with the audio codec framework's AAC encoder (AUDIO_TYPE 64). A
// developer and benchmark tool.
//
//   aac-encode SRC.pcm DST.aac RATE CHANNELS BITRATE
//
// Exit status 0 on success, else 1 with the reason on standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AudioCodec.h"

namespace {

bool ParseInt(const char* text, int32_t* out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || v <= 0 || v > 10000000)
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

int Fail(const std::string& why)
{
    std::fprintf(stderr, "aac-encode: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6)
        return Fail("usage: aac-encode SRC.pcm DST.aac RATE CHANNELS BITRATE");
    int32_t rate = 0, channels = 0, bitrate = 0;
    if (!ParseInt(argv[3], &rate) || !ParseInt(argv[4], &channels) || !ParseInt(argv[5], &bitrate))
        return Fail("RATE, CHANNELS and BITRATE are positive numbers");
    FILE* in = std::fopen(argv[1], "rb");
    if (!in)
        return Fail(std::string("cannot open ") + argv[1]);
    FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::fclose(in);
        return Fail(std::string("cannot create ") + argv[2]);
    }
    Audio_Handle* h = nullptr;
    AUDIO_CODEC_Config cfg{};
    cfg.AUDIO_TYPE = AUDIO_TYPE_AAC_ENC;
    cfg.frequency = rate;
    cfg.channels = channels;
    cfg.depth = 16;
    cfg.offset = 2 * channels;
    cfg.bitrate = bitrate;
    cfg.alloc_flag = 1;
    const int32_t block = 2048 * channels * 16;
    cfg.in_len = block;
    int status = 0;
    if (Audio_Codec_Create(&h) != 0 || Audio_Codec_Config(&h, &cfg) != 0) {
        status = Fail("the encoder refused the configuration");
    } else {
        std::vector<uint8_t> buf(static_cast<size_t>(block));
        size_t got;
        while (status == 0 && (got = std::fread(buf.data(), 1, buf.size(), in)) > 0) {
            AudioInBuf pcm{buf.data(), rate, static_cast<int32_t>(got), 16, 2 * channels, channels};
            AudioOutBuf coded{};
            coded.data = cfg.out_buf;
            if (Audio_Codec_Process(&h, &pcm, &coded) < 0)
                status = Fail("encoding failed");
            else if (coded.dataLen > 0 && std::fwrite(coded.data, 1, static_cast<size_t>(coded.dataLen), out) !=
                                              static_cast<size_t>(coded.dataLen))
                status = Fail("write failed");
        }
    }
    if (h)
        Audio_Codec_Destroy(&h);
    std::fclose(in);
    if (std::fclose(out) != 0 && status == 0)
        status = Fail("write failed");
    return status;
}
