#include "CAudioTranscoder.h"

#include <cstring>

namespace Tavemo {
namespace Veltrane {

namespace {

struct SettingRow {
    const char* name;
    int32_t CAudioTranscoder::*field;  // null: the row chooses the encoder
    int32_t encoder;
    int32_t flag;
};

}  // namespace

int CAudioTranscoder::SetParam(const char* name, int64_t value)
{
    if (!name)
        return 15;
    static const SettingRow kRows[] = {
        {"audio_frequency", &CAudioTranscoder::m_frequency, 0, FlagFrequency},
        {"audio_channels", &CAudioTranscoder::m_channels, 0, FlagChannels},
        {"audio_depth", &CAudioTranscoder::m_depth, 0, FlagDepth},
        {"audio_bitrate", &CAudioTranscoder::m_bitRate, 0, FlagBitRate},
        {"audio_encode_aac", nullptr, EncoderAac, FlagCodec},
        {"audio_encode_mp2", nullptr, EncoderMp2, FlagCodec},
        {"audio_encode_G711A", nullptr, EncoderG711A, FlagCodec},
        {"audio_encode_G711U", nullptr, EncoderG711U, FlagCodec},
    };
    for (const SettingRow& row : kRows) {
        if (std::strcmp(name, row.name) != 0)
            continue;
        if (row.field)
            this->*row.field = static_cast<int32_t>(value);
        else
            m_encoder = row.encoder;
        m_flags |= row.flag;
        return 0;
    }
    return 15;
}

int CAudioTranscoder::EncodePcm(Lindqual::LQFrameInfo* frame, TranscodeOutput* output)
{
    (void)frame;
    if (output)
        output->frameCount = 0;
    return 2;
}

int CAudioTranscoder::Transcode(Lindqual::LQFrameInfo* frame, TranscodeOutput* output)
{
    (void)frame;
    if (output)
        output->frameCount = 0;
    return 2;
}

}  // namespace Veltrane
}  // namespace Tavemo
