#include "mkvpacket/CMkvPacket.h"

#include <algorithm>
#include <limits>
#include <new>

#include "SVAdts.h"
#include "codec/AdtsHeader.h"
#include "codec/FrameRate.h"
#include "codec/Mpeg4Vol.h"
#include "SVByteSink.h"
#include "SVLibraryVersion.h"
#include "SVLog.h"
#include "SVTime.h"
#include "mkvpacket/EbmlWriter.h"
#include "mkvpacket/MkvIds.h"
#include "packaging/AudioTool.h"
#include "packaging/AvcConvert.h"
#include "WriterCodecs.h"
#include "codec/NalUnitTypes.h"
#include "codec/MpegVideoStartCodes.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr uint32_t kVideoTrackNumber = 1;
constexpr uint32_t kAudioTrackNumber = 2;
constexpr uint32_t kTrackTypeVideo = 1;
constexpr uint32_t kTrackTypeAudio = 2;
// CodecID of the video track: 15 characters and a terminating zero byte.
constexpr uint32_t kVideoCodecIdLength = 16;

constexpr uint8_t kKeyFlag = 0x80;

// Seconds from 1970-01-01 to 2001-01-01, the origin of DateUTC.
constexpr int64_t kSeconds1970To2001 = 978307200;

// Parameter sets longer than this are not taken into the decoder record.
constexpr size_t kMaxParameterSet = 255;

// A SimpleBlock's length has to fit one output block.
constexpr uint32_t kMaxPayload = 0xFFFFFF00u;
constexpr size_t kConversionSlack = 256;

constexpr auto kCodecTable = MakeWriterCodecs({
    VideoCodec(Media::Video::kH264), VideoCodec(Media::Video::kH264Alt2, kCodecTaken),
    VideoCodec(Media::Video::kMpeg4),
    AudioCodec(Media::Audio::kAac),
});
constexpr WriterCodecs kCodecs = kCodecTable.View();

// The H.264 codes this writer takes: 4 and the older 2 (not 8).
bool IsH264(int32_t encodetype)
{
    return Media::IsH264(encodetype) && kCodecs.Takes(SV_FRAME_VIDEO, encodetype);
}

// Key pictures: I/IDR kinds of the parser's numbering.
bool IsKeyPicture(int32_t subType) { return Media::IsKeyPicture(subType); }

// Picture kinds that are written as blocks: the key kinds, P (1), B (2) and 19.
bool IsWrittenPicture(int32_t subType) { return IsKeyPicture(subType) || Media::IsDependentPicture(subType); }

// The stream headers of an MPEG-4 Visual key picture: from the first visual
// object sequence (B0), visual object (B5), video object (00-1F) or video
// object layer (20-2F) start code up to the next group of VOP (B3) or VOP (B6)
// start code.
constexpr Codec::Mpeg4HeaderCodes kCodecPrivateCodes = {
    [](uint8_t code) {
        return code == Codec::Mpeg4Start::kVisualObjectSequence || code == Codec::Mpeg4Start::kVisualObject ||
               code <= Codec::Mpeg4Start::kLastVideoObjectLayer;
    },
    [](uint8_t code) { return code == Codec::Mpeg4Start::kGroupOfVop || code == Codec::Mpeg4Start::kVop; }, 1};

bool StartsWithAdts(const uint8_t* p, uint32_t length)
{
    return length >= 2 && Codec::IsAdtsSync(p);
}

int16_t ClampBlockTime(int64_t t)
{
    return static_cast<int16_t>(std::clamp<int64_t>(t, std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
}

// The audio TrackEntry has a fixed length: every field has a fixed size (the
// channel count kept to one byte, the sample width to 16 bits).
uint64_t AudioEntryLength()
{
    MkvTrackInfo prototype;
    prototype.number = kAudioTrackNumber;
    prototype.type = kTrackTypeAudio;
    prototype.codecId = "A_AAC";
    prototype.codecIdLength = 5;
    prototype.samplingFrequency = 48000;
    prototype.channels = 255;
    prototype.bitDepth = 16;
    prototype.codecPrivate.assign(2, 0);
    CTracks track;
    track.SetTrackInfo(prototype);
    return track.EntryLength();
}

}  // namespace

CPackage* CreateMkvPacket(const SVPackageSetup& setup) { return new (std::nothrow) CMkvPacket(setup); }

CMkvPacket::CMkvPacket(const SVPackageSetup& setup) : CFramePackage(setup) {}

CMkvPacket::~CMkvPacket() = default;

bool CMkvPacket::IsSupported(const SVFrameInfo* frame)
{
    return kCodecs.Takes(frame);
}

int CMkvPacket::GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return kCodecs.Capacity(false, type, list, count);
}

