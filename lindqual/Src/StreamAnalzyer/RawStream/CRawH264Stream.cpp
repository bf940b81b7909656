#include "StreamAnalzyer/RawStream/CRawH264Stream.h"

#include <algorithm>

#include "ESParse/ESLog.h"
#include "LQErrorCode.h"
#include "StreamTypeCode.h"
#include "Utils/StartCode.h"
#include "codec/NalUnitTypes.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr const char* kFnParseData = "Tavemo::Lindqual::CRawH264Stream::ParseData";

enum NalType {
    kNalSlice = Codec::H264Nal::kSlice,
    kNalIdrSlice = Codec::H264Nal::kIdrSlice,
    kNalSei = Codec::H264Nal::kSei,
    kNalSps = Codec::H264Nal::kSps,
    kNalPps = Codec::H264Nal::kPps,
    kNalDelimiter = Codec::H264Nal::kAccessUnitDelimiter,
};

constexpr int32_t kValidityUnpairedField = 11;
// Scanning stops this far before the end: a start code and the byte after
// its header must be there before a unit is judged.
constexpr int kScanMargin = 6;

bool IsSlice(int type) { return type == kNalSlice || type == kNalIdrSlice; }

// Types that may stand in a stream of pictures: slices, partitions, SEI,
// parameter sets, delimiters, fillers and auxiliary slices.
bool IsCountedType(int type)
{
    using namespace Codec::H264Nal;
    return (type >= kSlice && type <= kSpsExtension) || type == kAuxiliarySlice;
}

bool EndsPicture(int type)
{
    return type == kNalSps || type == kNalPps || type == kNalSei || type == kNalDelimiter;
}

// Sub type of a picture from the slice_type of its slices.
int32_t PictureKind(const std::vector<uint32_t>& sliceTypes)
{
    bool b = false;
    for (uint32_t t : sliceTypes) {
        if (t == 2 || t == 4 || t == 7 || t == 9) {
            return FRAME_SUBTYPE_I;
        }
        b = b || t == 1 || t == 6;
    }
    return b ? FRAME_SUBTYPE_B : FRAME_SUBTYPE_P;
}

}  // namespace

CRawH264Stream::CRawH264Stream() : CRawNalStreamBase(STREAM_TYPE_H264, ES_ENCODE_H264) {}

void CRawH264Stream::RestartAt(int c)
{
    m_pictureFields = 0;
    m_frameStart = c;
    m_lastNalStart = c;
    m_secondPicture = false;
    m_frameNumChanged = false;
}

int CRawH264Stream::Scan(CLogicData* input, const uint8_t* data, int size, bool final)
{
    if (m_parsePos > size) {
        // The input was emptied under the parser (a reset): start afresh.
        ES_LOG(kFnParseData, "[%s:%d] tid:%d, m_nCurParseIndex >= logicDataSize ! It's impossible!\n");
        m_parsePos = m_frameStart = m_lastNalStart = m_lastNalHeader = 0;
        m_delimiter = -1;
        m_started = false;
        m_sliceTypes.clear();
        m_foreignPending = false;
        RestartAt(0);
    }
    if (data == nullptr) {
        return LQ_SUCCESS;
    }
    int c = m_parsePos;
    const int limit = final ? size - 3 : size - kScanMargin;
    while (c < limit) {
        if (data[c + 2] > 1) {
            c += 3;
            continue;
        }
        if (data[c] > 1) {
            ++c;
            continue;
        }
        const int code = Utils::StartCodeLengthAt(data, static_cast<size_t>(size), static_cast<size_t>(c));
        if (code == 0) {
            ++c;
            continue;
        }
        const int header = c + code;
        if (header >= size) {
            break;
        }
        const int type = data[header] & 0x1F;
        if ((data[header] & 0x80) != 0) {
            // forbidden_zero_bit set: no NAL unit but a recorder's own unit
            // (00 00 01 FA audio, FC/FD picture headers). It ends the unit
            // before it and its bytes join no picture.
            if (m_started) {
                OnForeignUnit(input, data, c);
            }
            m_delimiter = -1;
        } else if (IsCountedType(type) && m_esParser.IsValidNalHeader(&data[header], 1)) {
            if (m_started && m_foreignPending) {
                // The picture after foreign bytes starts at its own first unit.
                m_frameStart = c;
                m_foreignPending = false;
            }
            if (!m_started) {
                // Nothing before the first parameter set or key picture can be
                // decoded; a delimiter right before it opens its access unit.
                if (type == kNalSps || type == kNalIdrSlice) {
                    m_started = true;
                    m_frameStart = m_delimiter >= 0 ? m_delimiter : c;
                    m_lastNalStart = c;
                    m_lastNalHeader = header;
                    m_lastNalType = type;
                }
                m_delimiter = type == kNalDelimiter ? c : -1;
            } else {
                OnUnit(input, data, c, header, type);
            }
        }
        c = header;
    }
    if (final && m_started && m_frameStart < size) {
        // The end of the stream ends the last unit and the picture it belongs to.
        if (IsSlice(m_lastNalType)) {
            ParseLastSlice(data, size);
        }
        if (!m_sliceTypes.empty() && !m_foreignPending) {
            Deliver(input, m_frameStart, size, 0);
        }
        m_foreignPending = false;
        m_sliceTypes.clear();
        RestartAt(size);
        // Nothing is pending: input after the flush starts with a new unit.
        m_lastNalHeader = size;
        m_lastNalType = 0;
        c = size;
    }
    // Bytes before the first parameter set or key picture never join a
    // frame; keeping them would let an undecodable stream grow the input.
    int keep = m_started ? m_frameStart : std::max(0, std::min(c, size - kScanMargin));
    if (!m_started && m_delimiter >= 0) {
        keep = std::min(keep, m_delimiter);
        m_delimiter -= keep;
    }
    const int result = input->SetIndex(keep);
    m_parsePos = c - keep;
    if (m_started) {
        m_lastNalStart -= keep;
        m_lastNalHeader -= keep;
        m_frameStart -= keep;
    } else {
        m_lastNalStart = m_lastNalHeader = m_frameStart = 0;
    }
    return result;
}

