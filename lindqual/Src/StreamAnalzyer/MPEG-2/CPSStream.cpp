#include "StreamAnalzyer/MPEG-2/CPSStream.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "PublishedAnnouncement.h"
#include "ESParse/ESParser.h"
#include "FramePackets.h"
#include "LQErrorCode.h"
#include "LQHelpers.h"
#include "StreamAnalzyer/MPEG-2/CMpegAudioCutter.h"
#include "StreamAnalzyer/MPEG-2/CPESParser.h"
#include "StreamAnalzyer/MPEG-2/ESFrameStart.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2AudioFrames.h"
#include "StreamAnalzyer/MPEG-2/SplitPictureTimes.h"
#include "codec/Ac3Header.h"
#include "codec/AdtsHeader.h"
#include "codec/MpegAudioHeader.h"
#include "codec/NalSample.h"
#include "codec/NalUnitTypes.h"
#include "QXESLayout.h"
#include "Utils/StartCode.h"
#include "CodecTable.h"
#include "CFrameHelper.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// An MPEG-1/2 B picture or an MPEG-4 part 2 B-VOP: no picture refers to it,
// it is decoded when it is shown. A PES that leaves its DTS out states it.
bool DecodedWhenShown(const FrameRecord& r)
{
    if (r.body == nullptr || r.bodyLength <= 0) {
        return false;
    }
    if (r.encodeType == ES_ENCODE_MPEG2) {
        return Mpeg2PictureTimer::ReadHead(r.body, r.bodyLength).codingType == 3;
    }
    if (r.encodeType == ES_ENCODE_MPEG4) {
        const size_t n = static_cast<size_t>(r.bodyLength);
        const size_t at = Utils::FindStartCodeOf(r.body, n, 0xB6);
        return at + 4 < n && (r.body[at + 4] >> 6) == 2;
    }
    return false;
}

// The descriptor layout is the program stream writer's.
using namespace ::Tavemo::QXES;

constexpr uint32_t kPackStartCode = 0x1BA;
constexpr uint32_t kSystemHeaderCode = 0x1BB;
constexpr uint32_t kProgramEndCode = 0x1B9;
// A pack header whose start code was damaged leaves up to this many bytes
// outside any unit without a frame lost (its fixed part and stuffing).
constexpr int kMaxStrayHeaderBytes = 24;
constexpr uint32_t kStreamMapCode = 0x1BC;
constexpr uint8_t kPaddingStreamId = 0xBE;
// Pack header: 14 bytes and the stuffing length in the low bits of byte 13;
// an MPEG-1 pack header ('0010' after the start code) is 12 bytes.
constexpr int kPackHeaderFixed = 14;
constexpr int kMpeg1PackHeader = 12;
// A PES or map shorter than this holds nothing to read.
constexpr int kMinPesLength = 16;
constexpr int kMinMapLength = 16;
// Cutters of AC-3 sub-streams are keyed apart from those of audio streams.
constexpr uint32_t kPrivateStream1Code = 0x1BD;
// Encode types whose frames the recorder marks itself, and the one of them
// that goes to an assembler.
constexpr int32_t kMarkedH264EncodeType = Media::Video::kPrivate129;
// MPEG-1 audio, read as MPEG audio like the MPEG-2 audio the table names.
constexpr uint8_t kMpeg1AudioStreamType = 0x03;

// The audio encode type a map's stream_type declares; 0 for none.
int32_t AudioTypeOf(uint8_t streamType)
{
    if (streamType == kMpeg1AudioStreamType) {
        return Media::Audio::kMpegAudio;
    }
    return Media::CodeOfPsStreamType(Media::kFrameAudio, streamType);
}

// The private video stream_types set the encode type in any case; the others
// give way to auto-detection.
bool IsFixedVideoType(int32_t encodeType)
{
    return encodeType == kMarkedH264EncodeType || encodeType == Media::Video::kMjpeg;
}

// HIK audio descriptor bit rate -> G.726 encode type.
struct G726Row {
    uint32_t bitRate;
    int32_t encodeType;
};
const G726Row kG726Rates[] = {{40000, 27}, {32000, 28}, {24000, 29}, {16000, 30}};

constexpr int32_t kG726EncodeType = Media::Audio::kG726At32k;
constexpr int32_t kAacEncodeType = Media::Audio::kAac;
constexpr int32_t kMpegAudioEncodeType = Media::Audio::kMpegAudio;

bool IsNarrowbandAudio(int32_t encodeType)
{
    return encodeType == Media::Audio::kG729 || Media::IsG711(encodeType) || encodeType == Media::Audio::kMp3;
}

// Packet input hands out one byte at a time.
bool IsStartCodeIn(CLogicData* input, int pos)
{
    return input->GetByte(pos) == 0 && input->GetByte(pos + 1) == 0 && input->GetByte(pos + 2) == 1;
}

// Measured length of a HIK descriptor: its length byte + 2, in 8 bits.
int HikDescriptorLength(const uint8_t* d)
{
    return static_cast<uint8_t>(d[1] + 2);
}

bool HasHikMark(const uint8_t* d)
{
    return d[2] == 'H' && d[3] == 'K';
}

}  // namespace

CPSStream::CPSStream()
{
    m_byteAssembler.SetSink(this);
    m_byteAssembler.SetFrameStore(&m_copies);
    m_packetAssembler.SetSink(this);
}

CPSStream::~CPSStream() = default;

bool CPSStream::SetParam(const char* name, int64_t value)
{
    if (name == nullptr) {
        return false;
    }
    bool* flag = nullptr;
    if (std::strcmp(name, "drop_frames_before_i") == 0) {
        flag = &m_dropBeforeI;
    } else if (std::strcmp(name, "auto_detect_video_encode_type") == 0) {
        flag = &m_autoDetect;
    } else if (std::strcmp(name, "drop_frames_before_ps_map") == 0) {
        flag = &m_dropBeforeMap;
    }
    if (flag == nullptr) {
        return false;
    }
    *flag = value != 0;
    return true;
}

void CPSStream::SetHikMediaInfo(const HikMediaInfo& info)
{
    if (!m_hikMedia) {
        m_hikMedia.reset(new (std::nothrow) HikMediaInfo());
    }
    if (m_hikMedia) {
        *m_hikMedia = info;
    }
}

uint16_t CPSStream::InputBE16(int pos)
{
    return static_cast<uint16_t>((m_input->GetByte(pos) << 8) | m_input->GetByte(pos + 1));
}

bool CPSStream::IsValidIdAt(int pos)
{
    return IsValidIdIn(m_input, pos);
}

bool CPSStream::ZerosAt(int pos)
{
    for (int q = pos; q < pos + 4; ++q) {
        if (m_input->GetByte(q) != 0) {
            return false;
        }
    }
    return true;
}

bool CPSStream::IsValidIdIn(CLogicData* input, int pos)
{
    return IsStartCodeIn(input, pos) && input->GetByte(pos + 3) >= 0xBA;
}

int CPSStream::TrySkipSystemHeader(CLogicData* input, int pos)
{
    // Start code, header_length and six bytes of bounds and flags; then one
    // three-byte entry per stream while the first byte has its top bit set.
    constexpr int kFixedPart = 12;
    constexpr int kStreamEntry = 3;
    const int size = input->GetSize();
    int q = pos + kFixedPart;
    while (q < size && (input->GetByte(q) & 0x80) != 0) {
        q += kStreamEntry;
    }
    if (q >= size) {
        // Whether another entry follows is not known yet.
        return 0;
    }
    if (q + 4 <= size && !IsValidIdIn(input, q)) {
        MPEG2_WARN("[%s:%d] tid:%d, After System Header is not a Valid ID, MAYBE some wrong in data.\n");
    }
    return q - pos;
}

bool CPSStream::ReadPackClock(const uint8_t* pack, int length, uint64_t* scr)
{
    if (pack == nullptr || length < kMpeg1PackHeader) {
        return false;
    }
    const uint8_t* p = pack + 4;
    if ((p[0] & 0xC0) == 0x40 && length >= kPackHeaderFixed) {
        // MPEG-2: '01', SCR base 32..30, marker, 29..15, marker, 14..0.
        *scr = (uint64_t(p[0] & 0x38) << 27) | (uint64_t(p[0] & 0x03) << 28) | (uint64_t(p[1]) << 20) |
               (uint64_t(p[2] & 0xF8) << 12) | (uint64_t(p[2] & 0x03) << 13) | (uint64_t(p[3]) << 5) |
               (uint64_t(p[4]) >> 3);
        return true;
    }
    if ((p[0] & 0xF0) == 0x20) {
        // MPEG-1: '0010', SCR 32..30, marker, 29..15, marker, 14..0, marker.
        *scr = (uint64_t(p[0] & 0x0E) << 29) | (uint64_t(p[1]) << 22) | (uint64_t(p[2] & 0xFE) << 14) |
               (uint64_t(p[3]) << 7) | (uint64_t(p[4]) >> 1);
        return true;
    }
    return false;
}

bool CPSStream::LeadsPackClock(uint64_t pts) const
{
    // A muxer sends a PES ahead of its time by less than its decoder's
    // buffer holds, a second or so.
    constexpr uint64_t kMaxLead = 2 * 90000;
    constexpr uint64_t kClockMask = (uint64_t(1) << 33) - 1;
    return m_packClockValid && ((pts - m_packClock) & kClockMask) <= kMaxLead;
}

int CPSStream::PackHeaderLength(CLogicData* input, int pos)
{
    if ((input->GetByte(pos + 4) >> 4) == 2) {
        return kMpeg1PackHeader;
    }
    return (input->GetByte(pos + 13) & 7) + kPackHeaderFixed;
}

int CPSStream::TrySkipPSHeader(int pos)
{
    const int size = m_input->GetSize();
    if (pos + kPackHeaderFixed > size || pos + PackHeaderLength(m_input, pos) > size) {
        if (m_final) {
            // The stream ends inside this pack header: nothing follows it.
            m_endCut = true;
            return size - pos;
        }
        m_waitSize = pos + (pos + kPackHeaderFixed > size ? kPackHeaderFixed : PackHeaderLength(m_input, pos));
        return 0;
    }
    const int length = PackHeaderLength(m_input, pos);
    if (pos + length + 4 <= size && !IsValidIdAt(pos + length)) {
        MPEG2_WARN("[%s:%d] tid:%d, After PS Header is not a Valid ID, MAYBE some wrong in data.\n");
    }
    return length;
}

bool CPSStream::UnitStartFrom(int pos)
{
    const int size = m_input->GetSize();
    // Byte input hands the rest out at once: it is scanned in place rather
    // than read a byte at a time (packet input is).
    const uint8_t* d = pos >= 0 && pos + 4 <= size ? m_input->GetData(pos, size - pos) : nullptr;
    if (d != nullptr) {
        const size_t n = static_cast<size_t>(size - pos);
        return Utils::FindStartCodeWhere(d, n, 0, [](uint8_t id) { return id >= 0xBA; }) < n;
    }
    for (int q = pos; q + 4 <= size; ++q) {
        if (IsValidIdAt(q)) {
            return true;
        }
    }
    return false;
}

