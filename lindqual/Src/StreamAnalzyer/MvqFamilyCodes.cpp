#include "StreamAnalzyer/MvqFamilyCodes.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "CodecTable.h"
#include "LQHelpers.h"
#include "Utils/FloorDiv.h"
#include "Utils/MVQLayout.h"

namespace Tavemo {
namespace Lindqual {

namespace L = Tavemo::Utils::MvqLayout;

namespace {

struct CodeRow {
    int from;
    int to;
};

// Codec bytes read beside those the codec table names (the bytes our writer
// writes): a second MPEG-4 byte, video 10, and the platform's own video that
// only streams with SVAC layers use.
constexpr uint8_t kSvacLayerVideoByte = 15;
constexpr CodeRow kReadOnlyVideoBytes[] = {
    {3, Media::Video::kMpeg4}, {10, Media::Video::kVideo10}, {kSvacLayerVideoByte, Media::Video::kPrivate13}};

// Data kind (header byte 5 of a data frame) to sub type.
constexpr int kDataKinds[26] = {15, 0, 0, 0, 0, 7, 0, 0, 13, 12, 10, 9, 17, 14, 11, 0, 0, 22, 21, 23, 0, 24, 25, 26, 27, 28};

}  // namespace

int MvqVideoEncodeType(uint8_t codecByte, bool withSvac)
{
    if (codecByte == kSvacLayerVideoByte && !withSvac)
        return 0;
    if (const int code = Media::VideoCodeOfMvqByte(codecByte))
        return code;
    for (const CodeRow& row : kReadOnlyVideoBytes)
        if (row.from == codecByte)
            return row.to;
    return 0;
}

int MvqAudioEncodeType(uint8_t code)
{
    return code == Media::Audio::kG711UAlt10 ? Media::Audio::kG711U : code;
}

int MvqAudioBitsPerSample(uint8_t code)
{
    return Media::HasEightBitSamples(code) ? 8 : 16;
}

int MvqSampleRate(uint8_t index)
{
    // Index 0 names no rate: the family's default.
    const auto& rates = Utils::MvqLayout::kAudioSampleRates;
    return index > 0 && index < std::size(rates) ? rates[index] : 8000;
}

int MvqDeinterlace(uint8_t scanMode)
{
    return scanMode <= 2 ? 2 - scanMode : 2;
}

void MvqMapFrameKind(uint8_t kind, uint8_t subKind, int dataKinds, FrameRecord* fr)
{
    const int limit = dataKinds < static_cast<int>(std::size(kDataKinds)) ? dataKinds
                                                                          : static_cast<int>(std::size(kDataKinds));
    switch (kind) {
    case L::kTypeVideoKey:
        fr->frameType = FRAME_TYPE_VIDEO;
        fr->subType = subKind == 1 ? Media::kSubKeyVariant18 : subKind == 2 ? Media::kSubKeyVariant20 : Media::kSubI;
        break;
    case L::kTypeVideoP:
        fr->frameType = FRAME_TYPE_VIDEO;
        fr->subType = subKind == 1 ? Media::kSubPVariant19 : Media::kSubP;
        break;
    case L::kTypeVideoB:
        fr->frameType = FRAME_TYPE_VIDEO;
        fr->subType = Media::kSubB;
        break;
    case L::kTypeVideoMjpeg:
        fr->frameType = FRAME_TYPE_VIDEO;
        fr->subType = Media::kSubMvqKey;
        break;
    case L::kTypeAudio:
        fr->frameType = FRAME_TYPE_AUDIO;
        fr->subType = 0;
        break;
    case L::kTypeData:
    case L::kTypeData2:
        fr->frameType = FRAME_TYPE_DATA;
        fr->subType = subKind < limit ? kDataKinds[subKind] : 0;
        break;
    case L::kTypeDataRaw:
        fr->frameType = FRAME_TYPE_DATA;
        fr->subType = subKind != 0 ? subKind : 256;
        break;
    default:
        fr->frameType = FRAME_TYPE_UNKNOWN;
        fr->subType = 0;
        break;
    }
}

int MvqDataTagSubType(const uint8_t* tag, int current)
{
    static constexpr struct {
        char name[5];
        int subType;
    } kContents[] = {{"BMP ", Media::kSubDataBmp}, {"JPEG", Media::kSubDataJpeg}, {"TEXT", Media::kSubDataText}};
    for (const auto& c : kContents)
        if (std::memcmp(tag, c.name, 4) == 0)
            return c.subType;
    return current;
}

void MvqSetDate(uint32_t packed, FrameRecord* fr)
{
    const LQDateTime d = UnpackQxTime(packed);
    fr->year = d.year;
    fr->month = d.month;
    fr->day = d.day;
    fr->hour = d.hour;
    fr->minute = d.minute;
    fr->second = d.second;
}

namespace {

// The packed date as seconds on a count of whole days (no time zone: only
// differences are taken); -1 where it is no date (0, or a field out of its
// range).
int64_t PackedDateSeconds(uint32_t packed)
{
    const LQDateTime d = UnpackQxTime(packed);
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31 || d.hour > 23 || d.minute > 59 || d.second > 59)
        return -1;
    // Days from a fixed origin by the civil calendar (March-based years).
    const int64_t y = d.year - (d.month <= 2 ? 1 : 0);
    const int64_t era = y / 400;
    const int64_t yearOfEra = y - era * 400;
    const int64_t dayOfYear = (153 * (d.month + (d.month > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
    const int64_t days = era * 146097 + yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return days * 86400 + d.hour * 3600 + d.minute * 60 + d.second;
}

}  // namespace

int32_t MvqTimeLine::Place(uint16_t ms, uint32_t packedDate)
{
    constexpr int64_t kTurn = 65536;
    // Dates count whole seconds: two frames lie up to a second either way
    // from what their dates say apart.
    constexpr int64_t kDateSlackMs = 1500;
    const int64_t date = PackedDateSeconds(packedDate);
    if (!m_started) {
        m_started = true;
        m_last = ms;
        m_lastDate = date;
        return ms;
    }
    const int64_t same = m_last - m_last % kTurn + ms;
    int64_t placed = same;
    for (const int64_t c : {same - kTurn, same + kTurn})
        if (std::llabs(c - m_last) < std::llabs(placed - m_last))
            placed = c;
    if (date >= 0 && m_lastDate >= 0) {
        const int64_t said = m_last + (date - m_lastDate) * 1000;
        const int64_t dated = ms + kTurn * Utils::FloorDiv(said - ms + kTurn / 2, kTurn);
        if (std::llabs(dated - said) <= kDateSlackMs)
            placed = dated;
    }
    if (placed < 0 || placed > INT32_MAX)
        return ms;
    m_last = placed;
    m_lastDate = date;
    return static_cast<int32_t>(placed);
}

}  // namespace Lindqual
}  // namespace Tavemo
