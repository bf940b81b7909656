#include "pspacket/CPSPackaging.h"

#include <algorithm>
#include <cstring>

#include "SVByteOrder.h"
#include "SVChecksum.h"
#include "SVLog.h"
#include "Utils/StartCode.h"
#include "packaging/AudioTool.h"
#include "packaging/FrameTimeFollower.h"
#include "packaging/MpegTiming.h"
#include "MediaVocabulary.h"
#include "codec/FrameRate.h"

namespace Tavemo {
namespace Sorvane {

namespace {

// A stream whose first time stamp lies this close to the time line runs on the
// same clock: it keeps its distance (audio may start seconds before or after
// the pictures). Further apart it starts at the time line's place.
constexpr int64_t kAnchorWindowMs = 10000;
// A stamp of 0 may be a time or none (frames without one step by durations):
// next to a stamp of 0 only streams this close keep their distance.
constexpr int64_t kZeroAnchorWindowMs = 128;
constexpr int64_t kLeadMs = 1000;         // the time line starts one second after the first stamp

constexpr size_t kPackHeaderLength = 14;
// The SCR runs this far ahead of the decoding times (90 kHz ticks): frames of
// one stream that come up to about half of it after those of the other, by
// their times, still arrive before they are decoded.
constexpr int64_t kPackLeadTicks = 45000;
// Less time than this to carry a pack's bytes is none: they pass at the rate bound.
constexpr int64_t kLeastSpanTicks = 90;
constexpr size_t kPesTimedHeader = 19;    // with PTS and DTS
constexpr size_t kPesPlainHeader = 9;     // without time stamps
constexpr size_t kAudioPesHeader = 14;    // with PTS

// The system header: rate bound, one audio and one video stream, and the
// P-STD buffer of the video stream (scale 1024 bytes, 230 units). The header
// length counts the 9 bytes after it.
constexpr uint8_t kSystemHeader[] = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x09, 0xA1, 0x9A,
                                     0xC9, 0x04, 0x21, 0xFF, 0xE0, 0xE0, 0xE6};
// The system header of a stream of sound alone: the same rate bound, one
// audio stream and no video, and the P-STD buffer of the audio stream (scale
// 128 bytes, as audio streams take it; 512 units, room for the largest PES).
// Its last entry's stream id is the audio stream's.
constexpr uint8_t kSoundSystemHeader[] = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x09, 0xA1, 0x9A,
                                          0xC9, 0x04, 0x20, 0xFF, 0xC0, 0xC2, 0x00};

bool IsH26xStartCodeCodec(int32_t encodetype)
{
    return Media::IsH264(encodetype) || Media::IsH265(encodetype);
}

}  // namespace

CPSPackaging::CPSPackaging(const WriterCodecs& codecs) : m_codecs(codecs), m_leadMs(kLeadMs) {}

CPSPackaging::~CPSPackaging() = default;

bool CPSPackaging::IsSupported(const SVFrameInfo* frame) { return m_codecs.Takes(frame); }

int CPSPackaging::GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return m_codecs.Capacity(false, type, list, count);
}

int CPSPackaging::GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return m_codecs.Capacity(true, type, list, count);
}

bool CPSPackaging::IsKeySubType(int32_t subType) { return Media::IsKeyPictureOrMvqKey(subType); }

bool CPSPackaging::IsDependentSubType(int32_t subType) { return Media::IsDependentPicture(subType); }

int64_t CPSPackaging::Append(CSVBuffer& out, const uint8_t* data, size_t length)
{
    if (length > 0xFFFFFFFFu || out.AppendGrow(data, static_cast<uint32_t>(length)) != SV_OK)
        return kPsNoMemory;
    return static_cast<int64_t>(length);
}

