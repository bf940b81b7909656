/*
 * Locates AAC and MPEG audio frames in raw byte buffers, counts them, and derives durations and
 * stream parameters from their headers. The splitters hand out one frame per call and return the
 * bytes consumed, so a caller walks a buffer by advancing that far and calling again; the header
 * parsers run a splitter first and decode the frame it found. The duration function instead counts
 * frames across the whole buffer and multiplies by samples per frame. Nothing is kept between
 * calls: the functions share only constant tables, and frame pointers refer into the caller's
 * buffer.
 */
#include "tool/AudioTool.h"

#include "SVLog.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr int kAdtsHeaderLength = 7;
constexpr int kAdtsHeaderWithCrcLength = 9;
constexpr int kAacSamplesPerFrame = 1024;

// Layer II bit rates (kbit/s) by bit-rate index; index 15 is forbidden.
const int kLayer2BitrateMpeg1[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
// FindMpegAudioFrame also uses this table for MPEG-2 Layer III. In the bit-rate and sample-rate
// tables a 0 marks an index with no usable value, which must be tested before dividing.
const int kLayer2BitrateMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
// Layer I and Layer III frames have bit rate tables of their own; reading
// their headers with the Layer II table gave wrong frame lengths, so frames
// were merged or split in the middle.
const int kLayer1BitrateMpeg1[16] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0};
const int kLayer3BitrateMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
const int kLayer1BitrateMpeg2[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0};
const int kSampleRateMpeg1[4] = {44100, 48000, 32000, 0};
const int kSampleRateMpeg2[4] = {22050, 24000, 16000, 0};
const int kSampleRateMpeg25[4] = {11025, 12000, 8000, 0};
// The position in the table is the 4-bit sampling index of AAC headers, so the order must not
// change.
const uint32_t kAacSampleRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                      16000, 12000, 11025, 8000,  7350,  0,     0,     0};

// 0xFF then sync bits and layer 00: an ADTS header with or without CRC.
bool IsAdtsSync(const uint8_t* p) { return p[0] == 0xFF && (p[1] & 0xF6) == 0xF0; }

// The 13-bit length is spread over three bytes and includes the header itself. With low bits 1 in
// p[3], 0x20 in p[4] and 0x40 in p[5] it is 2048 + 256 + 2 = 2306. Callers must have six readable
// bytes.
int AdtsFrameLength(const uint8_t* p) { return ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5); }

}  // namespace

// Returns the offset just past the first complete ADTS frame, counting any bytes skipped before
// it. When there is none, the result is len and the frame pointer stays null, so callers must test
// the pointer and not the return value.
int split_aac_frame(const uint8_t* data, int len, const uint8_t** frame, int* frameLen)
{
    if (frame)
        *frame = nullptr;
    if (frameLen)
        *frameLen = 0;
    if (!data || len <= 0)
        return len;
    for (int i = 0; i + kAdtsHeaderLength <= len; ++i) {
        if (!IsAdtsSync(data + i))
            continue;
        int header = (data[i + 1] & 1) ? kAdtsHeaderLength : kAdtsHeaderWithCrcLength;
        int length = AdtsFrameLength(data + i);
        // A length that covers no more than the header leaves no payload, so the match is taken
        // for a chance sync pattern and the scan goes on at the next byte.
        if (length <= header) {
            SV_LOG_WARN("Find ADTS sync word, but length Field is %d, skip it.\n", length);
            continue;
        }
        if (length > len - i)
            break;
        if (frame)
            *frame = data + i;
        if (frameLen)
            *frameLen = length;
        return i + length;
    }
    return len;
}

