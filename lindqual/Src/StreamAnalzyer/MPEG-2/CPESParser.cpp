#include "StreamAnalzyer/MPEG-2/CPESParser.h"

#include <algorithm>

#include "LQErrorCode.h"
#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// A PES header is at least the start code, length and two flag bytes and
// PES_header_data_length: nine bytes.
constexpr int kPesFixedHeader = 9;
// A packet's length field reaching past the data is searched for the next
// stream id this far in packet input, where every byte read is a fetch.
constexpr int kPacketInputSearch = 200;

uint32_t PtsFlags(const uint8_t* pes)
{
    return pes[7] >> 6;
}

// 33-bit PTS from the five bytes at p, marker bits not checked.
uint64_t ReadPts(const uint8_t* p)
{
    return (static_cast<uint64_t>((p[0] >> 1) & 7) << 30) | (static_cast<uint64_t>(p[1]) << 22) |
           (static_cast<uint64_t>(p[2] >> 1) << 15) | (static_cast<uint64_t>(p[3]) << 7) |
           static_cast<uint64_t>(p[4] >> 1);
}

}  // namespace

int AacSampleRateFromIndex(int index)
{
    static const int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                   22050, 16000, 12000, 11025, 8000,  7350};
    return (index >= 0 && index <= 12) ? kRates[index] : 0;
}

bool CPESParser::GetPTS(const uint8_t* pes, int len, uint32_t pts[2])
{
    if (pes == nullptr || pts == nullptr || len < kPesFixedHeader) {
        MPEG2_WARN("[%s:%d] tid:%d, PES header must more than %d bytes, actual:%d.\n", kPesFixedHeader, len);
        return false;
    }
    const uint32_t flags = PtsFlags(pes);
    if (flags != 2 && flags != 3) {
        return false;
    }
    const int headerLength = pes[8];
    if (headerLength < 5 || len < headerLength + kPesFixedHeader) {
        MPEG2_WARN("[%s:%d] tid:%d, PES header is not enough to get PTS, need:%d, actual:%d,headerLen:%d, PTS-DTS.\n",
                   headerLength + kPesFixedHeader, len, headerLength);
        return false;
    }
    const uint64_t value = ReadPts(pes + 9);
    pts[0] = static_cast<uint32_t>(value);
    pts[1] = static_cast<uint32_t>(value >> 32);
    return true;
}

int CPESParser::GetPayloadWithParse(const uint8_t* pes, int len, PESPayload* out, int* payloadOffset,
                                    bool packetInput)
{
    if (out == nullptr) {
        return 4;
    }
    *out = PESPayload{};
    if (pes == nullptr || len < kPesFixedHeader) {
        MPEG2_WARN("[%s:%d] tid:%d, PES header must more than %d bytes, actual:%d.\n", kPesFixedHeader, len);
        return 4;
    }
    const int headerLength = pes[8];
    if (headerLength + kPesFixedHeader >= len) {
        out->damaged = 1;
        MPEG2_WARN("[%s:%d] tid:%d, Get PayLoad from PES fail, pes_len: %d, pes_header_data_len: %d.\n", len,
                   headerLength);
        return 4;
    }
    int packetLength = Mpeg2BE16(pes + 4);
    if (len < packetLength + 6) {
        out->damaged = 1;
        MPEG2_WARN("[%s:%d] tid:%d, PES_packet_length(%d) is above than THE input buffer len(%d).\n", packetLength,
                   len);
        if (packetInput) {
            const int window = std::min(len, kPacketInputSearch);
            const int next = NextStreamId(pes, window, 6);
            packetLength = (next < window ? next : len) - 6;
        } else {
            packetLength = NextStreamId(pes, len, 6) - 6;
        }
    }
    out->priority = static_cast<uint8_t>((pes[6] >> 3) & 1);
    // The last header byte carries the recorder's frame marks when the header
    // holds more than its time stamps.
    const uint32_t flags = PtsFlags(pes);
    const int stampBytes = flags == 2 ? 5 : (flags == 3 ? 10 : 0);
    if (headerLength >= stampBytes + 1) {
        out->marker = static_cast<uint8_t>(kPesMarkerPresent | (pes[8 + headerLength] & 3));
    }
    const int offset = headerLength + kPesFixedHeader;
    if (payloadOffset != nullptr) {
        *payloadOffset = offset;
    }
    if (packetLength + 6 < offset) {
        out->damaged = 1;
        MPEG2_WARN("[%s:%d] tid:%d, Get PayLoad from PES fail, pes_len: %d, pes_header_data_len: %d.\n", len,
                   headerLength);
        out->data = const_cast<uint8_t*>(pes) + offset;
        out->length = len - offset;
        return len;
    }
    out->data = const_cast<uint8_t*>(pes) + offset;
    out->length = packetLength + 6 - offset;
    return packetLength + 6;
}

bool CPESParser::GetPayloadForOnePES(const uint8_t* pes, int len, DataSpan* out)
{
    if (pes == nullptr || out == nullptr || len < kPesFixedHeader) {
        MPEG2_WARN("[%s:%d] tid:%d, PES header must more than %d bytes, actual:%d.\n", kPesFixedHeader, len);
        return false;
    }
    const int headerLength = pes[8];
    if (headerLength + kPesFixedHeader >= len) {
        MPEG2_WARN("[%s:%d] tid:%d, Get PayLoad from PES fail, pes_len: %d, pes_header_data_len: %d.\n", len,
                   headerLength);
        return false;
    }
    const int packetLength = Mpeg2BE16(pes + 4);
    if (len != packetLength + 6) {
        MPEG2_WARN("[%s:%d] tid:%d, PES_packet_length(%d) is not match THE input buffer len(%d).\n", packetLength,
                   len);
    }
    out->data = const_cast<uint8_t*>(pes) + kPesFixedHeader + headerLength;
    out->length = len - kPesFixedHeader - headerLength;
    return true;
}