void CPSPackaging::WritePackClock(uint8_t* h, uint64_t scr, uint32_t rateUnits)
{
    // '01', SCR 32..30, marker, SCR 29..15, marker, SCR 14..0, marker, extension 0, marker.
    h[4] = static_cast<uint8_t>(0x44 | ((scr >> 30) & 7) << 3 | ((scr >> 28) & 3));
    h[5] = static_cast<uint8_t>(scr >> 20);
    h[6] = static_cast<uint8_t>(((scr >> 15) & 0x1F) << 3 | 0x04 | ((scr >> 13) & 3));
    h[7] = static_cast<uint8_t>(scr >> 5);
    h[8] = static_cast<uint8_t>((scr & 0x1F) << 3 | 0x04);
    h[9] = 0x01;
    // program_mux_rate (x 50 bytes/s) followed by two marker bits.
    WriteBE24(h + 10, rateUnits << 2 | 3);
}

void CPSPackaging::PacePack(CSVBuffer& out, uint32_t start, int64_t length, int64_t decodeAt)
{
    if (!PacesPacks() || length <= 0 || out.Length() < start + kPackHeaderLength)
        return;
    uint8_t* h = out.Data() + start;
    if (h[0] != 0 || h[1] != 0 || h[2] != 1 || h[3] != 0xBA)
        return;
    // A reader times the stream by the SCR and takes the bytes between two
    // packs as arriving at the rate the first declares: a clock that goes
    // back, or bytes that at that rate would arrive after the next pack's
    // SCR, read as a break of the clock, and a player then shifts every
    // time after it. So the clock runs a lead ahead of the decoding times
    // and never behind the arrival of the bytes before it, and each pack
    // declares the rate its bytes need to arrive before they are decoded
    // (well before, where there is room, so that the next frames of the
    // other stream, decoded at about the same time, still have theirs).
    int64_t scr = std::max<int64_t>(decodeAt - kPackLeadTicks, m_packClockEnd);
    scr = std::max<int64_t>(scr, 0);
    int64_t span = decodeAt - kPackLeadTicks / 2 - scr;
    if (span < kLeastSpanTicks)
        span = decodeAt - scr;
    const uint64_t bytes = static_cast<uint64_t>(length);
    uint64_t units = kPsRateBoundUnits;  // late already: let the bytes pass at once
    if (span >= kLeastSpanTicks) {
        const uint64_t need = (bytes * 90000 + uint64_t(span) * 50 - 1) / (uint64_t(span) * 50);
        units = std::min<uint64_t>(std::max<uint64_t>(need, kPsMuxRate / 50), kPsRateBoundUnits);
    }
    const uint64_t perSecond = units * 50;
    m_scr = scr;
    m_packClockEnd = scr + static_cast<int64_t>((bytes * 90000 + perSecond - 1) / perSecond);
    WritePackClock(h, Ticks33(scr), static_cast<uint32_t>(units));
}

int64_t CPSPackaging::WritePackHeader(CSVBuffer& out, bool withStuffing)
{
    uint8_t h[kPackHeaderLength + 2];
    WriteBE32(h, 0x000001BA);
    WritePackClock(h, Ticks33(m_scr), kPsMuxRate / 50);
    size_t n = kPackHeaderLength;
    if (withStuffing) {
        h[13] = 0xFA;  // reserved bits, pack_stuffing_length 2
        h[14] = 0xFF;
        h[15] = 0xFF;
        n += 2;
    } else {
        h[13] = 0xF8;
    }
    return Append(out, h, n);
}

void CPSPackaging::UpdateMapVersion(uint8_t modulus)
{
    if (m_videoStreamType == m_lastMapVideoType && m_audioStreamType == m_lastMapAudioType)
        return;
    if (m_lastMapVideoType != 0 || m_lastMapAudioType != 0)
        m_mapVersion = static_cast<uint8_t>((m_mapVersion + 1) % modulus);
    m_lastMapVideoType = m_videoStreamType;
    m_lastMapAudioType = m_audioStreamType;
}

void CPSPackaging::TakeStreamType(uint8_t type, uint32_t packed, uint8_t& current, uint8_t& streamId, uint8_t firstId,
                                  uint8_t lastId)
{
    if (current != 0 && type != current && packed > 0)
        streamId = static_cast<uint8_t>(streamId == lastId ? firstId : streamId + 1);
    current = type;
}

