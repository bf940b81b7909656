#include "OpusCodec.h"

#include <opus/opus.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "LibraryInstance.h"

namespace Tavemo {
namespace AudioCodec {
namespace {

constexpr int kNoMemory = -1;
constexpr int kNull = -2;
constexpr int kBadLength = -3;
constexpr int kBadChannels = -4;
constexpr int kBadFrequency = -5;
constexpr int kBadMode = -6;
constexpr int kBadOffset = -7;
constexpr int kOpusError = -8;
constexpr int kBadFrameSize = -9;
constexpr int kBadBandwidth = -10;
constexpr int kBadComplexity = -11;
constexpr int kBadPacketLoss = -12;
constexpr int kBadFill = -13;
constexpr int kBadState = -14;
constexpr int kBadHeaderFlag = -15;

// A call of OPUS_Dec_DecodeFrames goes on while more than this much output
// room is left.
constexpr int32_t kFramesReserve = 4096;
// The longest packet lasts 120 ms: 5760 samples per channel at 48000 Hz.
constexpr int32_t kMaxPacketSamples = 5760;

bool ValidFrequency(int32_t f) { return f == 8000 || f == 12000 || f == 16000 || f == 24000 || f == 48000; }

uint32_t ReadBE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

void WriteBE32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void ReleaseEncoder(OpusEncInstance* e)
{
    if (e->encoder)
        opus_encoder_destroy(e->encoder);
    delete[] e->frame;
    delete[] e->pcm;
    *e = OpusEncInstance{};
}

void ReleaseDecoder(OpusDecInstance* d)
{
    if (d->decoder)
        opus_decoder_destroy(d->decoder);
    delete[] d->packet;
    delete[] d->pcm;
    *d = OpusDecInstance{};
}

// Codes the buffered frame at out; answers the bytes written (0 when libopus
// fails, which drops the frame).
int32_t EncodeBufferedFrame(OpusEncInstance* e, uint8_t* out)
{
    const int32_t samples = e->samplesPerFrame * e->channels;
    for (int32_t i = 0; i < samples; ++i)
        e->pcm[i] = static_cast<int16_t>(static_cast<uint16_t>(e->frame[2 * i] | e->frame[2 * i + 1] << 8));
    e->fill = 0;
    uint8_t* payload = out + (e->packetHeader ? kOpusHeaderBytes : 0);
    const opus_int32 n = opus_encode(e->encoder, e->pcm, e->samplesPerFrame, payload, e->maxPayload);
    if (n <= 0)
        return 0;
    if (e->packetHeader) {
        opus_uint32 range = 0;
        opus_encoder_ctl(e->encoder, OPUS_GET_FINAL_RANGE(&range));
        WriteBE32(out, static_cast<uint32_t>(n));
        WriteBE32(out + 4, range);
        return n + kOpusHeaderBytes;
    }
    return n;
}

int CheckEncodeInput(OpusEncInstance** h, const AudioInBuf* in, const void* out)
{
    if (!h || !*h || !in || !in->data || !out)
        return kNull;
    OpusEncInstance* e = *h;
    if (in->dataLen < 0)
        return kBadLength;
    if (in->frequency != e->frequency)
        return kBadFrequency;
    if (in->channels != e->channels)
        return kBadChannels;
    if (in->offset < 2)
        return kBadOffset;
    if (!e->encoder || !e->frame || e->fill < 0 || e->fill >= e->bytesPerFrame)
        return kBadFill;
    return 0;
}

// Decodes one packet into dst, which has room for `room` bytes; answers the
// bytes written (0 when the packet fails or does not fit).
int32_t DecodePacket(OpusDecInstance* d, const uint8_t* payload, int32_t length, uint8_t* dst, int64_t room)
{
    const int64_t fit = room / (2 * d->channels);
    const int32_t maxSamples = static_cast<int32_t>(std::min<int64_t>(fit, kMaxPacketSamples));
    // An empty payload would ask libopus to conceal a loss of any length the
    // room allows; a stream carries no such packets, so it is skipped.
    if (maxSamples <= 0 || length <= 0)
        return 0;
    const int n = opus_decode(d->decoder, payload, length, d->pcm, maxSamples, 0);
    if (d->packetHeader) {
        opus_uint32 range = 0;
        opus_decoder_ctl(d->decoder, OPUS_GET_FINAL_RANGE(&range));
        d->finalRange = range;
    }
    if (n <= 0)
        return 0;
    const int32_t values = n * d->channels;
    for (int32_t i = 0; i < values; ++i) {
        const uint16_t u = static_cast<uint16_t>(d->pcm[i]);
        dst[2 * i] = static_cast<uint8_t>(u & 0xFF);
        dst[2 * i + 1] = static_cast<uint8_t>(u >> 8);
    }
    return values * 2;
}

// Runs the header stream through the instance's state: each complete packet
// goes to emit(payload, length). Stops early when more() turns false; answers
// the bytes consumed.
template <typename Emit, typename More>
int32_t ParseStream(OpusDecInstance* d, const uint8_t* data, int32_t len, Emit emit, More more)
{
    int32_t pos = 0;
    while (pos < len && more()) {
        if (d->state == 0) {
            const int32_t take = std::min(kOpusHeaderBytes - d->fill, len - pos);
            std::memcpy(d->packet + d->fill, data + pos, static_cast<size_t>(take));
            d->fill += take;
            pos += take;
            if (d->fill < kOpusHeaderBytes)
                break;
            const uint32_t length = ReadBE32(d->packet);
            if (length > static_cast<uint32_t>(kOpusPacketBuffer)) {
                // Not a plausible header: slide forward one byte.
                std::memmove(d->packet, d->packet + 1, kOpusHeaderBytes - 1);
                d->fill = kOpusHeaderBytes - 1;
                continue;
            }
            d->finalRange = ReadBE32(d->packet + 4);
            d->payloadLength = static_cast<int32_t>(length);
            d->fill = 0;
            d->state = 1;
        } else {
            const int32_t take = std::min(d->payloadLength - d->fill, len - pos);
            std::memcpy(d->packet + d->fill, data + pos, static_cast<size_t>(take));
            d->fill += take;
            pos += take;
        }
        if (d->state == 1 && d->fill == d->payloadLength) {
            d->fill = 0;
            d->state = 0;
            emit(d->packet, d->payloadLength);
        }
    }
    return pos;
}

int CheckDecodeState(const OpusDecInstance* d)
{
    if (!d->decoder || !d->packet || !d->pcm)
        return kNull;
    if (d->fill < 0 || d->fill > kOpusPacketBuffer)
        return kBadFill;
    if (d->state != 0 && d->state != 1)
        return kBadState;
    if (d->state == 1 && (d->payloadLength < 0 || d->payloadLength > kOpusPacketBuffer))
        return kBadState;
    return 0;
}

}  // namespace

const char* OPUS_GetVersion() { return "206043"; }

int OPUS_Enc_Open(OpusEncInstance** out) { return NewLibraryInstance(out, kNull, kNoMemory); }

int OPUS_Enc_Config(OpusEncInstance** h, const OpusEncConfig* cfg)
{
    if (!h || !*h || !cfg)
        return kNull;
    OpusEncInstance* e = *h;
    ReleaseEncoder(e);
    if (!ValidFrequency(cfg->frequency))
        return kBadFrequency;
    if (cfg->channels != 1 && cfg->channels != 2)
        return kBadChannels;
    static const int32_t kApplications[] = {OPUS_APPLICATION_VOIP, OPUS_APPLICATION_AUDIO,
                                            OPUS_APPLICATION_RESTRICTED_LOWDELAY};
    if (cfg->mode < 0 || cfg->mode > 2)
        return kBadMode;
    if (cfg->packet_header != 0 && cfg->packet_header != 1)
        return kBadHeaderFlag;
    const int32_t fs = cfg->frame_size;
    if (fs != 25 && fs != 50 && fs != 100 && fs != 200 && fs != 400 && fs != 600)
        return kBadFrameSize;
    static const int32_t kBandwidths[] = {OPUS_BANDWIDTH_NARROWBAND, OPUS_BANDWIDTH_MEDIUMBAND,
                                          OPUS_BANDWIDTH_WIDEBAND,   OPUS_BANDWIDTH_SUPERWIDEBAND,
                                          OPUS_BANDWIDTH_FULLBAND,   OPUS_AUTO};
    if (cfg->bandwidth < 0 || cfg->bandwidth > 5)
        return kBadBandwidth;
    if (cfg->complexity < 0 || cfg->complexity > 10)
        return kBadComplexity;
    if (cfg->packet_loss_perc < 0 || cfg->packet_loss_perc > 100)
        return kBadPacketLoss;

    e->frequency = cfg->frequency;
    e->channels = cfg->channels;
    e->application = kApplications[cfg->mode];
    e->bandwidth = kBandwidths[cfg->bandwidth];
    e->vbr = cfg->bitrate_Mode == 0 ? 1 : 0;
    e->complexity = cfg->complexity;
    e->inbandfec = cfg->inbandfec;
    e->dtx = cfg->dtx;
    e->packetLoss = cfg->packet_loss_perc;
    // The packet is written straight into the caller's buffer: its size
    // must be one the caller can plan for.
    e->maxPayload = cfg->max_payload > 0 && cfg->max_payload <= kOpusDefaultMaxPayload ? cfg->max_payload
                                                                                     : kOpusDefaultMaxPayload;
    e->frameDuration = cfg->variable_duration != 0 ? 5010 : 5000;
    e->packetHeader = cfg->packet_header;
    e->samplesPerFrame = fs * cfg->frequency / 10000;
    e->bytesPerFrame = e->samplesPerFrame * e->channels * 2;
    e->frame = new (std::nothrow) uint8_t[static_cast<size_t>(e->bytesPerFrame)]();
    e->pcm = new (std::nothrow) int16_t[static_cast<size_t>(e->samplesPerFrame * e->channels)]();
    if (!e->frame || !e->pcm) {
        ReleaseEncoder(e);
        return kNoMemory;
    }
    int err = OPUS_OK;
    e->encoder = opus_encoder_create(e->frequency, e->channels, e->application, &err);
    if (err != OPUS_OK || !e->encoder) {
        ReleaseEncoder(e);
        return kOpusError;
    }
    OpusEncoder* enc = e->encoder;
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(cfg->bitrate * cfg->channels));
    opus_encoder_ctl(enc, OPUS_SET_BANDWIDTH(e->bandwidth));
    opus_encoder_ctl(enc, OPUS_SET_VBR(e->vbr));
    opus_encoder_ctl(enc, OPUS_SET_VBR_CONSTRAINT(0));
    opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(e->complexity));
    opus_encoder_ctl(enc, OPUS_SET_INBAND_FEC(e->inbandfec));
    opus_encoder_ctl(enc, OPUS_SET_FORCE_CHANNELS(0));
    opus_encoder_ctl(enc, OPUS_SET_DTX(e->dtx));
    opus_encoder_ctl(enc, OPUS_SET_PACKET_LOSS_PERC(e->packetLoss));
    opus_int32 lookahead = 0;
    opus_encoder_ctl(enc, OPUS_GET_LOOKAHEAD(&lookahead));
    opus_encoder_ctl(enc, OPUS_SET_LSB_DEPTH(16));
    opus_encoder_ctl(enc, OPUS_SET_EXPERT_FRAME_DURATION(e->frameDuration));
    return 0;
}