int CPSStream::TrySkipPESOrSystemHeader(int pos, bool header)
{
    const int size = m_input->GetSize();
    // A padding packet the end cuts holds nothing of any stream.
    const bool padding = m_input->GetByte(pos + 3) == kPaddingStreamId;
    if (pos + 6 > size) {
        m_waitSize = pos + 6;
        m_endCut = m_endCut || (m_final && !padding);
        return m_final ? 4 : 0;
    }
    const int n = InputBE16(pos + 4);
    const int end = pos + 6 + n;
    if (end > size) {
        if (m_final) {
            if (UnitStartFrom(pos + 6)) {
                // Packs or packets follow: the length field is wrong.
                SuspectLoss();
                return 6;
            }
            // The stream ends inside this packet: it runs to the end of the
            // data and is known to have lost its end.
            m_endCut = m_endCut || !padding;
            if (!header) {
                m_cutPesPos = pos;
            }
            return size - pos;
        }
        m_waitSize = end;
        return 0;
    }
    if (end + 4 > size) {
        // A PES is trusted only once the next start code confirms its length.
        if (!header && !m_final) {
            m_waitSize = end + 4;
            return 0;
        }
        return n + 6;
    }
    if (!IsValidIdAt(end) && !ZerosAt(end)) {
        // Zeros after a packet are no sign against its length: the unused
        // end of a preallocated file, or a hole, which the pack's walk tells
        // apart once it sees whether a unit follows them.
        MPEG2_WARN("[%s:%d] tid:%d, After PES(or System header) is not a Valid ID, MAYBE some wrong in data.\n");
        SuspectLoss();
        return header ? n + 6 : 6;
    }
    return n + 6;
}

bool CPSStream::BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    const int size = input->GetSize();
    if (start == m_pendingPackPos && size < m_waitSize && !m_final) {
        // Nothing the walk waits for has arrived: every read would be wasted
        // (in packet input each one is a search).
        return false;
    }
    m_waitSize = 0;
    const bool continuation = m_continuation && start == m_pendingPackPos;
    if (m_scanOffset == 0 && !continuation) {
        const int header = TrySkipPSHeader(start);
        if (header == 0) {
            return false;
        }
        m_scanOffset = header;
    }
    int q = start + m_scanOffset;
    bool cut = false;
    for (;;) {
        if (q + 4 > size) {
            if (m_final) {
                // No next pack start will come: the pack ends with the data.
                // Bytes after its last unit other than zeros are the start
                // of a unit the end cut.
                for (int k = q; k < size; ++k) {
                    m_endCut = m_endCut || input->GetByte(k) != 0;
                }
                q = size;
                break;
            }
            m_scanOffset = q - start;
            m_waitSize = q + 4;
            return false;
        }
        if (IsStartCodeIn(input, q)) {
            const uint32_t id = 0x100u | input->GetByte(q + 3);
            if (id == kPackStartCode) {
                break;
            }
            int n = 1;
            if (id == kProgramEndCode) {
                // The end code: nothing of a unit after it is cut.
                n = 4;
            } else if (id == kSystemHeaderCode || id == kStreamMapCode) {
                n = TrySkipPESOrSystemHeader(q, true);
            } else if (id > kStreamMapCode) {
                n = TrySkipPESOrSystemHeader(q, false);
            }
            if (n == 0) {
                m_scanOffset = q - start;
                return false;
            }
            q += n;
        } else {
            ++q;
        }
        if (q - start >= kMpeg2MaxHeldBytes) {
            // A pack this long has no next pack start in sight: what was
            // walked goes out as a pack of its own and the rest follows as
            // its continuation, so that the input held stays bounded.
            MPEG2_WARN("[%s:%d] tid:%d, Pack above %d bytes, cut at a packet boundary.\n", kMpeg2MaxHeldBytes);
            cut = true;
            break;
        }
    }
    const int length = q - start;
    m_packPos = start;
    m_packHeaderLength = continuation ? 0 : PackHeaderLength(input, start);
    m_scanOffset = 0;
    m_continuation = cut;
    m_pendingPackPos = cut ? q : -1;
    frame->streamType = STREAM_TYPE_PS;
    frame->frameLength = length;
    if (!m_packetInput) {
        frame->frame = input->GetData(start, length);
        frame->body = frame->frame;
        frame->bodyLength = length;
    }
    return true;
}

int CPSStream::DeliverFrame(FrameRecord* frame, FrameExtRecord* ext)
{
    return OnFrame(frame, ext);
}

void CPSStream::AppendPack(int first, int last)
{
    try {
        m_packs.push_back(PackRange{first, last});
    } catch (const std::bad_alloc&) {
        return;
    }
    // The container span of a frame never holds the input back without end.
    size_t drop = 0;
    while (drop + 1 < m_packs.size() && last - m_packs[drop].first + 1 > kMpeg2MaxHeldBytes) {
        ++drop;
    }
    if (drop > 0) {
        MPEG2_WARN("[%s:%d] tid:%d, No frame in %d bytes of packs, %d bytes left out of the frame span.\n",
                   last - m_packs.front().first + 1, m_packs[drop].first - m_packs.front().first);
        m_packs.erase(m_packs.begin(), m_packs.begin() + static_cast<std::ptrdiff_t>(drop));
    }
}

int CPSStream::ParseData(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    m_input = input;
    m_callerSink = sink;
    m_pSink = sink;
    m_packetInput = input->IsPacketMode() != 0;
    BeginParse();
    const int size = input->GetSize();
    int pos = std::max(0, m_resumePos);
    for (;;) {
        int start = m_pendingPackPos;
        if (start < 0) {
            // The next pack start code 00 00 01 BA.
            const uint8_t* bytes = m_packetInput || pos >= size ? nullptr : input->GetData(pos, size - pos);
            if (bytes != nullptr) {
                const size_t n = static_cast<size_t>(size - pos);
                const size_t at = Utils::FindStartCodeOf(bytes, n, 0xBA);
                if (at < n) {
                    start = pos + static_cast<int>(at);
                }
            } else {
                for (int q = pos; q + 4 <= size; ++q) {
                    if (IsStartCodeIn(input, q) && input->GetByte(q + 3) == 0xBA) {
                        start = q;
                        break;
                    }
                }
            }
            if (start < 0) {
                pos = std::max(pos, size - 3);
                break;
            }
        }
        FrameRecord fr{};
        FrameExtRecord ext{};
        if (!BuildFrame(input, start, &fr, &ext)) {
            m_pendingPackPos = start;
            break;
        }
        FillFrameInfo(input, start, &fr, &ext);
        input->SetFramePos(start, start);
        AppendPack(start, start + fr.frameLength - 1);
        DeliverFrame(&fr, &ext);
        pos = start + fr.frameLength;
    }
    m_resumePos = pos;
    return ConsumeInput();
}

int CPSStream::ConsumeInput()
{
    const int size = m_input->GetSize();
    int keep = m_pendingPackPos >= 0 ? m_pendingPackPos : m_resumePos;
    if (m_packetInput) {
        // Frames of packet input hold their own pieces and carry no
        // container span: the packs read need not stay.
        m_packs.clear();
    } else if (!m_packs.empty()) {
        keep = std::min(keep, m_packs.front().first);
    }
    keep = std::max(0, std::min(keep, size));
    const int result = m_input->SetIndex(keep);
    if (result != LQ_SUCCESS) {
        return result;
    }
    for (PackRange& pack : m_packs) {
        pack.first -= keep;
        pack.last -= keep;
    }
    if (m_pendingPackPos >= 0) {
        m_pendingPackPos -= keep;
    }
    m_waitSize = std::max(0, m_waitSize - keep);
    m_resumePos = std::max(0, m_resumePos - keep);
    m_packetAssembler.Rebase(keep);
    return LQ_SUCCESS;
}

int CPSStream::Flush(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    // Nothing follows: the last pack ends with the data. No pack start is
    // added to end it, since a pack cut inside a header or a PES packet
    // would take such bytes for its own.
    input->ApplyConsumed();
    m_final = true;
    ParseData(input, sink);
    // Zeros up to the end of the source: a preallocated file's unused end.
    m_zeroTail = false;
    for (auto& kv : m_mpegAudio) {
        DeliverMpegAudio(&kv.second, true);
    }
    m_mpegAudio.clear();
    m_final = false;
    m_cutPesPos = -1;
    const bool endCut = m_endCut;
    m_endCut = false;
    m_prevPts = m_curPts;
    m_prevPtsMinusDts = m_curPtsMinusDts;
    m_prevDtsStated = m_curDtsStated;
    // A far stamp that no stamp after it judged is not trusted.
    m_prevPtsMadeUp = m_farPts;
    if (m_videoEncodeType <= kMaxParsedEncodeType) {
        if (m_packetInput) {
            m_packetAssembler.Flush();
        } else {
            m_byteAssembler.Flush(endCut);
        }
    }
    for (const auto& other : m_otherVideo) {
        other->assembler.Flush(endCut);
    }
    // A loss with no time of its stream after it: the program's last time
    // tells how many frames it took.
    const bool programTimed = m_clockLine.Started();
    const uint64_t programLast = m_clockLine.Last();
    if (const int64_t lost = m_videoLoss.End(programTimed, programLast, true); lost > 0) {
        MarkLost(FRAME_TYPE_VIDEO, lost);
    }
    if (const int64_t lost = m_audioLoss.End(programTimed, programLast, true); lost > 0) {
        MarkLost(FRAME_TYPE_AUDIO, lost);
    }
    if (m_untimedFrames > 0) {
        // No timed frame came to place them.
        MarkLost(FRAME_TYPE_AUDIO, m_untimedFrames);
        m_untimedFrames = 0;
        m_untimedBytes = 0;
        m_untimedAudio.clear();
    }
    if (m_unknownLosses > 0) {
        MarkLost(FRAME_TYPE_UNKNOWN, m_unknownLosses);
        m_unknownLosses = 0;
    }
    // The stream has ended: nothing held is needed any more.
    m_packs.clear();
    m_pendingPackPos = -1;
    m_continuation = false;
    m_scanOffset = 0;
    m_waitSize = 0;
    m_resumePos = 0;
    input->SetIndex(input->GetSize());
    return LQ_SUCCESS;
}

int CPSStream::OnFrame(FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    if (frame == nullptr) {
        return LQ_SUCCESS;
    }
    if (frame->streamType == STREAM_TYPE_PS) {
        if (m_input == nullptr || frame->frameLength <= 0) {
            return LQ_SUCCESS;
        }
        if (m_packetInput) {
            Memory::CPacket copy;
            if (m_input->GetPacket(m_packPos, frame->frameLength, &copy) != LQ_SUCCESS || !copy.valid()) {
                return LQ_SUCCESS;
            }
            ProcessPack(copy.getBuffer(), frame->frameLength, m_packPos, m_packHeaderLength);
        } else if (frame->frame != nullptr) {
            ProcessPack(frame->frame, frame->frameLength, m_packPos, m_packHeaderLength);
        }
    } else if (frame->streamType == kAssembledFrameStreamType) {
        CompleteVideoFrame(frame);
    }
    return LQ_SUCCESS;
}

bool CPSStream::GetAnnouncedStreams(LQAnnouncedStreams* out) const
{
    LQAnnouncedStreams announced{};
    // Audio streams of the MPEG audio ids come first, as the frames of the
    // first of them go out as the audio.
    for (bool mpegIds : {true, false}) {
        for (const auto& entry : m_streamMap) {
            const bool mpegId = CPESParser::IsAudioStream(entry.first);
            const int32_t audioType = AudioTypeOf(entry.second);
            if (audioType != 0 && mpegId == mpegIds && !announced.audioPresent) {
                announced.audioPresent = 1;
                announced.audioEncodeType = audioType;
            }
            const int32_t videoType = Media::CodeOfPsStreamType(Media::kFrameVideo, entry.second);
            if (mpegIds && audioType == 0 && videoType != 0 && !announced.videoPresent) {
                announced.videoPresent = 1;
                announced.videoEncodeType = videoType;
            }
        }
    }
    // The maker's descriptor names what the audio frames then carry.
    if (announced.audioPresent && m_qxAudio) {
        announced.audioEncodeType = m_qxAudio->encodeType;
        announced.audioSamplesPerSec = static_cast<int32_t>(m_qxAudio->sampleRate);
        announced.audioChannels = m_qxAudio->channels;
    } else if (announced.audioPresent && m_hikAudio) {
        announced.audioSamplesPerSec = static_cast<int32_t>(m_hikAudio->sampleRate);
    }
    return AnswerAnnounced(announced, out);
}

