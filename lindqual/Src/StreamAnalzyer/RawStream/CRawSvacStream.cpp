#include "StreamAnalzyer/RawStream/CRawSvacStream.h"

#include <algorithm>

#include "LQErrorCode.h"
#include "StreamTypeCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr int32_t kValidityUnpairedField = 11;

bool IsPictureData(int type) { return type >= 1 && type <= 4; }

int UnitType(uint8_t header) { return (header >> 2) & 0x0F; }

}  // namespace

CRawSvacStream::CRawSvacStream() : CRawNalStreamBase(STREAM_TYPE_SVAC, ES_ENCODE_SVAC) {}

int CRawSvacStream::Scan(CLogicData* input, const uint8_t* data, int size, bool final)
{
    if (data == nullptr) {
        return LQ_SUCCESS;
    }
    Picture picture;
    int unitStart = -1;  // start code of the unit whose end is not known yet
    int unitHeader = 0;
    int unitType = 0;
    uint32_t window = 0xFFFFFFFFu;
    for (int j = 0; j < size; ++j) {
        window = (window << 8) | data[j];
        if (window != 1 && (window & 0xFFFFFFu) != 1) {
            continue;
        }
        const int start = window == 1 ? j - 3 : j - 2;
        if (j + 1 >= size) {
            break;  // the header byte is not here yet
        }
        if (unitStart < 0) {
            picture.start = start;
        } else {
            EndUnit(input, data, picture, unitType, unitStart, unitHeader, start);
        }
        unitStart = start;
        unitHeader = j + 1;
        unitType = UnitType(data[j + 1]);
        window = 0xFFFFFFFFu;
    }
    if (final && unitStart >= 0) {
        EndUnit(input, data, picture, unitType, unitStart, unitHeader, size);
        if (picture.open != 0) {
            Deliver(input, picture, size, 0);
        }
        picture.start = size;
    }
    // Without any start code only the bytes that may begin one are kept.
    return input->SetIndex(picture.start >= 0 ? picture.start : std::max(0, size - 3));
}

void CRawSvacStream::EndUnit(CLogicData* input, const uint8_t* data, Picture& picture, int type, int unitStart,
                             int header, int end)
{
    const uint32_t length = static_cast<uint32_t>(end - header);
    if (IsPictureData(type)) {
        SvacSliceInfo slice{};
        if (end <= header || !m_esParser.ParseSliceHeader(&data[header], length, &slice) || slice.firstMb != 0) {
            return;
        }
        if (picture.open == 0) {
            picture.fields |= slice.fieldFlag;
            picture.open = 1;
            picture.subType = slice.kind;
        } else if (picture.fields == 3 || picture.fields == slice.fieldFlag || picture.fields == 2) {
            Deliver(input, picture, unitStart, picture.fields == 3 ? 0 : kValidityUnpairedField);
            picture.open = 1;
            picture.fields = slice.fieldFlag;
            picture.subType = slice.kind;
            picture.start = unitStart;
        } else if (picture.fields == 1) {
            picture.open = 2;
            picture.fields = slice.fieldFlag | 1;
        }
        return;
    }
    if (picture.open != 0) {
        Deliver(input, picture, unitStart, 0);
        picture.open = 0;
        picture.fields = 0;
        picture.subType = -1;
        picture.start = unitStart;
    }
    if (type == CSvacESParser::SVAC_NAL_SEQUENCE_HEADER && end > header) {
        SvacSequenceInfo info{};
        if (m_esParser.ParseSequenceHeader(&data[header], length, &info)) {
            m_width = info.width;
            m_height = info.height;
            m_rate = info.rate;
        }
    }
}

void CRawSvacStream::Deliver(CLogicData* input, Picture& picture, int end, int32_t validity)
{
    FrameRecord frame;
    if (!PictureRecord(input, picture.start, end, validity, &frame)) {
        return;
    }
    frame.subType = picture.subType;
    frame.width = m_width;
    frame.height = m_height;
    frame.rate = m_rate;
    DeliverPicture(input, picture.start, &frame);
}

}  // namespace Lindqual
}  // namespace Tavemo
