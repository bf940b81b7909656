#include "StreamAnalzyer/CQXOldStream.h"

#include <algorithm>
#include <new>

#include "CLogicData.h"
#include "IFrameCallBack.h"
#include "LQErrorCode.h"
#include "StreamAnalzyer/CHBStream.h"
#include "StreamAnalzyer/CNewStream.h"
#include "StreamAnalzyer/CQXPTStream.h"
#include "StreamAnalzyer/QXOldFormat.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr uint32_t kAudioHead = 0x1F0;
constexpr uint32_t kHbVideoHead = 0x1F2;
constexpr uint32_t kQxptTag = 0x51585054u;  // "QXPT"

// HB streams are recognised by this many of their video heads.
constexpr int32_t kHbHeadsNeeded = 6;

// Windows at which the stream shows which format it has.
bool IsVariantWindow(uint32_t w)
{
    return w == 0x1B0 || w == 0x1B6 || w == kHbVideoHead || (w >= 0x1FA && w <= 0x1FD) || w == kQxptTag;
}

}  // namespace

CQXOldStream::~CQXOldStream() = default;

int CQXOldStream::GetStreamType()
{
    return m_sub ? m_sub->GetStreamType() : 0;
}

bool CQXOldStream::ReadAudioFrame(CLogicData* input, int start, int headerLength, FrameRecord* frame)
{
    const uint8_t* header = BytesAt(input, start, headerLength);
    if (header == nullptr) {
        return false;
    }
    const int payload = header[6] | (header[7] << 8);
    uint8_t* bytes = BytesAt(input, start, static_cast<int64_t>(headerLength) + payload);
    if (bytes == nullptr) {
        return false;
    }
    *frame = FrameRecord{};
    frame->frameType = FRAME_TYPE_AUDIO;
    frame->streamType = headerLength == 8 ? STREAM_TYPE_NEW : STREAM_TYPE_HB;
    FillQXAudioFields(frame, header[4], header[5]);
    frame->frame = bytes;
    frame->body = bytes + headerLength;
    frame->bodyLength = payload;
    frame->frameLength = headerLength + payload;
    return true;
}

bool CQXOldStream::IsFollowedByAudio(CLogicData* input, int start, const FrameRecord& frame)
{
    const int64_t next = static_cast<int64_t>(start) + frame.frameLength;
    if (next == input->GetSize()) {
        return true;
    }
    uint32_t word = 0;
    return ReadBE32(input, next, &word) && word == kAudioHead;
}

int32_t CQXOldStream::VariantAt(CLogicData* input, uint32_t w, int pos)
{
    if (w == kHbVideoHead) {
        return ++m_hbHeadCount >= kHbHeadsNeeded ? STREAM_TYPE_HB : 0;
    }
    if (w == kQxptTag) {
        uint32_t length = 0;
        uint32_t tag = 0;
        if (ReadLE32(input, static_cast<int64_t>(pos) + 4, &length) &&
            ReadBE32(input, static_cast<int64_t>(pos) + 8 + length, &tag) && tag == kQxptTag) {
            return STREAM_TYPE_QXPT;
        }
        return 0;
    }
    if (w < 0x1FA || w > 0x1FD) {
        return 0;
    }
    // Where the payload starts tells the header length, and the header
    // length the generation: 0x1FA/0x1FC carry 8, 16 or 12 bytes,
    // 0x1FB/0x1FD 16, 8 or 20.
    const bool first = w == 0x1FA || w == 0x1FC;
    const int offsets[3] = {first ? 8 : 16, first ? 16 : 8, first ? 12 : 20};
    const int32_t codes[3] = {STREAM_TYPE_NEW, STREAM_TYPE_NEW_VARIANT_A, STREAM_TYPE_NEW_VARIANT_B};
    for (int k = 0; k < 3; ++k) {
        const uint8_t* word = BytesAt(input, static_cast<int64_t>(pos) + offsets[k], 4);
        if (word == nullptr) {
            return 0;
        }
        if (IsStartCodeLike(word)) {
            return codes[k];
        }
    }
    return 0;
}

int32_t CQXOldStream::ChooseVariant(CLogicData* input)
{
    const int size = input->GetSize();
    uint32_t w = 0xFFFFFFFFu;
    for (int i = 0; i < size; ++i) {
        w = (w << 8) | input->GetByte(i);
        if (i < 3) {
            continue;
        }
        const int32_t code = VariantAt(input, w, i - 3);
        if (code != 0) {
            return code;
        }
    }
    return 0;
}