void CPSPackaging::FinishMapCrc(uint8_t* map, size_t length)
{
    WriteBE32(map + length - 4, Mpeg2Crc32(map, length - 4));
}

int64_t CPSPackaging::Packet_One_Frame(const SVFrameInfo* frame, CSVBuffer& out, SVOutputInfo* info)
{
    if (!frame) {
        SV_LOG_NULL("pFrame");
        return kPsRefused;
    }
    if (!frame->frame_pointer) {
        SV_LOG_NULL("pFrame->frame_pointer");
        return kPsRefused;
    }
    if (frame->frame_size == 0) {
        SV_LOG_ZERO("pFrame->frame_size");
        return kPsRefused;
    }
    SVOutputInfo scratch{};
    if (!info)
        info = &scratch;
    const bool firstFrame = m_videoFrameCount == 0 && m_audioFrameCount == 0;
    if (frame->frame_type == SV_FRAME_VIDEO) {
        if (IsKeySubType(frame->frame_sub_type)) {
            m_keyFrameSeen = true;
            if (m_gapState == 1)
                m_gapState = 2;
        }
        if (!m_keyFrameSeen)
            return 0;
        if (firstFrame)
            m_baseTime = frame->timestamp;
        info->one = 1;
        info->encodetype = frame->encodetype;
        info->u.video.width = frame->width;
        info->u.video.height = frame->height;
        info->u.video.frame_rate = static_cast<int32_t>(frame->frame_rate);
    const uint32_t start = out.Length();
        int64_t n = Packet_Video_Frame(frame, out, info);
        if (n > 0) {
            ++m_videoFrameCount;
            PacePack(out, start, n, m_videoDts);
        }
        return n;
    }
    if (frame->frame_type == SV_FRAME_AUDIO) {
        if (firstFrame)
            m_baseTime = frame->timestamp;
        if (frame->status == 1)
            m_gapState = 1;
        info->one = 1;
        info->encodetype = frame->encodetype;
        info->u.audio.samplespersec = frame->samplespersec;
        info->u.audio.channels = frame->channels;
        info->u.audio.bitspersample = frame->bitspersample;
        info->u.audio.bitrate = frame->bitrate;
        const uint32_t start = out.Length();
        int64_t n = Packet_Audio_Frame(frame, out, info);
        if (n > 0) {
            ++m_audioFrameCount;
            PacePack(out, start, n, m_audioPts);
        }
        return n;
    }
    SV_LOG_WARN("Frame type(%d) not support.\n", frame->frame_type);
    return kPsRefused;
}

void CPSPackaging::SetHeader(const SVHeaderInfo* header)
{
    if (header->video_present) {
        if (const uint8_t type = m_codecs.PsStreamType(SV_FRAME_VIDEO, header->video_encodetype))
            m_videoStreamType = type;
    }
    if (header->audio_present) {
        if (const uint8_t type = m_codecs.PsStreamType(SV_FRAME_AUDIO, header->audio_encodetype))
            m_audioStreamType = type;
    }
}

int64_t CPSPackaging::Packet_Video_Frame(const SVFrameInfo* frame, CSVBuffer& out, SVOutputInfo* info)
{
    uint8_t type = m_codecs.PsStreamType(SV_FRAME_VIDEO, frame->encodetype);
    if (type == 0) {
        SV_LOG_WARN("Encode type(%d) not support.\n", frame->encodetype);
        return kPsRefused;
    }
    TakeStreamType(type, m_videoFrameCount, m_videoStreamType, m_videoStreamId, kFirstVideoStreamId, kLastVideoStreamId);
    Init_Parameter(frame);
    Update_Video_Timestamp(frame);
    info->pts = m_videoPts / 90;
    info->dts = -1;
    if (IsKeySubType(frame->frame_sub_type))
        return Packet_Key_Frame(frame, out);
    if (IsDependentSubType(frame->frame_sub_type))
        return Packet_Other_Frame(frame, out);
    SV_LOG_WARN("frame_sub_type(%d) not support.\n", frame->frame_sub_type);
    return kPsRefused;
}