int FindMpegAudioFrame(const uint8_t* data, int len, const uint8_t** frame, int* frameLen)
{
    if (frame)
        *frame = nullptr;
    if (frameLen)
        *frameLen = 0;
    if (!data || len < 4)
        return len;
    for (int i = 0; i + 4 <= len; ++i) {
        if (data[i] != 0xFF || (data[i + 1] & 0xF0) != 0xF0)
            continue;
        // The sync test has already forced the upper version bit to 1, so this lower bit alone
        // separates MPEG-1 from MPEG-2.
        const bool mpeg1 = (data[i + 1] >> 3) & 1;
        const int layer = 4 - ((data[i + 1] >> 1) & 3);  // 4: reserved
        if (layer > 3)
            continue;
        const int index = data[i + 2] >> 4;
        int bitrate;
        if (layer == 1)
            bitrate = (mpeg1 ? kLayer1BitrateMpeg1 : kLayer1BitrateMpeg2)[index];
        else if (layer == 3 && mpeg1)
            bitrate = kLayer3BitrateMpeg1[index];
        else
            bitrate = (mpeg1 ? kLayer2BitrateMpeg1 : kLayer2BitrateMpeg2)[index];
        const int rate = (mpeg1 ? kSampleRateMpeg1 : kSampleRateMpeg2)[(data[i + 2] >> 2) & 3];
        if (bitrate == 0 || rate == 0)
            return len;
        const int padding = (data[i + 2] >> 1) & 1;
        int length;
        if (layer == 1)
            length = static_cast<int>((12LL * bitrate * 1000 / rate + padding) * 4);
        else if (layer == 3 && !mpeg1)
            length = static_cast<int>(72LL * bitrate * 1000 / rate) + padding;  // 576 samples a frame
        else
            length = static_cast<int>(144LL * bitrate * 1000 / rate) + padding;
        if (length > len - i)
            return len;
        if (frame)
            *frame = data + i;
        if (frameLen)
            *frameLen = length;
        return i + length;
    }
    return len;
}

// Codecs other than AAC and MPEG audio have no framing to search for here, so the whole buffer is
// returned as one frame.
int SplitAudioFrame(const uint8_t* data, int len, int32_t encodetype, const uint8_t** frame, int* frameLen)
{
    if (frame)
        *frame = nullptr;
    if (frameLen)
        *frameLen = 0;
    if (!data || len <= 0)
        return len;
    if (encodetype == kCodecAac)
        return split_aac_frame(data, len, frame, frameLen);
    if (encodetype == kCodecMpegAudio)
        return FindMpegAudioFrame(data, len, frame, frameLen);
    if (frame)
        *frame = data;
    if (frameLen)
        *frameLen = len;
    return len;
}

// Hops from header to header by the length field. A frame that runs past the end of the buffer is
// still counted, since only its header has to be present.
int CountAdtsFrames(const uint8_t* data, uint32_t len)
{
    if (!data)
        return 0;
    int count = 0;
    // 64 bits wide, so adding a frame length near the top of the 32-bit range cannot wrap and
    // restart the scan.
    uint64_t pos = 0;
    while (pos + 5 < len) {
        if (IsAdtsSync(data + pos)) {
            int length = AdtsFrameLength(data + pos);
            // A zero length would keep the scan on the same header forever, so it steps over the
            // two sync bytes instead.
            if (length == 0) {
                pos += 2;
            } else {
                ++count;
                pos += static_cast<uint64_t>(length);
            }
        } else {
            ++pos;
        }
    }
    return count;
}

// Takes plain numbers, version 1 or 2 and layer 2, not the version bits of a header, and returns
// kbit/s. Index 0 (free format) and 15 give 0, as does any other version or layer.
int GetMpegAudioBitrate(int version, int layer, int index)
{
    if (layer != 2 || index <= 0 || index >= 15)
        return 0;
    if (version == 1)
        return kLayer2BitrateMpeg1[index];
    if (version == 2)
        return kLayer2BitrateMpeg2[index];
    return 0;
}

// Counts Layer II frames, computing frame lengths from the caller's sample rate and not the
// header's: 192 kbit/s at 48000 Hz steps 576 bytes. The two outputs hold raw header bits of the
// last counted frame and are left untouched when nothing is counted, so callers must initialise
// them.
int CountMpegAudioFrames(const uint8_t* data, uint32_t len, int32_t sampleRate, int* versionBits, int* layerBits)
{
    if (!data || sampleRate <= 0)
        return 0;
    int count = 0;
    int lastVersion = -1;      // version bits of the last MPEG-1 or MPEG-2 header
    bool sawMpeg25 = false;    // after MPEG-2.5, reserved version bits are not trusted
    bool lastWasLayer2 = false;
    uint64_t pos = 0;
    while (pos + 2 < len) {
        const uint8_t* p = data + pos;
        if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) {
            ++pos;
            continue;
        }
        int version = (p[1] >> 3) & 3;
        if (version == 0) {
            sawMpeg25 = true;
            ++pos;
            continue;
        }
        // Reserved version bits borrow the version of an earlier header; without one, or once
        // MPEG-2.5 has been seen, the position is passed over as no frame.
        if (version == 1) {
            if (sawMpeg25 || lastVersion < 0) {
                ++pos;
                continue;
            }
            version = lastVersion;
        } else {
            lastVersion = version;
        }
        int layer = (p[1] >> 1) & 3;
        // Reserved layer bits are accepted as Layer II only while the last header that got this
        // far was a counted Layer II frame.
        bool counted = layer == 2 || (layer == 0 && lastWasLayer2);
        if (!counted) {
            lastWasLayer2 = false;
            ++pos;
            continue;
        }
        // Version is 3 or 2 by now; this turns the header bits into the plain 1 or 2 that
        // GetMpegAudioBitrate expects.
        int bitrate = GetMpegAudioBitrate(version == 3 ? 1 : 2, 2, p[2] >> 4);
        if (bitrate == 0) {
            ++pos;
            continue;
        }
        if (versionBits)
            *versionBits = version;
        if (layerBits)
            *layerBits = 2;
        lastWasLayer2 = true;
        ++count;
        uint64_t length = 144ULL * static_cast<uint64_t>(bitrate) * 1000 / static_cast<uint64_t>(sampleRate) +
                          ((p[2] >> 1) & 1);
        // A frame length of 0 (a sample rate far above the bit rate) would stall the scan.
        pos += length ? length : 1;
    }
    return count;
}

