#include "StreamAnalzyer/CNewStream.h"

#include "ESParse/ESParser.h"
#include "ESParse/H264ESParser.h"
#include "LQErrorCode.h"
#include "StreamAnalzyer/QXOldFormat.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr uint32_t kAudioHead = 0x1F0;
constexpr uint32_t kDataHead = 0x1F1;
// Later recorders put a small data chunk (16 header bytes, then its payload)
// behind this word.
constexpr uint32_t kChunkHead = 0x1F9;
constexpr int kChunkHeaderLength = 16;
constexpr uint32_t kVideoHeadFirst = 0x1FA;
constexpr uint32_t kVideoHeadLast = 0x1FD;

constexpr int kAudioHeaderLength = 8;
// A data frame is cut only once this many bytes are buffered behind its head.
constexpr int kDataMinimum = 17;

// Header length of a data frame by its kind byte (1..7); other kinds have none.
int DataHeaderLength(int kind)
{
    static const int kLengths[8] = {0, 12, 12, 0, 17, 16, 17, 12};
    return (kind >= 1 && kind <= 7) ? kLengths[kind] : 0;
}

bool IsVideoHead(uint32_t code)
{
    return code >= kVideoHeadFirst && code <= kVideoHeadLast;
}

bool IsHeadWord(uint32_t code)
{
    return code == kAudioHead || code == kDataHead || code == kChunkHead || IsVideoHead(code);
}

// A video header with a width but no height describes no picture: such
// frames are dropped on delivery.
bool IsNoPicture(const FrameRecord& frame)
{
    return frame.width != 0 && frame.height == 0;
}

// 0x1FA and 0x1FC are the first head word of each codec pair.
bool IsFirstOfPair(uint32_t head)
{
    return head == 0x1FA || head == 0x1FC;
}

// Standard-definition sizes at which the recorders mean "progressive" by an
// interlace code of 0.
bool IsStandardSize(int width, int height)
{
    return (width == 704 || width == 352) && (height == 576 || height == 480);
}

}  // namespace

CNewStream::CNewStream(int32_t variant) : m_variant(variant) {}

int CNewStream::GetStreamType()
{
    return STREAM_TYPE_NEW;
}

bool CNewStream::IsFrameHead(uint32_t code)
{
    if (!IsHeadWord(code)) {
        return false;
    }
    m_headCode = code;
    return true;
}

bool CNewStream::IsFrameEnd(uint32_t code)
{
    return IsHeadWord(code) || code == 0xFFFFFFFFu;
}

CNewStream::VideoHeader CNewStream::HeaderOf(uint32_t head) const
{
    const bool first = IsFirstOfPair(head);
    switch (m_variant) {
    case STREAM_TYPE_NEW_VARIANT_A:
        return first ? VideoHeader{16, true} : VideoHeader{8, false};
    case STREAM_TYPE_NEW_VARIANT_B:
        return first ? VideoHeader{12, false} : VideoHeader{20, true};
    default:
        return first ? VideoHeader{8, false} : VideoHeader{16, true};
    }
}

bool CNewStream::BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    if (m_headCode == kAudioHead) {
        return BuildAudioFrame(input, start, frame);
    }
    if (m_headCode == kDataHead || m_headCode == kChunkHead) {
        return BuildDataFrame(input, start, frame);
    }
    if (m_headCode == kVideoHeadFirst) {
        const int audio = AudioChunkAt(input, start);
        if (audio < 0) {
            return false;
        }
        if (audio > 0) {
            return BuildAudioFrame(input, start, frame);
        }
    }
    return BuildVideoFrame(input, start, frame);
}

void CNewStream::SetDate(FrameRecord* frame, const LQDateTime& date) const
{
    frame->year = date.year;
    frame->month = date.month;
    frame->day = date.day;
    frame->hour = date.hour;
    frame->minute = date.minute;
    frame->second = date.second;
}