int64_t CPSPackaging::Packet_Audio_Frame(const SVFrameInfo* frame, CSVBuffer& out, SVOutputInfo* info)
{
    uint8_t type = m_codecs.PsStreamType(SV_FRAME_AUDIO, frame->encodetype);
    if (type == 0) {
        SV_LOG_WARN("Encode type(%d) not support.\n", frame->encodetype);
        return kPsRefused;
    }
    TakeStreamType(type, m_audioFrameCount, m_audioStreamType, m_audioStreamId, kFirstAudioStreamId, kLastAudioStreamId);
    Update_Audio_Timestamp(frame);
    info->pts = m_audioPts / 90;
    info->dts = -1;

    int64_t total = Packet_PS_Header(frame, out, false, false);
    if (total < 0)
        return total;
    // A codec change names the new stream id in the map at once: a reader
    // takes the codec of an id from the map it has.
    if (m_audioFrameCount % kPsAudioMapInterval == 0 || m_audioStreamType != m_lastMapAudioType) {
        // A stream of sound alone (so far) has no key picture to bring the
        // system header, which the first pack of a program stream carries:
        // it comes with the map. A reader that guesses the format weighs a
        // short stream without one (a pack or two) no more than the bare
        // ADTS or MPEG audio frames inside it, and opens neither.
        if (m_videoStreamType == 0) {
            int64_t system = Packet_System_Header(frame, out);
            if (system < 0)
                return system;
            total += system;
        }
        int64_t map = Packet_PS_MAP(frame, out);
        if (map < 0)
            return map;
        total += map;
    }
    // A frame too long for one PES goes on in PES packets without a PTS.
    const uint8_t* p = frame->frame_pointer;
    uint32_t left = frame->frame_size;
    bool first = true;
    while (left > 0) {
        uint32_t chunk = left;
        if (chunk > m_maxAudioPayload)
            chunk = first ? m_maxAudioPayload : kPsMaxVideoChunk;
        int64_t pes = Packet_Audio_PES(p, chunk, out, first);
        if (pes < 0)
            return pes;
        total += pes;
        p += chunk;
        left -= chunk;
        first = false;
    }
    m_audioFrameDuration = static_cast<uint32_t>(GetAudioFrameDuration(frame) * 90.0);
    return total;
}

int64_t CPSPackaging::Packet_Key_Frame(const SVFrameInfo* frame, CSVBuffer& out)
{
    int64_t total = 0;
    for (int part = 0; part < 4; ++part) {
        int64_t n = part == 0   ? Packet_PS_Header(frame, out, true, false)
                    : part == 1 ? Packet_System_Header(frame, out)
                    : part == 2 ? Packet_PS_MAP(frame, out)
                                : Generate_PES_From_Video_Frame(frame, out);
        if (n < 0)
            return n;
        total += n;
    }
    return total;
}

int64_t CPSPackaging::Packet_Other_Frame(const SVFrameInfo* frame, CSVBuffer& out)
{
    int64_t header = Packet_PS_Header(frame, out, true, false);
    if (header < 0)
        return header;
    int64_t pes = Generate_PES_From_Video_Frame(frame, out);
    if (pes < 0)
        return pes;
    return header + pes;
}

int64_t CPSPackaging::Packet_PS_Header(const SVFrameInfo*, CSVBuffer& out, bool, bool withStuffing)
{
    return WritePackHeader(out, withStuffing);
}

int64_t CPSPackaging::Packet_System_Header(const SVFrameInfo*, CSVBuffer& out)
{
    if (m_videoStreamType != 0)
        return Append(out, kSystemHeader, sizeof kSystemHeader);
    uint8_t header[sizeof kSoundSystemHeader];
    std::memcpy(header, kSoundSystemHeader, sizeof header);
    header[12] = m_audioStreamId;
    return Append(out, header, sizeof header);
}

