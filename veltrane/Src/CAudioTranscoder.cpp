#include "CAudioTranscoder.h"

#include "ConvAudioCodes.h"
#include "VTLog.h"
#include "VeltraneTypes.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>

namespace Tavemo {
namespace Veltrane {

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 2;
constexpr int kPrepareFailed = 4;
constexpr int kNoMemory = ConvErrorNoMemory;
constexpr int kCodecFailed = 15;


struct SettingRow {
    const char* name;
    int32_t AUDIO_CODEC_Config::*field;  // null: the row chooses the encoder
    int32_t encoder;
    int32_t flag;
};

struct DecoderRow {
    int32_t encodeType;
    int32_t audioType;
    int32_t bitrate;  // the coded rate the encode type stands for, where it names one
};

// The decoder takes the frame's own bit rate.
constexpr int32_t kFrameBitrate = -1;

// The framework decoder for each frame encode type. G.722 (35) has no codec
// in the framework: it has no row, so no road counts on its frames. The G.726 decoder takes its code size
// from the bit rate, which only the encode type tells. A G.722.1 frame's size
// follows its bit rate (16000, 24000, 32000 or 48000 bit/s), which the parser
// gives with the frame; without it the check's default (the mode's highest
// rate) applies.
const DecoderRow kDecoders[] = {
    {14, AUDIO_TYPE_G711A_DEC, 0},     {22, AUDIO_TYPE_G711U_DEC, 0},
    {34, AUDIO_TYPE_G7221_DEC, kFrameBitrate}, {41, AUDIO_TYPE_G7221_DEC, kFrameBitrate},
    {42, AUDIO_TYPE_G7221_DEC, kFrameBitrate},
    {27, AUDIO_TYPE_G726_DEC, 40000},  {28, AUDIO_TYPE_G726_DEC, 32000},  {29, AUDIO_TYPE_G726_DEC, 24000},
    {30, AUDIO_TYPE_G726_DEC, 16000},  {8, AUDIO_TYPE_G729_DEC, 0},       {38, AUDIO_TYPE_OPUS_DEC, 0},
};

// The decoder's row of an encode type; null when none decodes it.
const DecoderRow* DecoderOf(int32_t encodeType)
{
    for (const DecoderRow& row : kDecoders)
        if (row.encodeType == encodeType)
            return &row;
    return nullptr;
}

struct EncodedTypeRow {
    int32_t audioType;
    int32_t encodeType;
};

const EncodedTypeRow kEncodedTypes[] = {
    {AUDIO_TYPE_AAC_ENC, 26}, {AUDIO_TYPE_G711A_ENC, 14}, {AUDIO_TYPE_G711U_ENC, 22}, {AUDIO_TYPE_MP2_ENC, 31},
};

int32_t EncodeTypeOf(int32_t audioType)
{
    for (const EncodedTypeRow& row : kEncodedTypes)
        if (row.audioType == audioType)
            return row.encodeType;
    return 0;
}

void DestroyCodec(Audio_Handle*& handle)
{
    if (handle && Audio_Codec_Destroy(&handle) == 0)
        handle = nullptr;
}

// The codecs' diagnostics (a rate they correct, a resampling they ask for)
// are the normal course of a re-encoding: they belong in the conversion's
// debug log, not on the terminal or the window of the user.
void LogCodecText(const char* text)
{
    Baskel::printLog(Baskel::LOG_DEBUG, kLogModule, ShortFileName(__FILE__), __PRETTY_FUNCTION__, __LINE__, "Unknown",
                     "[%s:%d] tid:%d, %s", ShortFileName(__FILE__), __LINE__, Baskel::CThread::currentThreadId(), text);
}

}  // namespace

CAudioTranscoder::CAudioTranscoder()
{
    static std::once_flag reportsRouted;
    std::call_once(reportsRouted, [] { Audio_Codec_SetReportProc(LogCodecText); });
    std::memset(&m_out, 0, sizeof m_out);
    std::memset(&m_decCfg, 0, sizeof m_decCfg);
    std::memset(&m_encCfg, 0, sizeof m_encCfg);
    m_encCfg.AUDIO_TYPE = EncoderAac;
}

CAudioTranscoder::~CAudioTranscoder()
{
    DestroyCodec(m_decoder);
    DestroyCodec(m_encoder);
    if (m_resampler)
        Audio_Resample_Destroy(m_resampler);
}

int CAudioTranscoder::SetParam(const char* name, int64_t value)
{
    if (!name)
        return kCodecFailed;
    static const SettingRow kRows[] = {
        {"audio_frequency", &AUDIO_CODEC_Config::frequency, 0, FlagFrequency},
        {"audio_channels", &AUDIO_CODEC_Config::channels, 0, FlagChannels},
        {"audio_depth", &AUDIO_CODEC_Config::depth, 0, FlagDepth},
        {"audio_bitrate", &AUDIO_CODEC_Config::bitrate, 0, FlagBitRate},
        {"audio_encode_aac", nullptr, EncoderAac, FlagCodec},
        {"audio_encode_mp2", nullptr, EncoderMp2, FlagCodec},
        {"audio_encode_G711A", nullptr, EncoderG711A, FlagCodec},
        {"audio_encode_G711U", nullptr, EncoderG711U, FlagCodec},
    };
    for (const SettingRow& row : kRows) {
        if (std::strcmp(name, row.name) != 0)
            continue;
        if (row.field)
            m_encCfg.*row.field = static_cast<int32_t>(value);
        else
            m_encCfg.AUDIO_TYPE = row.encoder;
        m_flags |= row.flag;
        return kOk;
    }
    return kCodecFailed;
}

void CAudioTranscoder::StartClock(const Lindqual::LQFrameInfo& frame)
{
    if (m_clock.Started())
        return;
    m_clock.Start(frame.timestamp);
    m_samplesBefore = 0;
    m_samplesAfter = 0;
    m_outputSamples.clear();
}

int64_t CAudioTranscoder::GapBefore(const Lindqual::LQFrameInfo& frame, int64_t samples) const
{
    // The encoder's frames count too, as the writers judge by them.
    const int64_t encoderFrame = m_encCfg.AUDIO_TYPE == EncoderAac   ? 1024
                                 : m_encCfg.AUDIO_TYPE == EncoderMp2 ? 1152
                                                                     : 0;
    return m_clock.GapBefore(frame.timestamp, samples, encoderFrame, ClockRate());
}

void CAudioTranscoder::CountOutput(const AudioOutBuf& out)
{
    m_samplesBefore = m_samplesAfter;
    m_outputSamples.clear();
    // Gaps before this output's first frame are behind every later one.
    m_clock.PassGapsUpTo(SourceSampleOf(m_samplesBefore));
    const int32_t count = out.frameCount < 0 ? 0 : (out.frameCount > 100 ? 100 : out.frameCount);
    const int32_t channels = m_encCfg.channels > 0 ? m_encCfg.channels : 1;
    for (int32_t i = 0; i < count; ++i) {
        // AAC frames hold 1024 samples, layer II frames 1152, G.711 one byte
        // per sample and channel.
        int32_t samples = 0;
        if (m_encCfg.AUDIO_TYPE == EncoderAac)
            samples = 1024;
        else if (m_encCfg.AUDIO_TYPE == EncoderMp2)
            samples = 1152;
        else
            samples = out.frameLen[i] / channels;
        m_outputSamples.push_back(samples);
        m_samplesAfter += samples;
    }
}

int64_t CAudioTranscoder::FrameTime(int index) const
{
    int64_t samples = m_samplesBefore;
    for (int i = 0; i < index && i < static_cast<int>(m_outputSamples.size()); ++i)
        samples += m_outputSamples[static_cast<size_t>(i)];
    samples = SourceSampleOf(samples);
    // Frames that only prime share the first presented one's time; a layer
    // II frame whose decoded output starts before the first source sample
    // lies that far before it.
    if (samples < 0 && m_lastEncoder != EncoderMp2)
        samples = 0;
    return m_clock.TimeOf(samples, ClockRate());
}

int32_t CAudioTranscoder::PaddingSamples(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_outputSamples.size()))
        return 0;
    int64_t end = m_samplesBefore;
    for (int i = 0; i <= index; ++i)
        end += m_outputSamples[static_cast<size_t>(i)];
    const int64_t past = SourceSampleOf(end) - m_clock.Taken();
    const int32_t samples = m_outputSamples[static_cast<size_t>(index)];
    return past <= 0 ? 0 : past >= samples ? samples : static_cast<int32_t>(past);
}

