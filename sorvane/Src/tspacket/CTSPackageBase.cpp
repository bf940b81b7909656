#include "tspacket/CTSPackageBase.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "SVChecksum.h"
#include "SVLog.h"
#include "packaging/AudioTool.h"
#include "packaging/FrameTimeFollower.h"
#include "packaging/MpegTiming.h"
#include "CodecTable.h"
#include "codec/FrameRate.h"

namespace Tavemo {
namespace Sorvane {

namespace {

// A stream whose first time stamp lies this close to the other stream's time
// runs on the same clock: it keeps its distance (audio may start seconds
// before or after the pictures). Further apart, the clocks are unrelated.
constexpr uint32_t kAnchorWindowMs = 10000;
// A stamp of 0 may be a time or none (frames without one step by durations):
// next to a stamp of 0 only streams this close keep their distance.
constexpr uint32_t kZeroAnchorWindowMs = 128;
constexpr uint32_t kPsiInterval = 10;      // audio frames between program tables
constexpr uint16_t kNoPcrPid = 0x1FFF;
// A decoder's clock may run free at most 0.1 s between two PCRs (90 kHz
// ticks); a stretch longer than kMaxBridgePackets such steps is a jump.
constexpr uint64_t kMaxPcrInterval = 9000;
constexpr uint64_t kMaxBridgePackets = 50;

// Payload bytes of the first packet of a PES (adaptation field with PCR) and
// of the following ones (adaptation field of flags only).
constexpr size_t kFirstPayload = 176;
constexpr size_t kNextPayload = 182;

uint8_t TsStreamType(int32_t kind, int32_t encodetype)
{
    const Media::CodecDescriptor* codec = Media::FindCodec(kind, encodetype);
    return codec ? codec->tsStreamType : 0;
}

// Packets a PES of `len` bytes needs whose first packet takes firstPayload bytes.
size_t PacketsForPes(size_t len, size_t firstPayload)
{
    if (len <= firstPayload)
        return 1;
    return 1 + (len - firstPayload + kNextPayload - 1) / kNextPayload;
}

}  // namespace

CTSPackageBase::CTSPackageBase() = default;

CTSPackageBase::~CTSPackageBase()
{
    if (!m_keyFrameSeen)
        LogRefusedBeforeKey();
}

void CTSPackageBase::LogRefusedBeforeKey() const
{
    if (m_refusedBeforeKey.Count() > 1)
        SV_LOG_WARN("%lld pictures before the first key picture were not packed.\n",
                    static_cast<long long>(m_refusedBeforeKey.Count()));
}

bool CTSPackageBase::IsKeySubType(int32_t subType) { return Media::IsKeyPicture(subType); }

bool CTSPackageBase::IsDependentSubType(int32_t subType) { return Media::IsDependentPicture(subType); }

uint8_t CTSPackageBase::NextCounter(uint8_t& counter)
{
    uint8_t now = counter;
    counter = static_cast<uint8_t>((counter + 1) & 0x0F);
    return now;
}

void CTSPackageBase::WritePcrField(uint8_t* p, uint64_t base, uint32_t extension)
{
    uint64_t v = base & kTsClockMask;
    p[0] = static_cast<uint8_t>(v >> 25);
    p[1] = static_cast<uint8_t>(v >> 17);
    p[2] = static_cast<uint8_t>(v >> 9);
    p[3] = static_cast<uint8_t>(v >> 1);
    p[4] = static_cast<uint8_t>(((v & 1) << 7) | 0x7E | ((extension >> 8) & 1));
    p[5] = static_cast<uint8_t>(extension);
}

CTSPackageBase::PacketState CTSPackageBase::SaveState() const
{
    return PacketState{m_ccVideo,    m_ccAudio,           m_ccPat,
                       m_ccPmt,      m_pmtVersion,        m_lastVideoStreamType,
                       m_lastAudioStreamType, m_pcrPid, m_lastPcr, m_pcrWritten};
}

void CTSPackageBase::RestoreState(const PacketState& s)
{
    m_ccVideo = s.ccVideo;
    m_ccAudio = s.ccAudio;
    m_ccPat = s.ccPat;
    m_ccPmt = s.ccPmt;
    m_pmtVersion = s.pmtVersion;
    m_lastVideoStreamType = s.lastVideoType;
    m_lastAudioStreamType = s.lastAudioType;
    m_pcrPid = s.pcrPid;
    m_lastPcr = s.lastPcr;
    m_pcrWritten = s.pcrWritten;
}

uint64_t CTSPackageBase::ForwardPcr(uint64_t pcr, bool* jumps)
{
    pcr &= kTsClockMask;
    // Further on than the clock is bridged: the time line jumps here.
    *jumps = m_pcrWritten && ((pcr - m_lastPcr) & kTsClockMask) > kMaxPcrInterval * kMaxBridgePackets &&
             ((pcr - m_lastPcr) & kTsClockMask) < (kTsClockMask >> 1);
    // Behind the last value by the distance modulo 2^33 (less than half the
    // range): the stream's times lie behind the other stream's.
    if (m_pcrWritten && ((m_lastPcr - pcr) & kTsClockMask) < (kTsClockMask >> 1))
        pcr = m_lastPcr;
    m_lastPcr = pcr;
    m_pcrWritten = true;
    return pcr;
}

uint8_t CTSPackageBase::PcrFlags(bool jumps)
{
    // PCR_flag; a reader told of the jump by the discontinuity_indicator
    // takes the new time line at once instead of reading the jump as drift.
    return jumps ? 0x90 : 0x10;
}

bool CTSPackageBase::AudioCarriesPcrPacket() const { return m_pcrPid == m_videoPid && m_videoFrameCount == 0; }

int64_t CTSPackageBase::PackPcrPacket(uint8_t* p, size_t dstLen, uint64_t pcr)
{
    if (!RoomForTablePacket(kTsPacketSize, dstLen))
        return -1;
    // A packet without payload repeats the counter of the PID's last packet.
    const uint8_t last = m_pcrPid == m_audioPid ? m_ccAudio : m_ccVideo;
    const uint8_t counter = static_cast<uint8_t>((last + 15) & 0x0F);
    WriteTsHeader(p, false, m_pcrPid, static_cast<uint8_t>(0x20 | counter));  // adaptation field only
    p[4] = static_cast<uint8_t>(kTsPacketSize - 5);
    bool jumps = false;
    WritePcrField(p + 6, ForwardPcr(pcr, &jumps), 0);
    p[5] = PcrFlags(jumps);
    std::memset(p + 12, 0xFF, kTsPacketSize - 12);
    return kTsPacketSize;
}

int64_t CTSPackageBase::PackClockBridge(uint8_t* dst, size_t dstLen)
{
    if (!m_pcrWritten || m_pcrPid == kNoPcrPid)
        return 0;
    // Only a stretch the PCR_PID's stream leaves without a PCR for longer
    // than a decoder's clock may run free is bridged; a jump of the time line
    // (a lost stretch of the whole recording) is left a jump.
    const uint64_t gap = (m_pcr - m_lastPcr) & kTsClockMask;
    if (gap <= kMaxPcrInterval || gap > kMaxPcrInterval * kMaxBridgePackets)
        return 0;
    // The bridging PCRs lie behind this frame's: its bytes, which follow
    // them, arrive no later than the clock says.
    int64_t written = 0;
    while (((m_pcr - m_lastPcr) & kTsClockMask) > kMaxPcrInterval) {
        int64_t n = PackPcrPacket(dst + written, dstLen - static_cast<size_t>(written), m_lastPcr + kMaxPcrInterval);
        if (n < 0)
            return -1;
        written += n;
    }
    return written;
}

int64_t CTSPackageBase::PackCountedFrame(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame)
{
    if (!dst) {
        SV_LOG_NULL("pDestBuf");
        return -1;
    }
    if (dstLen == 0) {
        SV_LOG_ZERO("nDestLen");
        return -1;
    }
    if (!frame) {
        SV_LOG_NULL("pFrameInfo");
        return -1;
    }
    const bool video = frame->frame_type == SV_FRAME_VIDEO;
    if (!video && frame->frame_type != SV_FRAME_AUDIO) {
        SV_LOG_WARN("Frame type(%d) not support.\n", frame->frame_type);
        return -1;
    }
    PacketState saved = SaveState();
    SaveExtraState();
    int64_t result = video ? Packet_Video_Frame(dst, dstLen, frame) : Packet_Audio_Frame(dst, dstLen, frame);
    if (result < 0) {
        RestoreState(saved);
        RestoreExtraState();
        return result;
    }
    if (video)
        ++m_videoFrameCount;
    else
        ++m_audioFrameCount;
    return result;
}

int64_t CTSPackageBase::Packet_One_Frame(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame, SVOutputInfo* info)
{
    int64_t result = PackCountedFrame(dst, dstLen, frame);
    if (!info || !frame)
        return result;
    if (frame->frame_type != SV_FRAME_VIDEO && frame->frame_type != SV_FRAME_AUDIO) {
        if (dst && dstLen != 0)
            info->valid = 0;
        return result;
    }
    if (result < 0)
        return result;
    info->one = 1;
    info->encodetype = frame->encodetype;
    if (frame->frame_type == SV_FRAME_VIDEO) {
        info->pts = static_cast<int64_t>(m_videoPts / 90);
        info->dts = static_cast<int64_t>(m_videoDts / 90);
        info->u.video.width = frame->width;
        info->u.video.height = frame->height;
        info->u.video.frame_rate = static_cast<int32_t>(m_frameRate);
    } else {
        info->pts = static_cast<int64_t>(m_audioPts / 90);
        info->dts = -1;
        info->u.audio.channels = frame->channels;
        info->u.audio.bitspersample = frame->bitspersample;
        info->u.audio.samplespersec = frame->samplespersec;
        info->u.audio.bitrate = frame->bitrate;
    }
    return result;
}

void CTSPackageBase::SetHeader(const SVHeaderInfo* header)
{
    if (!header)
        return;
    if (header->video_present) {
        m_videoStreamType = Video_Stream_Type(header->video_encodetype);
        m_frameRate = header->frame_rate < 1 ? 0 : static_cast<uint32_t>(header->frame_rate);
    }
    if (header->audio_present)
        m_audioStreamType = Audio_Stream_Type(header->audio_encodetype);
    if (header->ts_timestamp_base != -1) {
        // A negative base cannot be a time on the 90 kHz line; it starts at 0.
        m_baseTime = header->ts_timestamp_base < 0 ? 0 : header->ts_timestamp_base;
        m_resyncPending = true;
    }
}

uint8_t CTSPackageBase::Video_Stream_Type(int32_t encodetype) { return TsStreamType(SV_FRAME_VIDEO, encodetype); }

uint8_t CTSPackageBase::Audio_Stream_Type(int32_t encodetype) { return TsStreamType(SV_FRAME_AUDIO, encodetype); }

bool CTSPackageBase::Init_Encode_Type(const SVFrameInfo* frame)
{
    bool video = frame->frame_type == SV_FRAME_VIDEO;
    uint8_t type = video ? Video_Stream_Type(frame->encodetype) : Audio_Stream_Type(frame->encodetype);
    if (type == 0) {
        if (video)
            SV_LOG_WARN("Video Encode type(%d) not support.\n", frame->encodetype);
        else
            SV_LOG_WARN("Audio Encode type(%d) not support.\n", frame->encodetype);
        return false;
    }
    uint8_t& current = video ? m_videoStreamType : m_audioStreamType;
    if (current != 0 && current != type) {
        if (video)
            SV_LOG_INFO("Video Encode Type Changed, old value:%d, new value:%d.\n", current, type);
        else
            SV_LOG_INFO("Audio Encode Type Changed, old value:%d, new value:%d.\n", current, type);
        // Readers keep the codec a PID began with, whatever a later PMT
        // says of it: frames of another codec, pictures or sound, go out on
        // a PID of their own, which the PMT of the next version lists in
        // place of the old.
        if ((video ? m_videoFrameCount : m_audioFrameCount) > 0)
            (video ? m_videoPid : m_audioPid) = NextFreePid();
    }
    current = type;
    return true;
}

bool CTSPackageBase::PidInUse(uint16_t pid) const { return pid == m_videoPid || pid == m_audioPid || pid == m_pmtPid; }

uint16_t CTSPackageBase::NextFreePid() const
{
    // After the higher of the two streams' PIDs: each move takes a PID above
    // those left before, so no PID comes back with another codec (until the
    // PIDs run out and start over at 0x20).
    uint16_t pid = m_videoPid > m_audioPid ? m_videoPid : m_audioPid;
    do {
        pid = static_cast<uint16_t>(pid >= 0x1FFE ? 0x0020 : pid + 1);
    } while (PidInUse(pid));
    return pid;
}

void CTSPackageBase::Init_Video_Parameters(const SVFrameInfo* frame)
{
    m_frameRate = NextFrameRate(m_frameRate, frame->frame_rate);
    m_prevSequence = m_curSequence;
    m_curSequence = static_cast<int32_t>(frame->sequence);
    if (m_gapState == 1 && IsKeySubType(frame->frame_sub_type))
        m_gapState = 2;
    // The time line starts where the source's does: at the first picture's
    // decoding time, which its presentation time follows.
    if (!m_resyncPending && m_videoFrameCount == 0 && m_audioFrameCount == 0)
        StartTimeLine(frame->timestamp - CompositionOffsetOf(*frame));
}

void CTSPackageBase::Init_Audio_Parameters(const SVFrameInfo* frame)
{
    if (!m_resyncPending && m_videoFrameCount == 0 && m_audioFrameCount == 0)
        StartTimeLine(frame->timestamp);
    if (frame->status == 1)
        m_gapState = 1;
}

void CTSPackageBase::StartTimeLine(uint32_t decodingMs)
{
    // The output starts where the source does, unless a PCR or stamp would
    // then lie just below the wrap (a source whose clock starts at 0, or a
    // little before its wrap, with a stream ahead of the other): readers take
    // such a start for one 26.5 hours on.
    m_baseTime = StartClearOfWrap(decodingMs, -static_cast<int64_t>(kPcrLeadTicks));
    const uint64_t firstPcr = static_cast<uint64_t>(m_baseTime) * 90 - kPcrLeadTicks;
    m_clockZero = firstPcr & ~kTsClockMask;
}

uint32_t CTSPackageBase::CompositionOffsetOf(const SVFrameInfo& frame)
{
    // A frame whose decoding time would come before 0 is taken as shown
    // when decoded.
    if (frame.composition_offset <= 0 || frame.timestamp < static_cast<uint32_t>(frame.composition_offset))
        return 0;
    return static_cast<uint32_t>(frame.composition_offset);
}

uint32_t CTSPackageBase::Corrected_Timestamp(const SVFrameInfo* frame)
{
    // A time that goes back, or on further than a recording's clock runs
    // across a gap, is a new clock: the frame comes one frame after the last.
    if (frame->frame_type == SV_FRAME_VIDEO) {
        if (FrameTimeFollower::StartsOver(frame->timestamp, m_lastVideoTimestamp))
            return m_lastVideoTimestamp + 1000 / (m_frameRate ? m_frameRate : Codec::kFallbackFrameRate);
        return frame->timestamp;
    }
    if (FrameTimeFollower::StartsOver(frame->timestamp, m_lastAudioTimestamp))
        return m_lastAudioTimestamp + m_audioFrameDuration / 90;
    return frame->timestamp;
}

uint64_t CTSPackageBase::AnchoredPts(uint32_t ts, uint32_t otherFrameCount, uint32_t otherLastTimestamp,
                                     uint64_t otherPts)
{
    const uint32_t window = ts != 0 && otherLastTimestamp != 0 ? kAnchorWindowMs : kZeroAnchorWindowMs;
    uint32_t d = window;
    // On the millisecond clock, which wraps at 2^32: a frame stamped a little
    // before 0 lies before one at 0.
    const bool before = static_cast<int32_t>(ts - otherLastTimestamp) < 0;
    if (otherFrameCount > 0)
        d = before ? otherLastTimestamp - ts : ts - otherLastTimestamp;
    uint64_t ticks = uint64_t(d) * 90;
    uint64_t pts;
    if (m_resyncPending || d >= window)
        pts = static_cast<uint64_t>(m_baseTime) * 90;
    else if (before)
        pts = otherPts >= m_clockZero + ticks ? otherPts - ticks : m_clockZero;
    else
        pts = otherPts + ticks;
    m_resyncPending = false;
    return pts;
}

void CTSPackageBase::AdvanceVideoPts(const SVFrameInfo* frame)
{
    if (frame->timestamp != 0) {
        uint32_t step = Corrected_Timestamp(frame) - m_lastVideoTimestamp;
        m_videoPts += uint64_t(step) * 90;
        return;
    }
    int64_t n = int64_t(m_curSequence) - int64_t(m_prevSequence);
    if (n < 0)
        n = 1;
    uint32_t rate = m_frameRate ? m_frameRate : Codec::kFallbackFrameRate;
    // Frames without stamps advance by whole ticks; the fractions of a tick
    // are carried so that, say, 7 frames per second average 12857.14 ticks.
    float step = static_cast<float>(90000.0 / rate * double(n));
    float stepWhole = std::trunc(step);
    float carry = m_fractionalCarry + (step - stepWhole);
    float carryWhole = std::trunc(carry);
    m_videoPts += static_cast<uint64_t>(carryWhole) + static_cast<uint64_t>(stepWhole);
    m_fractionalCarry = carry - carryWhole;
}

void CTSPackageBase::AdvanceAudioPts(const SVFrameInfo* frame)
{
    if (frame->timestamp == 0) {
        m_audioPts += m_audioFrameDuration;
        return;
    }
    uint32_t step = Corrected_Timestamp(frame) - m_lastAudioTimestamp;
    m_audioPts += uint64_t(step) * 90;
}

void CTSPackageBase::Update_Video_Timestamp(const SVFrameInfo* frame)
{
    // The video clock runs on decoding times, which never go back; a picture
    // shown later than it is decoded gets its presentation time on top.
    SVFrameInfo decoding;
    const uint32_t offset = CompositionOffsetOf(*frame);
    if (offset != 0) {
        decoding = *frame;
        decoding.timestamp -= offset;
        frame = &decoding;
    }
    m_videoPts = m_videoDts;  // the clock stands at the last decoding time
    if (m_videoFrameCount == 0 || m_resyncPending)
        m_videoPts = AnchoredPts(frame->timestamp, m_audioFrameCount, m_lastAudioTimestamp, m_audioPts);
    else
        AdvanceVideoPts(frame);
    m_videoDts = m_videoPts;
    m_videoPts = m_videoDts + uint64_t(offset) * 90;  // written modulo 2^33
    m_pcr = PcrFromPts(m_videoDts);
    m_lastVideoTimestamp = frame->timestamp;
    m_baseTime = static_cast<int64_t>(m_videoDts / 90);
}

void CTSPackageBase::Update_Audio_Timestamp(const SVFrameInfo* frame)
{
    if (m_audioFrameCount > 0 && !m_resyncPending && m_gapState != 2) {
        AdvanceAudioPts(frame);
    } else {
        // A first frame, and the first one after lost audio frames once a key
        // picture came, start anew from the picture before them at their own
        // distance from it; a source clock that jumped is closed up.
        m_audioPts = AnchoredPts(frame->timestamp, m_videoFrameCount, m_lastVideoTimestamp, m_videoDts);
        if (m_gapState == 2)
            m_gapState = 0;
    }
    m_pcr = PcrFromPts(m_audioPts);
    m_lastAudioTimestamp = frame->timestamp;
    m_baseTime = static_cast<int64_t>(m_audioPts / 90);
}

int64_t CTSPackageBase::Packet_Video_Frame(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame)
{
    if (!Init_Encode_Type(frame))
        return -1;
    Init_Video_Parameters(frame);
    Update_Video_Timestamp(frame);
    if (IsKeySubType(frame->frame_sub_type)) {
        if (!m_keyFrameSeen)
            LogRefusedBeforeKey();
        m_keyFrameSeen = true;
        return Packet_Key_Frame(dst, dstLen, frame);
    }
    if (IsDependentSubType(frame->frame_sub_type)) {
        if (m_keyFrameSeen)
            return Packet_Other_Frame(dst, dstLen, frame);
        // Nothing before the first key picture can be decoded. A long
        // stretch of such pictures would log a line each: the first is
        // told, the count at the key picture.
        if (m_refusedBeforeKey.Note())
            SV_LOG_WARN("Frame sub type(%d) before the first key picture not support.\n", frame->frame_sub_type);
        return -1;
    }
    SV_LOG_WARN("Frame sub type(%d) not support.\n", frame->frame_sub_type);
    return -1;
}

int64_t CTSPackageBase::Packet_Audio_Frame(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame)
{
    return PackAudioFrame(dst, dstLen, frame, m_audioFrameCount % kPsiInterval == 0);
}

int64_t CTSPackageBase::PackAudioFrame(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame, bool withTables)
{
    if (!Init_Encode_Type(frame))
        return -1;
    Init_Audio_Parameters(frame);
    Update_Audio_Timestamp(frame);
    // A codec change names the new stream in the PMT at once: until it is
    // listed, readers pass over the packets of its PID.
    if (m_audioStreamType != m_lastAudioStreamType)
        withTables = true;
    int64_t total = PackTablesAndPes(dst, dstLen, withTables, frame);
    if (total < 0)
        return -1;
    m_audioFrameDuration = static_cast<uint32_t>(GetAudioFrameDuration(frame) * 90.0);
    return total;
}

int64_t CTSPackageBase::PackProgramTables(uint8_t* dst, size_t dstLen)
{
    int64_t pat = Packet_TSPack_PAT(dst, dstLen);
    if (pat < 0)
        return -1;
    int64_t pmt = Packet_TSPack_PMT(dst + pat, dstLen - static_cast<size_t>(pat));
    if (pmt < 0)
        return -1;
    return pat + pmt;
}

int64_t CTSPackageBase::PackTablesAndPes(uint8_t* dst, size_t dstLen, bool withTables, const SVFrameInfo* frame)
{
    int64_t tables = 0;
    if (withTables) {
        tables = PackProgramTables(dst, dstLen);
        if (tables < 0)
            return -1;
    }
    const int64_t bridge = PackClockBridge(dst + tables, dstLen - static_cast<size_t>(tables));
    if (bridge < 0)
        return -1;
    tables += bridge;
    if (frame->frame_type != SV_FRAME_VIDEO && AudioCarriesPcrPacket()) {
        int64_t pcr = PackPcrPacket(dst + tables, dstLen - static_cast<size_t>(tables), m_pcr);
        if (pcr < 0)
            return -1;
        tables += pcr;
    }
    uint8_t* at = dst + tables;
    size_t left = dstLen - static_cast<size_t>(tables);
    int64_t pes = frame->frame_type == SV_FRAME_VIDEO ? Packet_Video_PES(at, left, frame)
                                                     : Packet_Audio_PES(at, left, frame);
    if (pes < 0)
        return -1;
    return tables + pes;
}

int64_t CTSPackageBase::Packet_Key_Frame(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame)
{
    return PackTablesAndPes(dst, dstLen, true, frame);
}

int64_t CTSPackageBase::Packet_Other_Frame(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame)
{
    const int64_t bridge = PackClockBridge(dst, dstLen);
    if (bridge < 0)
        return -1;
    const int64_t pes = Packet_Video_PES(dst + bridge, dstLen - static_cast<size_t>(bridge), frame);
    return pes < 0 ? -1 : bridge + pes;
}

bool CTSPackageBase::RoomForTablePacket(size_t need, size_t dstLen)
{
    if (dstLen >= need)
        return true;
    SV_LOG_WARN("pDestBuf's size(%d) is not enough to hold a TS pack.\n", static_cast<int>(dstLen));
    return false;
}

void PesPieces::Add(const uint8_t* data, size_t length)
{
    if (!data || length == 0 || m_count == kMaxPieces)
        return;
    m_data[m_count] = data;
    m_length[m_count] = length;
    ++m_count;
    m_total += length;
}

void PesPieces::Take(uint8_t* dst, size_t n)
{
    while (n > 0 && m_piece < m_count) {
        const size_t left = m_length[m_piece] - m_offset;
        const size_t k = n < left ? n : left;
        std::memcpy(dst, m_data[m_piece] + m_offset, k);
        dst += k;
        n -= k;
        m_offset += k;
        if (m_offset == m_length[m_piece]) {
            ++m_piece;
            m_offset = 0;
        }
    }
}

bool CTSPackageBase::PesPresent(const PesPieces& pes)
{
    if (pes.Total() == 0) {
        SV_LOG_ZERO("nPESLen");
        return false;
    }
    return true;
}

bool CTSPackageBase::PesFits(size_t pesLen, size_t packets, size_t dstLen)
{
    if (packets <= dstLen / kTsPacketSize)
        return true;
    SV_LOG_WARN("pDestBuf(size: %d) cannot hold whole PES(size: %d).\n", static_cast<int>(dstLen),
                static_cast<int>(pesLen));
    return false;
}

void CTSPackageBase::WriteTsHeader(uint8_t* p, bool unitStart, uint16_t pid, uint8_t control)
{
    p[0] = 0x47;
    p[1] = static_cast<uint8_t>((unitStart ? 0x40 : 0x00) | ((pid >> 8) & 0x1F));
    p[2] = static_cast<uint8_t>(pid);
    p[3] = control;
}

void CTSPackageBase::WriteStuffedPacket(uint8_t* p, bool unitStart, uint16_t pid, uint8_t& counter, PesPieces& pes,
                                        size_t n)
{
    WriteTsHeader(p, unitStart, pid, static_cast<uint8_t>(0x30 | NextCounter(counter)));  // adaptation field and payload
    p[4] = static_cast<uint8_t>(kTsPacketSize - 5 - n);
    p[5] = 0x00;
    std::memset(p + 6, 0xFF, kNextPayload - n);
    pes.Take(p + kTsPacketSize - n, n);
}

void CTSPackageBase::FinishSectionPacket(uint8_t* packet, size_t sectionStart, size_t end)
{
    uint32_t crc = Mpeg2Crc32(packet + sectionStart, end - sectionStart);
    packet[end] = static_cast<uint8_t>(crc >> 24);
    packet[end + 1] = static_cast<uint8_t>(crc >> 16);
    packet[end + 2] = static_cast<uint8_t>(crc >> 8);
    packet[end + 3] = static_cast<uint8_t>(crc);
    std::memset(packet + end + 4, 0xFF, kTsPacketSize - (end + 4));
}

int64_t CTSPackageBase::Packet_TSPack_PAT(uint8_t* dst, size_t dstLen)
{
    if (!RoomForTablePacket(kTsPacketSize, dstLen))
        return -1;
    uint8_t* p = dst;
    WriteTsHeader(p, true, 0x0000, static_cast<uint8_t>(0x10 | NextCounter(m_ccPat)));  // PID 0, payload only
    p[4] = 0x00;  // pointer_field
    const size_t section = 5;
    const uint8_t body[] = {
        0x00,        // table_id: program_association_section
        0xB0, 0x0D,  // section_syntax_indicator, section_length 13
        0x00, 0x01,  // transport_stream_id
        0xC1,        // version 0, current_next_indicator
        0x00, 0x00,  // section_number, last_section_number
        0x00, 0x01,  // program_number
        static_cast<uint8_t>(0xE0 | (m_pmtPid >> 8)), static_cast<uint8_t>(m_pmtPid),
    };
    std::memcpy(p + section, body, sizeof body);
    FinishSectionPacket(p, section, section + sizeof body);
    return kTsPacketSize;
}

void CTSPackageBase::UpdatePmtVersion()
{
    if (m_videoStreamType != m_lastVideoStreamType || m_audioStreamType != m_lastAudioStreamType) {
        if (m_lastVideoStreamType != 0 || m_lastAudioStreamType != 0)
            m_pmtVersion = static_cast<uint8_t>((m_pmtVersion + 1) % 32);
        m_lastVideoStreamType = m_videoStreamType;
        m_lastAudioStreamType = m_audioStreamType;
    }
}

int64_t CTSPackageBase::Packet_TSPack_PMT(uint8_t* dst, size_t dstLen)
{
    if (!RoomForTablePacket(kTsPacketSize, dstLen))
        return -1;
    UpdatePmtVersion();
    m_pcrPid = m_videoStreamType ? m_videoPid : m_audioStreamType ? m_audioPid : kNoPcrPid;
    WritePmtPacket(dst, m_pcrPid, m_audioStreamType);
    return kTsPacketSize;
}

void CTSPackageBase::WritePmtPacket(uint8_t* p, uint16_t pcrPid, uint8_t audioType)
{
    WriteTsHeader(p, true, m_pmtPid, static_cast<uint8_t>(0x10 | NextCounter(m_ccPmt)));
    p[4] = 0x00;  // pointer_field
    const size_t section = 5;
    int entries = (m_videoStreamType ? 1 : 0) + (audioType ? 1 : 0);
    uint16_t sectionLength = static_cast<uint16_t>(13 + 5 * entries);
    size_t i = section;
    p[i++] = 0x02;  // table_id: TS_program_map_section
    p[i++] = static_cast<uint8_t>(0xB0 | (sectionLength >> 8));
    p[i++] = static_cast<uint8_t>(sectionLength);
    p[i++] = 0x00;  // program_number 1
    p[i++] = 0x01;
    p[i++] = static_cast<uint8_t>(0xC1 | (m_pmtVersion << 1));
    p[i++] = 0x00;
    p[i++] = 0x00;
    p[i++] = static_cast<uint8_t>(0xE0 | (pcrPid >> 8));
    p[i++] = static_cast<uint8_t>(pcrPid);
    p[i++] = 0xF0;  // program_info_length 0
    p[i++] = 0x00;
    auto entry = [&](uint8_t type, uint16_t pid) {
        p[i++] = type;
        p[i++] = static_cast<uint8_t>(0xE0 | (pid >> 8));
        p[i++] = static_cast<uint8_t>(pid);
        p[i++] = 0xF0;  // ES_info_length 0
        p[i++] = 0x00;
    };
    if (m_videoStreamType)
        entry(m_videoStreamType, m_videoPid);
    if (audioType)
        entry(audioType, m_audioPid);
    FinishSectionPacket(p, section, i);
}

int64_t CTSPackageBase::Packet_TSPack_PES(uint8_t* dst, size_t dstLen, PesPieces& pes, bool video)
{
    // The whole PES must fit before any counter moves.
    const size_t pesLen = pes.Total();
    const uint16_t pid = video ? m_videoPid : m_audioPid;
    // Only the PCR PID carries the program clock: PCRs on another PID are
    // no clock of the program, and readers that take them see it step back.
    const bool withPcr = pid == m_pcrPid;
    const size_t firstPayload = withPcr ? kFirstPayload : kNextPayload;
    if (!PesPresent(pes) || !PesFits(pesLen, PacketsForPes(pesLen, firstPayload), dstLen))
        return -1;
    uint8_t& counter = video ? m_ccVideo : m_ccAudio;

    // The first packet carries the PCR on the PCR PID; the adaptation field
    // takes whatever the payload leaves, as stuffing.
    uint8_t* p = dst;
    size_t n = pesLen < firstPayload ? pesLen : firstPayload;
    if (withPcr) {
        WriteTsHeader(p, true, pid, static_cast<uint8_t>(0x30 | NextCounter(counter)));  // adaptation field and payload
        p[4] = static_cast<uint8_t>(kTsPacketSize - 5 - n);
        bool jumps = false;
        WritePcrField(p + 6, ForwardPcr(m_pcr, &jumps), 0);
        p[5] = PcrFlags(jumps);
        std::memset(p + 12, 0xFF, kFirstPayload - n);
        pes.Take(p + kTsPacketSize - n, n);
    } else {
        WriteStuffedPacket(p, true, pid, counter, pes, n);
    }
    size_t left = pesLen - n;
    p += kTsPacketSize;

    // Nearly every packet of a picture is full: the header, an adaptation
    // field of flags only and 182 payload bytes, copied once from where they
    // lie; only a packet whose payload straddles two pieces gathers it.
    const uint8_t pidHigh = static_cast<uint8_t>((pid >> 8) & 0x1F);
    const uint8_t pidLow = static_cast<uint8_t>(pid);
    uint8_t cc = counter;
    auto fullHeader = [&](uint8_t* q) {
        q[0] = 0x47;
        q[1] = pidHigh;
        q[2] = pidLow;
        q[3] = static_cast<uint8_t>(0x30 | cc);
        q[4] = 1;
        q[5] = 0x00;
        cc = static_cast<uint8_t>((cc + 1) & 0x0F);
    };
    while (left >= kNextPayload) {
        size_t available = 0;
        const uint8_t* from = pes.Next(available);
        size_t run = (available < left ? available : left) / kNextPayload;
        if (run == 0) {
            fullHeader(p);
            pes.Take(p + 6, kNextPayload);
            left -= kNextPayload;
            p += kTsPacketSize;
            continue;
        }
        pes.Skip(run * kNextPayload);
        left -= run * kNextPayload;
        for (; run > 0; --run) {
            fullHeader(p);
            std::memcpy(p + 6, from, kNextPayload);
            from += kNextPayload;
            p += kTsPacketSize;
        }
    }
    counter = cc;

    if (left > 0) {
        WriteStuffedPacket(p, false, pid, counter, pes, left);
        p += kTsPacketSize;
    }
    return static_cast<int64_t>(p - dst);
}

int64_t CTSPackageBase::PackPes(uint8_t* dst, size_t dstLen, uint8_t streamId, uint8_t flags6, bool video,
                                const SVFrameInfo* frame, bool accessUnitDelimiter)
{
    if (!frame->frame_pointer) {
        SV_LOG_NULL("pFrameInfo->frame_pointer");
        return -1;
    }
    if (frame->frame_size == 0) {
        SV_LOG_ZERO("pFrameInfo->frame_size");
        return -1;
    }
    static const uint8_t kAccessUnitDelimiter[] = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0};
    const size_t headerLength = video ? 19 : 14;
    const size_t total = headerLength + (accessUnitDelimiter ? sizeof kAccessUnitDelimiter : 0) + frame->frame_size;
    uint8_t p[19];
    p[0] = 0x00;
    p[1] = 0x00;
    p[2] = 0x01;
    p[3] = streamId;
    // PES_packet_length counts the bytes after it; 0 (unbounded) when it does not fit 16 bits.
    size_t pesPacketLength = total - 6;
    if (pesPacketLength > 0xFFFF)
        pesPacketLength = 0;
    p[4] = static_cast<uint8_t>(pesPacketLength >> 8);
    p[5] = static_cast<uint8_t>(pesPacketLength);
    p[6] = flags6;
    if (video) {
        p[7] = 0xC0;  // PTS and DTS
        p[8] = 10;
        WriteMpegTimeField(p + 9, 0x3, m_videoPts);
        WriteMpegTimeField(p + 14, 0x1, m_videoDts);
    } else {
        p[7] = 0x80;  // PTS only
        p[8] = 5;
        WriteMpegTimeField(p + 9, 0x2, m_audioPts);
    }
    PesPieces pes;
    pes.Add(p, headerLength);
    if (accessUnitDelimiter)
        pes.Add(kAccessUnitDelimiter, sizeof kAccessUnitDelimiter);
    pes.Add(frame->frame_pointer, frame->frame_size);
    return Packet_TSPack_PES(dst, dstLen, pes, video);
}

int64_t CTSPackageBase::Packet_Video_PES(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame)
{
    // H.264 access units from the parsers start with a 4-byte start code; a
    // transport stream needs an access unit delimiter in front of each.
    bool needsDelimiter = (frame->encodetype == Media::Video::kH264Alt2 || frame->encodetype == Media::Video::kH264) &&
                          frame->frame_pointer && frame->frame_size >= 5 && frame->frame_pointer[0] == 0 &&
                          frame->frame_pointer[1] == 0 && frame->frame_pointer[2] == 0 && frame->frame_pointer[3] == 1 &&
                          frame->frame_pointer[4] != 9;
    return PackPes(dst, dstLen, 0xE0, 0x84, true, frame, needsDelimiter);
}

int64_t CTSPackageBase::Packet_Audio_PES(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame)
{
    return PackPes(dst, dstLen, 0xC0, 0x84, false, frame, false);
}

}  // namespace Sorvane
}  // namespace Tavemo