int64_t CPSPackaging::Packet_PS_MAP(const SVFrameInfo*, CSVBuffer& out)
{
    if (m_videoStreamType == 0 && m_audioStreamType == 0)
        return 0;
    UpdateMapVersion(4);
    uint8_t map[24];
    size_t n = 12;
    if (m_videoStreamType) {
        map[n++] = m_videoStreamType;
        map[n++] = m_videoStreamId;
        n += WriteBE16(map + n, 0);  // ES_info_length
    }
    if (m_audioStreamType) {
        map[n++] = m_audioStreamType;
        map[n++] = m_audioStreamId;
        n += WriteBE16(map + n, 0);
    }
    n += 4;  // CRC_32
    WriteBE32(map, 0x000001BC);
    WriteBE16(map + 4, static_cast<uint32_t>(n - 6));  // program_stream_map_length
    // current_next_indicator 1; the version counter stands in bits 4..3 of the version.
    map[6] = static_cast<uint8_t>(0xE0 | m_mapVersion << 3);
    map[7] = 0xFF;
    WriteBE16(map + 8, 0);                               // program_stream_info_length
    WriteBE16(map + 10, static_cast<uint32_t>(n - 16));  // elementary_stream_map_length
    FinishMapCrc(map, n);
    return Append(out, map, n);
}

int64_t CPSPackaging::AppendPes(CSVBuffer& out, const uint8_t* header, size_t headerLength, const uint8_t* payload,
                               uint32_t length)
{
    int64_t head = Append(out, header, headerLength);
    if (head < 0)
        return head;
    int64_t body = Append(out, payload, length);
    if (body < 0)
        return body;
    return head + body;
}

size_t CPSPackaging::WritePlainPesHeader(uint8_t* h, uint8_t streamId, uint32_t length)
{
    WriteBE32(h, 0x00000100u | streamId);
    WriteBE16(h + 4, length + 3);
    h[6] = 0x80;
    h[7] = 0x00;  // no time stamps
    h[8] = 0;
    return kPesPlainHeader;
}

int64_t CPSPackaging::Packet_Video_PES(const uint8_t* payload, uint32_t length, CSVBuffer& out, bool withTimestamps)
{
    uint8_t h[kPesTimedHeader];
    if (!withTimestamps)
        return AppendPes(out, h, WritePlainPesHeader(h, m_videoStreamId, length), payload, length);
    WriteBE32(h, 0x00000100u | m_videoStreamId);
    WriteBE16(h + 4, length + 13);
    h[6] = 0x80;
    h[7] = 0xC0;  // PTS and DTS
    h[8] = 10;
    WriteMpegTimeField(h + 9, 0x3, Ticks33(m_videoPts));
    WriteMpegTimeField(h + 14, 0x1, Ticks33(m_videoDts));
    return AppendPes(out, h, kPesTimedHeader, payload, length);
}

int64_t CPSPackaging::Packet_Audio_PES(const uint8_t* payload, uint32_t length, CSVBuffer& out, bool withTimestamp)
{
    uint8_t h[kAudioPesHeader];
    if (!withTimestamp)
        return AppendPes(out, h, WritePlainPesHeader(h, m_audioStreamId, length), payload, length);
    WriteBE32(h, 0x00000100u | m_audioStreamId);
    WriteBE16(h + 4, length + 8);
    h[6] = 0x80;
    h[7] = 0x80;  // PTS only
    h[8] = 5;
    WriteMpegTimeField(h + 9, 0x2, Ticks33(m_audioPts));
    return AppendPes(out, h, kAudioPesHeader, payload, length);
}

int64_t CPSPackaging::Generate_PES_From_Video_Frame(const SVFrameInfo* frame, CSVBuffer& out)
{
    return PackVideoUnits(frame, out, false, "Cannot find prefix code while encode_type is h264(or h265).\n");
}

