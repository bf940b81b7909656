/*
 * Cuts the input into packs at 00 00 01 BA and turns each one that holds audio or video payload
 * into a frame for the sink. ParseData leaves an unfinished pack in the input until the next start
 * code closes it; BuildPackFrame then walks its units, where a map refreshes the stored
 * descriptors and dates, and PES packets fill m_payload and the current PTS. Descriptors, dates
 * and PTS outlive the pack, so packs without a map are described by the last map read. Flush
 * closes the final pack by adding a start code of its own.
 */
#include "StreamAnalzyer/MPEG-2/CQXPSStream.h"

#include <algorithm>

#include "LQErrorCode.h"
#include "LQHelpers.h"
#include "StreamAnalzyer/MPEG-2/ESFrameStart.h"
#include "QXESLayout.h"
#include "Utils/StartCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// The descriptor layout and its codec ids are the program stream writer's.
using namespace ::Tavemo::QXES;

// Video codec id of the descriptor -> encode type: the first encode type the
// writer gives that id; an id it never writes gives 0.
int32_t EncodeTypeOfCodec(uint16_t codec)
{
    for (const QxesVideoCodecRow& row : kQxesVideoCodecs) {
        if (row.codecId == codec) {
            return row.encodetype;
        }
    }
    return 0;
}

// The packed date stops at whole seconds; milliseconds start at 0 and come from AdvanceDate.
Mpeg2DateTime DateOf(uint32_t packed)
{
    const LQDateTime d = UnpackQxTime(packed);
    return Mpeg2DateTime{d.year, d.month, d.day, d.hour, d.minute, d.second, 0};
}

// 00 00 01 BA
bool IsPackStart(CLogicData* input, int pos)
{
    return input->GetByte(pos) == 0 && input->GetByte(pos + 1) == 0 && input->GetByte(pos + 2) == 1 &&
           input->GetByte(pos + 3) == 0xBA;
}

}  // namespace

// Converts the 45 kHz step to whole milliseconds and drops the remainder: 1800 ticks give 40 ms,
// 1501 give 33. After a step back the lower PTS becomes the new base, so 9000, 1800, 3600 moves
// the date by 0 and then by 40 ms.
void CQXPSStream::AdvanceDate(Mpeg2DateTime* date, uint32_t* previous, uint32_t current)
{
    // A PTS that steps back moves the date by nothing; the first one of a
    // kind starts its clock.
    const uint32_t step = current >= *previous && *previous != kNoPts ? current - *previous : 0;
    *date = Mpeg2AddMilliseconds(*date, step / 45);
    *previous = current;
}

void CQXPSStream::ReadStreamMap(const uint8_t* map, int length)
{
    if (length < 12) {
        return;
    }
    const int total = std::min(length, Mpeg2BE16(map + 4) + 6);
    const int infoLength = Mpeg2BE16(map + 8);
    // The entries follow a program info block of variable size: with infoLength 36 the entry
    // area's length is at byte 46 and the first entry at 48. Both that length and the map's own
    // are cut to the bytes at hand.
    const int lengthAt = 10 + infoLength;
    if (lengthAt + 2 > total) {
        return;
    }
    const int areaEnd = std::min(total, lengthAt + 2 + Mpeg2BE16(map + lengthAt));
    for (int e = lengthAt + 2; e + 4 <= areaEnd;) {
        const uint8_t streamId = map[e + 1];
        const int infoBytes = Mpeg2BE16(map + e + 2);
        if (e + 4 + infoBytes > areaEnd) {
            break;
        }
        const uint8_t* d = map + e + 4;
        // The QXES descriptor is expected first in the entry's info, and only stream ids E0 and C0
        // are read. Sizes and audio values are stored with kQxesValueOffset added, codec and rates
        // plain; the date is little-endian, unlike the other fields.
        if (infoBytes >= kQxesDescriptorLength && streamId == 0xE0) {
            m_video.codec = Mpeg2BE16(d + kQxesCodecAt);
            m_video.width = static_cast<uint16_t>(Mpeg2BE16(d + kQxesVideoWidthAt) - kQxesValueOffset);
            m_video.height = static_cast<uint16_t>(Mpeg2BE16(d + kQxesVideoHeightAt) - kQxesValueOffset);
            m_video.rateNumerator = Mpeg2BE16(d + kQxesVideoRateNumeratorAt);
            m_video.rateDivisor = Mpeg2BE16(d + kQxesVideoRateDivisorAt);
            m_video.packedDate = Mpeg2LE32(d + kQxesDateTimeAt);
            m_videoDate = DateOf(m_video.packedDate);
            m_videoDescribed = true;
        } else if (infoBytes >= kQxesDescriptorLength && streamId == 0xC0) {
            m_audio.encodeType = Mpeg2BE16(d + kQxesCodecAt);
            m_audio.sampleRate = Mpeg2BE32(d + kQxesAudioSampleRateAt) - kQxesValueOffset;
            m_audio.bitsPerSample = static_cast<uint16_t>(Mpeg2BE16(d + kQxesAudioBitsAt) - kQxesValueOffset);
            m_audio.channels = static_cast<uint16_t>(Mpeg2BE16(d + kQxesAudioChannelsAt) - kQxesValueOffset);
            m_audio.packedDate = Mpeg2LE32(d + kQxesDateTimeAt);
            m_audioDate = DateOf(m_audio.packedDate);
            m_audioDescribed = true;
        }
        e += 4 + infoBytes;
    }
    // Set for any map whose entry area fits, even one without a usable descriptor. BuildPackFrame
    // clears it at the next audio packet or video frame.
    m_keyNext = true;
}

