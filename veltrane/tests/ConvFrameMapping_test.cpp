// The field mappings shared by the target converters.
#include <gtest/gtest.h>

#include <cstring>

#include "ConvFrameMapping.h"

using namespace Tavemo::Veltrane;

namespace {

// Checks how a packager's output description becomes the frame record that the target converters
// share, and how a frame's date becomes a time. Each test clears a plain structure, sets only the
// fields it judges and reads the mapped result. The sub type table shows 18 and 20 becoming 0 and
// 19 becoming 1, while the other listed values pass unchanged.
TEST(ConvFrameMapping, VideoSubTypes)
{
    const struct {
        int32_t in;
        int32_t out;
    } cases[] = {{0, 0}, {18, 0}, {20, 0}, {19, 1}, {1, 1}, {2, 2}, {8, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(MapVideoSubType(c.in), c.out);
    }
}

// The packager describes audio as channels, bits, rate; the record as
// channels, rate, bits.
TEST(ConvFrameMapping, AudioFieldsKeepTheirMeaning)
{
    SVOutputInfo info;
    std::memset(&info, 0, sizeof info);
    info.valid = 1;
    info.frame_type = 2;
    info.pts = 1234;
    info.dts = 1200;
    info.encodetype = 26;
    // Three different values, so that a swap of rate and bits between the two layouts cannot go
    // unnoticed.
    info.u.audio.channels = 2;
    info.u.audio.bitspersample = 16;
    info.u.audio.samplespersec = 48000;
    const uint8_t date[6] = {19, 5, 1, 10, 20, 30};
    std::memcpy(info.u.audio.date, date, 6);
    ConvFrameRecord r;
    FillConvFrameRecord(&info, false, r);
    EXPECT_EQ(r.frameType, 2);
    EXPECT_EQ(r.pts, 1234);
    EXPECT_EQ(r.dts, 1200);
    EXPECT_EQ(r.encodeType, 26);
    EXPECT_EQ(r.u.audio.channels, 2);
    EXPECT_EQ(r.u.audio.samplesPerSec, 48000);
    EXPECT_EQ(r.u.audio.bitsPerSample, 16);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.year, 0) << "dates only for the MVQ writer's blocks";
    // Fills the same record again, now with the date asked for; the year stays as the two digits
    // given, 19.
    FillConvFrameRecord(&info, true, r);
    EXPECT_EQ(r.year, 19);
    EXPECT_EQ(r.month, 5);
    EXPECT_EQ(r.second, 30);
}

TEST(ConvFrameMapping, VideoFieldsAndDate)
{
    SVOutputInfo info;
    std::memset(&info, 0, sizeof info);
    info.frame_type = 1;
    info.frame_sub_type = 1;
    info.u.video.width = 1920;
    info.u.video.height = 1080;
    info.u.video.frame_rate = 25;
    const uint8_t date[6] = {20, 12, 31, 23, 59, 58};
    std::memcpy(info.u.video.date, date, 6);
    ConvFrameRecord r;
    FillConvFrameRecord(&info, true, r);
    EXPECT_EQ(r.subType, 1);
    EXPECT_EQ(r.u.video.width, 1920);
    EXPECT_EQ(r.u.video.height, 1080);
    EXPECT_EQ(r.u.video.frameRate, 25);
    EXPECT_EQ(r.day, 31);
    EXPECT_EQ(r.minute, 59);
    EXPECT_EQ(r.valid, 0);

    // The record still holds the 1920 by 1080 picture, so the zeros below prove that a null
    // description clears it.
    FillConvFrameRecord(nullptr, true, r);
    EXPECT_EQ(r.frameType, 0) << "a block without description gets an empty record";
    EXPECT_EQ(r.u.video.width, 0);
}

TEST(ConvFrameMapping, LocalTimeOfTheFrameDate)
{
    // The conversion uses local time, so the zone is fixed first. In UTC, 1 May 2019 begins at
    // 1556668800, and ten hours add 36000, giving 1556704800.
    setenv("TZ", "UTC", 1);
    tzset();
    Tavemo::Lindqual::LQFrameInfo frame;
    std::memset(&frame, 0, sizeof frame);
    frame.year = 2019;
    frame.month = 5;
    frame.day = 1;
    frame.hour = 10;
    EXPECT_EQ(FrameLocalTime(frame), 1556704800u);
}

}  // namespace
