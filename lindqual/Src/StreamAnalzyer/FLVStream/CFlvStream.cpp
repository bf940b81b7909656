#include "StreamAnalzyer/FLVStream/CFlvStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

#include "PublishedAnnouncement.h"
#include "AudioFrameInfo.h"
#include "BitWriter.h"
#include "ESParse/BitReader.h"
#include "ESParse/ESLog.h"
#include "ESParse/FLV1ESParser.h"
#include "ESParse/H264ESParser.h"
#include "ESParse/MPEG4ESParser.h"
#include "CodecTable.h"
#include "LQErrorCode.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2AudioFrames.h"
#include "codec/AdtsHeader.h"
#include "codec/NalUnitTypes.h"

namespace Tavemo {
namespace Lindqual {

namespace {

const char kParseVideoTag[] = "Tavemo::Lindqual::CFlvStream::ParseVideoTag";

// Tag framing: 11-byte header, DataSize bytes of data, then PreviousTagSize
// (4 bytes, DataSize + 11 when the tag is sound).
constexpr int kTagHeaderLength = 11;
constexpr int kPreviousTagSizeLength = 4;
constexpr uint8_t kTagAudio = 8;
constexpr uint8_t kTagVideo = 9;
constexpr uint8_t kTagScript = 18;

bool IsTagType(uint32_t type)
{
    return type == kTagAudio || type == kTagVideo || type == kTagScript;
}

// Bytes a tag of `dataSize` takes, PreviousTagSize included.
int64_t TagFootprint(int64_t dataSize)
{
    return kTagHeaderLength + dataSize + kPreviousTagSizeLength;
}

// ---------------------------------------------------------------- video

// VIDEODATA byte 0: frame kind (high nibble), codec id (low nibble).
struct FrameKindRow {
    uint8_t kind;
    int32_t subType;
};

// Kind 3 is a disposable inter frame: an inter frame all the same. Kind 5
// (video info or command) carries no picture and yields no frame.
constexpr FrameKindRow kFrameKinds[] = {
    {1, FRAME_SUBTYPE_I}, {2, FRAME_SUBTYPE_P}, {3, FRAME_SUBTYPE_P}, {4, FRAME_SUBTYPE_I}};
constexpr uint8_t kVideoInfoFrame = 5;

int32_t SubTypeOfKind(uint8_t kind)
{
    for (const FrameKindRow& row : kFrameKinds)
        if (row.kind == kind)
            return row.subType;
    return FRAME_SUBTYPE_I;
}

template <class T>
std::unique_ptr<CESParser> MakeEsParser()
{
    return std::make_unique<T>();
}

// The video codecs read; each is found by its FLV codec id in the codec
// table.
struct VideoCodecRow {
    int32_t encodeType;
    bool avc;  // AVCVIDEOPACKET: packet type, composition time, NAL units
    std::unique_ptr<CESParser> (*make)();
};

constexpr uint8_t kAvcCodecId = Media::FlvCodecIdOf(Media::kFrameVideo, ES_ENCODE_H264);
constexpr uint8_t kAacSoundFormat = Media::FlvCodecIdOf(Media::kFrameAudio, Media::Audio::kAac);

const VideoCodecRow kVideoCodecs[] = {
    {ES_ENCODE_FLV1, false, &MakeEsParser<CFLV1ESParser>},
    {ES_ENCODE_H264, true, &MakeEsParser<CH264ESParser>},
    {ES_ENCODE_MPEG4, false, &MakeEsParser<CMPEG4ESParser>},
};

const VideoCodecRow* FindVideoCodec(uint8_t codecId, size_t* index)
{
    for (size_t i = 0; i < std::size(kVideoCodecs); ++i) {
        if (Media::FlvCodecIdOf(Media::kFrameVideo, kVideoCodecs[i].encodeType) == codecId) {
            *index = i;
            return &kVideoCodecs[i];
        }
    }
    return nullptr;
}

size_t AvcRow()
{
    size_t index = 0;
    FindVideoCodec(kAvcCodecId, &index);
    return index;
}

constexpr uint8_t kAvcSequenceHeader = 0;
constexpr int kAvcPacketHeaderLength = 5;  // VIDEODATA byte, packet type, 24-bit composition time
// A composition offset beyond a quarter hour is taken for damage.
constexpr int32_t kMaxCompositionOffsetMs = 900000;

int32_t SignExtend24(uint32_t v)
{
    return static_cast<int32_t>(v << 8) >> 8;
}

const uint8_t kStartCode[4] = {0, 0, 0, 1};

// Walks the NAL units of a length-prefixed AVC payload; fn(unit, length) for
// every non-empty unit. True when the units tile the payload (a remainder
// shorter than a length field is padding); false when a unit runs past it.
template <typename F>
bool ForEachLengthPrefixedUnit(const uint8_t* data, int length, int lengthSize, F fn)
{
    BitReader br(data, static_cast<size_t>(length));
    const uint64_t size = static_cast<uint64_t>(length);
    while (br.BitsRead() / 8 + static_cast<uint64_t>(lengthSize) <= size) {
        const uint32_t unitLength = br.Read(8 * static_cast<unsigned>(lengthSize));
        const uint64_t at = br.BitsRead() / 8;
        if (unitLength > size - at)
            return false;
        if (unitLength > 0)
            fn(data + at, static_cast<int>(unitLength));
        br.Skip(static_cast<uint64_t>(unitLength) * 8);
    }
    return true;
}

enum class AvcForm { LengthPrefixed, StartCodes, Unknown };

// Length-prefixed units that tile the payload decide it: a start-code
// payload tiles only by a freak of its bytes (its first "length" would be 1
// or 0x1xx and the ones after it picture data). Otherwise a payload that
// begins with a start code is taken as it stands.
AvcForm FormOf(const uint8_t* data, int length, int lengthSize)
{
    if (ForEachLengthPrefixedUnit(data, length, lengthSize, [](const uint8_t*, int) {}))
        return AvcForm::LengthPrefixed;
    if ((length >= 4 && std::memcmp(data, kStartCode, 4) == 0) || (length >= 3 && std::memcmp(data, kStartCode + 1, 3) == 0))
        return AvcForm::StartCodes;
    return AvcForm::Unknown;
}

bool IsParameterSetType(int nalType)
{
    return Codec::H264Nal::IsParameterSet(nalType);
}

// seq_parameter_set_id (after profile, constraint flags and level) or
// pic_parameter_set_id (first field); false when it cannot be read or lies
// outside the range H.264 allows (32 SPS ids, 256 PPS ids).
bool ParameterSetId(const uint8_t* nal, int length, uint32_t* id)
{
    uint8_t rbsp[16];
    const size_t taken = std::min<size_t>(static_cast<size_t>(length - 1), sizeof rbsp);
    const size_t n = RemoveEmulationPrevention(nal + 1, taken, rbsp, sizeof rbsp);
    BitReader br(rbsp, n);
    const bool sps = Codec::H264Nal::TypeOf(nal[0]) == Codec::H264Nal::kSps;
    if (sps)
        br.Skip(24);
    *id = br.ReadUE();
    return !br.HasError() && !br.Exhausted() && *id < (sps ? 32u : 256u);
}

// ---------------------------------------------------------------- audio

enum class SoundKind { Plain, G711, MpegAudio, Aac };

struct SoundFormatRow {
    uint8_t format;
    int32_t encodeType8Bit;   // by SoundSize
    int32_t encodeType16Bit;
    SoundKind kind;
};

const SoundFormatRow kSoundFormats[] = {
    {0, AUDIO_ENCODE_PCM8, AUDIO_ENCODE_PCM16, SoundKind::Plain},  // PCM in the recorder's byte order
    {1, Media::Audio::kMsAdpcm, Media::Audio::kMsAdpcm, SoundKind::Plain},  // ADPCM
    {2, AUDIO_ENCODE_MPEG, AUDIO_ENCODE_MPEG, SoundKind::MpegAudio},
    {3, AUDIO_ENCODE_PCM8, AUDIO_ENCODE_PCM16, SoundKind::Plain},  // PCM little-endian
    {7, AUDIO_ENCODE_G711A, AUDIO_ENCODE_G711A, SoundKind::G711},
    {8, AUDIO_ENCODE_G711U, AUDIO_ENCODE_G711U, SoundKind::G711},
    {10, AUDIO_ENCODE_AAC, AUDIO_ENCODE_AAC, SoundKind::Aac},
    {14, AUDIO_ENCODE_MPEG, AUDIO_ENCODE_MPEG, SoundKind::MpegAudio},  // MP3 at 8 kHz
};

const SoundFormatRow* FindSoundFormat(uint32_t format)
{
    for (const SoundFormatRow& row : kSoundFormats)
        if (row.format == format)
            return &row;
    return nullptr;
}

// SoundRate 0..3: the 5.5, 11, 22 and 44 kHz of the format are the CD rate
// divided by 8, 4, 2 and 1.
constexpr int32_t kSoundRates[4] = {5512, 11025, 22050, 44100};

// G.711 in FLV is 8 kHz mono whatever the tag header says.
constexpr int32_t kG711Rate = 8000;
constexpr int32_t kG711Bits = 16;

constexpr uint8_t kAacSequenceHeader = 0;

// ---------------------------------------------------------------- script

constexpr uint32_t kAmfNumber = 0;
// A rate beyond this is taken for damage.
constexpr double kMaxMetadataRate = 1000.0;
// Codec ids and sound formats are 4-bit fields.
constexpr double kMaxCodecId = 15.0;

double DoubleFromBits(uint64_t bits)
{
    double value = 0;
    static_assert(sizeof value == sizeof bits, "IEEE double");
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The number an onMetaData key holds: the first place its name stands as an
// AMF key (16-bit length, the text) followed by an AMF number (type 0, a
// big-endian double). False where the data holds no such key.
bool MetadataNumber(const uint8_t* data, int size, const char* name, double* value)
{
    uint8_t key[2 + 16];
    const size_t length = std::strlen(name);
    if (length > sizeof key - 2)
        return false;
    key[0] = 0;
    key[1] = static_cast<uint8_t>(length);
    std::memcpy(key + 2, name, length);
    const uint8_t* end = data + size;
    const uint8_t* at = std::search(data, end, key, key + 2 + length);
    if (at == end)
        return false;
    const uint8_t* number = at + 2 + length;
    BitReader br(number, static_cast<size_t>(end - number));
    const uint32_t type = br.Read(8);
    const uint64_t high = br.Read(32);
    const uint64_t bits = high << 32 | br.Read(32);
    if (br.Exhausted() || type != kAmfNumber)
        return false;
    *value = DoubleFromBits(bits);
    return true;
}

bool IsCodecId(double value)
{
    return value >= 0 && value <= kMaxCodecId && value == std::floor(value);
}

// FLV file header: "FLV", version, flags (audio 0x04, video 0x01), header
// size.
const uint8_t kFlvSignature[3] = {'F', 'L', 'V'};
constexpr int kFlvFlagsAt = 4;
constexpr uint8_t kFlvFlagAudio = 0x04;
constexpr uint8_t kFlvFlagVideo = 0x01;

// The tag data behind its first byte (the codec byte of audio and video
// tags) as the frame, in place; false when there is none.
bool HandOutInPlace(FrameRecord* frame, uint8_t* data, int size)
{
    if (size < 2)
        return false;
    frame->body = data + 1;
    frame->frame = data + 1;
    frame->bodyLength = size - 1;
    frame->frameLength = size - 1;
    return true;
}

// What names the codec in the first data byte of a tag of stream `kind`
// (0 video, 1 audio): the codec id of a video tag; the sound format of an
// audio tag, with the rate, size and channel bits where they are all the
// codec's frames do not state (PCM, ADPCM); -1 for a codec not read.
int TagCodec(int kind, uint8_t first)
{
    if (kind == 0) {
        size_t row = 0;
        return FindVideoCodec(first & 0x0F, &row) != nullptr ? first & 0x0F : -1;
    }
    const SoundFormatRow* row = FindSoundFormat(first >> 4);
    if (row == nullptr)
        return -1;
    return row->kind == SoundKind::Plain ? first : first >> 4;
}

// The time one tag's frame takes as its codec states it (90 kHz ticks): a
// picture at the stream's rate, the frames of an AAC or MPEG audio tag; 0
// where the codec states none.
double StatedTagTicks(const FrameRecord& frame)
{
    if (frame.frameType == FRAME_TYPE_VIDEO)
        return frame.rate > 0 ? 90000.0 / frame.rate : 0;
    return Mpeg2AudioFrameTicks(frame.body, frame.bodyLength, frame.encodeType) *
           static_cast<double>(Mpeg2AudioFramesIn(frame.body, frame.bodyLength, frame.encodeType));
}

// The PreviousTagSize behind the tag at pos is DataSize + 11.
bool PreviousTagSizeAgrees(CLogicData* input, int pos, const CFlvStream::TagHeader& header)
{
    const int64_t at = static_cast<int64_t>(pos) + kTagHeaderLength + header.dataSize;
    const uint8_t* trailer = at <= input->GetSize() ? input->GetData(static_cast<int>(at), kPreviousTagSizeLength) : nullptr;
    if (trailer == nullptr)
        return false;
    BitReader br(trailer, kPreviousTagSizeLength);
    return br.Read(32) == static_cast<uint32_t>(header.dataSize + kTagHeaderLength);
}

}  // namespace

CFlvStream::CFlvStream() : m_esParsers(std::size(kVideoCodecs)) {}

CFlvStream::~CFlvStream() = default;

bool CFlvStream::IsFrameHead(uint32_t code)
{
    const uint32_t type = code >> 24;
    return (type == kTagAudio || type == kTagVideo) && (code & 0xFFFFFFu) != 0;
}

int CFlvStream::ParseData(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr)
        return LQ_BAD_PARAMETER;
    return Scan(input, sink, false);
}

int CFlvStream::Flush(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr)
        return LQ_BAD_PARAMETER;
    input->ApplyConsumed();
    const int r = Scan(input, sink, true);
    // A loss with no time after it: how many frames it took cannot be told.
    for (int kind = 0; kind < 2; ++kind)
        if (m_losses[kind].End() > 0)
            MarkLost(kind, 1);
    return r;
}

bool CFlvStream::Doubtful(int kind, uint32_t tagTime) const
{
    const uint64_t ticks = static_cast<uint64_t>(tagTime) * 90;
    const Mpeg2PtsGuard& times = m_times[kind];
    if (!times.IsNear(ticks))
        return true;
    // Two frames lost leave a gap of three steps; a time further on may
    // have been moved there.
    const uint64_t step = times.Expected() - times.Last();
    return times.KnowsStep() && Mpeg2LineDifference(ticks, times.Expected()) > static_cast<int64_t>(2 * step);
}

CFlvStream::NextTime CFlvStream::FindNextTime(CLogicData* input, int pos, uint8_t tagType, bool atEnd,
                                              uint32_t* time, uint8_t* first)
{
    const int size = input->GetSize();
    int p = pos;
    while (p + kTagHeaderLength <= size) {
        // The next tag lies too far on to wait for: the stream's clock is
        // judged without it.
        if (static_cast<int64_t>(p) - pos > kMaxLookAhead)
            return NextTime::None;
        TagHeader header{};
        if (!IsTagHeader(input, p, &header)) {
            ++p;
            continue;
        }
        const TagFit fit = FitTag(input, p, header, atEnd);
        if (fit == TagFit::Waiting && !atEnd)
            return NextTime::Waiting;
        if (fit != TagFit::Whole) {
            ++p;
            continue;
        }
        if (header.tagType == tagType) {
            *time = header.timestamp;
            if (first != nullptr)
                *first = input->GetByte(p + kTagHeaderLength);
            return NextTime::Found;
        }
        p = static_cast<int>(std::min<int64_t>(size, p + TagFootprint(header.dataSize)));
    }
    return atEnd ? NextTime::None : NextTime::Waiting;
}

void CFlvStream::TakeTagTime(int kind, uint32_t tagTime, NextTime next, uint32_t nextTime,
                             FrameRecord* frame)
{
    // Milliseconds on the PES clock's 90 kHz ticks: the judge of PES stamps
    // judges tag times. A time far from those before is the clock's when
    // the stream's next tag lies near it (a recorder paused, or restarted
    // its clock), else damage threw it and the frame is placed one usual
    // step after the one before.
    uint64_t ticks = static_cast<uint64_t>(tagTime) * 90;
    Mpeg2PtsGuard& times = m_times[kind];
    if (times.IsNear(ticks)) {
        // A time ahead of its place that the next tag's goes back behind, or
        // does not go on from, was moved on by damage: decoding times only go
        // forward, and a stream that lost frames goes on after the gap. (The
        // next tag was looked for only because this time was doubtful.)
        if (next == NextTime::Found &&
            (nextTime < tagTime || !times.WasJump(ticks, static_cast<uint64_t>(nextTime) * 90)))
            ticks = times.Expected();
        times.Take(ticks);
    } else if (next == NextTime::Found && nextTime >= tagTime &&
               times.WasJump(ticks, static_cast<uint64_t>(nextTime) * 90)) {
        // A pause does not change the frame rate. (A next tag that goes back
        // behind the far time, however near, shows damage moved it: a
        // recorder's clock that jumped goes on forward from there.)
        times.TakeJump(ticks, times.Expected() - times.Last());
        m_lines[kind].Jumped(ticks);
    } else {
        ticks = times.Expected();
        times.Take(ticks);
    }
    // A composition offset further than a stamp may lie from its place is
    // damage to its bytes: the picture is shown when it is decoded.
    int64_t offset = static_cast<int32_t>(static_cast<uint32_t>(frame->timestamp) - tagTime);
    if (static_cast<uint64_t>(offset < 0 ? -offset : offset) * 90 > times.Tolerance())
        offset = 0;
    // A time damage moved by less than that, but behind the frame before,
    // would send the writers' clock back: the decoding line places it.
    // (A negative offset, which no writer carries, leaves the frame decoded
    // when it is shown.)
    uint64_t shown = ticks + static_cast<uint64_t>(offset * 90);
    uint64_t decoding = offset >= 0 ? ticks : shown;
    // A tag's time is its frame's decoding time: stated, never a
    // presentation time taken for one.
    m_lines[kind].TakeStated(&shown, &decoding, true, false);
    m_losses[kind].StateFrameTicks(StatedTagTicks(*frame));
    const int64_t lost = m_losses[kind].Header(true, decoding);
    if (lost > 0)
        MarkLost(kind, lost);
    m_encodeType[kind] = frame->encodeType;
    frame->timestamp = static_cast<int32_t>(static_cast<uint32_t>(shown / 90));
    frame->compositionOffset = static_cast<int32_t>(shown / 90 - decoding / 90);
}

CFlvStream::JudgedCodec CFlvStream::JudgeCodec(CLogicData* input, int pos, const TagHeader& header, bool atEnd)
{
    const int kind = header.tagType == kTagVideo ? 0 : 1;
    const int codec = TagCodec(kind, input->GetByte(pos + kTagHeaderLength));
    if (codec == m_codec[kind]) {
        m_codecRun[kind] = std::min(m_codecRun[kind] + 1, kCodecSettled);
        return JudgedCodec::Taken;
    }
    if (m_codecRun[kind] < kCodecSettled) {
        m_codec[kind] = codec;
        m_codecRun[kind] = 1;
        return JudgedCodec::Taken;
    }
    // A stream keeps its codec: once a few tags agreed on it, another one
    // that the stream's next tag does not name too is a damaged byte, not a
    // second stream.
    uint32_t nextTime = 0;
    uint8_t nextFirst = 0;
    const int from = static_cast<int>(std::min<int64_t>(input->GetSize(), pos + TagFootprint(header.dataSize)));
    switch (FindNextTime(input, from, header.tagType, atEnd, &nextTime, &nextFirst)) {
    case NextTime::Waiting:
        return JudgedCodec::Waiting;
    case NextTime::Found:
        if (codec >= 0 && TagCodec(kind, nextFirst) == codec) {
            m_codec[kind] = codec;
            m_codecRun[kind] = 1;
            return JudgedCodec::Taken;
        }
        return JudgedCodec::Damaged;
    case NextTime::None:
        break;
    }
    return JudgedCodec::Damaged;
}

void CFlvStream::MarkLost(int kind, int64_t count)
{
    FrameRecord mark{};
    mark.frameType = kind == 0 ? FRAME_TYPE_VIDEO : FRAME_TYPE_AUDIO;
    mark.lostFrames = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(count, 1), INT32_MAX));
    mark.encodeType = m_encodeType[kind];
    mark.streamType = STREAM_TYPE_FLV;
    mark.subType = -1;
    mark.validity = FRAME_LOST_MARK;
    DeliverFrame(&mark, nullptr);
}

