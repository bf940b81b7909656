#include "StreamAnalzyer/VendorStream/CH3cStream.h"

#include <new>

#include "CLogicData.h"
#include "StreamTypeCode.h"
#include "LQErrorCode.h"

namespace Tavemo {
namespace Lindqual {

CH3cStream::CH3cStream()
{
    m_collected.reserve(0x4000);
}

int CH3cStream::GetStreamType()
{
    return STREAM_TYPE_H3C;
}

bool CH3cStream::IsFrameHead(uint32_t code)
{
    return code == 0x57130000u;
}

bool CH3cStream::IsFrameEnd(uint32_t code)
{
    return code == 0x58130000u;
}

void CH3cStream::BeginParse()
{
    m_copies.Clear();
}

bool CH3cStream::BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord*)
{
    const uint8_t* h = input->GetData(start, 24);
    if (h == nullptr) {
        return false;
    }
    const int length = h[18] | (h[19] << 8);
    const int kind = h[17];
    const bool last = (h[12] & 0x80) != 0;
    uint8_t* bytes = input->GetData(start, 24 + length);
    if (bytes == nullptr) {
        return false;
    }
    m_lastPiece = last;
    frame->streamType = STREAM_TYPE_H3C;
    frame->frame = bytes;
    frame->frameLength = 24 + length;
    frame->body = bytes + 24;
    frame->bodyLength = length;
    if (kind == 0) {
        frame->frameType = FRAME_TYPE_AUDIO;
    } else if (kind == 6) {
        frame->frameType = FRAME_TYPE_VIDEO;
        frame->encodeType = Media::Video::kH264Alt2;
        frame->deinterlace = 2;
    }
    return true;
}

int CH3cStream::DeliverFrame(FrameRecord* frame, FrameExtRecord*)
{
    if (frame->frameType == FRAME_TYPE_AUDIO) {
        frame->frame = frame->body;
        frame->frameLength = frame->bodyLength;
        frame->bitspersample = 16;
        frame->channels = 1;
        frame->samplespersec = 8000;
        frame->sequence = m_audioCount++;
        return CStreamParseBase::DeliverFrame(frame, nullptr);
    }
    if (frame->frameType != FRAME_TYPE_VIDEO) {
        return 0;
    }
    if (!m_h264) {
        m_h264.reset(new (std::nothrow) CH264ESParser());
        if (!m_h264) {
            return LQ_OUT_OF_MEMORY;
        }
    }
    if (frame->validity == FRAME_VALID && frame->body != nullptr && frame->bodyLength > 0) {
        if (m_collected.size() + static_cast<size_t>(frame->bodyLength) > kMaxCollected) {
            m_collected.clear();  // no last piece came: not one frame
        }
        m_collected.insert(m_collected.end(), frame->body, frame->body + frame->bodyLength);
    }
    if (!m_lastPiece) {
        return 0;
    }
    const int size = static_cast<int>(m_collected.size());
    uint8_t* copy = size > 0 ? m_copies.Copy(m_collected.data(), size) : nullptr;
    m_collected.clear();
    if (copy == nullptr) {
        return size > 0 ? LQ_OUT_OF_MEMORY : LQ_SUCCESS;
    }
    frame->frame = copy;
    frame->body = copy;
    frame->frameLength = size;
    frame->bodyLength = size;
    m_h264->ParseFrame(copy, static_cast<uint32_t>(size), frame);
    if (frame->rate == 0) {
        frame->rate = 25;
    }
    frame->sequence = m_videoCount++;
    return CStreamParseBase::DeliverFrame(frame, nullptr);
}

}  // namespace Lindqual
}  // namespace Tavemo
