#include "StreamAnalzyer/VendorStream/CKaerStream.h"

#include <cstring>

#include "CLogicData.h"
#include "ESParse/ESParser.h"
#include "LQErrorCode.h"
#include "StreamTypeCode.h"
#include "codec/NalUnitTypes.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr uint8_t kAudioFlags = 0x50;  // "P"
constexpr int kBlockOverhead = 12;     // a block occupies 12 + D bytes

int FrameId(const uint8_t* h)
{
    return h[0] | (h[1] << 8);
}

int BlockData(const uint8_t* h)
{
    return h[10] | (h[11] << 8);
}

// More than any recorder sends ahead of a picture: such a run is damage.
constexpr size_t kMaxCarried = 64 * 1024;

// Calls f(start, end, type) for each NAL unit of an Annex B payload; a unit
// runs from its 00 00 01 to the next one (or the end).
template <class F>
void ForEachNalUnit(const uint8_t* data, int length, F f)
{
    const uint32_t n = static_cast<uint32_t>(length);
    uint32_t pos = FindStartCode(data, n, 0);
    while (pos < n) {
        const uint32_t next = FindStartCode(data, n, pos + 3);
        f(pos, next, data[pos + 3] & 0x1F);
        pos = next;
    }
}

// What a picture needs from a unit that holds none: SEI, sequence and
// picture parameter sets (and their extensions).
bool IsCarriedNal(int type)
{
    using namespace Codec::H264Nal;
    return type == kSei || IsParameterSet(type) || type == kSpsExtension || type == kSubsetSps;
}

}  // namespace

CKaerStream::CKaerStream()
{
    m_raw.reserve(0x100000);
}

int CKaerStream::GetStreamType()
{
    return STREAM_TYPE_KAER;
}

bool CKaerStream::IsBlockHeader(const uint8_t* h)
{
    // The payload starts with the block mark itself, so a block holds at
    // least its four bytes.
    return h[12] == 0 && h[13] == 0 && h[14] == 0 && h[15] == 1 && BlockData(h) >= 4;
}

bool CKaerStream::BlockPayload(const uint8_t* h, int available, int* offset, int* length)
{
    const int d = BlockData(h);
    if (available < kBlockOverhead + d) {
        return false;
    }
    const bool extended = h[9] == kAudioFlags || (h[9] & 0x80) != 0;
    *offset = extended ? 16 : 12;
    *length = extended ? d - 4 : d;
    return true;
}

void CKaerStream::GiveUp()
{
    m_raw.clear();
    m_payload.clear();
    m_open = false;
}

void CKaerStream::Collect(const uint8_t* block, int blockLength, int payloadOffset, int payloadLength)
{
    m_raw.insert(m_raw.end(), block, block + blockLength);
    m_payload.insert(m_payload.end(), block + payloadOffset, block + payloadOffset + payloadLength);
}

bool CKaerStream::AddBlock(CLogicData* input, int pos, const uint8_t* h)
{
    const int blockLength = kBlockOverhead + BlockData(h);
    const uint8_t* block = input->GetData(pos, blockLength);
    int offset = 0;
    int length = 0;
    if (block == nullptr || !BlockPayload(block, blockLength, &offset, &length)) {
        return false;
    }
    if (FrameId(h) != FrameId(m_previous)) {
        DeliverCollected(input);
        m_frameStart = pos;
        std::memcpy(m_firstHeader, h, kHeaderSize);
    } else if (m_raw.size() + static_cast<size_t>(blockLength) > kMaxFrame) {
        // No frame is that large: the ids are damaged. What was collected
        // is dropped and this block starts again.
        m_raw.clear();
        m_payload.clear();
        m_frameStart = pos;
        std::memcpy(m_firstHeader, h, kHeaderSize);
    }
    Collect(block, blockLength, offset, length);
    return true;
}

void CKaerStream::DeliverCollected(CLogicData* input)
{
    if (m_raw.empty()) {
        return;
    }
    FrameRecord fr{};
    FrameExtRecord ext{};
    if (BuildFrame(input, m_frameStart, &fr, &ext)) {
        input->SetFramePos(m_frameStart, m_frameStart);
        DeliverFrame(&fr, nullptr);
    }
    m_raw.clear();
    m_payload.clear();
}

int CKaerStream::CollectBlocks(CLogicData* input, bool final)
{
    const int size = input->GetSize();
    const uint8_t* d = size > 0 ? input->GetData(0, size) : nullptr;
    int p = 0;
    // At the end of the stream a header in the last 16 bytes counts too.
    while (d != nullptr && (final ? p + kHeaderSize <= size : p + kHeaderSize < size)) {
        const uint8_t* h = d + p;
        if (!IsBlockHeader(h)) {
            ++p;
            continue;
        }
        if (!m_open) {
            m_open = true;
            m_frameStart = p;
            std::memcpy(m_previous, h, kHeaderSize);
            std::memcpy(m_firstHeader, h, kHeaderSize);
        }
        if (!AddBlock(input, p, h)) {
            break;
        }
        std::memcpy(m_previous, h, kHeaderSize);
        p += kBlockOverhead + BlockData(h);
    }
    return p;
}

int CKaerStream::ParseData(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    m_pSink = sink;
    m_copies.Clear();
    BeginParse();
    const int size = input->GetSize();
    const int p = CollectBlocks(input, false);
    EndParse();
    const int tail = p < size - kHeaderSize ? p : (size > kHeaderSize ? size - kHeaderSize : 0);
    if (m_open && tail - m_frameStart > static_cast<int>(kMaxFrame)) {
        // More than any frame lies behind the frame's first block and no
        // block of another frame came: the frame ends with its last block.
        DeliverCollected(input);
        m_open = false;
    }
    // The frame being collected is collected again from its first block
    // when the next input comes.
    const int keep = m_open ? m_frameStart : tail;
    GiveUp();
    return input->SetIndex(keep);
}