bool CFlvStream::IsTagHeader(CLogicData* input, int pos, TagHeader* out)
{
    const uint8_t* bytes = input->GetData(pos, kTagHeaderLength);
    if (bytes == nullptr || !IsTagType(bytes[0]))
        return false;
    BitReader br(bytes, kTagHeaderLength);
    const uint32_t type = br.Read(8);
    const uint32_t dataSize = br.Read(24);
    const uint32_t low = br.Read(24);
    const uint32_t extension = br.Read(8);
    const uint32_t streamId = br.Read(24);
    if (dataSize == 0 || streamId != 0)
        return false;
    out->tagType = static_cast<uint8_t>(type);
    out->dataSize = static_cast<int32_t>(dataSize);
    out->timestamp = extension << 24 | low;
    return true;
}

CFlvStream::TagFit CFlvStream::FitTag(CLogicData* input, int pos, const TagHeader& header, bool atEnd)
{
    const int64_t available = input->GetSize();
    const int64_t trailerPos = static_cast<int64_t>(pos) + kTagHeaderLength + header.dataSize;
    const int64_t next = trailerPos + kPreviousTagSizeLength;
    // A live capture may end right after its last tag, without the final
    // PreviousTagSize: the tag is whole all the same.
    if (atEnd && trailerPos <= available && next > available)
        return TagFit::Whole;
    if (next > available)
        return TagFit::Waiting;
    if (PreviousTagSizeAgrees(input, pos, header))
        return TagFit::Whole;
    // A wrong PreviousTagSize: the DataSize is believed only when it leads to
    // the next tag, or to the end of the stream.
    if (atEnd && next == available)
        return TagFit::Whole;
    if (next + kTagHeaderLength > available)
        return atEnd ? TagFit::NotATag : TagFit::Waiting;
    TagHeader following{};
    return IsTagHeader(input, static_cast<int>(next), &following) ? TagFit::Whole : TagFit::NotATag;
}

