#include "StreamAnalzyer/MPEG-2/CPESParser.h"

#include <algorithm>

#include "LQErrorCode.h"
#include "LongestGap.h"
#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"
#include "Utils/StartCode.h"
#include "codec/AdtsHeader.h"
#include "codec/NalUnitTypes.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// A PES header is at least the start code, length and two flag bytes and
// PES_header_data_length: nine bytes.
constexpr int kPesFixedHeader = 9;
// A packet's length field reaching past the data is searched for the next
// stream id this far in packet input, where every byte read is a fetch.
constexpr int kPacketInputSearch = 200;

// Where a packet's header puts its time stamps and its payload. Two syntaxes
// share the stream ids: the MPEG-2 header ('10' after the length, flags and
// PES_header_data_length) and the MPEG-1 systems header of MPEG-1 program
// streams (up to 16 stuffing bytes 0xFF, an optional two-byte STD buffer
// field '01', then '0010' + PTS, '0011' + PTS + DTS, or the byte 0x0F).
struct HeaderLayout {
    uint32_t ptsFlags;  // 2 PTS, 3 PTS and DTS, else none
    int stamps;         // offset of the PTS (the DTS follows it)
    int payloadOffset;
    bool mpeg2;         // MPEG-2 syntax: the header data length byte and the recorder's marks apply
};

constexpr int kMpeg1MaxStuffing = 16;

bool IsMpeg2Syntax(const uint8_t* pes) { return (pes[6] >> 6) == 2; }

// MPEG-1 syntax read from byte 6; false when the bytes are not such a header.
bool ReadMpeg1Layout(const uint8_t* pes, int len, HeaderLayout* out)
{
    int i = 6;
    for (int n = 0; i < len && pes[i] == 0xFF; ++i) {
        if (++n > kMpeg1MaxStuffing) {
            return false;
        }
    }
    if (i < len && (pes[i] >> 6) == 1) {
        i += 2;
    }
    if (i >= len) {
        return false;
    }
    const int mark = pes[i] >> 4;
    if (mark == 2 || mark == 3) {
        const int stampBytes = mark == 2 ? 5 : 10;
        if (i + stampBytes > len) {
            return false;
        }
        *out = HeaderLayout{static_cast<uint32_t>(mark), i, i + stampBytes, false};
        return true;
    }
    if (pes[i] != 0x0F) {
        return false;
    }
    *out = HeaderLayout{0, i, i + 1, false};
    return true;
}

// The packet's layout; the MPEG-2 reading where the bytes fit neither syntax.
// Needs len >= 9.
HeaderLayout ReadLayout(const uint8_t* pes, int len)
{
    HeaderLayout layout{};
    if (!IsMpeg2Syntax(pes) && ReadMpeg1Layout(pes, len, &layout)) {
        return layout;
    }
    return HeaderLayout{static_cast<uint32_t>(pes[7] >> 6), 9, pes[8] + 9, true};
}

// 33-bit PTS from the five bytes at p, marker bits not checked.
uint64_t ReadPts(const uint8_t* p)
{
    return (static_cast<uint64_t>((p[0] >> 1) & 7) << 30) | (static_cast<uint64_t>(p[1]) << 22) |
           (static_cast<uint64_t>(p[2] >> 1) << 15) | (static_cast<uint64_t>(p[3]) << 7) |
           static_cast<uint64_t>(p[4] >> 1);
}

}  // namespace