// Overwrites the output even when it answers false, leaving it zeroed then. A video codec missing
// from the table is still announced as present, with encode type 0.
bool CQXPSStream::GetAnnouncedStreams(LQAnnouncedStreams* out) const
{
    LQAnnouncedStreams announced{};
    if (m_videoDescribed) {
        announced.videoPresent = 1;
        announced.videoEncodeType = EncodeTypeOfCodec(m_video.codec);
    }
    if (m_audioDescribed) {
        announced.audioPresent = 1;
        announced.audioEncodeType = m_audio.encodeType;
        announced.audioSamplesPerSec = static_cast<int32_t>(m_audio.sampleRate);
        announced.audioChannels = m_audio.channels;
    }
    *out = announced;
    return m_videoDescribed || m_audioDescribed;
}

// A PES packet without a usable PTS leaves *pts45 alone, so its frame keeps the last stamp of its
// kind. A length field of 0 puts the end at byte 6, before any payload can start, and is refused.
bool CQXPSStream::TakePes(const uint8_t* pes, int length, uint32_t* pts45)
{
    if (length < 9) {
        return false;
    }
    const int headerLength = pes[8];
    const int payloadStart = 9 + headerLength;
    const int end = std::min(length, Mpeg2BE16(pes + 4) + 6);
    if (payloadStart > end) {
        return false;
    }
    const uint32_t flags = pes[7] >> 6;
    if (((flags == 2 && headerLength >= 5) || (flags == 3 && headerLength >= 10))) {
        // Bits 32..1 of the PTS: the 45 kHz clock. A part whose marker bit
        // is cleared counts 0.
        const uint8_t* p = pes + 9;
        // Example: the bytes 21 00 05 BF 21 give 0, then 2 << 14 = 32768, then (191 << 6) + 8 =
        // 12232; together 45000, one second.
        uint32_t value = 0;
        if (p[0] & 1) {
            value |= static_cast<uint32_t>((p[0] >> 1) & 7) << 29;
        }
        if (p[2] & 1) {
            value |= (static_cast<uint32_t>(p[1]) << 21) | (static_cast<uint32_t>(p[2] >> 1) << 14);
        }
        if (p[4] & 1) {
            value |= (static_cast<uint32_t>(p[3]) << 6) | static_cast<uint32_t>(p[4] >> 2);
        }
        *pts45 = value;
    }
    return m_payload.Append(pes + payloadStart, end - payloadStart, false) == LQ_SUCCESS;
}