CPSStream::StreamKind CPSStream::ClassifyStream(uint32_t streamId)
{
    const auto mapped = m_streamMap.find(streamId);
    const bool isMapped = mapped != m_streamMap.end();
    if (isMapped) {
        if (const int32_t audioType = AudioTypeOf(mapped->second)) {
            m_audioEncodeType = audioType;
            return StreamKind::Audio;
        }
    }
    if (CPESParser::IsAudioStream(streamId)) {
        return StreamKind::Audio;
    }
    if (isMapped) {
        const int32_t videoType = Media::CodeOfPsStreamType(Media::kFrameVideo, mapped->second);
        if (videoType != 0 && (!m_autoDetect || IsFixedVideoType(videoType))) {
            if (m_videoStreamId == 0 || streamId == m_videoStreamId) {
                m_videoEncodeType = videoType;
            }
            return StreamKind::Video;
        }
    }
    return CPESParser::IsVideoStream(streamId) ? StreamKind::Video : StreamKind::None;
}

void CPSStream::ProcessPack(const uint8_t* pack, int length, int packPos, int headerLength)
{
    if (headerLength > 0) {
        m_packClockValid = ReadPackClock(pack, std::min(headerLength, length), &m_packClock);
    }
    int pos = headerLength;
    // Bytes of the pack that belong to no unit: what damage left of packets
    // whose start codes or lengths it spoiled.
    int strayRun = 0;
    bool strayZeros = true;
    int lost = 0;
    // A recorder that preallocates its file leaves zeros after the last
    // pack: zeros that end the pack wait to see whether a unit follows them
    // (a hole in the recording) or the source ends (nothing was lost).
    auto commitZeroTail = [&]() {
        if (m_zeroTail) {
            m_zeroTail = false;
            ++lost;
            SuspectLoss();
        }
    };
    auto endStrayRun = [&](bool endsPack) {
        if (endsPack && strayZeros) {
            if (strayRun > kMaxStrayHeaderBytes) {
                m_zeroTail = true;
            }
        } else if (strayRun > kMaxStrayHeaderBytes) {
            commitZeroTail();
            ++lost;
            SuspectLoss();
        } else if (strayRun > 0) {
            commitZeroTail();
        }
        strayRun = 0;
        strayZeros = true;
    };
    if (headerLength > 0) {
        // A pack begins: the recording went on after the zeros.
        commitZeroTail();
    }
    while (pos + 4 <= length) {
        if (!Utils::IsStartCodeAt(pack, static_cast<size_t>(length), static_cast<size_t>(pos))) {
            strayZeros = strayZeros && pack[pos] == 0;
            ++pos;
            ++strayRun;
            continue;
        }
        const uint32_t id = 0x100u | pack[pos + 3];
        if (id == kSystemHeaderCode || id == kProgramEndCode) {
            // Units with nothing for us: passed over whole.
            const int total = id == kProgramEndCode ? 4 : (pos + 6 <= length ? Mpeg2BE16(pack + pos + 4) + 6 : 0);
            if (total >= 4 && pos + total <= length) {
                endStrayRun(false);
                commitZeroTail();
                pos += total;
                continue;
            }
        }
        if (!CPESParser::IsStreamId(id)) {
            // A start code of nothing a program stream holds.
            strayZeros = false;
            ++pos;
            ++strayRun;
            continue;
        }
        endStrayRun(false);
        commitZeroTail();
        const uint8_t* unit = pack + pos;
        const int rest = length - pos;
        if (id == kStreamMapCode) {
            pos += ParsePSMapTable(unit, rest);
            m_pendingSubType = 0;
            continue;
        }
        const StreamKind kind = ClassifyStream(id);
        // Private stream 1 that no map names as audio may hold AC-3 or LPCM.
        const int subStream = kind == StreamKind::None && CPESParser::IsPrivateStream1(id)
                                  ? CPESParser::PrivateSubStreamId(unit, rest)
                                  : -1;
        const bool ac3 = CPESParser::IsAc3SubStream(subStream);
        if (kind == StreamKind::Audio || ac3) {
            pos += BuildAndCallBackAudioFrame(unit, rest, packPos + pos, ac3);
        } else if (CPESParser::IsLpcmSubStream(subStream)) {
            pos += BuildAndCallBackLpcmFrame(unit, rest, packPos + pos);
        } else if (kind == StreamKind::Video) {
            pos += BuildAndCallBackVideoFrame(unit, rest, packPos + pos);
        } else if (CPESParser::IsStreamId(id)) {
            // Private and other streams are passed over whole when they fit.
            const int total = rest >= 6 ? Mpeg2BE16(unit + 4) + 6 : 0;
            pos += (total >= 6 && total <= rest) ? total : 4;
        }
    }
    for (int q = std::max(pos, headerLength); q < length; ++q) {
        strayZeros = strayZeros && pack[q] == 0;
        ++strayRun;
    }
    endStrayRun(true);
    // Whose frames the bytes held tells the streams' clocks, at their next
    // times; what they do not account for is counted at the end.
    m_unknownLosses += lost;
}

void CPSStream::SuspectLoss()
{
    m_videoLoss.Suspect();
    m_audioLoss.Suspect();
    m_soundArrival.Lost();
}

void CPSStream::CountLoss(int32_t frameType, bool timed, uint64_t decodingTicks)
{
    Mpeg2LossClock& clock = frameType == FRAME_TYPE_VIDEO ? m_videoLoss : m_audioLoss;
    if (m_clockLine.Started()) {
        clock.ProgramBegan(m_clockLine.First());
    }
    const int64_t lost = clock.Header(timed, decodingTicks);
    if (lost > 0) {
        MarkLost(frameType, lost);
        m_unknownLosses = 0;
    }
}

void CPSStream::MarkLost(int32_t frameType, int64_t count)
{
    FrameRecord mark{};
    mark.frameType = frameType;
    mark.lostFrames = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(count, 1), INT32_MAX));
    if (frameType == FRAME_TYPE_VIDEO) {
        mark.encodeType = m_videoEncodeType;
    } else if (frameType == FRAME_TYPE_AUDIO) {
        mark.encodeType = m_audioEncodeType;
    }
    mark.streamType = STREAM_TYPE_PS;
    mark.subType = -1;
    mark.validity = FRAME_LOST_MARK;
    if (m_callerSink != nullptr) {
        m_callerSink->OnFrame(&mark, nullptr);
    }
}

int CPSStream::ParsePSMapTable(const uint8_t* data, int length)
{
    if (data == nullptr || length < kMinMapLength) {
        MPEG2_WARN("[%s:%d] tid:%d, PS MAP must more than %d bytes, actual:%d.\n", kMinMapLength, length);
        return 4;
    }
    const int mapLength = Mpeg2BE16(data + 4);
    const int total = mapLength + 6;
    if (length < total) {
        MPEG2_WARN("[%s:%d] tid:%d, Program_stream_map_length(%d) is LESS than the input buffer len(%d).\n",
                   mapLength, length);
        return 4;
    }
    const int infoLength = Mpeg2BE16(data + 8) & 0xFFFF;
    if (infoLength + 16 > total) {
        MPEG2_WARN("[%s:%d] tid:%d, Program_stream_info_length(%d) is too large, PS MAP len(%d).\n", infoLength,
                   total);
        return 4;
    }
    WalkDescriptors(data + 10, infoLength, 0);
    // The entries run up to the CRC_32; the elementary_stream_map_length
    // field itself is not trusted.
    const int areaStart = 12 + infoLength;
    const int areaEnd = areaStart + (mapLength - infoLength - 10);
    int e = areaStart;
    while (e < areaEnd) {
        if (areaEnd - e < 4) {
            MPEG2_WARN("[%s:%d] tid:%d, Wrong in Elementary Stream Map.\n");
            return 4;
        }
        const uint8_t streamType = data[e];
        const uint32_t streamId = 0x100u | data[e + 1];
        const int infoBytes = Mpeg2BE16(data + e + 2);
        try {
            auto found = m_streamMap.find(streamId);
            if (found == m_streamMap.end()) {
                m_streamMap.emplace(streamId, streamType);
            } else if (found->second != streamType) {
                MPEG2_LOG(Baskel::LOG_INFO, "[%s:%d] tid:%d, PS MAP: stream type changed, old value:%d, new value:%d.\n",
                          found->second, streamType);
                found->second = streamType;
            }
        } catch (const std::bad_alloc&) {
            return 4;
        }
        if (e + 4 + infoBytes > areaEnd) {
            MPEG2_WARN("[%s:%d] tid:%d, Wrong stream info len in PS MAP.\n");
            return 4;
        }
        WalkDescriptors(data + e + 4, infoBytes, streamId);
        e += 4 + infoBytes;
    }
    return total;
}

void CPSStream::WalkDescriptors(const uint8_t* data, int length, uint32_t streamId)
{
    int off = 0;
    while (off + 2 < length) {
        const uint8_t* d = data + off;
        const int left = length - off;
        int n = 0;
        if (left >= 4 && Mpeg2BE32(d) == kQxesTag) {
            if (CPESParser::IsAudioStream(streamId)) {
                n = ParseQXAudioDescriptor(d, left);
            } else if (CPESParser::IsVideoStream(streamId)) {
                n = ParseQXVideoDescriptor(d, left);
            } else {
                // Not a stream the descriptor can describe: passed over whole.
                n = std::min<int>(kQxesDescriptorLength, left);
            }
            m_streamType = STREAM_TYPE_QXPS;
            off += n != 0 ? n : 4;
            continue;
        }
        switch (d[0]) {
        case HIK_TAG_STREAM:
            n = ParseHIKStreamDescriptor(d, left);
            break;
        case HIK_TAG_DEVICE:
            n = ParseHIKDeviceDescriptor(d, left);
            break;
        case HIK_TAG_VIDEO:
            n = ParseHIKVideoDescriptor(d, left);
            break;
        case HIK_TAG_AUDIO:
            n = ParseHIKAudioDescriptor(d, left);
            break;
        case HIK_TAG_VIDEO_CLIP:
            n = ParseHIKVideoClipDescriptor(d, left);
            break;
        default:
            n = std::min(d[1] + 2, left);
            break;
        }
        if (d[0] >= HIK_TAG_STREAM && d[0] <= HIK_TAG_VIDEO_CLIP) {
            m_streamType = STREAM_TYPE_HIKPS;
        }
        off += n != 0 ? n : 2;
    }
}

int CPSStream::ParseQXVideoDescriptor(const uint8_t* d, int length)
{
    if (d == nullptr || length < kQxesDescriptorLength) {
        return 0;
    }
    if (!m_qxVideo) {
        m_qxVideo.reset(new (std::nothrow) QxVideoInfo());
        if (!m_qxVideo) {
            MPEG2_LOG(Baskel::LOG_ERROR, "[%s:%d] tid:%d, m_pQXVideoInfo is NULL, MAYBE malloc failed!\n");
            return kQxesDescriptorLength;
        }
    }
    QxVideoInfo& v = *m_qxVideo;
    v.codec = Mpeg2BE16(d + kQxesCodecAt);
    v.width = static_cast<uint16_t>(Mpeg2BE16(d + kQxesVideoWidthAt) - kQxesValueOffset);
    v.height = static_cast<uint16_t>(Mpeg2BE16(d + kQxesVideoHeightAt) - kQxesValueOffset);
    v.rateNumerator = Mpeg2BE16(d + kQxesVideoRateNumeratorAt);
    v.rateDivisor = Mpeg2BE16(d + kQxesVideoRateDivisorAt);
    v.packedDate = Mpeg2LE32(d + kQxesDateTimeAt);
    const LQDateTime date = UnpackQxTime(v.packedDate);
    m_descriptorDate = Mpeg2DateTime{date.year, date.month, date.day, date.hour, date.minute, date.second, 0};
    return kQxesDescriptorLength;
}

