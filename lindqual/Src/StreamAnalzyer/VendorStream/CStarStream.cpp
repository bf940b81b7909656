#include "StreamAnalzyer/VendorStream/CStarStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ESParse/ESLog.h"
#include "LQErrorCode.h"
#include "StreamAnalzyer/MPEG-2/CHikPsStream.h"
#include "StreamAnalzyer/VendorStream/CHikPrivateStream.h"
#include "StreamTypeCode.h"
#include "codec/NalUnitTypes.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr uint32_t kFggf = 0x46474746u;  // "FGGF"
constexpr int kTableHeader = 20;
constexpr int kTableEntry = 20;

uint32_t LE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t LE16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

constexpr uint32_t Tag(const char (&s)[5])
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint8_t>(s[3]);
}

uint32_t UpperTag(const uint8_t* p)
{
    uint32_t tag = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = (p[i] >= 'a' && p[i] <= 'z') ? static_cast<uint8_t>(p[i] - 'a' + 'A') : p[i];
        tag = (tag << 8) | c;
    }
    return tag;
}

bool IsVideoKind(int kind)
{
    return kind == 2 || kind == 3 || kind == 10 || kind == 11;
}

struct CodecRow {
    uint32_t tag;
    int32_t encodeType;
    int32_t streamType;  // 0: chosen by the frame's first bytes (HIK)
};

const CodecRow kCodecs[] = {
    {Tag("X264"), 4, STREAM_TYPE_STAR},  {Tag("H264"), 4, STREAM_TYPE_STAR}, {Tag("SVM4"), 1, STREAM_TYPE_STAR},
    {Tag("M4S2"), 1, STREAM_TYPE_STAR},  {Tag("HKH4"), 0, 0},                {Tag("QXM4"), 0, STREAM_TYPE_QXAV},
    {Tag("QXH4"), 0, STREAM_TYPE_QXAV},  {Tag("SVH4"), 131, STREAM_TYPE_LIYUAN},
};

const char kBuildFrame[] = "Tavemo::Lindqual::CStarStream::BuildFrame";

}  // namespace

void RebuildStarNals(const uint8_t* d, int n, std::vector<uint8_t>* out)
{
    if (d == nullptr || out == nullptr) {
        return;
    }
    int i = 0;
    while (i < n - 5) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 0 || d[i + 3] != 1) {
            ++i;
            continue;
        }
        const int type = Codec::H264Nal::TypeOf(d[i + 4]);
        int64_t length = -1;
        // The length fields lie in the four bytes before the start code; a
        // unit closer than that to the frame start has none.
        if (type == Codec::H264Nal::kSps) {
            length = 16;
        } else if (type == Codec::H264Nal::kPps && i >= 4) {
            length = LE16(d + i - 4);
        } else if (Codec::H264Nal::IsPictureSlice(type) && i >= 4) {
            length = d[i + 5] > 0x80 ? LE16(d + i - 4) : LE16(d + i - 3) + 1;
        }
        length = std::min<int64_t>(length, n - i);
        if (length <= 0) {
            ++i;
            continue;
        }
        out->insert(out->end(), d + i, d + i + length);
        i += static_cast<int>(length);
    }
}

CStarStream::CStarStream()
{
    m_nestedInput.Init(0);
}

CStarStream::~CStarStream() = default;

int CStarStream::GetStreamType()
{
    return STREAM_TYPE_STAR;
}

bool CStarStream::IsFrameHead(uint32_t code)
{
    return code == kFggf;
}

bool CStarStream::IsFrameEnd(uint32_t code)
{
    return code == kFggf;
}

void CStarStream::BeginParse()
{
    m_copies.Clear();
}