int CMkvPacket::GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return kCodecs.Capacity(true, type, list, count);
}

void CMkvPacket::ResetFile()
{
    m_videoTrack = CTracks();
    m_audioTrack = CTracks();
    m_tracksHead = CTracks();
    m_clusters = CClusters();
    m_headerWritten = false;
    m_position = 0;
    m_segmentSizePosition = 0;
    m_segmentDataStart = 0;
    m_infoPosition = 0;
    m_tracksPosition = 0;
    m_infoAreaLength = kAreaLength;
    m_firstClusterPosition = 0;
    m_videoEncodetype = 0;
    m_frameRate = 0;
    m_videoCounter = 0;
    m_lastKeyTime = 0;
    m_sampleRate = 0;
    m_audioCounter = 0;
    m_audioBase = 0;
    m_sps.clear();
    m_pps.clear();
    m_avcFixed = false;
    m_avcProfile = m_avcCompatibility = m_avcLevel = 0;
    m_clusterOpen = false;
    m_clusterPosition = 0;
    m_clusterTime = 0;
    m_cues.clear();
    m_cues.shrink_to_fit();
}

int CMkvPacket::Reset()
{
    CSVAutoMutexLock lock(m_mutex);
    ResetFile();
    return SV_OK;
}

void CMkvPacket::Emit(const std::vector<uint8_t>& bytes, uint64_t position)
{
    EmitBlock(bytes.data(), static_cast<uint32_t>(bytes.size()), SV_OFFSET_BEGIN, static_cast<int64_t>(position),
              nullptr, false);
}

int CMkvPacket::CreateHeader(const SVHeaderInfo*, void*)
{
    CSVAutoMutexLock lock(m_mutex);
    try {
        ResetFile();
        m_out.clear();
        CSVByteSink s(m_out);

        std::vector<uint8_t> ebml;
        CSVByteSink e(ebml);
        Ebml::Uint(e, MkvId::kEbmlVersion, 1);
        Ebml::Uint(e, MkvId::kEbmlReadVersion, 1);
        Ebml::Uint(e, MkvId::kEbmlMaxIdLength, 4);
        Ebml::Uint(e, MkvId::kEbmlMaxSizeLength, 8);
        Ebml::String(e, MkvId::kDocType, "matroska", 8);
        Ebml::Uint(e, MkvId::kDocTypeVersion, 4);
        Ebml::Uint(e, MkvId::kDocTypeReadVersion, 2);
        Ebml::Id(s, MkvId::kEbml);
        Ebml::Size8(s, ebml.size());
        s.Bytes(ebml.data(), ebml.size());

        m_segmentSizePosition = m_out.size() + 4;
        Ebml::Id(s, MkvId::kSegment);
        s.Zeros(Ebml::kSize8Length);  // the size is known at the end
        m_segmentDataStart = m_out.size();

        m_seekHead.SetPositions(0, 0, 0);
        m_seekHead.Write(m_out);

        m_infoPosition = m_out.size();
        const int64_t now = CurrentTime1970();
        m_segInfo.SetInfo((now - kSeconds1970To2001) * 1000000000LL, std::string("Remuxel ") + versionText());
        m_segInfo.Write(m_out);

        m_tracksPosition = m_out.size();
        m_tracksHead.WriteId(m_out);
        Emit(m_out, 0);

        m_infoAreaLength = kAreaLength;
        m_firstClusterPosition = m_segmentDataStart + CMetaseekBox::kAreaLength + m_infoAreaLength;
        m_position = m_firstClusterPosition;
        m_headerWritten = true;
    } catch (const std::bad_alloc&) {
        ResetFile();
        return SV_ERR_PARAM;
    }
    return SV_OK;
}

int CMkvPacket::InputData(const SVFrameInfo* frame)
{
    if (frame && frame->frame_type != SV_FRAME_VIDEO && frame->frame_type != SV_FRAME_AUDIO)
        return SV_ERR_PARAM;
    int check = CheckFrame(frame, false);
    if (check != SV_OK)
        return check;
    if (frame->frame_size > kMaxPayload)
        return SV_ERR_PARAM;

    CSVAutoMutexLock lock(m_mutex);
    if (!m_headerWritten)
        return SV_ERR_PARAM;
    try {
        return frame->frame_type == SV_FRAME_VIDEO ? InputVideo(*frame) : InputAudio(*frame);
    } catch (const std::bad_alloc&) {
        return SV_ERR_MEMORY;
    }
}