int CPSStream::ParseQXAudioDescriptor(const uint8_t* d, int length)
{
    if (d == nullptr || length < kQxesDescriptorLength) {
        return 0;
    }
    if (!m_qxAudio) {
        m_qxAudio.reset(new (std::nothrow) QxAudioInfo());
        if (!m_qxAudio) {
            MPEG2_LOG(Baskel::LOG_ERROR, "[%s:%d] tid:%d, m_pQXAudioInfo is NULL, MAYBE malloc failed!\n");
            return kQxesDescriptorLength;
        }
    }
    QxAudioInfo& a = *m_qxAudio;
    a.encodeType = Mpeg2BE16(d + kQxesCodecAt);
    a.sampleRate = Mpeg2BE32(d + kQxesAudioSampleRateAt) - kQxesValueOffset;
    a.bitsPerSample = static_cast<uint16_t>(Mpeg2BE16(d + kQxesAudioBitsAt) - kQxesValueOffset);
    a.channels = static_cast<uint16_t>(Mpeg2BE16(d + kQxesAudioChannelsAt) - kQxesValueOffset);
    a.packedDate = Mpeg2LE32(d + kQxesDateTimeAt);
    return kQxesDescriptorLength;
}

int CPSStream::ParseHIKStreamDescriptor(const uint8_t* d, int length)
{
    const int size = HikDescriptorLength(d);
    if (size > length) {
        return length;
    }
    if (size < 12) {
        MPEG2_WARN("[%s:%d] tid:%d, Descriptor len is too small, MAYBE not HIK Stream descriptor.\n");
        return size;
    }
    if (!HasHikMark(d)) {
        MPEG2_WARN("[%s:%d] tid:%d, Wrong compony mark, need:'HK', actual:'%c%c'.\n", d[2], d[3]);
        return size;
    }
    if (!m_hikStream) {
        m_hikStream.reset(new (std::nothrow) uint8_t(0));
        if (!m_hikStream) {
            MPEG2_LOG(Baskel::LOG_ERROR, "[%s:%d] tid:%d, m_pHIKStream is NULL, MAYBE malloc failed!\n");
            return size;
        }
    }
    m_descriptorDate = ReadHikStreamDate(d);
    *m_hikStream = static_cast<uint8_t>(d[11] & 7);
    return size;
}

int CPSStream::ParseHIKDeviceDescriptor(const uint8_t* d, int length)
{
    const int size = HikDescriptorLength(d);
    if (size > length) {
        return length;
    }
    if (size < 20) {
        MPEG2_WARN("[%s:%d] tid:%d, Descriptor len is too small, MAYBE not HIK Device descriptor.\n");
        return size;
    }
    if (!HasHikMark(d)) {
        MPEG2_WARN("[%s:%d] tid:%d, Wrong compony mark, need:'HK', actual:'%c%c'.\n", d[2], d[3]);
        return size;
    }
    if (!m_hikDevice) {
        m_hikDevice.reset(new (std::nothrow) uint32_t[4]);
        if (!m_hikDevice) {
            MPEG2_LOG(Baskel::LOG_ERROR, "[%s:%d] tid:%d, m_pHIKDevice is NULL, MAYBE malloc failed!\n");
            return size;
        }
    }
    for (int i = 0; i < 4; ++i) {
        m_hikDevice[i] = Mpeg2BE32(d + 4 + 4 * i);
    }
    return size;
}

int CPSStream::ParseHIKVideoDescriptor(const uint8_t* d, int length)
{
    if (d == nullptr || length < 2) {
        return 0;
    }
    const int size = HikDescriptorLength(d);
    if (size > length) {
        return length;
    }
    if (size < 16) {
        MPEG2_WARN("[%s:%d] tid:%d, Descriptor len is too small, MAYBE not HIK Video descriptor.\n");
        return size;
    }
    if (!m_hikVideo) {
        m_hikVideo.reset(new (std::nothrow) HikVideoInfo());
        if (!m_hikVideo) {
            MPEG2_LOG(Baskel::LOG_ERROR, "[%s:%d] tid:%d, m_pHIKVideo is NULL, MAYBE malloc failed!\n");
            return size;
        }
    }
    *m_hikVideo = ReadHikVideoInfo(d);
    return size;
}

int CPSStream::ParseHIKAudioDescriptor(const uint8_t* d, int length)
{
    const int size = HikDescriptorLength(d);
    if (size > length) {
        return length;
    }
    if (size < 11) {
        MPEG2_WARN("[%s:%d] tid:%d, Descriptor len is too small, MAYBE not HIK Audio descriptor.\n");
        return size;
    }
    if (!m_hikAudio) {
        m_hikAudio.reset(new (std::nothrow) HikAudioInfo());
        if (!m_hikAudio) {
            MPEG2_LOG(Baskel::LOG_ERROR, "[%s:%d] tid:%d, m_pHIKAudio is NULL, MAYBE malloc failed!\n");
            return size;
        }
    }
    *m_hikAudio = ReadHikAudioInfo(d);
    return size;
}

int CPSStream::ParseHIKVideoClipDescriptor(const uint8_t* d, int length)
{
    const int size = HikDescriptorLength(d);
    if (size > length) {
        return length;
    }
    if (size < 10) {
        MPEG2_WARN("[%s:%d] tid:%d, Descriptor len is too small, MAYBE not HIK Video Clip descriptor.\n");
    }
    return size;
}

int CPSStream::BuildAndCallBackVideoFrame(const uint8_t* pes, int length, int pesPos)
{
    if (pes == nullptr || length < kMinPesLength) {
        MPEG2_WARN("[%s:%d] tid:%d, PES Video must more than %d bytes, actual:%d.\n", kMinPesLength, length);
        return 4;
    }
    const uint32_t streamId = 0x100u | pes[3];
    if (m_videoStreamId == 0) {
        m_videoStreamId = streamId;
    } else if (streamId != m_videoStreamId) {
        return OtherVideoPes(pes, length, streamId);
    }
    PESPayload payload{};
    int offset = 0;
    const int skip = CPESParser::GetPayloadWithParse(pes, length, &payload, &offset, m_packetInput);
    if (payload.data == nullptr || payload.length <= 0) {
        return skip;
    }
    payload.cut = pesPos == m_cutPesPos ? 1 : 0;
    m_prevPts = m_curPts;
    m_prevPtsMinusDts = m_curPtsMinusDts;
    m_prevDtsStated = m_curDtsStated;
    m_prevPtsMadeUp = false;
    m_prevPesHasPts = m_pesHasPts;
    m_prevFramesInPes = m_framesInPes;
    uint32_t pts[2] = {0, 0};
    m_pesHasPts = false;
    bool stamped = CPESParser::GetPTS(pes, length, pts);
    const uint64_t value = stamped ? m_clockLine.Unwrap((static_cast<uint64_t>(pts[1]) << 32) | pts[0]) : 0;
    if (stamped && m_splitInside) {
        // A stamp that damage changed: the pictures are placed by their own
        // order.
        const bool near = m_videoPtsGuard.IsNear(value);
        if (!near && m_lastStampLeadValid && LeadsPackClock(value)) {
            // The pack's clock moved with the stamp (recordings joined end
            // to end): damage changes one or the other, not both, and the
            // first stamp of the new clock is believed where it lies.
            m_videoPtsGuard.TakeJump(value, 0);
        } else {
            stamped = m_videoPtsGuard.Believe(value);
        }
        if (stamped) {
            m_lastStampLeadValid = LeadsPackClock(value);
        }
        if (stamped && !near) {
            m_videoTimes.Jumped(value);
        }
    } else if (stamped) {
        // The frame finished next owns the stamp before this one: a far one
        // is judged now, with this one after it, and taken to be one step
        // after the last stamp believed when damage changed it.
        if (m_farPts) {
            if (m_videoPtsGuard.WasJump(m_prevPts, value)) {
                m_videoPtsGuard.TakeJump(m_prevPts, 0);
                m_videoTimes.Jumped(m_prevPts);
            } else {
                m_prevPts = m_videoPtsGuard.Expected();
                m_prevPtsMadeUp = true;
            }
            m_farPts = false;
        }
        if (m_videoPtsGuard.IsNear(value)) {
            m_videoPtsGuard.Take(value);
        } else {
            m_farPts = true;
        }
    }
    if (stamped) {
        m_curPts = value != 0 ? value : m_prevPts;
        m_curPtsMinusDts = value != 0 ? CPESParser::PtsMinusDts(pes, length) : m_prevPtsMinusDts;
        m_curDtsStated = value != 0 ? CPESParser::StatesDts(pes, length) : m_prevDtsStated;
        m_pesHasPts = value != 0;
    }
    if (!payload.priority) {
        m_pendingSubType = Media::kSubB;
    }
    m_framesInPes = 0;
    const bool unmapped = m_streamMap.find(0x100u | pes[3]) == m_streamMap.end();
    if (m_videoEncodeType == 0 && unmapped && m_videoForm == VideoForm::Unjudged) {
        JudgeVideoForm(payload);
    }
    if (m_videoForm == VideoForm::Lengths) {
        WalkLengths(payload.data, payload.length, true);
    } else if (m_videoForm == VideoForm::LengthsWithoutSets) {
        // The pictures left out are counted: each begins with a slice whose
        // first macroblock is 0, wherever the payloads cut it (muxers that
        // fill packs by size put several small pictures in one PES, and
        // give only the first a time). Where the lengths are lost, each PES
        // with a time stands for a picture.
        const bool walking = !m_lengthsBroken;
        const int pictures = WalkLengths(payload.data, payload.length, false);
        if (walking && pictures > 0) {
            MarkLost(FRAME_TYPE_VIDEO, pictures);
        } else if (!walking && m_pesHasPts) {
            MarkLost(FRAME_TYPE_VIDEO, 1);
        }
        return skip;
    }
    if (m_videoEncodeType == 0 && unmapped) {
        // No stream map names this video (ffmpeg's program streams, MPEG-1
        // systems streams): the payload's start codes tell the codec.
        static const int kGuessed[] = {ES_ENCODE_MPEG4, ES_ENCODE_H264, ES_ENCODE_H265, ES_ENCODE_MPEG2};
        const int guess = GuessVideoCodec(payload.data, static_cast<uint32_t>(payload.length));
        if (guess >= 0 && guess <= 3) {
            m_videoEncodeType = kGuessed[guess];
            if (!m_packetInput) {
                // Such streams cut PES packets by size, not at pictures.
                // Packet input joins pictures from whole PES payloads.
                m_byteAssembler.SetSplitInside(true);
                m_splitInside = true;
            }
        }
    }
    if (m_splitInside && !m_openStarted) {
        // The first picture begins with the first payload.
        m_openStarted = true;
        m_openHasPts = m_pesHasPts;
        m_openPts = m_curPts;
        m_openPtsMinusDts = m_curPtsMinusDts;
        m_openDtsStated = m_curDtsStated;
    }
    const bool assembled = m_videoEncodeType <= kMaxParsedEncodeType || m_videoEncodeType == kMarkedH264EncodeType;
    if (m_packetInput) {
        m_packetAssembler.TakeType(m_videoEncodeType);
        if (assembled) {
            m_packetAssembler.SetInput(m_input, pesPos + offset, payload.length, payload.marker, payload.damaged != 0,
                                       payload.cut != 0);
            m_packetAssembler.Step();
        }
    } else {
        m_byteAssembler.TakeType(m_videoEncodeType);
        if (assembled) {
            // The pictures finished here may be timed by the one that
            // begins in this payload.
            m_splitPayload = payload.data;
            m_splitPayloadLength = payload.length;
            m_byteAssembler.Input(payload);
            m_splitPayload = nullptr;
            m_splitPayloadLength = 0;
        }
    }
    return skip;
}