bool CStarStream::ReadIndexTable(CLogicData* input, int* pos)
{
    const int p = *pos;
    const uint8_t* h = input->GetData(p, kTableHeader);
    if (h == nullptr) {
        return false;
    }
    // A negative count lists nothing: the scan moves past the header only.
    const int count = std::max<int>(0, static_cast<int16_t>(LE16(h + 16)));
    const uint32_t timeBase = LE32(h + 8);
    const uint8_t* e = nullptr;
    if (count > 0) {
        e = input->GetData(p + kTableHeader, count * kTableEntry);
        if (e == nullptr) {
            return false;
        }
    }
    int videoEntries = 0;
    uint32_t firstTime = 0;
    uint32_t lastTime = 0;
    for (int i = 0; i < count; ++i, e += kTableEntry) {
        Entry entry;
        entry.size = LE32(e);
        entry.time = LE32(e + 4);
        entry.fourcc = UpperTag(e + 8);
        entry.width = LE16(e + 14);
        entry.height = LE16(e + 16);
        entry.kind = LE16(e + 18);
        if (entry.size != 0) {
            m_pending.push_back(entry);
        }
        if (IsVideoKind(entry.kind)) {
            ++videoEntries;
            if (firstTime == 0) {
                firstTime = entry.time;
            }
            lastTime = entry.time;
        }
    }
    if (lastTime > firstTime) {
        m_rate = static_cast<int32_t>((static_cast<int64_t>(videoEntries) * 1000 - 1000) /
                                      static_cast<int64_t>(lastTime - firstTime));
    }
    m_timeBase = timeBase;
    m_expected = count;
    *pos = p + kTableHeader + count * kTableEntry;
    return true;
}

int CStarStream::ParseData(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    m_pSink = sink;
    BeginParse();
    const int size = input->GetSize();
    const uint8_t* data = size > 0 ? input->GetData(0, size) : nullptr;
    int pos = 0;
    for (;;) {
        if (m_expected <= 0) {
            int table = -1;
            for (int p = pos; data != nullptr && p + 4 <= size; ++p) {
                if (LE32(data + p) == 0x46474746u) {  // "FGGF" in file order
                    table = p;
                    break;
                }
            }
            if (table < 0) {
                pos = std::max(pos, size - 3);
                break;
            }
            int next = table;
            if (!ReadIndexTable(input, &next)) {
                EndParse();
                return input->SetIndex(table);
            }
            pos = next;
            continue;
        }
        FrameRecord fr{};
        if (!BuildFrame(input, pos, &fr, nullptr)) {
            EndParse();
            return input->SetIndex(pos);
        }
        input->SetFramePos(pos, pos);
        pos += fr.frameLength;
        --m_expected;
        DeliverFrame(&fr, nullptr);
    }
    EndParse();
    return input->SetIndex(std::max(pos, 0));
}

bool CStarStream::BuildFrame(CLogicData* input, int pos, FrameRecord* frame, FrameExtRecord*)
{
    if (m_pending.empty()) {
        frame->validity = FRAME_LENGTH_UNKNOWN;
        frame->frameLength = 0;
        return true;
    }
    const Entry e = m_pending.front();
    if (e.size > kMaxStarFrame) {
        // No frame of this format is that large: the table is damaged. Its
        // frame is marked empty and the scan looks for the next table.
        ES_LOG(kBuildFrame, "[%s:%d] tid:%d, frame size %u in the index table is not possible, resync\n", e.size);
        frame->validity = FRAME_LENGTH_UNKNOWN;
        frame->frameLength = 0;
        m_pending.clear();
        m_expected = 1;
        return true;
    }
    uint8_t* bytes = input->GetData(pos, static_cast<int>(e.size));
    if (bytes == nullptr) {
        return false;
    }
    frame->streamType = STREAM_TYPE_STAR;
    frame->frame = bytes;
    frame->body = bytes;
    frame->frameLength = static_cast<int32_t>(e.size);
    frame->bodyLength = static_cast<int32_t>(e.size);
    if (IsVideoKind(e.kind)) {
        frame->frameType = FRAME_TYPE_VIDEO;
        frame->subType = (e.kind == 3 || e.kind == 11) ? FRAME_SUBTYPE_I : FRAME_SUBTYPE_P;
        frame->width = e.width;
        frame->height = e.height;
        frame->rate = m_rate;
        frame->timestamp = static_cast<int32_t>(m_timeBase + e.time);
        frame->sequence = m_counter++;
        frame->deinterlace = 2;
        frame->encodeType = 0;
        for (const CodecRow& row : kCodecs) {
            if (row.tag == e.fourcc) {
                frame->encodeType = row.encodeType;
                frame->streamType = row.streamType;
                break;
            }
        }
        if (frame->streamType == 0) {
            if (e.size >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == 0xBA) {
                frame->streamType = STREAM_TYPE_HIKPS;
            } else if (e.size >= 4 && bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0) {
                frame->streamType = STREAM_TYPE_HIKPRIV;
            }
        }
    } else {
        frame->frameType = FRAME_TYPE_AUDIO;
    }
    m_pending.pop_front();
    return true;
}

