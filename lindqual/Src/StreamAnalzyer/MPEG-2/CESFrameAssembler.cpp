#include "StreamAnalzyer/MPEG-2/CESFrameAssembler.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "LQErrorCode.h"
#include "StreamAnalzyer/MPEG-2/ESFrameStart.h"
#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"
#include "Utils/StartCode.h"
#include "codec/NalUnitTypes.h"
#include "codec/MpegVideoStartCodes.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr int64_t kInitialFrameCapacity = 0x4000;

// MPEG-2 pictures whose header damage spoiled. Slices are never followed by
// a picture coding extension (00 00 01 B5, identifier 8) nor by a start code
// no picture, slice or sequence unit has: after slices, either shows a
// picture whose start code was damaged. Its header stands right before the
// extension: four bytes for an intra picture (the extension's forward
// f_codes 15), five for others.
bool IsPictureExtensionAt(const uint8_t* d, int n, int j)
{
    return j >= 0 && j + 5 <= n &&
           Utils::StartCodeIdAt(d, static_cast<size_t>(n), static_cast<size_t>(j)) == Codec::Mpeg2Start::kExtension &&
           (d[j + 4] >> 4) == 8;
}

int PictureHeaderBytes(const uint8_t* extension)
{
    return (extension[4] & 0x0F) == 0x0F ? 4 : 5;
}

// Where the damaged picture whose sign stands at `i` (after slices) begins,
// or -1 when nothing at `i` shows one.
int DamagedPictureStart(const uint8_t* d, int n, int i)
{
    const uint8_t x = d[i + 3];
    if (x == Codec::Mpeg2Start::kExtension) {
        return IsPictureExtensionAt(d, n, i) ? std::max(0, i - 4 - PictureHeaderBytes(d + i)) : -1;
    }
    using namespace Codec::Mpeg2Start;
    if (IsSlice(x) || x == kPicture || x == kSequenceHeader || x == kSequenceEnd || x == kGroup) {
        return -1;
    }
    for (int j = i + 8; j <= i + 9; ++j) {
        if (IsPictureExtensionAt(d, n, j) && j - i - 4 == PictureHeaderBytes(d + j)) {
            return i;
        }
    }
    return -1;
}

}  // namespace

bool MendMpeg2PictureHeader(uint8_t* d, int n)
{
    if (n < 4) {
        return false;
    }
    const int code = Utils::StartCodeIdAt(d, static_cast<size_t>(n), 0);
    if (code == Codec::Mpeg2Start::kPicture || code == Codec::Mpeg2Start::kSequenceHeader ||
        code == Codec::Mpeg2Start::kGroup) {
        return false;
    }
    for (int j = 8; j <= 9; ++j) {
        if (!IsPictureExtensionAt(d, n, j) || j - 4 != PictureHeaderBytes(d + j)) {
            continue;
        }
        d[0] = 0;
        d[1] = 0;
        d[2] = 1;
        d[3] = 0;
        const int type = (d[5] >> 3) & 7;
        // A picture that is not intra is told apart by its backward vertical
        // f_code (15 for a P picture), two bytes on in the extension: a
        // buffer that ends before it leaves the type as it stands.
        const bool intra = (d[j + 4] & 0x0F) == 0x0F;
        if ((type < 1 || type > 3) && (intra || j + 6 < n)) {
            const int told = intra ? 1 : ((d[j + 6] >> 4) == 0x0F ? 2 : 3);
            d[5] = static_cast<uint8_t>((d[5] & ~0x38) | (told << 3));
        }
        return true;
    }
    return false;
}

CESFrameAssembler::CESFrameAssembler()
{
    m_frame.Reserve(kInitialFrameCapacity);
}

CESFrameAssembler::~CESFrameAssembler() = default;

int CESFrameAssembler::SetType(int type)
{
    if (type != m_type) {
        m_pendingType = type;
        m_pendingChange = true;
    }
    return m_parser ? m_parser->GetEncodeType() : 0;
}

void CESFrameAssembler::TakeType(int type)
{
    if (SetType(type) == 0) {
        // Nothing is being parsed yet: there is no frame the change must wait for.
        m_type = type;
        m_pendingChange = false;
    }
}

