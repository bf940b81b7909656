/*
 * Parses a stream of audio frames and fixed 1040-byte video pieces, each behind a 16-byte header.
 * A video piece carries just a stretch of an MPEG-4 stream, so the bodies of pieces whose length
 * and sequence held are appended to m_joined and run through a second parser, m_mpeg4. That parser
 * gets this object as its sink, so OnFrame sees both pieces and finished pictures and tells them
 * apart by streamType. Audio frames and finished pictures go on to m_pSink; m_state decides
 * whether pieces are dropped, joined while waiting for a key picture, or joined and delivered.
 */
#include "StreamAnalzyer/CHBStream.h"

#include <ctime>

#include "ESParse/ESParser.h"
#include "LQHelpers.h"
#include "StreamAnalzyer/QXOldFormat.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr uint32_t kAudioHead = 0x1F0;
constexpr uint32_t kVideoHead = 0x1F2;

constexpr int kHeaderLength = 16;
constexpr int kPieceLength = 1024;
constexpr int kVideoFrameLength = kHeaderLength + kPieceLength;

// A piece that breaks the sequence of the pieces before it.
constexpr int32_t kValiditySequenceBreak = 7;

// Joined bytes that have not formed an MPEG-4 frame by this size are not an
// MPEG-4 stream: the joining starts again.
constexpr int kMaxJoined = 4 * 1024 * 1024;

}  // namespace

int CHBStream::GetStreamType()
{
    return STREAM_TYPE_HB;
}

bool CHBStream::IsFrameHead(uint32_t code)
{
    if (code != kAudioHead && code != kVideoHead) {
        return false;
    }
    // BuildFrame is not given the code, so it is kept here for the choice between audio and video.
    m_headCode = code;
    return true;
}

bool CHBStream::IsFrameEnd(uint32_t code)
{
    return code == kAudioHead || code == kVideoHead || code == 0xFFFFFFFFu;
}

void CHBStream::BeginParse()
{
    m_copies.Clear();
}

void CHBStream::Reset()
{
    // Unlike RestartJoining, a reset lets pictures out at once, without waiting for a key picture.
    m_state = JOIN_RUNNING;
    m_copies.Clear();
    m_joined.Clear();
}

bool CHBStream::BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    return m_headCode == kAudioHead ? BuildAudioFrame(input, start, frame) : BuildVideoFrame(input, start, frame);
}

bool CHBStream::BuildAudioFrame(CLogicData* input, int start, FrameRecord* frame)
{
    const uint8_t* header = BytesAt(input, start, kHeaderLength);
    if (header == nullptr) {
        return false;
    }
    const int payload = header[6] | (header[7] << 8);
    // Four bytes past the frame are required so that FillFrameInfo can read the next code: size
    // bytes 0x40 0x01 give a payload of 320, a frame of 336 and a need for 340 bytes.
    uint8_t* bytes = BytesAt(input, start, static_cast<int64_t>(payload) + kHeaderLength + 4);
    if (bytes == nullptr) {
        return false;
    }
    frame->frameType = FRAME_TYPE_AUDIO;
    frame->streamType = STREAM_TYPE_HB;
    FillQXAudioFields(frame, header[4], header[5]);
    frame->frameLength = payload + kHeaderLength;
    frame->bodyLength = payload;
    frame->frame = bytes;
    frame->body = bytes + kHeaderLength;
    return true;
}

bool CHBStream::BuildVideoFrame(CLogicData* input, int start, FrameRecord* frame)
{
    uint8_t* bytes = BytesAt(input, start, kVideoFrameLength + 4);
    if (bytes == nullptr) {
        return false;
    }
    frame->frameType = FRAME_TYPE_VIDEO;
    frame->streamType = STREAM_TYPE_HB;
    frame->encodeType = ES_ENCODE_MPEG4;
    frame->frameLength = kVideoFrameLength;
    frame->bodyLength = kPieceLength;
    frame->frame = bytes;
    frame->body = bytes + kHeaderLength;
    frame->deinterlace = 2;
    frame->rate = bytes[5] >> 3;
    const uint32_t size = bytes[6] | (bytes[7] << 8);  // bits 3..8 width / 16, 9..15 height / 16
    // Bytes 0xB0 0x24 make 0x24B0: bits 3 to 8 hold 22, a width of 352, and the bits from 9 up
    // hold 18, a height of 288.
    frame->width = static_cast<int32_t>((size >> 3) & 0x3F) * 16;
    frame->height = static_cast<int32_t>(size >> 9) * 16;
    frame->sequence = static_cast<int32_t>(bytes[12] | (bytes[13] << 8) | (bytes[14] << 16) |
                                           (static_cast<uint32_t>(bytes[15]) << 24));
    // Seconds since 1970, big-endian; the recorder's clock is UTC, the
    // timestamp the same fields read as local time.
    const int64_t seconds = (static_cast<int64_t>(bytes[8]) << 24) | (bytes[9] << 16) | (bytes[10] << 8) | bytes[11];
    std::tm t{};
    if (GmTime64(seconds, &t)) {
        frame->year = t.tm_year + 1900;
        frame->month = t.tm_mon + 1;
        frame->day = t.tm_mday;
        frame->hour = t.tm_hour;
        frame->minute = t.tm_min;
        frame->second = t.tm_sec;
        t.tm_isdst = -1;
        frame->timestamp = static_cast<int32_t>(MakeTime64(&t));
    }
    if (m_havePrevious && (frame->width != m_previous.width || frame->height != m_previous.height ||
                           frame->rate != m_previous.rate)) {
        RestartJoining();
    }
    m_previous = *frame;
    m_havePrevious = true;
    return true;
}