void CFlvStream::ReadFileHeader(CLogicData* input)
{
    // Fewer than five bytes are never consumed by a scan: the stream's first
    // bytes are still those at 0 when the flags come in.
    if (m_fileHeaderRead || input->GetSize() <= kFlvFlagsAt)
        return;
    m_fileHeaderRead = true;
    const uint8_t* head = input->GetData(0, kFlvFlagsAt + 1);
    if (head == nullptr || std::memcmp(head, kFlvSignature, sizeof kFlvSignature) != 0)
        return;
    if (head[kFlvFlagsAt] & kFlvFlagVideo)
        m_announced.videoPresent = 1;
    if (head[kFlvFlagsAt] & kFlvFlagAudio)
        m_announced.audioPresent = 1;
}

bool CFlvStream::GetAnnouncedStreams(LQAnnouncedStreams* out) const
{
    return AnswerAnnounced(m_announced, out);
}

int CFlvStream::Scan(CLogicData* input, IFrameCallBack* sink, bool atEnd)
{
    ReadFileHeader(input);
    m_pSink = sink;
    m_copies.Clear();
    BeginParse();
    const int size = input->GetSize();
    int pos = 0;
    // On flush: the first tag behind the last one delivered that the end of
    // the data cut; it stays in the input.
    int cutAt = -1;
    try {
        while (pos + kTagHeaderLength <= size) {
            TagHeader header{};
            if (!IsTagHeader(input, pos, &header)) {
                ++pos;
                m_strayBytes = m_anyTag;
                continue;
            }
            const TagFit fit = FitTag(input, pos, header, atEnd);
            if (fit == TagFit::Waiting && !atEnd) {
                EndParse();
                return input->SetIndex(pos);
            }
            if (fit != TagFit::Whole) {
                if (fit == TagFit::Waiting && cutAt < 0)
                    cutAt = pos;
                ++pos;
                continue;
            }
            if (m_strayBytes) {
                // Whose tags the bytes passed over held: each stream's clock
                // tells at its next tag.
                m_losses[0].Suspect();
                m_losses[1].Suspect();
                m_strayBytes = false;
            }
            m_anyTag = true;
            const int kind = header.tagType == kTagVideo ? 0 : header.tagType == kTagAudio ? 1 : -1;
            // A far time waits for the stream's next tag to be judged.
            NextTime next = NextTime::None;
            uint32_t nextTime = 0;
            if (kind >= 0 && Doubtful(kind, header.timestamp)) {
                next = FindNextTime(input, static_cast<int>(std::min<int64_t>(size, pos + TagFootprint(header.dataSize))),
                                    header.tagType, atEnd, &nextTime);
                if (next == NextTime::Waiting) {
                    EndParse();
                    return input->SetIndex(pos);
                }
            }
            if (kind >= 0) {
                const JudgedCodec judged = JudgeCodec(input, pos, header, atEnd);
                if (judged == JudgedCodec::Waiting) {
                    EndParse();
                    return input->SetIndex(pos);
                }
                if (judged == JudgedCodec::Damaged) {
                    // Its frame is lost: the stream's clock counts it at its
                    // next tag.
                    m_losses[kind].Suspect();
                    pos = static_cast<int>(std::min<int64_t>(size, pos + TagFootprint(header.dataSize)));
                    cutAt = -1;
                    continue;
                }
            }
            FrameRecord fr{};
            FrameExtRecord ext{};
            m_tagLost = false;
            if (!BuildFrame(input, pos, &fr, &ext)) {
                ++pos;
                continue;
            }
            FillFrameInfo(input, pos, &fr, &ext);
            const bool frame =
                (fr.frameType == FRAME_TYPE_VIDEO || fr.frameType == FRAME_TYPE_AUDIO) && fr.bodyLength > 0;
            if (kind >= 0 && m_tagLost) {
                // A payload damage made unreadable: the stream's clock tells
                // at its next tag whether a frame was lost.
                m_losses[kind].Suspect();
            }
            if (kind >= 0 && frame) {
                TakeTagTime(kind, header.timestamp, next, nextTime, &fr);
                fr.sequence = fr.frameType == FRAME_TYPE_VIDEO ? ++m_videoCount : ++m_audioCount;
                // Bodies are handed out as whole frames: both positions are
                // the tag's.
                input->SetFramePos(pos, pos);
                DeliverFrame(&fr, nullptr);
            }
            pos = static_cast<int>(std::min<int64_t>(size, pos + TagFootprint(header.dataSize)));
            cutAt = -1;
        }
    } catch (const std::bad_alloc&) {
        EndParse();
        input->SetIndex(pos);
        return LQ_OUT_OF_MEMORY;
    }
    EndParse();
    if (atEnd && cutAt < 0) {
        // Fewer than 11 bytes are left: a tag header the end cut, or bytes
        // that begin no tag.
        for (int p = pos; p < size && cutAt < 0; ++p)
            if (IsTagType(input->GetByte(p)))
                cutAt = p;
        if (cutAt < 0)
            pos = size;
    }
    return input->SetIndex(cutAt >= 0 ? cutAt : pos);
}