bool CNewStream::BuildAudioFrame(CLogicData* input, int start, FrameRecord* frame)
{
    const uint8_t* header = BytesAt(input, start, kAudioHeaderLength);
    if (header == nullptr) {
        return false;
    }
    const int payload = header[6] | (header[7] << 8);
    // The next head must be there too, except at the end of the stream.
    uint8_t* bytes = BytesAt(input, start, static_cast<int64_t>(payload) + kAudioHeaderLength + (m_final ? 0 : 4));
    if (bytes == nullptr) {
        return false;
    }
    frame->frameType = FRAME_TYPE_AUDIO;
    frame->streamType = STREAM_TYPE_NEW;
    FillQXAudioFields(frame, header[4], header[5]);
    frame->frameLength = payload + kAudioHeaderLength;
    frame->bodyLength = payload;
    frame->frame = bytes;
    frame->body = bytes + kAudioHeaderLength;
    SetDate(frame, m_keyDate);
    return true;
}

bool CNewStream::BuildDataFrame(CLogicData* input, int start, FrameRecord* frame)
{
    const uint8_t* header = BytesAt(input, start, kDataMinimum);
    if (header == nullptr) {
        return false;
    }
    const int headerLength = m_headCode == kChunkHead ? kChunkHeaderLength : DataHeaderLength(header[4]);
    // The frame runs to the next frame head.
    if (!FindFrameEnd(input, start, frame)) {
        return false;
    }
    frame->frameType = FRAME_TYPE_DATA;
    frame->streamType = STREAM_TYPE_NEW;
    frame->frame = input->GetData(start, frame->frameLength);
    if (frame->frame == nullptr) {
        return false;
    }
    if (frame->frameLength < headerLength) {
        // The next head comes before the header ends: no body to speak of.
        frame->validity = FRAME_LENGTH_UNKNOWN;
        frame->body = frame->frame;
        frame->bodyLength = frame->frameLength;
        return true;
    }
    frame->body = frame->frame + headerLength;
    frame->bodyLength = frame->frameLength - headerLength;
    return true;
}

int CNewStream::AudioChunkAt(CLogicData* input, int start)
{
    const VideoHeader video = HeaderOf(kVideoHeadFirst);
    const uint8_t* h = BytesAt(input, start, video.length > kAudioHeaderLength ? video.length : kAudioHeaderLength);
    if (h == nullptr) {
        return -1;
    }
    const int64_t audioEnd = static_cast<int64_t>(start) + kAudioHeaderLength + (h[6] | (h[7] << 8));
    const int lengthAt = video.length <= 12 ? 4 : 12;
    const int64_t videoEnd =
        static_cast<int64_t>(start) + video.length + (h[lengthAt] | (h[lengthAt + 1] << 8) | (h[lengthAt + 2] << 16));
    // A key picture is never 0 pixels high, and no picture's payload holds a
    // frame head: a picture that would run past the head where the audio
    // reading ends cannot be one.
    const bool noPicture = (video.key && h[7] == 0) || videoEnd > audioEnd;
    if (!noPicture) {
        return 0;
    }
    if (m_final && audioEnd == input->GetSize()) {
        return 1;
    }
    uint32_t word = 0;
    if (!ReadBE32(input, audioEnd, &word)) {
        return m_final ? 0 : -1;
    }
    return IsHeadWord(word) ? 1 : 0;
}