// The next piece that passes the length check sets the sequence count afresh, and JoinPiece drops
// it because of JOIN_IDLE; joining resumes with the piece after it.
void CHBStream::RestartJoining()
{
    m_expectedValid = false;
    m_state = JOIN_IDLE;
}

void CHBStream::FillFrameInfo(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    // The length is checked before the sequence number is used, so a head code that merely occurs
    // inside other data cannot upset the count.
    if (!IsFrameEndAt(input, start + frame->frameLength)) {
        RestartJoining();
        RecutAtNextEnd(input, start, frame);
        return;
    }
    if (frame->frameType != FRAME_TYPE_VIDEO) {
        return;
    }
    if (!m_expectedValid) {
        m_expectedValid = true;
        m_expectedSequence = frame->sequence;
        m_joined.Clear();
        return;
    }
    // m_expectedSequence holds the number seen last, not the next one; the unsigned addition lets
    // 2147483647 be followed by -2147483648.
    if (frame->sequence != static_cast<int32_t>(static_cast<uint32_t>(m_expectedSequence) + 1)) {
        // Pieces are missing: what is being joined cannot be completed. The
        // count goes on from this piece.
        frame->validity = kValiditySequenceBreak;
        // For pieces 5, 6, 9, 10, 11 the mark keeps 9 out of the joining, 10 is dropped while the
        // state moves to JOIN_WAIT_KEY, and 11 is the first one joined again.
        m_state = JOIN_IDLE;
    }
    m_expectedSequence = frame->sequence;
}

int CHBStream::DeliverFrame(FrameRecord* frame, FrameExtRecord* ext)
{
    return OnFrame(frame, ext);
}

int CHBStream::OnFrame(FrameRecord* frame, FrameExtRecord* ext)
{
    if (frame == nullptr) {
        return 0;
    }
    if (frame->streamType == STREAM_TYPE_MPEG4) {
        OnMpeg4Frame(frame, ext);
        return 0;
    }
    if (frame->streamType != STREAM_TYPE_HB || frame->validity != FRAME_VALID) {
        return 0;
    }
    if (frame->frameType == FRAME_TYPE_AUDIO) {
        frame->sequence = m_audioCount++;
        return m_pSink != nullptr ? m_pSink->OnFrame(frame, nullptr) : 0;
    }
    if (frame->frameType == FRAME_TYPE_VIDEO) {
        JoinPiece(frame);
    }
    return 0;
}

void CHBStream::JoinPiece(const FrameRecord* piece)
{
    if (m_state == JOIN_IDLE) {
        // The stream may be anywhere inside a frame: joining starts behind
        // this piece.
        m_state = JOIN_WAIT_KEY;
        m_joined.Clear();
        return;
    }
    if (m_joined.GetSize() > kMaxJoined || m_joined.InputData(piece->body, piece->bodyLength) != 0) {
        m_joined.Clear();
        RestartJoining();
        return;
    }
    m_dropJoined = false;
    // Pictures come back through OnFrame during this call, while m_mpeg4 is still reading
    // m_joined.
    m_mpeg4.ParseData(&m_joined, this);
    if (m_dropJoined) {
        m_joined.Clear();
    }
}

void CHBStream::OnMpeg4Frame(FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    if (frame->frameType != FRAME_TYPE_VIDEO) {
        return;
    }
    if (m_state == JOIN_WAIT_KEY) {
        if (frame->subType != FRAME_SUBTYPE_I) {
            return;
        }
        m_state = JOIN_RUNNING;
    }
    if (m_state != JOIN_RUNNING) {
        return;
    }
    // The joined bytes move with the next piece: the frame leaves as a copy.
    uint8_t* copy = m_copies.Copy(frame->frame, frame->frameLength);
    if (copy == nullptr) {
        m_copies.Clear();
        // Clearing m_joined here would pull the bytes from under the running parser, so JoinPiece
        // does it once ParseData has returned.
        m_dropJoined = true;
        m_state = JOIN_WAIT_KEY;
        return;
    }
    // The body keeps its offset within the frame, which needs the old frame pointer and so must be
    // worked out before that is replaced.
    frame->body = copy + (frame->body - frame->frame);
    frame->frame = copy;
    frame->streamType = STREAM_TYPE_HB;
    frame->rate = m_previous.rate;
    if (m_pSink != nullptr) {
        m_pSink->OnFrame(frame, nullptr);
    }
}

}  // namespace Lindqual
}  // namespace Tavemo