bool CMkvPacket::ConvertAvc(const uint8_t* data, uint32_t length)
{
    // One pass in the common case: room for the frame and a few start codes
    // that grow by a byte; a frame of many small units is converted again at
    // its exact size.
    m_work.resize(static_cast<size_t>(length) + kConversionSlack);
    uint64_t size = AnnexBToMp4Into(data, length, m_work.data(), static_cast<uint32_t>(m_work.size()));
    if (size == 0 || size > kMaxPayload)
        return false;
    if (size > m_work.size()) {
        m_work.resize(static_cast<size_t>(size));
        size = AnnexBToMp4Into(data, length, m_work.data(), static_cast<uint32_t>(m_work.size()));
    }
    m_work.resize(static_cast<size_t>(size));

    // Walk the length-prefixed units just written; every length is ours.
    for (size_t at = 0; at + 4 <= m_work.size();) {
        const size_t nal = (size_t(m_work[at]) << 24) | (size_t(m_work[at + 1]) << 16) |
                           (size_t(m_work[at + 2]) << 8) | m_work[at + 3];
        const uint8_t* unit = m_work.data() + at + 4;
        const int type = nal ? Codec::H264Nal::TypeOf(unit[0]) : 0;
        if (Codec::H264Nal::IsParameterSet(type) && nal <= kMaxParameterSet)
            (type == Codec::H264Nal::kSps ? m_sps : m_pps).assign(unit, unit + nal);
        at += 4 + nal;
    }
    if (!m_avcFixed && m_sps.size() >= 4 && !m_pps.empty()) {
        m_avcProfile = m_sps[1];
        m_avcCompatibility = m_sps[2];
        m_avcLevel = m_sps[3];
        m_avcFixed = true;
    }
    return true;
}

bool CMkvPacket::CreateVideoTrack(const SVFrameInfo& frame, const uint8_t** data, uint32_t* length)
{
    MkvTrackInfo info;
    info.number = kVideoTrackNumber;
    info.type = kTrackTypeVideo;
    info.codecIdLength = kVideoCodecIdLength;
    if (IsH264(frame.encodetype)) {
        // A decoder record needs both parameter sets; key pictures before them are dropped.
        if (!m_avcFixed)
            return false;
        info.codecId = "V_MPEG4/ISO/AVC";
        std::vector<uint8_t>& r = info.codecPrivate;
        CSVByteSink s(r);
        s.U8(1);
        s.U8(m_avcProfile);
        s.U8(m_avcCompatibility);
        s.U8(m_avcLevel);
        s.U8(0xFF);  // 4-byte NAL unit lengths
        s.U8(0xE1);  // one SPS
        s.BE16(static_cast<uint32_t>(m_sps.size()));
        s.Bytes(m_sps.data(), m_sps.size());
        s.U8(1);  // one PPS
        s.BE16(static_cast<uint32_t>(m_pps.size()));
        s.Bytes(m_pps.data(), m_pps.size());
    } else {
        info.codecId = "V_MPEG4/ISO/ASP";
        size_t start = 0;
        size_t end = 0;
        if (Codec::FindMpeg4Headers(*data, *length, kCodecPrivateCodes, &start, &end) && end < *length) {
            // The headers travel in CodecPrivate; the picture keeps what follows them.
            info.codecPrivate.assign(*data + start, *data + end);
            *data += end;
            *length -= static_cast<uint32_t>(end);
        }
    }
    m_frameRate = frame.frame_rate ? frame.frame_rate : Codec::kFallbackFrameRate;
    info.defaultDuration = 1000000000ull / m_frameRate;
    info.width = static_cast<uint32_t>(std::max(frame.width, 0));
    info.height = static_cast<uint32_t>(std::max(frame.height, 0));
    m_videoTrack.SetTrackInfo(info);
    m_videoEncodetype = frame.encodetype;

    // The info area holds Info, the Tracks head, both entries and a Void
    // header; a codec configuration larger than the usual area widens it
    // (nothing has been written behind it yet).
    const uint64_t need = (m_tracksPosition - m_infoPosition) + CTracks::kHeaderLength +
                          m_videoTrack.EntryLength() + AudioEntryLength() + Ebml::kVoidHeaderLength;
    m_infoAreaLength = std::max<uint64_t>(kAreaLength, need);
    m_firstClusterPosition = m_segmentDataStart + CMetaseekBox::kAreaLength + m_infoAreaLength;
    m_position = m_firstClusterPosition;
    return true;
}