int CStarStream::DeliverToSink(FrameRecord* frame)
{
    return m_pSink != nullptr ? m_pSink->OnFrame(frame, nullptr) : 0;
}

int CStarStream::DeliverFrame(FrameRecord* frame, FrameExtRecord*)
{
    m_last = *frame;
    switch (frame->streamType) {
    case STREAM_TYPE_HIKPS:
        if (!m_hikPs) {
            m_hikPs.reset(new (std::nothrow) CHikPsStream());
            if (!m_hikPs) {
                return LQ_OUT_OF_MEMORY;
            }
        }
        // The elementary frames come back through OnFrame.
        return m_hikPs->InputFrameRecord(frame, this);
    case STREAM_TYPE_HIKPRIV:
        if (!m_hikPrivate) {
            m_hikPrivate.reset(new (std::nothrow) CHikPrivateStream());
            if (!m_hikPrivate) {
                return LQ_OUT_OF_MEMORY;
            }
        }
        m_hikPrivate->ParseWholeFrame(&m_nestedInput, frame);
        return DeliverToSink(frame);
    case STREAM_TYPE_QXAV: {
        if (!m_mvq) {
            m_mvq.reset(new (std::nothrow) CStarMvqParser());
            if (!m_mvq) {
                return LQ_OUT_OF_MEMORY;
            }
        }
        FrameExtRecord ext{};
        m_mvq->BeginParse();
        m_mvq->ReparseFrame(frame, &ext);
        if (frame->frameType == FRAME_TYPE_VIDEO) {
            // MVQ dependent frames do not repeat the picture fields of their
            // key frame.
            if (frame->subType == FRAME_SUBTYPE_I) {
                m_mvqKey = *frame;
            } else {
                frame->encodeType = m_mvqKey.encodeType;
                frame->deinterlace = m_mvqKey.deinterlace;
                frame->width = m_mvqKey.width;
                frame->height = m_mvqKey.height;
                frame->rate = m_mvqKey.rate;
            }
        }
        return DeliverToSink(frame);
    }
    case STREAM_TYPE_LIYUAN: {
        m_buffer.assign(frame->frame, frame->frame + frame->frameLength);
        RebuildStarNals(frame->frame, frame->frameLength, &m_buffer);
        uint8_t* copy = m_copies.Copy(m_buffer.data(), static_cast<int>(m_buffer.size()));
        if (copy == nullptr) {
            return LQ_OUT_OF_MEMORY;
        }
        const int rebuilt = static_cast<int>(m_buffer.size()) - frame->frameLength;
        frame->frame = copy;
        frame->body = rebuilt > 0 ? copy + frame->frameLength : nullptr;
        frame->bodyLength = rebuilt;
        frame->encodeType = Media::Video::kH264;
        return DeliverToSink(frame);
    }
    default:
        return DeliverToSink(frame);
    }
}

int CStarStream::OnFrame(FrameRecord* frame, FrameExtRecord*)
{
    if (frame == nullptr || m_last.frame == nullptr) {
        return 0;
    }
    m_buffer.assign(m_last.frame, m_last.frame + m_last.frameLength);
    if (frame->body != nullptr && frame->bodyLength > 0) {
        m_buffer.insert(m_buffer.end(), frame->body, frame->body + frame->bodyLength);
    }
    uint8_t* copy = m_copies.Copy(m_buffer.data(), static_cast<int>(m_buffer.size()));
    if (copy == nullptr) {
        return 0;
    }
    frame->frame = copy;
    frame->body = frame->bodyLength > 0 ? copy + m_last.frameLength : nullptr;
    frame->frameLength = m_last.frameLength;
    frame->streamType = m_last.streamType;
    return DeliverToSink(frame);
}

}  // namespace Lindqual
}  // namespace Tavemo
