#include "StreamAnalzyer/WAVStream/CWavStream.h"

#include "CLogicData.h"
#include "FrameRecord.h"
#include "IFrameCallBack.h"
#include "LQErrorCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {

uint16_t LE16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t LE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

constexpr int kHeaderBytes = 36;

}  // namespace

bool CWavStream::ReadWaveFormat(CLogicData* input)
{
    const uint8_t* h = input->GetSize() >= kHeaderBytes ? input->GetData(0, kHeaderBytes) : nullptr;
    if (h == nullptr) {
        return false;
    }
    // The canonical layout: "RIFF", size, "WAVE", "fmt ", size, format.
    m_format.formatSize = LE32(h + 16);
    m_format.formatTag = LE16(h + 20);
    m_format.channels = LE16(h + 22);
    m_format.samplesPerSec = LE32(h + 24);
    m_format.avgBytesPerSec = LE32(h + 28);
    m_format.blockAlign = LE16(h + 32);
    m_format.bitsPerSample = LE16(h + 34);
    // IMA ADPCM is cut block by block; a block size of 0 would cut nothing.
    if (m_format.formatTag == 17 && m_format.blockAlign != 0) {
        m_frameSize = m_format.blockAlign;
    }
    m_headerRead = true;
    return true;
}

int CWavStream::FindDataChunk(CLogicData* input)
{
    const int size = input->GetSize();
    const uint8_t* bytes = size > 0 ? input->GetData(0, size) : nullptr;
    if (bytes == nullptr) {
        return -1;
    }
    for (int i = 0; i + 4 <= size; ++i) {
        if (bytes[i] == 'd' && bytes[i + 1] == 'a' && bytes[i + 2] == 't' && bytes[i + 3] == 'a') {
            return i;
        }
    }
    return -1;
}

void CWavStream::FillFrameInfo(FrameRecord* frame) const
{
    frame->frameType = FRAME_TYPE_AUDIO;
    frame->streamType = STREAM_TYPE_WAV;
    switch (m_format.formatTag) {
    case 1:
        // 8-bit PCM is unsigned bytes, which the library numbers apart.
        frame->encodeType = m_format.bitsPerSample == 8 ? Media::Audio::kPcm8 : Media::Audio::kPcm16;
        break;
    case 6:
        frame->encodeType = Media::Audio::kG711A;
        break;
    case 7:
        frame->encodeType = Media::Audio::kG711U;
        break;
    case 17:
        frame->encodeType = Media::Audio::kImaAdpcm;
        break;
    default:
        break;
    }
    frame->channels = m_format.channels;
    frame->samplespersec = static_cast<int32_t>(m_format.samplesPerSec);
    const int bits = m_format.bitsPerSample;
    frame->bitspersample = (bits == 8 || bits == 16) ? bits : 16;
}

bool CWavStream::BuildFrame(CLogicData* input, int pos, FrameRecord* frame)
{
    uint32_t n = m_frameSize;
    const uint32_t left = m_dataLength - m_dataConsumed;
    if (left < n) {
        n = left;
    }
    if (n == 0 || pos < 0 || static_cast<int64_t>(input->GetSize()) - pos < static_cast<int64_t>(n)) {
        return false;
    }
    uint8_t* data = input->GetData(pos, static_cast<int>(n));
    if (data == nullptr) {
        return false;
    }
    frame->frameLength = static_cast<int32_t>(n);
    frame->bodyLength = static_cast<int32_t>(n);
    FillFrameInfo(frame);
    frame->sequence = ++m_counter;
    frame->frame = data;
    frame->body = data;
    m_dataConsumed += n;
    return true;
}

int CWavStream::ParseFrames(CLogicData* input, IFrameCallBack* sink)
{
    const int size = input->GetSize();
    int c = m_firstPass ? m_dataStart : 0;
    m_firstPass = false;
    while (c < size) {
        FrameRecord frame{};
        if (!BuildFrame(input, c, &frame)) {
            if (m_dataConsumed == m_dataLength) {
                // The data chunk is used up: what follows it is no audio
                // and is not kept.
                return input->SetIndex(size);
            }
            return input->SetIndex(c);
        }
        input->SetFramePos(c, c);
        sink->OnFrame(&frame, nullptr);
        c += frame.frameLength;
    }
    // Every byte up to c was delivered: consume it, so that the frames are
    // not delivered again by the next pass.
    return input->SetIndex(c < size ? c : size);
}

int CWavStream::ParseData(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    if (!m_headerRead && !ReadWaveFormat(input)) {
        return input->SetIndex(0);
    }
    if (!m_dataFound) {
        const int at = FindDataChunk(input);
        if (at < 0) {
            // Keep only the bytes that may begin a "data" code; the format
            // has been read already, so nothing before them is needed.
            const int size = input->GetSize();
            return input->SetIndex(size > 3 ? size - 3 : 0);
        }
        const uint8_t* header = input->GetSize() - at >= 8 ? input->GetData(at, 8) : nullptr;
        if (header == nullptr) {
            return LQ_INDEX_OUT_OF_RANGE;
        }
        m_dataStart = at + 8;
        m_dataLength = LE32(header + 4);
        m_dataFound = true;
    }
    return ParseFrames(input, sink);
}

}  // namespace Lindqual
}  // namespace Tavemo