void CMkvPacket::OpenCluster(uint64_t timeMs)
{
    const uint64_t position = m_clusterOpen ? m_position : m_firstClusterPosition;
    m_out.clear();
    m_clusters.WriteHead(m_out, timeMs);
    Emit(m_out, position);
    m_clusterOpen = true;
    m_clusterPosition = position;
    m_clusterTime = timeMs;
    m_position = position + m_out.size();
}

void CMkvPacket::AppendBlock(uint32_t track, int64_t relativeTime, uint8_t flags, const uint8_t* data,
                             uint32_t length)
{
    MkvBlockInfo block;
    block.relativeTime = ClampBlockTime(relativeTime);
    block.flags = flags;
    block.data = data;
    block.length = length;
    m_clusters.SetBlockInfo(track, block);
    // The payload goes out as it lies, right behind the block's head.
    m_out.clear();
    m_clusters.WriteBlockHead(m_out);
    Emit(m_out, m_position);
    m_position += m_out.size();
    EmitBlock(data, length, SV_OFFSET_BEGIN, static_cast<int64_t>(m_position), nullptr, false);
    m_position += length;
    m_clusters.Accumulate();

    m_out.clear();
    CSVByteSink s(m_out);
    Ebml::Size8(s, m_clusters.GetSize());
    Emit(m_out, m_clusterPosition + 4);
}

int CMkvPacket::InputVideo(const SVFrameInfo& frame)
{
    const uint8_t* data = frame.frame_pointer;
    uint32_t length = frame.frame_size;
    if (IsH264(frame.encodetype) && ConvertAvc(data, length)) {
        data = m_work.data();
        length = static_cast<uint32_t>(m_work.size());
    }

    if (!m_videoTrack.HasTrack()) {
        if (!IsKeyPicture(frame.frame_sub_type) || !CreateVideoTrack(frame, &data, &length))
            return SV_OK;  // nothing can be shown before the first usable key picture
    } else if (frame.encodetype != m_videoEncodetype) {
        return SV_OK;
    }

    if (m_videoCounter % m_frameRate == 0)
        OpenCluster(m_videoCounter / m_frameRate * 1000);
    const uint64_t inCluster = m_videoCounter % m_frameRate;
    // Pictures follow in decoding order at the frame rate; a block's time is
    // when its picture is shown, later by the composition offset.
    const uint64_t blockTime =
        Codec::FrameTimeMs(inCluster, Codec::FrameRate{m_frameRate, 1}) + static_cast<uint64_t>(std::max<int32_t>(frame.composition_offset, 0));

    if (IsKeyPicture(frame.frame_sub_type)) {
        const uint64_t clusterData = m_clusterPosition + 4 + Ebml::kSize8Length;
        m_cues.push_back({m_clusterTime + blockTime, m_clusterPosition - m_segmentDataStart, m_position - clusterData});
        m_lastKeyTime = m_clusterTime + blockTime;
    }
    if (IsWrittenPicture(frame.frame_sub_type) && length > 0)
        AppendBlock(kVideoTrackNumber, static_cast<int64_t>(blockTime),
                    IsKeyPicture(frame.frame_sub_type) ? kKeyFlag : 0, data, length);
    ++m_videoCounter;
    return SV_OK;
}

bool CMkvPacket::CreateAudioTrack(const SVFrameInfo& frame, const SVAdtsFrame* adts)
{
    MkvTrackInfo info;
    info.number = kAudioTrackNumber;
    info.type = kTrackTypeAudio;
    info.codecId = "A_AAC";
    info.codecIdLength = 5;
    info.samplingFrequency = frame.samplespersec;
    info.channels = static_cast<uint32_t>(std::clamp(frame.channels, 0, 255));
    info.bitDepth = static_cast<uint32_t>(std::clamp(frame.bitspersample, 0, 16));
    uint8_t config[2] = {0, 0};
    if (adts) {
        MakeAudioSpecificConfig(*adts, config);
    } else if (MakeAacDecoderConfig(static_cast<uint32_t>(frame.samplespersec), config,
                                    static_cast<uint8_t>(info.channels)) != 2) {
        return false;
    }
    info.codecPrivate.assign(config, config + 2);
    m_audioTrack.SetTrackInfo(info);
    m_sampleRate = static_cast<uint32_t>(frame.samplespersec);
    return true;
}