CPSStream::OtherVideo::OtherVideo(CPSStream* owner, uint32_t id, int number)
    : streamId(id), index(number), m_owner(owner)
{
    assembler.SetSink(this);
    assembler.SetFrameStore(&owner->m_copies);
    // Pictures are found by their start codes, wherever a PES cuts them.
    assembler.SetSplitInside(true);
}

int CPSStream::OtherVideo::OnFrame(FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    if (frame != nullptr) {
        m_owner->CompleteOtherVideoFrame(frame, index);
    }
    return LQ_SUCCESS;
}

int CPSStream::OtherVideoPes(const uint8_t* pes, int length, uint32_t streamId)
{
    PESPayload payload{};
    int offset = 0;
    const int skip = CPESParser::GetPayloadWithParse(pes, length, &payload, &offset, m_packetInput);
    if (payload.data == nullptr || payload.length <= 0) {
        return skip;
    }
    OtherVideo* other = nullptr;
    for (const auto& o : m_otherVideo) {
        if (o->streamId == streamId) {
            other = o.get();
        }
    }
    if (other == nullptr) {
        try {
            m_otherVideo.push_back(
                std::make_unique<OtherVideo>(this, streamId, static_cast<int>(m_otherVideo.size()) + 1));
        } catch (const std::bad_alloc&) {
            return skip;
        }
        other = m_otherVideo.back().get();
    }
    uint32_t pts[2] = {0, 0};
    if (CPESParser::GetPTS(pes, length, pts)) {
        other->pts = (static_cast<uint64_t>(pts[1]) << 32) | pts[0];
    }
    if (other->assembler.GetType() == 0) {
        // The map's stream type, else the payload's start codes, tell the codec.
        const auto mapped = m_streamMap.find(streamId);
        int32_t type = mapped != m_streamMap.end() ? Media::CodeOfPsStreamType(Media::kFrameVideo, mapped->second) : 0;
        if (type == 0) {
            static const int kGuessed[] = {ES_ENCODE_MPEG4, ES_ENCODE_H264, ES_ENCODE_H265, ES_ENCODE_MPEG2};
            const int guess = GuessVideoCodec(payload.data, static_cast<uint32_t>(payload.length));
            type = guess >= 0 && guess <= 3 ? kGuessed[guess] : 0;
        }
        if (type == 0) {
            return skip;
        }
        other->assembler.TakeType(type);
    }
    other->assembler.Input(payload);
    return skip;
}

void CPSStream::CompleteOtherVideoFrame(FrameRecord* r, int index)
{
    KeepBodyInList(r);
    r->frame = r->body;
    r->frameLength = r->bodyLength;
    r->streamType = m_streamType;
    r->macurchannel = static_cast<uint8_t>(std::min(index, 0xFF));
    r->matotalchannels = static_cast<uint8_t>(std::min<size_t>(m_otherVideo.size() + 1, 0xFF));
    const OtherVideo& other = *m_otherVideo[static_cast<size_t>(index - 1)];
    r->timestamp = static_cast<int32_t>(other.pts / 90);
    Deliver(r);
}

void CPSStream::JudgeVideoForm(const PESPayload& payload)
{
    // Decided once, by the stream's first payload: muxers that copy an MP4's
    // H.264 into a program stream without a map (ffmpeg's `-c copy`) leave
    // its 4-byte NAL lengths in place. Taken as such only where that payload
    // begins with lengths that walk whole H.264 units, among them the
    // parameter sets a decoder starts from; a stream of start codes holds
    // 00 00 01 inside what such a walk would take as one unit.
    m_videoForm = VideoForm::StartCodes;
    const uint8_t* d = payload.data;
    const size_t n = static_cast<size_t>(payload.length);
    if (n < 5 || (d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1)) {
        return;
    }
    uint64_t types = 0;
    if (!Codec::LengthPrefixedUnitsBegin(d, n, false, 4, &types)) {
        return;
    }
    const uint64_t sets = (uint64_t{1} << Codec::H264Nal::kSps) | (uint64_t{1} << Codec::H264Nal::kPps);
    if ((types & sets) == sets) {
        m_videoForm = VideoForm::Lengths;
        return;
    }
    m_videoForm = VideoForm::LengthsWithoutSets;
    MPEG2_WARN("[%s:%d] tid:%d, Video of NAL units behind lengths without parameter sets: its pictures are left "
               "out.\n");
}

int CPSStream::WalkLengths(uint8_t* data, int length, bool toStartCodes)
{
    // The units run on across payloads, and so may a length: its bytes
    // become those of a start code as they pass.
    int pictures = 0;
    int at = 0;
    while (at < length && !m_lengthsBroken) {
        if (m_nalLeft > 0) {
            // A slice header's first bit set: first_mb_in_slice is 0, a
            // picture begins.
            if (m_nalSeen == 0) {
                m_nalType = data[at] & 0x1F;
            } else if (m_nalSeen == 1 && m_nalType >= 1 && m_nalType <= 5 && (data[at] & 0x80) != 0) {
                ++pictures;
            }
            const uint32_t take =
                m_nalSeen < 2 ? 1 : std::min<uint32_t>(m_nalLeft, static_cast<uint32_t>(length - at));
            m_nalSeen = m_nalSeen < 2 ? m_nalSeen + 1 : m_nalSeen;
            m_nalLeft -= take;
            at += static_cast<int>(take);
            continue;
        }
        m_lengthValue = (m_lengthValue << 8) | data[at];
        if (toStartCodes) {
            data[at] = m_lengthHave == 3 ? 1 : 0;
        }
        ++at;
        if (++m_lengthHave == 4) {
            m_nalLeft = m_lengthValue;
            m_lengthHave = 0;
            m_lengthValue = 0;
            m_nalSeen = 0;
            // A unit of no bytes or beyond any picture: the lengths are lost
            // (data was), and bytes they do not vouch for stay as they are.
            m_lengthsBroken = m_nalLeft == 0 || m_nalLeft > static_cast<uint32_t>(kMpeg2MaxHeldBytes);
        }
    }
    return pictures;
}

void CPSStream::TakeContainerSpan(FrameRecord* r)
{
    r->frame = nullptr;
    r->frameLength = 0;
    if (m_packs.empty()) {
        return;
    }
    if (!m_packetInput) {
        int64_t total = 0;
        for (const PackRange& pack : m_packs) {
            total += pack.last - pack.first + 1;
        }
        uint8_t* span = m_input->GetData(m_packs.front().first, static_cast<int>(total));
        if (span != nullptr) {
            r->frame = span;
            r->frameLength = static_cast<int32_t>(total);
        }
    }
    m_packs.clear();
}

void CPSStream::AdvanceDate(FrameRecord* r, FrameKind kind)
{
    const int64_t t = r->timestamp;
    const int64_t last = m_lastTimestamp[kind];
    // A time stamp that steps back adds nothing: the date never runs ahead
    // on a wrapped or reordered clock.
    const uint64_t step = t >= last ? static_cast<uint64_t>(t - last) : 0;
    m_elapsed[kind] += step;
    Mpeg2StampDate(r, Mpeg2AddMilliseconds(m_keyDate, m_elapsed[kind]));
}

void CPSStream::Deliver(FrameRecord* r)
{
    if (m_callerSink != nullptr) {
        m_callerSink->OnFrame(r, nullptr);
    } else {
        ReleasePackets(*r);
    }
}

void CPSStream::CompleteVideoFrame(FrameRecord* r)
{
    TakeContainerSpan(r);
    const bool marked = r->encodeType > kMaxParsedEncodeType;
    const bool key = (marked ? m_pendingSubType : r->subType) == FRAME_SUBTYPE_I;
    if (key) {
        m_keyFrameSeen = true;
    }
    if (m_dropBeforeI && !m_keyFrameSeen) {
        ReleasePackets(*r);
        if (m_splitInside) {
            OpenNextSplitPicture();
        }
        return;
    }
    if (m_videoCounter == 1 || r->encodeType == kMarkedH264EncodeType) {
        m_currentDate = m_descriptorDate;
    }
    r->streamType = m_streamType;
    KeepBodyInList(r);
    Mpeg2StampDate(r, m_currentDate);
    if (key) {
        m_keyDate = m_currentDate;
    }
    // The picture's own decoding time, where it has one, tells the stream's
    // rate: the PES before the current one (it repeats the time of a
    // picture before when it has none), or the PES a picture cut out of the
    // payloads began first in. The current PES tells the step to the next
    // picture before two are seen.
    int64_t ahead = -1;
    // A picture cut out of the payloads tells the clock its time once the
    // time line has judged it: a stamp that damage moved by less than the
    // guard sees would make the rate, and the writers' durations, wrong.
    const bool ownStamp = m_splitInside && m_openHasPts;
    const int64_t pictureIndex = m_clockPictures;
    if (!m_splitInside && m_prevPts != 0) {
        m_clockRate.Observe(m_clockPictures, static_cast<int64_t>(m_prevPts) - m_prevPtsMinusDts);
        if (m_pesHasPts) {
            ahead = static_cast<int64_t>(m_curPts) - m_curPtsMinusDts;
        }
    }
    ++m_clockPictures;
    Codec::FrameRate clockRate = m_clockRate.Rate(Codec::MakeFrameRate(r->ratevalue, r->ratedenominator), ahead);
    // The frame finished now belongs to the PES before the current one.
    bool untimed = false;
    bool damaged = false;
    r->timestamp = static_cast<int32_t>(m_prevPts / 90);
    r->compositionOffset = Mpeg2CompositionOffsetMs(m_prevPts, m_prevPtsMinusDts);
    bool decodingStated = m_prevDtsStated;
    if (m_splitInside) {
        PlaceSplitPicture(r, clockRate, &untimed, &damaged, &decodingStated);
    } else if (r->encodeType != ES_ENCODE_MPEG2 && m_prevPts != 0) {
        // A picture whose PES lost its stamp would keep the one of the
        // picture before. (MPEG-2 pictures of one PES share its stamp.)
        untimed = m_haveFrameStamp && m_prevPts == m_lastFrameStamp;
        m_lastFrameStamp = m_prevPts;
        m_haveFrameStamp = true;
    }
    if (damaged || !TakeVideoTimes(r, untimed, decodingStated || DecodedWhenShown(*r))) {
        // No picture before it told the step that would place it. It is
        // counted lost here, so the clock counts it as handed on.
        ReleasePackets(*r);
        MarkLost(FRAME_TYPE_VIDEO, 1);
        CountLoss(FRAME_TYPE_VIDEO, false, 0);
        m_currentDate = m_descriptorDate;
        m_pendingSubType = Media::kSubP;
        return;
    }
    if (ownStamp) {
        m_clockRate.Observe(pictureIndex, (static_cast<int64_t>(r->timestamp) - r->compositionOffset) * 90);
        clockRate = m_clockRate.Rate(Codec::MakeFrameRate(r->ratevalue, r->ratedenominator), ahead);
    }
    r->sequence = m_videoCounter++;
    DescribeVideoFrame(r, key, marked, clockRate);
    m_lastTimestamp[KIND_VIDEO] = r->timestamp;
    // The picture's own trusted stamp (not one placed after the picture
    // before, nor one put a step after the last stamp believed because
    // damage was taken to have changed it) shows the clock's gap over data
    // lost before it; a made-up time would hide the gap.
    if (r->ratevalue > 0 && r->ratedenominator > 0) {
        m_videoLoss.StateFrameTicks(90000.0 * r->ratedenominator / r->ratevalue);
    }
    const bool ownTime = m_splitInside ? ownStamp : (m_prevPts != 0 && !untimed && !m_prevPtsMadeUp);
    CountLoss(FRAME_TYPE_VIDEO, ownTime,
              static_cast<uint64_t>(std::max<int64_t>(int64_t(r->timestamp) - r->compositionOffset, 0)) * 90);
    // markFlag comes with the frame: the assembler marks a frame that holds
    // a payload whose lengths did not agree.
    Deliver(r);
    if (key) {
        m_keyRecord = *r;
        m_keyRecord.packets = nullptr;
        m_keyRecord.packetCount = 0;
        m_haveKeyRecord = true;
        m_elapsed[KIND_VIDEO] = m_elapsed[KIND_AUDIO] = m_elapsed[KIND_OTHER] = 0;
    }
    m_currentDate = m_descriptorDate;
    m_pendingSubType = Media::kSubP;
}