bool CFlvStream::BuildFrame(CLogicData* input, int pos, FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    m_assembly.clear();
    TagHeader header{};
    if (!IsTagHeader(input, pos, &header))
        return false;
    if (static_cast<int64_t>(pos) + kTagHeaderLength + header.dataSize > input->GetSize())
        return false;
    uint8_t* data = input->GetData(pos + kTagHeaderLength, header.dataSize);
    if (data == nullptr)
        return false;
    frame->streamType = STREAM_TYPE_FLV;
    switch (header.tagType) {
    case kTagVideo:
        frame->frameType = FRAME_TYPE_VIDEO;
        frame->deinterlace = 2;
        return ParseVideoTag(frame, data, header.dataSize, &header);
    case kTagAudio:
        frame->timestamp = static_cast<int32_t>(header.timestamp);
        frame->frameType = FRAME_TYPE_AUDIO;
        return ParseAudioTag(frame, data, header.dataSize, &header);
    default:
        frame->timestamp = static_cast<int32_t>(header.timestamp);
        frame->frameType = FRAME_TYPE_DATA;
        return ParseScriptTag(frame, data, header.dataSize, &header);
    }
}

void CFlvStream::FillFrameInfo(CLogicData* input, int pos, FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    TagHeader header{};
    if (!IsTagHeader(input, pos, &header))
        return;
    // The last tag of a capture that ended before its PreviousTagSize has no
    // trailer to check.
    const int64_t trailerPos = static_cast<int64_t>(pos) + kTagHeaderLength + header.dataSize;
    if (trailerPos + kPreviousTagSizeLength > input->GetSize())
        return;
    if (!PreviousTagSizeAgrees(input, pos, header))
        frame->validity = FRAME_LENGTH_UNKNOWN;
}