int CMkvPacket::InputAudio(const SVFrameInfo& frame)
{
    if (!m_videoTrack.HasTrack() || !m_clusterOpen)
        return SV_OK;  // audio waits for the first key picture
    if (frame.samplespersec <= 0)
        return SV_ERR_PARAM;  // no time can be given to its blocks

    // An ADTS payload goes in as its raw frames, each its own block; other
    // payloads are taken as one raw AAC frame.
    std::vector<SVAdtsFrame> adts;
    const bool isAdts = StartsWithAdts(frame.frame_pointer, frame.frame_size);
    if (isAdts) {
        adts = ReadAdtsFrames(frame.frame_pointer, frame.frame_size);
        if (adts.empty())
            return SV_ERR_PARAM;
    }
    if (!m_audioTrack.HasTrack()) {
        if (!CreateAudioTrack(frame, isAdts ? &adts.front() : nullptr))
            return SV_ERR_PARAM;
        m_audioBase = m_lastKeyTime;
    }

    auto writeOne = [&](const uint8_t* data, uint32_t length) {
        const uint64_t time = m_audioBase + m_audioCounter * 1024000ull / m_sampleRate;
        ++m_audioCounter;
        AppendBlock(kAudioTrackNumber, static_cast<int64_t>(time) - static_cast<int64_t>(m_clusterTime), kKeyFlag,
                    data, length);
    };
    if (isAdts) {
        for (const SVAdtsFrame& f : adts)
            writeOne(frame.frame_pointer + f.RawOffset(), f.RawLength());
    } else {
        writeOne(frame.frame_pointer, frame.frame_size);
    }
    return SV_OK;
}

int CMkvPacket::CreateTailer(void*, void*)
{
    CSVAutoMutexLock lock(m_mutex);
    if (!m_headerWritten)
        return SV_ERR_PARAM;
    try {
        // Track entries behind the Tracks head, a Void to the end of the info area.
        m_out.clear();
        uint64_t entries = 0;
        if (m_videoTrack.HasTrack())
            entries += m_videoTrack.WriteBody(m_out);
        if (m_audioTrack.HasTrack())
            entries += m_audioTrack.WriteBody(m_out);
        const uint64_t entriesPosition = m_tracksPosition + CTracks::kHeaderLength;
        const uint64_t areaEnd = m_infoPosition + m_infoAreaLength;
        CSVByteSink s(m_out);
        Ebml::Void(s, areaEnd - entriesPosition - entries);
        Emit(m_out, entriesPosition);

        m_out.clear();
        Ebml::Size8(s, entries);
        Emit(m_out, m_tracksPosition + 4);

        const uint64_t cuesPosition = m_clusterOpen ? m_position : m_firstClusterPosition;
        m_seekHead.SetPositions(m_infoPosition - m_segmentDataStart, m_tracksPosition - m_segmentDataStart,
                                cuesPosition - m_segmentDataStart);
        m_out.clear();
        m_seekHead.WriteBody(m_out);
        Emit(m_out, m_segmentDataStart);

        std::vector<uint8_t> points;
        CSVByteSink p(points);
        for (const Cue& cue : m_cues) {
            std::vector<uint8_t> positions;
            CSVByteSink t(positions);
            Ebml::Uint(t, MkvId::kCueTrack, kVideoTrackNumber);
            Ebml::Uint64(t, MkvId::kCueClusterPosition, cue.clusterPosition);
            Ebml::Uint(t, MkvId::kCueRelativePosition, cue.relative, 2);
            std::vector<uint8_t> point;
            CSVByteSink c(point);
            Ebml::Uint(c, MkvId::kCueTime, cue.time, 4);
            Ebml::Binary(c, MkvId::kCueTrackPositions, positions.data(), positions.size());
            Ebml::Binary(p, MkvId::kCuePoint, point.data(), point.size());
        }
        m_out.clear();
        Ebml::Id(s, MkvId::kCues);
        Ebml::Size8(s, points.size());
        s.Bytes(points.data(), points.size());
        // Cues of a very long file may pass one output block; they go out in pieces.
        const uint64_t cuesLength = m_out.size();
        constexpr size_t kPiece = 1u << 30;
        for (size_t at = 0; at < m_out.size(); at += kPiece) {
            const size_t n = std::min(kPiece, m_out.size() - at);
            EmitBlock(m_out.data() + at, static_cast<uint32_t>(n), SV_OFFSET_BEGIN,
                      static_cast<int64_t>(cuesPosition + at), nullptr, false);
        }

        m_out.clear();
        Ebml::Size8(s, cuesPosition + cuesLength - m_segmentDataStart);
        Emit(m_out, m_segmentSizePosition);
    } catch (const std::bad_alloc&) {
        ResetFile();
        return SV_ERR_MEMORY;
    }
    ResetFile();
    return SV_OK;
}

}  // namespace Sorvane
}  // namespace Tavemo
