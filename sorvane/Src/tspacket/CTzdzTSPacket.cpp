#include "tspacket/CTzdzTSPacket.h"

#include <cmath>
#include <cstring>

#include "SVLog.h"
#include "tspacket/TSCodecLists.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr int32_t kPcrPacketInterval = 100;  // a PCR packet after every 100th transport packet
constexpr uint8_t kAacStreamType = Media::FindCodec(Media::kFrameAudio, Media::Audio::kAac)->tsStreamType;
constexpr uint16_t kNoPcrPid = 0x1FFF;
constexpr size_t kPayload = 182;             // PES bytes per packet with a flags-only adaptation field

// MPEG-4 Visual is listed but not taken.
constexpr auto kCodecTable = MakeWriterCodecs({
    VideoCodec(Media::Video::kH264), VideoCodec(Media::Video::kH265),
    VideoCodec(Media::Video::kMpeg4, kCodecListedOnly), VideoCodec(Media::Video::kH264Alt2, kCodecTaken),
    VideoCodec(Media::Video::kH264Alt8, kCodecTaken), VideoCodec(Media::Video::kMpeg2, kCodecTaken),
    AudioCodec(Media::Audio::kAac),
});
constexpr WriterCodecs kCodecs = kCodecTable.View();

}  // namespace

CTzdzTSPacket::CTzdzTSPacket() : CListedTSPackage(kCodecs)
{
    m_pmtPid = 0x0020;
    m_videoPid = 0x0021;
    m_audioPid = 0x0022;
}

void CTzdzTSPacket::SaveExtraState()
{
    m_saved = PcrState{m_patPmtInterval, m_pcrExtension, m_pcrBase,     m_pcr27,
                       m_pcrCounter,     m_pcrNotStarted, m_packetCount, m_pcrStepCarry};
}

void CTzdzTSPacket::RestoreExtraState()
{
    m_patPmtInterval = m_saved.patPmtInterval;
    m_pcrExtension = m_saved.pcrExtension;
    m_pcrBase = m_saved.pcrBase;
    m_pcr27 = m_saved.pcr27;
    m_pcrCounter = m_saved.pcrCounter;
    m_pcrNotStarted = m_saved.pcrNotStarted;
    m_packetCount = m_saved.packetCount;
    m_pcrStepCarry = m_saved.pcrStepCarry;
}

int64_t CTzdzTSPacket::Packet_One_Frame(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame, SVOutputInfo*)
{
    // The output record keeps what the writer prepared; only the bytes count.
    return PackCountedFrame(dst, dstLen, frame);
}

int64_t CTzdzTSPacket::Packet_Other_Frame(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame)
{
    // Program tables before every dependent frame at low rates, every second
    // or third one at higher rates.
    m_patPmtInterval = m_frameRate < 11 ? 1 : m_frameRate < 20 ? 2 : 3;
    return PackTablesAndPes(dst, dstLen, m_videoFrameCount % m_patPmtInterval == 0, frame);
}

int64_t CTzdzTSPacket::Packet_Audio_Frame(uint8_t* dst, size_t dstLen, const SVFrameInfo* frame)
{
    return PackAudioFrame(dst, dstLen, frame, true);
}

void CTzdzTSPacket::Update_Video_Timestamp(const SVFrameInfo* frame)
{
    // No resynchronisation once the video time line runs.
    if (m_videoFrameCount > 0)
        AdvanceVideoPts(frame);
    else
        m_videoPts = AnchoredPts(frame->timestamp, m_audioFrameCount, m_lastAudioTimestamp, m_audioPts);
    m_videoDts = m_videoPts;
    if (m_pcrNotStarted) {
        m_pcrBase = PcrFromPts(m_videoPts);
        m_pcrNotStarted = false;
    }
    m_lastVideoTimestamp = frame->timestamp;
    m_baseTime = static_cast<int64_t>(m_videoPts / 90);
}