// Both arguments are raw header bits: version 3 is MPEG-1, 2 is MPEG-2 and 0 is MPEG-2.5. Reserved
// values give 0.
int GetMpegAudioSamplesPerFrame(int versionBits, int layerBits)
{
    if (versionBits == 1 || versionBits < 0 || versionBits > 3)
        return 0;
    switch (layerBits) {
    case 1:  // Layer III
        return versionBits == 3 ? 1152 : 576;
    case 2:  // Layer II
        return 1152;
    case 3:  // Layer I
        return 384;
    default:
        return 0;
    }
}

// Tests only the start of the buffer and does not search. Reserved version, bit-rate index 15 and
// sample-rate index 3 are refused, while MPEG-2.5 passes and reports version bits 0.
bool MpegAudioLayer3Version(const uint8_t* data, uint32_t len, int* versionBits)
{
    if (!data || len < 4 || data[0] != 0xFF || (data[1] & 0xE0) != 0xE0)
        return false;
    const int version = (data[1] >> 3) & 3;
    if (version == 1 || ((data[1] >> 1) & 3) != 1 || (data[2] >> 4) == 15 || ((data[2] >> 2) & 3) == 3)
        return false;
    if (versionBits)
        *versionBits = version;
    return true;
}

// Returns milliseconds, or 0.0 when the codec is not handled or the format fields cannot give a
// duration.
double GetAudioFrameDuration(const SVFrameInfo* frame)
{
    if (!frame || frame->samplespersec <= 0)
        return 0.0;
    const double rate = frame->samplespersec;
    const double size = frame->frame_size;
    switch (frame->encodetype) {
    case kCodecMpegAudio: {
        int version = 0, layer = 0;
        int frames = CountMpegAudioFrames(frame->frame_pointer, frame->frame_size, frame->samplespersec, &version,
                                          &layer);
        // With no frame counted, version and layer are still 0, the samples lookup gives 0 and so
        // does the product. One MPEG-1 Layer II frame at 48000 Hz gives 1152 * 1000 / 48000 = 24
        // ms.
        return double(frames) * GetMpegAudioSamplesPerFrame(version, layer) * 1000.0 / rate;
    }
    case kCodecAac:
        return double(CountAdtsFrames(frame->frame_pointer, frame->frame_size)) * kAacSamplesPerFrame * 1000.0 /
               rate;
    case kCodecPcm8:
    case kCodecPcm16: {
        double bytesPerSecond = double(frame->channels) * frame->bitspersample * rate / 8.0;
        if (frame->channels <= 0 || frame->bitspersample <= 0 || bytesPerSecond < 1.0)
            return 0.0;
        // For 3840 bytes of 16-bit stereo at 48000 Hz this is 3840000 / 192000 = 20 ms.
        return size * 1000.0 / bytesPerSecond;
    }
    case kCodecG711A:
    case kCodecG711U:
        if (frame->channels <= 0)
            return 0.0;
        // G.711 stores one byte per sample, so 160 bytes of mono at 8000 Hz last 20 ms.
        return size * 1000.0 / (double(frame->channels) * rate);
    default:
        return 0.0;
    }
}