void CESFrameAssembler::Report(FrameRecord* r, bool lastUse)
{
    r->frameType = FRAME_TYPE_VIDEO;
    r->streamType = kAssembledFrameStreamType;
    r->frame = m_frame.Data();
    r->body = m_frame.Data();
    r->frameLength = static_cast<int32_t>(m_frame.Size());
    r->bodyLength = static_cast<int32_t>(m_frame.Size());
    if (m_frameDamaged) {
        r->markFlag = 1;
    }
    if (m_frameCut) {
        // Whatever else is wrong with it, the frame lacks its end.
        r->validity = kTruncatedFrameValidity;
    }
    if (const StartCodeList* codes = FrameStartCodes()) {
        r->startCodes = *codes;
    }
    if (lastUse && m_store != nullptr) {
        if (uint8_t* kept = m_store->Adopt(m_frame)) {
            r->frame = kept;
            r->body = kept;
            if (r->startCodes.data != nullptr) {
                r->startCodes.data = kept;
            }
        }
    }
    if (m_sink != nullptr) {
        m_sink->OnFrame(r, nullptr);
    }
}

void CESFrameAssembler::ResetFrame()
{
    m_frame.Clear();
    m_hasPicture = false;
    m_fieldBits = 0;
    m_reported = false;
    m_frameDamaged = false;
    m_frameCut = false;
    m_codes = StartCodeList{};
    m_codesWhole = true;
}

void CESFrameAssembler::ApplyPendingType()
{
    if (!m_pendingChange) {
        return;
    }
    m_type = m_pendingType;
    m_parser.reset();
    m_parser = CreateESParserForType(m_type);
    m_pendingChange = false;
}

int CESFrameAssembler::Append(const PESPayload& payload, const StartCodeList* codes)
{
    if (m_frame.Size() + payload.length > kMpeg2MaxPictureBytes) {
        MPEG2_WARN("[%s:%d] tid:%d, Video frame above %d bytes without an end, %d bytes dropped.\n",
                   kMpeg2MaxPictureBytes, static_cast<int>(m_frame.Size()));
        ResetFrame();
    }
    const size_t before = m_frame.Size();
    if (m_frame.Append(payload.data, payload.length, false) != LQ_SUCCESS) {
        m_codesWhole = false;
        return LQ_OUT_OF_MEMORY;
    }
    if (!Utils::DescribesBytes(codes, payload.data, static_cast<size_t>(payload.length))) {
        m_codesWhole = false;
    } else if (m_codesWhole) {
        // A start code that the payload boundary cuts is in neither list: it
        // begins in one of the last two bytes before it.
        const uint8_t* d = m_frame.Data();
        const size_t size = m_frame.Size();
        m_codes.data = d;
        for (size_t at = before >= 2 ? before - 2 : 0; at < before; ++at) {
            if (Utils::IsStartCodeAt(d, size, at)) {
                Utils::AddStartCode(m_codes, at);
            }
        }
        for (uint32_t k = 0; k < codes->count; ++k) {
            Utils::AddStartCode(m_codes, before + codes->at[k]);
        }
        m_codesWhole = m_codes.data != nullptr;
    }
    m_frameDamaged = m_frameDamaged || payload.damaged != 0;
    m_frameCut = m_frameCut || payload.cut != 0;
    return LQ_SUCCESS;
}

const StartCodeList* CESFrameAssembler::FrameStartCodes()
{
    if (!m_codesWhole || !ListsStartCodes(m_type) || m_frame.Size() == 0) {
        return nullptr;
    }
    m_codes.data = m_frame.Data();
    m_codes.length = static_cast<uint32_t>(m_frame.Size());
    return &m_codes;
}