int32_t OPUS_Enc_MaxPacketBytes(OpusEncInstance* const* h)
{
    if (!h || !*h || !(*h)->encoder)
        return 0;
    return (*h)->maxPayload + ((*h)->packetHeader ? kOpusHeaderBytes : 0);
}

int OPUS_Enc_Encode(OpusEncInstance** h, const AudioInBuf* in, uint8_t* out, int32_t* outLen)
{
    const int rc = CheckEncodeInput(h, in, out && outLen ? out : nullptr);
    if (rc != 0)
        return rc;
    OpusEncInstance* e = *h;
    *outLen = 0;
    int32_t pos = 0;
    while (pos < in->dataLen) {
        const int32_t take = std::min(e->bytesPerFrame - e->fill, in->dataLen - pos);
        std::memcpy(e->frame + e->fill, in->data + pos, static_cast<size_t>(take));
        e->fill += take;
        pos += take;
        if (e->fill == e->bytesPerFrame) {
            const int32_t n = EncodeBufferedFrame(e, out);
            out += n;
            *outLen += n;
        }
    }
    return 0;
}

int OPUS_Enc_EncodeFrames(OpusEncInstance** h, const AudioInBuf* in, AudioOutBuf* out)
{
    const int rc = CheckEncodeInput(h, in, out && out->data ? out : nullptr);
    if (rc != 0)
        return rc;
    OpusEncInstance* e = *h;
    // The output record lists at most AUDIO_OUT_MAX_FRAMES frames.
    if ((static_cast<int64_t>(e->fill) + in->dataLen) / e->bytesPerFrame > AUDIO_OUT_MAX_FRAMES)
        return kBadLength;
    out->dataLen = 0;
    out->sampleCount = 0;
    out->frameCount = 0;
    int32_t pos = 0;
    while (pos < in->dataLen) {
        const int32_t take = std::min(e->bytesPerFrame - e->fill, in->dataLen - pos);
        std::memcpy(e->frame + e->fill, in->data + pos, static_cast<size_t>(take));
        e->fill += take;
        pos += take;
        if (e->fill == e->bytesPerFrame) {
            const int32_t n = EncodeBufferedFrame(e, out->data + out->dataLen);
            if (n > 0) {
                out->dataLen += n;
                out->sampleCount += e->samplesPerFrame * e->channels;
                out->frameLen[out->frameCount++] = n;
            }
        }
    }
    return 0;
}