// Writes the two-byte AudioSpecificConfig: five bits of object type 2 (AAC LC), four of rate
// index, four of channels. 48000 Hz stereo has index 3 and gives 0x11 0x90. The buffer must hold
// two bytes; a rate missing from the table returns 0 and writes nothing.
int MakeAacDecoderConfig(uint32_t sampleRate, uint8_t* out, uint8_t channels)
{
    if (!out || sampleRate == 0)
        return 0;
    for (int i = 0; i < 13; ++i) {
        if (kAacSampleRates[i] == sampleRate) {
            out[0] = static_cast<uint8_t>(0x10 | (i >> 1));
            out[1] = static_cast<uint8_t>(((i & 1) << 7) | ((channels & 15) << 3));
            return 2;
        }
    }
    return 0;
}

// Returns what FindMpegAudioFrame consumed, even for a null info. The record is reset first, so a
// null frame in it means none was found. Version and layer are raw header bits, so layer 2 is
// Layer II but 1 is Layer III; the bit rate is in bit/s and set for Layer II alone.
int ParseMpegAudioHeader(const uint8_t* data, int len, MpegAudioHeaderInfo* info)
{
    const uint8_t* frame = nullptr;
    int length = 0;
    int consumed = FindMpegAudioFrame(data, len, &frame, &length);
    if (!info)
        return consumed;
    *info = MpegAudioHeaderInfo();
    if (frame && length > 4) {
        info->frame = frame;
        info->length = length;
        info->version = (frame[1] >> 3) & 3;
        info->layer = (frame[1] >> 1) & 3;
        info->padding = (frame[2] >> 1) & 1;
        int index = frame[2] >> 4;
        if (info->layer == 2 && index < 15) {
            if (info->version == 3)
                info->bit_rate = kLayer2BitrateMpeg1[index] * 1000;
            else if (info->version == 2)
                info->bit_rate = kLayer2BitrateMpeg2[index] * 1000;
        }
        int rateIndex = (frame[2] >> 2) & 3;
        if (info->version == 3)
            info->sample_rate = kSampleRateMpeg1[rateIndex];
        else if (info->version == 2)
            info->sample_rate = kSampleRateMpeg2[rateIndex];
        else if (info->version == 0)
            info->sample_rate = kSampleRateMpeg25[rateIndex];
    }
    return consumed;
}

int ParseAdtsHeader(const uint8_t* data, int len, AdtsHeaderInfo* info)
{
    const uint8_t* frame = nullptr;
    int length = 0;
    int consumed = split_aac_frame(data, len, &frame, &length);
    if (!info)
        return consumed;
    *info = AdtsHeaderInfo();
    if (frame && length > kAdtsHeaderLength) {
        info->frame = frame;
        info->length = length;
        int index = (frame[2] >> 2) & 15;
        info->sample_rate = index < 12 ? static_cast<int>(kAacSampleRates[index]) : 0;
        // The 3-bit channel field straddles two bytes. Header bytes 0x50 0x80 give rate index 4
        // (44100 Hz) and channel configuration 2.
        info->channel_configuration = ((frame[2] & 1) << 2) | (frame[3] >> 6);
    }
    return consumed;
}

namespace {
// Bits are numbered from the most significant one, and the range runs from "from" up to but not
// including "to". For 0xB4 with width 8, bits 2 to 5 give (0xB4 >> 3) & 7 = 6. Out-of-range ends
// are clamped.
uint32_t BitsetField(uint32_t value, int width, int from, int to)
{
    if (from < 0)
        from = 0;
    if (to > width)
        to = width;
    // Must come before the shift: past this point "to" is at least 1, so the shift stays below 32.
    if (from >= to)
        return 0;
    int n = to - from;
    uint32_t shifted = value >> (width - to);
    // Shifting 1u by 32 is undefined, so a full 32-bit field is returned without a mask.
    return n >= 32 ? shifted : shifted & ((1u << n) - 1);
}
}  // namespace

uint32_t BitsetField8(uint8_t value, int from, int to) { return BitsetField(value, 8, from, to); }

uint32_t BitsetField16(const uint8_t* value, int from, int to)
{
    if (!value)
        return 0;
    return BitsetField(uint32_t(value[0]) << 8 | value[1], 16, from, to);
}

// Reads four bytes in big-endian order whatever the host's order; a null pointer gives 0. The
// casts keep a first byte of 0x80 or more from being shifted into the sign bit of an int.
uint32_t BitsetField32(const uint8_t* value, int from, int to)
{
    if (!value)
        return 0;
    return BitsetField(uint32_t(value[0]) << 24 | uint32_t(value[1]) << 16 | uint32_t(value[2]) << 8 | value[3], 32,
                       from, to);
}

}  // namespace Sorvane
}  // namespace Tavemo