int CESFrameAssembler::Input(const PESPayload& payload)
{
    if (payload.data == nullptr || payload.length < 0) {
        return LQ_OUT_OF_MEMORY;
    }
    if (m_type > kMaxParsedEncodeType) {
        // The recorder marks where its frames begin and end.
        if (payload.marker & kPesMarkerPresent) {
            if (!(payload.marker & kPesMarkerContinues)) {
                ResetFrame();
            }
            if (Append(payload) != LQ_SUCCESS) {
                return LQ_OUT_OF_MEMORY;
            }
            m_reported = false;
            if (!(payload.marker & kPesMarkerToBeContinued) && m_frame.Size() > 0) {
                FrameRecord r{};
                r.encodeType = m_type;
                Report(&r);
                m_reported = true;
            }
        }
        ApplyPendingType();
        return LQ_SUCCESS;
    }
    if (m_splitInside) {
        return InputSplitting(payload);
    }
    // The payload's start codes, found once: the frame-start test, the
    // parser and the packagers all walk them.
    StartCodeList codes{};
    if (ListsStartCodes(m_type)) {
        ListStartCodes(payload.data, static_cast<size_t>(payload.length), &codes);
    }
    if (m_parser) {
        const uint8_t* buffered = m_frame.Data();
        const uint32_t size = static_cast<uint32_t>(m_frame.Size());
        if (!m_hasPicture && size > 0) {
            const ScopedStartCodes lent(m_parser.get(), FrameStartCodes());
            m_hasPicture = m_parser->IsValidFrame(buffered, size);
        }
        const FrameStartResult start = TestFrameStart(m_parser.get(), m_type, payload.data, payload.length,
                                                      H264DelimiterRule::Starts, &codes);
        const ScopedStartCodes lent(m_parser.get(), FrameStartCodes());
        if (m_hasPicture && (start.start || m_pendingChange) && size > 0) {
            // The frame reported is the buffered one; a damaged new payload
            // says nothing about it, so its codec fields are always read.
            FrameRecord r{};
            if (ReadAssembledPicture(m_parser.get(), m_type, buffered, size, start.parameterSets, &m_fieldBits, &r)) {
                Report(&r, true);
                ResetFrame();
            }
        }
    } else {
        if (m_type == 0) {
            ApplyPendingType();
            return LQ_SUCCESS;
        }
        m_parser = CreateESParserForType(m_type);
        if (!m_parser) {
            return LQ_OUT_OF_MEMORY;
        }
    }
    if (Append(payload, &codes) != LQ_SUCCESS) {
        return LQ_OUT_OF_MEMORY;
    }
    ApplyPendingType();
    return LQ_SUCCESS;
}

int CESFrameAssembler::StartCodeReach() const
{
    // Bytes after a start code's first byte that tell whether it opens a
    // picture: its code (MPEG video); its NAL header and the first bit of
    // first_mb_in_slice (H.264) or first_slice_segment_in_pic_flag (H.265).
    return m_type == ES_ENCODE_H264 ? 4 : m_type == ES_ENCODE_H265 ? 5 : 3;
}

int CESFrameAssembler::NextPictureStart(const uint8_t* d, int n, int from, int before)
{
    const int reach = StartCodeReach();
    // The first slice met in this scan; none when slices went before it.
    int firstSlice = m_afterPicture ? INT_MIN : INT_MAX;
    // A code counts where its `reach` bytes are all inside the data.
    const size_t length = n > 0 ? static_cast<size_t>(n) : 0;
    const size_t need = static_cast<size_t>(reach) - 2;
    for (size_t at = Utils::FindStartCode(d, length, static_cast<size_t>(std::max(from, 0)), need);
         at < length && at < static_cast<size_t>(std::max(before, 0));
         at = Utils::FindStartCode(d, length, at + 3, need)) {
        const int i = static_cast<int>(at);
        const uint8_t x = d[i + 3];
        const uint8_t y = i + 4 < n ? d[i + 4] : 0;
        const uint8_t z = i + 5 < n ? d[i + 5] : 0;
        // Codes that a payload end cuts are judged with the next payload.
        bool picture = false;
        bool begins = false;
        if (m_type == ES_ENCODE_H264) {
            using namespace Codec::H264Nal;
            const int t = TypeOf(x);
            picture = IsPictureSlice(t);
            // SEI, SPS, PPS, delimiter, or a slice with first_mb_in_slice 0.
            begins = (t >= kSei && t <= kAccessUnitDelimiter) || (picture && (y & 0x80) != 0);
        } else if (m_type == ES_ENCODE_H265) {
            using namespace Codec::H265Nal;
            const int t = TypeOf(x);
            picture = t < kVps;
            // VPS, SPS, PPS, delimiter, prefix SEI, or a first slice segment.
            begins = (t >= kVps && t <= kAccessUnitDelimiter) || t == kPrefixSei || (picture && (z & 0x80) != 0);
        } else if (m_type == ES_ENCODE_MPEG2) {
            picture = Codec::Mpeg2Start::IsSlice(x);
            begins = x == Codec::Mpeg2Start::kPicture || x == Codec::Mpeg2Start::kSequenceHeader ||
                     x == Codec::Mpeg2Start::kGroup;
            if (!begins && m_afterPicture) {
                // The damaged start code may itself pass for a slice: the
                // picture must begin after the slices that went before.
                const int damaged = DamagedPictureStart(d, n, i);
                if (damaged >= from && damaged > firstSlice) {
                    m_afterPicture = false;
                    return damaged;
                }
            }
        } else if (m_type == ES_ENCODE_MPEG4) {
            picture = x == Codec::Mpeg4Start::kVop;
            begins = x == Codec::Mpeg4Start::kVop || x == Codec::Mpeg4Start::kGroupOfVop ||
                     x == Codec::Mpeg4Start::kVisualObjectSequence;
        } else {
            return -1;
        }
        if (begins && m_afterPicture) {
            m_afterPicture = false;
            // A four-byte start code of H.264 and H.265 begins at its first
            // zero; in MPEG video a zero before a start code is stuffing.
            const bool nal = m_type == ES_ENCODE_H264 || m_type == ES_ENCODE_H265;
            return nal ? static_cast<int>(Utils::FourByteStartCodeBegin(d, at)) : i;
        }
        if (picture && firstSlice == INT_MAX) {
            firstSlice = i;
        }
        m_afterPicture = m_afterPicture || picture;
    }
    return -1;
}