void CRawH264Stream::ParseLastSlice(const uint8_t* data, int end)
{
    CH264ESParser::SliceInfo slice{};
    if (end <= m_lastNalHeader || !m_esParser.ParseSliceHeader(&data[m_lastNalHeader],
                                                              static_cast<uint32_t>(end - m_lastNalHeader), &slice)) {
        ES_LOG(kFnParseData, "[%s:%d] tid:%d, pSlice is NULL, Something is wrong!\n");
        return;
    }
    m_sliceTypes.push_back(slice.sliceType);
    m_secondPicture = slice.fieldFlag == m_pictureFields ||
                      (slice.fieldFlag == 3 && (m_pictureFields == 1 || m_pictureFields == 2));
    m_frameNumChanged = m_pictureFields != 0 && slice.frameNum != m_lastFrameNum;
    m_lastSliceFields = slice.fieldFlag;
    m_lastFrameNum = slice.frameNum;
}

void CRawH264Stream::ReadSps(const uint8_t* data, int end)
{
    CH264ESParser::SpsInfo sps{};
    if (end > m_lastNalHeader &&
        m_esParser.ParseSPS(&data[m_lastNalHeader], static_cast<uint32_t>(end - m_lastNalHeader), &sps)) {
        m_width = sps.width;
        m_height = sps.height;
        m_rate = sps.rate != 0 ? sps.rate : 25;
    } else {
        ES_LOG(kFnParseData, "[%s:%d] tid:%d, pSPS is NULL, Something is wrong!\n");
    }
}

void CRawH264Stream::OnForeignUnit(CLogicData* input, const uint8_t* data, int c)
{
    if (m_lastNalType == kNalSps) {
        ReadSps(data, c);
    } else if (IsSlice(m_lastNalType)) {
        ParseLastSlice(data, c);
    }
    if (!m_sliceTypes.empty() || m_foreignPending) {
        // The picture before ends here (or nothing of the next one has come
        // yet): the next picture starts after the foreign bytes.
        if (!m_sliceTypes.empty()) {
            Deliver(input, m_frameStart, c, 0);
        }
        m_sliceTypes.clear();
        RestartAt(c);
        m_foreignPending = true;
    }
    // Between units of one picture the foreign bytes stay inside it.
    m_lastNalStart = c;
    m_lastNalHeader = c + 3;
    m_lastNalType = 0;
}

void CRawH264Stream::OnUnit(CLogicData* input, const uint8_t* data, int c, int header, int type)
{
    if (m_lastNalType == kNalSps) {
        ReadSps(data, c);
        m_lastNalStart = c;
        m_lastNalHeader = header;
        m_lastNalType = type;
        return;
    }
    if (!IsSlice(m_lastNalType)) {
        m_lastNalStart = c;
        m_lastNalHeader = header;
        m_lastNalType = type;
        return;
    }
    ParseLastSlice(data, c);
    m_lastNalType = type;
    if (EndsPicture(type)) {
        Deliver(input, m_frameStart, c, 0);
        m_sliceTypes.clear();
        RestartAt(c);
    } else if (IsSlice(type) && header + 1 < input->GetSize() && data[header + 1] >= 0x80) {
        // first_mb_in_slice 0 (ue code "1"): the first slice of a picture.
        if ((m_lastSliceFields | m_pictureFields) == 3 && !m_frameNumChanged) {
            Deliver(input, m_frameStart, c, 0);
            m_sliceTypes.clear();
            RestartAt(c);
        } else if (m_pictureFields != 0 && (m_secondPicture || m_frameNumChanged) &&
                   m_lastNalStart > m_frameStart) {
            // The pending field never got its partner; the slice parsed last
            // opens the next picture.
            const uint32_t next = m_sliceTypes.back();
            m_sliceTypes.pop_back();
            Deliver(input, m_frameStart, m_lastNalStart, kValidityUnpairedField);
            m_sliceTypes.assign(1, next);
            m_pictureFields = m_lastSliceFields;
            m_frameStart = m_lastNalStart;
            m_lastNalStart = c;
            m_secondPicture = false;
            m_frameNumChanged = false;
        } else {
            m_pictureFields |= m_lastSliceFields;
            m_lastNalStart = c;
        }
    } else {
        m_lastNalStart = c;
    }
    m_lastNalHeader = header;
}

void CRawH264Stream::Deliver(CLogicData* input, int start, int end, int32_t validity)
{
    FrameRecord frame;
    if (!PictureRecord(input, start, end, validity, &frame)) {
        return;
    }
    frame.subType = PictureKind(m_sliceTypes);
    frame.width = m_width;
    frame.height = m_height;
    frame.rate = m_rate;
    // The whole-number rate cuts 30000/1001 to 29; the VUI's own fraction
    // goes along so that pictures are timed by the stream's clock.
    StampStatedRate(m_esParser, &frame);
    DeliverPicture(input, start, &frame);
}

}  // namespace Lindqual
}  // namespace Tavemo
