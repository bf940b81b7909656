// Frames written by the packaging library's transport and program stream
// writers and read back by the parsers: the same access units, key flags,
// time steps, and (for the maker's program stream) the QXES descriptors'
// picture size, audio parameters and date.
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MPEG2TestSupport.h"
#include "SorvaneAPI.h"
#include "StreamAnalzyer/MPEG-2/CPSStream.h"
#include "StreamAnalzyer/MPEG-2/CQXPSStream.h"
#include "StreamAnalzyer/MPEG-2/CTSStream.h"

using namespace Tavemo::Lindqual;
using namespace mpeg2test;

namespace {

// Collects a writer's output; the stream writers only append.
struct Writer {
    Bytes out;
    SVHandle handle = nullptr;

    static int32_t Output(const SVOutputData* block, void* user)
    {
        auto* self = static_cast<Writer*>(user);
        EXPECT_EQ(block->offset, static_cast<int64_t>(self->out.size()));
        self->out.insert(self->out.end(), block->data, block->data + block->length);
        return 0;
    }

    explicit Writer(SVPackageType kind)
    {
        SVCreateParam p{};
        p.size = sizeof p;
        p.user = this;
        p.output = &Output;
        handle = SV_CreateHandle(kind, &p);
        EXPECT_NE(handle, nullptr);
    }
    ~Writer()
    {
        if (handle != nullptr) {
            SV_DestroyHandle(handle);
        }
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
};

// The units are made on first use, not while the test program starts: listing or running any
// other case of the program must not wait for ffmpeg.
struct Codec {
    int32_t encodeType;
    const std::vector<AccessUnit>& (*make)();
    const std::vector<AccessUnit>& units() const { return make(); }
};

const std::vector<AccessUnit>& SmallH265()
{
    static const std::vector<AccessUnit> units = MakeAccessUnits(
        "small.hevc", {"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25"},
        {"-t", "2", "-c:v", "libx265", "-x265-params", "log-level=none:keyint=10:min-keyint=10:scenecut=0:bframes=0",
         "-pix_fmt", "yuv420p"});
    return units;
}

const std::vector<AccessUnit>& SmallMpeg2()
{
    static const std::vector<AccessUnit> units =
        MakeAccessUnits("small.m2v", {"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25"},
                        {"-t", "2", "-c:v", "mpeg2video", "-g", "10", "-bf", "0", "-f", "mpeg2video"});
    return units;
}

const std::vector<AccessUnit>& SmallAac()
{
    static const std::vector<AccessUnit> units =
        MakeAccessUnits("small.aac", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"},
                        {"-t", "2", "-c:a", "aac", "-b:a", "64k", "-f", "adts"});
    return units;
}

constexpr uint32_t kWallClock = 1700000000;  // 2023-11-14 22:13:20 UTC

// Pictures at 40 ms and audio frames at their own step, in time order; the
// wall-clock second runs with the pictures.
Bytes Write(SVPackageType kind, const Codec& video, const Codec& audio, int audioStepMs)
{
    Writer w(kind);
    SVHeaderInfo header{};
    header.size = sizeof header;
    header.video_present = 1;
    header.video_encodetype = video.encodeType;
    header.video_width = 96;
    header.video_height = 64;
    header.frame_rate = 25;
    header.audio_present = 1;
    header.audio_encodetype = audio.encodeType;
    header.audio_channels = 1;
    header.audio_bitspersample = 16;
    header.audio_samplespersec = 48000;
    header.ts_timestamp_base = -1;
    EXPECT_EQ(SV_CreateHeader(w.handle, &header), SV_OK);
    size_t a = 0;
    for (size_t i = 0; i < video.units().size(); ++i) {
        const uint32_t ms = 1000 + static_cast<uint32_t>(i) * 40;
        SVFrameInfo f{};
        f.size = sizeof f;
        f.frame_type = SV_FRAME_VIDEO;
        f.frame_sub_type = video.units()[i].key ? 0 : 1;
        f.encodetype = video.encodeType;
        f.frame_pointer = video.units()[i].bytes.data();
        f.frame_size = static_cast<uint32_t>(video.units()[i].bytes.size());
        f.timestamp = ms;
        f.time = kWallClock + ms / 1000;
        f.width = 96;
        f.height = 64;
        f.frame_rate = 25;
        f.deinterlace = 2;
        EXPECT_EQ(SV_InputFrame(w.handle, &f), SV_OK) << i;
        for (; a < audio.units().size() && 1000 + a * audioStepMs < ms + 40; ++a) {
            SVFrameInfo g{};
            g.size = sizeof g;
            g.frame_type = SV_FRAME_AUDIO;
            g.encodetype = audio.encodeType;
            g.frame_pointer = audio.units()[a].bytes.data();
            g.frame_size = static_cast<uint32_t>(audio.units()[a].bytes.size());
            g.timestamp = 1000 + static_cast<uint32_t>(a * audioStepMs);
            g.time = kWallClock + g.timestamp / 1000;
            g.samplespersec = 48000;
            g.bitspersample = 16;
            g.channels = 1;
            EXPECT_EQ(SV_InputFrame(w.handle, &g), SV_OK) << a;
        }
    }
    EXPECT_EQ(SV_CreateTailer(w.handle), SV_OK);
    return w.out;
}

// The transport stream writer puts an access unit delimiter in front of
// pictures that have none; the picture itself follows unchanged.
bool SamePicture(const Bytes& got, const Bytes& written)
{
    if (got == written) {
        return true;
    }
    if (got.size() <= written.size() || !std::equal(written.rbegin(), written.rend(), got.rbegin())) {
        return false;
    }
    const Bytes prefix(got.begin(), got.end() - static_cast<std::ptrdiff_t>(written.size()));
    const bool h264Aud = prefix.size() >= 5 && prefix[prefix.size() - 2] == 0x09;
    const bool h265Aud = prefix.size() >= 6 && ((prefix[prefix.size() - 3] >> 1) & 0x3F) == 35;
    return h264Aud || h265Aud;
}

struct RoundTripCase {
    const char* name;
    SVPackageType kind;
    Codec video;
    Codec audio;
    int audioStepMs;
    std::function<IStreamAnalzyer*()> parser;
    int32_t streamType;
    bool qxes;  // the maker's descriptors: dates and audio parameters
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {
protected:
    static void SetUpTestSuite()
    {
        // The writer packs the wall clock as local time.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_P(RoundTrip, FramesComeBackWhole)
{
    const RoundTripCase& c = GetParam();
    ASSERT_GT(c.video.units().size(), 20u);
    ASSERT_GT(c.audio.units().size(), 20u);
    const Bytes stream = Write(c.kind, c.video, c.audio, c.audioStepMs);
    ASSERT_FALSE(stream.empty());
    for (size_t block : {size_t(1000), size_t(102400)}) {
        SCOPED_TRACE(block);
        std::unique_ptr<IStreamAnalzyer> parser(c.parser());
        const std::vector<Frame> frames = Feed(*parser, stream, FixedCuts(stream.size(), block));
        const auto video = OfType(frames, FRAME_TYPE_VIDEO);
        const auto audio = OfType(frames, FRAME_TYPE_AUDIO);
        ASSERT_EQ(video.size(), c.video.units().size());
        ASSERT_EQ(audio.size(), c.audio.units().size());
        for (size_t i = 0; i < video.size(); ++i) {
            SCOPED_TRACE("picture " + std::to_string(i));
            EXPECT_TRUE(SamePicture(video[i].body, c.video.units()[i].bytes));
            EXPECT_EQ(video[i].subType == 0, c.video.units()[i].key);
            EXPECT_EQ(video[i].encodeType, c.video.encodeType);
            EXPECT_EQ(video[i].streamType, c.streamType);
            EXPECT_EQ(video[i].width, 96);
            EXPECT_EQ(video[i].height, 64);
            EXPECT_EQ(video[i].timestamp - video[0].timestamp, static_cast<int>(i) * 40);
            if (c.qxes) {
                // The descriptor holds the second of the key picture's map.
                std::tm t{};
                const time_t when = kWallClock + (1000 + static_cast<time_t>(i) * 40) / 1000;
                gmtime_r(&when, &t);
                EXPECT_EQ(video[i].date[0], t.tm_year + 1900);
                EXPECT_EQ(video[i].date[1], t.tm_mon + 1);
                EXPECT_EQ(video[i].date[2], t.tm_mday);
                EXPECT_EQ(video[i].date[3], t.tm_hour);
                EXPECT_EQ(video[i].date[4], t.tm_min);
            }
        }
        for (size_t k = 0; k < audio.size(); ++k) {
            SCOPED_TRACE("audio " + std::to_string(k));
            EXPECT_EQ(audio[k].body, c.audio.units()[k].bytes);
            EXPECT_EQ(audio[k].encodeType, c.audio.encodeType);
            EXPECT_NEAR(audio[k].timestamp - audio[0].timestamp, static_cast<int>(k) * c.audioStepMs, 1);
            EXPECT_EQ(audio[k].samplespersec, 48000);
            if (c.qxes) {
                EXPECT_EQ(audio[k].channels, 1);
                EXPECT_EQ(audio[k].bitspersample, 16);
            }
        }
    }
}

const Codec kH264{4, &SmallH264};
const Codec kMp2{31, &SmallMp2};

INSTANTIATE_TEST_SUITE_P(
    Writers, RoundTrip,
    ::testing::Values(
        RoundTripCase{"ts_h264_mp2", SV_PACKAGE_TS, kH264, kMp2, 24, [] { return new CTSStream(); }, STREAM_TYPE_TS,
                      false},
        RoundTripCase{"ts_h265_aac", SV_PACKAGE_TS, Codec{12, &SmallH265}, Codec{26, &SmallAac}, 21,
                      [] { return new CTSStream(); }, STREAM_TYPE_TS, false},
        RoundTripCase{"ps_h264_mp2", SV_PACKAGE_PS, kH264, kMp2, 24, [] { return new CPSStream(); }, STREAM_TYPE_PS,
                      false},
        RoundTripCase{"ps_h265_aac", SV_PACKAGE_PS, Codec{12, &SmallH265}, Codec{26, &SmallAac}, 21,
                      [] { return new CPSStream(); }, STREAM_TYPE_PS, false},
        RoundTripCase{"qxps_h264_mp2_read_as_ps", SV_PACKAGE_QXPS, kH264, kMp2, 24, [] { return new CPSStream(); },
                      STREAM_TYPE_QXPS, true},
        RoundTripCase{"qxps_mpeg2_mp2_read_by_its_own_parser", SV_PACKAGE_QXPS, Codec{9, &SmallMpeg2}, kMp2, 24,
                      [] { return new CQXPSStream(); }, STREAM_TYPE_QXPS, true},
        RoundTripCase{"qxps_h264_aac_read_by_its_own_parser", SV_PACKAGE_QXPS, kH264, Codec{26, &SmallAac}, 21,
                      [] { return new CQXPSStream(); }, STREAM_TYPE_QXPS, true}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

}  // namespace