int CAudioTranscoder::EncodePcm(Lindqual::LQFrameInfo* frame, TranscodeOutput* output)
{
    if (!frame)
        return kFailed;
    StartClock(*frame);
    if (PrepareEncoder(*frame) != kOk || Encode(*frame, output) != kOk) {
        if (output)
            output->frameCount = 0;
        return kFailed;
    }
    return kOk;
}

int CAudioTranscoder::Transcode(Lindqual::LQFrameInfo* frame, TranscodeOutput* output)
{
    if (!frame)
        return kFailed;
    StartClock(*frame);
    if (SelectDecoder(*frame) != kOk || Decode(*frame, output) != kOk)
        return kFailed;
    // A decoder that holds its input back leaves no PCM to encode yet.
    if (frame->encodeType != kPcm16) {
        if (output)
            output->frameCount = 0;
        return kOk;
    }
    // The output record lists the decoder's PCM frames until the encoder
    // replaces them: no failure below may leave them there, or the caller would
    // send PCM as coded audio.
    if (PrepareEncoder(*frame) != kOk) {
        if (output)
            output->frameCount = 0;
        return kPrepareFailed;
    }
    if (Encode(*frame, output) != kOk) {
        if (output)
            output->frameCount = 0;
        return kFailed;
    }
    return kOk;
}