void CPSStream::KeepBodyInList(FrameRecord* r)
{
    // An assembled frame may come in a block of the list already.
    const size_t bodyLength = static_cast<size_t>(std::max(r->bodyLength, 0));
    if (!m_packetInput && r->body != nullptr && !m_copies.Holds(r->body, bodyLength)) {
        uint8_t* copy = m_copies.Copy(r->body, r->bodyLength);
        if (copy != nullptr) {
            if (r->startCodes.data == r->body) {
                r->startCodes.data = copy;
            }
            r->body = copy;
        }
    }
}

void CPSStream::PlaceSplitPicture(FrameRecord* r, Codec::FrameRate clockRate, bool* untimed, bool* damaged,
                                  bool* decodingStated)
{
    // Pictures cut inside payloads: only the first picture that begins in
    // a PES owns its PTS. MPEG-1/2 pictures without one are placed by
    // their temporal_reference, H.264 and H.265 ones of a stream with B
    // pictures by their picture order count, MPEG-4 part 2 ones of a stream
    // with B-VOPs by their VOP time. Other video: the first one
    // finished in a PES began before it; the next began in it and has its
    // PTS; any further one follows one frame later.
    bool placed = false;
    if (r->encodeType == ES_ENCODE_MPEG2 && r->subType < 0 && !m_openHasPts) {
        // Damage took the picture's type and its temporal_reference with
        // it: it has no place of its own, and placing it would push the
        // pictures of its GOP off theirs.
        *damaged = true;
    } else if (r->encodeType == ES_ENCODE_MPEG2) {
        placed = TimeSplitMpegPicture(r);
    } else if (r->encodeType == ES_ENCODE_H264 || r->encodeType == ES_ENCODE_H265) {
        placed = TimeSplitPocPicture(r);
        if (placed) {
            *decodingStated = m_pocTimer->DecodingKnown();
        }
    } else if (r->encodeType == ES_ENCODE_MPEG4) {
        placed = TimeSplitVopPicture(r);
    }
    if (placed && (r->encodeType == ES_ENCODE_MPEG2 || r->encodeType == ES_ENCODE_MPEG4)) {
        // The timer decodes a picture without a stamp one frame after the
        // picture before: the stream's own decoding time only where it is
        // counted on from one a PES stated.
        m_splitDecodingStated =
            DecodedWhenShown(*r) || (m_openHasPts ? m_openDtsStated : m_splitDecodingStated);
        *decodingStated = m_splitDecodingStated;
    }
    // A picture before any with a time (its PES lost the stamp) has none.
    *untimed = !placed && !m_openHasPts && m_lastSplitTimestamp < 0;
    if (!placed && !*untimed && !*damaged) {
        // A picture with a time of its own takes it (the PES it began
        // in, which need not be the one before: a later picture may have
        // begun at the end of that one); any other follows one frame
        // after the picture before.
        if (m_openHasPts) {
            r->timestamp = static_cast<int32_t>(m_openPts / 90);
            r->compositionOffset = Mpeg2CompositionOffsetMs(m_openPts, m_openPtsMinusDts);
            *decodingStated = m_openDtsStated;
        } else {
            *decodingStated = r->compositionOffset > 0;
        }
        const Codec::FrameRate rate =
            clockRate.Known() ? clockRate : Codec::FrameRateOfRecord(r->rate > 0 ? r->rate : 25, 0, 0);
        if (m_lastSplitTimestamp >= 0 && (!m_openHasPts || r->timestamp <= m_lastSplitTimestamp)) {
            // One frame on, the fraction of a millisecond carried.
            double next = double(m_lastSplitTimestamp) + m_splitCarry + 1000.0 * rate.den / rate.num;
            // The first picture to begin in the current PES comes after
            // this one and owns its stamp: pictures lost before this one
            // make the rate seem slower, and this picture must not be
            // placed past that stamp, nor push the pictures after it on.
            if (m_pesHasPts && m_framesInPes == 0) {
                const double bound = double(m_curPts / 90) - 1.0;
                if (next > bound && bound > double(m_lastSplitTimestamp)) {
                    next = bound;
                }
            }
            r->timestamp = static_cast<int32_t>(next);
            m_splitCarry = next - r->timestamp;
        } else {
            m_splitCarry = 0;
        }
        m_lastSplitTimestamp = r->timestamp;
    }
    OpenNextSplitPicture();
}

void CPSStream::DescribeVideoFrame(FrameRecord* r, bool key, bool marked, Codec::FrameRate clockRate)
{
    if (!key) {
        if (m_haveKeyRecord) {
            TakeKeyPictureFields(m_keyRecord, r);
        }
        if (m_hikVideo) {
            AdvanceDate(r, KIND_VIDEO);
        }
    }
    if (marked) {
        r->subType = m_pendingSubType;
    }
    if (m_hikVideo) {
        if (r->encodeType == kMarkedH264EncodeType) {
            r->deinterlace = m_hikVideo->interlaced ? 0 : 2;
            r->width = m_hikVideo->width;
            r->height = m_hikVideo->height;
        }
        if (m_hikVideo->frameInterval != 0) {
            r->rate = static_cast<int32_t>(90000u / m_hikVideo->frameInterval);
        }
        r->vendorFormat = m_hikVideo->fieldMode;
    } else {
        // The estimate (after a second of pictures) serves a stream whose
        // clock and parameter sets tell no rate.
        const float estimate = m_rateEstimator.Update(*r);
        if (clockRate.Known()) {
            r->rate = Codec::RoundedFrameRate(clockRate);
            r->ratevalue = static_cast<uint16_t>(clockRate.num);
            r->ratedenominator = static_cast<uint16_t>(clockRate.den);
        } else {
            r->rate = static_cast<int32_t>(estimate);
        }
    }
    if (r->rate < 1) {
        r->rate = 25;
    }
}

bool CPSStream::TakeVideoTimes(FrameRecord* r, bool untimed, bool decodingStated)
{
    if (untimed) {
        PESHeaderSummary none{};
        if (!m_videoTimes.Open(&none, true)) {
            return false;
        }
        r->timestamp = static_cast<int32_t>(FullPts(none) / 90);
        r->compositionOffset = 0;
        return true;
    }
    const uint64_t shown = static_cast<uint64_t>(static_cast<uint32_t>(r->timestamp));
    const uint64_t offset = static_cast<uint64_t>(std::max(r->compositionOffset, 0));
    uint64_t pts = shown * 90;
    uint64_t decoding = (shown - std::min(offset, shown)) * 90;
    // The conversion's decoding time line derives what the stream does not
    // state.
    m_videoTimes.TakeStated(&pts, &decoding, decodingStated, false);
    r->timestamp = static_cast<int32_t>(pts / 90);
    r->compositionOffset = static_cast<int32_t>(pts / 90 - decoding / 90);
    return true;
}

bool CPSStream::TakeAudioTimes(FrameRecord* r, bool timed, int64_t codecFrames)
{
    if (!timed) {
        PESHeaderSummary none{};
        if (!m_audioTimes.Open(&none, true)) {
            MarkLost(FRAME_TYPE_AUDIO, codecFrames);
            return false;
        }
        r->timestamp = static_cast<int32_t>(FullPts(none) / 90);
        return true;
    }
    uint64_t pts = static_cast<uint64_t>(static_cast<uint32_t>(r->timestamp)) * 90;
    uint64_t decoding = pts;
    m_audioTimes.TakeDecoding(&pts, &decoding, false);
    r->timestamp = static_cast<int32_t>(pts / 90);
    return true;
}