bool CNewStream::BuildVideoFrame(CLogicData* input, int start, FrameRecord* frame)
{
    const VideoHeader header = HeaderOf(m_headCode);
    uint8_t* h = BytesAt(input, start, header.length);
    if (h == nullptr) {
        return false;
    }
    // The length field's top byte carries nothing: clear it so that the
    // field reads as 24 bits.
    const int lengthAt = header.length <= 12 ? 4 : 12;
    h[lengthAt + 3] = 0;
    const int payload = h[lengthAt] | (h[lengthAt + 1] << 8) | (h[lengthAt + 2] << 16);

    frame->frameType = FRAME_TYPE_VIDEO;
    frame->streamType = STREAM_TYPE_NEW;
    if (!header.key) {
        frame->subType = FRAME_SUBTYPE_P;
        SetDate(frame, m_keyDate);
    } else {
        frame->subType = FRAME_SUBTYPE_I;
        frame->width = h[6] * 8;
        frame->height = h[7] * 8;
        frame->rate = h[5] & 0x1F;
        frame->deinterlace = h[5] >> 5;
        if (frame->deinterlace == 0 && !IsStandardSize(frame->width, frame->height)) {
            frame->deinterlace = 2;
        }
        const bool firstCodec = m_headCode == 0x1FA || m_headCode == 0x1FB;
        frame->encodeType = firstCodec ? ES_ENCODE_MPEG4 : ES_ENCODE_H264;
        if (!IsNoPicture(*frame)) {
            m_keyCodec = frame->encodeType;
        }
        if (frame->encodeType == ES_ENCODE_H264 && (h[4] & 0x0F) == 2) {
            frame->deinterlace = 1;  // field-coded
        }
        uint32_t packed = 0;
        ReadLE32(input, static_cast<int64_t>(start) + 8, &packed);
        LQDateTime date = UnpackQxTime(packed);
        if (header.length == 16) {
            // Recorders of this generation wrote their year with two known
            // offsets; they never recorded past 2019.
            if (date.year > 2049) {
                date.year -= 42;
            }
            if (date.year > 2019) {
                date.year -= 16;
            }
        }
        if (!IsNoPicture(*frame)) {
            m_keyDate = date;
        }
        SetDate(frame, date);
    }

    if (payload > kMaxOldFrameLength) {
        // A length no recorder of this format wrote: the header is damaged,
        // and the frame ends at the next head.
        RecutAtNextEnd(input, start, frame);
        return true;
    }
    uint8_t* bytes = BytesAt(input, start, static_cast<int64_t>(payload) + header.length + (m_final ? 0 : 4));
    if (bytes == nullptr) {
        return false;
    }
    frame->frameLength = payload + header.length;
    frame->bodyLength = payload;
    frame->frame = bytes;
    frame->body = bytes + header.length;
    const int headCodec = (m_headCode == 0x1FA || m_headCode == 0x1FB) ? ES_ENCODE_MPEG4 : ES_ENCODE_H264;
    if (!header.key && m_keyCodec != 0 && headCodec != m_keyCodec) {
        // Not a picture of this stream: handed on as data, so that it never
        // breaks the pictures around it.
        frame->frameType = FRAME_TYPE_DATA;
        frame->subType = 0;
        return true;
    }
    if (header.key && IsNoPicture(*frame)) {
        // The pictures that follow keep the last real key picture's fields.
        return true;
    }
    if (header.key) {
        m_keyStatedRate = Codec::FrameRate();
        if (frame->rate == 0 && frame->encodeType == ES_ENCODE_H264) {
            // A header without a rate leaves it to the stream: the VUI
            // timing of the key picture's parameter set, kept as its
            // fraction for the pictures up to the next key picture.
            CH264ESParser parser;
            FrameRecord stated{};
            parser.ParseFrame(frame->body, static_cast<uint32_t>(frame->bodyLength), &stated);
            m_keyStatedRate = Codec::MakeFrameRate(stated.ratevalue, stated.ratedenominator);
            frame->rate = stated.rate;
        }
    }
    ApplyKeyFrameInfo(frame);
    if (m_keyStatedRate.Known()) {
        frame->ratevalue = static_cast<uint16_t>(m_keyStatedRate.num);
        frame->ratedenominator = static_cast<uint16_t>(m_keyStatedRate.den);
    }
    return true;
}

int CNewStream::Flush(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    // The end of the stream ends the last frame: no head follows it.
    input->ApplyConsumed();
    m_final = true;
    ParseData(input, sink);
    m_final = false;
    return LQ_SUCCESS;
}

void CNewStream::FillFrameInfo(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    if (m_final && start + frame->frameLength == input->GetSize()) {
        return;
    }
    if (!IsFrameEndAt(input, start + frame->frameLength)) {
        RecutAtNextEnd(input, start, frame);
    }
}

int CNewStream::DeliverFrame(FrameRecord* frame, FrameExtRecord* ext)
{
    if (frame->frameType == FRAME_TYPE_VIDEO) {
        if (IsNoPicture(*frame)) {
            return 0;
        }
        if (frame->width != 0) {
            frame->sequence = ++m_helperValue1;
        }
    } else if (frame->frameType == FRAME_TYPE_AUDIO) {
        frame->sequence = ++m_helperValue2;
    } else if (frame->frameType == FRAME_TYPE_DATA) {
        frame->sequence = ++m_dataCount;
    }
    return CCheckedParseBase::DeliverFrame(frame, ext);
}

}  // namespace Lindqual
}  // namespace Tavemo