int CKaerStream::Flush(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    input->ApplyConsumed();
    m_pSink = sink;
    m_copies.Clear();
    // The blocks of the last frame, up to the first one that is not whole.
    CollectBlocks(input, true);
    DeliverCollected(input);
    GiveUp();
    input->SetIndex(input->GetSize());
    return LQ_SUCCESS;
}

bool CKaerStream::TakeUnitWithoutPicture()
{
    bool slice = false;
    ForEachNalUnit(m_payload.data(), static_cast<int>(m_payload.size()),
                   [&](uint32_t, uint32_t, int type) { slice = slice || Codec::H264Nal::IsPictureSlice(type); });
    if (slice) {
        return false;
    }
    ForEachNalUnit(m_payload.data(), static_cast<int>(m_payload.size()), [&](uint32_t from, uint32_t to, int type) {
        if (!IsCarriedNal(type)) {
            return;
        }
        // Each behind a four-byte start code; the zero bytes before the next
        // start code belong to that code.
        uint32_t end = to;
        while (end > from + 3 && m_payload[end - 1] == 0) {
            --end;
        }
        static const uint8_t kStartCode[4] = {0, 0, 0, 1};
        m_carried.insert(m_carried.end(), kStartCode, kStartCode + 4);
        m_carried.insert(m_carried.end(), m_payload.begin() + from + 3, m_payload.begin() + end);
    });
    if (m_carried.size() > kMaxCarried) {
        m_carried.clear();
    }
    return true;
}

void CKaerStream::PutCarriedIntoPayload()
{
    if (m_carried.empty()) {
        return;
    }
    // Behind the picture's access unit delimiter, which must stay first.
    const uint32_t n = static_cast<uint32_t>(m_payload.size());
    const uint32_t first = FindStartCode(m_payload.data(), n, 0);
    uint32_t at = first < n && Codec::H264Nal::TypeOf(m_payload[first + 3]) == Codec::H264Nal::kAccessUnitDelimiter ? FindStartCode(m_payload.data(), n, first + 3) : 0;
    while (at > first + 4 && at < n && m_payload[at - 1] == 0) {
        --at;  // the zero byte of the next four-byte start code
    }
    m_payload.insert(m_payload.begin() + static_cast<std::ptrdiff_t>(at), m_carried.begin(), m_carried.end());
    m_carried.clear();
}

bool CKaerStream::BuildFrame(CLogicData*, int, FrameRecord* frame, FrameExtRecord*)
{
    const uint8_t* h = m_firstHeader;
    if (h[9] != kAudioFlags) {
        if (TakeUnitWithoutPicture()) {
            // No picture: nothing goes out, and nothing is lost.
            return false;
        }
        PutCarriedIntoPayload();
    }
    const int rawLength = static_cast<int>(m_raw.size());
    const int payloadLength = static_cast<int>(m_payload.size());
    std::vector<uint8_t> joined(m_raw);
    joined.insert(joined.end(), m_payload.begin(), m_payload.end());
    uint8_t* copy = m_copies.Copy(joined.data(), static_cast<int>(joined.size()));
    if (copy == nullptr) {
        return false;
    }
    frame->streamType = STREAM_TYPE_KAER;
    // The time byte counts hundredths of a second and wraps at 100: the
    // frame's time in milliseconds goes on from the last frame's by the step.
    if (!m_haveClock) {
        m_clock = 10u * h[8];
        m_haveClock = true;
    } else {
        m_clock += 10u * static_cast<uint32_t>((h[8] - m_clockTime + 100) % 100);
    }
    m_clockTime = h[8];
    frame->timestamp = static_cast<int32_t>(m_clock);
    frame->frame = copy;
    frame->frameLength = rawLength;
    frame->body = payloadLength > 0 ? copy + rawLength : nullptr;
    frame->bodyLength = payloadLength;
    if (h[9] == kAudioFlags) {
        frame->frameType = FRAME_TYPE_AUDIO;
        frame->encodeType = Media::Audio::kG711A;
        frame->sequence = ++m_audioCount;
        frame->samplespersec = 8000;
        frame->bitspersample = 8;
        frame->channels = 1;
        return true;
    }
    frame->frameType = FRAME_TYPE_VIDEO;
    frame->encodeType = Media::Video::kH264;
    frame->deinterlace = 2;
    if (frame->body != nullptr) {
        m_h264.ParseFrame(frame->body, static_cast<uint32_t>(payloadLength), frame);
    }
    if (frame->rate == 0) {
        frame->rate = 25;
    }
    frame->sequence = ++m_videoCount;
    // Frames per second: frames counted until their time steps (hundredths,
    // wrapping at 100) add up to a second.
    const uint8_t time = h[8];
    if (!m_havePrevFrame) {
        m_rateTotal = 0;
        m_havePrevFrame = true;
    } else {
        ++m_rateCount;
        m_rateTotal += time - m_prevFrameTime + (time < m_prevFrameTime ? 100 : 0);
        if (m_rateTotal > 99) {
            m_rate = m_rateCount;
            m_rateCount = 0;
            m_rateTotal = 0;
        }
    }
    m_prevFrameTime = time;
    ApplyKeyFrameInfo(frame);
    frame->rate = m_rate != 0 ? m_rate : 25;
    return true;
}

}  // namespace Lindqual
}  // namespace Tavemo
