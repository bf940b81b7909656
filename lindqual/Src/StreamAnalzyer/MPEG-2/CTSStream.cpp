#include "StreamAnalzyer/MPEG-2/CTSStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "PublishedAnnouncement.h"
#include "CodecTable.h"
#include "LQErrorCode.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2AudioFrames.h"
#include "StreamAnalzyer/MPEG-2/TsPacketWalk.h"
#include "Utils/Crc32.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr int kPacketSize = 188;
constexpr uint8_t kSyncByte = 0x47;
constexpr uint16_t kNullPid = 0x1FFF;
// section_length of the smallest PAT (no program) and PMT (no stream): the
// fields after the length and the CRC_32.
constexpr int kMinPatSection = 9;
constexpr int kMinPmtSection = 13;
constexpr uint8_t kPmtTableId = 2;
constexpr uint8_t kDateDescriptorTag = 0xFF;
// A PAT or PMT section is at most 1024 bytes (section_length up to 1021).
constexpr size_t kMaxSectionBytes = 1024;
// How long frames of a program's later video streams or audio tracks wait
// for its first one, by their own clock, and how many of them at most.
constexpr int32_t kTrackWaitMs = 1000;
constexpr size_t kTrackWaitFrames = 256;

struct TsStreamTypeRow {
    int streamType;
    int frameType;
    int encodeType;
};
// Stream types read beside those the codec table declares codecs with: MPEG-1
// audio, an MVC sub-bitstream read as its H.264 base, JPEG 2000, and G.722.1
// under its program stream type.
const TsStreamTypeRow kTsReaderStreamTypes[] = {
    {0x03, FRAME_TYPE_AUDIO, Media::Audio::kMpegAudio}, {0x20, FRAME_TYPE_VIDEO, Media::Video::kH264},
    {0x21, FRAME_TYPE_VIDEO, Media::Video::kMjpeg2000}, {0x92, FRAME_TYPE_AUDIO, Media::Audio::kG7221},
};

// PES private data: audio only when an ES descriptor says so (DVB AC-3,
// E-AC-3, DTS, AAC descriptors; the registration descriptor of AC-3,
// E-AC-3 and DTS). Subtitles, teletext and other data are no stream here.
constexpr uint8_t kPrivateDataStreamType = 0x06;
constexpr int kSpliceInfoStreamType = 0x86;

bool PrivateAudioType(const uint8_t* descriptors, int length, int* frameType, int* encodeType)
{
    for (int d = 0; d + 2 <= length;) {
        const uint8_t tag = descriptors[d];
        const int size = descriptors[d + 1];
        if (d + 2 + size > length) {
            break;
        }
        const uint8_t* body = descriptors + d + 2;
        int code = -1;
        if (tag == 0x6A) {
            code = Media::Audio::kAc3;
        } else if (tag == 0x7A) {
            code = Media::Audio::kEac3;
        } else if (tag == 0x7B) {
            code = 0;  // DTS: no encode type of ours
        } else if (tag == 0x7C) {
            code = Media::Audio::kAac;
        } else if (tag == 0x05 && size >= 4) {
            if (std::equal(body, body + 4, "AC-3")) {
                code = Media::Audio::kAc3;
            } else if (std::equal(body, body + 4, "EAC3")) {
                code = Media::Audio::kEac3;
            } else if (std::equal(body, body + 3, "DTS")) {
                code = 0;
            }
        }
        if (code >= 0) {
            *frameType = FRAME_TYPE_AUDIO;
            *encodeType = code;
            return true;
        }
        d += 2 + size;
    }
    return false;
}

uint16_t PidOf(const uint8_t* packet)
{
    return static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
}

}  // namespace

CTSStream::~CTSStream()
{
    ClearStreamMap();
    const int64_t notFull = m_resyncNotes[kPacketNotFull].Count();
    const int64_t unknownPid = m_resyncNotes[kUnknownPid].Count();
    const int64_t notContinued = m_resyncNotes[kNotContinued].Count();
    if (notFull + unknownPid + notContinued > 1) {
        MPEG2_WARN("[%s:%d] tid:%d, Ts Packets out of step: %lld not full, %lld of an unknown PID, %lld not "
                   "continued\n",
                   static_cast<long long>(notFull), static_cast<long long>(unknownPid),
                   static_cast<long long>(notContinued));
    }
}

int CTSStream::GetEncodeType(int streamType, int* frameType, int* encodeType)
{
    // SCTE-35 splice information: cues, no audio.
    if (streamType == kSpliceInfoStreamType) {
        return LQ_BAD_PARAMETER;
    }
    if (streamType > 0 && streamType <= 0xFF) {
        if (const Media::CodecDescriptor* codec = Media::FindCodecOfTsStreamType(static_cast<uint8_t>(streamType))) {
            *frameType = codec->kind;
            *encodeType = codec->code;
            return LQ_SUCCESS;
        }
    }
    for (const TsStreamTypeRow& row : kTsReaderStreamTypes) {
        if (row.streamType == streamType) {
            *frameType = row.frameType;
            *encodeType = row.encodeType;
            return LQ_SUCCESS;
        }
    }
    MPEG2_WARN("[%s:%d] tid:%d, Ts StreamType %d is invailed\n", streamType);
    if ((streamType >= 0x80 && streamType <= 0x8F) || (streamType >= 0x93 && streamType <= 0xFE)) {
        *frameType = FRAME_TYPE_AUDIO;
        *encodeType = 0;
        return LQ_SUCCESS;
    }
    return LQ_BAD_PARAMETER;
}