bool CPESParser::GetPTS(const uint8_t* pes, int len, uint32_t pts[2])
{
    if (pes == nullptr || pts == nullptr || len < kPesFixedHeader) {
        MPEG2_WARN("[%s:%d] tid:%d, PES header must more than %d bytes, actual:%d.\n", kPesFixedHeader, len);
        return false;
    }
    const HeaderLayout layout = ReadLayout(pes, len);
    if (layout.ptsFlags != 2 && layout.ptsFlags != 3) {
        return false;
    }
    const int headerLength = layout.payloadOffset - kPesFixedHeader;
    if (layout.payloadOffset < layout.stamps + 5 || len < layout.payloadOffset) {
        MPEG2_WARN("[%s:%d] tid:%d, PES header is not enough to get PTS, need:%d, actual:%d,headerLen:%d, PTS-DTS.\n",
                   layout.payloadOffset, len, headerLength);
        return false;
    }
    const uint64_t value = ReadPts(pes + layout.stamps);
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
    const HeaderLayout layout = ReadLayout(pes, len);
    const int headerLength = layout.payloadOffset - kPesFixedHeader;
    if (layout.payloadOffset >= len) {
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
    if (layout.mpeg2) {
        out->priority = static_cast<uint8_t>((pes[6] >> 3) & 1);
        // The last header byte carries the recorder's frame marks when the
        // header holds more than its time stamps.
        const uint32_t flags = layout.ptsFlags;
        const int stampBytes = flags == 2 ? 5 : (flags == 3 ? 10 : 0);
        if (headerLength >= stampBytes + 1) {
            out->marker = static_cast<uint8_t>(kPesMarkerPresent | (pes[8 + headerLength] & 3));
        }
    }
    const int offset = layout.payloadOffset;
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
    const HeaderLayout layout = ReadLayout(pes, len);
    const int headerLength = layout.payloadOffset - kPesFixedHeader;
    if (layout.payloadOffset >= len) {
        MPEG2_WARN("[%s:%d] tid:%d, Get PayLoad from PES fail, pes_len: %d, pes_header_data_len: %d.\n", len,
                   headerLength);
        return false;
    }
    const int packetLength = Mpeg2BE16(pes + 4);
    if (len != packetLength + 6) {
        MPEG2_WARN("[%s:%d] tid:%d, PES_packet_length(%d) is not match THE input buffer len(%d).\n", packetLength,
                   len);
    }
    out->data = const_cast<uint8_t*>(pes) + layout.payloadOffset;
    out->length = len - layout.payloadOffset;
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
    if (pes == nullptr || from < 0 || len <= 0) {
        return len;
    }
    return static_cast<int>(Utils::FindStartCodeWhere(pes, static_cast<size_t>(len), static_cast<size_t>(from),
                                                      [](uint8_t id) { return id >= 0xBC; }));
}

int CPESParser::GetHeaderSummary(const uint8_t* pes, int len, PESHeaderSummary* out)
{
    if (pes == nullptr || out == nullptr) {
        return 16;
    }
    if (len < kPesFixedHeader || !Utils::IsStartCodeAt(pes, static_cast<size_t>(len), 0)) {
        return LQ_BAD_PARAMETER;
    }
    const HeaderLayout layout = ReadLayout(pes, len);
    const uint32_t flags = layout.ptsFlags;
    const bool hasPts = flags == 2 || flags == 3;
    // A header summary never reads past the data.
    if (hasPts && len < layout.stamps + 5) {
        return LQ_BAD_PARAMETER;
    }
    const uint32_t packetLength = Mpeg2BE16(pes + 4);
    const uint32_t afterLength = static_cast<uint32_t>(layout.payloadOffset - 6);
    *out = PESHeaderSummary{};
    out->startCode = Mpeg2BE32(pes);
    out->payloadOffset = static_cast<uint32_t>(layout.payloadOffset);
    if (packetLength != 0) {
        out->totalLength = packetLength + 6;
        out->payloadLength = packetLength >= afterLength ? packetLength - afterLength : 0;
    }
    if (hasPts) {
        // A part whose marker bit is cleared is taken for damage and counts 0.
        const uint8_t* p = pes + layout.stamps;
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
        out->hasPts = true;
    }
    out->hasDts = hasPts && flags == 3;
    out->ptsMinusDts = PtsMinusDts(pes, len);
    out->badDts = flags == 3 && out->ptsMinusDts == 0 && len >= layout.stamps + 10 &&
                  layout.payloadOffset >= layout.stamps + 10 &&
                  ReadPts(pes + layout.stamps) != ReadPts(pes + layout.stamps + 5);
    return LQ_SUCCESS;
}

int32_t CPESParser::PtsMinusDts(const uint8_t* pes, int len)
{
    // PTS and DTS, both inside the stated header.
    if (pes == nullptr || len < kPesFixedHeader + 10) {
        return 0;
    }
    const HeaderLayout layout = ReadLayout(pes, len);
    if (layout.ptsFlags != 3 || layout.payloadOffset < layout.stamps + 10 || len < layout.stamps + 10) {
        return 0;
    }
    // A recorder that paused keeps the decoding times of the pictures it had
    // coded ahead on the old clock, while their presentation times are on
    // the new one: as far apart as its pause, up to the longest gap a
    // recording keeps. Where such a time does not continue the stream's
    // decoding line, the stream's timing takes it for damage.
    constexpr int64_t kMaxReorderTicks = Media::kLongestGapMs * 90;
    const int64_t delta = Mpeg2ClockDifference(ReadPts(pes + layout.stamps), ReadPts(pes + layout.stamps + 5));
    return delta >= 0 && delta <= kMaxReorderTicks ? static_cast<int32_t>(delta) : 0;
}

bool CPESParser::StatesDts(const uint8_t* pes, int len)
{
    return pes != nullptr && len >= kPesFixedHeader && ReadLayout(pes, len).ptsFlags == 3;
}

int CPESParser::GetPayloadSpan(const uint8_t* pes, int available, DataSpan* out)
{
    if (pes == nullptr || out == nullptr || available < kPesFixedHeader) {
        return 0;
    }
    const int total = Mpeg2BE16(pes + 4) + 6;
    const int offset = ReadLayout(pes, available).payloadOffset;
    int length = total - offset;
    length = std::min(length, available - offset);
    if (length < 0 || static_cast<unsigned>(length) > 0x10000u) {
        length = 0;
    }
    out->data = length > 0 ? const_cast<uint8_t*>(pes) + offset : nullptr;
    out->length = length;
    return total;
}

int CPESParser::PrivateSubStreamId(const uint8_t* pes, int len)
{
    DataSpan payload;
    GetPayloadSpan(pes, len, &payload);
    return payload.length > 0 ? payload.data[0] : -1;
}

int CPESParser::GetADTSInfo(const uint8_t* header, int size, FrameRecord* frame)
{
    if (header == nullptr || frame == nullptr) {
        return 16;
    }
    if (size < 7) {
        return LQ_BAD_PARAMETER;
    }
    const uint32_t rate = Codec::AacSampleRate(Codec::AdtsSamplingIndexAt(header));
    if (rate != 0) {
        frame->samplespersec = static_cast<int32_t>(rate);
    }
    frame->channels = static_cast<int32_t>(Codec::AdtsChannelConfigAt(header));
    return LQ_SUCCESS;
}

int CPESParser::FindParameterSetUnit(const uint8_t* data, int len, int encodeType)
{
    if (data == nullptr || len <= 0) {
        return -1;
    }
    if (encodeType != Media::Video::kH264 && encodeType != Media::Video::kSvac && encodeType != Media::Video::kH265) {
        return -1;
    }
    const auto isParameterSet = [encodeType](uint8_t h) {
        if (encodeType == Media::Video::kH264) {
            const int t = Codec::H264Nal::TypeOf(h);
            return Codec::H264Nal::IsParameterSet(t) || t == Codec::H264Nal::kAccessUnitDelimiter;
        }
        if (encodeType == Media::Video::kSvac) {
            const int t = (h >> 2) & 0x0F;
            return t == 7 || t == 8;
        }
        const int t = Codec::H265Nal::TypeOf(h);
        return t >= Codec::H265Nal::kVps && t <= Codec::H265Nal::kAccessUnitDelimiter;
    };
    const size_t at = Utils::FindStartCodeWhere(data, static_cast<size_t>(len), 0, isParameterSet);
    if (at >= static_cast<size_t>(len)) {
        return -1;
    }
    return static_cast<int>(Utils::FourByteStartCodeBegin(data, at));
}

}  // namespace Lindqual
}  // namespace Tavemo