// ---------------------------------------------------------------- video

CESParser* CFlvStream::EsParser(size_t row)
{
    if (!m_esParsers[row])
        m_esParsers[row] = kVideoCodecs[row].make();
    return m_esParsers[row].get();
}

void CFlvStream::ReadPicture(CESParser* parser, FrameRecord* frame)
{
    parser->ParseFrame(frame->body, static_cast<uint32_t>(frame->bodyLength), frame);
    if (frame->rate == 0 && m_metadataRate != 0)
        frame->rate = m_metadataRate;
    m_keyInfo.ApplyKeyFrameInfo(frame);
}

bool CFlvStream::HandOutAssembly(FrameRecord* frame)
{
    uint8_t* copy = m_copies.Copy(m_assembly.data(), static_cast<int>(m_assembly.size()));
    if (copy == nullptr)
        return false;
    frame->body = copy;
    frame->frame = copy;
    frame->bodyLength = static_cast<int32_t>(m_assembly.size());
    frame->frameLength = frame->bodyLength;
    return true;
}

bool CFlvStream::ParseVideoTag(FrameRecord* frame, uint8_t* data, int size, const TagHeader* header)
{
    frame->encodeType = 0;
    const uint8_t kind = data[0] >> 4;
    size_t row = 0;
    const VideoCodecRow* codec = FindVideoCodec(data[0] & 0x0F, &row);
    if (kind == kVideoInfoFrame || codec == nullptr)
        return true;
    // The tag's kind first: a picture header the codec parser cannot read
    // (an MPEG-4 VOP without its VOL) must not leave an inter frame marked
    // as a key frame.
    frame->subType = SubTypeOfKind(kind);
    if (codec->avc) {
        ParseAvcVideo(frame, data, size, header);
        return true;
    }
    if (!HandOutInPlace(frame, data, size))
        return true;
    frame->timestamp = static_cast<int32_t>(header->timestamp);
    ReadPicture(EsParser(row), frame);
    frame->encodeType = codec->encodeType;
    return true;
}