bool CPSStream::HoldUntimedAudio(const uint8_t* frames, int length, int64_t codecFrames, int32_t encodeType)
{
    // A second of AAC at 48 kHz, and more: what waits is the start of the
    // stream, a frame or two.
    constexpr size_t kMostWaiting = 64 * 1024;
    if (frames == nullptr || length <= 0 || codecFrames <= 0 ||
        m_untimedBytes + static_cast<size_t>(length) > kMostWaiting ||
        Mpeg2AudioFrameTicks(frames, length, encodeType) <= 0) {
        return false;
    }
    try {
        m_untimedAudio.push_back(UntimedAudio{std::vector<uint8_t>(frames, frames + length), codecFrames, encodeType});
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_untimedBytes += static_cast<size_t>(length);
    m_untimedFrames += codecFrames;
    return true;
}

void CPSStream::DeliverUntimedAudio(uint64_t endTicks)
{
    std::vector<UntimedAudio> held;
    held.swap(m_untimedAudio);
    m_untimedBytes = 0;
    m_untimedFrames = 0;
    double before = 0;  // ticks from each one's start to endTicks
    for (const UntimedAudio& a : held) {
        before += Mpeg2AudioFrameTicks(a.bytes.data(), static_cast<int64_t>(a.bytes.size()), a.encodeType) *
                  static_cast<double>(a.frames);
    }
    for (const UntimedAudio& a : held) {
        const auto span = static_cast<uint64_t>(before + 0.5);
        before -= Mpeg2AudioFrameTicks(a.bytes.data(), static_cast<int64_t>(a.bytes.size()), a.encodeType) *
                  static_cast<double>(a.frames);
        const int length = static_cast<int>(a.bytes.size());
        FrameRecord fr{};
        fr.frameType = FRAME_TYPE_AUDIO;
        fr.streamType = m_streamType;
        fr.encodeType = a.encodeType;
        fr.timestamp = static_cast<int32_t>((endTicks > span ? endTicks - span : 0) / 90);
        Mpeg2StampDate(&fr, m_descriptorDate);
        bool bodied = false;
        if (m_packetInput) {
            Memory::CPacket piece(a.bytes.size(), 0);
            std::deque<Memory::CPacket> pieces;
            if (piece.valid() && piece.resize(0) && piece.putBuffer(a.bytes.data(), a.bytes.size()) == a.bytes.size()) {
                try {
                    pieces.push_back(piece);
                    bodied = CESPacketAssembler::MovePieces(&fr, &pieces) == 0;
                } catch (const std::bad_alloc&) {
                    bodied = false;
                }
            }
        } else {
            fr.body = m_copies.Copy(a.bytes.data(), length);
            bodied = fr.body != nullptr;
        }
        if (!bodied) {
            MarkLost(FRAME_TYPE_AUDIO, a.frames);
            continue;
        }
        fr.bodyLength = length;
        FillAudioParameters(&fr, a.bytes.data(), length);
        fr.sequence = m_audioCounter++;
        Deliver(&fr);
    }
}

void CPSStream::OpenNextSplitPicture()
{
    // The picture that begins now owns the times of the PES it begins in if
    // it is the first to begin there. A picture whose start code the PES's
    // start cut began in the PES before (ffmpeg gives that PES the picture's
    // time).
    if (m_byteAssembler.NextStartedBefore()) {
        m_openHasPts = m_prevFramesInPes == 0 && m_prevPesHasPts;
        m_openPts = m_prevPts;
        m_openPtsMinusDts = m_prevPtsMinusDts;
        m_openDtsStated = m_prevDtsStated;
        ++m_prevFramesInPes;
    } else {
        m_openHasPts = m_framesInPes == 0 && m_pesHasPts;
        m_openPts = m_curPts;
        m_openPtsMinusDts = m_curPtsMinusDts;
        m_openDtsStated = m_curDtsStated;
        ++m_framesInPes;
    }
}

bool CPSStream::TimeSplitMpegPicture(FrameRecord* r)
{
    uint64_t pts = 0;
    uint64_t dts = 0;
    // A picture without a time of its own finished by the first picture to
    // begin in the PES read last, which owns that PES's stamp.
    Mpeg2PictureTimer::NextTimed next;
    if (!m_openHasPts && m_pesHasPts && m_framesInPes == 0) {
        Mpeg2PictureTimer::ReadNextTimed(m_splitPayload, m_splitPayloadLength, m_curPts, m_curPtsMinusDts, &next);
    }
    if (!m_mpegTimer.Place(r->body, r->bodyLength, m_openHasPts, m_openPts, m_openPtsMinusDts, &pts, &dts, &next)) {
        return false;
    }
    StampSplitPicture(r, pts, dts);
    return true;
}

bool CPSStream::TimeSplitVopPicture(FrameRecord* r)
{
    uint64_t pts = 0;
    uint64_t dts = 0;
    // Without B-VOPs the times stay as they were given before.
    if (!m_vopTimer.Place(r->body, r->bodyLength, m_openHasPts, m_openPts, m_openPtsMinusDts, &pts, &dts) ||
        !m_vopTimer.Reordered()) {
        return false;
    }
    StampSplitPicture(r, pts, dts);
    return true;
}

void CPSStream::StampSplitPicture(FrameRecord* r, uint64_t pts, uint64_t dts)
{
    r->timestamp = static_cast<int32_t>(pts / 90);
    const uint64_t offset = pts > dts ? std::min<uint64_t>(pts - dts, INT32_MAX) : 0;
    r->compositionOffset = Mpeg2CompositionOffsetMs(pts, static_cast<int32_t>(offset));
    m_lastSplitTimestamp = r->timestamp;
    m_splitCarry = 0;
}

bool CPSStream::TimeSplitPocPicture(FrameRecord* r)
{
    PocPictureTimer::Picture picture;
    if (!ReadPictureOrder(r, &picture)) {
        return false;
    }
    picture.timed = m_openHasPts;
    picture.pts = m_openPts;
    picture.dts = PesDts(m_openPts, m_openPtsMinusDts);
    picture.dtsStated = m_openDtsStated;
    uint64_t pts = 0;
    uint64_t dts = 0;
    // Without B pictures the times stay as they were given before.
    if (!m_pocTimer->Place(picture, &pts, &dts) || !m_pocTimer->Reordered()) {
        return false;
    }
    StampSplitPicture(r, pts, dts);
    return true;
}

bool CPSStream::ReadPictureOrder(const FrameRecord* r, PocPictureTimer::Picture* picture)
{
    const bool h265 = r->encodeType == ES_ENCODE_H265;
    if (!m_pocTimer || m_pocTimerH265 != h265) {
        // H.264 counts fields: two per frame.
        m_pocTimer.reset(new (std::nothrow) PocPictureTimer(h265 ? 1 : 2));
        m_h264Order.reset(h265 ? nullptr : new (std::nothrow) Codec::H264PictureOrderReader());
        m_h265Order.reset(h265 ? new (std::nothrow) Codec::H265PictureOrderReader() : nullptr);
        m_pocTimerH265 = h265;
    }
    if (!m_pocTimer || (!m_h264Order && !m_h265Order) || r->body == nullptr || r->bodyLength <= 0) {
        return false;
    }
    Codec::PictureOrder order;
    const size_t size = static_cast<size_t>(r->bodyLength);
    if (!(h265 ? m_h265Order->Take(r->body, size, &order) : m_h264Order->Take(r->body, size, &order))) {
        return false;
    }
    const Codec::FrameRate stated = Codec::FrameRateOfRecord(r->rate, r->ratevalue, r->ratedenominator);
    if (stated.Known()) {
        m_pocTimer->SetStatedFrame(90000 * int64_t(stated.den), stated.num);
    }
    picture->poc = order.poc;
    picture->restart = order.newPeriod;
    return true;
}

void CPSStream::FillAudioParameters(FrameRecord* r, const uint8_t* payload, int payloadLength)
{
    if (m_qxAudio) {
        r->samplespersec = static_cast<int32_t>(m_qxAudio->sampleRate);
        r->bitspersample = m_qxAudio->bitsPerSample;
        r->channels = m_qxAudio->channels;
        if (m_qxAudio->encodeType != r->encodeType) {
            MPEG2_WARN("[%s:%d] tid:%d, EncodeType in QXES is not same with PS MAP.\n");
        }
        r->encodeType = m_qxAudio->encodeType;
        return;
    }
    if (m_hikAudio) {
        r->bitspersec = static_cast<int32_t>(m_hikAudio->bitRate);
        r->samplespersec = static_cast<int32_t>(m_hikAudio->sampleRate);
        if (r->encodeType == kG726EncodeType) {
            r->encodeType = 0;
            for (const G726Row& row : kG726Rates) {
                if (row.bitRate == m_hikAudio->bitRate) {
                    r->encodeType = row.encodeType;
                }
            }
        }
        if (m_hikMedia) {
            r->channels = m_hikMedia->channels;
            r->bitspersample = m_hikMedia->bitsPerSample;
            if (m_hikMedia->sampleRate != m_hikAudio->sampleRate || m_hikMedia->bitRate != m_hikAudio->bitRate) {
                MPEG2_WARN("[%s:%d] tid:%d, Parameter is different between HIKMediaInfo and AudioDescriptor, "
                           "AudioDescriptor is prior!\n");
            }
        } else {
            r->channels = 1;
            r->bitspersample = 16;
        }
        return;
    }
    if (m_hikMedia) {
        r->bitspersec = static_cast<int32_t>(m_hikMedia->bitRate);
        r->samplespersec = static_cast<int32_t>(m_hikMedia->sampleRate);
        r->channels = m_hikMedia->channels;
        r->bitspersample = m_hikMedia->bitsPerSample;
        return;
    }
    r->channels = 1;
    r->bitspersample = 16;
    r->samplespersec = IsNarrowbandAudio(r->encodeType) ? 8000 : 16000;
    if (r->encodeType == kAacEncodeType && payload != nullptr && payloadLength >= 7) {
        CPESParser::GetADTSInfo(payload, payloadLength, r);
    } else if (r->encodeType == Media::Audio::kAc3 && payload != nullptr) {
        Codec::Ac3Frame ac3;
        if (Codec::ReadAc3Frame(payload, static_cast<size_t>(std::max(payloadLength, 0)), &ac3)) {
            r->samplespersec = static_cast<int32_t>(ac3.sampleRate);
        }
    } else if (r->encodeType == kMpegAudioEncodeType && payload != nullptr) {
        AudioFrameInfo found{};
        ParseMpegAudioFrame(payload, static_cast<uint32_t>(std::min(payloadLength, 10)), &found);
        if (found.sampleRate > 0) {
            m_audioInfo = found;
        }
        if (m_audioInfo.sampleRate > 0) {
            r->samplespersec = m_audioInfo.sampleRate;
            r->bitspersample = m_audioInfo.bitsPerSample;
            r->channels = m_audioInfo.channels;
            r->bitspersec = m_audioInfo.bitRate;
        }
    }
}

int CPSStream::BuildAndCallBackAudioFrame(const uint8_t* pes, int length, int pesPos, bool ac3)
{
    if (pes == nullptr || length < kMinPesLength || m_input == nullptr) {
        MPEG2_WARN("[%s:%d] tid:%d, PES Audio must more than %d bytes, actual:%d.\n", kMinPesLength, length);
        return 4;
    }
    FrameRecord fr{};
    fr.frameType = FRAME_TYPE_AUDIO;
    fr.streamType = m_streamType;
    uint32_t pts[2] = {0, 0};
    bool stamped = CPESParser::GetPTS(pes, length, pts);
    uint64_t stamp = (static_cast<uint64_t>(pts[1]) << 32) | pts[0];
    m_audioStamped = m_audioStamped || stamped;
    // Sound of a stream that stamps none: the pack's clock at its arrival,
    // for a PES in which a frame begins (the frames of one that holds the
    // middle of a frame only go on from those before).
    bool arrived = false;
    if (!m_audioStamped && m_packClockValid && length > 9 && (pes[6] & 0xC0) == 0x80 && 9 + pes[8] <= length) {
        const int begun = 9 + pes[8];
        // The stream's codec is judged from its payload below: before the
        // first PES told it, its frames show it.
        int code = m_audioEncodeType;
        if (code != kAacEncodeType && code != kMpegAudioEncodeType) {
            code = m_soundArrival.FramesBegun(pes + begun, length - begun, kAacEncodeType).frames > 0
                       ? kAacEncodeType
                       : kMpegAudioEncodeType;
        }
        const Mpeg2SoundArrivalTimes::Begun frames = m_soundArrival.FramesBegun(pes + begun, length - begun, code);
        // A muxer that leaves its first sound PES without a stamp stamps
        // those after it: the first few wait (held as untimed sound) for a
        // stamp that places them. The line of times runs from the first.
        ++m_unstampedSound;
        if (frames.frames != 0) {
            const uint64_t time = m_soundArrival.Time(m_packClock);
            if (m_unstampedSound > kUnstampedSoundHeld) {
                stamp = time;
                stamped = true;
                arrived = true;
            }
        }
        m_soundArrival.Spans(frames);
    }
    const uint64_t ptsValue = stamped ? m_clockLine.Unwrap(stamp) : 0;
    const bool near = m_audioPtsGuard.IsNear(ptsValue);
    const bool hasPts = stamped && m_audioPtsGuard.Believe(ptsValue);
    if (hasPts) {
        fr.timestamp = static_cast<int32_t>(ptsValue / 90);
    } else if (stamped) {
        // A time stamp that damage changed: one step after the last one.
        fr.timestamp = static_cast<int32_t>(m_audioPtsGuard.Expected() / 90);
    }
    Mpeg2StampDate(&fr, m_descriptorDate);
    PESPayload payload{};
    int offset = 0;
    const int skip = CPESParser::GetPayloadWithParse(pes, length, &payload, &offset, m_packetInput);
    if (payload.data == nullptr || payload.length <= 0) {
        return skip;
    }
    if (m_dropBeforeI && !m_keyFrameSeen) {
        return skip;
    }
    if (ac3) {
        // AC-3 frames run on from one packet into the next: they are cut
        // from the joined payloads after each sub-stream header.
        if (payload.length <= CPESParser::kAc3SubStreamHeader || !CPESParser::IsAc3SubStream(payload.data[0])) {
            return skip;
        }
        const uint32_t subStream = payload.data[0];
        payload.data += CPESParser::kAc3SubStreamHeader;
        payload.length -= CPESParser::kAc3SubStreamHeader;
        CMpegAudioCutter* cutter = AudioCutter((kPrivateStream1Code << 8) | subStream, true);
        if (cutter != nullptr) {
            cutter->Add(payload.data, payload.length, hasPts, ptsValue, payload.damaged != 0);
            DeliverMpegAudio(cutter, false);
        }
        return skip;
    }
    JudgeAudioCodec(pes[3], payload);
    if (m_audioEncodeType == kMpegAudioEncodeType) {
        CMpegAudioCutter* cutter = AudioCutter(0x100u | pes[3], false);
        if (cutter != nullptr) {
            // The cutter judges each stamp against the frames before it and
            // the stamp after it, finer than the guard's second.
            cutter->Add(payload.data, payload.length, stamped, ptsValue, payload.damaged != 0);
            DeliverMpegAudio(cutter, false);
            return skip;
        }
    }
    if (hasPts && !near) {
        m_audioTimes.Jumped(ptsValue);
    }
    if (m_hikVideo && m_audioCounter > 1) {
        AdvanceDate(&fr, KIND_AUDIO);
    }
    // A PES that the end of the stream cut, whose length ran past its pack,
    // or whose end meets no start code lost its end: the bytes after its
    // whole frames are the start of a frame it lost, or those of a stretch
    // after a loss (the rest of a PES begun in it).
    const bool cutByEnd = pesPos == m_cutPesPos;
    const bool broken = payload.damaged != 0 || cutByEnd || (skip + 4 <= length && !Utils::IsStartCodeAt(pes, static_cast<size_t>(length), static_cast<size_t>(skip)));
    int kept = static_cast<int>(Mpeg2KeptAudioBytes(payload.data, payload.length, m_audioEncodeType, broken));
    const int64_t keptFrames = Mpeg2AudioFramesIn(payload.data, kept, m_audioEncodeType);
    if (kept == 0 && cutByEnd) {
        // No frame of it is whole: it goes out cut short, to be counted.
        kept = payload.length;
    }
    // The bytes of the payload from `from` on, `bytes` of them, as the
    // frame's body; false when they cannot be had.
    auto takeBody = [&](FrameRecord* r, int from, int bytes) {
        if (m_packetInput) {
            m_audioPieces.clear();
            if (m_input->GetPacketList(pesPos + offset + from, bytes, &m_audioPieces) != LQ_SUCCESS ||
                m_audioPieces.empty() || CESPacketAssembler::MovePieces(r, &m_audioPieces) != 0) {
                m_audioPieces.clear();
                return false;
            }
        } else {
            r->body = payload.data + from;
        }
        r->bodyLength = bytes;
        return true;
    };
    if (kept == 0) {
        // Not one frame of it is whole: the one it began is lost.
        CountLoss(FRAME_TYPE_AUDIO, hasPts, static_cast<uint64_t>(static_cast<uint32_t>(fr.timestamp)) * 90);
        MarkLost(FRAME_TYPE_AUDIO, 1);
        return skip;
    }
    if (!takeBody(&fr, 0, kept)) {
        return 4;
    }
    fr.encodeType = m_rawAac.CodeOf(m_audioEncodeType, payload.data, kept);
    TakeContainerSpan(&fr);
    FillAudioParameters(&fr, payload.data, kept);
    if (!stamped && !m_audioTimed && HoldUntimedAudio(payload.data, kept, keptFrames, m_audioEncodeType)) {
        ReleasePackets(fr);
        m_audioPieces.clear();
        return skip;
    }
    // A PES of AAC (or AC-3) holds several codec frames: the loss clock
    // counts and times each of them.
    const bool timesTaken = TakeAudioTimes(&fr, stamped, keptFrames);
    if (timesTaken && hasPts) {
        m_audioTimed = true;
        // The stamp's own ticks where the frame kept them, finer than its ms.
        const uint64_t ms = static_cast<uint64_t>(static_cast<uint32_t>(fr.timestamp));
        DeliverUntimedAudio(ptsValue / 90 == ms ? ptsValue : ms * 90);
    }
    // The first PES after a loss may be the stream's first: its frames tell
    // the clock how long one lasts before it counts the gap.
    m_audioLoss.StateFrameTicks(Mpeg2AudioFrameTicks(payload.data, kept, m_audioEncodeType));
    CountLoss(FRAME_TYPE_AUDIO, timesTaken && hasPts && !arrived,
              static_cast<uint64_t>(static_cast<uint32_t>(fr.timestamp)) * 90);
    m_audioLoss.AudioPes(payload.data, kept, m_audioEncodeType);
    if (!timesTaken) {
        m_audioPieces.clear();
        ReleasePackets(fr);
        return skip;
    }
    fr.sequence = m_audioCounter++;
    fr.markFlag = payload.damaged;
    if (cutByEnd && kept == payload.length) {
        fr.validity = kTruncatedFrameValidity;
    }
    m_lastTimestamp[KIND_AUDIO] = fr.timestamp;
    FrameRecord rest = fr;
    Deliver(&fr);
    m_audioPieces.clear();
    if (cutByEnd && kept < payload.length) {
        // The frame the end cut after the whole ones goes out cut short, to
        // be counted; it would begin when they end.
        rest.packets = nullptr;
        rest.packetCount = 0;
        rest.frame = nullptr;
        rest.frameLength = 0;
        rest.validity = kTruncatedFrameValidity;
        rest.timestamp += static_cast<int32_t>(
            double(keptFrames) * Mpeg2AudioFrameTicks(payload.data, kept, m_audioEncodeType) / 90);
        if (takeBody(&rest, kept, payload.length - kept)) {
            rest.sequence = m_audioCounter++;
            Deliver(&rest);
            m_audioPieces.clear();
        }
    }
    return skip;
}

int CPSStream::BuildAndCallBackLpcmFrame(const uint8_t* pes, int length, int pesPos)
{
    // No target carries LPCM nor re-encodes it: each packet goes out as one
    // frame of its own code, so that the conversion names the sound it
    // leaves out. Its clock and loss counts are not the audio stream's.
    PESPayload payload{};
    int offset = 0;
    const int skip = CPESParser::GetPayloadWithParse(pes, length, &payload, &offset, m_packetInput);
    const int header = CPESParser::kLpcmSubStreamHeader;
    if (payload.data == nullptr || payload.length <= header || (m_dropBeforeI && !m_keyFrameSeen)) {
        return skip;
    }
    FrameRecord fr{};
    fr.frameType = FRAME_TYPE_AUDIO;
    fr.streamType = m_streamType;
    fr.encodeType = Media::Audio::kLpcm;
    // Sample size in the two high bits (16, 20 or 24 bits), the rate in the
    // two after them, channels less one in the low three.
    static constexpr int32_t kRates[4] = {48000, 96000, 44100, 32000};
    const uint8_t format = payload.data[5];
    fr.bitspersample = 16 + 4 * std::min(format >> 6, 2);
    fr.samplespersec = kRates[(format >> 4) & 3];
    fr.channels = (format & 7) + 1;
    fr.bitspersec = fr.samplespersec * fr.channels * fr.bitspersample;
    uint32_t pts[2] = {0, 0};
    if (CPESParser::GetPTS(pes, length, pts)) {
        m_lpcmMs = static_cast<double>(m_clockLine.Unwrap((static_cast<uint64_t>(pts[1]) << 32) | pts[0])) / 90;
    }
    fr.timestamp = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(m_lpcmMs)));
    const int bytes = payload.length - header;
    m_lpcmMs += 1000.0 * 8 * bytes / fr.bitspersec;
    Mpeg2StampDate(&fr, m_descriptorDate);
    if (m_packetInput) {
        m_audioPieces.clear();
        if (m_input->GetPacketList(pesPos + offset + header, bytes, &m_audioPieces) != LQ_SUCCESS ||
            m_audioPieces.empty() || CESPacketAssembler::MovePieces(&fr, &m_audioPieces) != 0) {
            m_audioPieces.clear();
            return skip;
        }
    } else {
        fr.body = payload.data + header;
    }
    fr.bodyLength = bytes;
    TakeContainerSpan(&fr);
    fr.sequence = m_audioCounter++;
    fr.markFlag = payload.damaged;
    Deliver(&fr);
    m_audioPieces.clear();
    return skip;
}