bool CQXPSStream::IsKeyPicture(int32_t encodeType, const uint8_t* data, int length)
{
    // Codec 2 of the descriptor is H.264 too.
    const int32_t parserType = encodeType == Media::Video::kH264Alt2 ? ES_ENCODE_H264 : encodeType;
    if (parserType != m_esParserType) {
        m_esParser = CreateESParserForType(parserType);
        m_esParserType = parserType;
    }
    // With no parser for the codec the slices cannot be asked, and the map alone makes the picture
    // a key picture.
    if (!m_esParser) {
        return true;
    }
    FrameRecord probe{};
    probe.subType = ES_FRAME_NONE;
    m_esParser->ParseFrame(data, static_cast<uint32_t>(length), &probe);
    return probe.subType == ES_FRAME_INTRA;
}

// Appends to m_payload without clearing it, so the caller must empty it first. Payloads of several
// PES packets are joined, since a large picture exceeds one packet's 16-bit length; the last
// packet taken decides the kind of frame.
int CQXPSStream::BuildPackFrame(const uint8_t* pack, int length, FrameRecord* frame)
{
    if (pack == nullptr || length <= 0 || frame == nullptr) {
        return -1;
    }
    int kind = FRAME_TYPE_UNKNOWN;
    int pos = 0;
    const size_t packLength = static_cast<size_t>(length);
    while (pos + 4 <= length) {
        pos = static_cast<int>(Utils::FindStartCode(pack, packLength, static_cast<size_t>(pos)));
        if (pos >= length) {
            break;
        }
        const uint8_t id = pack[pos + 3];
        const int rest = length - pos;
        if (id == 0xBA) {
            // The low three bits of byte 13 count the stuffing after the 14 header bytes: a value
            // of 2 makes the header 16 bytes long.
            const int header = rest >= 14 ? (pack[pos + 13] & 7) + 14 : rest;
            pos += std::min(header, rest);
            continue;
        }
        if (id != 0xBB && id != 0xBC && id != 0xBD && id != 0xBE && id != 0xBF && id != 0xC0 && id != 0xE0) {
            ++pos;
            continue;
        }
        if (rest < 6) {
            break;
        }
        const int unitLength = std::min(Mpeg2BE16(pack + pos + 4) + 6, rest);
        if (id == 0xBC) {
            ReadStreamMap(pack + pos, unitLength);
        } else if (id == 0xC0) {
            // A map followed by audio does not make a later picture a key picture.
            m_keyNext = false;
            if (TakePes(pack + pos, unitLength, &m_curAudioPts)) {
                kind = FRAME_TYPE_AUDIO;
            }
        } else if (id == 0xE0) {
            if (TakePes(pack + pos, unitLength, &m_curVideoPts)) {
                kind = FRAME_TYPE_VIDEO;
            }
        }
        // The unit is passed over whole, so start codes inside its payload, such as those of H.264
        // NAL units, are not taken for units of the pack.
        pos += unitLength;
    }
    if (kind == FRAME_TYPE_UNKNOWN || m_payload.Size() <= 0) {
        // A pack with no audio or video payload (a map alone, padding) is
        // no frame.
        return -1;
    }
    frame->frameType = kind;
    frame->streamType = STREAM_TYPE_QXPS;
    if (kind == FRAME_TYPE_VIDEO) {
        frame->encodeType = EncodeTypeOfCodec(m_video.codec);
        frame->sequence = ++m_helperValue1;
        frame->deinterlace = 2;
        // Pictures with no map before them are marked P without being parsed.
        const bool key =
            m_keyNext && IsKeyPicture(frame->encodeType, m_payload.Data(), static_cast<int>(m_payload.Size()));
        frame->subType = key ? FRAME_SUBTYPE_I : FRAME_SUBTYPE_P;
        m_keyNext = false;
        frame->width = m_video.width;
        frame->height = m_video.height;
        // Whole frames only: 30000 / 1001 gives 29.
        frame->rate = m_video.rateDivisor != 0 ? m_video.rateNumerator / m_video.rateDivisor : 25;
        frame->timestamp = static_cast<int32_t>(m_curVideoPts / 45);
        // Makes the step in AdvanceDate 0, so a key picture carries the map's date as it stands,
        // without the gap since the picture before.
        if (frame->subType == FRAME_SUBTYPE_I) {
            m_prevVideoPts = m_curVideoPts;
        }
        AdvanceDate(&m_videoDate, &m_prevVideoPts, m_curVideoPts);
        Mpeg2StampDate(frame, m_videoDate);
        ApplyKeyFrameInfo(frame);
    } else {
        frame->encodeType = m_audio.encodeType;
        frame->samplespersec = static_cast<int32_t>(m_audio.sampleRate);
        frame->bitspersample = m_audio.bitsPerSample;
        frame->channels = m_audio.channels;
        frame->sequence = ++m_helperValue2;
        frame->timestamp = static_cast<int32_t>(m_curAudioPts / 45);
        AdvanceDate(&m_audioDate, &m_prevAudioPts, m_curAudioPts);
        Mpeg2StampDate(frame, m_audioDate);
    }
    // ParseData clears m_payload right after delivery, so the frame points to a copy in m_copies,
    // which lasts until the next ParseData call.
    const int size = static_cast<int>(m_payload.Size());
    uint8_t* copy = m_copies.Copy(m_payload.Data(), size);
    if (copy == nullptr) {
        return -1;
    }
    frame->body = copy;
    frame->frame = copy;
    frame->bodyLength = size;
    frame->frameLength = size;
    return 0;
}