void CFlvStream::ParseAvcVideo(FrameRecord* frame, const uint8_t* data, int size, const TagHeader* header)
{
    if (size < kAvcPacketHeaderLength)
        return;
    BitReader br(data + 1, kAvcPacketHeaderLength - 1);
    const uint32_t packetType = br.Read(8);
    const int32_t offset = SignExtend24(br.Read(24));
    int64_t timestamp = static_cast<int64_t>(header->timestamp) + offset;
    if (offset < 0) {
        ES_LOG(kParseVideoTag, "[%s:%d] tid:%d, Negative cts, previous timestamps might be wrong.\n");
    } else if (offset > kMaxCompositionOffsetMs) {
        ES_LOG(kParseVideoTag, "[%s:%d] tid:%d, Invalid timestamp\n");
        timestamp = header->timestamp;
    }
    // Milliseconds modulo 2^32, as the tag clock counts them.
    frame->timestamp = static_cast<int32_t>(static_cast<uint32_t>(timestamp));
    // The tag time is the decoding time: the offset is what presentation
    // adds to it (a negative one cannot be carried and counts 0).
    frame->compositionOffset = static_cast<int32_t>(timestamp - static_cast<int64_t>(header->timestamp));
    if (frame->compositionOffset < 0)
        frame->compositionOffset = 0;
    if (size == kAvcPacketHeaderLength)
        return;
    if (packetType == kAvcSequenceHeader) {
        ParseAvcConfig(data + kAvcPacketHeaderLength, size - kAvcPacketHeaderLength);
        frame->frameType = FRAME_TYPE_UNKNOWN;
        return;
    }
    frame->encodeType = ES_ENCODE_H264;
    if (!ConvertAvcPayload(frame, data + kAvcPacketHeaderLength, size - kAvcPacketHeaderLength))
        m_tagLost = true;
}

