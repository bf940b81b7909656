/*
 * Packs frames as a program stream whose map describes each stream in a private descriptor. The
 * video and audio overrides first check the codec and store the descriptor values, then let the
 * base class do the packing, which calls back into the map writer here. That order matters,
 * because the map is built from the stored values and not from the frame it is given. Video frames
 * also advance the current time, which audio frames without a usable time of their own fall back
 * on.
 */
#include "pspacket/CQxPsPacket.h"

#include "QXESLayout.h"
#include "SVByteOrder.h"
#include "SVLog.h"
#include "SVTime.h"

namespace Tavemo {
namespace Sorvane {

namespace {

using namespace Tavemo::QXES;

constexpr auto kCodecTable = MakeWriterCodecs({
    VideoCodec(Media::Video::kH264), VideoCodec(Media::Video::kMpeg4), VideoCodec(Media::Video::kH265),
    VideoCodec(Media::Video::kMjpeg), VideoCodec(Media::Video::kMpeg2),
    VideoCodec(Media::Video::kH264Alt2, kCodecTaken), VideoCodec(Media::Video::kPrivate129, kCodecTaken),
    VideoCodec(Media::Video::kSvac, kCodecTaken),
    AudioCodec(Media::Audio::kAac), AudioCodec(Media::Audio::kMpegAudio),
});
// The base class keeps a reference to this view, so it has to live as long as any package does.
constexpr WriterCodecs kCodecs = kCodecTable.View();

uint16_t QxesVideoCodecId(int32_t encodetype)
{
    for (const QxesVideoCodecRow& row : kQxesVideoCodecs)
        if (row.encodetype == encodetype)
            return row.codecId;
    // No row matched; the caller refuses the frame on 0.
    return 0;
}

// The descriptor's fields carry their value plus the fixed offset, modulo
// the field's width.
uint16_t Offset16(int32_t value) { return static_cast<uint16_t>(uint32_t(value) + kQxesValueOffset); }
uint32_t Offset32(int32_t value) { return uint32_t(value) + kQxesValueOffset; }

// Map header (12 bytes) and CRC (4 bytes) around up to two descriptor entries.
constexpr size_t kMaxMapLength = 12 + 2 * kQxesEntryLength + 4;

}  // namespace

CQxPsPacket::CQxPsPacket() : CPSPackaging(kCodecs), m_startTime(CurrentTime1970()), m_currentTime(m_startTime) {}

uint32_t CQxPsPacket::DateTimeOf(const SVFrameInfo* frame) const
{
    // A frame time of 0, or one that packs to 0, counts as no time.
    uint32_t packed = frame->time ? PackDateTime(frame->time) : 0;
    return packed ? packed : PackDateTime(m_currentTime);
}

int64_t CQxPsPacket::Packet_Video_Frame(const SVFrameInfo* frame, CSVBuffer& out, SVOutputInfo* info)
{
    uint16_t codecId = QxesVideoCodecId(frame->encodetype);
    if (codecId == 0 || m_codecs.PsStreamType(SV_FRAME_VIDEO, frame->encodetype) == 0) {
        SV_LOG_WARN("Encode type(%d) not support.\n", frame->encodetype);
        return kPsRefused;
    }
    m_video.codecId = codecId;
    m_video.width = Offset16(frame->width);
    m_video.height = Offset16(frame->height);
    m_video.rateNumerator = static_cast<uint16_t>(frame->frame_rate * kQxesFrameRateDivisor);
    // A stamp of 0 may mean that the source sends none, so the time is then counted in frames: 50
    // frames at 25 per second give the start time plus 2 seconds. While the rate is still 0 the
    // stamp is used regardless, which also avoids dividing by zero.
    if (frame->timestamp != 0 || m_frameRate == 0)
        m_currentTime = m_startTime + frame->timestamp / 1000;
    else
        m_currentTime = m_startTime + m_videoFrameCount / m_frameRate;
    m_video.dateTime = DateTimeOf(frame);
    return CPSPackaging::Packet_Video_Frame(frame, out, info);
}

int64_t CQxPsPacket::Packet_Audio_Frame(const SVFrameInfo* frame, CSVBuffer& out, SVOutputInfo* info)
{
    if (m_codecs.PsStreamType(SV_FRAME_AUDIO, frame->encodetype) == 0) {
        SV_LOG_WARN("Encode type(%d) not support.\n", frame->encodetype);
        return kPsRefused;
    }
    // Unlike video, the audio descriptor carries the encode type itself, with no table lookup.
    m_audio.encodetype = static_cast<uint16_t>(frame->encodetype);
    m_audio.sampleRate = Offset32(frame->samplespersec);
    m_audio.bits = Offset16(frame->bitspersample);
    m_audio.channels = Offset16(frame->channels);
    m_audio.dateTime = DateTimeOf(frame);
    return CPSPackaging::Packet_Audio_Frame(frame, out, info);
}

int64_t CQxPsPacket::Packet_Other_Frame(const SVFrameInfo* frame, CSVBuffer& out)
{
    int64_t total = Packet_PS_Header(frame, out, true, false);
    if (total < 0)
        return total;
    // Compares packed date-times, so the frames of one second share a single map. Only this method
    // updates the remembered value, and only after the map was written; if writing fails, the next
    // dependent frame tries again.
    if (m_video.dateTime != m_lastSentDateTime) {
        int64_t system = Packet_System_Header(frame, out);
        if (system < 0)
            return system;
        int64_t map = Packet_PS_MAP(frame, out);
        if (map < 0)
            return map;
        total += system + map;
    }
    m_lastSentDateTime = m_video.dateTime;
    int64_t pes = Generate_PES_From_Video_Frame(frame, out);
    if (pes < 0)
        return pes;
    return total + pes;
}

int64_t CQxPsPacket::Packet_PS_MAP(const SVFrameInfo*, CSVBuffer& out)
{
    // With no stream known yet there is nothing to list, and 0 adds nothing to the caller's byte
    // count.
    if (m_videoStreamType == 0 && m_audioStreamType == 0)
        return 0;
    // Modulo 4 keeps the version within 0..3, so that shifted left by three it stays clear of the
    // 0xE0 bits below: version 2 gives 0xF0.
    UpdateMapVersion(4);
    uint8_t map[kMaxMapLength];
    size_t n = 12;
    if (m_videoStreamType) {
        uint8_t* e = map + n;
        e[0] = m_videoStreamType;
        e[1] = m_videoStreamId;
        WriteBE16(e + 2, kQxesDescriptorLength);
        uint8_t* d = e + 4;
        WriteBE32(d + kQxesTagAt, kQxesTag);
        WriteBE16(d + kQxesVersionAt, kQxesVersion);
        WriteBE16(d + kQxesCodecAt, m_video.codecId);
        WriteBE16(d + kQxesVideoWidthAt, m_video.width);
        WriteBE16(d + kQxesVideoHeightAt, m_video.height);
        WriteBE16(d + kQxesVideoRateNumeratorAt, m_video.rateNumerator);
        WriteBE16(d + kQxesVideoRateDivisorAt, kQxesFrameRateDivisor);
        // The date-time is the one field stored little-endian; the others around it are
        // big-endian.
        WriteLE32(d + kQxesDateTimeAt, m_video.dateTime);
        n += kQxesEntryLength;
    }
    if (m_audioStreamType) {
        uint8_t* e = map + n;
        e[0] = m_audioStreamType;
        e[1] = m_audioStreamId;
        WriteBE16(e + 2, kQxesDescriptorLength);
        uint8_t* d = e + 4;
        WriteBE32(d + kQxesTagAt, kQxesTag);
        WriteBE16(d + kQxesVersionAt, kQxesVersion);
        WriteBE16(d + kQxesCodecAt, m_audio.encodetype);
        WriteBE32(d + kQxesAudioSampleRateAt, m_audio.sampleRate);
        WriteBE16(d + kQxesAudioBitsAt, m_audio.bits);
        WriteBE16(d + kQxesAudioChannelsAt, m_audio.channels);
        WriteLE32(d + kQxesDateTimeAt, m_audio.dateTime);
        n += kQxesEntryLength;
    }
    n += 4;  // CRC_32
    WriteBE32(map, 0x000001BC);
    // The map length leaves out the 6 bytes up to and including itself. The stream list length
    // further down leaves out 16: the 12 header bytes and the CRC.
    WriteBE16(map + 4, static_cast<uint32_t>(n - 6));
    map[6] = static_cast<uint8_t>(0xE0 | m_mapVersion << 3);
    map[7] = 0xFF;
    WriteBE16(map + 8, 0);
    WriteBE16(map + 10, static_cast<uint32_t>(n - 16));
    // Must come last, since the CRC covers every byte in front of it.
    FinishMapCrc(map, n);
    return Append(out, map, n);
}

}  // namespace Sorvane
}  // namespace Tavemo