int CTSStream::ClearStreamMap()
{
    m_route.valid = false;
    m_streams.clear();
    return LQ_SUCCESS;
}

int CTSStream::AddStream(int program, int pid, int frameType, int encodeType, int streamIndex)
{
    const uint16_t key = static_cast<uint16_t>(pid);
    auto found = m_streams.find(key);
    if (found != m_streams.end()) {
        found->second->Update(frameType, encodeType, m_date);
        return LQ_SUCCESS;
    }
    MPEG2_LOG(Baskel::LOG_DEBUG, "[%s:%d] tid:%d, New CTsChnStream, Program %d, PID %d, Stream %d, FrameType %d\n",
              program, pid, streamIndex, frameType);
    std::unique_ptr<CTsChnStream> channel(new (std::nothrow) CTsChnStream(program, pid, streamIndex));
    if (!channel) {
        return LQ_OUT_OF_MEMORY;
    }
    channel->Setup(frameType, encodeType, this);
    channel->SetFrameStore(&m_copies);
    channel->SetPesStarts(&m_pesStarts);
    channel->SetArrivalClock(&m_arrival);
    try {
        channel->SetClockLine(&m_clockLines[static_cast<uint16_t>(program)]);
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    m_route.valid = false;
    try {
        m_streams.emplace(key, std::move(channel));
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    return LQ_SUCCESS;
}

void CTSStream::EndDroppedStreams(uint16_t program, const std::vector<uint16_t>& listed)
{
    const auto before = m_programs.find(program);
    if (before == m_programs.end()) {
        return;
    }
    for (const uint16_t pid : before->second.pids) {
        const auto channel = m_streams.find(pid);
        if (std::find(listed.begin(), listed.end(), pid) != listed.end() || channel == m_streams.end() ||
            channel->second->GetProgramNumber() != program) {
            continue;
        }
        const uint16_t current = m_currentPid;
        m_currentPid = pid;
        channel->second->Flush(m_date, false);
        m_currentPid = current;
        m_streams.erase(channel);
        m_route.valid = false;
    }
}

uint32_t CTSStream::SectionCrc(const uint8_t* data, int length)
{
    return length > 0 ? Utils::MpegSectionCrc32(data, static_cast<size_t>(length)) : 0xFFFFFFFFu;
}

int CTSStream::TakePsiPacket(uint16_t pid, const uint8_t* packet)
{
    const int control = (packet[3] >> 4) & 3;
    if (control != 1 && control != 3) {
        return LQ_SUCCESS;
    }
    int offset = 4;
    if (control == 3) {
        offset += packet[4] + 1;
    }
    if (offset >= kPacketSize) {
        return LQ_INDEX_OUT_OF_RANGE;
    }
    SectionBuffer* buffer = nullptr;
    try {
        buffer = &m_sections[pid];
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    const uint8_t counter = static_cast<uint8_t>(packet[3] & 0x0F);
    const bool unitStart = (packet[1] & 0x40) != 0;
    // A packet lost inside a section spoils it.
    if (!unitStart && !buffer->bytes.empty() && counter != ((buffer->counter + 1) & 0x0F)) {
        buffer->bytes.clear();
    }
    buffer->counter = counter;
    int result = LQ_SUCCESS;
    if (!unitStart) {
        if (!buffer->bytes.empty()) {
            result = AddSectionBytes(pid, *buffer, packet + offset, kPacketSize - offset);
        }
        return result;
    }
    const int pointer = packet[offset];
    const int start = offset + 1 + pointer;
    // The bytes before the pointed-to start end the section begun before.
    if (!buffer->bytes.empty()) {
        result = AddSectionBytes(pid, *buffer, packet + offset + 1, std::min(pointer, kPacketSize - offset - 1));
    }
    buffer->bytes.clear();
    if (start >= kPacketSize) {
        return result == LQ_SUCCESS ? LQ_INDEX_OUT_OF_RANGE : result;
    }
    // Sections follow one another until stuffing (table_id 0xFF) or the end
    // of the packet; the last one may go on in the next packets.
    int at = start;
    while (at < kPacketSize && packet[at] != 0xFF) {
        buffer->bytes.clear();
        const int answer = AddSectionBytes(pid, *buffer, packet + at, kPacketSize - at);
        if (answer != LQ_SUCCESS) {
            result = answer;
        }
        if (!buffer->bytes.empty() || buffer->taken == 0) {
            break;
        }
        at += buffer->taken;
    }
    return result;
}

int CTSStream::AddSectionBytes(uint16_t pid, SectionBuffer& buffer, const uint8_t* data, int length)
{
    buffer.taken = 0;
    if (length <= 0) {
        return LQ_SUCCESS;
    }
    const size_t held = buffer.bytes.size();
    size_t want = kMaxSectionBytes;
    if (held >= 3) {
        want = 3 + (((buffer.bytes[1] & 0x0F) << 8) | buffer.bytes[2]);
    } else if (held + static_cast<size_t>(length) >= 3) {
        const uint8_t b1 = held >= 2 ? buffer.bytes[1] : data[1 - held];
        const uint8_t b2 = data[2 - held];
        want = 3 + (((b1 & 0x0F) << 8) | b2);
    }
    if (want > kMaxSectionBytes) {
        // Longer than any PAT or PMT may be: not a section to assemble.
        buffer.bytes.clear();
        buffer.taken = length;
        return LQ_INDEX_OUT_OF_RANGE;
    }
    const size_t take = std::min<size_t>(static_cast<size_t>(length), want - held);
    try {
        buffer.bytes.insert(buffer.bytes.end(), data, data + take);
    } catch (const std::bad_alloc&) {
        buffer.bytes.clear();
        return LQ_OUT_OF_MEMORY;
    }
    buffer.taken = static_cast<int>(take);
    if (buffer.bytes.size() < want || want < 3) {
        return LQ_SUCCESS;
    }
    std::vector<uint8_t> section;
    section.swap(buffer.bytes);
    return TakeSection(pid, section.data(), static_cast<int>(section.size()));
}

int CTSStream::TakeSection(uint16_t pid, const uint8_t* section, int length)
{
    const bool pat = pid == 0;
    if (length < 3 + (pat ? kMinPatSection : kMinPmtSection)) {
        return pat ? LQ_INDEX_OUT_OF_RANGE : LQ_BAD_FORMAT;
    }
    if (SectionCrc(section, length) != 0) {
        MPEG2_WARN("[%s:%d] tid:%d, Ts PID %d: section with a wrong CRC skipped\n", pid);
        return pat ? LQ_INDEX_OUT_OF_RANGE : LQ_BAD_FORMAT;
    }
    // current_next_indicator 0: a table that does not apply yet.
    if ((section[5] & 1) == 0) {
        return LQ_SUCCESS;
    }
    // The same section again (same version, same bytes) changes nothing; a
    // new version, or a table whose bytes changed without one (streams
    // joined end to end), is read afresh.
    const uint32_t key = (static_cast<uint32_t>(pid) << 8) | section[6];
    const uint32_t crc = (static_cast<uint32_t>(section[length - 4]) << 24) |
                         (static_cast<uint32_t>(section[length - 3]) << 16) |
                         (static_cast<uint32_t>(section[length - 2]) << 8) | section[length - 1];
    const uint8_t version = static_cast<uint8_t>((section[5] >> 1) & 0x1F);
    auto seen = m_sectionSeen.find(key);
    if (seen != m_sectionSeen.end() && seen->second.version == version && seen->second.crc == crc) {
        return LQ_SUCCESS;
    }
    const int result = pat ? ParsePAT(section, length) : ParsePMT(pid, section, length);
    if (result == LQ_SUCCESS) {
        try {
            m_sectionSeen[key] = SectionSeen{version, crc};
        } catch (const std::bad_alloc&) {
            return LQ_OUT_OF_MEMORY;
        }
    }
    return result;
}

int CTSStream::ParsePAT(const uint8_t* section, int total)
{
    if (section[0] != 0) {
        return LQ_INDEX_OUT_OF_RANGE;
    }
    const int length = total - 3;
    const int entries = (length - kMinPatSection) / 4;
    for (int k = 0; k < entries; ++k) {
        const uint8_t* e = section + 8 + 4 * k;
        const uint16_t program = Mpeg2BE16(e);
        const uint16_t pid = static_cast<uint16_t>(((e[2] & 0x1F) << 8) | e[3]);
        m_route.valid = false;
        try {
            m_patMap[pid] = program;
            if (program != 0 && std::find(m_patOrder.begin(), m_patOrder.end(), program) == m_patOrder.end()) {
                m_patOrder.push_back(program);
            }
        } catch (const std::bad_alloc&) {
            return LQ_OUT_OF_MEMORY;
        }
    }
    m_patSeen = true;
    return LQ_SUCCESS;
}

int CTSStream::ParsePMT(uint16_t pid, const uint8_t* section, int total)
{
    if (!m_patSeen) {
        return LQ_BAD_FORMAT;
    }
    const uint8_t* packet = section;
    const int s = 0;
    const int length = total - 3;
    if (packet[s] != kPmtTableId) {
        return LQ_BAD_FORMAT;
    }
    const uint16_t program = Mpeg2BE16(packet + s + 3);
    const int infoLength = Mpeg2BE16(packet + s + 10) & 0x0FFF;
    if (infoLength + kMinPmtSection > length) {
        return LQ_BAD_FORMAT;
    }
    const uint8_t* info = packet + s + 12;
    if (infoLength >= 8 && info[0] == kDateDescriptorTag && info[1] == 6) {
        m_date = Mpeg2DateTime{info[2] + 2000, info[3], info[4], info[5], info[6], info[7], 0};
    }
    const uint8_t* area = info + infoLength;
    const int areaLength = length - infoLength - kMinPmtSection;
    int videoCount = 0;
    int audioCount = 0;
    std::vector<uint16_t> pids;
    for (int e = 0; e + 5 <= areaLength;) {
        const uint8_t* entry = area + e;
        const int esPid = ((entry[1] & 0x1F) << 8) | entry[2];
        const int esInfoLength = ((entry[3] & 0x0F) << 8) | entry[4];
        int frameType = 0;
        int encodeType = 0;
        const int descriptorsLength = std::min(esInfoLength, areaLength - e - 5);
        if ((entry[0] == kPrivateDataStreamType &&
             PrivateAudioType(entry + 5, descriptorsLength, &frameType, &encodeType)) ||
            (entry[0] != kPrivateDataStreamType &&
             GetEncodeType(entry[0], &frameType, &encodeType) == LQ_SUCCESS)) {
            // A user-private stream type names no codec; its descriptors may
            // (ffmpeg registers AC-3 under 0x81 and E-AC-3 under 0x87 so).
            if (frameType == FRAME_TYPE_AUDIO && encodeType == 0) {
                PrivateAudioType(entry + 5, descriptorsLength, &frameType, &encodeType);
            }
            if (frameType == FRAME_TYPE_VIDEO) {
                AddStream(program, esPid, frameType, encodeType, videoCount++);
            } else {
                AddStream(program, esPid, frameType, encodeType, audioCount++);
            }
            pids.push_back(static_cast<uint16_t>(esPid));
        }
        e += esInfoLength + 5;
    }
    EndDroppedStreams(program, pids);
    try {
        m_programs[program] = ProgramInfo{pid, program, videoCount, audioCount, std::move(pids)};
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    return LQ_SUCCESS;
}

int CTSStream::DeliverFrame(FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    if (frame == nullptr || frame->validity != 0 || frame->frame == nullptr) {
        return -1;
    }
    return DeliverPacket(frame->frame);
}

int CTSStream::DeliverPacket(const uint8_t* packet)
{
    const uint16_t pid = PidOf(packet);
    return RoutePacket(packet, pid, IsPsiPid(pid), ChannelOf(pid));
}

inline int CTSStream::RoutePacket(const uint8_t* packet, uint16_t pid, bool psi, CTsChnStream* channel)
{
    m_currentPid = pid;
    if (psi || !m_keepingEarly || pid == kNullPid) {
        // Packets held until the tables are complete are taken on the clock
        // when they are released, in the order they came.
        m_arrival.Take(packet);
    }
    if (psi) {
        const int result = TakePsiPacket(pid, packet);
        if (m_keepingEarly && TablesComplete()) {
            ReleaseEarlyPackets();
        }
        return result;
    }
    if (m_keepingEarly && pid != kNullPid) {
        try {
            m_earlyPackets.insert(m_earlyPackets.end(), packet, packet + kPacketSize);
        } catch (const std::bad_alloc&) {
            ReleaseEarlyPackets();
            return DeliverPacket(packet);
        }
        if (m_earlyPackets.size() > static_cast<size_t>(kMpeg2MaxHeldBytes)) {
            ReleaseEarlyPackets();
        }
        return LQ_SUCCESS;
    }
    if (channel != nullptr) {
        if ((packet[1] & 0x40) != 0) {
            ++m_pesStarts;
        }
        return channel->InputPacket(pid, packet, kPacketSize, m_date);
    }
    return LQ_SUCCESS;
}

inline bool CTSStream::IsPsiPid(uint16_t pid) const
{
    return pid == 0 || m_patMap.find(pid) != m_patMap.end();
}

inline CTsChnStream* CTSStream::ChannelOf(uint16_t pid) const
{
    const auto channel = m_streams.find(pid);
    return channel != m_streams.end() ? channel->second.get() : nullptr;
}

bool CTSStream::TablesComplete() const
{
    if (!m_patSeen) {
        return false;
    }
    for (const auto& entry : m_patMap) {
        if (entry.second != 0 && m_programs.find(entry.second) == m_programs.end()) {
            return false;
        }
    }
    return true;
}

void CTSStream::ReleaseEarlyPackets()
{
    if (!m_keepingEarly) {
        return;
    }
    m_keepingEarly = false;
    std::vector<uint8_t> early;
    early.swap(m_earlyPackets);
    // The frames these packets complete lie before the input held now: they
    // have no container span there.
    m_replaying = true;
    for (size_t at = 0; at + kPacketSize <= early.size(); at += kPacketSize) {
        DeliverPacket(early.data() + at);
    }
    m_replaying = false;
}

inline void CTSStream::NotePosition(int pos)
{
    if (m_firstPos < 0) {
        m_firstPos = pos;
    } else {
        m_lastPos = pos - 1;
    }
    m_currentPos = pos;
}

inline bool CTSStream::CounterSkips(const uint8_t* packet, uint8_t lastCounter, bool* meant)
{
    const int control = (packet[3] >> 4) & 3;
    if ((control & 1) == 0) {
        // No payload: the counter does not move.
        return false;
    }
    const uint8_t counter = static_cast<uint8_t>(packet[3] & 0x0F);
    if (counter == lastCounter || counter == ((lastCounter + 1) & 0x0F)) {
        return false;
    }
    // discontinuity_indicator: the muxer says the break is meant.
    *meant = control == 3 && packet[4] > 0 && (packet[5] & 0x80) != 0;
    return true;
}

void CTSStream::Accept(int pos, const uint8_t* packet)
{
    const uint16_t pid = PidOf(packet);
    // Packets of one PID come in runs: its role is looked up again only
    // for another PID or after the tables changed.
    if (!m_route.valid || m_route.pid != pid) {
        m_route.pid = pid;
        m_route.psi = IsPsiPid(pid);
        m_route.channel = ChannelOf(pid);
        m_route.valid = true;
    }
    CTsChnStream* const channel = m_route.channel;
    const bool psi = m_route.psi;
    // A counter that skips on a stream's PID: packets of it were lost (to
    // damage, or to bytes passed over while sync was lost). The channel
    // marks the frames lost once its clock tells how many. Packets of the
    // other streams may have gone with them though their own counters go on
    // (a stretch cut out holds a multiple of 16 packets of a PID as often as
    // not): a skip on any PID (the tables' too) makes every stream's clock
    // judge its next gap, as bytes passed over do.
    // Recordings joined end to end (`cat`) start with a PAT and restart
    // every counter (at 0, or where the muxer starts them, as each file's
    // first packets show) with a new PES or table: that break loses nothing,
    // and the clocks after it are a new recording's. A PID's counter that
    // starts over so on its first packet after the PAT's did looks like such
    // a join, but a stretch cut out may leave the same counters: the
    // stream's next time tells (a loss leaves its clock going on with a
    // hole). A counter that goes on from 15 to 0 there, or stands at 0, may
    // have lost 16 packets, or a multiple, as well: it is judged alike.
    uint8_t& counter = m_continuity[pid];
    const bool known = pid != kNullPid && (counter & kCounterKnown) != 0;
    uint8_t& first = m_firstCounter[pid];
    if ((first & kCounterKnown) == 0) {
        first = static_cast<uint8_t>(kCounterKnown | (packet[3] & 0x0F));
    }
    // A counter starts over at 0, or at the value the PID's first packet
    // carried: the one its muxer starts every file with.
    const uint8_t value = static_cast<uint8_t>(packet[3] & 0x0F);
    const bool restarts = (packet[1] & 0x40) != 0 && (value == 0 || value == (first & 0x0F));
    const bool awaited = m_restartAwaited.test(pid);
    m_restartAwaited.reset(pid);
    bool meant = false;
    if (known && CounterSkips(packet, static_cast<uint8_t>(counter & 0x0F), &meant)) {
        const bool patRestarts = pid == 0 && restarts;
        if (patRestarts && !meant) {
            m_restartAwaited.set();
            m_restartAwaited.reset(0);
        }
        const bool join = patRestarts || (awaited && restarts);
        // A break the muxer meant loses nothing; where it is the join's
        // restart, the stream's clock still learns that a new recording
        // starts (its time may jump as it will).
        if (!meant || join) {
            m_passedOver = m_passedOver || !join;
            if (channel != nullptr) {
                channel->NoteLoss(join, meant);
            }
        }
    } else if (known && awaited && restarts && pid != 0 && channel != nullptr) {
        channel->NoteLoss(true);
    }
    if (m_passedOver) {
        m_passedOver = false;
        for (auto& entry : m_streams) {
            entry.second->SuspectLoss();
        }
    }
    counter = static_cast<uint8_t>(kCounterKnown | (packet[3] & 0x0F));
    // A PCR whose discontinuity_indicator is set: the muxer says its clock
    // breaks here, and the stamps after it are of the new clock (one that
    // starts just below its wrap goes on across it).
    if (((packet[3] >> 4) & 2) != 0 && packet[4] >= 7 && (packet[5] & 0x90) == 0x90) {
        if (channel != nullptr) {
            channel->NoteClockBreak();
        } else {
            for (auto& line : m_clockLines) {
                line.second.NoteBreak();
            }
        }
    }
    // Only packets that the parser reads belong to a frame's span; packets
    // of other PIDs must not hold the input back.
    if (psi || channel != nullptr) {
        NotePosition(pos);
    }
    RoutePacket(packet, pid, psi, channel);
    if (channel != nullptr && channel->TakeClearJoin()) {
        // One clock that starts over or jumps far shows the join for all:
        // a stream whose clock happens to go on on its grid lost nothing.
        for (auto& entry : m_streams) {
            entry.second->ConfirmJoin();
        }
    }
}

int CTSStream::ParseData(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    m_input = input;
    m_pSink = sink;
    BeginParse();
    if (m_final) {
        // The tables will not be completed any more; the packets kept for
        // them come before the rest.
        ReleaseEarlyPackets();
    }
    const int size = input->GetSize();
    int i = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(m_nextParsePos, size)));
    const int lastStart = m_final ? size - kPacketSize : size - kPacketSize - 1;
    // Byte input is one contiguous range: the packets are walked in place.
    const uint8_t* const bytes = size > 0 ? input->GetData(0, size) : nullptr;
    if (bytes == nullptr) {
        // Packet input lends no contiguous bytes: the first packet found
        // cannot be read, and everything from it waits.
        while (i <= lastStart && input->GetByte(i) != kSyncByte) {
            ++i;
        }
        if (i <= lastStart) {
            MPEG2_WARN("[%s:%d] tid:%d, Insufficient Data of Ts Packet\n");
            if (m_firstPos < 0) {
                m_firstPos = i;
            }
        } else if (m_final) {
            i = std::max(i, size);
        }
        EndParse();
        return SetIndexInLogicData(i);
    }
    i = WalkPackets(bytes, size, i);
    if (m_final && i < size && i > lastStart) {
        TakeCutPacket(bytes, size, i);
        i = size;
    }
    EndParse();
    return SetIndexInLogicData(i);
}

int CTSStream::WalkPackets(const uint8_t* bytes, int size, int from)
{
    const size_t end = WalkTsPackets(
        bytes, static_cast<size_t>(size), static_cast<size_t>(from), m_final,
        [this](uint16_t pid) { return m_continuity[pid]; },
        [&](size_t pos) { Accept(static_cast<int>(pos), bytes + pos); },
        [&](TsPassOver what, size_t pos, size_t count) {
            switch (what) {
            case TsPassOver::kNoSync:
                break;
            case TsPassOver::kNotFull:
                if (NoteResync(kPacketNotFull))
                    MPEG2_WARN("[%s:%d] tid:%d, Ts Packet is not full %d \n", static_cast<int>(count));
                break;
            case TsPassOver::kUnknownPid:
                if (NoteResync(kUnknownPid))
                    MPEG2_WARN("[%s:%d] tid:%d, Ts Packet Unknown PID:%d\n", PidOf(bytes + pos));
                break;
            case TsPassOver::kNotContinued:
                if (NoteResync(kNotContinued))
                    MPEG2_WARN("[%s:%d] tid:%d, Ts Packet Not continue\n");
                break;
            }
            m_passedOver = true;
        });
    return static_cast<int>(end);
}

void CTSStream::TakeCutPacket(const uint8_t* bytes, int size, int from)
{
    for (int p = from; p < size; ++p) {
        if (bytes[p] != kSyncByte) {
            continue;
        }
        const int length = size - p;
        // Without its four header bytes the packet cannot be put to a
        // stream, and a later sync byte has even fewer after it.
        if (length < 4) {
            return;
        }
        const uint8_t* packet = bytes + p;
        // No sync byte confirms it: it stands by its continuity counter, as
        // a packet does when sync is lost.
        const uint16_t pid = PidOf(packet);
        const uint8_t last = m_continuity[pid];
        if ((last & kCounterKnown) == 0 || (packet[3] & 0x0F) != ((last + 1) & 0x0F)) {
            continue;
        }
        CTsChnStream* channel = ChannelOf(pid);
        if (channel == nullptr) {
            return;
        }
        NotePosition(p);
        m_currentPid = pid;
        if ((packet[1] & 0x40) != 0) {
            ++m_pesStarts;
        }
        channel->InputCutPacket(pid, packet, length, m_date);
        return;
    }
}

int CTSStream::SetIndexInLogicData(int scanPos)
{
    if (m_input == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    const int size = m_input->GetSize();
    // Every byte before the scan position has been decided on.
    m_nextParsePos = scanPos;
    if (m_firstPos < 0) {
        // No frame is being gathered: only the undecided bytes stay.
        const int result = m_input->SetIndex(scanPos);
        if (result == LQ_SUCCESS) {
            m_nextParsePos = 0;
        }
        return result;
    }
    if (size - m_firstPos <= kMpeg2MaxHeldBytes) {
        const int keep = m_firstPos;
        const int result = m_input->SetIndex(keep);
        if (result != LQ_SUCCESS) {
            return result;
        }
        if (m_lastPos >= 0) {
            m_lastPos = std::max(0, m_lastPos - keep);
        }
        if (m_currentPos >= 0) {
            m_currentPos = std::max(0, m_currentPos - keep);
        }
        m_nextParsePos = std::max<int64_t>(0, m_nextParsePos - keep);
        m_firstPos = 0;
        return LQ_SUCCESS;
    }
    const int result = m_input->SetIndex(scanPos);
    if (result == LQ_SUCCESS) {
        m_firstPos = -1;
        m_lastPos = -1;
        m_currentPos = -1;
        m_nextParsePos = 0;
    }
    MPEG2_WARN("[%s:%d] tid:%d, LogicData Length is more than 5M.\n");
    return result;
}

int CTSStream::OnFrame(FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    if (m_input == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    if (frame == nullptr) {
        return 1;
    }
    frame->programcount = static_cast<uint16_t>(m_patMap.size());
    frame->streamType = STREAM_TYPE_TS;
    if (frame->validity == FRAME_LOST_MARK) {
        // No frame, only where one was lost: it goes on as it is, under the
        // number its stream goes out with.
        if (m_pSink != nullptr && InChosenProgram(frame->programnumber)) {
            if (frame->frameType == FRAME_TYPE_VIDEO || frame->frameType == FRAME_TYPE_AUDIO) {
                const TrackKind kind = frame->frameType == FRAME_TYPE_VIDEO ? kVideoKind : kAudioKind;
                frame->macurchannel = HandedOnNumber(kind, frame->macurchannel);
            }
            m_pSink->OnFrame(frame, nullptr);
        }
        return LQ_SUCCESS;
    }
    // A program without an entry counts no streams.
    ProgramInfo program{};
    auto known = m_programs.find(frame->programnumber);
    if (known != m_programs.end()) {
        program = known->second;
    }
    // The channel has stamped the frame with its program and times (an
    // MPEG-2 picture without a PTS of its own is placed by it).
    if (frame->frameType == FRAME_TYPE_VIDEO) {
        frame->matotalchannels = static_cast<uint8_t>(program.videoCount);
    } else {
        frame->matotalchannels = static_cast<uint8_t>(program.audioCount);
    }
    // A channel hands its frames on in blocks of this list already.
    if (frame->bodyLength > 0 && !m_copies.Holds(frame->body, static_cast<size_t>(frame->bodyLength))) {
        uint8_t* copy = m_copies.Copy(frame->body, frame->bodyLength);
        if (copy != nullptr) {
            if (frame->startCodes.data == frame->body) {
                frame->startCodes.data = copy;
            }
            frame->body = copy;
            frame->frame = copy;
        }
    }
    if (!m_replaying && m_firstPos >= 0 && m_lastPos >= m_firstPos && m_lastPos < m_input->GetSize()) {
        uint8_t* span = m_input->GetData(m_firstPos, m_lastPos - m_firstPos + 1);
        if (span != nullptr) {
            frame->frame = span;
            frame->frameLength = m_lastPos - m_firstPos + 1;
        }
        m_firstPos = m_currentPos;
    }
    if (!InChosenProgram(frame->programnumber)) {
        MarkLeftOut(*frame);
        return LQ_SUCCESS;
    }
    if (m_pSink == nullptr || frame->bodyLength <= 0) {
        MPEG2_WARN("[%s:%d] tid:%d, frameCallBack is empty\n");
        return 1;
    }
    if (frame->frameType == FRAME_TYPE_VIDEO) {
        SendFrame(frame, m_currentPid, kVideoKind);
        return LQ_SUCCESS;
    }
    if (frame->frameType == FRAME_TYPE_AUDIO) {
        SendFrame(frame, m_currentPid, kAudioKind);
        return LQ_SUCCESS;
    }
    m_pSink->OnFrame(frame, nullptr);
    return LQ_SUCCESS;
}

void CTSStream::MarkLeftOut(const FrameRecord& frame)
{
    if (m_pSink == nullptr || (frame.frameType != FRAME_TYPE_VIDEO && frame.frameType != FRAME_TYPE_AUDIO)) {
        return;
    }
    FrameRecord mark{};
    mark.frameType = frame.frameType;
    mark.encodeType = frame.encodeType;
    mark.streamType = frame.streamType;
    mark.subType = -1;
    mark.programcount = frame.programcount;
    mark.programnumber = frame.programnumber;
    mark.matotalchannels = frame.matotalchannels;
    mark.macurchannel = frame.macurchannel;
    mark.timestamp = frame.timestamp;
    mark.validity = FRAME_LEFT_OUT_MARK;
    const int64_t count = frame.frameType == FRAME_TYPE_AUDIO && frame.body != nullptr && frame.bodyLength > 0
                              ? Mpeg2AudioFramesIn(frame.body, frame.bodyLength, frame.encodeType)
                              : 1;
    mark.lostFrames = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(count, 1), INT32_MAX));
    m_pSink->OnFrame(&mark, nullptr);
}

void CTSStream::SendFrame(FrameRecord* frame, uint16_t pid, TrackKind kind)
{
    TrackWait& wait = m_waits[kind];
    if (wait.decided || frame->matotalchannels < 2) {
        HandOn(frame, pid, kind);
        return;
    }
    if (frame->macurchannel == 0) {
        // The first listed stream has come: it goes ahead of the others'
        // frames that waited for it.
        wait.decided = true;
        HandOn(frame, pid, kind);
        ReleaseHeld(kind, 0);
        return;
    }
    bool held = false;
    try {
        HeldFrame h{*frame, pid, std::vector<uint8_t>(frame->body, frame->body + frame->bodyLength)};
        h.record.body = nullptr;
        h.record.frame = nullptr;
        h.record.packets = nullptr;
        wait.held.push_back(std::move(h));
        held = true;
    } catch (const std::bad_alloc&) {
    }
    const int32_t waited = wait.held.empty() ? 0 : frame->timestamp - wait.held.front().record.timestamp;
    if (held && waited <= kTrackWaitMs && waited >= -kTrackWaitMs && wait.held.size() <= kTrackWaitFrames) {
        return;
    }
    // The first listed stream has sent nothing: the first listed of those
    // that have takes its place.
    int first = held ? frame->macurchannel : 0xFF;
    for (const HeldFrame& h : wait.held) {
        first = std::min<int>(first, h.record.macurchannel);
    }
    ReleaseHeld(kind, first);
    if (!held) {
        HandOn(frame, pid, kind);
    }
}

void CTSStream::ReleaseHeld(TrackKind kind, int keepListed)
{
    TrackWait& wait = m_waits[kind];
    wait.decided = true;
    wait.kept = keepListed;
    std::deque<HeldFrame> held;
    held.swap(wait.held);
    for (HeldFrame& h : held) {
        // The frames handed on stay readable until the next input, as
        // every frame of the parser.
        uint8_t* copy = m_copies.Copy(h.body.data(), static_cast<int>(h.body.size()));
        if (copy == nullptr) {
            continue;
        }
        if (h.record.startCodes.data != nullptr) {
            // The list described the body, whose copy this is.
            h.record.startCodes.data = copy;
        }
        h.record.body = copy;
        h.record.frame = copy;
        h.record.frameLength = h.record.bodyLength;
        HandOn(&h.record, h.pid, kind);
    }
}

uint8_t CTSStream::HandedOnNumber(TrackKind kind, uint8_t listed) const
{
    const int kept = m_waits[kind].kept;
    if (kept == 0) {
        return listed;
    }
    if (listed == kept) {
        return 0;
    }
    return listed == 0 ? static_cast<uint8_t>(kept) : listed;
}

void CTSStream::HandOn(FrameRecord* frame, uint16_t pid, TrackKind kind)
{
    frame->macurchannel = HandedOnNumber(kind, frame->macurchannel);
    if (kind == kVideoKind) {
        frame->sequence = static_cast<int32_t>(++m_videoSequence);
        const float rate = m_rateEstimator.Update(*frame);
        // The channel took the rate from the stream's clock and its stated
        // rate; the estimate (after a second of pictures), else 25, serves a
        // stream that tells neither.
        if (frame->ratevalue == 0 || frame->ratedenominator == 0) {
            frame->rate = rate > 0 ? static_cast<int32_t>(rate) : 25;
        }
    } else {
        uint64_t next = 1;
        try {
            next = ++m_audioSequences[pid];
        } catch (const std::bad_alloc&) {
        }
        frame->sequence = static_cast<int32_t>(next);
    }
    if (m_pSink != nullptr) {
        m_pSink->OnFrame(frame, nullptr);
    }
}

bool CTSStream::InChosenProgram(int programNumber)
{
    if (m_chosenProgram < 0) {
        // The first program of the PAT whose PMT lists video; without one,
        // the program of the first frame.
        for (uint16_t number : m_patOrder) {
            auto known = m_programs.find(number);
            if (known != m_programs.end() && known->second.videoCount > 0) {
                m_chosenProgram = number;
                break;
            }
        }
        if (m_chosenProgram < 0) {
            m_chosenProgram = programNumber;
        }
    }
    if (programNumber == m_chosenProgram) {
        return true;
    }
    // The streams of several programs are never mixed into one output.
    if (m_ignoredPrograms.insert(static_cast<uint16_t>(programNumber)).second) {
        MPEG2_WARN("[%s:%d] tid:%d, Ts program %d is converted, program %d is ignored\n", m_chosenProgram,
                   programNumber);
    }
    return false;
}

bool CTSStream::GetAnnouncedStreams(LQAnnouncedStreams* out) const
{
    int number = m_chosenProgram;
    for (size_t i = 0; number < 0 && i < m_patOrder.size(); ++i) {
        auto known = m_programs.find(m_patOrder[i]);
        if (known != m_programs.end() && known->second.videoCount > 0)
            number = m_patOrder[i];
    }
    auto program = m_programs.find(static_cast<uint16_t>(number));
    if (number < 0 || program == m_programs.end())
        return false;
    LQAnnouncedStreams announced{};
    // The video and the audio announced are the stream and the track handed
    // on as number 0: the first the map lists, or the first listed of those
    // that sent frames where it sent none within its wait. Until that is
    // decided among several, only a codec they all share is told.
    const int counts[kTrackKinds] = {program->second.videoCount, program->second.audioCount};
    int32_t* present[kTrackKinds] = {&announced.videoPresent, &announced.audioPresent};
    int32_t* codec[kTrackKinds] = {&announced.videoEncodeType, &announced.audioEncodeType};
    bool shared[kTrackKinds] = {true, true};
    for (uint16_t pid : program->second.pids) {
        const CTsChnStream* channel = ChannelOf(pid);
        if (!channel || (channel->GetFrameType() != FRAME_TYPE_VIDEO && channel->GetFrameType() != FRAME_TYPE_AUDIO))
            continue;
        const TrackKind kind = channel->GetFrameType() == FRAME_TYPE_VIDEO ? kVideoKind : kAudioKind;
        const TrackWait& wait = m_waits[kind];
        if (!wait.decided && counts[kind] > 1) {
            shared[kind] = shared[kind] && (!*present[kind] || *codec[kind] == channel->GetEncodeType());
        } else if (*present[kind] || channel->GetStreamIndex() != wait.kept) {
            continue;
        }
        *present[kind] = 1;
        *codec[kind] = channel->GetEncodeType();
    }
    for (int kind = 0; kind < kTrackKinds; ++kind) {
        if (!shared[kind]) {
            *present[kind] = 0;
            *codec[kind] = 0;
        }
    }
    return AnswerAnnounced(announced, out);
}

int CTSStream::Flush(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    // The end of the data confirms the last packet; a packet it cuts is
    // taken as far as it goes and never made whole with bytes of our own.
    input->ApplyConsumed();
    m_final = true;
    ParseData(input, sink);
    m_final = false;
    for (auto& entry : m_streams) {
        m_currentPid = entry.first;
        const auto program = m_programs.find(static_cast<uint16_t>(entry.second->GetProgramNumber()));
        const bool listed = program != m_programs.end() &&
                            std::find(program->second.pids.begin(), program->second.pids.end(), entry.first) !=
                                program->second.pids.end();
        entry.second->Flush(m_date, listed);
    }
    // No more frames of the first listed stream of a kind will come.
    for (int kind = 0; kind < kTrackKinds; ++kind) {
        TrackWait& wait = m_waits[kind];
        if (wait.held.empty()) {
            continue;
        }
        int first = 0xFF;
        for (const HeldFrame& h : wait.held) {
            first = std::min<int>(first, h.record.macurchannel);
        }
        ReleaseHeld(static_cast<TrackKind>(kind), first);
    }
    // The stream has ended: nothing held is needed any more.
    m_firstPos = -1;
    m_lastPos = -1;
    m_currentPos = -1;
    m_nextParsePos = 0;
    input->SetIndex(input->GetSize());
    return LQ_SUCCESS;
}

}  // namespace Lindqual
}  // namespace Tavemo