int OPUS_Enc_Close(OpusEncInstance** h)
{
    if (h && *h)
        ReleaseEncoder(*h);
    return DeleteLibraryInstance(h, kNull);
}

int OPUS_Dec_Open(OpusDecInstance** out) { return NewLibraryInstance(out, kNull, kNoMemory); }

int OPUS_Dec_Config(OpusDecInstance** h, const OpusDecConfig* cfg)
{
    if (!h || !*h || !cfg)
        return kNull;
    OpusDecInstance* d = *h;
    ReleaseDecoder(d);
    if (!ValidFrequency(cfg->frequency))
        return kBadFrequency;
    if (cfg->channels != 1 && cfg->channels != 2)
        return kBadChannels;
    if (cfg->packet_header != 0 && cfg->packet_header != 1)
        return kBadHeaderFlag;
    d->frequency = cfg->frequency;
    d->channels = cfg->channels;
    d->packetHeader = cfg->packet_header;
    d->packet = new (std::nothrow) uint8_t[kOpusPacketBuffer]();
    d->pcm = new (std::nothrow) int16_t[kMaxPacketSamples * 2]();
    if (!d->packet || !d->pcm) {
        ReleaseDecoder(d);
        return kNoMemory;
    }
    int err = OPUS_OK;
    d->decoder = opus_decoder_create(d->frequency, d->channels, &err);
    if (err != OPUS_OK || !d->decoder) {
        ReleaseDecoder(d);
        return kOpusError;
    }
    return 0;
}