int64_t CPSPackaging::PackVideoUnits(const SVFrameInfo* frame, CSVBuffer& out, bool fourByteStartCodesOnly,
                                     const char* missingPrefixFormat)
{
    const uint8_t* p = frame->frame_pointer;
    const size_t size = frame->frame_size;
    int64_t total = 0;
    bool first = true;
    // One unit, from `at` up to `end`, in PES packets of at most kPsMaxVideoChunk bytes.
    auto packUnit = [&](size_t at, size_t end) -> int64_t {
        while (at < end) {
            uint32_t chunk = static_cast<uint32_t>(end - at < kPsMaxVideoChunk ? end - at : kPsMaxVideoChunk);
            int64_t pes = Packet_Video_PES(p + at, chunk, out, first);
            if (pes < 0)
                return pes;
            total += pes;
            at += chunk;
            first = false;
        }
        return 0;
    };
    if (!IsH26xStartCodeCodec(frame->encodetype)) {
        int64_t result = packUnit(0, size);
        return result < 0 ? result : total;
    }
    // Each unit is packed once the start of the next one is known. The scan
    // goes on behind each start code taken, so that the 00 00 01 inside a
    // 4-byte code is not taken as a second start. A 4-byte code is a 3-byte
    // one behind a zero that the scan had not passed; a 3-byte one needs a
    // byte after it. Bytes in front of the first start code are no unit.
    const StartCodeList* codes = &frame->start_codes;
    constexpr size_t kNone = ~size_t(0);
    size_t unit = kNone;
    size_t i = 0;
    while (i + 4 <= size) {
        const size_t at = Utils::NextStartCode(codes, p, size, i, 0);
        if (at >= size)
            break;
        const size_t start = Utils::FourByteStartCodeBegin(p, at, i);
        const int length = Utils::StartCodeLengthAt(p, size, start);
        if (length == 3 && (fourByteStartCodesOnly || at + 4 > size)) {
            i = at + 1;
            continue;
        }
        i = start + static_cast<size_t>(length);
        if (unit != kNone) {
            int64_t result = packUnit(unit, start);
            if (result < 0)
                return result;
        }
        unit = start;
    }
    if (unit == kNone) {
        SV_LOG(::Tavemo::Baskel::LOG_WARN, "%s", missingPrefixFormat);
        return kPsRefused;
    }
    int64_t result = packUnit(unit, size);
    return result < 0 ? result : total;
}

void CPSPackaging::Init_Parameter(const SVFrameInfo* frame)
{
    m_frameRate = NextFrameRate(m_frameRate, frame->frame_rate);
    m_width = frame->width;
    m_height = frame->height;
}

uint32_t CPSPackaging::Corrected_Timestamp(const SVFrameInfo* frame) const
{
    // A time that goes back, or on further than a recording's clock runs
    // across a gap, is a new clock: the frame comes one frame after the last.
    if (frame->frame_type == SV_FRAME_VIDEO) {
        if (FrameTimeFollower::StartsOver(frame->timestamp, m_lastVideoTimestamp) && m_frameRate != 0)
            return m_lastVideoTimestamp + 1000 / m_frameRate;
        return frame->timestamp;
    }
    if (FrameTimeFollower::StartsOver(frame->timestamp, m_lastAudioTimestamp))
        return m_lastAudioTimestamp + m_audioFrameDuration / 90;
    return frame->timestamp;
}

bool CPSPackaging::OnClockOf(uint32_t timestamp, int64_t reference)
{
    const int64_t window = timestamp != 0 && reference != 0 ? kAnchorWindowMs : kZeroAnchorWindowMs;
    int64_t d = ApartMs(timestamp, reference);
    if (d < 0)
        d = -d;
    return d < window;
}

int64_t CPSPackaging::ApartMs(uint32_t timestamp, int64_t reference)
{
    // The millisecond clock wraps at 2^32: a frame stamped a little before 0
    // lies just before one at 0.
    return static_cast<int32_t>(timestamp - static_cast<uint32_t>(reference));
}

