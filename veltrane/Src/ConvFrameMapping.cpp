/*
 * Converts frame descriptions from one record layout to another, field by field. The mappers write
 * just the fields they know and leave the rest alone, so a record has to start out zeroed:
 * NewFrameInfo supplies such a record, AudioFrameRecord builds on it and on MapAudioFrame, and
 * FillConvFrameRecord clears its target itself. Payloads are passed on as pointers, not copied, so
 * a mapped record is usable only while the frame's bytes stay in place. No state is kept between
 * calls.
 */
#include "ConvFrameMapping.h"

#include <cstring>
#include <ctime>

#include "codec/FrameRate.h"

namespace Tavemo {
namespace Veltrane {

// Scans the rows from the top and takes the first match: 21 gives 7 and 33 gives 26, while 4
// stands in no row and falls through to 0.
int32_t ConvAudioCodeMap(int32_t componentCode)
{
    struct Row {
        int32_t component;
        int32_t encodeType;
    };
    static const Row kRows[] = {{1, 1},   {2, 2},   {3, 3},   {21, 7},  {27, 13}, {28, 14},
                                {30, 16}, {31, 22}, {33, 26}, {38, 31}, {39, 32}, {40, 33}};
    for (const Row& row : kRows)
        if (row.component == componentCode)
            return row.encodeType;
    return 0;
}

SVFrameInfo NewFrameInfo()
{
    SVFrameInfo f;
    std::memset(&f, 0, sizeof f);
    // Has to follow the clearing, which would wipe it.
    f.size = sizeof f;
    return f;
}

bool IsKeyFrameSubType(int32_t subType) { return Media::IsKeyPicture(subType); }

int32_t MapVideoSubType(int32_t subType)
{
    if (IsKeyFrameSubType(subType))
        return 0;
    if (subType == Media::kSubPVariant19)
        return Media::kSubP;
    return subType;
}

void MapVideoFrame(const Lindqual::LQFrameInfo& frame, SVFrameInfo& out)
{
    out.frame_pointer = frame.body;
    // A negative length counts as empty; the bare cast would turn -1 into 4294967295 bytes.
    out.frame_size = frame.bodyLength > 0 ? static_cast<uint32_t>(frame.bodyLength) : 0;
    out.frame_type = SV_FRAME_VIDEO;
    out.frame_sub_type = MapVideoSubType(frame.subType);
    out.encodetype = frame.encodeType;
    out.width = frame.width;
    out.height = frame.height;
    // The exact fraction travels beside the whole number (30000/1001 beside
    // 30): writers that count frames would drift on the whole number.
    const Codec::FrameRate rate = Codec::FrameRateOfRecord(frame.rate, frame.ratevalue, frame.ratedenominator);
    if (rate.Known()) {
        out.frame_rate = static_cast<uint32_t>(Codec::RoundedFrameRate(rate));
        out.frame_rate_num = rate.num;
        out.frame_rate_den = rate.den;
    } else {
        // The fraction fields stay as the record had them, 0 in one from NewFrameInfo.
        out.frame_rate = static_cast<uint32_t>(frame.rate);
    }
    out.deinterlace = frame.deinterlace;
    out.composition_offset = frame.compositionOffset;
    if (frame.startCodes.data != nullptr)
        out.start_codes = frame.startCodes;
}

void MapAudioFrame(const Lindqual::LQFrameInfo& frame, SVFrameInfo& out)
{
    out.frame_pointer = frame.body;
    out.frame_size = frame.bodyLength > 0 ? static_cast<uint32_t>(frame.bodyLength) : 0;
    out.frame_type = SV_FRAME_AUDIO;
    out.encodetype = frame.encodeType;
    out.channels = frame.channels;
    out.bitspersample = frame.bitspersample;
    out.samplespersec = frame.samplespersec;
}

SVFrameInfo AudioFrameRecord(const Lindqual::LQFrameInfo& frame, const uint8_t* data, uint32_t length)
{
    SVFrameInfo f = NewFrameInfo();
    MapAudioFrame(frame, f);
    // MapAudioFrame has just set the pointer and size to the frame's own body, so the caller's
    // bytes must replace them after that call, not before.
    f.frame_pointer = data;
    f.frame_size = length;
    f.matotalchannels = frame.matotalchannels;
    f.macurchannel = frame.macurchannel;
    return f;
}

uint32_t FrameLocalTime(const Lindqual::LQFrameInfo& frame)
{
    // A frame without a date (year 0, as from TS, PS and raw streams) has no
    // time: mktime would give a date far before 1970, which cut to 32 bits
    // lands decades in the future.
    if (frame.year < 1970)
        return 0;
    struct tm t {};
    // struct tm counts years from 1900 and months from 0: March 2024 is stored as 124 and 2.
    t.tm_year = frame.year - 1900;
    t.tm_mon = frame.month - 1;
    t.tm_mday = frame.day;
    t.tm_hour = frame.hour;
    t.tm_min = frame.minute;
    t.tm_sec = frame.second;
    t.tm_isdst = -1;
    return static_cast<uint32_t>(std::mktime(&t));
}

void FillConvFrameRecord(const SVOutputInfo* info, bool withDate, ConvFrameRecord& record)
{
    std::memset(&record, 0, sizeof record);
    // Tested after the clearing, so that a caller without a description still gets a zeroed
    // record.
    if (!info)
        return;
    record.frameType = info->frame_type;
    record.subType = info->frame_sub_type;
    record.pts = info->pts;
    record.dts = info->dts;
    record.encodeType = info->encodetype;
    const uint8_t* date = nullptr;
    // Audio and video details lie in separate members of u, each with its own date bytes. Any
    // frame type other than audio is read as video.
    if (info->frame_type == SV_FRAME_AUDIO) {
        // The packager names them channels, bits, rate; the record channels, rate, bits.
        record.u.audio.channels = info->u.audio.channels;
        record.u.audio.samplesPerSec = info->u.audio.samplespersec;
        record.u.audio.bitsPerSample = info->u.audio.bitspersample;
        date = info->u.audio.date;
    } else {
        record.u.video.width = info->u.video.width;
        record.u.video.height = info->u.video.height;
        record.u.video.frameRate = info->u.video.frame_rate;
        date = info->u.video.date;
    }
    // Without the flag the date fields keep the zeros from the clearing. The year byte is taken as
    // it is, so 24 stays 24.
    if (withDate) {
        record.year = date[0];
        record.month = date[1];
        record.day = date[2];
        record.hour = date[3];
        record.minute = date[4];
        record.second = date[5];
    }
    record.valid = info->valid;
}

}  // namespace Veltrane
}  // namespace Tavemo