void CFlvStream::ParseAvcConfig(const uint8_t* record, int length)
{
    // configurationVersion, profile, compatibility, level, then
    // lengthSizeMinusOne in the low two bits.
    constexpr int kFixedPart = 5;
    if (length < kFixedPart)
        return;
    BitReader br(record, static_cast<size_t>(length));
    br.Skip(32);
    m_nalLengthSize = static_cast<int>(br.Read(8) & 3) + 1;
    // numOfSequenceParameterSets (5 bits), then numOfPictureParameterSets.
    const uint32_t countMasks[2] = {0x1F, 0xFF};
    bool whole = true;
    for (uint32_t mask : countMasks) {
        const uint32_t count = br.Read(8) & mask;
        for (uint32_t k = 0; k < count && whole; ++k) {
            const uint32_t unitLength = br.Read(16);
            const uint64_t at = br.BitsRead() / 8;
            whole = !br.Exhausted() && unitLength > 0 && at + unitLength <= static_cast<uint64_t>(length);
            if (whole) {
                KeepParameterSet(record + at, static_cast<int>(unitLength));
                br.Skip(static_cast<uint64_t>(unitLength) * 8);
            }
        }
    }
    RebuildParameterSets();
}

void CFlvStream::KeepParameterSet(const uint8_t* nal, int length)
{
    const uint8_t nalType = nal[0] & 0x1F;
    uint32_t id = 0;
    if (length < 2 || !IsParameterSetType(nalType) || !ParameterSetId(nal, length, &id))
        return;
    // A set replaces the one of its kind and id, as it does in a decoder, so
    // repeated sequence headers do not pile up in front of every key frame.
    m_parameterSets.erase(std::remove_if(m_parameterSets.begin(), m_parameterSets.end(),
                                         [&](const ParameterSet& s) { return s.nalType == nalType && s.id == id; }),
                          m_parameterSets.end());
    m_parameterSets.push_back(ParameterSet{nalType, id, std::vector<uint8_t>(nal, nal + length)});
}

void CFlvStream::RebuildParameterSets()
{
    m_parameterBytes.clear();
    for (const ParameterSet& s : m_parameterSets) {
        m_parameterBytes.insert(m_parameterBytes.end(), std::begin(kStartCode), std::end(kStartCode));
        m_parameterBytes.insert(m_parameterBytes.end(), s.nal.begin(), s.nal.end());
    }
}

bool CFlvStream::AssembleAvc(const uint8_t* nalData, int length, bool keyFrame, std::vector<uint8_t>* out) const
{
    out->clear();
    switch (FormOf(nalData, length, m_nalLengthSize)) {
    case AvcForm::StartCodes:
        out->assign(nalData, nalData + length);
        return true;
    case AvcForm::LengthPrefixed: {
        bool units = false;
        bool ownParameterSets = false;
        ForEachLengthPrefixedUnit(nalData, length, m_nalLengthSize, [&](const uint8_t* unit, int) {
            units = true;
            ownParameterSets = ownParameterSets || IsParameterSetType(unit[0] & 0x1F);
        });
        if (!units)
            return false;
        if (keyFrame && !ownParameterSets)
            *out = m_parameterBytes;
        ForEachLengthPrefixedUnit(nalData, length, m_nalLengthSize, [&](const uint8_t* unit, int unitLength) {
            out->insert(out->end(), std::begin(kStartCode), std::end(kStartCode));
            out->insert(out->end(), unit, unit + unitLength);
        });
        return true;
    }
    case AvcForm::Unknown:
        break;
    }
    return false;
}

bool CFlvStream::ConvertAvcPayload(FrameRecord* frame, const uint8_t* nalData, int length)
{
    if (!AssembleAvc(nalData, length, frame->subType == FRAME_SUBTYPE_I, &m_assembly))
        return false;
    if (!HandOutAssembly(frame))
        return false;
    ReadPicture(EsParser(AvcRow()), frame);
    return true;
}

bool CFlvStream::RebuildTagFrame(const uint8_t* tag, int length, FrameRecord* frame, FrameCopyList* copies) const
{
    if (tag == nullptr || frame == nullptr || copies == nullptr || length < kTagHeaderLength + 1)
        return false;
    BitReader br(tag, kTagHeaderLength);
    const uint32_t tagType = br.Read(8);
    const int64_t dataSize = br.Read(24);
    if (dataSize < 1 || kTagHeaderLength + dataSize > length)
        return false;
    const uint8_t* data = tag + kTagHeaderLength;
    const int size = static_cast<int>(dataSize);
    std::vector<uint8_t> bytes;
    if (tagType == kTagVideo && frame->frameType == FRAME_TYPE_VIDEO && frame->encodeType == ES_ENCODE_H264 &&
        (data[0] & 0x0F) == kAvcCodecId) {
        if (size <= kAvcPacketHeaderLength ||
            !AssembleAvc(data + kAvcPacketHeaderLength, size - kAvcPacketHeaderLength,
                         frame->subType == FRAME_SUBTYPE_I, &bytes))
            return false;
    } else if (tagType == kTagAudio && frame->frameType == FRAME_TYPE_AUDIO && frame->encodeType == Media::Audio::kAac &&
               (data[0] >> 4) == kAacSoundFormat) {
        uint8_t header[7];
        if (size <= 2 || data[1] == kAacSequenceHeader ||
            WriteAdtsHeader(m_audioConfig.data(), static_cast<int>(m_audioConfig.size()), size - 2, header) != 0)
            return false;
        bytes.assign(std::begin(header), std::end(header));
        bytes.insert(bytes.end(), data + 2, data + size);
    } else if ((tagType == kTagVideo && frame->frameType == FRAME_TYPE_VIDEO) ||
               (tagType == kTagAudio && frame->frameType == FRAME_TYPE_AUDIO)) {
        // Handed out in place behind the codec byte: the indexed length of it.
        if (frame->frameLength <= 0 || frame->frameLength > size - 1)
            return false;
        bytes.assign(data + 1, data + 1 + frame->frameLength);
    } else {
        return false;
    }
    uint8_t* copy = copies->Copy(bytes.data(), static_cast<int>(bytes.size()));
    if (copy == nullptr)
        return false;
    frame->body = copy;
    frame->frame = copy;
    frame->bodyLength = static_cast<int32_t>(bytes.size());
    frame->frameLength = frame->bodyLength;
    return true;
}