int64_t CPSPackaging::AnchoredMs(uint32_t timestamp) const
{
    // On the base time's line (which runs on past 2^32 ms unwrapped).
    return OnClockOf(timestamp, m_baseTime) ? m_baseTime + ApartMs(timestamp, m_baseTime) : m_baseTime;
}

void CPSPackaging::Update_Video_Timestamp(const SVFrameInfo* frame)
{
    // The video clock runs on decoding times, which never go back; a picture
    // shown later than it is decoded gets its presentation time on top.
    int64_t offset = frame->composition_offset;
    if (offset <= 0 || frame->timestamp < static_cast<uint32_t>(offset))
        offset = 0;  // a decoding time before 0
    m_videoPts -= m_videoOffsetTicks;
    const uint32_t ts = frame->timestamp - static_cast<uint32_t>(offset);
    const uint32_t rate = m_frameRate ? m_frameRate : Codec::kFallbackFrameRate;
    if (m_videoFrameCount == 0) {
        // The first pack's clock runs half a lead and a frame ahead of the
        // first picture's presentation time.
        if (m_audioFrameCount == 0)
            m_leadMs = StartClearOfWrap(ts, kLeadMs * 90 - 90000 / int64_t(rate) - kPackLeadTicks) - ts + kLeadMs;
        m_videoPts = (AnchoredMs(ts) + m_leadMs) * 90;
    } else if (ts == m_lastVideoTimestamp) {
        // No time stamp to go by: step by the sequence numbers at the frame rate.
        int64_t frames = int64_t(frame->sequence) - m_lastSequence;
        m_videoPts += frames * 90000 / int64_t(rate);
    } else {
        // A time that goes back, or on further than a gap may last, steps
        // one frame on instead.
        const uint32_t corrected = FrameTimeFollower::StartsOver(ts, m_lastVideoTimestamp) && m_frameRate != 0
                                       ? m_lastVideoTimestamp + 1000 / m_frameRate
                                       : ts;
        m_videoPts += int64_t(corrected - m_lastVideoTimestamp) * 90;
    }
    m_lastVideoTimestamp = ts;
    m_lastSequence = frame->sequence;
    m_videoDts = m_videoPts - 90000 / int64_t(rate);
    m_baseTime = m_videoPts / 90 - m_leadMs;
    m_videoOffsetTicks = offset * 90;
    m_videoPts += m_videoOffsetTicks;
}

void CPSPackaging::Update_Audio_Timestamp(const SVFrameInfo* frame)
{
    const uint32_t ts = frame->timestamp;
    if (m_gapState == 2) {
        // After lost audio frames the next one starts anew from the picture
        // before it, at its own distance from that picture; a source clock
        // that jumped is closed up to the base time.
        if (m_videoFrameCount > 0 && OnClockOf(ts, m_lastVideoTimestamp)) {
            const int64_t decodedAt = m_videoPts - m_videoOffsetTicks;
            m_audioPts = std::max<int64_t>(0, decodedAt + (int64_t(ts) - int64_t(m_lastVideoTimestamp)) * 90);
        } else {
            m_audioPts = (m_baseTime + m_leadMs) * 90;
        }
        m_gapState = 0;
    } else if (m_audioFrameCount == 0) {
        if (m_videoFrameCount == 0)
            m_leadMs = StartClearOfWrap(ts, kLeadMs * 90 - kPackLeadTicks) - ts + kLeadMs;
        m_audioPts = (AnchoredMs(ts) + m_leadMs) * 90;
    } else if (ts == 0) {
        m_audioPts += m_audioFrameDuration;
    } else {
        uint32_t step = Corrected_Timestamp(frame) - m_lastAudioTimestamp;
        m_audioPts += int64_t(step) * 90;
    }
    m_lastAudioTimestamp = ts;
    m_baseTime = m_audioPts / 90 - m_leadMs;
}

}  // namespace Sorvane
}  // namespace Tavemo