int CPESParser::GetPESLength(const uint8_t* pes, int len)
{
    if (pes == nullptr || len <= 5) {
        return 4;
    }
    const int total = Mpeg2BE16(pes + 4) + 6;
    return total <= len ? total : 4;
}

int CPESParser::GetDeclaredPESLength(const uint8_t* pes, int len)
{
    if (pes == nullptr || len <= 5) {
        return 0;
    }
    return Mpeg2BE16(pes + 4) + 6;
}

int CPESParser::NextStreamId(const uint8_t* pes, int len, int from)
{
    if (pes == nullptr || from < 0) {
        return len;
    }
    for (int i = from; i + 3 < len; ++i) {
        if (pes[i] == 0 && pes[i + 1] == 0 && pes[i + 2] == 1 && pes[i + 3] >= 0xBC) {
            return i;
        }
    }
    return len;
}

int CPESParser::GetHeaderSummary(const uint8_t* pes, int len, PESHeaderSummary* out)
{
    if (pes == nullptr || out == nullptr) {
        return 16;
    }
    if (len < kPesFixedHeader || pes[0] != 0 || pes[1] != 0 || pes[2] != 1) {
        return LQ_BAD_PARAMETER;
    }
    const uint32_t flags = PtsFlags(pes);
    const bool hasPts = flags == 2 || flags == 3;
    // The PTS lies in bytes 9..13: a header summary never reads past the data.
    if (hasPts && len < kPesFixedHeader + 5) {
        return LQ_BAD_PARAMETER;
    }
    const uint32_t packetLength = Mpeg2BE16(pes + 4);
    const uint32_t headerLength = pes[8];
    *out = PESHeaderSummary{};
    out->startCode = Mpeg2BE32(pes);
    out->payloadOffset = headerLength + kPesFixedHeader;
    if (packetLength != 0) {
        out->totalLength = packetLength + 6;
        out->payloadLength = packetLength >= headerLength + 3 ? packetLength - headerLength - 3 : 0;
    }
    if (hasPts) {
        // A part whose marker bit is cleared is taken for damage and counts 0.
        const uint8_t* p = pes + 9;
        uint64_t value = 0;
        if (p[0] & 1) {
            value |= static_cast<uint64_t>((p[0] >> 1) & 7) << 30;
        }
        if (p[2] & 1) {
            value |= (static_cast<uint64_t>(p[1]) << 22) | (static_cast<uint64_t>(p[2] >> 1) << 15);
        }
        if (p[4] & 1) {
            value |= (static_cast<uint64_t>(p[3]) << 7) | static_cast<uint64_t>(p[4] >> 1);
        }
        out->pts = static_cast<uint32_t>(value);
        out->ptsHigh = static_cast<uint32_t>(value >> 32);
    }
    out->ptsMinusDts = PtsMinusDts(pes, len);
    return LQ_SUCCESS;
}

int32_t CPESParser::PtsMinusDts(const uint8_t* pes, int len)
{
    // PTS in bytes 9..13, DTS in 14..18, both inside the stated header.
    if (pes == nullptr || len < kPesFixedHeader + 10 || PtsFlags(pes) != 3 || pes[8] < 10) {
        return 0;
    }
    constexpr uint64_t kClockMask = (uint64_t(1) << 33) - 1;
    constexpr uint64_t kMaxReorderTicks = 10 * 90000;
    const uint64_t delta = (ReadPts(pes + 9) - ReadPts(pes + 14)) & kClockMask;
    return delta <= kMaxReorderTicks ? static_cast<int32_t>(delta) : 0;
}

int CPESParser::GetPayloadSpan(const uint8_t* pes, int available, DataSpan* out)
{
    if (pes == nullptr || out == nullptr || available < kPesFixedHeader) {
        return 0;
    }
    const int total = Mpeg2BE16(pes + 4) + 6;
    const int offset = pes[8] + kPesFixedHeader;
    int length = total - offset;
    length = std::min(length, available - offset);
    if (length < 0 || static_cast<unsigned>(length) > 0x10000u) {
        length = 0;
    }
    out->data = length > 0 ? const_cast<uint8_t*>(pes) + offset : nullptr;
    out->length = length;
    return total;
}

int CPESParser::GetADTSInfo(const uint8_t* header, int size, FrameRecord* frame)
{
    if (header == nullptr || frame == nullptr) {
        return 16;
    }
    if (size < 7) {
        return LQ_BAD_PARAMETER;
    }
    const int index = (header[2] >> 2) & 0x0F;
    if (index <= 12) {
        frame->samplespersec = AacSampleRateFromIndex(index);
    }
    frame->channels = ((header[2] & 1) << 2) | (header[3] >> 6);
    return LQ_SUCCESS;
}

int CPESParser::FindParameterSetUnit(const uint8_t* data, int len, int encodeType)
{
    if (data == nullptr) {
        return -1;
    }
    for (int i = 0; i + 3 < len; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) {
            continue;
        }
        const uint8_t h = data[i + 3];
        bool found = false;
        switch (encodeType) {
        case 4: {
            const int t = h & 0x1F;
            found = t == 7 || t == 8 || t == 9;
            break;
        }
        case 11: {
            const int t = (h >> 2) & 0x0F;
            found = t == 7 || t == 8;
            break;
        }
        case 12: {
            const int t = (h >> 1) & 0x3F;
            found = t >= 32 && t <= 35;
            break;
        }
        default:
            return -1;
        }
        if (found) {
            return (i > 0 && data[i - 1] == 0) ? i - 1 : i;
        }
    }
    return -1;
}

}  // namespace Lindqual
}  // namespace Tavemo