int OPUS_Dec_GetOutSize(OpusDecInstance** h, uint32_t inputLength, int32_t* out)
{
    if (!h || !*h || !out)
        return kNull;
    if (inputLength == 0)
        return kBadLength;
    const uint64_t size = (static_cast<uint64_t>(inputLength) / 200 + 6) * 2048;
    if (size > static_cast<uint64_t>(INT32_MAX))
        return kBadLength;
    *out = static_cast<int32_t>(size);
    (*h)->outCapacity = *out;
    return 0;
}

int OPUS_Dec_SetOutCapacity(OpusDecInstance** h, int32_t bytes)
{
    if (!h || !*h)
        return kNull;
    if (bytes < 0)
        return kBadLength;
    (*h)->outCapacity = bytes;
    return 0;
}

int OPUS_Dec_Decode(OpusDecInstance** h, const uint8_t* data, int32_t len, AudioOutBuf* out)
{
    if (!h || !*h || !data || !out || !out->data)
        return kNull;
    if (len < 1)
        return kBadLength;
    OpusDecInstance* d = *h;
    const int rc = CheckDecodeState(d);
    if (rc != 0)
        return rc;
    out->dataLen = 0;
    out->frequency = d->frequency;
    out->channels = d->channels;
    out->depth = 16;
    out->offset = 2 * d->channels;
    int64_t written = 0;
    const auto emit = [&](const uint8_t* payload, int32_t length) {
        written += DecodePacket(d, payload, length, out->data + written, d->outCapacity - written);
    };
    if (!d->packetHeader) {
        // The whole input is one packet, decoded where it lies (so a packet
        // of any length is safe).
        emit(data, len);
    } else {
        ParseStream(d, data, len, emit, [] { return true; });
    }
    out->dataLen = static_cast<int32_t>(written);
    return 0;
}

int OPUS_Dec_DecodeFrames(OpusDecInstance** h, const OpusPacketList* in, AudioOutBuf* out)
{
    if (!h || !*h || !in || !in->data || !out || !out->data)
        return kNull;
    if (in->length < 1)
        return kBadLength;
    OpusDecInstance* d = *h;
    const int rc = CheckDecodeState(d);
    if (rc != 0)
        return rc;
    out->dataLen = 0;
    out->sampleCount = 0;
    out->frameCount = 0;
    out->flag = in->length;
    int64_t written = 0;
    const auto room = [&] { return d->outCapacity - written; };
    const auto more = [&] { return room() > kFramesReserve && out->frameCount < AUDIO_OUT_MAX_FRAMES; };
    const auto emit = [&](const uint8_t* payload, int32_t length) {
        const int32_t n = DecodePacket(d, payload, length, out->data + written, room());
        if (n <= 0)
            return;
        written += n;
        out->dataLen = static_cast<int32_t>(written);
        out->sampleCount += n / 2;
        out->frameLen[out->frameCount++] = n;
    };
    int32_t consumed = 0;
    if (!d->packetHeader) {
        const int32_t count = std::min<int32_t>(std::max<int32_t>(in->count, 0), AUDIO_OUT_MAX_FRAMES);
        for (int32_t i = 0; i < count && consumed < in->length && more(); ++i) {
            const int32_t length = in->lengths[i];
            if (length < 0 || length > in->length - consumed)
                break;
            emit(in->data + consumed, length);
            consumed += length;
        }
    } else {
        consumed = ParseStream(d, in->data, in->length, emit, more);
    }
    out->flag = in->length - consumed;
    return 0;
}

int OPUS_Dec_Close(OpusDecInstance** h)
{
    if (h && *h)
        ReleaseDecoder(*h);
    return DeleteLibraryInstance(h, kNull);
}

}  // namespace AudioCodec
}  // namespace Tavemo