int CESFrameAssembler::InputSplitting(const PESPayload& payload)
{
    if (!m_parser) {
        if (m_type == 0 || m_type > kMaxParsedEncodeType) {
            ApplyPendingType();
            return LQ_SUCCESS;
        }
        m_parser = CreateESParserForType(m_type);
        if (!m_parser) {
            return LQ_OUT_OF_MEMORY;
        }
    }
    const int carried = CarriedPictureStart(payload);
    if (carried > 0) {
        // The next picture begins with the last bytes of the frame buffered.
        uint8_t start[8];
        const int64_t keep = m_frame.Size() - carried;
        std::memcpy(start, m_frame.Data() + keep, static_cast<size_t>(carried));
        m_frame.Truncate(keep);
        m_startedBefore = true;
        ReportBuffered();
        PESPayload head = payload;
        head.data = start;
        head.length = carried;
        head.damaged = 0;
        head.cut = 0;
        if (Append(head) != LQ_SUCCESS) {
            return LQ_OUT_OF_MEMORY;
        }
    }
    m_startedBefore = false;
    int pos = 0;
    for (;;) {
        const int at = NextPictureStart(payload.data + pos, payload.length - pos, 0, payload.length - pos);
        if (at < 0) {
            break;
        }
        PESPayload part = payload;
        part.data = payload.data + pos;
        part.length = at;
        // A picture that ends before the next one begins in the payload is
        // whole, whatever the end of the stream cut after it.
        part.cut = 0;
        if (at > 0 && Append(part) != LQ_SUCCESS) {
            return LQ_OUT_OF_MEMORY;
        }
        ReportBuffered();
        pos += at;
    }
    PESPayload rest = payload;
    rest.data = payload.data + pos;
    rest.length = payload.length - pos;
    if (rest.length > 0 && Append(rest) != LQ_SUCCESS) {
        return LQ_OUT_OF_MEMORY;
    }
    ApplyPendingType();
    return LQ_SUCCESS;
}

int CESFrameAssembler::CarriedPictureStart(const PESPayload& payload)
{
    const int reach = StartCodeReach();
    // The codes the frame's last `reach` bytes begin were left for this
    // payload; one byte before them is the zero of a four-byte start code.
    const int tail = static_cast<int>(std::min<int64_t>(m_frame.Size(), reach + 1));
    if (tail == 0 || payload.length <= 0) {
        return 0;
    }
    uint8_t window[16];
    std::memcpy(window, m_frame.Data() + m_frame.Size() - tail, static_cast<size_t>(tail));
    const int head = std::min(payload.length, 8);
    std::memcpy(window + tail, payload.data, static_cast<size_t>(head));
    const int n = tail + head;
    int at = NextPictureStart(window, n, std::max(0, tail - reach), tail);
    if (at < 0 && window[tail - 1] == 0) {
        // A code at the payload's start whose leading zero ends the frame: the
        // payload's own scan judges the code again, so it must find it as it
        // was.
        const bool afterPicture = m_afterPicture;
        at = NextPictureStart(window, n, tail, tail + 1);
        if (at >= tail) {
            at = -1;
        }
        if (at < 0) {
            m_afterPicture = afterPicture;
        }
    }
    if (at < 0) {
        return 0;
    }
    // The code is judged once more as the first of its picture, as a scan
    // that splits at it does; the payload's own scan does so for a code that
    // begins the payload.
    const int code = window[at + 2] == 1 ? at : at + 1;
    if (code < tail) {
        NextPictureStart(window, n, code, code + 1);
    }
    return tail - at;
}