void CPSStream::JudgeAudioCodec(uint8_t streamId, const PESPayload& payload)
{
    if (m_audioEncodeType != 0 || payload.length < 4 || m_streamMap.find(0x100u | streamId) != m_streamMap.end()) {
        return;
    }
    // No stream map names this audio: a payload that starts with an MPEG
    // audio or ADTS header tells the codec (layer 00 is ADTS).
    const uint8_t* a = payload.data;
    if (Codec::IsAdtsSync(a) && (a[2] & 0xF0) != 0xF0) {
        m_audioEncodeType = kAacEncodeType;
    } else if (Codec::IsMpegAudioHeader(a, payload.length)) {
        m_audioEncodeType = kMpegAudioEncodeType;
    }
}

CMpegAudioCutter* CPSStream::AudioCutter(uint32_t streamId, bool ac3)
{
    try {
        return &m_mpegAudio.try_emplace(streamId, ac3).first->second;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void CPSStream::DeliverMpegAudio(CMpegAudioCutter* cutter, bool final)
{
    CMpegAudioCutter::Frame cut{};
    while (cutter->Next(&cut, final)) {
        FrameRecord fr{};
        fr.frameType = FRAME_TYPE_AUDIO;
        fr.streamType = m_streamType;
        fr.timestamp = static_cast<int32_t>(cut.ticks / 90);
        Mpeg2StampDate(&fr, m_descriptorDate);
        if (m_hikVideo && m_audioCounter > 1) {
            AdvanceDate(&fr, KIND_AUDIO);
        }
        if (m_packetInput) {
            Memory::CPacket piece(static_cast<size_t>(cut.length), 0);
            if (!piece.valid() || !piece.resize(0) ||
                piece.putBuffer(cut.data, static_cast<size_t>(cut.length)) != static_cast<size_t>(cut.length)) {
                continue;
            }
            m_audioPieces.clear();
            try {
                m_audioPieces.push_back(piece);
            } catch (const std::bad_alloc&) {
                continue;
            }
            if (CESPacketAssembler::MovePieces(&fr, &m_audioPieces) != 0) {
                m_audioPieces.clear();
                continue;
            }
        } else {
            fr.body = m_copies.Copy(cut.data, cut.length);
            if (fr.body == nullptr) {
                continue;
            }
        }
        fr.bodyLength = cut.length;
        fr.encodeType = cutter->CutsAc3() ? Media::Audio::kAc3 : kMpegAudioEncodeType;
        // The packs read so far go with the first frame finished in them.
        TakeContainerSpan(&fr);
        FillAudioParameters(&fr, cut.data, cut.length);
        if (cut.moved) {
            // The clock moved (a stretch lost, a recorder's clock set): the
            // line starts again at the stamp, whichever way it went.
            m_audioTimes.Jumped(cut.ticks);
        }
        if (!cut.hasTime && !m_audioTimed && HoldUntimedAudio(cut.data, cut.length, 1, fr.encodeType)) {
            ReleasePackets(fr);
            continue;
        }
        if (!TakeAudioTimes(&fr, cut.hasTime, 1)) {
            ReleasePackets(fr);
            CountLoss(FRAME_TYPE_AUDIO, false, 0);
            continue;
        }
        if (cut.hasTime) {
            m_audioTimed = true;
            const uint64_t ms = static_cast<uint64_t>(static_cast<uint32_t>(fr.timestamp));
            DeliverUntimedAudio(cut.ticks / 90 == ms ? cut.ticks : ms * 90);
        }
        CountLoss(FRAME_TYPE_AUDIO, cut.stamped, static_cast<uint64_t>(static_cast<uint32_t>(fr.timestamp)) * 90);
        fr.sequence = m_audioCounter++;
        fr.markFlag = cut.damaged ? 1 : 0;
        if (cut.truncated) {
            fr.validity = kTruncatedFrameValidity;
        }
        m_lastTimestamp[KIND_AUDIO] = fr.timestamp;
        Deliver(&fr);
    }
}

}  // namespace Lindqual
}  // namespace Tavemo