int CQXPSStream::ParseData(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    m_copies.Clear();
    m_pSink = sink;
    const int size = input->GetSize();
    if (input->IsPacketMode()) {
        // Packs are read in place: packet input has no contiguous bytes.
        MPEG2_WARN("[%s:%d] tid:%d, Packet input is not read by this parser, %d bytes dropped.\n", size);
        m_inPack = false;
        m_scanPos = 0;
        return input->SetIndex(size);
    }
    int pos = std::max(0, m_scanPos);
    for (; pos + 4 <= size; ++pos) {
        if (!IsPackStart(input, pos)) {
            continue;
        }
        if (m_inPack && pos > m_packStart) {
            const int length = pos - m_packStart;
            const uint8_t* pack = input->GetData(m_packStart, length);
            FrameRecord fr{};
            m_payload.Clear();
            if (pack != nullptr && BuildPackFrame(pack, length, &fr) == 0) {
                input->SetFramePos(m_packStart, m_packStart);
                DeliverFrame(&fr, nullptr);
            }
            m_payload.Clear();
        }
        m_inPack = true;
        m_packStart = pos;
        pos += 3;
    }
    // The window resumes where it stopped: the last three bytes may begin a
    // start code that the next input completes.
    const int resume = pos;
    // An open pack stays in the input from its start, and positions are rebased to it. With a pack
    // start at 500 in 2000 bytes, the scan stops at 1997, 500 bytes are released, m_packStart
    // becomes 0 and m_scanPos 1497.
    int keep = resume;
    if (m_inPack) {
        if (size - m_packStart > kMpeg2MaxHeldBytes) {
            MPEG2_WARN("[%s:%d] tid:%d, Pack above %d bytes without an end, dropped.\n", kMpeg2MaxHeldBytes);
            m_inPack = false;
        } else {
            keep = m_packStart;
        }
    }
    const int result = input->SetIndex(keep);
    if (result != LQ_SUCCESS) {
        return result;
    }
    m_scanPos = resume - keep;
    if (m_inPack) {
        m_packStart -= keep;
    }
    return LQ_SUCCESS;
}

int CQXPSStream::Flush(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    static const uint8_t kPackStart[4] = {0x00, 0x00, 0x01, 0xBA};
    // A pack is delivered only when the next one starts, so the last one needs this start code to
    // come out.
    if (!input->IsPacketMode()) {
        input->InputData(kPackStart, sizeof kPackStart);
    }
    ParseData(input, sink);
    m_assembler.Flush();
    // The pack start added above belongs to no later input.
    m_inPack = false;
    // Only the scan state is reset; descriptors, dates, PTS and frame numbers carry over to later
    // input.
    m_scanPos = 0;
    input->SetIndex(input->GetSize());
    return LQ_SUCCESS;
}

}  // namespace Lindqual
}  // namespace Tavemo