int CAudioTranscoder::DecodeOnly(Lindqual::LQFrameInfo* frame, TranscodeOutput* output)
{
    if (!frame)
        return kFailed;
    if (SelectDecoder(*frame) != kOk || Decode(*frame, output) != kOk)
        return kFailed;
    return kOk;
}

bool CAudioTranscoder::Decodes(int32_t encodeType) { return DecoderOf(encodeType) != nullptr; }

int CAudioTranscoder::SelectDecoder(const Lindqual::LQFrameInfo& frame)
{
    const DecoderRow* row = DecoderOf(frame.encodeType);
    if (!row)
        return kFailed;
    m_wantedDecoder = row->audioType;
    m_wantedDecoderBitrate = row->bitrate == kFrameBitrate ? frame.bitspersec : row->bitrate;
    return kOk;
}

int CAudioTranscoder::WidenPcm8(Lindqual::LQFrameInfo* frame)
{
    if (!frame || frame->bodyLength < 0 || frame->bodyLength > INT32_MAX / 2 ||
        (frame->bodyLength > 0 && !frame->body))
        return kNoMemory;
    const uint64_t samples = static_cast<uint64_t>(frame->bodyLength);
    if (m_wideCapacity < samples) {
        m_wideBuffer.reset(new (std::nothrow) uint8_t[samples * 2]);
        m_wideCapacity = m_wideBuffer ? samples : 0;
        if (!m_wideBuffer)
            return kNoMemory;
    }
    // Unsigned 8-bit PCM is centred on 128; signed 16-bit on 0.
    uint8_t* out = m_wideBuffer.get();
    for (uint64_t i = 0; i < samples; ++i) {
        const uint16_t v = static_cast<uint16_t>((static_cast<int32_t>(frame->body[i]) - 128) * 256);
        out[2 * i] = static_cast<uint8_t>(v & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    frame->body = out;
    frame->bodyLength *= 2;
    frame->bitspersample = 16;
    frame->encodeType = kPcm16;
    return kOk;
}

int CAudioTranscoder::PrepareEncoder(Lindqual::LQFrameInfo& frame)
{
    if (frame.encodeType == kPcm8 && WidenPcm8(&frame) != kOk)
        return kNoMemory;
    if (!m_encoderConfigured) {
        if (!(m_flags & FlagFrequency))
            m_encCfg.frequency = frame.samplespersec != 0 ? frame.samplespersec : 8000;
        if (!(m_flags & FlagChannels))
            m_encCfg.channels = frame.channels != 0 ? frame.channels : 1;
        if (!(m_flags & FlagDepth))
            m_encCfg.depth = frame.bitspersample != 0 ? frame.bitspersample : 16;
        if (!(m_flags & FlagBitRate))
            m_encCfg.bitrate = 24000;  // the parser's frames carry no bit rate
        if (!(m_flags & FlagCodec))
            m_encCfg.AUDIO_TYPE = EncoderAac;
        const int32_t channels = frame.channels != 0 ? frame.channels : 1;
        const int32_t bits = frame.bitspersample != 0 ? frame.bitspersample : 16;
        m_encCfg.offset = channels * bits / 8;
    }
    if (m_encCfg.frequency != frame.samplespersec && Resample(frame, m_encCfg.frequency) != kOk)
        return kFailed;
    return frame.encodeType == kPcm16 ? kOk : kFailed;
}

int CAudioTranscoder::Resample(Lindqual::LQFrameInfo& frame, int32_t targetRate)
{
    const int32_t rate = frame.samplespersec;
    const int32_t bits = frame.bitspersample != 0 ? frame.bitspersample : 16;
    const int64_t offset = static_cast<int64_t>(frame.channels) * bits / 8;
    // No rate to convert from (or to), nothing to step by, nothing to read.
    if (rate <= 0 || targetRate <= 0 || offset <= 0 || offset > INT32_MAX || frame.bodyLength <= 0 || !frame.body)
        return kCodecFailed;
    if (!m_resampler && Audio_Resample_Create(&m_resampler) != 0) {
        m_resampler = nullptr;
        return kCodecFailed;
    }
    const AudioResampleConfig config{rate, targetRate, static_cast<int32_t>(offset)};
    if (Audio_Resample_Config(m_resampler, &config) < 0)
        return kCodecFailed;

    // The converter's own bound, in 64 bits: whole input sample frames scaled
    // by the rate ratio, one more for the carried phase, and some slack.
    const uint64_t inFrames = static_cast<uint64_t>(frame.bodyLength) / static_cast<uint64_t>(offset);
    const uint64_t outFrames = inFrames * static_cast<uint64_t>(targetRate) / static_cast<uint64_t>(rate) + 1;
    const uint64_t need = outFrames * static_cast<uint64_t>(offset) + 10;
    if (need > static_cast<uint64_t>(INT32_MAX))
        return kCodecFailed;
    if (m_resampleSize < need) {
        m_resampleBuffer.reset(new (std::nothrow) uint8_t[need]);
        m_resampleSize = m_resampleBuffer ? need : 0;
        if (!m_resampleBuffer)
            return kCodecFailed;
    }
    AudioInBuf in{frame.body, rate, frame.bodyLength, bits, static_cast<int32_t>(offset), frame.channels};
    AudioInBuf out{m_resampleBuffer.get(), targetRate, 0, bits, static_cast<int32_t>(offset), frame.channels};
    if (Audio_Resample_Process(m_resampler, &in, &out) < 0)
        return kCodecFailed;
    if (out.dataLen < 0 || static_cast<uint64_t>(out.dataLen) > m_resampleSize)
        return kCodecFailed;
    frame.body = m_resampleBuffer.get();
    frame.bodyLength = out.dataLen;
    frame.samplespersec = out.frequency > 0 ? out.frequency : targetRate;
    frame.channels = out.channels > 0 ? out.channels : frame.channels;
    return kOk;
}

void CAudioTranscoder::ClearOutput(const AUDIO_CODEC_Config& cfg)
{
    // The codec writes its frames into the configuration's own buffer.
    std::memset(&m_out, 0, sizeof m_out);
    m_out.frequency = cfg.frequency;
    m_out.depth = cfg.depth;
    m_out.channels = cfg.channels;
    m_out.offset = cfg.offset;
    m_out.data = cfg.out_buf;
}

void CAudioTranscoder::CopyFrames(const AudioOutBuf& from, TranscodeOutput* to)
{
    if (!to)
        return;
    const int32_t count = from.frameCount < 0 ? 0 : (from.frameCount > 100 ? 100 : from.frameCount);
    to->frameCount = count;
    for (int32_t i = 0; i < count; ++i)
        to->frameLengths[i] = from.frameLen[i];
}

int CAudioTranscoder::Decode(Lindqual::LQFrameInfo& frame, TranscodeOutput* output)
{
    // Another decoder, or the same one at another coded rate, starts afresh.
    if (m_lastDecoder != -1 &&
        (m_wantedDecoder != m_lastDecoder || m_wantedDecoderBitrate != m_lastDecoderBitrate)) {
        DestroyCodec(m_decoder);
        if (m_decoder)
            return kCodecFailed;
        m_decoderConfigured = false;
    }
    if (!m_decoderConfigured) {
        m_lastDecoder = m_wantedDecoder;
        m_lastDecoderBitrate = m_wantedDecoderBitrate;
        std::memset(&m_decCfg, 0, sizeof m_decCfg);
        m_decCfg.AUDIO_TYPE = m_wantedDecoder;
        m_decCfg.bitrate = m_wantedDecoderBitrate;
        m_decCfg.frequency = frame.samplespersec != 0 ? frame.samplespersec : 8000;
        m_decCfg.channels = frame.channels != 0 ? frame.channels : 1;
        m_decCfg.depth = 16;
        m_decCfg.offset = m_decCfg.channels * 2;
        m_decCfg.code_format = 0;  // G.726 byte order and bitstream variant
        m_decCfg.standard = 0;
        m_decCfg.dtx = 0;          // G.729 without discontinuous transmission
        m_decCfg.alloc_flag = 1;
        m_decCfg.in_data = frame.body;
        m_decCfg.in_len = frame.bodyLength;
        if (!m_decoder && Audio_Codec_Create(&m_decoder) != 0) {
            m_decoder = nullptr;
            return kCodecFailed;
        }
        if (Audio_Codec_Config(&m_decoder, &m_decCfg) != 0) {
            // A refused configuration must not keep a codec instance alive.
            DestroyCodec(m_decoder);
            return kCodecFailed;
        }
        m_decoderConfigured = true;
    }
    AudioInBuf in{frame.body, m_decCfg.frequency, frame.bodyLength, m_decCfg.depth, m_decCfg.offset, m_decCfg.channels};
    ClearOutput(m_decCfg);
    const int r = Audio_Codec_Process(&m_decoder, &in, &m_out);
    if (r < 0)
        return kCodecFailed;
    if (r != 0 || m_out.dataLen <= 0 || !m_out.data)
        return kOk;
    frame.body = m_out.data;
    frame.bodyLength = m_out.dataLen;
    frame.channels = m_out.channels;
    frame.bitspersample = m_out.depth;
    // The framework may have corrected the configured rate to one the codec
    // has (Opus decodes at its own rates, G.726 at 8000 Hz): the PCM is at
    // the configured rate.
    if (m_decCfg.frequency > 0)
        frame.samplespersec = m_decCfg.frequency;
    frame.encodeType = kPcm16;
    CopyFrames(m_out, output);
    return kOk;
}

int CAudioTranscoder::ConfigureEncoder(Lindqual::LQFrameInfo& frame)
{
    m_lastEncoder = m_encCfg.AUDIO_TYPE;
    m_encCfg.alloc_flag = 1;
    m_encCfg.in_data = frame.body;
    m_encCfg.in_len = frame.bodyLength;
    if (m_encCfg.AUDIO_TYPE == EncoderAac)
        m_encCfg.block_switch = 0;
    if (!m_encoder && Audio_Codec_Create(&m_encoder) != 0) {
        m_encoder = nullptr;
        return kCodecFailed;
    }
    int r = Audio_Codec_Config(&m_encoder, &m_encCfg);
    if (r == AUDIO_CODEC_ERR_RESAMPLE) {
        // The framework corrected the rate, channels or depth: bring the PCM
        // there and configure again.
        if (frame.samplespersec != m_encCfg.frequency && Resample(frame, m_encCfg.frequency) != kOk) {
            DestroyCodec(m_encoder);
            return kCodecFailed;
        }
        frame.channels = m_encCfg.channels;
        frame.bitspersample = m_encCfg.depth;
        m_encCfg.in_data = frame.body;
        m_encCfg.in_len = frame.bodyLength;
        r = Audio_Codec_Config(&m_encoder, &m_encCfg);
    }
    if (r != 0) {
        DestroyCodec(m_encoder);
        return kCodecFailed;
    }
    m_encoderConfigured = true;
    return kOk;
}

int CAudioTranscoder::Encode(Lindqual::LQFrameInfo& frame, TranscodeOutput* output)
{
    if (m_lastEncoder != -1 && m_encCfg.AUDIO_TYPE != m_lastEncoder) {
        DestroyCodec(m_encoder);
        if (m_encoder)
            return kCodecFailed;
        m_encoderConfigured = false;
    }
    if (!m_encoderConfigured && ConfigureEncoder(frame) != kOk)
        return kCodecFailed;
    AudioInBuf in{frame.bodyLength != 0 ? frame.body : nullptr, m_encCfg.frequency, frame.bodyLength,
                  m_encCfg.depth, m_encCfg.offset, m_encCfg.channels};
    ClearOutput(m_encCfg);
    const int64_t taken = m_encCfg.offset > 0 && frame.bodyLength > 0 ? frame.bodyLength / m_encCfg.offset : 0;
    const int64_t gap = GapBefore(frame, taken);
    const int r = Audio_Codec_Process(&m_encoder, &in, &m_out);
    if (r < 0)
        return kCodecFailed;
    if (r == 0) {
        NoteEncodedFrame(frame);
        m_clock.Take(taken, gap);
    }
    if (output)
        output->frameCount = 0;
    if (r != 0 || m_out.dataLen <= 0 || !m_out.data)
        return kOk;
    frame.body = m_out.data;
    frame.bodyLength = m_out.dataLen;
    frame.bitspersample = m_encCfg.depth;
    frame.channels = m_encCfg.channels;
    frame.samplespersec = m_encCfg.frequency;
    frame.encodeType = EncodeTypeOf(m_encCfg.AUDIO_TYPE);
    CopyFrames(m_out, output);
    CountOutput(m_out);
    return kOk;
}

void CAudioTranscoder::NoteEncodedFrame(const Lindqual::LQFrameInfo& frame)
{
    m_lastEncoded = frame;
    m_lastEncoded.body = nullptr;
    m_lastEncoded.bodyLength = 0;
    m_lastEncoded.bitspersample = m_encCfg.depth;
    m_lastEncoded.channels = m_encCfg.channels;
    m_lastEncoded.samplespersec = m_encCfg.frequency;
    m_lastEncoded.encodeType = EncodeTypeOf(m_encCfg.AUDIO_TYPE);
    m_encoderFed = true;
    m_tailFed = false;
}

bool CAudioTranscoder::FeedLayer2Tail()
{
    m_tailFed = true;
    // The silence that completes the last frame may be enough.
    constexpr int64_t kFrame = 1152;
    if ((kFrame - m_clock.Taken() % kFrame) % kFrame >= kLayer2DelaySamples)
        return false;
    const int32_t channels = m_encCfg.channels > 0 ? m_encCfg.channels : 1;
    const int32_t offset = m_encCfg.offset > 0 ? m_encCfg.offset : 2 * channels;
    std::vector<uint8_t> silence(static_cast<size_t>(kLayer2DelaySamples * offset), 0);
    AudioInBuf in{silence.data(), m_encCfg.frequency, static_cast<int32_t>(silence.size()), m_encCfg.depth, offset,
                  m_encCfg.channels};
    ClearOutput(m_encCfg);
    const int r = Audio_Codec_Process(&m_encoder, &in, &m_out);
    return r == 0 && m_out.frameCount > 0 && m_out.dataLen > 0 && m_out.data;
}

int CAudioTranscoder::Flush(Lindqual::LQFrameInfo* frame, TranscodeOutput* output)
{
    if (output)
        output->frameCount = 0;
    if (!frame)
        return kFailed;
    if (!m_encoderConfigured || !m_encoder || !m_encoderFed)
        return kOk;
    if (m_lastEncoder == EncoderMp2 && !m_tailFed && FeedLayer2Tail()) {
        *frame = m_lastEncoded;
        frame->body = m_out.data;
        frame->bodyLength = m_out.dataLen;
        CopyFrames(m_out, output);
        CountOutput(m_out);
        return kOk;
    }
    std::memset(&m_out, 0, sizeof m_out);
    m_out.data = m_encCfg.out_buf;
    const int r = Audio_Codec_Flush(&m_encoder, &m_out);
    if (r != 0 || m_out.frameCount <= 0 || m_out.dataLen <= 0 || !m_out.data) {
        // The stream has ended: the next frame starts a new one.
        m_encoderConfigured = false;
        m_encoderFed = false;
        m_clock.Stop();
        return r == 0 ? kOk : kFailed;
    }
    *frame = m_lastEncoded;
    frame->body = m_out.data;
    frame->bodyLength = m_out.dataLen;
    CopyFrames(m_out, output);
    CountOutput(m_out);
    return kOk;
}

}  // namespace Veltrane
}  // namespace Tavemo