// ---------------------------------------------------------------- audio

bool CFlvStream::ParseAudioTag(FrameRecord* frame, uint8_t* data, int size, const TagHeader* /*header*/)
{
    frame->frameType = FRAME_TYPE_AUDIO;
    BitReader br(data, static_cast<size_t>(size));
    const uint32_t format = br.Read(4);
    const uint32_t rate = br.Read(2);
    const uint32_t sixteenBits = br.Read(1);
    const uint32_t stereo = br.Read(1);
    frame->samplespersec = kSoundRates[rate];
    frame->bitspersample = sixteenBits ? 16 : 8;
    frame->channels = stereo ? 2 : 1;
    const SoundFormatRow* row = FindSoundFormat(format);
    frame->encodeType = row == nullptr ? 0 : sixteenBits ? row->encodeType16Bit : row->encodeType8Bit;
    const SoundKind kind = row == nullptr ? SoundKind::Plain : row->kind;
    if (kind == SoundKind::Aac) {
        ParseAacAudio(frame, data, size);
        return true;
    }
    if (!HandOutInPlace(frame, data, size))
        return true;
    if (kind == SoundKind::G711) {
        frame->samplespersec = kG711Rate;
        frame->bitspersample = kG711Bits;
        frame->channels = 1;
    } else if (kind == SoundKind::MpegAudio) {
        // The tag header cannot name 48 kHz or 8 kHz (MP3 at 48 kHz goes out
        // marked 44 kHz): the frame header knows.
        AudioFrameInfo info{};
        ParseMpegAudioFrame(frame->body, static_cast<uint32_t>(frame->bodyLength), &info);
        if (info.sampleRate > 0) {
            frame->samplespersec = info.sampleRate;
            frame->channels = info.channels;
        }
    }
    return true;
}

void CFlvStream::ParseAacAudio(FrameRecord* frame, const uint8_t* data, int size)
{
    if (size < 2)
        return;
    if (data[1] == kAacSequenceHeader) {
        // The AudioSpecificConfig; ADTS takes its first two bytes.
        if (size - 2 >= 2) {
            m_audioConfig.assign(data + 2, data + size);
            AnnounceAacConfig(data[2], data[3]);
        }
        return;
    }
    const int rawLength = size - 2;
    if (rawLength <= 0 || SetAdtsHeader(rawLength) != 0)
        return;
    m_assembly.assign(std::begin(m_adtsHeader), std::end(m_adtsHeader));
    m_assembly.insert(m_assembly.end(), data + 2, data + size);
    if (!HandOutAssembly(frame))
        return;
    AudioFrameInfo info{};
    ParseAdtsFrame(frame->body, static_cast<uint32_t>(frame->bodyLength), &info);
    if (info.status == AUDIO_FRAME_FOUND) {
        frame->samplespersec = info.sampleRate;
        frame->channels = info.channels;
    }
}

void CFlvStream::AnnounceAacConfig(uint8_t first, uint8_t second)
{
    // AAC LC's configuration names the rate and the channels the frames'
    // ADTS headers will carry: a writer can describe the audio ahead of its
    // first frame. (Other object types leave the rate to the frames.)
    const uint32_t objectType = first >> 3;
    const uint32_t rate = Codec::AacSampleRate(((first & 0x07u) << 1) | (second >> 7));
    const uint32_t configuration = (second >> 3) & 0x0Fu;
    if (objectType != 2 || rate == 0 || configuration == 0 || configuration > 7)
        return;
    m_announced.audioPresent = 1;
    m_announced.audioEncodeType = Media::Audio::kAac;
    m_announced.audioSamplesPerSec = static_cast<int32_t>(rate);
    m_announced.audioChannels = static_cast<int32_t>(configuration == 7 ? 8 : configuration);
}

int CFlvStream::SetAdtsHeader(int rawLength)
{
    return WriteAdtsHeader(m_audioConfig.data(), static_cast<int>(m_audioConfig.size()), rawLength, m_adtsHeader);
}

// ---------------------------------------------------------------- script

bool CFlvStream::ParseScriptTag(FrameRecord* frame, uint8_t* data, int size, const TagHeader* /*header*/)
{
    frame->body = data;
    frame->frame = data;
    frame->bodyLength = size;
    frame->frameLength = size;
    double value = 0;
    // A value that is no rate (not finite, negative, absurd) would not
    // convert to an integer at all.
    if (MetadataNumber(data, size, "framerate", &value) && std::isfinite(value) && value >= 0 &&
        value < kMaxMetadataRate)
        m_metadataRate = static_cast<int32_t>(value);
    if (MetadataNumber(data, size, "videocodecid", &value) && IsCodecId(value)) {
        size_t row = 0;
        const VideoCodecRow* codec = FindVideoCodec(static_cast<uint8_t>(value), &row);
        m_announced.videoPresent = 1;
        m_announced.videoEncodeType = codec != nullptr ? codec->encodeType : 0;
    }
    if (MetadataNumber(data, size, "audiocodecid", &value) && IsCodecId(value)) {
        const SoundFormatRow* sound = FindSoundFormat(static_cast<uint32_t>(value));
        m_announced.audioPresent = 1;
        // PCM's encode type follows the sample width each tag states.
        m_announced.audioEncodeType =
            sound != nullptr && sound->encodeType8Bit == sound->encodeType16Bit ? sound->encodeType16Bit : 0;
    }
    return true;
}

}  // namespace Lindqual
}  // namespace Tavemo