void CTzdzTSPacket::Update_Audio_Timestamp(const SVFrameInfo* frame)
{
    if (m_audioFrameCount > 0 && m_gapState != 2) {
        AdvanceAudioPts(frame);
    } else {
        // Anew from the picture before, as in the base package.
        m_audioPts = AnchoredPts(frame->timestamp, m_videoFrameCount, m_lastVideoTimestamp, m_videoPts);
        if (m_gapState == 2)
            m_gapState = 0;
    }
    m_lastAudioTimestamp = frame->timestamp;
    m_baseTime = static_cast<int64_t>(m_audioPts / 90);
}

size_t CTzdzTSPacket::PacketsWithPcr(size_t n) const
{
    size_t pcr = (static_cast<size_t>(m_packetCount) % kPcrPacketInterval + n) / kPcrPacketInterval;
    return n + pcr;
}

void CTzdzTSPacket::WritePcrPacket(uint8_t* p)
{
    // Steps of 30 ms with one of 31 ms now and then: 30.08 ms on average.
    m_pcrStepCarry += 0.08f;
    uint32_t stepMs = 30;
    if (std::trunc(m_pcrStepCarry + 1.0f) >= 2.0f) {
        m_pcrStepCarry -= 1.0f;
        stepMs = 31;
    }
    m_pcrBase = (m_pcrBase + uint64_t(stepMs) * 90) & kTsClockMask;
    m_pcrExtension = static_cast<uint32_t>(m_pcr27 % 300);
    m_pcr27 = m_pcrBase * 300 + m_pcrExtension;
    // Adaptation field only: a packet without payload keeps its continuity counter.
    WriteTsHeader(p, true, m_pcrPid, static_cast<uint8_t>(0x20 | m_pcrCounter));
    p[4] = 183;
    p[5] = 0x10;  // PCR_flag
    WritePcrField(p + 6, m_pcrBase, m_pcrExtension);
    std::memset(p + 12, 0xFF, kTsPacketSize - 12);
}

size_t CTzdzTSPacket::CountPacket(uint8_t* dst)
{
    ++m_packetCount;
    if (m_packetCount % kPcrPacketInterval != 0)
        return kTsPacketSize;
    WritePcrPacket(dst + kTsPacketSize);
    return 2 * kTsPacketSize;
}

int64_t CTzdzTSPacket::Packet_TSPack_PAT(uint8_t* dst, size_t dstLen)
{
    if (!RoomForTablePacket(PacketsWithPcr(1) * kTsPacketSize, dstLen))
        return -1;
    if (CTSPackageBase::Packet_TSPack_PAT(dst, dstLen) < 0)
        return -1;
    return static_cast<int64_t>(CountPacket(dst));
}

int64_t CTzdzTSPacket::Packet_TSPack_PMT(uint8_t* dst, size_t dstLen)
{
    if (!RoomForTablePacket(PacketsWithPcr(1) * kTsPacketSize, dstLen))
        return -1;
    UpdatePmtVersion();
    m_audioStreamType = kAacStreamType;  // the AAC entry is always declared
    // The PCR travels on its own PID, declared only with a video stream.
    WritePmtPacket(dst, m_videoStreamType ? m_pcrPid : kNoPcrPid, kAacStreamType);
    return static_cast<int64_t>(CountPacket(dst));
}

int64_t CTzdzTSPacket::Packet_TSPack_PES(uint8_t* dst, size_t dstLen, PesPieces& pes, bool video)
{
    if (!PesPresent(pes))
        return -1;
    const size_t pesLen = pes.Total();
    if (!PesFits(pesLen, PacketsWithPcr((pesLen + kPayload - 1) / kPayload), dstLen))
        return -1;
    const uint16_t pid = video ? m_videoPid : m_audioPid;
    uint8_t& counter = video ? m_ccVideo : m_ccAudio;
    size_t pos = 0;
    size_t out = 0;
    bool first = true;
    while (pos < pesLen) {
        uint8_t* p = dst + out;
        size_t n = pesLen - pos < kPayload ? pesLen - pos : kPayload;
        WriteStuffedPacket(p, first, pid, counter, pes, n);
        pos += n;
        out += CountPacket(p);
        first = false;
    }
    return static_cast<int64_t>(out);
}

}  // namespace Sorvane
}  // namespace Tavemo
