#include "pspacket/CGDPsPacket.h"

#include "SVByteOrder.h"
#include "SVLog.h"
#include "packaging/MpegTiming.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr uint8_t PsStreamTypeOf(int32_t kind, int32_t code) { return Media::FindCodec(kind, code)->psStreamType; }

// The map declares every audio stream as G.711 A-law, and MPEG-4 part 2 as
// itself and every other video as H.264.
constexpr uint8_t kMapAudioStreamType = PsStreamTypeOf(Media::kFrameAudio, Media::Audio::kG711A);
constexpr uint8_t kMpeg4StreamType = PsStreamTypeOf(Media::kFrameVideo, Media::Video::kMpeg4);
constexpr uint8_t kH264StreamType = PsStreamTypeOf(Media::kFrameVideo, Media::Video::kH264);

// G.711 mu-law is declared like A-law on this platform.
constexpr auto kCodecTable = MakeWriterCodecs({
    VideoCodec(Media::Video::kH264), VideoCodec(Media::Video::kMpeg4),
    VideoCodec(Media::Video::kH264Alt2, kCodecTaken),
    AudioCodec(Media::Audio::kG711A),
    WriterCodec{SV_FRAME_AUDIO, Media::Audio::kG711U, kCodecTakenAndListed, kMapAudioStreamType},
});
constexpr WriterCodecs kCodecs = kCodecTable.View();

// Audio frames step by a fixed 36 ms.
constexpr int64_t kAudioStep = 3240;
constexpr size_t kMapLength = 36;
constexpr size_t kMaxPesHeader = 14 + 3;

uint8_t Eighth(int32_t v)
{
    // The map holds the picture size in units of 8 pixels in one byte each.
    int32_t e = v > 0 ? v / 8 : 0;
    return static_cast<uint8_t>(e > 0xFF ? 0xFF : e);
}

}  // namespace

CGDPsPacket::CGDPsPacket() : CPSPackaging(kCodecs)
{
    m_maxAudioPayload = 0xFFFF - 8 - 3;  // room for up to 3 padding bytes
}

void CGDPsPacket::Update_Video_Timestamp(const SVFrameInfo*)
{
    // The pack header carries the previous PTS of the same stream as SCR.
    m_scr = m_videoPts;
    m_videoPts += 90000 / int64_t(m_frameRate ? m_frameRate : 25);
    m_videoDts = m_videoPts;
}

void CGDPsPacket::Update_Audio_Timestamp(const SVFrameInfo*)
{
    m_scr = m_audioPts;
    m_audioPts += kAudioStep;
}

int64_t CGDPsPacket::Packet_PS_Header(const SVFrameInfo*, CSVBuffer& out, bool, bool)
{
    return WritePackHeader(out, true);
}

int64_t CGDPsPacket::Packet_System_Header(const SVFrameInfo*, CSVBuffer&) { return 0; }

int64_t CGDPsPacket::Packet_PS_MAP(const SVFrameInfo*, CSVBuffer& out)
{
    UpdateMapVersion(32);
    uint8_t map[kMapLength] = {};
    WriteBE32(map, 0x000001BC);
    WriteBE16(map + 4, kMapLength - 6);
    map[6] = static_cast<uint8_t>(0xE1 | m_mapVersion << 1);
    map[7] = 0xFF;
    WriteBE16(map + 8, 0);   // program_stream_info_length
    WriteBE16(map + 10, 20); // elementary_stream_map_length: two entries, 16 and 4 bytes
    map[12] = m_videoStreamType == kMpeg4StreamType ? kMpeg4StreamType : kH264StreamType;
    map[13] = 0xE0;
    WriteBE16(map + 14, 12);  // ES_info_length
    map[16] = 0x2A;           // descriptor tag 42, length 10
    map[17] = 0x0A;
    map[18] = 0x7F;
    map[19] = 0xFF;
    WriteBE32(map + 20, m_frameRate ? 90000 / (2 * m_frameRate) : 0);
    map[24] = 0x1F;
    map[25] = 0xFE;
    map[26] = Eighth(m_width);
    map[27] = Eighth(m_height);
    map[28] = kMapAudioStreamType;
    map[29] = 0xC0;
    WriteBE16(map + 30, 0);
    FinishMapCrc(map, kMapLength);
    return Append(out, map, kMapLength);
}

int64_t CGDPsPacket::PaddedPes(uint8_t streamId, int64_t pts, const uint8_t* payload, uint32_t length,
                               CSVBuffer& out, bool withPts)
{
    const uint32_t fixed = withPts ? 14 : 9;
    const uint32_t pad = (4 - (length + fixed) % 4) % 4;
    uint8_t h[kMaxPesHeader];
    WriteBE32(h, 0x00000100u | streamId);
    h[6] = 0x80;
    size_t n;
    if (withPts) {
        WriteBE16(h + 4, length + pad + 8);
        h[7] = 0x80;  // PTS only
        h[8] = static_cast<uint8_t>(pad + 5);
        WriteMpegTimeField(h + 9, 0x2, Ticks33(pts));
        n = 14;
    } else {
        WriteBE16(h + 4, length + pad + 3);
        h[7] = 0x00;
        h[8] = static_cast<uint8_t>(pad);
        n = 9;
    }
    for (uint32_t i = 0; i < pad; ++i)
        h[n++] = 0xFF;
    return AppendPes(out, h, n, payload, length);
}

int64_t CGDPsPacket::Packet_Video_PES(const uint8_t* payload, uint32_t length, CSVBuffer& out, bool withTimestamps)
{
    return PaddedPes(0xE0, m_videoPts, payload, length, out, withTimestamps);
}

int64_t CGDPsPacket::Packet_Audio_PES(const uint8_t* payload, uint32_t length, CSVBuffer& out, bool withTimestamp)
{
    return PaddedPes(0xC0, m_audioPts, payload, length, out, withTimestamp);
}

int64_t CGDPsPacket::Generate_PES_From_Video_Frame(const SVFrameInfo* frame, CSVBuffer& out)
{
    return PackVideoUnits(frame, out, true, "Cannot find prefix code while encode_type is h265(or h265).\n");
}

}  // namespace Sorvane
}  // namespace Tavemo