int CQXOldStream::CreateSubParser(int32_t code)
{
    IStreamAnalzyer* parser = nullptr;
    switch (code) {
    case STREAM_TYPE_QXPT:
        parser = new (std::nothrow) CQXPTStream();
        break;
    case STREAM_TYPE_HB:
        parser = new (std::nothrow) CHBStream();
        break;
    default:
        parser = new (std::nothrow) CNewStream(code);
        break;
    }
    if (parser == nullptr) {
        return LQ_TYPE_NOT_RECOGNISED;
    }
    std::unique_ptr<IStreamAnalzyer> owned(parser);
    if (owned->Init() != 0) {
        return LQ_OUT_OF_MEMORY;
    }
    m_sub = std::move(owned);
    return LQ_SUCCESS;
}

int CQXOldStream::ParseData(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    if (m_sub) {
        return m_sub->ParseData(input, sink);
    }
    m_frames.clear();
    const int size = input->GetSize();
    int last = 0;
    int delivered = 0;      // end of the last frame cut
    int keepFrom = -1;      // start of a frame that is not all buffered
    bool choiceTried = false;
    int32_t hbHeadsInData = 0;
    uint32_t w = 0xFFFFFFFFu;
    int filled = 0;
    for (int i = 0; i < size; ++i) {
        w = (w << 8) | input->GetByte(i);
        if (filled < 4 && ++filled < 4) {
            last = i;
            continue;
        }
        const int a = i - 3;
        if (w == kAudioHead) {
            FrameRecord fr{};
            int headerLength = 0;
            if (m_audioVariant == AUDIO_UNKNOWN) {
                FrameRecord fr16{};
                const bool read8 = ReadAudioFrame(input, a, 8, &fr);
                const bool read16 = ReadAudioFrame(input, a, 16, &fr16);
                if (read8 && IsFollowedByAudio(input, a, fr)) {
                    m_audioVariant = AUDIO_HEADER_8;
                    headerLength = 8;
                } else if (read16 && IsFollowedByAudio(input, a, fr16)) {
                    m_audioVariant = AUDIO_HEADER_16;
                    fr = fr16;
                    headerLength = 16;
                } else if (read8) {
                    headerLength = 8;
                    fr.frameLength = 4;
                    fr.validity = FRAME_LENGTH_UNKNOWN;
                } else {
                    keepFrom = a;
                    break;
                }
            } else {
                headerLength = m_audioVariant == AUDIO_HEADER_8 ? 8 : 16;
                if (!ReadAudioFrame(input, a, headerLength, &fr)) {
                    keepFrom = a;
                    break;
                }
                if (!IsFollowedByAudio(input, a, fr)) {
                    fr.frameLength = 4;
                    fr.validity = FRAME_LENGTH_UNKNOWN;
                }
            }
            fr.sequence = m_audioSequence++;
            ListedFrame listed{fr, 0, 0};
            input->SetFramePos(a + headerLength, a);
            input->GetFramePos(&listed.bodyPos, &listed.framePos);
            try {
                m_frames.push_back(listed);
            } catch (const std::bad_alloc&) {
                return LQ_OUT_OF_MEMORY;
            }
            i = a + fr.frameLength - 1;
            last = i;
            delivered = a + fr.frameLength;
            w = 0xFFFFFFFFu;
            filled = 0;
            continue;
        }
        if (IsVariantWindow(w)) {
            m_frames.clear();
            int32_t code = 0;
            if (!choiceTried) {
                const int32_t before = m_hbHeadCount;
                code = ChooseVariant(input);
                hbHeadsInData = m_hbHeadCount - before;
                choiceTried = true;
            } else if (hbHeadsInData > 0) {
                // The data is the same as in the first choice of this call:
                // only its HB heads count again.
                m_hbHeadCount += hbHeadsInData;
                code = m_hbHeadCount >= kHbHeadsNeeded ? STREAM_TYPE_HB : 0;
            }
            if (code != 0) {
                const int result = CreateSubParser(code);
                if (result != LQ_SUCCESS) {
                    return result;
                }
                return m_sub->ParseData(input, sink);
            }
        }
        last = i;
    }
    for (ListedFrame& listed : m_frames) {
        sink->OnFrame(&listed.frame, nullptr);
    }
    if (keepFrom < 0) {
        keepFrom = std::max(std::max(last - 3, delivered), 0);
    }
    return input->SetIndex(keepFrom);
}

bool CQXOldStream::ListedPositions(const FrameRecord* frame, int64_t* bodyPos, int64_t* framePos) const
{
    for (const ListedFrame& listed : m_frames) {
        if (&listed.frame == frame) {
            *bodyPos = listed.bodyPos;
            *framePos = listed.framePos;
            return true;
        }
    }
    return false;
}

}  // namespace Lindqual
}  // namespace Tavemo