bool CESFrameAssembler::EndsWithSequenceEnd() const
{
    const int64_t size = m_frame.Size();
    if (size < 4 || (m_type != ES_ENCODE_MPEG2 && m_type != ES_ENCODE_MPEG4)) {
        return false;
    }
    const uint8_t* d = m_frame.Data() + size - 4;
    const int end = m_type == ES_ENCODE_MPEG2 ? int(Codec::Mpeg2Start::kSequenceEnd)
                                              : int(Codec::Mpeg4Start::kVisualObjectSequenceEnd);
    return d[0] == 0 && d[1] == 0 && d[2] == 1 && d[3] == end;
}

bool CESFrameAssembler::LacksLastSlices() const
{
    // Each row of macroblocks of an MPEG-2 picture (one with a picture
    // coding extension) begins a slice, whose start code names the row (from
    // 1) in pictures up to 2800 lines tall; a frame picture has a row each
    // 16 lines, a field picture each 32 (an interlaced sequence rounds its
    // frame's rows to an even count, which the bound leaves aside). MPEG-1
    // slices may run over several rows.
    if (m_type != ES_ENCODE_MPEG2 || m_pictureHeight <= 0 || m_pictureHeight > 2800) {
        return false;
    }
    const uint8_t* d = m_frame.Data();
    const size_t n = static_cast<size_t>(m_frame.Size());
    int lastRow = 0;
    bool mpeg2 = false;
    bool field = false;
    for (size_t at = Utils::FindStartCode(d, n, 0, 1); at < n; at = Utils::FindStartCode(d, n, at + 3, 1)) {
        const uint8_t x = d[at + 3];
        if (Codec::Mpeg2Start::IsSlice(x)) {
            lastRow = std::max(lastRow, int(x));
        } else if (x == Codec::Mpeg2Start::kExtension && at + 7 <= n && (d[at + 4] >> 4) == 8) {
            // The picture coding extension: picture_structure 3 is a frame.
            mpeg2 = true;
            field = (d[at + 6] & 3) != 3;
        }
    }
    if (!mpeg2) {
        return false;
    }
    const int lines = field ? 32 : 16;
    return lastRow < (m_pictureHeight + lines - 1) / lines;
}

void CESFrameAssembler::ReportBuffered()
{
    if (m_type == ES_ENCODE_MPEG2) {
        MendMpeg2PictureHeader(m_frame.Data(), static_cast<int>(m_frame.Size()));
    }
    if (m_frame.Size() > 0) {
        FrameRecord r =
            LastPictureRecord(m_parser.get(), m_type, m_frame.Data(), static_cast<uint32_t>(m_frame.Size()));
        if (r.height > 0) {
            m_pictureHeight = r.height;
        }
        Report(&r, true);
    }
    ResetFrame();
}

int CESFrameAssembler::Flush(bool endCut)
{
    const bool alreadyOut = m_type > kMaxParsedEncodeType && m_reported;
    if (m_splitInside && m_frame.Size() > 0 && !EndsWithSequenceEnd() && (endCut || LacksLastSlices())) {
        // The picture's end was never confirmed by a start code after it,
        // and the stream stopped inside a unit, or its slices stop short of
        // the picture's last row: its end may be, or is, what the cut took.
        m_frameCut = true;
    }
    if (m_frame.Size() > 0 && !alreadyOut) {
        FrameRecord r =
            LastPictureRecord(m_parser.get(), m_type, m_frame.Data(), static_cast<uint32_t>(m_frame.Size()));
        Report(&r, true);
    }
    ResetFrame();
    return LQ_SUCCESS;
}

}  // namespace Lindqual
}  // namespace Tavemo
